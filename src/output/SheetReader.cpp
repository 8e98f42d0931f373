/*
 * Reads the cells of one worksheet from an .xlsx or .xls file into SheetCell values, either as a
 * whole rectangle (readUsedRange) or row by row through a callback (readRows). The file's first
 * bytes choose the path. For .xlsx, ZipArchive streams the entries, openBook finds the sheet and
 * loads shared strings and date styles, and parseSheet reports cells to a SheetHandler. For .xls,
 * FreeXL is combined with XlsFormulaCells. Whole-range reads of either format fill a Collected,
 * whose bounds SheetDataBuilder turns into a dense SheetData. An unreadable file ends in a
 * SpreadsheetError carrying cannotReadText.
 */
#include "output/SheetReader.h"

#include "output/Spreadsheet.h"
#include "output/XlsFormulaCells.h"

#include <QFile>
#include <QHash>
#include <QXmlStreamReader>

#include <freexl.h>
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
        // A Boolean shows True for any non-zero number, not only 1.
        return number != 0 ? QStringLiteral("True") : QStringLiteral("False");
    case Date:
        // parseFreeXlDate gives a bare time the day 1899-12-30. A non-midnight time on that day
        // shows as a time of day, while midnight on it still shows as a date.
        if (date.date() == QDate(1899, 12, 30) && date.time() != QTime(0, 0))
            return date.time().toString(Spreadsheet::userFormat().longTime);   // a time of day alone
        return Spreadsheet::dateText(date);
    }
    // Reached only for a kind outside the enum.
    return QString();
}

const SheetCell &SheetData::at(int row, int col) const
{
    // Every out-of-range lookup gets a reference to this default cell instead of a failure. Rows
    // and columns are 1-based within the range, not sheet numbers.
    static const SheetCell empty;
    if (row < 1 || col < 1 || row > m_rows || col > m_cols)
        return empty;
    // Row-major storage: with 3 columns, (2,1) is index 3.
    return m_cells[size_t(row - 1) * size_t(m_cols) + size_t(col - 1)];
}

