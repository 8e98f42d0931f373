#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

struct lxw_workbook;
struct lxw_worksheet;
struct lxw_format;
class ReplaceFile;

// A block of cells, rows and columns counted from 1.
struct SheetRange {
    int firstRow = 1, firstCol = 1, lastRow = 1, lastCol = 1;
    // "A1:M1", "A5" or ("A1", "E1").
    static SheetRange parse(const QString &text);
    static SheetRange cells(const QString &first, const QString &last);
    static SheetRange cell(int row, int col) { return {row, col, row, col}; }
    bool contains(int row, int col) const
    {
        return row >= firstRow && row <= lastRow && col >= firstCol && col <= lastCol;
    }
};

// One sheet of a new workbook, written as the program's sheet layouts describe it: column
// widths and number formats, row heights and alignments, fills, fonts, wrapping and thick frames
// on ranges, values and the selected cell.
//
// Every look is declared on ranges before the rows it covers are written; each cell then gets
// the one cell format that sums its column's number format, its row's alignment and every range
// that holds it (frames draw only their outer edges). Rows must be written in order: the
// streaming mode keeps just the current row in memory, so a sheet of any length needs only a few
// megabytes.
class WorkbookWriter
{
public:
    enum class Mode { InMemory, Streaming };
    enum class VAlign : quint8 { None, Top, Center };
    enum class HAlign : quint8 { None, Center };

    // Throws SpreadsheetError ("Ошибка открытия Excel") when the workbook cannot be started.
    WorkbookWriter(const QString &path, Mode mode = Mode::InMemory);
    ~WorkbookWriter();
    WorkbookWriter(const WorkbookWriter &) = delete;
    WorkbookWriter &operator=(const WorkbookWriter &) = delete;

    // Columns: width in characters; number format in the workbook's notation ("@", "0", "0.000",
    // "dd-mm-yyyy hh:mm:ss"), none when null.
    void setColumn(int col, double width, const char *numberFormat = nullptr);
    void setRowHeight(int row, double points);
    void alignRow(int row, VAlign vertical, HAlign horizontal = HAlign::None, bool wrap = false);

    void fill(const SheetRange &range, quint32 colour); // red + 256*green + 65536*blue
    void bold(const SheetRange &range);
    void fontSize(const SheetRange &range, double points);
    void wrap(const SheetRange &range);
    void align(const SheetRange &range, VAlign vertical, HAlign horizontal = HAlign::None);
    void frame(const SheetRange &range); // a continuous thick line around the range

    void write(int row, int col, const QString &text);
    void write(int row, int col, double number);
    // A text already in UTF-8 (straight from the database): no conversion on the way.
    void writeUtf8(int row, int col, std::string_view text);
    void select(int row, int col);

    // Writes the file: under a temporary name beside it, renamed when complete. Throws
    // VesotrekError when it cannot be written; a writer dropped without close() leaves nothing.
    void close();
    const QString &path() const { return m_path; }

private:
    struct Style {
        QByteArray numberFormat;
        qint64 fill = -1;
        bool bold = false;
        double size = 0;
        bool wrap = false;
        VAlign vAlign = VAlign::None;
        HAlign hAlign = HAlign::None;
        quint8 edges = 0;
        QByteArray key() const;
    };
    enum Field : quint16 { FFill = 1, FBold = 2, FSize = 4, FWrap = 8, FVAlign = 16, FHAlign = 32, FFrame = 64 };
    struct Decoration {
        SheetRange range;
        quint16 fields;
        Style style;
    };
    struct RowInfo {
        double height = -1;
        bool aligned = false;
        Style style;
    };
    struct Cell {
        int col;
        bool isNumber;
        double number;
        std::string text;
    };

    void decorate(const SheetRange &range, quint16 fields, const Style &style);
    Cell &cellAt(int row, int col);
    void flushBefore(int row);
    void flushRow(int row);
    void writePlainRow(int row);
    void writeDecoratedRow(int row, const RowInfo *info, const std::vector<const Decoration *> &active, bool held);
    static void applyDecoration(Style &style, const Decoration &d, int row, int col);
    const Cell *heldCell(int col) const;
    Style columnStyle(int col) const;
    lxw_format *formatFor(const Style &style);
    void check(int error, int row);

    QString m_path;
    std::unique_ptr<ReplaceFile> m_file;
    Mode m_mode;
    lxw_workbook *m_workbook = nullptr;
    lxw_worksheet *m_sheet = nullptr;
    QHash<QByteArray, lxw_format *> m_formats;
    QHash<int, QByteArray> m_columnFormats;
    std::vector<lxw_format *> m_columnFormatCache; // index col
    QHash<int, RowInfo> m_rows;
    std::vector<Decoration> m_decorations;
    int m_maxDecoratedRow = 0;
    int m_currentRow = 0;      // row held in m_cells
    int m_nextToFlush = 1;     // rows before it are written
    std::vector<Cell> m_cells; // the held row's cells are the first m_cellCount (slots are reused)
    size_t m_cellCount = 0;
    int m_selectedRow = 1, m_selectedCol = 1;
    bool m_closed = false;
    std::unique_ptr<char[]> m_rowFileBuffer; // the streaming mode's row file writes through it
};
