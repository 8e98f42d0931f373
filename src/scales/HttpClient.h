#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>

#include <memory>

class QNetworkAccessManager;
class QNetworkReply;

// How a request ended, apart from the status the server gave.
enum class HttpError {
    None,            // a complete answer arrived (its status may still be 4xx or 5xx)
    Refused,         // nothing listens at the address and port
    ConnectTimeout,  // no connection within the connect time-out
    ReadTimeout,     // the connection went silent for longer than the read time-out
    Closed,          // the server closed the connection before the answer was complete
    HostNotFound,
    TooLarge,        // the body grew beyond the client's limit
    Other,
};

struct HttpResponse
{
    HttpError error = HttpError::Other;
    int statusCode = 0;  // 0 when no status line arrived
    QString statusText;
    QByteArray body;
    QString errorText;  // the network layer's own words, for logs

    // A complete answer with a 2xx status.
    bool succeeded() const { return error == HttpError::None && statusCode >= 200 && statusCode <= 299; }
};

// One file part of a multipart form.
struct HttpFormFile
{
    QByteArray fieldName;   // "upload"
    QString fileName;       // as the server is to see it
    QByteArray contentType; // "application/json"
    QByteArray content;
};

// A small blocking HTTP client for talking to scales from the UI thread (or any thread that can
// run an event loop). Each call runs a local event loop until the request ends, so the window keeps
// painting and timers (the busy animation, the progress panel) keep running; on the UI thread the
// user's mouse and keyboard input is dropped meanwhile, so no second action starts inside a
// request and none is replayed after it.
//
// Time-outs. The connect time-out runs from the start of a request until the request has been
// written onto an open connection (QNetworkReply::requestSent) or anything of the answer arrives;
// Qt does not report the bare TCP connect, so the connect time-out also covers queueing behind
// another request to the same scale. The read time-out then runs from the last sign of life: it
// restarts on every chunk of the answer and of an upload, and aborts the request once nothing has
// moved for that long.
//
// Redirects are not followed and no proxy is used: a scale is spoken to directly.
class HttpClient
{
public:
    explicit HttpClient(int connectTimeoutMs = 2000, int readTimeoutMs = 2000);
    ~HttpClient();
    HttpClient(const HttpClient &) = delete;
    HttpClient &operator=(const HttpClient &) = delete;

    void setConnectTimeout(int ms) { m_connectTimeoutMs = ms; }
    void setReadTimeout(int ms) { m_readTimeoutMs = ms; }
    int connectTimeout() const { return m_connectTimeoutMs; }
    int readTimeout() const { return m_readTimeoutMs; }
    // An answer body larger than this ends the request with HttpError::TooLarge.
    void setMaxBodySize(qint64 bytes) { m_maxBodySize = bytes; }

    using Headers = QList<QPair<QByteArray, QByteArray>>;

    HttpResponse get(const QUrl &url, const Headers &headers = {});
    HttpResponse deleteResource(const QUrl &url, const Headers &headers = {});
    HttpResponse postMultipart(const QUrl &url, const QList<HttpFormFile> &files, const Headers &headers = {});

    // The status code and text of the last request (0 and empty when it got none).
    int lastStatusCode() const { return m_lastStatusCode; }
    QString lastStatusText() const { return m_lastStatusText; }

private:
    HttpResponse run(QNetworkReply *reply);

    std::unique_ptr<QNetworkAccessManager> m_manager;
    int m_connectTimeoutMs;
    int m_readTimeoutMs;
    qint64 m_maxBodySize = 256 * 1024 * 1024;
    int m_lastStatusCode = 0;
    QString m_lastStatusText;
};

QString httpErrorName(HttpError error);
