/*
 * Speaks a small part of HTTP/1.1 over a blocking QTcpSocket. httpExchange builds the whole
 * request text, always with Connection: close, and hands it to an Exchange. The Exchange connects,
 * sends, reads the header block and then reads the body, framed as chunked, by Content-Length or
 * by the end of the connection. Every wait is cut into short slices, so a cancel callback, an
 * overall deadline and a silence time-out are checked while blocked. HttpClient::run runs one
 * exchange on a worker thread and spins a local event loop until the worker asks it to quit.
 */
#include "scales/HttpClient.h"

#include "base/InputBlocker.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QEventLoop>
#include <QTcpSocket>
#include <QThread>
#include <QUuid>

#include <algorithm>
#include <atomic>
#include <memory>
#include <thread>

namespace {

// The status line and headers of an answer; more than this is no scale talking.
constexpr qsizetype kMaxHeaderBytes = 64 * 1024;
// A chunk-size line longer than this is malformed.
constexpr qsizetype kMaxChunkLine = 1024;
// How often a blocked wait looks at the deadline and at `cancelled`.
constexpr int kSliceMs = 50;
// What the socket may hold beyond what the exchange has taken; keeps a flood from filling memory
// before the body limit is looked at.
constexpr qint64 kSocketBufferBytes = 256 * 1024;

// Holds the socket and the bytes read but not yet consumed for one request; fill appends to
// m_buffer, and the readers consume it from the front.
class Exchange
{
public:
    Exchange(const HttpLimits &limits, const std::function<bool()> &cancelled)
        : m_limits(limits), m_cancelled(cancelled), m_deadlineMs(limits.effectiveDeadlineMs())
    {
        // m_total measures the whole exchange against the deadline, and m_silence the time since
        // the last progress on the line; both start before connecting.
        m_total.start();
        m_silence.start();
        m_socket.setReadBufferSize(kSocketBufferBytes);
    }

    HttpResponse run(const QString &host, quint16 port, const QByteArray &request)
    {
        HttpResponse response;
        HttpError error = connectAndSend(host, port, request);
        if (error == HttpError::None)
            error = readAnswer(response);
        response.error = error;
        // A failure drops any partial body; errorText keeps a message set earlier and otherwise
        // gets the error's name.
        if (error != HttpError::None) {
            response.body.clear();
            if (response.errorText.isEmpty())
                response.errorText = httpErrorName(error);
        }
        m_socket.abort();
        return response;
    }

private:
    int remainingMs() const { return int(qMax<qint64>(0, m_deadlineMs - m_total.elapsed())); }

    // Nothing to wait for any more: the caller gave up, the deadline passed, or the line is silent.
    HttpError stopReason() const
    {
        // Checked in this order, so a cancel wins over a deadline that passed at the same time,
        // and a deadline wins over silence.
        if (m_cancelled && m_cancelled())
            return HttpError::Cancelled;
        if (m_total.elapsed() >= m_deadlineMs)
            return HttpError::Deadline;
        if (m_silence.elapsed() >= m_limits.readTimeoutMs)
            return HttpError::ReadTimeout;
        return HttpError::None;
    }

    int sliceMs() const
    {
        // The next wait is the shortest of 50 ms, the time left to the deadline and the silence
        // time left, but at least 1 ms; e.g. a 3000 ms read time-out after 2980 ms of silence
        // gives 20.
        const qint64 silenceLeft = qint64(m_limits.readTimeoutMs) - m_silence.elapsed();
        const qint64 slice = std::min<qint64>({qint64(kSliceMs), qint64(remainingMs()), silenceLeft});
        return int(std::max<qint64>(1, slice));
    }

