/*
 * Reads, without evaluating anything, the results an .xls (BIFF8) workbook stored for its formula
 * cells, together with its boolean cells. CompoundFile unpacks the container: it reads the header,
 * gathers the allocation table from the header's list and the chain of sectors that continues it,
 * and follows sector chains to return a named stream, taken from the mini stream when small.
 * readBytes takes the workbook stream, scans its global records for sheet positions and number
 * formats, then walks the chosen sheet's records and returns cells keyed row × 65536 + column,
 * both counted from 0. Malformed or truncated input gives fewer cells or none.
 */
#include "sheet/XlsFormulaCells.h"

#include "sheet/Spreadsheet.h"

#include <QFile>
#include <QSet>
#include <QtEndian>

#include <cstring>

namespace XlsFormulaCells {

namespace {

// Chain markers: kEndOfChain ends a chain, kFree marks an unused entry; either one also ends the
// walk along the table-sector list.
constexpr quint32 kEndOfChain = 0xFFFFFFFE;
constexpr quint32 kFree = 0xFFFFFFFF;

// Little-endian reads that return 0 past the end of the buffer, so a truncated record reads as
// zeros rather than out of bounds.
quint16 u16(const QByteArray &b, qsizetype at)
{
    return at + 2 <= b.size() ? qFromLittleEndian<quint16>(b.constData() + at) : 0;
}
quint32 u32(const QByteArray &b, qsizetype at)
{
    return at + 4 <= b.size() ? qFromLittleEndian<quint32>(b.constData() + at) : 0;
}

// The compound file around the workbook: sectors, the allocation table, the directory.
class CompoundFile
{
public:
    explicit CompoundFile(QByteArray data) : m_data(std::move(data))
    {
        // Without the compound-file signature or a full 512-byte header the object stays not ok,
        // and stream() returns nothing.
        if (m_data.size() < 512 || !m_data.startsWith("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1"))
            return;
        const int shift = u16(m_data, 0x1E);
        const int miniShift = u16(m_data, 0x20);
        // Sector sizes outside 128 bytes to 64 KB, or a mini sector larger than a sector, are
        // rejected.
        if (shift < 7 || shift > 16 || miniShift < 2 || miniShift > shift)
            return;
        m_sector = 1 << shift;
        m_mini = 1 << miniShift;
        m_cutoff = u32(m_data, 0x38);
        // A file has no more sectors than its size holds: every chain, the allocation table and
        // the list of its sectors are bounded by that count, and a sector met twice ends a chain
        // (a crafted file may loop).
        m_sectorCount = quint32((m_data.size() - 1) / m_sector);
        QList<quint32> fatSectors;
        QSet<quint32> seenFat;
        auto addFatSector = [&](quint32 s) {
            if (s < m_sectorCount && !seenFat.contains(s)) {
                seenFat.insert(s);
                fatSectors << s;
            }
        };
        // The header lists up to 109 allocation-table sectors; any further ones come from the
        // chain of list sectors walked below.
        for (int i = 0; i < 109; ++i)
            addFatSector(u32(m_data, 0x4C + i * 4));
        quint32 difat = u32(m_data, 0x44);
        QSet<quint32> seenDifat;
        while (difat != kEndOfChain && difat != kFree && !seenDifat.contains(difat)
               && seenDifat.size() < qsizetype(m_sectorCount)) {
            seenDifat.insert(difat);
            const QByteArray sector = sectorData(difat);
            if (sector.isEmpty())
                break;
            // The last 4 bytes of each list sector name the next one, so a 512-byte sector lists
            // 127 table sectors.
            const int n = m_sector / 4 - 1;
            for (int i = 0; i < n; ++i)
                addFatSector(u32(sector, i * 4));
            difat = u32(sector, n * 4);
        }
        // The table stops at one entry per sector, so no chain can name a sector past the file.
        for (quint32 s : std::as_const(fatSectors)) {
            const QByteArray sector = sectorData(s);
            for (int i = 0; i + 4 <= sector.size() && m_fat.size() < qsizetype(m_sectorCount); i += 4)
                m_fat << u32(sector, i);
        }
        // The directory and the mini allocation table are read to their chains' ends (size -1).
        m_directory = chain(u32(m_data, 0x30), m_fat, -1);
        const QByteArray miniFat = chain(u32(m_data, 0x3C), m_fat, -1);
        for (int i = 0; i + 4 <= miniFat.size(); i += 4)
            m_miniFat << u32(miniFat, i);
        // The first directory entry, the root, gives the mini stream's start and size; a directory
        // shorter than one entry leaves the mini stream empty.
        if (m_directory.size() >= 128)
            m_miniStream = chain(u32(m_directory, 116), m_fat, qint64(u32(m_directory, 120)));
        m_ok = true;
    }

