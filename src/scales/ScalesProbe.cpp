#include "scales/ScalesProbe.h"

#include "scales/HttpClient.h"
#include "scales/JsonReader.h"

#include <QUrl>

bool ProbeScales(const QString &connection, QString &code, const ProbeTimeouts &timeouts)
{
    code.clear();
    // A connection text that leaves no host, such as ":8080", is refused here, so no request is
    // made.
    const QUrl url(QStringLiteral("http://") + connection + QStringLiteral("/get_scalesInfo"), QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty())
        return false;
    HttpClient client(timeouts.connectMs, timeouts.readMs);
    // A status answer is a few hundred bytes; anything far larger is not a scale talking.
    client.setMaxBodySize(1024 * 1024);
    const HttpResponse response = client.get(url);
    if (!response.succeeded())
        return false;
    // When the body does not read as pairs, code stays empty but the result is still true.
    if (const auto pairs = JsonReadPairs(response.body)) {
        for (const JsonPair &pair : *pairs) {
            if (pair.key == QLatin1String("scalesCode")) {
                code = JsonStrippedField(pair);
                break;
            }
        }
    }
    return true;
}
