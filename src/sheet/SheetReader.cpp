#include "sheet/SheetReader.h"

#include "base/UserFormat.h"
#include "sheet/Spreadsheet.h"
#include "sheet/XlsReader.h"
#include "sheet/XmlTokenGuard.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QXmlStreamReader>

#include <zip.h>

#include <algorithm>
#include <array>
#include <limits>
#include <optional>

QString SheetCell::displayText() const
{
    switch (kind) {
    case Empty:
        return QString();
    case Text:
        return text;
    case Number:
        return Spreadsheet::numberText(number);
    case Boolean:
        return number != 0 ? QStringLiteral("True") : QStringLiteral("False");
    case Date:
        if (date.date() == QDate(1899, 12, 30) && date.time() != QTime(0, 0))
            return date.time().toString(userFormat().longTimeFormat); // a time of day alone
        return Spreadsheet::dateText(date);
    }
    return QString();
}

const SheetCell &SheetData::at(int row, int col) const
{
    static const SheetCell empty;
    if (row < 1 || col < 1 || row > m_rows || col > m_cols)
        return empty;
    if (m_cells.empty()) {
        const auto it = m_sparse.constFind(qint64(row - 1) * 65536 + (col - 1));
        return it == m_sparse.constEnd() ? empty : it.value();
    }
    return m_cells[size_t(row - 1) * size_t(m_cols) + size_t(col - 1)];
}

class SheetDataBuilder
{
public:
    static SheetData build(int firstRow, int firstCol, int lastRow, int lastCol,
                           std::vector<std::tuple<int, int, SheetCell>> &cells)
    {
        SheetData data;
        if (cells.empty() || lastRow < firstRow || lastCol < firstCol)
            return data;
        data.m_firstRow = firstRow;
        data.m_firstCol = firstCol;
        data.m_rows = lastRow - firstRow + 1;
        data.m_cols = lastCol - firstCol + 1;
        const size_t block = size_t(data.m_rows) * size_t(data.m_cols);
        if (block > std::max<size_t>(cells.size() * 4, 1 << 16)) {
            for (auto &[row, col, cell] : cells)
                data.m_sparse.insert(qint64(row - firstRow) * 65536 + (col - firstCol), std::move(cell));
            return data;
        }
        data.m_cells.resize(block);
        for (auto &[row, col, cell] : cells)
            data.m_cells[size_t(row - firstRow) * size_t(data.m_cols) + size_t(col - firstCol)] = std::move(cell);
        return data;
    }
};

