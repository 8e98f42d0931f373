/*
 * Writes one worksheet through libxlsxwriter, holding one row of values at a time and merging the
 * looks declared on columns, rows and ranges into one format per cell. Looks are recorded first
 * (setColumn, setRowHeight, alignRow and the range methods, which append to m_decorations). Values
 * then go through cellAt, which keeps only the current row and, on moving to a later row, flushes
 * every earlier row that has values or looks. close() flushes the rest, sets the selection, then
 * packs the workbook with the library's error lines held back and commits or discards the
 * replacement file.
 */
#include "sheet/WorkbookWriter.h"

#include "base/ReplaceFile.h"
#include "sheet/Spreadsheet.h"
#include "sheet/WorkbookPacking.h"

#include <QFile>

#include <xlsxwriter.h>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>

#include <unistd.h>

namespace {

// libxlsxwriter reports a failure by printing "[ERROR]…" lines to the process's error stream as
// well as by its result code; the code reaches the user in our own message, so its lines would
// only repeat it, before that message, on a terminal. While the workbook is closed the stream
// goes to a temporary file; afterwards whatever else was written meanwhile is passed on and the
// library's lines are dropped.
class LibraryErrorLines
{
public:
    LibraryErrorLines()
    {
        // Held for the object's whole life, so two threads closing workbooks at once cannot
        // redirect the process-wide error stream under each other.
        s_lock.lock();
        // Output buffered before the capture must reach the original stream, not the temporary
        // file.
        std::fflush(stderr);
        m_capture = std::tmpfile();
        // When no temporary file can be made, m_saved stays -1 and nothing is redirected; the
        // destructor then only closes and unlocks.
        m_saved = m_capture ? ::dup(STDERR_FILENO) : -1;
        // If the redirection fails, the saved copy is closed and the stream is left as it was.
        if (m_saved >= 0 && ::dup2(::fileno(m_capture), STDERR_FILENO) < 0) {
            ::close(m_saved);
            m_saved = -1;
        }
    }
    ~LibraryErrorLines()
    {
        if (m_saved >= 0) {
            // Flushes first, so the library's buffered lines land in the capture file before the
            // original descriptor is put back.
            std::fflush(stderr);
            ::dup2(m_saved, STDERR_FILENO);
            ::close(m_saved);
            // Reads the capture from its start and passes on each line that does not begin with
            // "[ERROR]".
            std::rewind(m_capture);
            char line[1024];
            while (std::fgets(line, sizeof line, m_capture))
                if (std::strncmp(line, "[ERROR]", 7) != 0)
                    std::fputs(line, stderr);
        }
        if (m_capture)
            std::fclose(m_capture);
        // Unlocks last, after the stream is restored, whether or not the redirection happened.
        s_lock.unlock();
    }
    LibraryErrorLines(const LibraryErrorLines &) = delete;
    LibraryErrorLines &operator=(const LibraryErrorLines &) = delete;

private:
    static inline std::mutex s_lock; // one redirection at a time in the process
    std::FILE *m_capture = nullptr;
    int m_saved = -1;
};

// Reads column letters as a base-26 number with A as 1, in either case: "A" gives 1, "Z" 26, "AB"
// 1*26+2 = 28.
int columnNumber(const QString &letters)
{
    int col = 0;
    for (QChar c : letters)
        col = col * 26 + (c.toUpper().unicode() - 'A' + 1);
    return col;
}

// Splits a cell name at its first non-letter: "C12" gives column 3 and row 12. A name with no
// digits gives row 0, since toInt returns 0 when it cannot parse.
void parseCell(const QString &text, int *row, int *col)
{
    int i = 0;
    while (i < text.size() && text.at(i).isLetter())
        ++i;
    *col = columnNumber(text.left(i));
    *row = text.mid(i).toInt();
}

// Bits of Style::edges, set by applyDecoration for frames and turned into thick borders by
// formatFor.
constexpr quint8 kLeft = 1, kTop = 2, kRight = 4, kBottom = 8;
// Excel's row limit; check uses it to report an error past it as the limit.
constexpr int kMaxRows = 1048576;
// Excel's limit on the text of one cell; longer texts are cut to it.
constexpr int kMaxText = 32767;

} // namespace