    HttpError connectAndSend(const QString &host, quint16 port, const QByteArray &request)
    {
        if (m_cancelled && m_cancelled())
            return HttpError::Cancelled;
        m_socket.connectToHost(host, port);
        // A TCP connect cannot be waited for in slices (a timed-out wait drops the attempt); the
        // connect time-out is short and bounds it.
        if (!m_socket.waitForConnected(qMax(1, qMin(m_limits.connectTimeoutMs, remainingMs())))) {
            // The wait above is the shorter of the connect time-out and the time left, at least 1
            // ms; the socket's error then picks the result.
            switch (m_socket.error()) {
            case QAbstractSocket::ConnectionRefusedError:
                return HttpError::Refused;
            case QAbstractSocket::HostNotFoundError:
                return HttpError::HostNotFound;
            case QAbstractSocket::SocketTimeoutError:
                return HttpError::ConnectTimeout;
            default:
                return HttpError::Other;
            }
        }
        // Time spent connecting does not count as silence.
        m_silence.restart();
        m_socket.write(request);
        while (m_socket.bytesToWrite() > 0) {
            if (const HttpError stop = stopReason(); stop != HttpError::None)
                return stop;
            const qint64 before = m_socket.bytesToWrite();
            // A completed wait counts as progress only if the count of unsent bytes fell.
            if (m_socket.waitForBytesWritten(sliceMs())) {
                if (m_socket.bytesToWrite() < before)
                    m_silence.restart();
                continue;
            }
            if (m_socket.error() == QAbstractSocket::SocketTimeoutError)
                continue;
            // The scale ended the connection while the request went out; it may have answered
            // (an early error status), which the reading below finds.
            return m_socket.bytesAvailable() > 0 ? HttpError::None : HttpError::Closed;
        }
        return HttpError::None;
    }

    // Waits until more bytes have been taken into m_buffer (at most `wanted`, so the buffer grows
    // only as the caller allows).
    HttpError fill(qint64 wanted = kSocketBufferBytes)
    {
        for (;;) {
            // Bytes already received are taken first, even after the peer closed, so a last burst
            // before the close is not lost; at least one and at most `wanted` bytes move into
            // m_buffer.
            if (m_socket.bytesAvailable() > 0) {
                m_buffer += m_socket.read(qMax<qint64>(1, qMin(wanted, m_socket.bytesAvailable())));
                m_silence.restart();
                return HttpError::None;
            }
            // Only with nothing left to read does a dropped connection end the fill.
            if (m_socket.state() != QAbstractSocket::ConnectedState)
                return HttpError::Closed;
            if (const HttpError stop = stopReason(); stop != HttpError::None)
                return stop;
            if (m_socket.waitForReadyRead(sliceMs()))
                continue;
            switch (m_socket.error()) {
            case QAbstractSocket::SocketTimeoutError:
            case QAbstractSocket::RemoteHostClosedError:
                continue; // the loop tells a slice's end from the end of the connection
            default:
                // After other errors, leftover bytes are still read; with none left, a
                // still-connected socket gives Other and a closed one gives Closed.
                if (m_socket.bytesAvailable() > 0)
                    continue;
                return m_socket.state() == QAbstractSocket::ConnectedState ? HttpError::Other : HttpError::Closed;
            }
        }
    }

    HttpError readAnswer(HttpResponse &response)
    {
        qsizetype headerEnd;
        // Asking for at most kMaxHeaderBytes + 4 - size bytes lets the four terminator bytes
        // straddle the limit, and the buffer never grows past kMaxHeaderBytes + 4.
        while ((headerEnd = m_buffer.indexOf("\r\n\r\n")) < 0) {
            if (m_buffer.size() > kMaxHeaderBytes)
                return HttpError::TooLarge;
            if (const HttpError e = fill(kMaxHeaderBytes + 4 - m_buffer.size()); e != HttpError::None)
                return e;
        }
        // Splitting on '\n' and trimming each line drops the '\r'; once the headers and their
        // terminator leave the buffer, it may already hold the start of the body.
        const QList<QByteArray> lines = m_buffer.left(headerEnd).split('\n');
        m_buffer.remove(0, headerEnd + 4);
        if (const HttpError e = readStatusLine(lines.value(0).trimmed(), response); e != HttpError::None)
            return e;
        BodyFraming framing;
        if (const HttpError e = readFraming(lines, framing); e != HttpError::None)
            return e;

        const int code = response.statusCode;
        // 1xx, 204 and 304 answers end at the headers with an empty body, even if a length was
        // sent.
        if (code == 204 || code == 304 || code < 200)
            return HttpError::None;
        // Chunked framing takes precedence over Content-Length; with neither, the body runs until
        // the connection closes.
        if (framing.chunked)
            return readChunked(response);
        if (framing.contentLength >= 0)
            return readSized(framing.contentLength, response);
        return readToClose(response);
    }