namespace SheetReader {

QString cannotReadText(const QString &path)
{
    return QStringLiteral("Не удалось открыть файл \"") + path
           + QStringLiteral("\": файл повреждён или не является книгой Excel.");
}

namespace {

[[noreturn]] void fail(const QString &path)
{
    throw SpreadsheetError(QStringLiteral("Ошибка"), cannotReadText(path));
}

// ---- .xlsx ------------------------------------------------------------------------------------

// What a workbook may unpack to. Its XML packs 5 to 30 times; a bomb packs a thousand times and
// more. A sheet of a million rows is under a gigabyte; the other parts are far smaller.
constexpr qint64 kMaxUnpackRatio = 100;
constexpr qint64 kRatioFreeBytes = qint64(1) << 20; // so small an entry passes whatever its ratio
constexpr qint64 kMaxSheetBytes = qint64(2) << 30;
constexpr qint64 kMaxSharedStringsBytes = qint64(1) << 30;
constexpr qint64 kMaxOtherPartBytes = qint64(64) << 20;
constexpr qint64 kMaxBookBytes = qint64(3) << 30;

qint64 megabytes(qint64 bytes)
{
    return bytes >> 20;
}

[[noreturn]] void failTooLarge(const QString &path, const QString &entry, qint64 cap)
{
    const QString where = entry.isEmpty()
                              ? QStringLiteral("книга распаковывается")
                              : QStringLiteral("часть книги \"") + entry + QStringLiteral("\" распаковывается");
    throw SpreadsheetError(QStringLiteral("Ошибка"),
                           QStringLiteral("Не удалось открыть файл \"") + path + QStringLiteral("\": ") + where
                               + QStringLiteral(" в слишком большой объём (допускается не более чем в %1 раз больше ")
                                     .arg(kMaxUnpackRatio)
                               + (entry.isEmpty() ? QStringLiteral("файла") : QStringLiteral("сжатого"))
                               + QStringLiteral(" и не более %1 МБ).").arg(megabytes(cap)));
}

[[noreturn]] void failToken(const QString &path, const QString &entry, const XmlTokenGuard &guard)
{
    QString what;
    switch (guard.problem()) {
    case XmlTokenGuard::Problem::TextTooLong:
        what = QStringLiteral("текст длиннее %1 МБ").arg(megabytes(guard.limits().maxTextBytes));
        break;
    case XmlTokenGuard::Problem::TagTooLong:
        what = QStringLiteral("элемент длиннее %1 МБ").arg(megabytes(guard.limits().maxTagBytes));
        break;
    case XmlTokenGuard::Problem::TooManyAttributes:
        what = QStringLiteral("элемент с более чем %1 атрибутами").arg(guard.limits().maxAttributes);
        break;
    case XmlTokenGuard::Problem::TooDeep:
        what = QStringLiteral("элементы вложены глубже %1 уровней").arg(guard.limits().maxDepth);
        break;
    default:
        fail(path);
    }
    throw SpreadsheetError(QStringLiteral("Ошибка"), QStringLiteral("Не удалось открыть файл \"") + path
                                                         + QStringLiteral("\": в части книги \"") + entry
                                                         + QStringLiteral("\" ") + what + QLatin1Char('.'));
}

class ZipArchive
{
public:
    explicit ZipArchive(const QString &path) : m_path(path)
    {
        int error = 0;
        m_zip = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY, &error);
        if (!m_zip)
            fail(path);
        m_bookAllowance = std::min(kMaxBookBytes, std::max(kRatioFreeBytes, kMaxUnpackRatio * QFileInfo(path).size()));
    }
    ~ZipArchive()
    {
        if (m_zip)
            zip_discard(m_zip);
    }
    bool has(const QString &name) const { return zip_name_locate(m_zip, name.toUtf8().constData(), 0) >= 0; }
    // Reading an entry stops, as if the handler had said so, past this many characters of it
    // (0: no bound).
    void setCharacterLimit(qint64 limit) { m_limit = limit; }
    // Feeds the entry's XML to `handler` token by token, reading the entry in pieces; the
    // handler returns false to stop early. The entry may unpack to `cap` bytes at most, and to
    // no more than its ratio to its packed size allows; the declared sizes are checked first, the
    // bytes actually unpacked as they come (a damaged or forged entry may declare anything).
    void streamXml(const QString &name, qint64 cap, const std::function<bool(QXmlStreamReader &)> &handler) const
    {
        const QByteArray entryName = name.toUtf8();
        zip_stat_t stat;
        zip_stat_init(&stat);
        if (zip_stat(m_zip, entryName.constData(), 0, &stat) != 0 || !(stat.valid & ZIP_STAT_COMP_SIZE))
            fail(m_path);
        const qint64 allowance =
            std::min(cap, std::max(kRatioFreeBytes,
                                   kMaxUnpackRatio * qint64(std::min<zip_uint64_t>(stat.comp_size, 1ULL << 40))));
        if ((stat.valid & ZIP_STAT_SIZE) && stat.size > zip_uint64_t(allowance))
            failTooLarge(m_path, name, cap);
        if ((stat.valid & ZIP_STAT_SIZE) && m_unpacked + qint64(stat.size) > m_bookAllowance)
            failTooLarge(m_path, QString(), kMaxBookBytes);

        zip_file_t *file = zip_fopen(m_zip, entryName.constData(), 0);
        if (!file)
            fail(m_path);
        // The entry is closed however reading ends: at its end, when the handler stops, on a
        // broken entry or when the handler throws.
        struct EntryCloser {
            zip_file_t *file;
            ~EntryCloser() { zip_fclose(file); }
        } closer{file};
        QXmlStreamReader xml;
        XmlTokenGuard guard;
        QByteArray buffer(1 << 16, Qt::Uninitialized);
        QByteArray passed;
        qint64 unpacked = 0;
        bool more = true;
        auto feed = [&] {
            const zip_int64_t n = zip_fread(file, buffer.data(), zip_uint64_t(buffer.size()));
            if (n < 0)
                fail(m_path);
            if (n == 0)
                return false;
            unpacked += n;
            m_unpacked += n;
            if (unpacked > allowance)
                failTooLarge(m_path, name, cap);
            if (m_unpacked > m_bookAllowance)
                failTooLarge(m_path, QString(), kMaxBookBytes);
            passed.clear();
            if (!guard.feed(buffer.constData(), qsizetype(n), passed))
                failToken(m_path, name, guard);
            xml.addData(passed);
            return true;
        };
        more = feed();
        for (;;) {
            const QXmlStreamReader::TokenType token = xml.readNext();
            if (xml.hasError()) {
                if (xml.error() == QXmlStreamReader::PrematureEndOfDocumentError && more) {
                    more = feed();
                    if (more)
                        continue;
                }
                fail(m_path);
            }
            if (token == QXmlStreamReader::EndDocument)
                break;
            if (!handler(xml))
                break;
            if (m_limit > 0 && xml.characterOffset() > m_limit)
                break;
        }
    }

private:
    QString m_path;
    zip_t *m_zip = nullptr;
    qint64 m_limit = 0;
    qint64 m_bookAllowance = 0;
    mutable qint64 m_unpacked = 0; // the whole book's, over every entry read
};

bool isDateFormatCode(const QString &code)
{
    // Only the first section counts; quoted texts, escaped characters, fill and padding
    // characters and bracketed parts (colours, locales) are not format letters. Elapsed-time
    // brackets such as [h] are times.
    bool inQuote = false;
    for (int i = 0; i < code.size(); ++i) {
        const QChar c = code.at(i);
        if (inQuote) {
            if (c == QLatin1Char('"'))
                inQuote = false;
            continue;
        }
        if (c == QLatin1Char('"')) {
            inQuote = true;
        } else if (c == QLatin1Char('\\') || c == QLatin1Char('_') || c == QLatin1Char('*')) {
            ++i;
        } else if (c == QLatin1Char(';')) {
            break;
        } else if (c == QLatin1Char('[')) {
            const int end = code.indexOf(QLatin1Char(']'), i);
            if (end < 0)
                break;
            const QString inner = code.mid(i + 1, end - i - 1).toLower();
            if (!inner.isEmpty()
                && (inner.at(0) == QLatin1Char('h') || inner.at(0) == QLatin1Char('m') || inner.at(0) == QLatin1Char('s'))
                && inner.count(inner.at(0)) == inner.size())
                return true;
            i = end;
        } else {
            const QChar l = c.toLower();
            if (l == QLatin1Char('d') || l == QLatin1Char('m') || l == QLatin1Char('y') || l == QLatin1Char('h')
                || l == QLatin1Char('s'))
                return true;
        }
    }
    return false;
}

// The largest sheet a workbook can hold; a cell beyond it marks a damaged file.
constexpr int kMaxSheetRows = 1048576;
constexpr int kMaxSheetColumns = 16384;
// What a read may hold in memory: the cells of a sheet read whole and the characters of the
// shared texts. A file past them is not a workbook the program could use.
constexpr size_t kMaxHeldCells = size_t(1) << 22;
constexpr qsizetype kMaxSharedCharacters = qsizetype(1) << 26;
constexpr qsizetype kMaxSharedTexts = qsizetype(1) << 22;
// A cell holds at most 32 767 characters; allow a wide margin, never the whole file.
constexpr qsizetype kMaxCellCharacters = qsizetype(1) << 20;
// Excel allows 64 000 cell formats; more are a damaged or forged file.
constexpr size_t kMaxFormats = size_t(1) << 16;

bool isBuiltInDateFormat(int id)
{
    return (id >= 14 && id <= 22) || (id >= 27 && id <= 36) || (id >= 45 && id <= 47) || (id >= 50 && id <= 58);
}

// A reference past the sheet's limits reads as one past the limit, so that callers can tell it.
int parseColumn(QStringView ref, int *rowOut)
{
    int i = 0, col = 0;
    while (i < ref.size() && ref.at(i).isLetter()) {
        col = std::min(col * 26 + (ref.at(i).toUpper().unicode() - 'A' + 1), kMaxSheetColumns + 1);
        ++i;
    }
    int row = 0;
    while (i < ref.size() && ref.at(i).isDigit()) {
        row = std::min(row * 10 + ref.at(i).digitValue(), kMaxSheetRows + 1);
        ++i;
    }
    if (rowOut)
        *rowOut = row;
    return col;
}

struct XlsxBook {
    QStringList shared;
    std::vector<bool> dateStyle;
    QString sheetPath;
    // Only the first shared texts were read (a look at the sheet's head): a cell naming a later
    // one reads as empty, not as a damaged file.
    bool sharedCut = false;
};

// The relationship id of the sheet the workbook shows first (its active tab, else its first).
QString activeSheetId(const ZipArchive &zip, const QString &path)
{
    QStringList sheetIds;
    int activeTab = 0;
    zip.streamXml(QStringLiteral("xl/workbook.xml"), kMaxOtherPartBytes, [&](QXmlStreamReader &xml) {
        if (!xml.isStartElement())
            return true;
        if (xml.name() == QLatin1String("workbookView")) {
            bool ok = false;
            const int tab = xml.attributes().value(QLatin1String("activeTab")).toInt(&ok);
            if (ok)
                activeTab = tab;
        } else if (xml.name() == QLatin1String("sheet")) {
            QString id;
            for (const QXmlStreamAttribute &a : xml.attributes()) {
                if (a.name() == QLatin1String("id"))
                    id = a.value().toString();
            }
            if (sheetIds.size() >= qsizetype(kMaxFormats))
                fail(path);
            sheetIds.append(id);
        }
        return true;
    });
    if (sheetIds.isEmpty())
        fail(path);
    return sheetIds.value(activeTab, sheetIds.first());
}

// The archive entry of the sheet with relationship id `wanted`; the first sheet's usual entry
// when the relationships do not name one that exists.
QString sheetEntry(const ZipArchive &zip, const QString &wanted, const QString &path)
{
    QString sheetPath;
    if (zip.has(QStringLiteral("xl/_rels/workbook.xml.rels"))) {
        zip.streamXml(QStringLiteral("xl/_rels/workbook.xml.rels"), kMaxOtherPartBytes, [&](QXmlStreamReader &xml) {
            if (xml.isStartElement() && xml.name() == QLatin1String("Relationship")
                && xml.attributes().value(QLatin1String("Id")) == wanted) {
                QString target = xml.attributes().value(QLatin1String("Target")).toString();
                if (target.startsWith(QLatin1Char('/')))
                    target = target.mid(1);
                else
                    target = QStringLiteral("xl/") + target;
                sheetPath = target;
                return false;
            }
            return true;
        });
    }
    if (sheetPath.isEmpty() || !zip.has(sheetPath))
        sheetPath = QStringLiteral("xl/worksheets/sheet1.xml");
    if (!zip.has(sheetPath))
        fail(path);
    return sheetPath;
}

// The shared texts, phonetic guides left out; their total size is bounded.
class SharedTextsParser
{
public:
    SharedTextsParser(QStringList &shared, const QString &path) : m_shared(shared), m_path(path) {}