SheetRange SheetRange::parse(const QString &text)
{
    const int colon = text.indexOf(QLatin1Char(':'));
    // Without a colon the text names one cell, which becomes a one-cell range.
    if (colon < 0)
        return cells(text, text);
    return cells(text.left(colon), text.mid(colon + 1));
}

SheetRange SheetRange::cells(const QString &first, const QString &last)
{
    SheetRange r;
    parseCell(first.trimmed(), &r.firstRow, &r.firstCol);
    parseCell(last.trimmed(), &r.lastRow, &r.lastCol);
    // Corners given in any order are normalised: ("E5", "A1") gives rows 1 to 5 and columns 1 to
    // 5.
    if (r.lastRow < r.firstRow)
        std::swap(r.lastRow, r.firstRow);
    if (r.lastCol < r.firstCol)
        std::swap(r.lastCol, r.firstCol);
    return r;
}

// Two styles with equal fields get equal keys; formatFor caches formats by it and
// writeDecoratedRow compares looks by it. The number format comes first, then a 0x1F separator
// byte, then the other fields comma-separated: a default Style gives the separator followed by
// "-1,0,0,0,0,0,0".
QByteArray WorkbookWriter::Style::key() const
{
    QByteArray k = numberFormat;
    k += '\x1f';
    k += QByteArray::number(fill) + ',' + (bold ? '1' : '0') + ',' + QByteArray::number(size) + ',' + (wrap ? '1' : '0')
         + ',' + char('0' + int(vAlign)) + ',' + char('0' + int(hAlign)) + ',' + QByteArray::number(edges);
    return k;
}

WorkbookWriter::WorkbookWriter(const QString &path, const QString &sheetName, Mode mode) : m_path(path), m_mode(mode)
{
    try {
        // ReplaceFile's failure is reported with the same caption and text as a failed workbook
        // start, so the user sees one message for both.
        m_file = std::make_unique<ReplaceFile>(path);
    } catch (const VesotrekError &) {
        throw SpreadsheetError(QString::fromUtf8(Spreadsheet::kStartCaption), Spreadsheet::cannotStartText());
    }
    lxw_workbook_options options{};
    // constant_memory makes the library send finished rows to a temporary file, which is why this
    // class writes rows in order; zip64 lets the archive pass the 4 GB zip limit.
    options.constant_memory = mode == Mode::Streaming ? LXW_TRUE : LXW_FALSE;
    options.use_zip64 = LXW_TRUE;
    // The library writes to ReplaceFile's temporary path; close() commits it over the target only
    // on success.
    m_workbook = workbook_new_opt(QFile::encodeName(m_file->tempPath()).constData(), &options);
    if (m_workbook)
        m_sheet = workbook_add_worksheet(m_workbook, sheetName.toUtf8().constData());
    if (m_sheet && m_sheet->optimize_tmpfile) {
        // The rows go to a temporary file a few dozen bytes at a time: a large buffer saves
        // hundreds of thousands of system calls on a long sheet.
        constexpr size_t kRowFileBuffer = size_t(1) << 20;
        // A member, because the stream keeps using the buffer after setvbuf for as long as the
        // library writes that file.
        m_rowFileBuffer = std::make_unique<char[]>(kRowFileBuffer);
        std::setvbuf(m_sheet->optimize_tmpfile, m_rowFileBuffer.get(), _IOFBF, kRowFileBuffer);
    }
    // The constructor throws here, so the destructor will not run; m_file, already built, is
    // destroyed as a member.
    if (!m_workbook || !m_sheet) {
        if (m_workbook)
            workbook_close(m_workbook); // nothing useful is written
        m_workbook = nullptr;
        throw SpreadsheetError(QString::fromUtf8(Spreadsheet::kStartCaption), Spreadsheet::cannotStartText());
    }
}

WorkbookWriter::~WorkbookWriter()
{
    if (!m_closed && m_workbook) {
        // An export that stopped half-way leaves nothing: the workbook is dropped unwritten and
        // the temporary file goes with m_file.
        lxw_workbook_free(m_workbook);
    }
}

