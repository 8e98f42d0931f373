/*
 * Adapts the program's HttpClient to the upload's client interface and builds the upload context
 * from the running program's main connection, data folder, work mode and the catalogue's shown
 * goods and operators orders. The upload calls the context's makeClient for a fresh client, which
 * sends DELETE requests and multipart posts of one JSON file and then reports the last status.
 * ProbeForUpload serves as the context's probe.
 */
#include "scales/UploadHttp.h"

#include "base/AppContext.h"
#include "catalogue/CatalogueCommon.h"
#include "db/Database.h"
#include "scales/HttpClient.h"
#include "scales/ScalesProbe.h"

#include <QFile>
#include <QFileInfo>

namespace {

class HttpUploadClient : public UploadHttpClient
{
public:
    HttpUploadClient(int connectTimeoutMs, int readTimeoutMs) : m_http(connectTimeoutMs, readTimeoutMs)
    {
        // A scale acknowledges an upload in a few words.
        m_http.setMaxBodySize(64 * 1024);
    }

    bool deleteRequest(const QString &url) override
    {
        // Cleared so that statusCode and statusText report this request's HTTP result, not an
        // earlier unreadable file.
        m_fileError = false;
        return m_http.deleteResource(QUrl(url)).succeeded();
    }

    bool postFile(const QString &url, const QString &field, const QString &filePath, QByteArray *answerBody) override
    {
        QFile file(filePath);
        // An unreadable file fails before any request is made; the flag makes statusCode report 0
        // and statusText empty.
        if (!file.open(QIODevice::ReadOnly)) {
            m_fileError = true;
            return false;
        }
        m_fileError = false;
        // The whole file goes in one form part named by field, carrying the file's own name
        // without its folder and a JSON content type.
        HttpFormFile part{field.toUtf8(), QFileInfo(filePath).fileName(), "application/json", file.readAll()};
        const HttpResponse response = m_http.postMultipart(QUrl(url), {part});
        // Whatever body the response holds is handed back, whether or not the request succeeded.
        if (answerBody)
            *answerBody = response.body;
        return response.succeeded();
    }

    // A file that could not be read sent nothing: no status of a scale to report.
    int statusCode() const override { return m_fileError ? 0 : m_http.lastStatusCode(); }
    QString statusText() const override { return m_fileError ? QString() : m_http.lastStatusText(); }

private:
    HttpClient m_http;
    // Set by a postFile whose file could not be opened, and reset by each request that is actually
    // sent.
    bool m_fileError = false;
};

} // namespace

std::unique_ptr<UploadHttpClient> makeUploadHttpClient(int connectTimeoutMs, int readTimeoutMs)
{
    return std::make_unique<HttpUploadClient>(connectTimeoutMs, readTimeoutMs);
}

ProbeAnswer ProbeForUpload(const QString &connection)
{
    ProbeAnswer answer;
    answer.ok = ProbeScales(connection, answer.code);
    return answer;
}

UploadContext programUploadContext()
{
    UploadContext context;
    context.db = Db::mainConnection();
    context.dataFolder = appContext().dataFolder;
    context.mode = appContext().mode;
    context.goodsOrder = Catalogue::shownOrders().goods;
    context.operatorsOrder = Catalogue::shownOrders().operators;
    // A factory rather than a client, so each use gets a new client with the default upload
    // time-outs.
    context.makeClient = [] { return makeUploadHttpClient(); };
    context.probe = ProbeForUpload;
    return context;
}
