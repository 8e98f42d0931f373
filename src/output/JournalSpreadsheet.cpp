/*
 * Writes reportTable as a streamed workbook sheet: a yellow title row, the generation time, a
 * silver header row of 13 columns, one row per registration in the journal order, and a closing
 * silver row with the end-of-document text. Rows are read through the raw SQLite handle and
 * written as UTF-8. Progress advances once per row, in chunks, and the finished file is then
 * opened for the user.
 */
#include "output/JournalSpreadsheet.h"

#include "base/Clock.h"
#include "db/Database.h"
#include "db/SqliteRaw.h"
#include "base/ChunkedProgress.h"
#include "journal/JournalOrder.h"
#include "sheet/Spreadsheet.h"
#include "sheet/WorkbookWriter.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Must equal the length of kColumns and the span A to M used by the ranges below.
constexpr int kJournalColumns = 13;

struct JournalColumn {
    const char *header;
    // Null leaves the column without a number format; "@" keeps codes as text, so leading zeros
    // stay.
    const char *numberFormat;
    double width;
};

// "ДД-ММ-ГГГГ чч:мм:сс" in the user's spreadsheet reads as day-month-year hours:minutes:seconds;
// the workbook stores format codes in its own notation.
const JournalColumn kColumns[kJournalColumns] = {
    {"Код весов", "@", 18},
    {"№ записи в весах", "@", 18},
    {"Дата/время", "dd-mm-yyyy hh:mm:ss", 20},
    {"Код оператора", "@", 18},
    {"ФИО оператора", nullptr, 25},
    {"№ задания", "@", 18},
    {"Кол-во единиц в задании", nullptr, 18},
    {"Код товара", "@", 18},
    {"Наименование товара", nullptr, 25},
    {"Вес, кг", "0.000", 15},
    {"Мин. вес, кг", "0.000", 15},
    {"Макс. вес, кг", "0.000", 15},
    {"Вес тары, кг", "0.000", 15},
};

} // namespace

bool ExportJournalSpreadsheet(const QSqlDatabase &db, const QString &path, const QString &title, Progress &progress)
{
    return ExportJournalSpreadsheet(db, path, title, progress, Clock::now());
}

bool ExportJournalSpreadsheet(const QSqlDatabase &db, const QString &path, const QString &title, Progress &progress,
                              const QDateTime &now)
{
    WorkbookWriter sheet(path, WorkbookWriter::Mode::Streaming);

    // A negative count is clamped to 0; the count only sizes the progress bar.
    const int total = qMax(0, Db::countRows(db, QStringLiteral("reportTable")));
    // Half a million rows must not mean half a million rounds of window events.
    ChunkedProgress steps(progress, total, QString::fromUtf8(kSavingToExcel));

    // setColumn counts columns from 1, so kColumns[0] becomes column A.
    for (int c = 0; c < kJournalColumns; ++c)
        sheet.setColumn(c + 1, kColumns[c].width, kColumns[c].numberFormat);

    const SheetRange titleRow = SheetRange::parse(QStringLiteral("A1:M1"));
    sheet.fill(titleRow, Spreadsheet::kYellow);
    sheet.fontSize(titleRow, 14);
    sheet.bold(titleRow);
    const SheetRange headerRow = SheetRange::parse(QStringLiteral("A4:M4"));
    sheet.fill(headerRow, Spreadsheet::kSilver);
    sheet.bold(headerRow);

    sheet.write(1, 1, title);
    sheet.write(2, 1, QStringLiteral("Дата формирования документа: ") + Spreadsheet::documentDateTimeText(now));
    // Row 3 stays empty, and the headers go in row 4 to match the silver range A4:M4.
    for (int c = 0; c < kJournalColumns; ++c)
        sheet.write(4, c + 1, QString::fromUtf8(kColumns[c].header));

    // Half a million rows: read through the raw handle, texts go on as UTF-8.
    const std::string sql = std::string("SELECT scalesCode, regId, datetime, operatorCode, operatorName, taskNumber, "
                                        "taskQuantity, packCode, packName, weightGr, minGr, maxGr, tareGr "
                                        "FROM reportTable ORDER BY ")
                            + JournalOrder::kOrderBy;
    SqliteRaw::Statement rows(SqliteRaw::handle(db), sql.c_str());
    char number[24];
    // Data starts under the header row, and r ends as the row after the last registration.
    int r = 5;
    while (rows.next()) {
        sheet.writeUtf8(r, 1, rows.text(0));
        // regId goes in as its decimal text, not as a number, so the "@" column keeps it as text;
        // 24 bytes hold any 64-bit value.
        const int length = std::snprintf(number, sizeof number, "%lld", static_cast<long long>(rows.integer(1)));
        sheet.writeUtf8(r, 2, std::string_view(number, size_t(length))); // a missing id reads 0
        sheet.writeUtf8(r, 3, rows.text(2));
        sheet.writeUtf8(r, 4, rows.text(3));
        sheet.writeUtf8(r, 5, rows.text(4));
        sheet.writeUtf8(r, 6, rows.text(5));
        // A null quantity leaves the cell empty rather than writing 0.
        if (!rows.isNull(6))
            sheet.write(r, 7, double(rows.integer(6)));
        sheet.writeUtf8(r, 8, rows.text(7));
        sheet.writeUtf8(r, 9, rows.text(8));
        // Kilograms as numbers; a negative weight is the negative number of kilograms.
        for (int c = 9; c < 13; ++c)
            sheet.write(r, c + 1, double(rows.integer(c)) / 1000.0);
        ++r;
        steps.advance();
    }
    steps.finish();

    // The closing row is the row after the data; with no rows it is row 5.
    const SheetRange endRow{r, 1, r, kJournalColumns};
    sheet.fill(endRow, Spreadsheet::kSilver);
    sheet.bold(endRow);
    sheet.write(r, 1, QString::fromUtf8(kEndOfDocument));
    sheet.select(r + 1, 1);
    sheet.close();

    progress.hideProgressLater();
    return Spreadsheet::showWorkbook(path);
}