    QByteArray stream(const QString &name) const
    {
        if (!m_ok)
            return {};
        // Looks through the 128-byte directory entries for a stream entry (type 2) whose name
        // matches regardless of case. The stored length is in bytes and counts a terminating zero:
        // "Workbook" is stored as 18 bytes and read as 8 characters.
        for (qsizetype at = 0; at + 128 <= m_directory.size(); at += 128) {
            const int nameBytes = u16(m_directory, at + 64);
            if (nameBytes < 2 || nameBytes > 64 || m_directory.at(at + 66) != 2)
                continue;
            const QString entry =
                QString::fromUtf16(reinterpret_cast<const char16_t *>(m_directory.constData() + at), nameBytes / 2 - 1);
            if (entry.compare(name, Qt::CaseInsensitive) != 0)
                continue;
            const quint32 start = u32(m_directory, at + 116);
            const qint64 size = u32(m_directory, at + 120);
            // Streams smaller than the header's cutoff live in the mini stream, in small sectors
            // chained through the mini table.
            if (size < m_cutoff)
                return miniChain(start, size);
            return chain(start, m_fat, size);
        }
        return {};
    }

private:
    QByteArray sectorData(quint32 s) const
    {
        // Sector s starts one sector in, past the header: with 512-byte sectors, sector 0 is at
        // offset 512. A sector that would run past the data gives an empty result.
        const qint64 at = (qint64(s) + 1) * m_sector;
        if (at < 0 || at + m_sector > m_data.size())
            return {};
        return m_data.mid(at, m_sector);
    }

    // Follows a chain of sectors through the allocation table; a sector already visited ends it,
    // and so does reaching `size` bytes.
    QByteArray chain(quint32 start, const QList<quint32> &fat, qint64 size) const
    {
        QByteArray out;
        QSet<quint32> visited;
        quint32 s = start;
        // The bound on the table's size also stops at kFree and at any number past the table.
        while (s != kEndOfChain && s < quint32(fat.size()) && !visited.contains(s)) {
            visited.insert(s);
            const QByteArray sector = sectorData(s);
            if (sector.isEmpty())
                break;
            out += sector;
            if (size >= 0 && out.size() >= size)
                break;
            s = fat.at(s);
        }
        // The last sector is usually only partly used, so the result is cut to the stream's
        // recorded size.
        if (size >= 0 && out.size() > size)
            out.truncate(size);
        return out;
    }

    // Mini sectors are m_mini-byte slices of the mini stream, numbered from its start, and their
    // chains are bounded the same way as chain()'s.
    QByteArray miniChain(quint32 start, qint64 size) const
    {
        QByteArray out;
        QSet<quint32> visited;
        quint32 s = start;
        while (s != kEndOfChain && s < quint32(m_miniFat.size()) && !visited.contains(s)) {
            visited.insert(s);
            const qint64 at = qint64(s) * m_mini;
            if (at + m_mini > m_miniStream.size())
                break;
            out += m_miniStream.mid(at, m_mini);
            if (out.size() >= size)
                break;
            s = m_miniFat.at(s);
        }
        out.truncate(size);
        return out;
    }

