/*
 * Copies the text one UTF-16 unit at a time, replacing the JSON special characters with their
 * escapes.
 */
#include "base/JsonEscape.h"

QString JsonEscape(const QString &text)
{
    static const char hexDigits[] = "0123456789ABCDEF";
    QString out;
    // The extra 8 leave room for a few escapes before the string has to grow.
    out.reserve(text.size() + 8);
    for (const QChar ch : text) {
        const char16_t code = ch.unicode();
        switch (code) {
        case 0x08:
            out += QLatin1String("\\b");
            break;
        case 0x09:
            out += QLatin1String("\\t");
            break;
        case 0x0A:
            out += QLatin1String("\\n");
            break;
        case 0x0C:
            out += QLatin1String("\\f");
            break;
        case 0x0D:
            out += QLatin1String("\\r");
            break;
        case u'"':
            out += QLatin1String("\\\"");
            break;
        case u'\\':
            out += QLatin1String("\\\\");
            break;
        default:
            if (code < 0x20) {
                out += QLatin1String("\\u00");
                out += QLatin1Char(hexDigits[code >> 4]);
                out += QLatin1Char(hexDigits[code & 0xF]);
            } else {
                // Surrogate halves pass one by one unchanged, so characters beyond the BMP survive
                // as their pair.
                out += ch;
            }
        }
    }
    return out;
}