class SheetDataBuilder
{
public:
    // Bounds and positions are sheet coordinates; positions become offsets from firstRow and
    // firstCol, so in a range starting at C5 the cell C5 is at (1,1). Cells are moved out of
    // `cells`, leaving it hollow.
    static SheetData build(int firstRow, int firstCol, int lastRow, int lastCol,
                           std::vector<std::tuple<int, int, SheetCell>> &cells)
    {
        SheetData data;
        // With no cells, Collected leaves firstRow above lastRow, so both tests give a
        // default-constructed SheetData.
        if (cells.empty() || lastRow < firstRow || lastCol < firstCol)
            return data;
        data.m_firstRow = firstRow;
        data.m_firstCol = firstCol;
        data.m_rows = lastRow - firstRow + 1;
        data.m_cols = lastCol - firstCol + 1;
        // Positions with no collected cell keep a default-constructed SheetCell.
        data.m_cells.resize(size_t(data.m_rows) * size_t(data.m_cols));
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
    // Most read errors in this file end here, so callers see one SpreadsheetError with the same
    // message whatever went wrong.
    throw SpreadsheetError(QStringLiteral("Ошибка"), cannotReadText(path));
}

// ---- .xlsx ------------------------------------------------------------------------------------

class ZipArchive
{
public:
    explicit ZipArchive(const QString &path) : m_path(path)
    {
        int error = 0;
        // The archive is opened read-only, and a failed open throws at once, so a constructed
        // ZipArchive holds an open archive.
        m_zip = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY, &error);
        if (!m_zip)
            fail(path);
    }
    ~ZipArchive()
    {
        // zip_discard closes the archive without writing anything back.
        if (m_zip)
            zip_discard(m_zip);
    }
    bool has(const QString &name) const
    {
        return zip_name_locate(m_zip, name.toUtf8().constData(), 0) >= 0;
    }
    // Feeds the entry's XML to `handler` token by token, reading the entry in pieces; the
    // handler returns false to stop early.
    void streamXml(const QString &name, const std::function<bool(QXmlStreamReader &)> &handler) const
    {
        // Each call opens the entry afresh, so one archive can stream several entries in turn.
        zip_file_t *file = zip_fopen(m_zip, name.toUtf8().constData(), 0);
        if (!file)
            fail(m_path);
        QXmlStreamReader xml;
        // The 64 KiB buffer is reused: each piece is copied into the reader before the next read.
        QByteArray buffer(1 << 16, Qt::Uninitialized);
        bool more = true;
        auto feed = [&] {
            const zip_int64_t n = zip_fread(file, buffer.data(), zip_uint64_t(buffer.size()));
            if (n < 0) {
                zip_fclose(file);
                fail(m_path);
            }
            // Zero bytes means the end of the entry, and the reader then holds all of its data.
            if (n == 0)
                return false;
            xml.addData(QByteArray(buffer.constData(), int(n)));
            return true;
        };
        more = feed();
        for (;;) {
            const QXmlStreamReader::TokenType token = xml.readNext();
            if (xml.hasError()) {
                // In incremental reading, running out of data shows up as a premature end. More
                // data is fed and the same token is read again; once the entry is exhausted, the
                // same error means a broken document and fails.
                if (xml.error() == QXmlStreamReader::PrematureEndOfDocumentError && more) {
                    more = feed();
                    if (more)
                        continue;
                }
                // The entry is closed before fail throws.
                zip_fclose(file);
                fail(m_path);
            }
            if (token == QXmlStreamReader::EndDocument)
                break;
            // The handler sees every token except EndDocument and decides when reading can stop;
            // parseSheet, for example, stops at the end of sheetData.
            if (!handler(xml))
                break;
        }
        zip_fclose(file);
    }

private:
    QString m_path;
    zip_t *m_zip = nullptr;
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
            // Skips the next character: an escaped literal, the character whose width _ pads, or
            // the one * repeats.
            ++i;
        } else if (c == QLatin1Char(';')) {
            break;
        } else if (c == QLatin1Char('[')) {
            const int end = code.indexOf(QLatin1Char(']'), i);
            if (end < 0)
                break;
            const QString inner = code.mid(i + 1, end - i - 1).toLower();
            // "[h]:mm" gives inner "h" and counts as a time; "[Red]0.00" gives "red" and is
            // stepped over; an unclosed bracket ends the scan as not a date.
            if (!inner.isEmpty() && (inner.at(0) == QLatin1Char('h') || inner.at(0) == QLatin1Char('m') || inner.at(0) == QLatin1Char('s'))
                && inner.count(inner.at(0)) == inner.size())
                return true;
            i = end;
        } else {
            const QChar l = c.toLower();
            // Any of these letters outside quotes and brackets marks a date or time, so
            // "dd.mm.yyyy" and "hh:mm" are dates while "0.00" and "General" are not.
            if (l == QLatin1Char('d') || l == QLatin1Char('m') || l == QLatin1Char('y') || l == QLatin1Char('h') || l == QLatin1Char('s'))
                return true;
        }
    }
    return false;
}

bool isBuiltInDateFormat(int id)
{
    // An id with no numFmt entry in styles.xml is judged by these fixed ranges alone.
    return (id >= 14 && id <= 22) || (id >= 27 && id <= 36) || (id >= 45 && id <= 47) || (id >= 50 && id <= 58);
}

int parseColumn(QStringView ref, int *rowOut)
{
    int i = 0, col = 0;
    while (i < ref.size() && ref.at(i).isLetter()) {
        // Letters give a base-26 column with A=1 and digits give the row: "AB12" gives column
        // 1*26+2 = 28 and row 12. A reference without digits gives row 0.
        col = col * 26 + (ref.at(i).toUpper().unicode() - 'A' + 1);
        ++i;
    }
    int row = 0;
    while (i < ref.size() && ref.at(i).isDigit()) {
        row = row * 10 + ref.at(i).digitValue();
        ++i;
    }
    if (rowOut)
        *rowOut = row;
    return col;
}

// Holds what openBook gathers before the sheet is read: shared strings by index, one date flag per
// cellXfs entry (indexed by a cell's s attribute), and the archive path of the chosen sheet.
struct XlsxBook {
    QStringList shared;
    std::vector<bool> dateStyle;
    QString sheetPath;
};

