#pragma once

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

class Progress;

// One cell of a sheet that was read: its kind and value.
struct SheetCell {
    enum Kind : quint8 { Empty, Text, Number, Date, Boolean };
    Kind kind = Empty;
    double number = 0; // Number and Boolean (1 or 0); Date: the serial day number
    QString text;      // Text
    QDateTime date;    // Date (no time zone meaning)

    // The cell's text form: a number in the user's number format, a date as "yyyy-mm-dd" and the
    // time in the user's long time form (no time at midnight), a truth value as True or False,
    // an empty cell as an empty text.
    QString displayText() const;
};

// The used range of a sheet: the smallest block that holds every cell the sheet stores (cells
// without a value but with a look count, as they do for the spreadsheet application). Rows and
// columns of the block count from 1.
class SheetData
{
public:
    int rowCount() const { return m_rows; }
    int columnCount() const { return m_cols; }
    int firstSheetRow() const { return m_firstRow; }
    int firstSheetColumn() const { return m_firstCol; }
    const SheetCell &at(int row, int col) const; // outside the block: an empty cell
    QString text(int row, int col) const { return at(row, col).displayText(); }

private:
    friend class SheetDataBuilder;
    int m_rows = 0, m_cols = 0, m_firstRow = 1, m_firstCol = 1;
    std::vector<SheetCell> m_cells;
    // A block far larger than the cells it holds (a cell at A1, another at XFD1048576) keeps
    // only those cells, by row * 65536 + column of the block from 0.
    QHash<qint64, SheetCell> m_sparse;
};

// Reads the first sheet of an .xlsx workbook (own streaming reader) or of an .xls workbook
// (FreeXL); the kind is told by the file's first bytes, not by its name. A file that cannot be
// read as a workbook throws SpreadsheetError with a text for the user.
namespace SheetReader {

// `progress`, when given, shows the wait for the .xls reader and offers to stop it.
SheetData readUsedRange(const QString &path, Progress *progress = nullptr);

// Streams the used range row by row without holding the sheet: `row` counts from the used
// range's first row (1), `rowCount` is the range's number of rows as far as it is known before
// the first row (for progress only), `cells` holds the range's columns in order; rows without
// cells between rows with cells are given as empty rows, and the last row given is the last one
// holding a cell. The callback returns false to stop.
using RowCallback = std::function<bool(int row, int rowCount, const std::vector<SheetCell> &cells)>;
void readRows(const QString &path, const RowCallback &callback, Progress *progress = nullptr);

// The first rows of an .xlsx workbook's sheet (the one readRows reads) as texts, each row from the
// used range's first column on, read cheaply enough to tell what a file is without reading it:
// at most maxRows rows holding cells, and about maxCharacters characters of each part of the
// workbook read. A shared text past that bound reads as empty. Empty when the file is no .xlsx
// workbook (an .xls gives nothing either); never throws.
QList<QStringList> peekRows(const QString &path, int maxRows, qint64 maxCharacters);

QString cannotReadText(const QString &path);

} // namespace SheetReader