    bool take(QXmlStreamReader &xml)
    {
        if (xml.isStartElement())
            startElement(xml.name());
        else if (xml.isEndElement())
            endElement(xml.name());
        else if (xml.isCharacters() && m_inT)
            characters(xml.text());
        return true;
    }

private:
    void startElement(QStringView name)
    {
        if (name == QLatin1String("si")) {
            m_inSi = true;
            m_current.clear();
        } else if (name == QLatin1String("rPh")) {
            ++m_phonetic;
        } else if (name == QLatin1String("t") && m_inSi && m_phonetic == 0) {
            m_inT = true;
        }
    }

    void endElement(QStringView name)
    {
        if (name == QLatin1String("si")) {
            m_sharedCharacters += m_current.size();
            if (m_sharedCharacters > kMaxSharedCharacters || m_shared.size() >= kMaxSharedTexts)
                fail(m_path);
            m_shared.append(m_current);
            m_inSi = false;
        } else if (name == QLatin1String("rPh")) {
            --m_phonetic;
        } else if (name == QLatin1String("t")) {
            m_inT = false;
        }
    }

    void characters(QStringView text)
    {
        m_current += text;
        if (m_current.size() > kMaxCellCharacters)
            fail(m_path);
    }

    QStringList &m_shared;
    const QString &m_path;
    bool m_inSi = false, m_inT = false;
    int m_phonetic = 0;
    QString m_current;
    qsizetype m_sharedCharacters = 0;
};

// For each cell style, whether its number format shows a date or time.
std::vector<bool> dateStyles(const ZipArchive &zip, const QString &path)
{
    std::vector<bool> dateStyle;
    QHash<int, QString> customFormats;
    bool inCellXfs = false;
    zip.streamXml(QStringLiteral("xl/styles.xml"), kMaxOtherPartBytes, [&](QXmlStreamReader &xml) {
        if (xml.isStartElement()) {
            if (customFormats.size() >= qsizetype(kMaxFormats) || dateStyle.size() >= kMaxFormats)
                fail(path);
            if (xml.name() == QLatin1String("numFmt")) {
                customFormats.insert(xml.attributes().value(QLatin1String("numFmtId")).toInt(),
                                     xml.attributes().value(QLatin1String("formatCode")).toString());
            } else if (xml.name() == QLatin1String("cellXfs")) {
                inCellXfs = true;
            } else if (inCellXfs && xml.name() == QLatin1String("xf")) {
                const int id = xml.attributes().value(QLatin1String("numFmtId")).toInt();
                const auto custom = customFormats.constFind(id);
                dateStyle.push_back(custom != customFormats.constEnd() ? isDateFormatCode(custom.value())
                                                                       : isBuiltInDateFormat(id));
            }
        } else if (xml.isEndElement() && xml.name() == QLatin1String("cellXfs")) {
            inCellXfs = false;
            return false;
        }
        return true;
    });
    return dateStyle;
}

XlsxBook openBook(const ZipArchive &zip, const QString &path)
{
    XlsxBook book;
    if (!zip.has(QStringLiteral("xl/workbook.xml")))
        fail(path);
    book.sheetPath = sheetEntry(zip, activeSheetId(zip, path), path);
    if (zip.has(QStringLiteral("xl/sharedStrings.xml"))) {
        SharedTextsParser parser(book.shared, path);
        zip.streamXml(QStringLiteral("xl/sharedStrings.xml"), kMaxSharedStringsBytes,
                      [&](QXmlStreamReader &xml) { return parser.take(xml); });
    }
    if (zip.has(QStringLiteral("xl/styles.xml")))
        book.dateStyle = dateStyles(zip, path);
    return book;
}

struct SheetHandler {
    std::function<void(int firstRow, int firstCol, int lastRow, int lastCol)> onDimension;
    std::function<void(int row, int col, SheetCell &&cell)> onCell;
    std::function<void(int row)> onRowEnd;
};

// Reads the cells of one worksheet's XML: the parser keeps where it is (row, column, which
// element it is inside) between the tokens the archive feeds it.
class SheetParser
{
public:
    SheetParser(const XlsxBook &book, const QString &path, const SheetHandler &handler)
        : m_book(book), m_path(path), m_handler(handler)
    {
    }