XlsxBook openBook(const ZipArchive &zip, const QString &path)
{
    XlsxBook book;
    if (!zip.has(QStringLiteral("xl/workbook.xml")))
        fail(path);

    // Sheet relationship ids in workbook order. An attribute is matched by its local name id, so
    // its namespace prefix does not matter.
    QStringList sheetIds;
    int activeTab = 0;
    zip.streamXml(QStringLiteral("xl/workbook.xml"), [&](QXmlStreamReader &xml) {
        if (xml.isStartElement()) {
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
                sheetIds.append(id);
            }
        }
        return true;
    });
    if (sheetIds.isEmpty())
        fail(path);
    // activeTab indexes this list; when it is absent (0) or out of range, the first sheet is used.
    const QString wanted = sheetIds.value(activeTab, sheetIds.first());

    if (zip.has(QStringLiteral("xl/_rels/workbook.xml.rels"))) {
        zip.streamXml(QStringLiteral("xl/_rels/workbook.xml.rels"), [&](QXmlStreamReader &xml) {
            if (xml.isStartElement() && xml.name() == QLatin1String("Relationship")
                && xml.attributes().value(QLatin1String("Id")) == wanted) {
                QString target = xml.attributes().value(QLatin1String("Target")).toString();
                // Targets are relative to xl/ unless they start with '/'. "worksheets/sheet2.xml"
                // becomes "xl/worksheets/sheet2.xml", and "/xl/worksheets/sheet2.xml" only drops
                // the slash.
                if (target.startsWith(QLatin1Char('/')))
                    target = target.mid(1);
                else
                    target = QStringLiteral("xl/") + target;
                book.sheetPath = target;
                // The first matching relationship wins, and the rest of the file is not read.
                return false;
            }
            return true;
        });
    }
    // A missing or dangling relationship falls back to the first-sheet path; a file lacking that
    // too fails.
    if (book.sheetPath.isEmpty() || !zip.has(book.sheetPath))
        book.sheetPath = QStringLiteral("xl/worksheets/sheet1.xml");
    if (!zip.has(book.sheetPath))
        fail(path);

    if (zip.has(QStringLiteral("xl/sharedStrings.xml"))) {
        bool inSi = false, inT = false;
        // Depth of phonetic runs. Text inside rPh is left out, so an si's value is the
        // concatenation of its t texts outside them, rich-text runs included.
        int phonetic = 0;
        QString current;
        zip.streamXml(QStringLiteral("xl/sharedStrings.xml"), [&](QXmlStreamReader &xml) {
            if (xml.isStartElement()) {
                if (xml.name() == QLatin1String("si")) {
                    inSi = true;
                    current.clear();
                } else if (xml.name() == QLatin1String("rPh")) {
                    ++phonetic;
                } else if (xml.name() == QLatin1String("t") && inSi && phonetic == 0) {
                    inT = true;
                }
            } else if (xml.isEndElement()) {
                if (xml.name() == QLatin1String("si")) {
                    // Strings are appended in file order, so a list index is the number a cell of
                    // type s refers to.
                    book.shared.append(current);
                    inSi = false;
                } else if (xml.name() == QLatin1String("rPh")) {
                    --phonetic;
                } else if (xml.name() == QLatin1String("t")) {
                    inT = false;
                }
            } else if (xml.isCharacters() && inT) {
                current += xml.text();
            }
            return true;
        });
    }

    if (zip.has(QStringLiteral("xl/styles.xml"))) {
        QHash<int, QString> customFormats;
        bool inCellXfs = false;
        zip.streamXml(QStringLiteral("xl/styles.xml"), [&](QXmlStreamReader &xml) {
            if (xml.isStartElement()) {
                if (xml.name() == QLatin1String("numFmt")) {
                    // Custom formats are keyed by id, and a later entry with the same id replaces
                    // an earlier one.
                    customFormats.insert(xml.attributes().value(QLatin1String("numFmtId")).toInt(),
                                         xml.attributes().value(QLatin1String("formatCode")).toString());
                } else if (xml.name() == QLatin1String("cellXfs")) {
                    inCellXfs = true;
                } else if (inCellXfs && xml.name() == QLatin1String("xf")) {
                    const int id = xml.attributes().value(QLatin1String("numFmtId")).toInt();
                    const auto custom = customFormats.constFind(id);
                    // A custom formatCode is inspected, and otherwise the built-in range decides.
                    // A numFmt is seen only if it comes before the end of cellXfs, where streaming
                    // stops.
                    book.dateStyle.push_back(custom != customFormats.constEnd() ? isDateFormatCode(custom.value())
                                                                               : isBuiltInDateFormat(id));
                }
            } else if (xml.isEndElement() && xml.name() == QLatin1String("cellXfs")) {
                inCellXfs = false;
                return false;
            }
            return true;
        });
    }
    return book;
}

