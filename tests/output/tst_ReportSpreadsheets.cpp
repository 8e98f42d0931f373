/*
 * Checks the layout and content of the goods, operator and express report workbooks. Each test
 * fills report tables in a TestDb, calls an Export*Spreadsheet function and opens the written
 * .xlsx twice: with XlsxInspect for raw cell values, fills, fonts, edges, widths, heights and the
 * selected cell, and with SheetReader for the text a user would see. init sets the Russian locale
 * and empties the shown-workbook list, so a test can tell a saved workbook from one that was
 * shown. The express export without a path returns a shown workbook, and the tests that call it
 * remove the file afterwards.
 */
#include "TestDb.h"
#include "TestSupport.h"
#include "XlsxInspect.h"
#include "base/Error.h"
#include "base/UserFormat.h"
#include "output/ReportSpreadsheets.h"
#include "sheet/SheetReader.h"
#include "sheet/Spreadsheet.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Fixed report time, written out as 05.03.2024 09:07:03 in the document-date header row, so the
// checks do not depend on the clock.
const QDateTime kNow(QDate(2024, 3, 5), QTime(9, 7, 3));

// Inserts one reportExpressTable row with operatorCode '1', packCode 'A1' and the percent, hours
// and minutes columns all '0'. The nine arguments fill the other columns in order, all as text, so
// kilograms are passed in the Russian form such as '0,490'.
void addExpressRow(const TestDb &t, const QString &op, const QString &goods, const QString &min, const QString &max,
                   const QString &sum, const QString &qty, const QString &avg, const QString &down, const QString &up)
{
    // QVERIFY inside a void helper only returns from the helper: the failure is recorded, but the
    // calling test carries on.
    QVERIFY(t.exec(QStringLiteral("INSERT INTO reportExpressTable (operatorCode, operatorName, packCode, packName, minWeightKg, "
                                  "maxWeightKg, sumWeight, quantity, averageWeight, qtyDownweight, qtyUpweight, "
                                  "percentDownweight, percentUpweight, sumHours, minutesPerReg) "
                                  "VALUES ('1', ?, 'A1', ?, ?, ?, ?, ?, ?, ?, ?, '0', '0', '0', '0')"),
                   {op, goods, min, max, sum, qty, avg, down, up}));
}

// Adds a journal row for one scale with a fixed weight of 500. The express report's period line is
// built from the datetime text of these rows.
void addJournalDate(const TestDb &t, const QString &scale, int number, const QString &datetime)
{
    QVERIFY(
        t.exec(QStringLiteral("INSERT INTO reportTable (scalesCode, number, datetime, weightGr) VALUES (?, ?, ?, 500)"),
               {scale, number, datetime}));
}

} // namespace

// Each slot is one QtTest case. init runs before every case, and cleanupTestCase runs once at the
// end.
class TestReportSpreadsheets : public QObject
{
    Q_OBJECT
private slots:
    void init()
    {
        // Numbers are parsed and shown with the Russian decimal comma. That is why values inserted
        // as '12,345' become 12.345 and read back as '12,345'.
        setUserLocale(QLocale(QLocale::Russian, QLocale::Russia));
        // Discards any workbooks queued as shown by an earlier case, so each case starts with an
        // empty list.
        Spreadsheet::takeShownWorkbooks();
    }
    // Undoes the locale set by init once all cases have run.
    void cleanupTestCase() { resetUserFormat(); }

