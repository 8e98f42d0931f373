/*
 * Runs one poll request to a scale on a thread of its own. run builds the URL from the connection
 * string and the request path, copies the PollHttpClient settings into HttpLimits, and calls
 * httpExchange with the thread's interruption flag as the cancel check. It then stores the body,
 * the status and a Status value in its own fields. The destructor asks for interruption and waits,
 * so run never writes into a destroyed object.
 */
#include "scales/HttpThread.h"

#include "scales/HttpClient.h"

#include <QUrl>

TEquipmentPollThread::TEquipmentPollThread(const QString &connection, const QString &request, quint32 timeoutMs,
                                           bool usePost)
    : FConnectionStr(connection), FRequestStr(request), FTimeout(timeoutMs), FUsePost(usePost)
{
    setObjectName(QStringLiteral("TEquipmentPollThread"));
    // Both time-outs take the one value and the deadline stays 0, so the whole request may take
    // connect + 3 × read: 1000 ms gives 4000 ms.
    FIdHTTP.connectTimeoutMs = int(timeoutMs);
    FIdHTTP.readTimeoutMs = int(timeoutMs);
}

TEquipmentPollThread::~TEquipmentPollThread()
{
    // Nobody is left to read the answer: stop waiting for it.
    requestInterruption();
    // Blocks until run has returned; once connected, the interruption ends the request within a
    // few tens of milliseconds.
    wait();
}

QString TEquipmentPollThread::requestPath(const QString &request, bool usePost)
{
    // A POST carries the request text as its body, so its target is "/"; for GET, "status" gives
    // "/status" and "/status" stays as it is.
    if (usePost || request.isEmpty())
        return QStringLiteral("/");
    return request.startsWith(QLatin1Char('/')) ? request : QLatin1Char('/') + request;
}

void TEquipmentPollThread::run()
{
    FStatus = Running;
    const QByteArray body = FUsePost ? FRequestStr.toUtf8() : QByteArray();
    const QUrl url(QStringLiteral("http://") + FConnectionStr + requestPath(FRequestStr, FUsePost));
    HttpLimits limits;
    limits.connectTimeoutMs = FIdHTTP.connectTimeoutMs;
    limits.readTimeoutMs = FIdHTTP.readTimeoutMs;
    limits.deadlineMs = FIdHTTP.deadlineMs;
    limits.maxBodySize = FIdHTTP.maxBodySize;
    const HttpHeaders headers{{"Host", FConnectionStr.toUtf8()}, {"Content-Type", FIdHTTP.contentType}};
    const HttpResponse answer = httpExchange(FUsePost ? QByteArrayLiteral("POST") : QByteArrayLiteral("GET"), url,
                                             headers, body, limits, [this] { return isInterruptionRequested(); });
    FResponseStr = QString::fromUtf8(answer.body);
    // Code and text are kept only for a complete answer; a cancelled or broken request reports 0
    // and empty even when a status line had arrived.
    FResponseCode = answer.error == HttpError::None ? answer.statusCode : 0;
    FResponseText = answer.error == HttpError::None ? answer.statusText : QString();
    // A cancel ends as Failed in the switch below; this flag is what tells it apart from a refused
    // or oversized answer.
    FCutShort = answer.error == HttpError::Cancelled;
    switch (answer.error) {
    case HttpError::None:
        FStatus = Answered;
        break;
    case HttpError::ConnectTimeout:
    case HttpError::ReadTimeout:
    case HttpError::Deadline:
        FStatus = TimedOut;
        break;
    default:
        FStatus = Failed;
        break;
    }
}