// Callbacks parseSheet makes while streaming: onDimension per dimension element, onCell per c
// element in sheet coordinates, and onRowEnd after each row. onDimension and onRowEnd may be left
// empty, but onCell is called unchecked and must be set.
struct SheetHandler {
    std::function<void(int firstRow, int firstCol, int lastRow, int lastCol)> onDimension;
    std::function<void(int row, int col, SheetCell &&cell)> onCell;
    std::function<void(int row)> onRowEnd;
};

void parseSheet(const ZipArchive &zip, const XlsxBook &book, const QString &path, const SheetHandler &handler)
{
    // Current position. Cells and rows without r continue from the last one, so row and col
    // persist across elements.
    int row = 0, col = 0;
    QString type;
    int style = 0;
    bool inCell = false, inV = false, inIs = false, inT = false;
    int phonetic = 0;
    QString value, inlineText;

    zip.streamXml(book.sheetPath, [&](QXmlStreamReader &xml) {
        switch (xml.tokenType()) {
        case QXmlStreamReader::StartElement: {
            const QStringView name = xml.name();
            if (name == QLatin1String("c")) {
                inCell = true;
                const QXmlStreamAttributes attributes = xml.attributes();
                const QStringView ref = attributes.value(QLatin1String("r"));
                if (!ref.isEmpty()) {
                    int refRow = 0;
                    // A cell with r takes its column, and its row when r has digits; a cell
                    // without r takes the next column.
                    col = parseColumn(ref, &refRow);
                    if (refRow > 0)
                        row = refRow;
                } else {
                    ++col;
                }
                type = attributes.value(QLatin1String("t")).toString();
                style = attributes.value(QLatin1String("s")).toInt();
                value.clear();
                inlineText.clear();
            } else if (name == QLatin1String("row")) {
                bool ok = false;
                const int r = xml.attributes().value(QLatin1String("r")).toInt(&ok);
                // A row without a valid r follows the previous one. col is reset so that its first
                // r-less cell lands in column 1.
                row = ok ? r : row + 1;
                col = 0;
            } else if (inCell && name == QLatin1String("v")) {
                inV = true;
            } else if (inCell && name == QLatin1String("is")) {
                inIs = true;
            } else if (inIs && name == QLatin1String("rPh")) {
                // Phonetic runs in inline strings are left out, as in shared strings.
                ++phonetic;
            } else if (inIs && name == QLatin1String("t") && phonetic == 0) {
                inT = true;
            } else if (name == QLatin1String("dimension") && handler.onDimension) {
                const QStringView ref = xml.attributes().value(QLatin1String("ref"));
                const qsizetype colon = ref.indexOf(QLatin1Char(':'));
                int r1 = 0, r2 = 0;
                // ref is a range or a single cell. "A1:D20" reports (1,1,20,4); a lone "B3"
                // reports (3,2,3,2).
                const int c1 = parseColumn(colon < 0 ? ref : ref.left(colon), &r1);
                const int c2 = colon < 0 ? c1 : parseColumn(ref.mid(colon + 1), &r2);
                if (colon < 0)
                    r2 = r1;
                handler.onDimension(r1, c1, r2, c2);
            }
            break;
        }
        case QXmlStreamReader::Characters:
            if (inV)
                value += xml.text();
            else if (inT)
                inlineText += xml.text();
            break;
        case QXmlStreamReader::EndElement: {
            const QStringView name = xml.name();
            if (name == QLatin1String("v")) {
                inV = false;
            } else if (name == QLatin1String("t")) {
                inT = false;
            } else if (name == QLatin1String("rPh")) {
                --phonetic;
            } else if (name == QLatin1String("is")) {
                inIs = false;
            } else if (name == QLatin1String("c")) {
                inCell = false;
                // Each cell is built when its c closes, from the text gathered in v or in is/t.
                SheetCell cell;
                if (type == QLatin1String("s")) {
                    bool ok = false;
                    const int index = value.toInt(&ok);
                    if (ok && index >= 0 && index < book.shared.size()) {
                        cell.kind = SheetCell::Text;
                        cell.text = book.shared.at(index);
                    } else if (!value.isEmpty()) {
                        fail(path);
                    }
                } else if (type == QLatin1String("inlineStr")) {
                    cell.kind = SheetCell::Text;
                    cell.text = inlineText;
                } else if (type == QLatin1String("str") || type == QLatin1String("e")) {
                    cell.kind = SheetCell::Text;
                    cell.text = value;
                } else if (type == QLatin1String("b")) {
                    if (!value.isEmpty()) {
                        cell.kind = SheetCell::Boolean;
                        // Any value other than "1" after trimming is false.
                        cell.number = value.trimmed() == QLatin1String("1") ? 1 : 0;
                    }
                } else if (type == QLatin1String("d")) {
                    const QDateTime moment = QDateTime::fromString(value.trimmed(), Qt::ISODate);
                    if (moment.isValid()) {
                        cell.kind = SheetCell::Date;
                        // The date and time as written are kept and labelled UTC, and the serial
                        // is derived from that value.
                        cell.date = QDateTime(moment.date(), moment.time(), Qt::UTC);
                        cell.number = Spreadsheet::dateTimeToSerial(cell.date);
                    }
                } else if (!value.isEmpty()) {
                    bool ok = false;
                    const double number = value.trimmed().toDouble(&ok);
                    // A plain value that is not a number fails the whole read instead of becoming
                    // text.
                    if (!ok)
                        fail(path);
                    cell.number = number;
                    // The s index selects a dateStyle flag. An index past the list, including
                    // every index when there is no styles.xml, leaves the value a Number.
                    if (style >= 0 && size_t(style) < book.dateStyle.size() && book.dateStyle[size_t(style)]) {
                        cell.kind = SheetCell::Date;
                        cell.date = Spreadsheet::serialToDateTime(number);
                    } else {
                        cell.kind = SheetCell::Number;
                    }
                }
                // Empty cells are reported too, so a blank styled cell still widens the used
                // range. A cell whose row or column is still 0 is dropped.
                if (row > 0 && col > 0)
                    handler.onCell(row, col, std::move(cell));
            } else if (name == QLatin1String("row")) {
                if (handler.onRowEnd)
                    handler.onRowEnd(row);
            } else if (name == QLatin1String("sheetData")) {
                // Streaming stops at the end of sheetData, and whatever follows in the sheet is
                // never parsed.
                return false;
            }
            break;
        }
        default:
            break;
        }
        return true;
    });
}

