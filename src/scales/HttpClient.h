#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>

#include <functional>

// How a request ended, apart from the status the server gave.
enum class HttpError {
    None,           // a complete answer arrived (its status may still be 4xx or 5xx)
    Refused,        // nothing listens at the address and port
    ConnectTimeout, // no connection within the connect time-out
    ReadTimeout,    // the connection went silent for longer than the read time-out
    Closed,         // the server closed the connection before the answer was complete
    HostNotFound,
    TooLarge,  // the answer grew beyond the limit of its kind
    Deadline,  // the whole request took longer than its deadline (a scale that trickles)
    Cancelled, // the program stopped waiting (the window closed)
    Other,
};

struct HttpResponse {
    HttpError error = HttpError::Other;
    int statusCode = 0; // 0 when no status line arrived
    QString statusText;
    QByteArray body;
    QString errorText; // the network layer's own words, for logs

    // A complete answer with a 2xx status.
    bool succeeded() const { return error == HttpError::None && statusCode >= 200 && statusCode <= 299; }
};

// One file part of a multipart form.
struct HttpFormFile {
    QByteArray fieldName;   // "upload"
    QString fileName;       // as the server is to see it
    QByteArray contentType; // "application/json"
    QByteArray content;
};

// What one request may take. A scale's answers are small; anything far beyond the limit of its
// kind is not a scale talking, and is cut off as if the connection broke.
struct HttpLimits {
    int connectTimeoutMs = 2000; // the TCP connect
    int readTimeoutMs = 2000;    // silence: restarts on every byte sent or received
    int deadlineMs = 0;          // the whole request; 0: the connect time-out + 3 × the read time-out
    qint64 maxBodySize = 1024 * 1024;

    int effectiveDeadlineMs() const { return deadlineMs > 0 ? deadlineMs : connectTimeoutMs + 3 * readTimeoutMs; }
};

using HttpHeaders = QList<QPair<QByteArray, QByteArray>>;

// One HTTP/1.1 request on a connection of its own ("Connection: close"), blocking the calling
// thread (any thread; no event loop needed). Exactly one request goes on the wire: nothing is
// ever sent again behind the caller's back, so a caller's attempts and its log lines are what the
// scale saw. `cancelled` is asked every few tens of milliseconds (not during the TCP connect,
// which the connect time-out bounds); when it answers true the request ends as Cancelled.
// Bodies framed by Content-Length, by chunks or by the end of the connection are understood.
HttpResponse httpExchange(const QByteArray &method, const QUrl &url, const HttpHeaders &headers, const QByteArray &body,
                          const HttpLimits &limits, const std::function<bool()> &cancelled = {});

// The size of a chunk from its line ("1a3f" or "1a3f;name=value"). False when the line is
// malformed (size -1) or the size is beyond `room` (size room + 1); never overflows.
bool httpParseChunkSize(const QByteArray &line, qint64 room, qint64 &size);

// A small blocking HTTP client for talking to scales from the UI thread (or any thread that can
// run an event loop). Each request runs httpExchange on a worker thread while a local event loop
// waits for it, so the window keeps painting and timers (the busy animation, the progress panel)
// keep running; on the UI thread the user's mouse and keyboard input is dropped meanwhile, so no
// second action starts inside a request and none is replayed after it (a control marked with
// kTakesInputWhileBusy, the progress panel's "Прервать", still gets its clicks). When the application is
// quitting (the window was closed) the wait ends at once and the request is cancelled.
//
// Time-outs. The connect time-out bounds the TCP connect. The read time-out then runs from the
// last sign of life: it restarts on every chunk of the answer and of an upload, and ends the
// request once nothing has moved for that long. The deadline bounds the whole request, so a scale
// that sends a byte now and then cannot hold it for ever.
//
// Redirects are not followed and no proxy is used: a scale is spoken to directly.
class HttpClient
{
public:
    explicit HttpClient(int connectTimeoutMs = 2000, int readTimeoutMs = 2000);
    ~HttpClient();
    HttpClient(const HttpClient &) = delete;
    HttpClient &operator=(const HttpClient &) = delete;

    void setConnectTimeout(int ms) { m_limits.connectTimeoutMs = ms; }
    void setReadTimeout(int ms) { m_limits.readTimeoutMs = ms; }
    // The whole request's limit; 0 (the default): the connect time-out + 3 × the read time-out.
    void setDeadline(int ms) { m_limits.deadlineMs = ms; }
    int connectTimeout() const { return m_limits.connectTimeoutMs; }
    int readTimeout() const { return m_limits.readTimeoutMs; }
    int deadline() const { return m_limits.effectiveDeadlineMs(); }
    // An answer body larger than this ends the request with HttpError::TooLarge (default 1 MB).
    void setMaxBodySize(qint64 bytes) { m_limits.maxBodySize = bytes; }
    // Asked while a request runs, from the request's worker thread: true ends it as Cancelled.
    void setCancelled(std::function<bool()> cancelled) { m_cancelled = std::move(cancelled); }

    using Headers = HttpHeaders;

    HttpResponse get(const QUrl &url, const Headers &headers = {});
    HttpResponse deleteResource(const QUrl &url, const Headers &headers = {});
    HttpResponse postMultipart(const QUrl &url, const QList<HttpFormFile> &files, const Headers &headers = {});

    // The status code and text of the last request (0 and empty when it got none).
    int lastStatusCode() const { return m_lastStatusCode; }
    QString lastStatusText() const { return m_lastStatusText; }

private:
    HttpResponse run(const QByteArray &method, const QUrl &url, const Headers &headers, const QByteArray &body);

    HttpLimits m_limits;
    std::function<bool()> m_cancelled;
    int m_lastStatusCode = 0;
    QString m_lastStatusText;
};

QString httpErrorName(HttpError error);