    // Returns false once the sheet's data has ended.
    bool take(QXmlStreamReader &xml)
    {
        switch (xml.tokenType()) {
        case QXmlStreamReader::StartElement:
            startElement(xml);
            break;
        case QXmlStreamReader::Characters:
            characters(xml);
            break;
        case QXmlStreamReader::EndElement:
            return endElement(xml.name());
        default:
            break;
        }
        return true;
    }

private:
    void startElement(QXmlStreamReader &xml)
    {
        const QStringView name = xml.name();
        if (name == QLatin1String("c")) {
            startCell(xml.attributes());
        } else if (name == QLatin1String("row")) {
            startRow(xml.attributes());
        } else if (m_inCell && name == QLatin1String("v")) {
            m_inV = true;
        } else if (m_inCell && name == QLatin1String("is")) {
            m_inIs = true;
        } else if (m_inIs && name == QLatin1String("rPh")) {
            ++m_phonetic;
        } else if (m_inIs && name == QLatin1String("t") && m_phonetic == 0) {
            m_inT = true;
        } else if (name == QLatin1String("dimension") && m_handler.onDimension) {
            announceDimension(xml.attributes().value(QLatin1String("ref")));
        }
    }

    void startCell(const QXmlStreamAttributes &attributes)
    {
        m_inCell = true;
        const QStringView ref = attributes.value(QLatin1String("r"));
        if (!ref.isEmpty()) {
            int refRow = 0;
            m_col = parseColumn(ref, &refRow);
            if (refRow > 0)
                m_row = refRow;
        } else {
            ++m_col;
        }
        m_type = attributes.value(QLatin1String("t")).toString();
        m_style = attributes.value(QLatin1String("s")).toInt();
        m_value.clear();
        m_inlineText.clear();
    }

