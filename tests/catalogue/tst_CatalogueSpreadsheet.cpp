/*
 * Tests the import of goods, operator and task catalogues from xlsx and xls fixture workbooks into
 * a test database, and their export to a workbook. Each import case first seeds one old row per
 * table, runs importFile on a fixture, then checks either the stored count or the message together
 * with an unchanged table. The export cases inspect the written workbook's header styling, widths
 * and selection, then import it into a fresh database and compare the rows with the source. init
 * sets a Russian user locale and drains the shown-workbook list, so each test starts from the same
 * state.
 */
#include "../output/TestDb.h"
#include "../output/XlsxInspect.h"
#include "TestSupport.h"
#include "base/UserFormat.h"
#include "catalogue/CatalogueSpreadsheet.h"
#include "sheet/SheetReader.h"
#include "sheet/Spreadsheet.h"

#include <QFile>
#include <QtTest>

using CatalogueSpreadsheet::Catalogue;

// Registering Catalogue as a metatype lets it serve as a QTest data column and be read back with
// QFETCH.
Q_DECLARE_METATYPE(Catalogue)

namespace {

QString fixture(const QString &name)
{
    // Every fixture lives under the spreadsheets subfolder of the shared fixture path, so data
    // rows name only the file.
    return fixturePath(QStringLiteral("spreadsheets/") + name);
}

// One row that was there before the import; a failed import must leave it alone.
void seedOldCatalogue(const TestDb &t)
{
    // A row goes into all three tables, not only the one under test, so whichever catalogue a
    // failing case imports, its "before" snapshot is non-empty and the comparison proves nothing
    // was deleted or added.
    QVERIFY(t.exec(QStringLiteral("INSERT INTO packTable (isDefault, code, name, nameLowerCase, minGr, maxGr, tareGr) "
                                  "VALUES (0, 'OLD', 'Старый товар', 'старый товар', '1', '2', '0')")));
    QVERIFY(t.exec(QStringLiteral("INSERT INTO operatorTable (code, name, pin) VALUES ('OLD', 'Старый оператор', '1')")));
    QVERIFY(t.exec(QStringLiteral("INSERT INTO taskTable (number, quantity, packCode, packName, minGr, maxGr, tareGr) "
                                  "VALUES ('OLD', 1, 'OLD', 'Старый товар', '1', '2', '0')")));
}

const char *tableOf(Catalogue c)
{
    // Any value that is neither Goods nor Operators maps to taskTable, so a new Catalogue value
    // would silently land there.
    return c == Catalogue::Goods ? "packTable" : c == Catalogue::Operators ? "operatorTable" : "taskTable";
}

} // namespace

class TestCatalogueSpreadsheet : public QObject
{
    Q_OBJECT
private slots:
    void init()
    {
        // Expected messages and number parsing depend on the user format, so every test runs with
        // the Russian locale.
        setUserLocale(QLocale(QLocale::Russian, QLocale::Russia));
        // Draining the list here means exportEmptyCatalogue sees only the workbook it writes
        // itself, not ones left from earlier tests.
        Spreadsheet::takeShownWorkbooks();
    }
    // Puts the user format back once all tests have run.
    void cleanupTestCase() { resetUserFormat(); }