    static HttpError readStatusLine(const QByteArray &statusLine, HttpResponse &response)
    {
        // E.g. "HTTP/1.1 200 OK" gives code 200 and text "OK"; "HTTP/1.1 200" gives 200 with an
        // empty text, because mid with length -1 takes the rest of the line.
        if (!statusLine.startsWith("HTTP/"))
            return HttpError::Other;
        const qsizetype firstBlank = statusLine.indexOf(' ');
        const qsizetype secondBlank = firstBlank < 0 ? -1 : statusLine.indexOf(' ', firstBlank + 1);
        const QByteArray codeText =
            firstBlank < 0 ? QByteArray()
                           : statusLine.mid(firstBlank + 1, secondBlank < 0 ? -1 : secondBlank - firstBlank - 1);
        bool codeOk = false;
        const int code = codeText.toInt(&codeOk);
        // The code must be exactly three characters that parse as an integer of at least 100.
        if (!codeOk || codeText.size() != 3 || code < 100)
            return HttpError::Other;
        response.statusCode = code;
        response.statusText = secondBlank < 0 ? QString() : QString::fromLatin1(statusLine.mid(secondBlank + 1));
        return HttpError::None;
    }

    // contentLength stays -1 when no Content-Length header was seen.
    struct BodyFraming {
        qint64 contentLength = -1;
        bool chunked = false;
    };

    // How the body is framed, from the header lines after the status line.
    static HttpError readFraming(const QList<QByteArray> &lines, BodyFraming &framing)
    {
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines[i].trimmed();
            const qsizetype colon = line.indexOf(':');
            if (colon <= 0)
                continue;
            const QByteArray name = line.left(colon).trimmed().toLower();
            const QByteArray value = line.mid(colon + 1).trimmed();
            // Names are compared case-insensitively; with several Content-Length headers the last
            // valid one wins, while any invalid one fails the whole answer.
            if (name == "content-length") {
                if (const HttpError e = readContentLength(value, framing.contentLength); e != HttpError::None)
                    return e;
            } else if (name == "transfer-encoding" && value.toLower().contains("chunked")) {
                framing.chunked = true;
            }
        }
        return HttpError::None;
    }

    // Digits only, and no more than fit: a length beyond any limit is too large.
    static HttpError readContentLength(const QByteArray &value, qint64 &contentLength)
    {
        // An empty value is malformed; more than 18 characters counts as too large before the
        // digits are checked, and 18 digits always fit a qint64.
        if (value.isEmpty() || value.size() > 18)
            return value.isEmpty() ? HttpError::Other : HttpError::TooLarge;
        for (const char c : value)
            if (c < '0' || c > '9')
                return HttpError::Other;
        contentLength = value.toLongLong();
        return HttpError::None;
    }

    HttpError readSized(qint64 contentLength, HttpResponse &response)
    {
        // A declared length over the limit fails before any body byte is read.
        if (contentLength > m_limits.maxBodySize)
            return HttpError::TooLarge;
        while (m_buffer.size() < contentLength)
            if (const HttpError e = fill(contentLength - m_buffer.size()); e != HttpError::None)
                return e;
        // Bytes past the declared length are ignored.
        response.body = m_buffer.left(contentLength);
        return HttpError::None;
    }

    // A body framed by the end of the connection.
    HttpError readToClose(HttpResponse &response)
    {
        for (;;) {
            if (m_buffer.size() > m_limits.maxBodySize)
                return HttpError::TooLarge;
            // Asking for one byte more than the limit lets an oversized body show itself: with a
            // limit of 10 the buffer can reach 11, and the next turn returns TooLarge.
            const HttpError e = fill(m_limits.maxBodySize + 1 - m_buffer.size());
            // Here the end of the connection is the normal end of the body, not an error.
            if (e == HttpError::Closed)
                break;
            if (e != HttpError::None)
                return e;
        }
        response.body = std::move(m_buffer);
        return HttpError::None;
    }