    // Covers both report kinds with two data rows, and the goods report with none. The zero-row
    // case checks where the end marker and selection land on an empty report.
    void goodsAndOperatorReports_data()
    {
        QTest::addColumn<bool>("goods");
        QTest::addColumn<int>("rows");
        QTest::newRow("goods report, 2 rows") << true << 2;
        QTest::newRow("operator report, 2 rows") << false << 2;
        QTest::newRow("goods report, empty") << true << 0;
    }
    // The goods and operator reports share one layout: title on row 1, the subject on A2, the date
    // on A3, headers on row 5, data from row 6 and an end marker after the data.
    void goodsAndOperatorReports()
    {
        QFETCH(bool, goods);
        QFETCH(int, rows);
        TestDb t;
        // Two pack rows share the name 'Сыр', which sets up the header lookup checked on A2. The
        // operator row is unused by the '<Все>' operator report.
        QVERIFY(t.exec(QStringLiteral("INSERT INTO packTable (code, name) VALUES ('0012', 'Сыр'), ('99', 'Сыр')")));
        QVERIFY(t.exec(QStringLiteral("INSERT INTO operatorTable (code, name) VALUES ('007', 'Иванова')")));
        // The goods report lists operators and the operator report lists goods, so the code
        // columns are those of the other catalogue.
        const QString table = goods ? QStringLiteral("reportGoods") : QStringLiteral("reportOperators");
        const QString codeColumns =
            goods ? QStringLiteral("operatorCode, operatorName") : QStringLiteral("packCode, packName");
        // Row 0 gets code '0012' and sum '12,345'. Later rows get '15' and the non-number 'нет'.
        // The remaining values are quantity '3', average '4,115', underweight '33,33' and an empty
        // overweight percent; sumHours and minutesPerReg are fixed at '9'.
        for (int i = 0; i < rows; ++i)
            QVERIFY(t.exec(QStringLiteral("INSERT INTO ") + table + QStringLiteral(" (") + codeColumns
                               + QStringLiteral(
                                   ", sumWeight, quantity, averageWeight, percentDownweight, percentUpweight, sumHours, minutesPerReg) "
                                   "VALUES (?, ?, ?, ?, ?, ?, ?, '9', '9')"),
                           {i == 0 ? QStringLiteral("0012") : QStringLiteral("15"), QStringLiteral("Имя"),
                            i == 0 ? QStringLiteral("12,345") : QStringLiteral("нет"), QStringLiteral("3"),
                            QStringLiteral("4,115"), QStringLiteral("33,33"), QString()}));
        // The export goes into a temporary directory, which is deleted with its contents when the
        // test returns.
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("report.xlsx"));
        SilentProgress progress;
        if (goods)
            ExportGoodsReportSpreadsheet(t.db(), path, QStringLiteral("Отчет по товару"), QStringLiteral("Сыр"),
                                         progress, kNow);
        else
            ExportOperatorReportSpreadsheet(t.db(), path, QStringLiteral("Отчет"), QStringLiteral("<Все>"), progress,
                                            kNow);
        QVERIFY(Spreadsheet::takeShownWorkbooks().isEmpty()); // saved, not shown