    void startRow(const QXmlStreamAttributes &attributes)
    {
        bool ok = false;
        const int r = attributes.value(QLatin1String("r")).toInt(&ok);
        m_row = ok ? r : m_row + 1;
        m_col = 0;
        if (m_row < 1 || m_row > kMaxSheetRows)
            fail(m_path);
    }

    void announceDimension(QStringView ref) const
    {
        const qsizetype colon = ref.indexOf(QLatin1Char(':'));
        int r1 = 0, r2 = 0;
        const int c1 = parseColumn(colon < 0 ? ref : ref.left(colon), &r1);
        const int c2 = colon < 0 ? c1 : parseColumn(ref.mid(colon + 1), &r2);
        if (colon < 0)
            r2 = r1;
        m_handler.onDimension(r1, c1, r2, c2);
    }

    void characters(QXmlStreamReader &xml)
    {
        if (m_inV)
            m_value += xml.text();
        else if (m_inT)
            m_inlineText += xml.text();
        if (m_value.size() > kMaxCellCharacters || m_inlineText.size() > kMaxCellCharacters)
            fail(m_path);
    }

    bool endElement(QStringView name)
    {
        if (name == QLatin1String("v")) {
            m_inV = false;
        } else if (name == QLatin1String("t")) {
            m_inT = false;
        } else if (name == QLatin1String("rPh")) {
            --m_phonetic;
        } else if (name == QLatin1String("is")) {
            m_inIs = false;
        } else if (name == QLatin1String("c")) {
            m_inCell = false;
            SheetCell cell = currentCell();
            if (m_row > kMaxSheetRows || m_col > kMaxSheetColumns)
                fail(m_path);
            if (m_row > 0 && m_col > 0)
                m_handler.onCell(m_row, m_col, std::move(cell));
        } else if (name == QLatin1String("row")) {
            if (m_handler.onRowEnd)
                m_handler.onRowEnd(m_row);
        } else if (name == QLatin1String("sheetData")) {
            return false;
        }
        return true;
    }

