#pragma once

#include <QByteArray>
#include <QString>

#include <array>

// Windows-1251, the code page of the journal files that older scales write and of the JSON files
// the program saves. One table serves both ways: 0x98 is unassigned in the code page; it reads as
// U+0098 (so no byte of a file is lost) and no character is written as it.
namespace Windows1251 {

// The bytes read as Windows-1251, returned as UTF-8.
QByteArray toUtf8(const QByteArray &bytes);

// Code unit → Windows-1251 byte; 0 for ASCII (copied as it is by the callers) and for every
// character the code page lacks.
const std::array<quint8, 65536> &encodingTable();

// Appends the text in Windows-1251. A character the code page lacks becomes a JSON escape
// ("\u20AD") when jsonEscapeMissing, otherwise "?".
template <typename Bytes>
void append(Bytes &out, const QString &text, bool jsonEscapeMissing)
{
    static const char hexDigits[] = "0123456789ABCDEF";
    const auto &table = encodingTable();
    for (const QChar ch : text) {
        const char16_t u = ch.unicode();
        if (u < 0x80) {
            out += char(u);
            continue;
        }
        const quint8 b = table[u];
        if (b != 0) {
            out += char(b);
        } else if (jsonEscapeMissing) {
            out += "\\u";
            out += hexDigits[(u >> 12) & 0xF];
            out += hexDigits[(u >> 8) & 0xF];
            out += hexDigits[(u >> 4) & 0xF];
            out += hexDigits[u & 0xF];
        } else {
            out += '?';
        }
    }
}

} // namespace Windows1251