// Any library error reported for a row past kMaxRows is worded as the row limit; calls not tied to
// a row pass row 0. Other errors carry the library's own text.
void WorkbookWriter::check(int error, int row)
{
    if (error == LXW_NO_ERROR)
        return;
    if (row > kMaxRows)
        throw VesotrekError(QStringLiteral("Лист Excel не может содержать более %1 строк.").arg(kMaxRows));
    throw VesotrekError(QStringLiteral("Ошибка записи книги Excel: ") + QString::fromUtf8(lxw_strerror(lxw_error(error))));
}

// Remembers the column's number format for its later cells and clears its cached format, so
// writePlainRow looks it up again. A null or empty format leaves the column with no format. Rows
// already flushed keep what they got.
void WorkbookWriter::setColumn(int col, double width, const char *numberFormat)
{
    Style style;
    if (numberFormat)
        style.numberFormat = numberFormat;
    m_columnFormats.insert(col, style.numberFormat);
    if (int(m_columnFormatCache.size()) > col)
        m_columnFormatCache[col] = nullptr;
    lxw_format *format = style.numberFormat.isEmpty() ? nullptr : formatFor(style);
    check(worksheet_set_column(m_sheet, lxw_col_t(col - 1), lxw_col_t(col - 1), width, format), 0);
}

void WorkbookWriter::setRowHeight(int row, double points)
{
    // Only recorded: the height is applied when the row is flushed, and its entry makes
    // flushBefore write that row even with no values.
    m_rows[row].height = points;
}

void WorkbookWriter::alignRow(int row, VAlign vertical, HAlign horizontal, bool wrap)
{
    // Recorded for flushRow; writeDecoratedRow lets these settings replace the column's and lets
    // range decorations replace them in turn.
    RowInfo &info = m_rows[row];
    info.aligned = true;
    info.style.vAlign = vertical;
    info.style.hAlign = horizontal;
    info.style.wrap = wrap;
}

void WorkbookWriter::decorate(const SheetRange &range, quint16 fields, const Style &style)
{
    // Decorations are applied in the order given, so a later fill, size or alignment over the same
    // cell wins. m_maxDecoratedRow lets flushBefore skip rows past every range.
    m_decorations.push_back({range, fields, style});
    m_maxDecoratedRow = std::max(m_maxDecoratedRow, range.lastRow);
}

void WorkbookWriter::fill(const SheetRange &range, quint32 colour)
{
    Style s;
    s.fill = colour;
    decorate(range, FFill, s);
}

void WorkbookWriter::bold(const SheetRange &range)
{
    Style s;
    s.bold = true;
    decorate(range, FBold, s);
}

void WorkbookWriter::fontSize(const SheetRange &range, double points)
{
    Style s;
    s.size = points;
    decorate(range, FSize, s);
}

void WorkbookWriter::wrap(const SheetRange &range)
{
    Style s;
    s.wrap = true;
    decorate(range, FWrap, s);
}

void WorkbookWriter::align(const SheetRange &range, VAlign vertical, HAlign horizontal)
{
    Style s;
    s.vAlign = vertical;
    s.hAlign = horizontal;
    // Only the directions actually given are marked, so a vertical-only alignment keeps a
    // horizontal one set by an earlier range on the same cells.
    quint16 fields = 0;
    if (vertical != VAlign::None)
        fields |= FVAlign;
    if (horizontal != HAlign::None)
        fields |= FHAlign;
    decorate(range, fields, s);
}

void WorkbookWriter::frame(const SheetRange &range)
{
    // The style carries nothing for a frame: applyDecoration derives the edges from each cell's
    // place in the range.
    decorate(range, FFrame, Style());
}

// Returns the held row's slot for `col`, writing out earlier rows first when `row` moves forward.
// A row before the current one, or one already flushed, throws. Writing the same column twice in a
// row reuses its slot, so the last value wins.
WorkbookWriter::Cell &WorkbookWriter::cellAt(int row, int col)
{
    if (row != m_currentRow) {
        if (row < m_currentRow || row < m_nextToFlush)
            throw VesotrekError(QStringLiteral("Строки листа Excel записываются по порядку."));
        flushBefore(row);
        m_currentRow = row;
    }
    for (size_t i = 0; i < m_cellCount; ++i) {
        if (m_cells[i].col == col)
            return m_cells[i];
    }
    // Slots past m_cellCount are kept from earlier rows and reused, so their string buffers are
    // not allocated again for each row.
    if (m_cellCount == m_cells.size())
        m_cells.push_back({col, false, 0, {}});
    Cell &cell = m_cells[m_cellCount++];
    cell.col = col;
    cell.isNumber = false;
    cell.text.clear();
    return cell;
}