        XlsxInspect x(path);
        QVERIFY(x.ok);
        // The first catalogue row with that name gives the code; no such row leaves two blanks.
        QCOMPARE(x.cell(QStringLiteral("A2")).value,
                 goods ? QStringLiteral("Товар: 0012 Сыр") : QStringLiteral("Оператор:  <Все>"));
        // Built from kNow with zero-padded day, month and time fields.
        QCOMPARE(x.cell(QStringLiteral("A3")).value, QStringLiteral("Дата формирования документа: 05.03.2024 09:07:03"));
        QCOMPARE(x.cell(QStringLiteral("A5")).value,
                 goods ? QStringLiteral("Код оператора") : QStringLiteral("Код товара"));
        QCOMPARE(x.cell(QStringLiteral("G5")).value, QStringLiteral("% перевеса"));
        // Both ends of the title row, A and G, carry the yellow fill and the 14-point bold font.
        for (const char *ref : {"A1", "G1"}) {
            QCOMPARE(x.cell(QLatin1String(ref)).fill, QStringLiteral("FFFFFF00"));
            QCOMPARE(x.cell(QLatin1String(ref)).size, 14.0);
            QVERIFY(x.cell(QLatin1String(ref)).bold);
        }
        // Header cells are grey. G5 is checked as the header's last column.
        QCOMPARE(x.cell(QStringLiteral("G5")).fill, QStringLiteral("FFC0C0C0"));
        // Headers are on row 5 and data start on row 6, so N data rows put the end marker on row
        // 6+N: row 8 for two rows, row 6 for none.
        const QString end = QString::number(6 + rows);
        QCOMPARE(x.cell(QStringLiteral("A") + end).value, QStringLiteral("Конец документа"));
        QCOMPARE(x.cell(QStringLiteral("G") + end).fill, QStringLiteral("FFC0C0C0"));
        QVERIFY(x.cell(QStringLiteral("G") + end).bold);
        // The selected cell is one row below the end marker: A9 for two rows, A7 for none.
        QCOMPARE(x.selection, QStringLiteral("A") + QString::number(7 + rows));
        // Column B, the names column, is wider than the code and number columns.
        const double widths[7] = {18, 25, 18, 18, 18, 18, 18};
        for (int c = 1; c <= 7; ++c)
            QCOMPARE(x.width(c), widths[c - 1]);
        // The number formats show up on header cells too: columns C and E use three decimals, and
        // column D keeps General.
        QCOMPARE(x.cell(QStringLiteral("C5")).numFmt, QStringLiteral("0.000"));
        QCOMPARE(x.cell(QStringLiteral("E5")).numFmt, QStringLiteral("0.000"));
        QCOMPARE(x.cell(QStringLiteral("D5")).numFmt, QStringLiteral("General"));
        if (rows > 0) {
            QCOMPARE(x.cell(QStringLiteral("A6")).value, QStringLiteral("0012")); // a code keeps its zeros
            // The text '12,345' is parsed in the Russian format and stored as the number 12.345.
            QCOMPARE(x.cell(QStringLiteral("C6")).value.toDouble(), 12.345);
            QCOMPARE(x.cell(QStringLiteral("C7")).value.toDouble(), 0.0); // not a number: 0
            QCOMPARE(x.cell(QStringLiteral("D6")).value.toDouble(), 3.0);
            // '4,115' parses to the exact double 4.115, so QCOMPARE's fuzzy double check passes.
            QCOMPARE(x.cell(QStringLiteral("E6")).value.toDouble(), 4.115);
            QCOMPARE(x.cell(QStringLiteral("F6")).value.toDouble(), 33.33);
            // An empty percent string is written as the number 0, like the non-number in C7.
            QCOMPARE(x.cell(QStringLiteral("G6")).value.toDouble(), 0.0);
            QVERIFY(!x.cell(QStringLiteral("H6")).exists); // sumHours is not written
        }
        // The reader sees the same sheet, numbers in the user's format.
        const SheetData data = SheetReader::readUsedRange(path);
        // The used range is 6+N rows by 7 columns. The unwritten sumHours leaves no eighth column.
        QCOMPARE(data.rowCount(), 6 + rows);
        QCOMPARE(data.columnCount(), 7);
        QCOMPARE(data.text(6 + rows, 1), QStringLiteral("Конец документа"));
        if (rows > 0)
            QCOMPARE(data.text(6, 3), QStringLiteral("12,345"));
    }

    // Three express rows: data in rows 5-7 numbered 1-3, the end marker in A8, the outer frame
    // A5:J8, A10 selected; the header blocks framed and tinted.
    void expressThreeRows()
    {
        TestDb t;
        addExpressRow(t, QStringLiteral("Иванова"), QStringLiteral("Сыр"), QStringLiteral("0,490"),
                      QStringLiteral("0,510"), QStringLiteral("12,345"), QStringLiteral("3"), QStringLiteral("0,503"),
                      QStringLiteral("1"), QStringLiteral("2"));
        addExpressRow(t, QStringLiteral("Иванова"), QStringLiteral("Мёд"), QStringLiteral("1,000"),
                      QStringLiteral("1,100"), QStringLiteral("2,000"), QStringLiteral("2"), QStringLiteral("1,000"),
                      QStringLiteral("0"), QStringLiteral("0"));
        addExpressRow(t, QStringLiteral("Семёнов"), QStringLiteral("Сыр"), QStringLiteral("0,490"),
                      QStringLiteral("0,510"), QStringLiteral("0,500"), QStringLiteral("1"), QStringLiteral("0,500"),
                      QStringLiteral("0"), QStringLiteral("0"));
        // Journal dates come in both dotted and dashed forms and out of order. The expected period
        // runs from the earliest moment, 01.03 08:00:05, to the latest, 05.03 18:30:00, across
        // both forms.
        addJournalDate(t, QStringLiteral("B"), 1, QStringLiteral("2024-03-05 18:30:00"));
        addJournalDate(t, QStringLiteral("A"), 2, QStringLiteral("05.03.2024 10:00:00"));
        addJournalDate(t, QStringLiteral("A"), 1, QStringLiteral("01.03.2024 08:00:05"));
        SilentProgress progress;
        // Without a path, the export picks the file itself and shows it. That path is returned and
        // must be the only entry in the shown list.
        const ShownWorkbook shown = ExportExpressSpreadsheet(t.db(), progress);
        QVERIFY(shown.opened);
        QCOMPARE(Spreadsheet::takeShownWorkbooks(), QStringList{shown.path});

        XlsxInspect x(shown.path);
        QVERIFY(x.ok);
        QCOMPARE(x.cell(QStringLiteral("A1")).value, QStringLiteral("Экспресс-отчет"));
        QCOMPARE(x.cell(QStringLiteral("A3")).value,
                 QStringLiteral("Период с 01.03.2024 08:00:05 по 05.03.2024 18:30:00"));
        QCOMPARE(x.cell(QStringLiteral("D3")).value, QStringLiteral("Требования к весу упаковки товара"));
        QCOMPARE(x.cell(QStringLiteral("F3")).value, QStringLiteral("Зарегистрированный вес, кг"));
        QCOMPARE(x.cell(QStringLiteral("H3")).value, QStringLiteral("Количество упаковок, шт"));
        QCOMPARE(x.cell(QStringLiteral("J4")).value, QStringLiteral("С весом меньше минимального"));
        // Tints and fonts.
        QCOMPARE(x.cell(QStringLiteral("J1")).fill, QStringLiteral("FFFFFFC8"));
        QCOMPARE(x.cell(QStringLiteral("J1")).size, 14.0);
        QCOMPARE(x.cell(QStringLiteral("C3")).fill, QStringLiteral("FFFFFFC8"));
        QCOMPARE(x.cell(QStringLiteral("C3")).size, 14.0);
        QCOMPARE(x.cell(QStringLiteral("D3")).fill, QStringLiteral("FFE6E6E6"));
        QCOMPARE(x.cell(QStringLiteral("D3")).size, 11.0);
        QVERIFY(x.cell(QStringLiteral("D3")).bold);
        QCOMPARE(x.cell(QStringLiteral("A4")).fill, QStringLiteral("FFE6E6E6"));
        QCOMPARE(x.cell(QStringLiteral("D5")).fill, QStringLiteral("FFE6F5E6"));
        QCOMPARE(x.cell(QStringLiteral("E7")).fill, QStringLiteral("FFE6F5E6"));
        QVERIFY(x.cell(QStringLiteral("C5")).fill.isEmpty());
        QCOMPARE(x.cell(QStringLiteral("J8")).fill, QStringLiteral("FFE6E6E6"));
        QVERIFY(x.cell(QStringLiteral("J8")).bold);
        // Row heights and alignments.
        QCOMPARE(x.heights.value(1), 30.0);
        QCOMPARE(x.heights.value(3), 30.0);
        QCOMPARE(x.heights.value(4), 50.0);
        QCOMPARE(x.cell(QStringLiteral("A1")).vAlign, QStringLiteral("center"));
        QCOMPARE(x.cell(QStringLiteral("E4")).vAlign, QStringLiteral("center"));
        QCOMPARE(x.cell(QStringLiteral("E4")).hAlign, QStringLiteral("center"));
        QVERIFY(x.cell(QStringLiteral("E4")).wrap);
        QCOMPARE(x.cell(QStringLiteral("C6")).hAlign, QStringLiteral("center"));
        // The end marker keeps the default horizontal alignment, unlike the centred data cells.
        QVERIFY(x.cell(QStringLiteral("A8")).hAlign.isEmpty());
        // Thick frames, outer edges only.
        const QHash<QString, QString> edges{{QStringLiteral("A1"), QStringLiteral("LTB")},
                                            {QStringLiteral("E1"), QStringLiteral("TB")},
                                            {QStringLiteral("J1"), QStringLiteral("TRB")},
                                            {QStringLiteral("A3"), QStringLiteral("LTB")},
                                            {QStringLiteral("C3"), QStringLiteral("TRB")},
                                            {QStringLiteral("D3"), QStringLiteral("LTB")},
                                            {QStringLiteral("E3"), QStringLiteral("TRB")},
                                            {QStringLiteral("H3"), QStringLiteral("LTB")},
                                            {QStringLiteral("I3"), QStringLiteral("TB")},
                                            {QStringLiteral("F4"), QStringLiteral("LTRB")},
                                            {QStringLiteral("A5"), QStringLiteral("LTR")},
                                            {QStringLiteral("A6"), QStringLiteral("LR")},
                                            {QStringLiteral("A7"), QStringLiteral("LRB")},
                                            {QStringLiteral("B6"), QStringLiteral("LR")},
                                            {QStringLiteral("C6"), QString()},
                                            {QStringLiteral("D6"), QStringLiteral("L")},
                                            {QStringLiteral("E6"), QStringLiteral("R")},
                                            {QStringLiteral("G7"), QStringLiteral("RB")},
                                            {QStringLiteral("H7"), QStringLiteral("B")},
                                            {QStringLiteral("J6"), QStringLiteral("R")},
                                            {QStringLiteral("A8"), QStringLiteral("LB")},
                                            {QStringLiteral("E8"), QStringLiteral("B")},
                                            {QStringLiteral("J8"), QStringLiteral("RB")}};
        // On failure, the message names the cell and its actual edges.
        for (auto it = edges.begin(); it != edges.end(); ++it)
            QVERIFY2(x.cell(it.key()).edges == it.value(),
                     qPrintable(it.key() + QLatin1Char(' ') + x.cell(it.key()).edges));
        // Values, numbering, formats, widths, selection.
        QCOMPARE(x.cell(QStringLiteral("A5")).value, QStringLiteral("1"));
        QCOMPARE(x.cell(QStringLiteral("A7")).value, QStringLiteral("3"));
        QCOMPARE(x.cell(QStringLiteral("B6")).value, QStringLiteral("Иванова"));
        QCOMPARE(x.cell(QStringLiteral("C6")).value, QStringLiteral("Мёд"));
        QCOMPARE(x.cell(QStringLiteral("F5")).value.toDouble(), 12.345);
        QCOMPARE(x.cell(QStringLiteral("D5")).numFmt, QStringLiteral("0.000"));
        QCOMPARE(x.cell(QStringLiteral("H5")).value, QStringLiteral("3"));
        QCOMPARE(x.cell(QStringLiteral("I5")).value, QStringLiteral("2")); // over the limit
        QCOMPARE(x.cell(QStringLiteral("J5")).value, QStringLiteral("1")); // under the limit
        // Package counts use the integer format, while kilogram columns such as D use three
        // decimals.
        QCOMPARE(x.cell(QStringLiteral("H5")).numFmt, QStringLiteral("0"));
        QCOMPARE(x.cell(QStringLiteral("A8")).value, QStringLiteral("Конец документа"));
        // Nothing is written below the end marker. Unlike the goods and operator reports, the
        // selection here is two rows below it, on A10.
        QVERIFY(!x.cell(QStringLiteral("A9")).exists);
        QCOMPARE(x.selection, QStringLiteral("A10"));
        const SheetData data = SheetReader::readUsedRange(shown.path);
        // The used range covers the header rows 1 to 4, three data rows and the end row: 8 rows by
        // the 10 columns A to J.
        QCOMPARE(data.rowCount(), 8);
        QCOMPARE(data.columnCount(), 10);
        QCOMPARE(data.text(7, 1), QStringLiteral("3"));
        QCOMPARE(data.text(5, 6), QStringLiteral("12,345"));
        QCOMPARE(data.text(8, 1), QStringLiteral("Конец документа"));
        const double widths[10] = {10, 40, 40, 20, 20, 15, 15, 15, 15, 15};
        for (int c = 1; c <= 10; ++c)
            QCOMPARE(x.width(c), widths[c - 1]);
        // The shown workbook is not inside any temporary directory, so the test deletes it.
        QFile::remove(shown.path);
    }

    // With no journal rows and no data rows, the end marker sits directly under the header rows on
    // row 5. It is framed as a one-row block, and the selection is two rows below it.
    void expressEmpty()
    {
        TestDb t;
        SilentProgress progress;
        const ShownWorkbook shown = ExportExpressSpreadsheet(t.db(), progress);
        XlsxInspect x(shown.path);
        // No journal: the zero date-time.
        QCOMPARE(x.cell(QStringLiteral("A3")).value,
                 QStringLiteral("Период с 30.12.1899 00:00:00 по 30.12.1899 00:00:00"));
        QCOMPARE(x.cell(QStringLiteral("A5")).value, QStringLiteral("Конец документа"));
        // Being the only row of the data frame, A5 gets top and bottom edges as well as the left
        // one.
        QCOMPARE(x.cell(QStringLiteral("A5")).edges, QStringLiteral("LTB"));
        QCOMPARE(x.cell(QStringLiteral("J5")).edges, QStringLiteral("TRB"));
        QCOMPARE(x.selection, QStringLiteral("A7"));
        QFile::remove(shown.path);
    }

    // '0.510' has a dot where the Russian locale expects a comma. The export must throw rather
    // than write a guessed number.
    void expressBadKilograms()
    {
        TestDb t;
        addExpressRow(t, QStringLiteral("Иванова"), QStringLiteral("Сыр"), QStringLiteral("0,490"),
                      QStringLiteral("0.510"), QStringLiteral("1"), QStringLiteral("1"), QStringLiteral("1"),
                      QStringLiteral("0"), QStringLiteral("0"));
        SilentProgress progress;
        QTemporaryDir dir;
        // Even with a path given, the throw comes before anything is shown.
        QVERIFY_THROWS_EXCEPTION(VesotrekError,
                                 ExportExpressSpreadsheet(t.db(), progress, dir.filePath(QStringLiteral("e.xlsx"))));
        QVERIFY(Spreadsheet::takeShownWorkbooks().isEmpty());
    }

    // Only two forms are accepted: dd.MM.yyyy HH:mm:ss, and yyyy-MM-dd with or without a time,
    // which defaults to midnight. Slashes, a raw millisecond count and an impossible day give an
    // invalid moment, compared here as an empty string.
    void expressDates_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        QTest::newRow("dotted") << QStringLiteral("05.03.2024 10:00:00") << QStringLiteral("05.03.2024 10:00:00");
        QTest::newRow("dashed") << QStringLiteral("2024-03-05 10:00:00") << QStringLiteral("05.03.2024 10:00:00");
        QTest::newRow("no time") << QStringLiteral("2024-03-05") << QStringLiteral("05.03.2024 00:00:00");
        QTest::newRow("slashes") << QStringLiteral("2024/03/05") << QString();
        QTest::newRow("milliseconds") << QStringLiteral("1709280047000") << QString();
        QTest::newRow("no such day") << QStringLiteral("31.02.2024") << QString();
    }
    void expressDates()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        const QDateTime moment = expressReportDateTime(text);
        // Valid moments are compared in the same document date-time form used by the period line.
        QCOMPARE(moment.isValid() ? Spreadsheet::documentDateTimeText(moment) : QString(), expected);
    }
};

// Runs the cases with a QCoreApplication, without a GUI.
QTEST_GUILESS_MAIN(TestReportSpreadsheets)
#include "tst_ReportSpreadsheets.moc"