    // The cell just closed, by its type attribute: a shared or inline text, a formula's text or
    // error, a boolean, an ISO date, or a number (a date when its style's format is one).
    SheetCell currentCell() const
    {
        SheetCell cell;
        if (m_type == QLatin1String("s")) {
            bool ok = false;
            const int index = m_value.toInt(&ok);
            if (ok && index >= 0 && index < m_book.shared.size()) {
                cell.kind = SheetCell::Text;
                cell.text = m_book.shared.at(index);
            } else if (!m_value.isEmpty() && !m_book.sharedCut) {
                fail(m_path);
            }
        } else if (m_type == QLatin1String("inlineStr")) {
            cell.kind = SheetCell::Text;
            cell.text = m_inlineText;
        } else if (m_type == QLatin1String("str") || m_type == QLatin1String("e")) {
            cell.kind = SheetCell::Text;
            cell.text = m_value;
        } else if (m_type == QLatin1String("b")) {
            if (!m_value.isEmpty()) {
                cell.kind = SheetCell::Boolean;
                cell.number = m_value.trimmed() == QLatin1String("1") ? 1 : 0;
            }
        } else if (m_type == QLatin1String("d")) {
            const QDateTime moment = QDateTime::fromString(m_value.trimmed(), Qt::ISODate);
            if (moment.isValid()) {
                cell.kind = SheetCell::Date;
                cell.date = QDateTime(moment.date(), moment.time(), Qt::UTC);
                cell.number = Spreadsheet::dateTimeToSerial(cell.date);
            }
        } else if (!m_value.isEmpty()) {
            numberCell(cell);
        }
        return cell;
    }

    void numberCell(SheetCell &cell) const
    {
        bool ok = false;
        const double number = m_value.trimmed().toDouble(&ok);
        if (!ok)
            fail(m_path);
        cell.number = number;
        if (m_style >= 0 && size_t(m_style) < m_book.dateStyle.size() && m_book.dateStyle[size_t(m_style)]) {
            cell.kind = SheetCell::Date;
            cell.date = Spreadsheet::serialToDateTime(number);
        } else {
            cell.kind = SheetCell::Number;
        }
    }

