// The exports step the window's progress panel a bounded number of times, however many rows they
// write (each step lets the window handle its events), and the bar still ends full.
#include "TestDb.h"
#include "base/UserFormat.h"
#include "output/JournalSpreadsheet.h"
#include "output/JsonExport.h"
#include "output/ReportSpreadsheets.h"
#include "sheet/Spreadsheet.h"

#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Stands in for the window's progress panel and records every call the exports make, so the test
// can check totals, steps and hides.
class RecordingProgress : public Progress
{
public:
    // A panel shown without a bar (while an export prepares) is not recorded: only bars are.
    void showProgress(int total, const QString &text, bool determinate) override
    {
        // Only determinate bars are recorded, so totals lists exactly the bars that were shown.
        if (!determinate)
            return;
        totals << total;
        texts << text;
    }
    void stepProgress() override { ++steps; }
    void hideProgressLater() override { ++hides; }
    QList<int> totals;
    QStringList texts;
    int steps = 0;
    int hides = 0;
};

// Every row differs only in regId and number (1 to rows); all other columns are constant.
// Everything goes in one transaction.
void fillJournal(const TestDb &t, int rows)
{
    QSqlDatabase db = t.db();
    db.transaction();
    QSqlQuery insert(db);
    insert.prepare(
        QStringLiteral("INSERT INTO reportTable (regId, number, datetime, scalesCode, operatorCode, operatorName, "
                       "packCode, packName, weightGr, minGr, maxGr, tareGr) "
                       "VALUES (?, ?, '2024-03-01 08:00:00', '1', '7', 'Оператор', '12', 'Товар', 500, 490, 510, 5)"));
    for (int i = 0; i < rows; ++i) {
        insert.addBindValue(i + 1);
        insert.addBindValue(i + 1);
        QVERIFY(insert.exec());
    }
    db.commit();
}

// The figures are stored as text in comma-decimal form, matching the Russian locale set in init.
// Only operatorCode differs between rows.
void fillGoodsReport(const TestDb &t, int rows)
{
    QSqlDatabase db = t.db();
    db.transaction();
    QSqlQuery insert(db);
    insert.prepare(
        QStringLiteral("INSERT INTO reportGoods (operatorCode, operatorName, sumWeight, quantity, averageWeight, "
                       "percentDownweight, percentUpweight) VALUES (?, 'Оператор', '1,5', '3', '0,5', '0', '0')"));
    for (int i = 0; i < rows; ++i) {
        insert.addBindValue(QString::number(i + 1));
        QVERIFY(insert.exec());
    }
    db.commit();
}

// Passed through the data table as an int and cast back in the test.
enum class Export { JournalWorkbook, JournalJson, GoodsWorkbook };

} // namespace

class TestExportProgress : public QObject
{
    Q_OBJECT
private slots:
    // Set for each test; cleanupTestCase restores the user format once at the end.
    void init() { setUserLocale(QLocale(QLocale::Russian, QLocale::Russia)); }
    void cleanup() { Spreadsheet::takeShownWorkbooks(); }
    void cleanupTestCase() { resetUserFormat(); }

    void stepsAreBoundedAndEndFull_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("rows");
        QTest::addColumn<int>("expectedSteps");
        // A few rows step once each; thousands step once per share of about a thousandth.
        QTest::newRow("journal workbook, 7") << int(Export::JournalWorkbook) << 7 << 7;
        // 2 500 rows need strides of three (2 500 / 1 000 rounded up), giving 2 500 / 3 rounded up
        // = 834 steps.
        QTest::newRow("journal workbook, 2 500") << int(Export::JournalWorkbook) << 2500 << 834;
        // With no rows, a bar with total 0 is still shown and never stepped.
        QTest::newRow("journal workbook, empty") << int(Export::JournalWorkbook) << 0 << 0;
        QTest::newRow("journal JSON, 2 500") << int(Export::JournalJson) << 2500 << 834;
        // 1 001 rows need strides of two, giving 1 001 / 2 rounded up = 501 steps.
        QTest::newRow("goods workbook, 1 001") << int(Export::GoodsWorkbook) << 1001 << 501;
    }
    void stepsAreBoundedAndEndFull()
    {
        QFETCH(int, kind);
        QFETCH(int, rows);
        QFETCH(int, expectedSteps);
        TestDb t;
        QTemporaryDir dir;
        RecordingProgress progress;
        switch (Export(kind)) {
        case Export::JournalWorkbook:
            fillJournal(t, rows);
            ExportJournalSpreadsheet(t.db(), dir.filePath(QStringLiteral("j.xlsx")), QStringLiteral("Журнал"), progress);
            break;
        case Export::JournalJson:
            fillJournal(t, rows);
            ExportJournalJson(t.db(), dir.filePath(QStringLiteral("j.json")), progress);
            break;
        case Export::GoodsWorkbook:
            fillGoodsReport(t, rows);
            ExportGoodsReportSpreadsheet(t.db(), dir.filePath(QStringLiteral("g.xlsx")), QStringLiteral("Отчет"),
                                         QStringLiteral("<Все>"), progress);
            break;
        }
        // Exactly one bar is shown, and its total equals the steps taken, so the bar reaches its
        // end.
        QCOMPARE(progress.totals, QList<int>{expectedSteps});
        QCOMPARE(progress.steps, expectedSteps);
        QVERIFY(progress.steps <= 1000);
        // The panel is asked to hide once per export, including the empty one.
        QCOMPARE(progress.hides, 1);
    }
};

QTEST_GUILESS_MAIN(TestExportProgress)
#include "tst_ExportProgress.moc"