    HttpError readChunked(HttpResponse &response)
    {
        QByteArray body;
        for (;;) {
            qsizetype lineEnd;
            while ((lineEnd = m_buffer.indexOf("\r\n")) < 0) {
                if (m_buffer.size() > kMaxChunkLine)
                    return HttpError::Other;
                if (const HttpError e = fill(kMaxChunkLine + 2 - m_buffer.size()); e != HttpError::None)
                    return e;
            }
            qint64 size = 0;
            // Each chunk size is bounded by the room left under maxBodySize, so the total body
            // never passes the limit; a malformed line gives Other and an oversized one TooLarge.
            if (!parseChunkSize(m_buffer.left(lineEnd), m_limits.maxBodySize - body.size(), size))
                return size < 0 ? HttpError::Other : HttpError::TooLarge;
            m_buffer.remove(0, lineEnd + 2);
            // A zero-size chunk ends the body; any trailer lines after it are not read.
            if (size == 0)
                break;
            // E.g. the size line "1a" means 26 data bytes; 28 are awaited so the CRLF closing the
            // chunk can be checked.
            while (m_buffer.size() < size + 2)
                if (const HttpError e = fill(size + 2 - m_buffer.size()); e != HttpError::None)
                    return e;
            if (m_buffer.mid(size, 2) != "\r\n")
                return HttpError::Other;
            body += m_buffer.left(size);
            m_buffer.remove(0, size + 2);
        }
        response.body = std::move(body);
        return HttpError::None;
    }

public:
    // The hexadecimal size of a chunk line ("1a3f" or "1a3f;name=value"). False when the line is
    // malformed (size set to -1) or the size exceeds `room` (size set to room + 1); the value is
    // built digit by digit and never passes room + 1, so no size can overflow.
    static bool parseChunkSize(const QByteArray &line, qint64 room, qint64 &size)
    {
        QByteArray digits = line;
        if (const qsizetype semicolon = digits.indexOf(';'); semicolon >= 0)
            digits.truncate(semicolon);
        digits = digits.trimmed();
        size = 0;
        if (digits.isEmpty()) {
            size = -1;
            return false;
        }
        // E.g. "1a3f" with room 100: size becomes 1, then 26, then 419, which exceeds 100, so size
        // is set to 101 and false is returned.
        for (const char c : std::as_const(digits)) {
            int digit;
            if (c >= '0' && c <= '9')
                digit = c - '0';
            else if (c >= 'a' && c <= 'f')
                digit = c - 'a' + 10;
            else if (c >= 'A' && c <= 'F')
                digit = c - 'A' + 10;
            else {
                size = -1;
                return false;
            }
            size = size * 16 + digit;
            if (size > room) {
                size = room + 1;
                return false;
            }
        }
        return true;
    }

private:
    const HttpLimits m_limits;
    // Held by reference, so the callable given to the constructor has to outlive the exchange, as
    // the one passed to httpExchange does.
    const std::function<bool()> &m_cancelled;
    const qint64 m_deadlineMs;
    QElapsedTimer m_total;
    QElapsedTimer m_silence;
    QTcpSocket m_socket;
    QByteArray m_buffer;
};

QByteArray requestTarget(const QUrl &url)
{
    QByteArray target = url.path(QUrl::FullyEncoded).toLatin1();
    if (target.isEmpty())
        target = "/";
    if (url.hasQuery())
        target += '?' + url.query(QUrl::FullyEncoded).toLatin1();
    return target;
}