    QByteArray m_data;
    bool m_ok = false;
    int m_sector = 512, m_mini = 64;
    quint32 m_sectorCount = 0;
    qint64 m_cutoff = 4096;
    QList<quint32> m_fat, m_miniFat;
    QByteArray m_directory, m_miniStream;
};

// A BIFF8 text: character count (16 bits), flags, the characters in one byte or two.
QString biffString(const QByteArray &b, qsizetype at, bool countIs16Bit = true)
{
    if (at >= b.size())
        return {};
    // The count is of characters, not bytes: with flag bit 0x01 each character takes two bytes.
    const int count = countIs16Bit ? u16(b, at) : quint8(b.at(at));
    at += countIs16Bit ? 2 : 1;
    if (at >= b.size())
        return {};
    const quint8 flags = quint8(b.at(at++));
    if (flags & 0x08)
        at += 2; // rich-text run count
    if (flags & 0x04)
        at += 4; // extension size
    // A short record may end inside the header fields just skipped: no characters then.
    if (at >= b.size())
        return {};
    if (flags & 0x01) {
        // Characters past the record's end are not read: a 10-character UTF-16 text with 12 bytes
        // left in the record gives 6 characters.
        const qsizetype bytes = qMin<qsizetype>(qsizetype(count) * 2, b.size() - at);
        return QString::fromUtf16(reinterpret_cast<const char16_t *>(b.constData() + at), bytes / 2);
    }
    return QString::fromLatin1(b.constData() + at, qMin<qsizetype>(count, b.size() - at));
}

// Decides whether a number format shows a date or a time. Built-in ids 14 to 22 and 45 to 47 count
// as dates unless the workbook defines its own code for the id.
bool isDateFormat(int id, const QHash<int, QString> &custom)
{
    const auto it = custom.constFind(id);
    if (it == custom.constEnd())
        return (id >= 14 && id <= 22) || (id >= 45 && id <= 47);
    // Date or time letters outside quotes, escapes and brackets.
    const QString code = it.value();
    // In "0\"d\"" the d lies inside quotes and is ignored, so the format is not a date;
    // "dd.mm.yyyy" is found at its first d. Only the first section, before any ';', is examined,
    // and bracketed parts such as "[Red]" are skipped.
    bool quoted = false;
    for (int i = 0; i < code.size(); ++i) {
        const QChar c = code.at(i);
        if (quoted) {
            quoted = c != QLatin1Char('"');
            continue;
        }
        // A bracket without its closing pair leaves i where it is, so only the bracket itself is
        // skipped.
        if (c == QLatin1Char('"'))
            quoted = true;
        else if (c == QLatin1Char('\\') || c == QLatin1Char('_') || c == QLatin1Char('*'))
            ++i;
        else if (c == QLatin1Char('['))
            i = qMax(i, int(code.indexOf(QLatin1Char(']'), i)));
        else if (c == QLatin1Char(';'))
            break;
        else if (QStringLiteral("dmyhsDMYHS").contains(c))
            return true;
    }
    return false;
}

} // namespace

QHash<qint64, SheetCell> read(const QString &path, int sheetIndex)
{
    // An unreadable file gives an empty map, as does a workbook without the requested sheet.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return readBytes(file.readAll(), sheetIndex);
}

QHash<qint64, SheetCell> readBytes(const QByteArray &workbook, int sheetIndex)
{
    QHash<qint64, SheetCell> cells;
    const CompoundFile compound(workbook);
    QByteArray book = compound.stream(QStringLiteral("Workbook"));
    if (book.isEmpty())
        book = compound.stream(QStringLiteral("Book"));
    if (book.isEmpty())
        return cells;

    // The globals: sheet positions, number formats and the cell formats that use them.
    QList<quint32> sheets;
    QHash<int, QString> formats;
    QList<int> xfFormats;
    qsizetype at = 0;
    // Each record is a 16-bit type and a 16-bit length followed by its data; mid() clips a record
    // cut short by the stream's end. The scan stops at the globals' end record (0x000A).
    while (at + 4 <= book.size()) {
        const quint16 type = u16(book, at);
        const quint16 length = u16(book, at + 2);
        const QByteArray data = book.mid(at + 4, length);
        at += 4 + length;
        // Only sheet records whose type byte is 0 count, so sheetIndex numbers worksheets alone.
        // Their first 4 bytes give the stream offset where that sheet's records begin.
        if (type == 0x0085 && data.size() >= 6 && quint8(data.at(5)) == 0) // a worksheet
            sheets << u32(data, 0);
        else if (type == 0x041E && data.size() >= 5)
            formats.insert(u16(data, 0), biffString(data, 2));
        else if (type == 0x00E0 && data.size() >= 4)
            xfFormats << u16(data, 2);
        else if (type == 0x000A)
            break;
    }
    if (sheetIndex < 0 || sheetIndex >= sheets.size())
        return cells;

    // An XF index past the list is treated as not a date.
    auto isDateXf = [&](int xf) { return xf >= 0 && xf < xfFormats.size() && isDateFormat(xfFormats.at(xf), formats); };
    at = sheets.at(sheetIndex);
    qint64 pendingString = -1; // a text formula's result follows in the next STRING record
    while (at + 4 <= book.size()) {
        const quint16 type = u16(book, at);
        const quint16 length = u16(book, at + 2);
        const QByteArray data = book.mid(at + 4, length);
        at += 4 + length;
        if (type == 0x000A)
            break;
        // A formula record holds row and column at bytes 0 and 2, the XF index at 4 and the cached
        // result in bytes 6 to 13. When bytes 12 and 13 are 0xFFFF the result is not a number, and
        // byte 6 gives its kind.
        if (type == 0x0006 && data.size() >= 14) {
            const qint64 key = qint64(u16(data, 0)) * 65536 + u16(data, 2);
            const int xf = u16(data, 4);
            SheetCell cell;
            if (u16(data, 12) == 0xFFFF) {
                switch (quint8(data.at(6))) {
                case 0:
                    // A text result comes in the following string record, so nothing is stored
                    // yet.
                    pendingString = key;
                    continue;
                case 1:
                    cell.kind = SheetCell::Boolean;
                    cell.number = data.at(8) ? 1 : 0;
                    break;
                case 3:
                    // Kind 3 is stored as a Text cell with no characters.
                    cell.kind = SheetCell::Text;
                    break;
                default:
                    // Other kinds, such as errors, are left out.
                    continue;
                }
            } else {
                double value = 0;
                // memcpy avoids an unaligned read; the eight bytes are little-endian like every
                // other field.
                std::memcpy(&value, data.constData() + 6, 8);
                value = qFromLittleEndian(value);
                cell.number = value;
                // A number under a date format also becomes a date and time from the workbook's
                // serial number; `number` keeps the raw value.
                if (isDateXf(xf)) {
                    cell.kind = SheetCell::Date;
                    cell.date = Spreadsheet::serialToDateTime(value);
                } else {
                    cell.kind = SheetCell::Number;
                }
            }
            cells.insert(key, cell);
        } else if (type == 0x0207 && pendingString >= 0) {
            // Taken only while a text formula is waiting; it fills the cell remembered in
            // pendingString and clears it.
            SheetCell cell;
            cell.kind = SheetCell::Text;
            cell.text = biffString(data, 0);
            cells.insert(pendingString, cell);
            pendingString = -1;
        } else if (type == 0x0205 && data.size() >= 8 && data.at(7) == 0) {
            // A boolean-or-error cell with byte 7 zero holds a boolean in byte 6; error values are
            // skipped. These plain value cells are returned alongside the formula results.
            SheetCell cell;
            cell.kind = SheetCell::Boolean;
            cell.number = data.at(6) ? 1 : 0;
            cells.insert(qint64(u16(data, 0)) * 65536 + u16(data, 2), cell);
        }
    }
    return cells;
}

} // namespace XlsFormulaCells