void WorkbookWriter::write(int row, int col, const QString &text)
{
    Cell &cell = cellAt(row, col);
    cell.isNumber = false;
    // Texts longer than Excel's limit are cut to kMaxText UTF-16 units, then stored as UTF-8.
    cell.text = (text.size() > kMaxText ? text.left(kMaxText) : text).toStdString();
}

void WorkbookWriter::writeUtf8(int row, int col, std::string_view text)
{
    // A text of at most kMaxText bytes has at most that many characters, so only longer ones go
    // through QString to be cut by characters.
    if (text.size() > size_t(kMaxText))
        return write(row, col, QString::fromUtf8(text.data(), qsizetype(text.size())));
    Cell &cell = cellAt(row, col);
    cell.isNumber = false;
    cell.text.assign(text.data(), text.size());
}

void WorkbookWriter::write(int row, int col, double number)
{
    Cell &cell = cellAt(row, col);
    cell.isNumber = true;
    cell.number = number;
    cell.text.clear();
}

void WorkbookWriter::select(int row, int col)
{
    // The library keeps only the first selection it is given; the last one asked for is the one
    // left in the sheet.
    m_selectedRow = row;
    m_selectedCol = col;
}

void WorkbookWriter::flushBefore(int row)
{
    // Writes every row before `row` that holds values or looks: the held row, and the empty rows
    // that ranges, heights or alignments reach.
    while (m_nextToFlush < row) {
        // With no looks at all, row 5 held and flushBefore(8): row 1 jumps to 5, row 5 is written,
        // row 6 jumps to 8. Once any height or alignment is recorded m_rows is not emptied, so
        // every row is then visited one by one.
        const int r = m_nextToFlush;
        // The held row is always written, whatever else applies.
        if (r == m_currentRow) {
            flushRow(r);
        } else if (r > m_maxDecoratedRow && m_rows.isEmpty()) {
            // Nothing can reach the rows up to the next written one.
            m_nextToFlush = (m_currentRow > r && m_currentRow < row) ? m_currentRow : row;
            continue;
        } else {
            flushRow(r);
        }
        ++m_nextToFlush;
    }
}

// A cell's base look: only its column's number format, empty when the column has none.
WorkbookWriter::Style WorkbookWriter::columnStyle(int col) const
{
    Style s;
    s.numberFormat = m_columnFormats.value(col);
    return s;
}

lxw_format *WorkbookWriter::formatFor(const Style &style)
{
    // The plain look is the workbook's default format: cells that have it carry none. (A format
    // equal to the default would also make the library look it up again for every cell.)
    static const QByteArray plain = Style().key();
    const QByteArray key = style.key();
    if (key == plain)
        return nullptr;
    // Each distinct key gets one format, created in the workbook and reused for every later cell
    // with the same look.
    auto it = m_formats.constFind(key);
    if (it != m_formats.constEnd())
        return it.value();
    lxw_format *format = workbook_add_format(m_workbook);
    if (!style.numberFormat.isEmpty())
        format_set_num_format(format, style.numberFormat.constData());
    if (style.fill >= 0)
        format_set_bg_color(format, Spreadsheet::rgbOf(quint32(style.fill)));
    if (style.bold)
        format_set_bold(format);
    if (style.size > 0)
        format_set_font_size(format, style.size);
    if (style.wrap)
        format_set_text_wrap(format);
    if (style.vAlign == VAlign::Top)
        format_set_align(format, LXW_ALIGN_VERTICAL_TOP);
    else if (style.vAlign == VAlign::Center)
        format_set_align(format, LXW_ALIGN_VERTICAL_CENTER);
    if (style.hAlign == HAlign::Center)
        format_set_align(format, LXW_ALIGN_CENTER);
    // Frames use thick lines, on just the edges the cell lies on.
    if (style.edges & kLeft)
        format_set_left(format, LXW_BORDER_THICK);
    if (style.edges & kTop)
        format_set_top(format, LXW_BORDER_THICK);
    if (style.edges & kRight)
        format_set_right(format, LXW_BORDER_THICK);
    if (style.edges & kBottom)
        format_set_bottom(format, LXW_BORDER_THICK);
    m_formats.insert(key, format);
    return format;
}