    // stored < 0: the import stops with the message and the old catalogue stays as it was.
    void import_data()
    {
        // A stored value of zero or more is the expected count after a successful import, with
        // empty caption and text; a negative value means the import must fail with exactly that
        // caption and text.
        QTest::addColumn<QString>("file");
        QTest::addColumn<Catalogue>("catalogue");
        QTest::addColumn<int>("stored");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QString>("text");
        const QString error = QStringLiteral("Ошибка");
        // Each case runs once per extension; appending the extension to the row name keeps the tag
        // unique across both passes.
        for (const QString &ext : {QStringLiteral("xlsx"), QStringLiteral("xls")}) {
            auto row = [&](const char *name) -> QTestData & {
                return QTest::newRow(qPrintable(QString(QLatin1String(name) + QLatin1Char('.') + ext)));
            };
            auto file = [&](const char *name) { return QString(QLatin1String(name) + QLatin1Char('.') + ext); };
            row("goods_valid") << file("goods_valid") << Catalogue::Goods << 6 << QString() << QString();
            row("goods_gap") << file("goods_gap") << Catalogue::Goods << 3 << QString() << QString();
            row("goods_duplicate_code")
                << file("goods_duplicate_code") << Catalogue::Goods << -1 << error
                << QStringLiteral(
                       "Обнаружены повторяющиеся коды товаров: строка 6, код: 1003. Коды у разных товаров не должны совпадать. Операция загрузки прервана.");
            row("goods_decimal_weight") << file("goods_decimal_weight") << Catalogue::Goods << -1 << error
                                        << QStringLiteral("Указан некорректный минимальный вес товара в строке 3.");
            row("goods_negative_weight") << file("goods_negative_weight") << Catalogue::Goods << 4 << QString()
                                         << QString();
            row("goods_long_name") << file("goods_long_name") << Catalogue::Goods << 4 << QString() << QString();
            // Over-limit cases carry their own caption rather than the shared "Ошибка", so the
            // caption column is checked separately from the text.
            row("goods_over_limit") << file("goods_over_limit") << Catalogue::Goods << -1
                                    << QStringLiteral("Достигнут лимит товаров в справочнике")
                                    << QStringLiteral("Невозможно добавить в справочник более 500 товаров");
            row("goods_offset") << file("goods_offset") << Catalogue::Goods << 5 << QString() << QString();
            row("goods_offset_bad") << file("goods_offset_bad") << Catalogue::Goods << -1 << error
                                    << QStringLiteral("Указан некорректный минимальный вес товара в строке 5.");
            // A header-only sheet and a blank file both succeed with zero rows, which empties the
            // seeded table instead of keeping the old row.
            row("goods_header_only") << file("goods_header_only") << Catalogue::Goods << 0 << QString() << QString();
            row("blank") << file("blank") << Catalogue::Goods << 0 << QString() << QString();
            row("operators_valid") << file("operators_valid") << Catalogue::Operators << 5 << QString() << QString();
            row("operators_duplicate_pin")
                << file("operators_duplicate_pin") << Catalogue::Operators << -1 << error
                << QStringLiteral(
                       "Обнаружены повторяющиеся pin-коды операторов: строка 5, PIN-код: 4321. Pin-коды у разных операторов не должны совпадать. Операция загрузки прервана.");
            row("operators_bad_pin") << file("operators_bad_pin") << Catalogue::Operators << -1 << error
                                     << QStringLiteral("Указан некорректный PIN-код оператора в строке 4.");
            row("operators_over_limit") << file("operators_over_limit") << Catalogue::Operators << -1
                                        << QStringLiteral("Достигнут лимит операторов в справочнике")
                                        << QStringLiteral("Невозможно добавить в справочник более 300 операторов");
            row("tasks_valid") << file("tasks_valid") << Catalogue::Tasks << 4 << QString() << QString();
            row("tasks_bad_quantity") << file("tasks_bad_quantity") << Catalogue::Tasks << -1 << error
                                      << QStringLiteral("Указано некорректное кол-во единиц в строке 3.");
            // The expected text for unreadable files is built from the same fixture path that
            // import passes to importFile, so the message must embed that exact path.
            for (const char *broken : {"bad", "truncated"})
                row(broken) << file(broken) << Catalogue::Goods << -1 << error
                            << SheetReader::cannotReadText(fixture(file(broken)));
        }
        // The formula fixtures are named with their extension and added outside the loop, giving
        // one row per format.
        for (const char *formula : {"goods_formula.xlsx", "goods_formula.xls"})
            QTest::newRow(formula) << QString::fromLatin1(formula) << Catalogue::Goods << 4 << QString() << QString();
    }
    void import()
    {
        QFETCH(QString, file);
        QFETCH(Catalogue, catalogue);
        QFETCH(int, stored);
        QFETCH(QString, caption);
        QFETCH(QString, text);
        TestDb t;
        seedOldCatalogue(t);
        const QString table = QLatin1String(tableOf(catalogue));
        const auto before = t.rows(QStringLiteral("SELECT * FROM ") + table);

        // The result carries the message, whether the table changed, and how many rows were
        // stored.
        const auto result = CatalogueSpreadsheet::importFile(t.db(), catalogue, fixture(file));
        QCOMPARE(result.message.caption, caption);
        QCOMPARE(result.message.text, text);
        if (stored < 0) {
            QVERIFY(!result.changed);
            // Every column of every row must match the snapshot, so the seeded OLD row survives a
            // failed import untouched.
            QCOMPARE(t.rows(QStringLiteral("SELECT * FROM ") + table), before);
        } else {
            QVERIFY(result.changed);
            QCOMPARE(result.stored, stored);
            // The table count equals the stored count, so the seeded row is gone: for goods_valid,
            // 6 stored means exactly 6 rows, none of them OLD.
            QCOMPARE(t.count(table), stored);
        }
    }

