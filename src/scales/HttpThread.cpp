#include "scales/HttpThread.h"

#include <QElapsedTimer>
#include <QTcpSocket>

namespace {

enum class ReadResult { Ok, TimedOut, Closed, Failed };

// Waits for more data; a connection closed by the peer is told apart from a time-out.
ReadResult waitForData(QTcpSocket &socket, int timeoutMs)
{
    if (socket.bytesAvailable() > 0)
        return ReadResult::Ok;
    if (socket.state() != QAbstractSocket::ConnectedState)
        return ReadResult::Closed;
    if (socket.waitForReadyRead(timeoutMs))
        return ReadResult::Ok;
    if (socket.error() == QAbstractSocket::SocketTimeoutError)
        return ReadResult::TimedOut;
    if (socket.error() == QAbstractSocket::RemoteHostClosedError)
        return socket.bytesAvailable() > 0 ? ReadResult::Ok : ReadResult::Closed;
    return ReadResult::Failed;
}

struct HttpAnswer {
    int status = 0;    // TEquipmentPollThread::Status
    int code = 0;
    QString text;
    QByteArray body;
};

// A blocking HTTP/1.1 exchange with "Connection: close": the answer's body is framed by
// Content-Length, by chunks, or by the end of the connection.
HttpAnswer exchange(const QString &connection, const QByteArray &request, const TPollHttpClient &client)
{
    HttpAnswer answer;
    const QString host = connection.section(QLatin1Char(':'), 0, 0);
    const QString portText = connection.section(QLatin1Char(':'), 1);
    bool portOk = true;
    const uint port = portText.isEmpty() ? 80 : portText.toUInt(&portOk);
    if (host.isEmpty() || !portOk || port > 65535) {
        answer.status = TEquipmentPollThread::Failed;
        return answer;
    }

    QTcpSocket socket;
    socket.connectToHost(host, quint16(port));
    if (!socket.waitForConnected(client.connectTimeoutMs)) {
        answer.status = socket.error() == QAbstractSocket::SocketTimeoutError ? TEquipmentPollThread::TimedOut
                                                                              : TEquipmentPollThread::Failed;
        return answer;
    }
    socket.write(request);
    if (!socket.waitForBytesWritten(client.readTimeoutMs) && socket.bytesToWrite() > 0) {
        answer.status = TEquipmentPollThread::TimedOut;
        return answer;
    }

    QByteArray buffer;
    const auto fill = [&]() -> ReadResult {
        const ReadResult r = waitForData(socket, client.readTimeoutMs);
        if (r == ReadResult::Ok)
            buffer += socket.readAll();
        return r;
    };
    const auto failWith = [&](ReadResult r) {
        answer.status = r == ReadResult::TimedOut ? TEquipmentPollThread::TimedOut : TEquipmentPollThread::Failed;
        answer.body.clear();
        return answer;
    };

    // Status line and headers.
    qsizetype headerEnd;
    while ((headerEnd = buffer.indexOf("\r\n\r\n")) < 0) {
        const ReadResult r = fill();
        if (r != ReadResult::Ok)
            return failWith(r);
        if (buffer.size() > 1024 * 1024)
            return failWith(ReadResult::Failed);
    }
    const QList<QByteArray> lines = buffer.left(headerEnd).split('\n');
    buffer.remove(0, headerEnd + 4);
    const QByteArray statusLine = lines.value(0).trimmed();
    const QList<QByteArray> statusParts = statusLine.split(' ');
    bool codeOk = false;
    const int code = statusParts.value(1).toInt(&codeOk);
    if (!statusLine.startsWith("HTTP/") || !codeOk)
        return failWith(ReadResult::Failed);
    answer.code = code;
    answer.text = QString::fromLatin1(statusLine.mid(statusLine.indexOf(' ', statusLine.indexOf(' ') + 1) + 1));
    if (statusParts.size() < 3)
        answer.text.clear();

    qint64 contentLength = -1;
    bool chunked = false;
    for (int i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0)
            continue;
        const QByteArray name = line.left(colon).trimmed().toLower();
        const QByteArray value = line.mid(colon + 1).trimmed();
        if (name == "content-length")
            contentLength = value.toLongLong();
        else if (name == "transfer-encoding" && value.toLower().contains("chunked"))
            chunked = true;
    }

    if (code == 204 || code == 304 || (code >= 100 && code < 200)) {
        answer.status = TEquipmentPollThread::Answered;
        return answer;
    }
    if (chunked) {
        QByteArray body;
        for (;;) {
            qsizetype lineEnd;
            while ((lineEnd = buffer.indexOf("\r\n")) < 0) {
                const ReadResult r = fill();
                if (r != ReadResult::Ok)
                    return failWith(r);
            }
            bool sizeOk = false;
            const qint64 size = buffer.left(lineEnd).split(';').value(0).trimmed().toLongLong(&sizeOk, 16);
            if (!sizeOk || size < 0)
                return failWith(ReadResult::Failed);
            buffer.remove(0, lineEnd + 2);
            if (size == 0)
                break;
            while (buffer.size() < size + 2) {
                const ReadResult r = fill();
                if (r != ReadResult::Ok)
                    return failWith(r);
            }
            body += buffer.left(size);
            buffer.remove(0, size + 2);
        }
        answer.body = body;
    } else if (contentLength >= 0) {
        while (buffer.size() < contentLength) {
            const ReadResult r = fill();
            if (r != ReadResult::Ok)
                return failWith(r);
        }
        answer.body = buffer.left(contentLength);
    } else {
        for (;;) {
            const ReadResult r = fill();
            if (r == ReadResult::Closed)
                break;
            if (r != ReadResult::Ok)
                return failWith(r);
        }
        answer.body = buffer;
    }
    answer.status = TEquipmentPollThread::Answered;
    return answer;
}

} // namespace

TEquipmentPollThread::TEquipmentPollThread(const QString &connection, const QString &request, quint32 timeoutMs,
                                           bool usePost)
    : FConnectionStr(connection), FRequestStr(request), FTimeout(timeoutMs), FUsePost(usePost)
{
    setObjectName(QStringLiteral("TEquipmentPollThread"));
    FIdHTTP.connectTimeoutMs = int(timeoutMs);
    FIdHTTP.readTimeoutMs = int(timeoutMs);
}

TEquipmentPollThread::~TEquipmentPollThread()
{
    wait();
}

QString TEquipmentPollThread::requestPath(const QString &request, bool usePost)
{
    if (usePost || request.isEmpty())
        return QStringLiteral("/");
    return request.startsWith(QLatin1Char('/')) ? request : QLatin1Char('/') + request;
}

void TEquipmentPollThread::run()
{
    FStatus = Running;
    const QByteArray body = FUsePost ? FRequestStr.toUtf8() : QByteArray();
    QByteArray request = (FUsePost ? QByteArrayLiteral("POST ") : QByteArrayLiteral("GET "))
                         + requestPath(FRequestStr, FUsePost).toUtf8() + " HTTP/1.1\r\n"
                         + "Host: " + FConnectionStr.toUtf8() + "\r\n"
                         + "Content-Type: " + FIdHTTP.contentType + "\r\n"
                         + "Accept: */*\r\n"
                         + "Connection: close\r\n";
    if (FUsePost)
        request += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    request += "\r\n" + body;

    const HttpAnswer answer = exchange(FConnectionStr, request, FIdHTTP);
    FResponseStr = QString::fromUtf8(answer.body);
    FResponseCode = answer.code;
    FResponseText = answer.text;
    FStatus = answer.status;
}