enum class FileKind { Xlsx, Xls, Unknown };

FileKind fileKind(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw SpreadsheetError(QStringLiteral("Ошибка"), cannotReadText(path));
    const QByteArray head = file.read(8);
    // The leading bytes alone decide the reader; the file name is not consulted.
    if (head.startsWith("PK\x03\x04"))
        return FileKind::Xlsx;
    if (head.startsWith("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1"))
        return FileKind::Xls;
    return FileKind::Unknown;
}

struct Collected {
    std::vector<std::tuple<int, int, SheetCell>> cells;
    // The bounds start at the extremes so that the first add sets all four.
    int firstRow = std::numeric_limits<int>::max(), firstCol = std::numeric_limits<int>::max();
    int lastRow = 0, lastCol = 0;
    void add(int row, int col, SheetCell &&cell)
    {
        firstRow = std::min(firstRow, row);
        firstCol = std::min(firstCol, col);
        lastRow = std::max(lastRow, row);
        lastCol = std::max(lastCol, col);
        cells.emplace_back(row, col, std::move(cell));
    }
};

// ---- .xls -------------------------------------------------------------------------------------

QDateTime parseFreeXlDate(const char *text)
{
    const QString t = QString::fromUtf8(text);
    // FreeXL gives dates as text. A full date-time is tried first, then a date alone at midnight,
    // then a bare time placed on 1899-12-30; if none parses, the result has an invalid date.
    QDateTime moment = QDateTime::fromString(t, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    if (!moment.isValid())
        moment = QDateTime(QDate::fromString(t, QStringLiteral("yyyy-MM-dd")), QTime(0, 0));
    if (!moment.isValid() || !moment.date().isValid()) {
        const QTime time = QTime::fromString(t, QStringLiteral("HH:mm:ss"));
        if (time.isValid())
            moment = QDateTime(QDate(1899, 12, 30), time);
    }
    // Labelled UTC, as parseSheet does for its dates.
    return QDateTime(moment.date(), moment.time(), Qt::UTC);
}

void readXls(const QString &path, Collected &out)
{
    const void *handle = nullptr;
    // FreeXL may set a handle even when opening fails, so it is closed here. From the next line
    // on, Closer closes it on every exit, including each later fail.
    if (freexl_open(QFile::encodeName(path).constData(), &handle) != FREEXL_OK) {
        if (handle)
            freexl_close(handle);
        fail(path);
    }
    struct Closer {
        const void *h;
        ~Closer() { freexl_close(h); }
    } closer{handle};
    unsigned int sheets = 0;
    if (freexl_get_info(handle, FREEXL_BIFF_SHEET_COUNT, &sheets) != FREEXL_OK || sheets == 0)
        fail(path);
    // The sheet at index 0 is selected, whereas for .xlsx the workbook's active tab is used.
    if (freexl_select_active_worksheet(handle, 0) != FREEXL_OK)
        fail(path);
    unsigned int rows = 0;
    unsigned short cols = 0;
    if (freexl_worksheet_dimensions(handle, &rows, &cols) != FREEXL_OK)
        fail(path);
    // FreeXL gives neither formula results nor truth values: those come from the records.
    const QHash<qint64, SheetCell> extras = XlsFormulaCells::read(path);
    for (unsigned int r = 0; r < rows; ++r) {
        for (unsigned short c = 0; c < cols; ++c) {
            // The key is row*65536 + column, and the column fits below 65536 as an unsigned short:
            // row 2, column 3 gives 131075. A cell found there replaces whatever FreeXL would
            // report.
            const auto extra = extras.constFind(qint64(r) * 65536 + c);
            if (extra != extras.constEnd()) {
                SheetCell cell = extra.value();
                // FreeXL positions are 0-based, while collected positions are 1-based sheet
                // coordinates.
                out.add(int(r) + 1, int(c) + 1, std::move(cell));
                continue;
            }
            FreeXL_CellValue value;
            // A cell FreeXL cannot read is skipped rather than treated as an error.
            if (freexl_get_cell_value(handle, r, c, &value) != FREEXL_OK)
                continue;
            SheetCell cell;
            switch (value.type) {
            case FREEXL_CELL_INT:
                cell.kind = SheetCell::Number;
                cell.number = value.value.int_value;
                break;
            case FREEXL_CELL_DOUBLE:
                cell.kind = SheetCell::Number;
                cell.number = value.value.double_value;
                break;
            case FREEXL_CELL_TEXT:
            case FREEXL_CELL_SST_TEXT:
                cell.kind = SheetCell::Text;
                cell.text = QString::fromUtf8(value.value.text_value);
                break;
            case FREEXL_CELL_DATE:
            case FREEXL_CELL_DATETIME:
            case FREEXL_CELL_TIME:
                cell.kind = SheetCell::Date;
                cell.date = parseFreeXlDate(value.value.text_value);
                cell.number = Spreadsheet::dateTimeToSerial(cell.date);
                break;
            default:
                // Other value types are not collected, so they do not widen the range.
                continue;
            }
            out.add(int(r) + 1, int(c) + 1, std::move(cell));
        }
    }
}

Collected collect(const QString &path)
{
    Collected out;
    switch (fileKind(path)) {
    case FileKind::Xlsx: {
        ZipArchive zip(path);
        const XlsxBook book = openBook(zip, path);
        SheetHandler handler;
        handler.onCell = [&](int row, int col, SheetCell &&cell) { out.add(row, col, std::move(cell)); };
        parseSheet(zip, book, path, handler);
        break;
    }
    case FileKind::Xls:
        readXls(path, out);
        break;
    // Unknown content fails here; fileKind has already thrown when the file cannot be opened.
    case FileKind::Unknown:
        fail(path);
    }
    return out;
}

} // namespace

