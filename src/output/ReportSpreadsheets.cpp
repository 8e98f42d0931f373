/*
 * Builds the three report workbooks. The goods and operator summaries share exportReport, which
 * writes a title, a subject line with the subject's catalogue code, the generation time, and one
 * row per line of reportGoods or reportOperators. The express report lays out a framed, two-level
 * header and one numbered row per reportExpressTable line. Each workbook streams through
 * WorkbookWriter, advances a ChunkedProgress per row and closes with a grey end-of-document row.
 * Stored texts become numbers wherever a column is numeric.
 */
#include "output/ReportSpreadsheets.h"

#include "base/Clock.h"
#include "db/Statement.h"
#include "base/ChunkedProgress.h"
#include "journal/JournalOrder.h"
#include "journal/JournalText.h"
#include "journal/Reports.h"
#include "output/JournalSpreadsheet.h"
#include "sheet/Spreadsheet.h"
#include "sheet/WorkbookWriter.h"
#include "journal/ReportColumns.h"

#include <QSqlQuery>
#include <QVariant>

namespace {

QString textOf(const QVariant &v)
{
    // A null value gives a null QString.
    return v.isNull() ? QString() : v.toString();
}

double numberOrZero(const QString &text)
{
    double value = 0;
    // Text that readNumber does not accept is written as 0.
    return Spreadsheet::readNumber(text, &value) ? value : 0;
}

// A count stored as text goes in as the number it reads as, like a typed value would.
void writeCount(WorkbookWriter &sheet, int row, int col, const QString &text)
{
    bool ok = false;
    // Surrounding spaces are ignored, so " 12 " becomes 12; "12.5" or an empty text fails
    // toLongLong and goes in as text.
    const qlonglong value = text.trimmed().toLongLong(&ok);
    if (ok)
        sheet.write(row, col, double(value));
    else
        sheet.write(row, col, text);
}

// The two summary reports: one row per goods or per operator of the journal.
enum class SummaryReport { Goods, Operators };

void exportReport(SummaryReport kind, const QSqlDatabase &db, const QString &path, const QString &title,
                  const QString &subject, Progress &progress, const QDateTime &now)
{
    const bool goods = kind == SummaryReport::Goods;
    const char *table = goods ? "reportGoods" : "reportOperators";
    WorkbookWriter sheet(path, WorkbookWriter::Mode::Streaming);
    // The row count only sizes the bar; the loop below advances once for each row it actually
    // reads.
    ChunkedProgress steps(progress, int(Db::rowCount(db, QLatin1String(table))), QString::fromUtf8(kSavingToExcel));

    const double widths[7] = {18, 25, 18, 18, 18, 18, 18};
    for (int c = 1; c <= 7; ++c)
        sheet.setColumn(c, widths[c - 1], (c == 3 || c == 5) ? Spreadsheet::kilogramFileFormat() : nullptr);
    const SheetRange titleRow = SheetRange::parse(QStringLiteral("A1:G1"));
    sheet.fill(titleRow, Spreadsheet::kYellow);
    sheet.fontSize(titleRow, 14);
    sheet.bold(titleRow);
    // Rows 1 to 3 hold the title, the subject and the time; row 4 stays empty above the header
    // row.
    const SheetRange headerRow = SheetRange::parse(QStringLiteral("A5:G5"));
    sheet.fill(headerRow, Spreadsheet::kSilver);
    sheet.bold(headerRow);

    // The subject's code: the first catalogue row carrying exactly that name.
    QString code;
    {
        QSqlQuery lookup(db);
        // Several catalogue rows can share a name, and the lowest id wins; no match leaves code
        // empty, so the line has the label, a space and the name.
        lookup.prepare(goods ? QStringLiteral("SELECT code FROM packTable WHERE name = ? ORDER BY id LIMIT 1")
                             : QStringLiteral("SELECT code FROM operatorTable WHERE name = ? ORDER BY id LIMIT 1"));
        lookup.addBindValue(subject);
        Db::exec(lookup);
        if (lookup.next())
            code = textOf(lookup.value(0));
    }

    sheet.write(1, 1, title);
    sheet.write(2, 1,
                (goods ? QStringLiteral("Товар: ") : QStringLiteral("Оператор: ")) + code + QLatin1Char(' ') + subject);
    sheet.write(3, 1, QStringLiteral("Дата формирования документа: ") + Spreadsheet::documentDateTimeText(now));
    // Only the first kReportWorkbookColumns titles are written, while the header range A5:G5 spans
    // seven columns.
    const QStringList headers = ReportColumnTitles(goods).first(kReportWorkbookColumns);
    for (int c = 0; c < headers.size(); ++c)
        sheet.write(5, c + 1, headers.at(c));

    QSqlQuery rows(db);
    rows.setForwardOnly(true);
    // Goods report rows are per operator and operator report rows per goods, so the first two
    // columns come from the other catalogue.
    const QString fields = goods ? QStringLiteral("operatorCode, operatorName") : QStringLiteral("packCode, packName");
    Db::exec(rows, QStringLiteral("SELECT ") + fields
                       + QStringLiteral(", sumWeight, quantity, averageWeight, percentDownweight, percentUpweight FROM ")
                       + QLatin1String(table) + QStringLiteral(" ORDER BY id"));
    int r = 6;
    while (rows.next()) {
        sheet.write(r, 1, textOf(rows.value(0)));
        sheet.write(r, 2, textOf(rows.value(1)));
        // A weight or percent that does not read as a number is written as 0, while a count that
        // is not an integer keeps its text.
        sheet.write(r, 3, numberOrZero(textOf(rows.value(2))));
        writeCount(sheet, r, 4, textOf(rows.value(3)));
        sheet.write(r, 5, numberOrZero(textOf(rows.value(4))));
        sheet.write(r, 6, numberOrZero(textOf(rows.value(5))));
        sheet.write(r, 7, numberOrZero(textOf(rows.value(6))));
        ++r;
        steps.advance();
    }
    steps.finish();
    // The end row sits right after the data; with no rows it is row 6.
    const SheetRange endRow{r, 1, r, 7};
    sheet.fill(endRow, Spreadsheet::kSilver);
    sheet.bold(endRow);
    sheet.write(r, 1, QString::fromUtf8(kEndOfDocument));
    sheet.select(r + 1, 1);
    sheet.close();
    progress.hideProgressLater();
}

} // namespace

