#include "journal/JournalFileSniff.h"

#include "journal/JournalSheet.h"
#include "sheet/SheetReader.h"

#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

namespace {

// A cursor over the first bytes of a JSON text; every step fails on the cut end.
class JsonHead
{
public:
    explicit JsonHead(QByteArrayView bytes) : m_p(bytes.data()), m_end(bytes.data() + bytes.size()) {}

    bool atEnd()
    {
        skipBlanks();
        return m_p >= m_end;
    }
    bool peek(char c)
    {
        skipBlanks();
        return m_p < m_end && *m_p == c;
    }
    bool take(char c)
    {
        if (!peek(c))
            return false;
        ++m_p;
        return true;
    }
    // A string's raw bytes (escapes kept: the keys that matter have none).
    bool string(QByteArrayView *out)
    {
        if (!take('"'))
            return false;
        const char *start = m_p;
        for (; m_p < m_end; ++m_p) {
            if (*m_p == '\\') {
                ++m_p;
            } else if (*m_p == '"') {
                *out = QByteArrayView(start, m_p - start);
                ++m_p;
                return true;
            }
        }
        return false;
    }
    bool skipValue()
    {
        skipBlanks();
        if (m_p >= m_end)
            return false;
        if (*m_p == '"') {
            QByteArrayView ignored;
            return string(&ignored);
        }
        if (*m_p == '{' || *m_p == '[') {
            int depth = 0;
            for (; m_p < m_end; ++m_p) {
                if (*m_p == '"') {
                    QByteArrayView ignored;
                    if (!string(&ignored))
                        return false;
                    --m_p;
                } else if (*m_p == '{' || *m_p == '[') {
                    ++depth;
                } else if ((*m_p == '}' || *m_p == ']') && --depth == 0) {
                    ++m_p;
                    return true;
                }
            }
            return false;
        }
        const char *start = m_p;
        while (m_p < m_end && !isDelimiter(*m_p))
            ++m_p;
        return m_p > start && m_p < m_end;
    }

private:
    static bool isDelimiter(char c)
    {
        return c == ',' || c == '}' || c == ']' || c == ' ' || c == '\t' || c == '\r' || c == '\n';
    }
    void skipBlanks()
    {
        while (m_p < m_end && (*m_p == ' ' || *m_p == '\t' || *m_p == '\r' || *m_p == '\n'))
            ++m_p;
    }

    const char *m_p;
    const char *m_end;
};

// Inside the first element of an array: whether it is a registration, one with a weight.
bool registrationAhead(JsonHead &json)
{
    if (!json.take('{'))
        return false;
    for (;;) {
        if (json.take('}'))
            return false;
        QByteArrayView key;
        if (!json.string(&key) || !json.take(':'))
            return false;
        if (key == "weightGr")
            return true;
        if (!json.skipValue())
            return false;
        if (!json.take(',') && !json.peek('}'))
            return false;
    }
}

// The bytes of a JSON file's beginning as the import reads them: a byte-order mark selects UTF-8
// or UTF-16; without one the bytes are taken as they are (the keys are plain ASCII in UTF-8 and
// in Windows-1251 alike).
QByteArray headAsUtf8(QByteArrayView head)
{
    if (head.startsWith("\xEF\xBB\xBF"))
        return head.sliced(3).toByteArray();
    const bool littleEndian = head.startsWith("\xFF\xFE");
    if (littleEndian || head.startsWith("\xFE\xFF")) {
        QStringDecoder decode(littleEndian ? QStringDecoder::Utf16LE : QStringDecoder::Utf16BE);
        const QByteArrayView units = head.sliced(2, (head.size() - 2) & ~qsizetype(1));
        return QString(decode(units)).toUtf8();
    }
    return head.toByteArray();
}

QByteArray readHead(const QString &path, qint64 bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.read(bytes);
}

// Whether the UTF-16 characters at `at` are a whole text of the workbook's text table, not the
// beginning of a longer one: such a text is stored as its length in characters (two bytes), a
// flags byte (1: two-byte characters; 8: formatting runs follow, two bytes; 4: extra data
// follows, four bytes), those fields, then the characters.
bool isWholeBiffText(const QByteArray &bytes, qsizetype at, int length)
{
    for (const int extra : {0, 2, 4, 6}) {
        const qsizetype start = at - 3 - extra;
        if (start < 0)
            continue;
        const int count = quint8(bytes.at(start)) | quint8(bytes.at(start + 1)) << 8;
        const quint8 flags = quint8(bytes.at(start + 2));
        const int fields = ((flags & 0x08) ? 2 : 0) + ((flags & 0x04) ? 4 : 0);
        if (count == length && (flags & 0x01) && (flags & ~0x0D) == 0 && fields == extra)
            return true;
    }
    return false;
}

bool isJournalWorkbook(const QString &path)
{
    const QByteArray head = readHead(path, kJournalSniffBytes);
    const QString header = QString::fromUtf8(kJournalHeader);
    if (head.startsWith("PK\x03\x04")) {
        // The journal sheet's header row is its fourth; a few more rows leave room for a sheet
        // saved again by a spreadsheet program with a line added above.
        for (const QStringList &row : SheetReader::peekRows(path, 32, 4 * kJournalSniffBytes))
            if (!row.isEmpty() && row.first() == header)
                return true;
        return false;
    }
    if (head.startsWith("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1")) {
        // An .xls is read by a helper process, too dear for a list of files: the journal's header
        // text among the workbook's first texts (BIFF8 keeps Cyrillic as UTF-16LE) has to do.
        const QByteArray more = readHead(path, 4 * kJournalSniffBytes);
        QByteArray needle;
        for (const QChar c : header)
            needle.append(char(c.unicode() & 0xFF)).append(char(c.unicode() >> 8));
        for (qsizetype at = more.indexOf(needle); at >= 0; at = more.indexOf(needle, at + 1))
            if (isWholeBiffText(more, at, header.size()))
                return true;
        return false;
    }
    return false;
}

} // namespace

bool looksLikeJsonJournal(QByteArrayView bytes)
{
    const QByteArray utf8 = headAsUtf8(bytes);
    JsonHead json(utf8);
    if (!json.take('{'))
        return false;
    for (;;) {
        QByteArrayView key;
        if (!json.string(&key) || !json.take(':'))
            return false;
        if (json.take('[')) {
            if (json.take(']')) {
                // An empty page of the scale's own journal is still one.
                if (key == "reportTable")
                    return true;
            } else {
                return registrationAhead(json);
            }
        } else if (!json.skipValue()) {
            return false;
        }
        if (!json.take(','))
            return false;
    }
}

JournalFileKind journalFileKind(const QString &path)
{
    const QFileInfo info(path);
    if (!info.isFile())
        return JournalFileKind::None;
    const QString name = info.fileName();
    if (name.endsWith(QLatin1String(".json"), Qt::CaseSensitive))
        return looksLikeJsonJournal(readHead(path, kJournalSniffBytes)) ? JournalFileKind::Json : JournalFileKind::None;
    if (name.endsWith(QLatin1String(".xlsx"), Qt::CaseSensitive)
        || name.endsWith(QLatin1String(".xls"), Qt::CaseSensitive))
        return isJournalWorkbook(path) ? JournalFileKind::Workbook : JournalFileKind::None;
    return JournalFileKind::None;
}
