// Every workbook the program writes names its sheet in Russian after what it holds: a reader who
// opens two of them sees "Журнал" and "Отчет по товарам" on the tabs, not "Sheet1" twice.
#include "TestDb.h"
#include "TestSupport.h"
#include "base/Progress.h"
#include "catalogue/CatalogueSpreadsheet.h"
#include "output/AuditSpreadsheet.h"
#include "output/JournalSpreadsheet.h"
#include "output/ReportSpreadsheets.h"
#include "output/StatisticsSpreadsheet.h"
#include "sheet/SheetReader.h"
#include "sheet/Spreadsheet.h"

#include <QFile>
#include <QTemporaryDir>
#include <QXmlStreamReader>
#include <QtTest>

#include <zip.h>

namespace {

// Each value picks one exporter in write. The data rows store it as an int because QTest columns
// hold plain values.
enum class Workbook { Journal, GoodsReport, OperatorReport, Express, Statistics, Audit, Goods, Operators, Tasks };

// The names of the workbook's sheets, in the order of their tabs.
QStringList sheetNames(const QString &path)
{
    QStringList names;
    int error = 0;
    // Opens the .xlsx as a zip archive with libzip. A failed open returns an empty list, which
    // then fails the comparison.
    zip_t *zip = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY, &error);
    if (!zip)
        return names;
    QByteArray xml;
    // Reads xl/workbook.xml in 4096-byte chunks until zip_fread returns 0 or an error. A missing
    // entry leaves the xml empty and the list empty.
    if (zip_file_t *file = zip_fopen(zip, "xl/workbook.xml", 0)) {
        char buffer[4096];
        zip_int64_t n;
        while ((n = zip_fread(file, buffer, sizeof buffer)) > 0)
            xml.append(buffer, qsizetype(n));
        zip_fclose(file);
    }
    // Closes the read-only archive without writing anything back.
    zip_discard(zip);
    QXmlStreamReader reader(xml);
    // The loop ends only at the end of the document. Every <sheet> element met on the way adds its
    // name attribute, so the names keep tab order.
    while (reader.readNextStartElement() || !reader.atEnd()) {
        if (reader.isStartElement() && reader.name() == QLatin1String("sheet"))
            names << reader.attributes().value(QLatin1String("name")).toString();
    }
    return names;
}

// Writes the workbook into `folder` (or where the program shows it) and returns its path.
QString write(Workbook kind, const TestDb &t, const QString &folder)
{
    SilentProgress progress;
    // Fixed time, so the headers do not depend on the clock.
    const QDateTime now(QDate(2024, 3, 5), QTime(9, 7, 3));
    const QString path = folder + QStringLiteral("/book.xlsx");
    switch (kind) {
    case Workbook::Journal:
        ExportJournalSpreadsheet(t.db(), path, QStringLiteral("Журнал взвешиваний"), progress, now);
        return path;
    case Workbook::GoodsReport:
        ExportGoodsReportSpreadsheet(t.db(), path, QStringLiteral("Отчет по товарам"), QStringLiteral("<Все>"),
                                     progress, now);
        return path;
    case Workbook::OperatorReport:
        ExportOperatorReportSpreadsheet(t.db(), path, QStringLiteral("Отчет по операторам"), QStringLiteral("<Все>"),
                                        progress, now);
        return path;
    case Workbook::Express:
        // The express exporter and the catalogue exporters return the path they actually wrote.
        // For the catalogues, this lies outside folder, and the test removes it later.
        return ExportExpressSpreadsheet(t.db(), progress, path).path;
    case Workbook::Statistics:
        // An empty statistics result and an empty audit list still produce a workbook with a named
        // sheet.
        ExportStatisticsSpreadsheet(StatisticsResult{}, path, QStringLiteral("Статистика"), QStringLiteral("<Все>"), now);
        return path;
    case Workbook::Audit:
        ExportAuditSpreadsheet({}, path, QString());
        return path;
    case Workbook::Goods:
        return CatalogueSpreadsheet::exportRows(CatalogueSpreadsheet::Catalogue::Goods, {}).path;
    case Workbook::Operators:
        return CatalogueSpreadsheet::exportRows(CatalogueSpreadsheet::Catalogue::Operators, {}).path;
    case Workbook::Tasks:
        return CatalogueSpreadsheet::exportRows(CatalogueSpreadsheet::Catalogue::Tasks, {}).path;
    }
    // Reached only for a value outside the enum. The empty path then fails the exists check.
    return QString();
}

} // namespace

class TestSheetNames : public QObject
{
    Q_OBJECT
private slots:
    // Empties the shown list so workbooks shown by earlier cases do not carry over.
    void init() { Spreadsheet::takeShownWorkbooks(); }

    void everyWorkbookNamesItsSheet_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("name");
        QTest::newRow("journal") << int(Workbook::Journal) << QStringLiteral("Журнал");
        QTest::newRow("goods report") << int(Workbook::GoodsReport) << QStringLiteral("Отчет по товарам");
        QTest::newRow("operator report") << int(Workbook::OperatorReport) << QStringLiteral("Отчет по операторам");
        QTest::newRow("express report") << int(Workbook::Express) << QStringLiteral("Экспресс-отчет");
        QTest::newRow("statistics") << int(Workbook::Statistics) << QStringLiteral("Статистика");
        QTest::newRow("audit trail") << int(Workbook::Audit) << QStringLiteral("Журнал действий");
        QTest::newRow("goods catalogue") << int(Workbook::Goods) << QStringLiteral("Товары");
        QTest::newRow("operators catalogue") << int(Workbook::Operators) << QStringLiteral("Операторы");
        QTest::newRow("tasks catalogue") << int(Workbook::Tasks) << QStringLiteral("Задания");
    }
    void everyWorkbookNamesItsSheet()
    {
        QFETCH(int, kind);
        QFETCH(QString, name);
        TestDb t;
        QTemporaryDir dir;
        const QString path = write(Workbook(kind), t, dir.path());
        QVERIFY2(QFile::exists(path), qPrintable(path));
        // The workbook must hold exactly one sheet, with this name.
        QCOMPARE(sheetNames(path), QStringList{name});
        // The program's own reader still finds the one sheet under its new name.
        QVERIFY(SheetReader::readUsedRange(path).rowCount() > 0);
        // Files written where the program shows them are not removed by the QTemporaryDir, so the
        // test deletes them.
        if (!path.startsWith(dir.path()))
            QFile::remove(path);
    }
};

QTEST_GUILESS_MAIN(TestSheetNames)
#include "tst_SheetNames.moc"