bool hasHeader(const HttpHeaders &headers, const QByteArray &name)
{
    for (const auto &header : headers)
        if (header.first.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

} // namespace

bool httpParseChunkSize(const QByteArray &line, qint64 room, qint64 &size)
{
    return Exchange::parseChunkSize(line, room, size);
}

HttpResponse httpExchange(const QByteArray &method, const QUrl &url, const HttpHeaders &headers, const QByteArray &body,
                          const HttpLimits &limits, const std::function<bool()> &cancelled)
{
    // An unusable URL returns a default response with only errorText set, and no socket is opened;
    // a URL without a port uses 80.
    if (!url.isValid() || url.host().isEmpty() || url.port(80) <= 0 || url.port(80) > 65535) {
        HttpResponse response;
        response.errorText = QStringLiteral("invalid address");
        return response;
    }
    const quint16 port = quint16(url.port(80));
    QByteArray request = method + ' ' + requestTarget(url) + " HTTP/1.1\r\n";
    if (!hasHeader(headers, "Host"))
        request += "Host: " + url.host().toLatin1() + ':' + QByteArray::number(port) + "\r\n";
    if (!hasHeader(headers, "Accept"))
        request += "Accept: */*\r\n";
    for (const auto &header : headers)
        request += header.first + ": " + header.second + "\r\n";
    // Connection: close is always sent, so the server ends the connection after one answer;
    // readToClose relies on this when no length is given.
    request += "Connection: close\r\n";
    // POST and PUT carry a length even with an empty body, as "Content-Length: 0".
    if (!body.isEmpty() || method == "POST" || method == "PUT")
        request += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    request += "\r\n" + body;
    Exchange exchange(limits, cancelled);
    return exchange.run(url.host(), port, request);
}

HttpClient::HttpClient(int connectTimeoutMs, int readTimeoutMs)
{
    // Only the two time-outs are set; every other limit keeps its default.
    m_limits.connectTimeoutMs = connectTimeoutMs;
    m_limits.readTimeoutMs = readTimeoutMs;
}

HttpClient::~HttpClient() = default;

HttpResponse HttpClient::get(const QUrl &url, const Headers &headers)
{
    return run("GET", url, headers, {});
}

HttpResponse HttpClient::deleteResource(const QUrl &url, const Headers &headers)
{
    return run("DELETE", url, headers, {});
}

HttpResponse HttpClient::postMultipart(const QUrl &url, const QList<HttpFormFile> &files, const Headers &headers)
{
    // The boundary goes bare into the Content-Type: some HTTP servers do not take a quoted one.
    const QByteArray boundary = "----VesotrekBoundary" + QUuid::createUuid().toByteArray(QUuid::Id128);
    QByteArray body;
    for (const HttpFormFile &file : files) {
        QString fileName = file.fileName;
        // A double quote would end the quoted filename parameter early, so each one becomes '_'.
        fileName.replace(QLatin1Char('"'), QLatin1Char('_'));
        body += "--" + boundary + "\r\n";
        body += "Content-Disposition: form-data; name=\"" + file.fieldName + "\"; filename=\"" + fileName.toUtf8()
                + "\"\r\n";
        if (!file.contentType.isEmpty())
            body += "Content-Type: " + file.contentType + "\r\n";
        // Each part is the boundary line, its headers, a blank line, the raw content and a CRLF;
        // the closing boundary has a trailing "--".
        body += "\r\n" + file.content + "\r\n";
    }
    body += "--" + boundary + "--\r\n";
    Headers all = headers;
    // The Content-Type is appended after the caller's headers, so it is sent even if the caller
    // gave one too.
    all.append({"Content-Type", "multipart/form-data; boundary=" + boundary});
    return run("POST", url, all, body);
}

HttpResponse HttpClient::run(const QByteArray &method, const QUrl &url, const Headers &headers, const QByteArray &body)
{
    // The exchange runs on a thread of its own while this thread's event loop goes on; the
    // worker is always joined before this returns, so nothing it touches outlives the call.
    struct Shared {
        std::atomic<bool> cancel{false};
        HttpResponse response;
    };
    Shared shared;
    QEventLoop loop;
    std::atomic<bool> done{false};
    const HttpLimits limits = m_limits;
    std::thread worker([&] {
        shared.response = httpExchange(method, url, headers, body, limits,
                                       [&] { return shared.cancel.load() || (m_cancelled && m_cancelled()); });
        done = true;
        // The quit is queued so it runs on this thread once exec is spinning.
        QMetaObject::invokeMethod(&loop, "quit", Qt::QueuedConnection);
    });
    // If the worker has already finished, the loop is not entered at all.
    if (!done) {
        InputBlocker blocker;
        // exec() returns at once, or early, when the application is quitting: the request is
        // then cancelled rather than waited for.
        loop.exec();
    }
    // Still not done means exec returned early; setting cancel makes the worker stop at its next
    // check, so join does not wait out the whole deadline.
    if (!done)
        shared.cancel = true;
    worker.join();

    HttpResponse response = std::move(shared.response);
    // The last status is recorded whatever the outcome, including after an error.
    m_lastStatusCode = response.statusCode;
    m_lastStatusText = response.statusText;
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
    case HttpError::Deadline:
        return QStringLiteral("deadline passed");
    case HttpError::Cancelled:
        return QStringLiteral("cancelled");
    // Other, and any value not listed, falls through to the generic name below.
    case HttpError::Other:
        break;
    }
    return QStringLiteral("network error");
}