void WorkbookWriter::flushRow(int row)
{
    std::vector<const Decoration *> active;
    for (const Decoration &d : m_decorations) {
        if (row >= d.range.firstRow && row <= d.range.lastRow)
            active.push_back(&d);
    }
    const auto rowIt = m_rows.constFind(row);
    const RowInfo *info = rowIt == m_rows.constEnd() ? nullptr : &rowIt.value();

    // A recorded height or alignment sets the row itself; a height of -1 means none was set, so
    // the library's default height is passed.
    if (info) {
        lxw_format *rowFormat = info->aligned ? formatFor(info->style) : nullptr;
        check(worksheet_set_row(m_sheet, lxw_row_t(row - 1), info->height >= 0 ? info->height : LXW_DEF_ROW_HEIGHT,
                                rowFormat),
              row);
    }

    // `held` is false for empty rows reached only by looks: they get formatted blank cells but no
    // values.
    const bool held = row == m_currentRow;
    // With no range over the row and no row alignment, the row takes the fast path.
    if (active.empty() && !(info && info->aligned)) {
        if (held)
            writePlainRow(row);
        return;
    }
    writeDecoratedRow(row, info, active, held);
    // writePlainRow empties the held row itself; after the decorated path it is done here.
    if (held)
        m_cellCount = 0;
}

// The common row of a long sheet: every cell takes its column's format.
void WorkbookWriter::writePlainRow(int row)
{
    // The library counts rows and columns from 0, this class from 1.
    const lxw_row_t r = lxw_row_t(row - 1);
    for (size_t i = 0; i < m_cellCount; ++i) {
        const Cell &cell = m_cells[i];
        // The cache grows on demand and holds null until a column with a number format is first
        // met; setColumn resets a column's slot.
        if (int(m_columnFormatCache.size()) <= cell.col)
            m_columnFormatCache.resize(cell.col + 1, nullptr);
        lxw_format *&format = m_columnFormatCache[cell.col];
        if (!format && !m_columnFormats.value(cell.col).isEmpty())
            format = formatFor(columnStyle(cell.col));
        const lxw_col_t c = lxw_col_t(cell.col - 1);
        // A cell holding an empty text is not written, so it stays empty instead of holding an
        // empty string.
        if (cell.isNumber)
            check(worksheet_write_number(m_sheet, r, c, cell.number, format), row);
        else if (!cell.text.empty())
            check(worksheet_write_string(m_sheet, r, c, cell.text.c_str(), format), row);
    }
    m_cellCount = 0;
}

// A row with a look of its own: the held cells and every decorated column, each in the style
// its column, its row and the decorations over it make together.
void WorkbookWriter::writeDecoratedRow(int row, const RowInfo *info, const std::vector<const Decoration *> &active,
                                       bool held)
{
    // The columns to write are the held cells' and every column of each active range, sorted with
    // repeats removed, so each cell is written once.
    std::vector<int> columns;
    if (held) {
        for (size_t i = 0; i < m_cellCount; ++i)
            columns.push_back(m_cells[i].col);
    }
    for (const Decoration *d : active) {
        for (int c = d->range.firstCol; c <= d->range.lastCol; ++c)
            columns.push_back(c);
    }
    std::sort(columns.begin(), columns.end());
    columns.erase(std::unique(columns.begin(), columns.end()), columns.end());

    const lxw_row_t r = lxw_row_t(row - 1);
    for (int col : columns) {
        Style style = columnStyle(col);
        // The row's alignment and wrapping replace the column style's defaults; decorations
        // applied next can replace them again.
        if (info && info->aligned) {
            style.vAlign = info->style.vAlign;
            style.hAlign = info->style.hAlign;
            style.wrap = info->style.wrap;
        }
        bool decorated = false;
        // Every range holding the cell is applied, in declaration order.
        for (const Decoration *d : active) {
            if (d->range.contains(row, col)) {
                decorated = true;
                applyDecoration(style, *d, row, col);
            }
        }
        const Cell *value = held ? heldCell(col) : nullptr;
        // A look no different from the column's gets no format of its own; the next step then
        // gives it the column's number format back when the column has one, the same format
        // writePlainRow would use.
        lxw_format *format = style.key() == columnStyle(col).key() ? nullptr : formatFor(style);
        if (!format && m_columnFormats.contains(col) && !m_columnFormats.value(col).isEmpty())
            format = formatFor(style);
        const lxw_col_t c = lxw_col_t(col - 1);
        if (value && value->isNumber)
            check(worksheet_write_number(m_sheet, r, c, value->number, format), row);
        else if (value && !value->text.empty())
            check(worksheet_write_string(m_sheet, r, c, value->text.c_str(), format), row);
        else if (decorated && format)
            check(worksheet_write_blank(m_sheet, r, c, format), row);
    }
}