    const XlsxBook &m_book;
    const QString &m_path;
    const SheetHandler &m_handler;
    int m_row = 0, m_col = 0;
    QString m_type;
    int m_style = 0;
    bool m_inCell = false, m_inV = false, m_inIs = false, m_inT = false;
    int m_phonetic = 0;
    QString m_value, m_inlineText;
};

void parseSheet(const ZipArchive &zip, const XlsxBook &book, const QString &path, const SheetHandler &handler)
{
    SheetParser parser(book, path, handler);
    zip.streamXml(book.sheetPath, kMaxSheetBytes, [&](QXmlStreamReader &xml) { return parser.take(xml); });
}

enum class FileKind { Xlsx, Xls, Unknown };

FileKind fileKind(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw SpreadsheetError(QStringLiteral("Ошибка"), cannotReadText(path));
    const QByteArray head = file.read(8);
    if (head.startsWith("PK\x03\x04"))
        return FileKind::Xlsx;
    if (head.startsWith("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1"))
        return FileKind::Xls;
    return FileKind::Unknown;
}

struct Collected {
    std::vector<std::tuple<int, int, SheetCell>> cells;
    int firstRow = std::numeric_limits<int>::max(), firstCol = std::numeric_limits<int>::max();
    int lastRow = 0, lastCol = 0;
    void add(int row, int col, SheetCell &&cell, const QString &path)
    {
        if (cells.size() >= kMaxHeldCells)
            fail(path);
        firstRow = std::min(firstRow, row);
        firstCol = std::min(firstCol, col);
        lastRow = std::max(lastRow, row);
        lastCol = std::max(lastCol, col);
        cells.emplace_back(row, col, std::move(cell));
    }
};

Collected collect(const QString &path, Progress *progress)
{
    Collected out;
    switch (fileKind(path)) {
    case FileKind::Xlsx: {
        ZipArchive zip(path);
        const XlsxBook book = openBook(zip, path);
        SheetHandler handler;
        handler.onCell = [&](int row, int col, SheetCell &&cell) { out.add(row, col, std::move(cell), path); };
        parseSheet(zip, book, path, handler);
        break;
    }
    case FileKind::Xls:
        XlsReader::readInHelper(
            path, [&](int row, int col, SheetCell &&cell) { out.add(row, col, std::move(cell), path); }, progress);
        break;
    case FileKind::Unknown:
        fail(path);
    }
    return out;
}

} // namespace

SheetData readUsedRange(const QString &path, Progress *progress)
{
    Collected out = collect(path, progress);
    return SheetDataBuilder::build(out.firstRow, out.firstCol, out.lastRow, out.lastCol, out.cells);
}

void readRows(const QString &path, const RowCallback &callback, Progress *progress)
{
    // A sheet read whole: its cells in row order, the empty rows between them given as such.
    auto fromCollected = [&](Collected &out) {
        if (out.cells.empty())
            return;
        std::sort(out.cells.begin(), out.cells.end(), [](const auto &a, const auto &b) {
            return std::get<0>(a) != std::get<0>(b) ? std::get<0>(a) < std::get<0>(b) : std::get<1>(a) < std::get<1>(b);
        });
        const int rowCount = out.lastRow - out.firstRow + 1;
        const std::vector<SheetCell> empty(size_t(out.lastCol - out.firstCol + 1));
        std::vector<SheetCell> cells(empty.size());
        size_t next = 0;
        for (int r = out.firstRow; r <= out.lastRow; ++r) {
            if (std::get<0>(out.cells[next]) != r) {
                if (!callback(r - out.firstRow + 1, rowCount, empty))
                    return;
                continue;
            }
            // Only the cells present are set and cleared: a row's cost follows its cells, not
            // the width of the range.
            const size_t first = next;
            for (; next < out.cells.size() && std::get<0>(out.cells[next]) == r; ++next)
                cells[size_t(std::get<1>(out.cells[next]) - out.firstCol)] = std::move(std::get<2>(out.cells[next]));
            if (!callback(r - out.firstRow + 1, rowCount, cells))
                return;
            for (size_t i = first; i < next; ++i)
                cells[size_t(std::get<1>(out.cells[i]) - out.firstCol)] = SheetCell();
        }
    };
    auto readWhole = [&] {
        Collected out = collect(path, progress);
        fromCollected(out);
    };
    if (fileKind(path) != FileKind::Xlsx) {
        readWhole();
        return;
    }

    ZipArchive zip(path);
    const XlsxBook book = openBook(zip, path);
    // The sheet's own dimension gives the used range before the first row, so rows can be handed
    // on as they are read; a sheet that does not state it is read whole. The dimension only
    // bounds the rows: they come from the cells present, and the last one handed on is the last
    // row holding a cell, whatever the sheet declares.
    std::optional<std::array<int, 4>> dimension;
    bool stopped = false;
    int emitted = 0; // rows of the range handed on so far
    std::vector<SheetCell> cells, empty;
    std::vector<size_t> filled; // the columns of `cells` that hold a cell
    int heldRow = 0;

    // A row's cost follows the cells present, never the width the sheet declares: the empty
    // row is one shared vector, and only the filled columns are cleared.
    auto emitThrough = [&](int sheetRow) {
        const auto &d = *dimension;
        const int last = std::min(sheetRow, d[2]) - d[0] + 1;
        while (!stopped && emitted < last) {
            ++emitted;
            if (emitted + d[0] - 1 == heldRow) {
                stopped = !callback(emitted, d[2] - d[0] + 1, cells);
                for (const size_t column : filled)
                    cells[column] = SheetCell();
                filled.clear();
                heldRow = 0;
            } else {
                stopped = !callback(emitted, d[2] - d[0] + 1, empty);
            }
        }
    };

    SheetHandler handler;
    handler.onDimension = [&](int r1, int c1, int r2, int c2) {
        r2 = std::min(r2, kMaxSheetRows);
        c2 = std::min(c2, kMaxSheetColumns);
        if (r1 >= 1 && c1 >= 1 && r2 >= r1 && c2 >= c1 && !(r1 == r2 && c1 == c2)) {
            dimension = std::array<int, 4>{r1, c1, r2, c2};
            cells.assign(size_t(c2 - c1 + 1), SheetCell());
            empty.assign(cells.size(), SheetCell());
        }
    };
    int lastCellRow = 0;
    handler.onCell = [&](int row, int col, SheetCell &&cell) {
        if (!dimension || stopped)
            throw std::runtime_error("no dimension");
        const auto &d = *dimension;
        if (row < d[0] || row > d[2] || col < d[1] || col > d[3])
            throw std::runtime_error("outside dimension");
        if (row != heldRow) {
            emitThrough(row - 1);
            heldRow = row;
        }
        lastCellRow = std::max(lastCellRow, row);
        filled.push_back(size_t(col - d[1]));
        cells[size_t(col - d[1])] = std::move(cell);
    };
    handler.onRowEnd = [&](int) {};
    try {
        parseSheet(zip, book, path, handler);
    } catch (const std::runtime_error &) {
        if (stopped)
            return;
        if (emitted > 0)
            fail(path); // the sheet's dimension was wrong after rows were handed on
        readWhole();
        return;
    }
    if (!dimension) {
        readWhole();
        return;
    }
    emitThrough(lastCellRow);
}