    void importedValues_data()
    {
        QTest::addColumn<QString>("ext");
        QTest::newRow("xlsx") << QStringLiteral("xlsx");
        QTest::newRow("xls") << QStringLiteral("xls");
    }
    void importedValues()
    {
        QFETCH(QString, ext);
        TestDb t;
        // Collects the first column of each result row as text, so codes keep their exact
        // spelling.
        auto codes = [&](const QString &sql) {
            QStringList out;
            for (const auto &row : t.rows(sql))
                out << row.value(0).toString();
            return out;
        };
        CatalogueSpreadsheet::importFile(t.db(), Catalogue::Goods, fixture(QStringLiteral("goods_valid.") + ext));
        const QStringList goods = codes(QStringLiteral("SELECT code FROM packTable ORDER BY id"));
        // Codes are text: the leading zeros of 0012 and all thirteen digits of the long barcode
        // must survive the import.
        QVERIFY2(goods.contains(QStringLiteral("0012")), qPrintable(goods.join(QLatin1Char(' '))));
        QVERIFY(goods.contains(QStringLiteral("4601234567890")));

        CatalogueSpreadsheet::importFile(t.db(), Catalogue::Goods,
                                         fixture(QStringLiteral("goods_negative_weight.") + ext));
        // The third row in id order of the latest goods import must keep its negative tare of -5
        // as written.
        QCOMPARE(codes(QStringLiteral("SELECT tareGr FROM packTable ORDER BY id")).value(2), QStringLiteral("-5"));

        CatalogueSpreadsheet::importFile(t.db(), Catalogue::Goods, fixture(QStringLiteral("goods_long_name.") + ext));
        const auto named = t.rows(QStringLiteral("SELECT name, nameLowerCase FROM packTable ORDER BY id"));
        // The second row's name is exactly 64 characters, and its lower-case copy is derived from
        // the stored name, not from the cell.
        QCOMPARE(named.at(1).at(0).toString().size(), 64);
        QCOMPARE(named.at(1).at(1).toString(), named.at(1).at(0).toString().toLower());

        CatalogueSpreadsheet::importFile(t.db(), Catalogue::Operators, fixture(QStringLiteral("operators_valid.") + ext));
        // Operator codes and PINs are text too, so 007 and 0420 keep their leading zeros.
        QVERIFY(codes(QStringLiteral("SELECT code FROM operatorTable")).contains(QStringLiteral("007")));
        QVERIFY(codes(QStringLiteral("SELECT pin FROM operatorTable")).contains(QStringLiteral("0420")));

        CatalogueSpreadsheet::importFile(t.db(), Catalogue::Tasks, fixture(QStringLiteral("tasks_valid.") + ext));
        // Task numbers stay distinct text in sheet order: 12 and 012 are different entries, and
        // the apostrophe of O'Neil is stored as is.
        QCOMPARE(codes(QStringLiteral("SELECT number FROM taskTable ORDER BY id")),
                 (QStringList{QStringLiteral("A-1"), QStringLiteral("12"), QStringLiteral("012"),
                              QStringLiteral("O'Neil")}));
    }

    void formulaResultIsRead_data()
    {
        QTest::addColumn<QString>("file");
        QTest::newRow("xlsx") << QStringLiteral("goods_formula.xlsx");
        QTest::newRow("xls") << QStringLiteral("goods_formula.xls");
    }
    void formulaResultIsRead()
    {
        QFETCH(QString, file);
        TestDb t;
        CatalogueSpreadsheet::importFile(t.db(), Catalogue::Goods, fixture(file));
        // The subquery picks the second row by id; its maxGr must be the formula's computed
        // result, 50, not the formula itself.
        QCOMPARE(t.rows(QStringLiteral("SELECT maxGr FROM packTable WHERE id = (SELECT MIN(id) + 1 FROM packTable)"))
                     .value(0)
                     .value(0)
                     .toString(),
                 QStringLiteral("50"));
    }

    void exportEmptyCatalogue()
    {
        const auto result = CatalogueSpreadsheet::exportRows(Catalogue::Goods, {});
        // An empty catalogue still writes a workbook: no message is returned, and the file is
        // registered as shown exactly once.
        QVERIFY(result.message.isEmpty());
        QCOMPARE(Spreadsheet::takeShownWorkbooks(), QStringList{result.path});
        XlsxInspect x(result.path);
        QCOMPARE(x.cell(QStringLiteral("A1")).value, QStringLiteral("Код"));
        QCOMPARE(x.cell(QStringLiteral("E1")).value, QStringLiteral("Вес тары, г"));
        // The header cells at both ends, A1 and E1, share the green fill, bold, wrapped text and
        // top alignment.
        for (const char *ref : {"A1", "E1"}) {
            const CellLook c = x.cell(QLatin1String(ref));
            QCOMPARE(c.fill, QStringLiteral("FF00FF00"));
            QVERIFY(c.bold);
            QVERIFY(c.wrap);
            QCOMPARE(c.vAlign, QStringLiteral("top"));
        }
        // The code column is given the "0" number format while the name column stays General.
        QCOMPARE(x.cell(QStringLiteral("A1")).numFmt, QStringLiteral("0"));
        QCOMPARE(x.cell(QStringLiteral("B1")).numFmt, QStringLiteral("General"));
        // With no rows, the first data cell holds the waiting text and the cursor is placed on it.
        QCOMPARE(x.cell(QStringLiteral("A2")).value, QStringLiteral("Пожалуйста, подождите..."));
        QCOMPARE(x.selection, QStringLiteral("A2"));
        // Widths for columns 1 to 5 are compared one by one; only the name column is wider, at 30.
        const double widths[5] = {10, 30, 10, 10, 10};
        for (int c = 1; c <= 5; ++c)
            QCOMPARE(x.width(c), widths[c - 1]);
        QFile::remove(result.path);
    }