void ExportGoodsReportSpreadsheet(const QSqlDatabase &db, const QString &path, const QString &title,
                                  const QString &subject, Progress &progress, const QDateTime &now)
{
    exportReport(SummaryReport::Goods, db, path, title, subject, progress, now);
}

void ExportGoodsReportSpreadsheet(const QSqlDatabase &db, const QString &path, const QString &title,
                                  const QString &subject, Progress &progress)
{
    exportReport(SummaryReport::Goods, db, path, title, subject, progress, Clock::now());
}

void ExportOperatorReportSpreadsheet(const QSqlDatabase &db, const QString &path, const QString &title,
                                     const QString &subject, Progress &progress, const QDateTime &now)
{
    exportReport(SummaryReport::Operators, db, path, title, subject, progress, now);
}

void ExportOperatorReportSpreadsheet(const QSqlDatabase &db, const QString &path, const QString &title,
                                     const QString &subject, Progress &progress)
{
    exportReport(SummaryReport::Operators, db, path, title, subject, progress, Clock::now());
}

QDateTime expressReportDateTime(const QString &text)
{
    const ReportMoment moment = ParseReportDateTime(text);
    // A zero moment gives an invalid QDateTime rather than the base date-time below.
    if (moment == 0)
        return QDateTime();
    // The moment is added as seconds to the base built here, so 86400 gives midnight of the
    // following day.
    return QDateTime(QDate(1899, 12, 30), QTime(0, 0), Qt::UTC).addSecs(moment);
}

namespace {

QString periodDateText(const QString &datetime)
{
    QDateTime moment = expressReportDateTime(datetime);
    if (!moment.isValid())
        moment = QDateTime(QDate(1899, 12, 30), QTime(0, 0), Qt::UTC); // the zero date-time
    return Spreadsheet::documentDateTimeText(moment);
}

double kilograms(const QString &text)
{
    double value = 0;
    // Unlike numberOrZero, a weight that does not read as a number ends the export with
    // VesotrekError quoting the text.
    if (!Spreadsheet::readNumber(text, &value))
        throw VesotrekError(QStringLiteral("\"") + text + QStringLiteral("\" не является числом."));
    return value;
}

} // namespace