QList<QStringList> peekRows(const QString &path, int maxRows, qint64 maxCharacters)
{
    QList<QStringList> rows;
    try {
        if (fileKind(path) != FileKind::Xlsx)
            return rows;
        ZipArchive zip(path);
        zip.setCharacterLimit(maxCharacters);
        if (!zip.has(QStringLiteral("xl/workbook.xml")))
            return rows;
        XlsxBook book;
        book.sheetPath = sheetEntry(zip, activeSheetId(zip, path), path);
        book.sharedCut = true;
        if (zip.has(QStringLiteral("xl/sharedStrings.xml"))) {
            SharedTextsParser parser(book.shared, path);
            zip.streamXml(QStringLiteral("xl/sharedStrings.xml"), kMaxSharedStringsBytes,
                          [&](QXmlStreamReader &xml) { return parser.take(xml); });
        }
        int firstColumn = 0; // of the used range: the sheet's dimension, else the cells seen
        int minColumn = kMaxSheetColumns;
        std::vector<std::pair<int, std::vector<std::pair<int, QString>>>> seen;
        SheetHandler handler;
        handler.onDimension = [&](int, int c1, int, int) { firstColumn = c1; };
        handler.onCell = [&](int row, int col, SheetCell &&cell) {
            if (seen.empty() || seen.back().first != row)
                seen.push_back({row, {}});
            seen.back().second.emplace_back(col, cell.displayText());
            minColumn = std::min(minColumn, col);
        };
        SheetParser parser(book, path, handler);
        zip.streamXml(book.sheetPath, kMaxSheetBytes,
                      [&](QXmlStreamReader &xml) { return parser.take(xml) && int(seen.size()) < maxRows; });
        if (firstColumn < 1)
            firstColumn = minColumn;
        for (const auto &[row, cells] : seen) {
            QStringList texts;
            for (const auto &[col, text] : cells) {
                if (col < firstColumn)
                    continue;
                while (texts.size() < col - firstColumn)
                    texts.append(QString());
                texts.append(text);
            }
            rows.append(texts);
        }
    } catch (...) {
        // A file that is not a sound workbook is simply not one.
        rows.clear();
    }
    return rows;
}

} // namespace SheetReader