    // The rows the page shows go out, and read back into the same catalogue.
    void exportAndImportBack_data()
    {
        QTest::addColumn<Catalogue>("catalogue");
        QTest::addColumn<QString>("insert");
        QTest::addColumn<QString>("lastCell");
        // lastCell is the bottom-right cell of three data rows below the header: goods fill five
        // columns (E4), operators three (C4), tasks seven (G4).
        QTest::newRow("goods")
            << Catalogue::Goods
            << QStringLiteral(
                   "INSERT INTO packTable (isDefault, code, name, nameLowerCase, minGr, maxGr, tareGr) VALUES "
                   "(0, '0012', 'Сыр', 'сыр', '490', '510', '-5'), (0, '4601234567890', 'Мёд', 'мёд', '1', '2', '0'), "
                   "(0, 'A-7', '42', '42', '0', '0', '0')")
            << QStringLiteral("E4");
        QTest::newRow("operators") << Catalogue::Operators
                                   << QStringLiteral(
                                          "INSERT INTO operatorTable (code, name, pin) VALUES ('007', 'Иванова', '0420'), "
                                          "('15', 'Семёнов', '4321'), ('16', 'Петров', '1')")
                                   << QStringLiteral("C4");
        QTest::newRow("tasks")
            << Catalogue::Tasks
            << QStringLiteral("INSERT INTO taskTable (number, quantity, packCode, packName, minGr, maxGr, tareGr) VALUES "
                              "('012', 5, '0012', 'Сыр', '490', '510', '5'), ('12', 7, '77', 'Печенье', '1', '2', '0'), "
                              "('O''Neil', 1, '77', 'Печенье', '1', '2', '0')")
            << QStringLiteral("G4");
    }
    void exportAndImportBack()
    {
        QFETCH(Catalogue, catalogue);
        QFETCH(QString, insert);
        QFETCH(QString, lastCell);
        TestDb t;
        QVERIFY(t.exec(insert));
        // The rows are read the way the page reads them, and all three inserted rows must come
        // back.
        const auto rows = CatalogueSpreadsheet::catalogueRows(t.db(), catalogue);
        QCOMPARE(int(rows.size()), 3);
        const auto exported = CatalogueSpreadsheet::exportRows(catalogue, rows);
        QVERIFY(exported.message.isEmpty());

        XlsxInspect x(exported.path);
        // The selection lands on A5, the first row under the three data rows, and A5 itself must
        // not exist, so nothing is written past the data.
        QCOMPARE(x.selection, QStringLiteral("A5"));
        QVERIFY(x.cell(QStringLiteral("A2")).wrap);
        QVERIFY(x.cell(lastCell).exists);
        QVERIFY(!x.cell(QStringLiteral("A5")).exists);

        // A fresh database receives the import, so only the exported rows can be in it.
        TestDb back;
        const auto imported = CatalogueSpreadsheet::importFile(back.db(), catalogue, exported.path);
        QVERIFY2(imported.message.isEmpty(), qPrintable(imported.message.text));
        QCOMPARE(imported.stored, 3);
        const QString table = QLatin1String(tableOf(catalogue));
        // Only user-visible columns are compared; ids, isDefault and nameLowerCase are left out
        // because the two databases fill them independently.
        const QString columns = catalogue == Catalogue::Goods ? QStringLiteral("code, name, minGr, maxGr, tareGr")
                                : catalogue == Catalogue::Operators
                                    ? QStringLiteral("code, name, pin")
                                    : QStringLiteral("number, quantity, packCode, packName, minGr, maxGr, tareGr");
        const QString select =
            QStringLiteral("SELECT ") + columns + QStringLiteral(" FROM ") + table + QStringLiteral(" ORDER BY id");
        // Comparing in id order checks both values and row order after the round trip.
        QCOMPARE(back.rows(select), t.rows(select));
        QFile::remove(exported.path);
    }
};

// No widgets are created here, so the test runs without a GUI application.
QTEST_GUILESS_MAIN(TestCatalogueSpreadsheet)
#include "tst_CatalogueSpreadsheet.moc"