SheetData readUsedRange(const QString &path)
{
    // The result spans from the top-left to the bottom-right collected cell, so leading empty rows
    // and columns are excluded and at() counts from that corner.
    Collected out = collect(path);
    return SheetDataBuilder::build(out.firstRow, out.firstCol, out.lastRow, out.lastCol, out.cells);
}

void readRows(const QString &path, const RowCallback &callback)
{
    // The callback gets the 1-based row within the range, the total row count and that row's
    // cells, and returning false stops. The vector is reused for every row, so the callback must
    // copy what it keeps.
    auto fromData = [&](const SheetData &data) {
        std::vector<SheetCell> cells(size_t(data.columnCount()));
        for (int r = 1; r <= data.rowCount(); ++r) {
            for (int c = 1; c <= data.columnCount(); ++c)
                cells[size_t(c - 1)] = data.at(r, c);
            if (!callback(r, data.rowCount(), cells))
                return;
        }
    };
    // .xls files are always read whole before any row is handed on.
    if (fileKind(path) != FileKind::Xlsx) {
        fromData(readUsedRange(path));
        return;
    }

    ZipArchive zip(path);
    const XlsxBook book = openBook(zip, path);
    // The sheet's own dimension gives the used range before the first row, so rows can be handed
    // on as they are read; a sheet that does not state it is read whole.
    std::optional<std::array<int, 4>> dimension;
    bool stopped = false;
    int emitted = 0;   // rows of the range handed on so far
    std::vector<SheetCell> cells;
    // The sheet row whose cells are held in `cells`, or 0 when none is held.
    int heldRow = 0;

    // Hands on every range row up to sheetRow not yet handed on: the held row with its cells and
    // the others as blank rows. With dimension A3:C10 (d = 3,1,10,3), a first cell in row 3 emits
    // nothing; a later cell in row 5 calls emitThrough(4), so last = 4-3+1 = 2, row 3 goes out
    // with its cells and row 4 as blanks.
    auto emitThrough = [&](int sheetRow) {
        const auto &d = *dimension;
        const int last = std::min(sheetRow, d[2]) - d[0] + 1;
        while (!stopped && emitted < last) {
            ++emitted;
            if (emitted + d[0] - 1 == heldRow) {
                stopped = !callback(emitted, d[2] - d[0] + 1, cells);
                // Cleared so the vector can gather the next sheet row.
                std::fill(cells.begin(), cells.end(), SheetCell());
                heldRow = 0;
            } else {
                std::vector<SheetCell> empty(cells.size());
                stopped = !callback(emitted, d[2] - d[0] + 1, empty);
            }
        }
    };

    SheetHandler handler;
    handler.onDimension = [&](int r1, int c1, int r2, int c2) {
        // A dimension naming a single cell is ignored, as is a reversed or zero-based one, so such
        // a sheet falls back to a whole read.
        if (r1 >= 1 && c1 >= 1 && r2 >= r1 && c2 >= c1 && !(r1 == r2 && c1 == c2)) {
            dimension = std::array<int, 4>{r1, c1, r2, c2};
            cells.assign(size_t(c2 - c1 + 1), SheetCell());
        }
    };
    handler.onCell = [&](int row, int col, SheetCell &&cell) {
        // Throwing aborts the stream on a cell before any usable dimension, or on any cell after
        // the callback asked to stop.
        if (!dimension || stopped)
            throw std::runtime_error("no dimension");
        const auto &d = *dimension;
        // A cell outside the stated range means the dimension was wrong.
        if (row < d[0] || row > d[2] || col < d[1] || col > d[3])
            throw std::runtime_error("outside dimension");
        // A new row releases every row before it, skipped blank rows included.
        if (row != heldRow) {
            emitThrough(row - 1);
            heldRow = row;
        }
        cells[size_t(col - d[1])] = std::move(cell);
    };
    handler.onRowEnd = [&](int) {};
    try {
        parseSheet(zip, book, path, handler);
    } catch (const std::runtime_error &) {
        // The callback asked to stop; the throw only ended the streaming.
        if (stopped)
            return;
        if (emitted > 0)
            fail(path);   // the sheet's dimension was wrong after rows were handed on
        // Nothing has been handed on yet, so a whole read from the start repeats no row.
        fromData(readUsedRange(path));
        return;
    }
    // This point is reached without a dimension only when the sheet gave no cells (any cell would
    // have thrown), and then the whole read decides.
    if (!dimension) {
        fromData(readUsedRange(path));
        return;
    }
    // Hands on the last held row and any trailing blank rows through the end of the stated range.
    emitThrough((*dimension)[2]);
}

} // namespace SheetReader