// Frame edges follow the cell's place in the range: for a frame on B2:D4, cell D2 gets the top and
// right edges and C3 none.
void WorkbookWriter::applyDecoration(Style &style, const Decoration &d, int row, int col)
{
    if (d.fields & FFill)
        style.fill = d.style.fill;
    if (d.fields & FBold)
        style.bold = true;
    if (d.fields & FSize)
        style.size = d.style.size;
    if (d.fields & FWrap)
        style.wrap = true;
    if (d.fields & FVAlign)
        style.vAlign = d.style.vAlign;
    if (d.fields & FHAlign)
        style.hAlign = d.style.hAlign;
    if (d.fields & FFrame) {
        if (col == d.range.firstCol)
            style.edges |= kLeft;
        if (col == d.range.lastCol)
            style.edges |= kRight;
        if (row == d.range.firstRow)
            style.edges |= kTop;
        if (row == d.range.lastRow)
            style.edges |= kBottom;
    }
}

// The held row's cell in column `col` (the last one written there), none when it has none.
const WorkbookWriter::Cell *WorkbookWriter::heldCell(int col) const
{
    const Cell *value = nullptr;
    for (size_t i = 0; i < m_cellCount; ++i) {
        if (m_cells[i].col == col)
            value = &m_cells[i];
    }
    return value;
}

void WorkbookWriter::setTable(const SheetRange &table)
{
    // Passing firstRow, counted from 1, as the library's 0-based split row puts the split just
    // below that row, so a header in row 1 stays in view. The filter covers the whole table, and
    // its errors are reported as of lastRow.
    worksheet_freeze_panes(m_sheet, lxw_row_t(table.firstRow), 0);
    check(worksheet_autofilter(m_sheet, lxw_row_t(table.firstRow - 1), lxw_col_t(table.firstCol - 1),
                               lxw_row_t(table.lastRow - 1), lxw_col_t(table.lastCol - 1)),
          table.lastRow);
}

void WorkbookWriter::close()
{
    // A second call does nothing.
    if (m_closed)
        return;
    m_closed = true;
    // The last row to flush is the furthest of the held row, any range and any recorded height or
    // alignment, so empty rows with looks are written too.
    int last = std::max(m_currentRow, m_maxDecoratedRow);
    for (auto it = m_rows.constBegin(); it != m_rows.constEnd(); ++it)
        last = std::max(last, it.key());
    flushBefore(last + 1);
    // Applied only here, once, since the library keeps the first selection it is given.
    worksheet_set_selection(m_sheet, lxw_row_t(m_selectedRow - 1), lxw_col_t(m_selectedCol - 1),
                            lxw_row_t(m_selectedRow - 1), lxw_col_t(m_selectedCol - 1));
    lxw_error error;
    {
        // Both scopes last only for workbook_close, where the archive is packed and the library
        // may print errors; packing is set up first and ends last.
        WorkbookPacking packing;
        LibraryErrorLines quiet;
        error = workbook_close(m_workbook);
    }
    // workbook_close frees the workbook whether or not it succeeds, so the destructor must not
    // free it again.
    m_workbook = nullptr;
    if (error != LXW_NO_ERROR) {
        // The temporary file is dropped and nothing is committed before the error is thrown.
        m_file->discard();
        throw VesotrekError(QStringLiteral("Не удалось сохранить книгу Excel в файл ") + m_path + QStringLiteral(": ")
                            + QString::fromUtf8(lxw_strerror(error)));
    }
    // Only a successful close replaces the target file.
    m_file->commit();
}