ShownWorkbook ExportExpressSpreadsheet(const QSqlDatabase &db, Progress &progress, const QString &path)
{
    using VA = WorkbookWriter::VAlign;
    using HA = WorkbookWriter::HAlign;
    ShownWorkbook result;
    // An empty path means a scratch workbook path; the path actually used is returned together
    // with whether it opened.
    result.path = path.isEmpty() ? Spreadsheet::scratchWorkbookPath(QStringLiteral("Экспресс-отчет")) : path;
    // The count fixes the layout before any row is read: the framed data area is rows 5 to
    // 4+count, and the end row follows it.
    const int count = Db::rowCount(db, QStringLiteral("reportExpressTable"));

    // The period: first and last registration of the journal view.
    const JournalOrder::Ends ends = JournalOrder::datetimeEnds(db);
    const QString &first = ends.first;
    const QString &last = ends.last;

    WorkbookWriter sheet(result.path, WorkbookWriter::Mode::Streaming);
    ChunkedProgress steps(progress, count, QString::fromUtf8(kSavingToExcel));

    const double widths[10] = {10, 40, 40, 20, 20, 15, 15, 15, 15, 15};
    // Columns D to G hold kilograms to three decimals and H to J whole counts; A to C have no
    // format.
    const char *formats[10] = {nullptr, nullptr, nullptr, "0.000", "0.000", "0.000", "0.000", "0", "0", "0"};
    for (int c = 1; c <= 10; ++c)
        sheet.setColumn(c, widths[c - 1], formats[c - 1]);

    const SheetRange row1 = SheetRange::parse(QStringLiteral("A1:J1"));
    sheet.fill(row1, Spreadsheet::kLightYellow);
    sheet.fontSize(row1, 14);
    sheet.bold(row1);
    sheet.setRowHeight(1, 30);
    sheet.alignRow(1, VA::Center);
    sheet.frame(row1);

    const SheetRange headers = SheetRange::parse(QStringLiteral("A4:J4"));
    sheet.fill(headers, Spreadsheet::kLightGrey);
    sheet.bold(headers);
    const SheetRange groups = SheetRange::parse(QStringLiteral("D3:J3"));
    sheet.fill(groups, Spreadsheet::kLightGrey);
    sheet.bold(groups);
    const SheetRange period = SheetRange::parse(QStringLiteral("A3:C3"));
    sheet.fill(period, Spreadsheet::kLightYellow);
    sheet.fontSize(period, 14);
    sheet.bold(period);
    sheet.setRowHeight(3, 30);
    sheet.alignRow(3, VA::Center);
    sheet.setRowHeight(4, 50);
    sheet.alignRow(4, VA::Center, HA::Center, true);
    // Row 3 groups the headers: the period over A to C, the weight limits over D and E, the
    // registered weight over F and G, and the counts over H to J.
    for (const char *range : {"A3:C3", "D3:E3", "F3:G3", "H3:J3"})
        sheet.frame(SheetRange::parse(QLatin1String(range)));
    for (int c = 1; c <= 10; ++c)
        sheet.frame(SheetRange::cell(4, c));

    // With a count of 3, n is 7: data goes in rows 5 to 7 and the end row is 8.
    const int n = 4 + count; // last data row
    // With no rows the inner frames are skipped, since rows 5 to n would run backwards; the outer
    // frame below then covers only the end row.
    if (count > 0) {
        sheet.frame(SheetRange{5, 1, n, 10});
        sheet.frame(SheetRange{5, 2, n, 2});
        sheet.align(SheetRange{5, 1, n, 10}, VA::None, HA::Center);
        sheet.fill(SheetRange{5, 4, n, 5}, Spreadsheet::kLightGreen);
        sheet.frame(SheetRange{5, 4, n, 5});
        sheet.frame(SheetRange{5, 6, n, 7});
        sheet.frame(SheetRange{5, 1, n, 1});
    }
    const SheetRange endRow{n + 1, 1, n + 1, 10};
    sheet.fill(endRow, Spreadsheet::kLightGrey);
    sheet.bold(endRow);
    sheet.frame(SheetRange{5, 1, n + 1, 10});

    sheet.write(1, 1, QStringLiteral("Экспресс-отчет"));
    sheet.write(3, 1,
                QStringLiteral("Период с ") + periodDateText(first) + QStringLiteral(" по ") + periodDateText(last));
    sheet.write(3, 4, QStringLiteral("Требования к весу упаковки товара"));
    sheet.write(3, 6, QStringLiteral("Зарегистрированный вес, кг"));
    sheet.write(3, 8, QStringLiteral("Количество упаковок, шт"));
    const char *titles[10] = {"№ п/п",
                              "Оператор",
                              "Товар",
                              "Минимально допустимый вес, кг",
                              "Максимально допустимый вес, кг",
                              "Суммарный вес товара",
                              "Средний вес одной упаковки",
                              "Общее количество",
                              "С весом больше максимального",
                              "С весом меньше минимального"};
    for (int c = 1; c <= 10; ++c)
        sheet.write(4, c, QString::fromUtf8(titles[c - 1]));

    QSqlQuery rows(db);
    rows.setForwardOnly(true);
    Db::exec(rows, QStringLiteral("SELECT operatorName, packName, minWeightKg, maxWeightKg, sumWeight, averageWeight, "
                                  "quantity, qtyUpweight, qtyDownweight FROM reportExpressTable ORDER BY id"));
    int r = 5;
    // r <= n stops at the counted rows even if the table has gained rows since the count; if it
    // has fewer, the framed rows left over stay empty.
    while (rows.next() && r <= n) {
        // Column A numbers the rows from 1.
        sheet.write(r, 1, double(r - 4));
        sheet.write(r, 2, textOf(rows.value(0)));
        sheet.write(r, 3, textOf(rows.value(1)));
        for (int c = 0; c < 4; ++c)
            sheet.write(r, 4 + c, kilograms(textOf(rows.value(2 + c))));
        for (int c = 0; c < 3; ++c)
            writeCount(sheet, r, 8 + c, textOf(rows.value(6 + c)));
        ++r;
        steps.advance();
    }
    steps.finish();
    sheet.write(n + 1, 1, QString::fromUtf8(kEndOfDocument));
    sheet.select(n + 3, 1);
    sheet.close();
    progress.hideProgressLater();
    // opened is false when nothing could open the file, which leaves the caller the path to show.
    result.opened = Spreadsheet::showWorkbook(result.path);
    return result;
}
