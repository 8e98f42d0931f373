#include "scales/HttpClient.h"

#include <QCoreApplication>
#include <QEvent>
#include <QEventLoop>
#include <QHttpMultiPart>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QThread>
#include <QTimer>
#include <QUuid>

HttpClient::HttpClient(int connectTimeoutMs, int readTimeoutMs)
    : m_manager(std::make_unique<QNetworkAccessManager>()), m_connectTimeoutMs(connectTimeoutMs),
      m_readTimeoutMs(readTimeoutMs)
{
    m_manager->setProxy(QNetworkProxy::NoProxy);
    m_manager->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
}

HttpClient::~HttpClient() = default;

namespace {

QNetworkRequest makeRequest(const QUrl &url, const HttpClient::Headers &headers)
{
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    for (const auto &header : headers)
        request.setRawHeader(header.first, header.second);
    return request;
}

HttpError errorKind(QNetworkReply::NetworkError error)
{
    switch (error) {
    case QNetworkReply::ConnectionRefusedError:
        return HttpError::Refused;
    case QNetworkReply::RemoteHostClosedError:
        return HttpError::Closed;
    case QNetworkReply::HostNotFoundError:
        return HttpError::HostNotFound;
    case QNetworkReply::TimeoutError:
        return HttpError::ReadTimeout;
    default:
        return HttpError::Other;
    }
}

// Drops the user's mouse and keyboard input while a request blocks the UI thread. Held back
// (rather than dropped) input would be replayed once the request ends, so an impatient second
// click on "Обновить" would start the whole check again.
class InputBlocker : public QObject
{
public:
    InputBlocker()
    {
        QCoreApplication *app = QCoreApplication::instance();
        m_active = app && QThread::currentThread() == app->thread();
        if (m_active)
            app->installEventFilter(this);
    }
    ~InputBlocker() override
    {
        if (m_active)
            QCoreApplication::instance()->removeEventFilter(this);
    }

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::ShortcutOverride:
        case QEvent::Shortcut:
        case QEvent::Wheel:
        case QEvent::ContextMenu:
        case QEvent::TouchBegin:
        case QEvent::TouchUpdate:
        case QEvent::TouchEnd:
            return true;
        default:
            return false;
        }
    }

private:
    bool m_active = false;
};

// Errors that only restate an HTTP status (4xx, 5xx): the answer itself arrived whole.
bool isStatusError(QNetworkReply::NetworkError error)
{
    return (error >= QNetworkReply::ContentAccessDenied && error <= QNetworkReply::UnknownContentError)
        || (error >= QNetworkReply::InternalServerError && error <= QNetworkReply::UnknownServerError);
}

} // namespace

HttpResponse HttpClient::get(const QUrl &url, const Headers &headers)
{
    return run(m_manager->get(makeRequest(url, headers)));
}

HttpResponse HttpClient::deleteResource(const QUrl &url, const Headers &headers)
{
    return run(m_manager->deleteResource(makeRequest(url, headers)));
}

HttpResponse HttpClient::postMultipart(const QUrl &url, const QList<HttpFormFile> &files, const Headers &headers)
{
    auto *multiPart = new QHttpMultiPart(QHttpMultiPart::FormDataType);
    // Qt quotes the boundary in the Content-Type it writes itself; some HTTP servers do not take
    // a quoted boundary, so the header is written here with the bare boundary.
    const QByteArray boundary = "----VesotrekBoundary" + QUuid::createUuid().toByteArray(QUuid::Id128);
    multiPart->setBoundary(boundary);
    for (const HttpFormFile &file : files) {
        QHttpPart part;
        QString fileName = file.fileName;
        fileName.replace(QLatin1Char('"'), QLatin1Char('_'));
        part.setRawHeader("Content-Disposition",
                          "form-data; name=\"" + file.fieldName + "\"; filename=\"" + fileName.toUtf8() + "\"");
        if (!file.contentType.isEmpty())
            part.setRawHeader("Content-Type", file.contentType);
        part.setBody(file.content);
        multiPart->append(part);
    }
    QNetworkRequest request = makeRequest(url, headers);
    request.setRawHeader("Content-Type", "multipart/form-data; boundary=" + boundary);
    QNetworkReply *reply = m_manager->post(request, multiPart);
    multiPart->setParent(reply);
    return run(reply);
}

HttpResponse HttpClient::run(QNetworkReply *reply)
{
    HttpResponse response;
    QEventLoop loop;
    QTimer connectTimer;
    QTimer readTimer;
    connectTimer.setSingleShot(true);
    readTimer.setSingleShot(true);
    HttpError timedOut = HttpError::None;
    bool tooLarge = false;
    QByteArray body;

    auto alive = [&] {
        connectTimer.stop();
        readTimer.start(qMax(1, m_readTimeoutMs));
    };
    QObject::connect(&connectTimer, &QTimer::timeout, reply, [&] {
        timedOut = HttpError::ConnectTimeout;
        reply->abort();
    });
    QObject::connect(&readTimer, &QTimer::timeout, reply, [&] {
        timedOut = HttpError::ReadTimeout;
        reply->abort();
    });
    QObject::connect(reply, &QNetworkReply::requestSent, &loop, alive);
    QObject::connect(reply, &QNetworkReply::uploadProgress, &loop, [&](qint64 sent, qint64) {
        if (sent > 0)
            alive();
    });
    QObject::connect(reply, &QNetworkReply::metaDataChanged, &loop, alive);
    QObject::connect(reply, &QNetworkReply::readyRead, &loop, [&] {
        alive();
        body += reply->readAll();
        if (body.size() > m_maxBodySize) {
            tooLarge = true;
            reply->abort();
        }
    });
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);

    connectTimer.start(qMax(1, m_connectTimeoutMs));
    if (!reply->isFinished()) {
        InputBlocker blocker;
        loop.exec();
    }
    connectTimer.stop();
    readTimer.stop();
    if (!tooLarge && reply->isOpen())
        body += reply->readAll();

    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    response.statusCode = status.isValid() ? status.toInt() : 0;
    response.statusText = QString::fromLatin1(reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toByteArray());
    const QNetworkReply::NetworkError error = reply->error();
    if (tooLarge)
        response.error = HttpError::TooLarge;
    else if (timedOut != HttpError::None)
        response.error = timedOut;
    else if (error == QNetworkReply::NoError || (isStatusError(error) && response.statusCode != 0))
        response.error = HttpError::None;
    else
        response.error = errorKind(error);
    if (response.error != HttpError::None) {
        response.errorText = tooLarge ? QStringLiteral("Answer too large") : reply->errorString();
        if (timedOut != HttpError::None)
            response.errorText = httpErrorName(timedOut);
    } else {
        response.body = std::move(body);
    }
    m_lastStatusCode = response.statusCode;
    m_lastStatusText = response.statusText;
    reply->deleteLater();
    return response;
}

QString httpErrorName(HttpError error)
{
    switch (error) {
    case HttpError::None:
        return QStringLiteral("none");
    case HttpError::Refused:
        return QStringLiteral("connection refused");
    case HttpError::ConnectTimeout:
        return QStringLiteral("connect time-out");
    case HttpError::ReadTimeout:
        return QStringLiteral("read time-out");
    case HttpError::Closed:
        return QStringLiteral("connection closed");
    case HttpError::HostNotFound:
        return QStringLiteral("host not found");
    case HttpError::TooLarge:
        return QStringLiteral("answer too large");
    case HttpError::Other:
        break;
    }
    return QStringLiteral("network error");
}
