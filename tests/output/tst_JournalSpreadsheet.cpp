/*
 * Tests the weighing journal's spreadsheet export and import. ExportJournalSpreadsheet writes a
 * workbook from reportTable, and XlsxInspect and SheetReader then check its cells: text, number
 * format, fill, font, column widths and row order. roundTrip feeds that workbook back through
 * ImportJournalSpreadsheet into a fresh TestDb. Every slot builds its own TestDb and
 * QTemporaryDir. init sets a Russian user locale and drains the list of shown workbooks before
 * each slot, so takeShownWorkbooks reports only the current export. The import tests also read
 * fixture workbooks in both xlsx and xls form and check the code, caption, text and row count they
 * leave.
 */
#include "TestDb.h"
#include "TestSupport.h"
#include "XlsxInspect.h"
#include "base/Error.h"
#include "base/UserFormat.h"
#include "journal/JournalSpreadsheetImport.h"
#include "output/JournalSpreadsheet.h"
#include "sheet/SheetReader.h"
#include "sheet/Spreadsheet.h"
#include "sheet/WorkbookPacking.h"

#include <QTemporaryDir>
#include <QtTest>

namespace {

// Every export gets this fixed moment, so the stamp in A2 is predictable: 05.03.2024 09:07:03 in
// Russian format.
const QDateTime kNow(QDate(2024, 3, 5), QTime(9, 7, 3));

// Binds the values in the order of the fourteen listed columns. A failed insert records a failure
// in the running slot but only returns from this helper.
void addRow(const TestDb &t, const QVariantList &values)
{
    QVERIFY(t.exec(QStringLiteral("INSERT INTO reportTable (regId, number, datetime, scalesCode, operatorCode, operatorName, "
                                  "taskNumber, taskQuantity, packCode, packName, weightGr, minGr, maxGr, tareGr) "
                                  "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
                   values));
}

// Three rows: leading-zero codes, a row of nulls, a negative weight; stored out of the view's
// order so the export has to sort them.
void addThreeRows(const TestDb &t)
{
    // Sorted by scalesCode and then number, this row (0012, 2) lands on sheet row 6, after the
    // null-regId row (0012, 1).
    addRow(t, {7, 2, QStringLiteral("2024-03-01 08:00:47"), QStringLiteral("0012"), QStringLiteral("007"),
               QStringLiteral("Иванова Анна"), QStringLiteral("0042"), 100, QStringLiteral("000123"),
               QStringLiteral("Сыр «Российский»"), 1500, 495, 505, 5});
    // regId, task and all gram columns are null, and datetime is a millisecond count kept as text.
    // The export shows null grams as 0 and leaves taskQuantity empty.
    addRow(t, {QVariant(), 1, QStringLiteral("1709280047000"), QStringLiteral("0012"), QStringLiteral("15"),
               QStringLiteral("Семёнов Пётр"), QVariant(), QVariant(), QStringLiteral("77"), QStringLiteral("Печенье"),
               QVariant(), QVariant(), QVariant(), QVariant()});
    // Scale 0103 sorts after 0012 as text, so this row comes last on sheet row 7. Its negative
    // weight and minimum test sign handling.
    addRow(t, {9, 1, QStringLiteral("05.03.2024 10:00:00"), QStringLiteral("0103"), QStringLiteral("15"),
               QStringLiteral("Семёнов Пётр"), QStringLiteral("T-1"), 5, QStringLiteral("77"),
               QStringLiteral("Печенье"), -1500, -50, 205, 0});
}

} // namespace

class TestJournalSpreadsheet : public QObject
{
    Q_OBJECT
private slots:
    void init()
    {
        // The Russian locale makes the decimal separator a comma, which later checks such as "1,5"
        // and "0,000" rely on.
        setUserLocale(QLocale(QLocale::Russian, QLocale::Russia));
        // Drains any workbooks recorded by an earlier slot, so each test sees only its own.
        Spreadsheet::takeShownWorkbooks();
    }
    void cleanupTestCase() { resetUserFormat(); }

    // Layout with no data: title in row 1, timestamp in row 2, blank row 3, header in row 4, and
    // the end marker directly in row 5.
    void exportEmptyJournal()
    {
        TestDb t;
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("journal.xlsx"));
        SilentProgress progress;
        QVERIFY(ExportJournalSpreadsheet(t.db(), path, QStringLiteral("Журнал взвешиваний"), progress, kNow));
        QCOMPARE(Spreadsheet::takeShownWorkbooks(), QStringList{path});

        XlsxInspect x(path);
        QVERIFY(x.ok);
        QCOMPARE(x.cell(QStringLiteral("A1")).value, QStringLiteral("Журнал взвешиваний"));
        QCOMPARE(x.cell(QStringLiteral("A2")).value, QStringLiteral("Дата формирования документа: 05.03.2024 09:07:03"));
        QVERIFY(!x.cell(QStringLiteral("A3")).exists);
        QCOMPARE(x.cell(QStringLiteral("A4")).value, QStringLiteral("Код весов"));
        QCOMPARE(x.cell(QStringLiteral("M4")).value, QStringLiteral("Вес тары, кг"));
        QCOMPARE(x.cell(QStringLiteral("A5")).value, QStringLiteral("Конец документа"));
        // The selection is placed on the first row below the end marker.
        QCOMPARE(x.selection, QStringLiteral("A6"));
        // Row 1 yellow, size 14, bold across A:M (the empty cells too); rows 4 and 5 silver, bold.
        for (const char *ref : {"A1", "M1"}) {
            const CellLook c = x.cell(QLatin1String(ref));
            QVERIFY2(c.exists, ref);
            QCOMPARE(c.fill, QStringLiteral("FFFFFF00"));
            QVERIFY(c.bold);
            QCOMPARE(c.size, 14.0);
        }
        for (const char *ref : {"A4", "M4", "A5", "M5"}) {
            const CellLook c = x.cell(QLatin1String(ref));
            QVERIFY2(c.exists, ref);
            QCOMPARE(c.fill, QStringLiteral("FFC0C0C0"));
            QVERIFY(c.bold);
            QCOMPARE(c.size, 11.0);
        }
        QVERIFY(x.cell(QStringLiteral("A2")).fill.isEmpty());
        // Column widths and number formats (the kilogram format shows as 0,000 to a Russian user).
        const double widths[13] = {18, 18, 20, 18, 25, 18, 18, 18, 25, 15, 15, 15, 15};
        // Widths are compared per column from A (1) to M (13) against the table above.
        for (int c = 1; c <= 13; ++c)
            QCOMPARE(x.width(c), widths[c - 1]);
        QCOMPARE(x.cell(QStringLiteral("A4")).numFmt, QStringLiteral("@"));
        QCOMPARE(x.cell(QStringLiteral("C4")).numFmt, QStringLiteral("dd-mm-yyyy hh:mm:ss"));
        QCOMPARE(x.cell(QStringLiteral("E4")).numFmt, QStringLiteral("General"));
        QCOMPARE(x.cell(QStringLiteral("J4")).numFmt, QStringLiteral("0.000"));
        // The stored format stays 0.000; kilogramFormatText gives the text a user sees with the
        // locale's separator.
        QCOMPARE(Spreadsheet::kilogramFormatText(), QStringLiteral("0,000"));
    }

    void exportThreeRows()
    {
        TestDb t;
        addThreeRows(t);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("journal.xlsx"));
        SilentProgress progress;
        // The return value goes unchecked here because exportEmptyJournal already checks it.
        ExportJournalSpreadsheet(t.db(), path, QStringLiteral("Журнал взвешиваний"), progress, kNow);

        XlsxInspect x(path);
        // Streamed sheets carry their texts inline.
        QCOMPARE(x.cell(QStringLiteral("A5")).type, QStringLiteral("inlineStr"));
        // Order: scalesCode, then number.
        QCOMPARE(x.cell(QStringLiteral("B5")).value, QStringLiteral("0")); // null regId
        // Row 5 holds (0012, 1) and row 6 holds (0012, 2), so B6 carries regId 7.
        QCOMPARE(x.cell(QStringLiteral("B6")).value, QStringLiteral("7"));
        QCOMPARE(x.cell(QStringLiteral("A7")).value, QStringLiteral("0103"));
        QCOMPARE(x.cell(QStringLiteral("A5")).value, QStringLiteral("0012"));
        QCOMPARE(x.cell(QStringLiteral("A5")).numFmt, QStringLiteral("@"));
        QCOMPARE(x.cell(QStringLiteral("H6")).value, QStringLiteral("000123"));
        QCOMPARE(x.cell(QStringLiteral("C6")).value, QStringLiteral("2024-03-01 08:00:47"));
        QVERIFY(!x.cell(QStringLiteral("G5")).exists); // null taskQuantity
        QCOMPARE(x.cell(QStringLiteral("G6")).value, QStringLiteral("100"));
        QCOMPARE(x.cell(QStringLiteral("J5")).value, QStringLiteral("0")); // null grams
        // 1500 grams are divided by 1000 and stored as the number 1.5, kept under the 0.000
        // format.
        QCOMPARE(x.cell(QStringLiteral("J6")).value.toDouble(), 1.5);
        QCOMPARE(x.cell(QStringLiteral("J6")).numFmt, QStringLiteral("0.000"));
        QCOMPARE(x.cell(QStringLiteral("J7")).value.toDouble(), -1.5); // negative grams
        // minGr -50 becomes -0.05 kg by the same division.
        QCOMPARE(x.cell(QStringLiteral("K7")).value.toDouble(), -0.05);
        QCOMPARE(x.cell(QStringLiteral("A8")).value, QStringLiteral("Конец документа"));
        QCOMPARE(x.cell(QStringLiteral("M8")).fill, QStringLiteral("FFC0C0C0"));
        QVERIFY(x.cell(QStringLiteral("M8")).bold);
        // Row 9 is empty. The selection sits there, one row below the end marker in row 8.
        QVERIFY(x.cell(QStringLiteral("A9")).value.isEmpty());
        QCOMPARE(x.selection, QStringLiteral("A9"));
        QVERIFY(x.cell(QStringLiteral("A6")).fill.isEmpty());

        // The reader sees the same sheet.
        const SheetData data = SheetReader::readUsedRange(path);
        // 8 used rows: title, date, blank, header, three data rows and the end marker. The 13
        // columns run from A to M.
        QCOMPARE(data.rowCount(), 8);
        QCOMPARE(data.columnCount(), 13);
        QCOMPARE(data.text(5, 1), QStringLiteral("0012"));
        // SheetReader indexes from 1; J6 is shown as text with the locale's comma.
        QCOMPARE(data.text(6, 10), QStringLiteral("1,5"));
        QCOMPARE(data.text(7, 10), QStringLiteral("-1,5"));
        // G6, taskQuantity 100, is read back as a number cell, not as text.
        QCOMPARE(data.at(6, 7).kind, SheetCell::Number);
    }

    // Export, then import: the same registrations come back (codes keep their zeros, kilograms
    // become grams, the running id replaces the scale's).
    void roundTrip_data()
    {
        QTest::addColumn<QString>("language");
        QTest::newRow("comma") << QStringLiteral("ru_RU");
        QTest::newRow("full stop") << QStringLiteral("en_US");
    }
    void roundTrip()
    {
        QFETCH(QString, language);
        // Runs once with a comma and once with a full stop as the separator. The import must bring
        // back the same grams either way.
        setUserLocale(QLocale(language));
        TestDb t;
        addThreeRows(t);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("journal.xlsx"));
        SilentProgress progress;
        ExportJournalSpreadsheet(t.db(), path, QStringLiteral("Журнал"), progress, kNow);

        TestDb back;
        // Code 0 with an empty text means the import succeeded.
        const SpreadsheetImportResult result = ImportJournalSpreadsheet(back.db(), path, progress);
        QCOMPARE(result.code, 0);
        QVERIFY(result.text.isEmpty());
        // The null-weight row weighs 0 and is refused; the other two come back.
        const auto rows = back.rows(QStringLiteral(
            "SELECT regId, number, datetime, scalesCode, operatorCode, taskNumber, taskQuantity, packCode, weightGr, "
            "minGr, maxGr, tareGr, weightKg, minKg FROM reportTable ORDER BY id"));
        // The regIds come back as 1 and 2, replacing 7 and 9. The weightKg and minKg texts are
        // built with the user's current separator, hence sep.
        QCOMPARE(rows.size(), 2);
        const QString sep = userFormat().decimal();
        QCOMPARE(rows[0], (QVariantList{1, 7, QStringLiteral("2024-03-01 08:00:47"), QStringLiteral("0012"),
                                        QStringLiteral("007"), QStringLiteral("0042"), 100, QStringLiteral("000123"),
                                        1500, 495, 505, 5, QString(QStringLiteral("1") + sep + QStringLiteral("500")),
                                        QString(QStringLiteral("0") + sep + QStringLiteral("495"))}));
        QCOMPARE(rows[1], (QVariantList{2, 9, QStringLiteral("05.03.2024 10:00:00"), QStringLiteral("0103"),
                                        QStringLiteral("15"), QStringLiteral("T-1"), 5, QStringLiteral("77"), -1500,
                                        -50, 205, 0, QString(QStringLiteral("-1") + sep + QStringLiteral("500")),
                                        QString(QStringLiteral("-0") + sep + QStringLiteral("050"))}));
        // Two distinct pack codes (000123, 77) and two operator codes (007, 15) survive in the
        // derived tables.
        QCOMPARE(back.count(QStringLiteral("regsPackTable")), 2);
        QCOMPARE(back.count(QStringLiteral("regsOperatorTable")), 2);
    }

    // A long sheet is packed in blocks on several threads; unpacked, every part of the workbook
    // holds the same bytes as when packed on one thread.
    void blockPackingKeepsTheContent()
    {
        TestDb t;
        {
            QSqlDatabase db = t.db();
            // The 20000 inserts run in one transaction.
            db.transaction();
            for (int i = 0; i < 20000; ++i)
                addRow(t, {i + 1, i + 1, QStringLiteral("2024-03-01 08:%1:00").arg(i % 60, 2, 10, QLatin1Char('0')),
                           QStringLiteral("%1").arg(i % 4 + 1, 4, 10, QLatin1Char('0')), QString::number(i % 300),
                           QStringLiteral("Оператор номер %1").arg(i % 300), QStringLiteral("T-%1").arg(i % 40), 100,
                           QString::number(i % 500), QStringLiteral("Товар фасованный номер %1").arg(i % 500),
                           480 + i % 41, 490, 510, 5});
            db.commit();
        }
        QTemporaryDir dir;
        SilentProgress progress;
        const QString onePath = dir.filePath(QStringLiteral("one.xlsx"));
        const QString blocksPath = dir.filePath(QStringLiteral("blocks.xlsx"));
        // The reference file is packed on one thread. The second export turns block packing on.
        WorkbookPacking::setBlocksForTests(false);
        ExportJournalSpreadsheet(t.db(), onePath, QStringLiteral("Журнал"), progress, kNow);
        WorkbookPacking::setBlocksForTests(true);
        // The counter must grow across the second export, which proves block packing was really
        // used.
        const int before = WorkbookPacking::streamsPackedInBlocks();
        ExportJournalSpreadsheet(t.db(), blocksPath, QStringLiteral("Журнал"), progress, kNow);
        QVERIFY(WorkbookPacking::streamsPackedInBlocks() > before);

        // Unpacks every zip entry into a name-to-bytes map with libzip. Any entry that reads short
        // or runs past its stated size becomes "damaged", so a corrupt stream cannot match.
        auto parts = [](const QString &path) {
            QMap<QString, QByteArray> out;
            int error = 0;
            zip_t *zip = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY, &error);
            if (!zip)
                return out;
            for (zip_int64_t i = 0; i < zip_get_num_entries(zip, 0); ++i) {
                zip_stat_t st;
                zip_stat_index(zip, i, 0, &st);
                zip_file_t *f = zip_fopen_index(zip, i, 0);
                QByteArray data(qsizetype(st.size), Qt::Uninitialized);
                // A damaged stream or a wrong checksum reads short.
                const zip_int64_t read = f ? zip_fread(f, data.data(), st.size) : -1;
                char extra;
                // A second read returning 0 bytes proves the stream ends exactly at st.size.
                const bool atEnd = f && zip_fread(f, &extra, 1) == 0;
                if (f)
                    zip_fclose(f);
                out.insert(QString::fromUtf8(st.name),
                           read == zip_int64_t(st.size) && atEnd ? data : QByteArray("damaged"));
            }
            zip_close(zip);
            return out;
        };
        const QMap<QString, QByteArray> one = parts(onePath);
        const QMap<QString, QByteArray> blocks = parts(blocksPath);
        // A sheet part over 4 MiB ensures the block run split it into more than one block.
        QVERIFY2(one.value(QStringLiteral("xl/worksheets/sheet1.xml")).size() > 4 * 1024 * 1024, // several blocks
                 qPrintable(QString::number(one.value(QStringLiteral("xl/worksheets/sheet1.xml")).size())));
        // Both archives must hold the same entry names before their contents are compared.
        QCOMPARE(blocks.keys(), one.keys());
        for (const QString &name : one.keys()) {
            if (name == QLatin1String("docProps/core.xml"))
                continue; // stamped with the time of writing
            QVERIFY2(blocks.value(name) == one.value(name), qPrintable(name));
        }
    }

    void checkNumberText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        // CheckNumberText rounds to three decimals and pads to three digits. For example, 1,2346
        // gives 1,235.
        QTest::newRow("1,5") << QStringLiteral("1,5") << QStringLiteral("1,500");
        QTest::newRow("1,2346") << QStringLiteral("1,2346") << QStringLiteral("1,235");
        QTest::newRow("0,4996") << QStringLiteral("0,4996") << QStringLiteral("0,500");
        // A half rounds away from zero: 1,0005 gives 1,001 and -0,0005 gives -0,001.
        QTest::newRow("half up") << QStringLiteral("1,0005") << QStringLiteral("1,001");
        QTest::newRow("negative half") << QStringLiteral("-0,0005") << QStringLiteral("-0,001");
        QTest::newRow("-0,5") << QStringLiteral("-0,5") << QStringLiteral("-0,500");
        QTest::newRow("integer") << QStringLiteral("12") << QStringLiteral("12,000");
        QTest::newRow("tiny") << QStringLiteral("0,0004") << QStringLiteral("0,000");
        QTest::newRow("empty") << QString() << QString();
        // With the Russian locale only the comma is accepted. A full stop, letters or an empty
        // text must throw.
        QTest::newRow("full stop") << QStringLiteral("1.5") << QString();
        QTest::newRow("letters") << QStringLiteral("1,5кг") << QString();
    }
    void checkNumberText()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        // An empty expectation marks a row that must throw "Некорректное число: " followed by the
        // input.
        if (expected.isEmpty()) {
            try {
                CheckNumberText(text);
                QFAIL("no error");
            } catch (const VesotrekError &e) {
                QCOMPARE(e.text(), QStringLiteral("Некорректное число: ") + text);
            }
        } else {
            QCOMPARE(CheckNumberText(text), expected);
        }
    }

    void importFixtures_data()
    {
        QTest::addColumn<QString>("file");
        // The same fixture content is read from both the xlsx and the xls file.
        for (const char *ext : {"xlsx", "xls"})
            QTest::newRow(ext) << QStringLiteral("journal_valid.") + QLatin1String(ext);
    }
    void importFixtures()
    {
        QFETCH(QString, file);
        TestDb t;
        SilentProgress progress;
        const SpreadsheetImportResult result =
            ImportJournalSpreadsheet(t.db(), fixturePath(QStringLiteral("spreadsheets/") + file), progress);
        QCOMPARE(result.code, 0);
        const auto rows = t.rows(QStringLiteral(
            "SELECT regId, number, datetime, scalesCode, packCode, weightGr FROM reportTable ORDER BY id"));
        QCOMPARE(rows.size(), 11);
        // The import renumbers regIds from 1 to 11 in id order.
        for (int i = 0; i < rows.size(); ++i)
            QCOMPARE(rows[i][0].toInt(), i + 1);
        QCOMPARE(rows[0][3].toString(), QStringLiteral("007"));
        QCOMPARE(rows[0][4].toString(), QStringLiteral("000123"));
        // The fixture stores this as a date cell. Its fraction is rounded to the nearest second
        // before it becomes text.
        QCOMPARE(rows[1][2].toString(), QStringLiteral("2024-03-01 08:00:47")); // a date cell, rounded to its second
        QCOMPARE(rows[1][5].toInt(), 500);                                      // 0,4996
        QCOMPARE(rows[4][5].toInt(), 1235);                                     // 1,2346
        QCOMPARE(rows[7][5].toInt(), 203);                                      // 0,2034
        // The fixture holds three distinct packs and two distinct operators.
        QCOMPARE(t.count(QStringLiteral("regsPackTable")), 3);
        QCOMPARE(t.count(QStringLiteral("regsOperatorTable")), 2);
    }

    void importFailures_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("rows");
        for (const char *ext : {"xlsx", "xls"}) {
            const QString e = QLatin1String(ext);
            // Each row lists file, result code, caption, text, and the number of rows left in
            // reportTable. 3 means the seeded rows were kept.
            QTest::newRow(qPrintable(QStringLiteral("bad header ") + e))
                << QStringLiteral("journal_bad_header.") + e << -1 << QStringLiteral("Ошибка открытия файла")
                << QStringLiteral("Неверный формат файла журнала взвешиваний") << 3;
            // The header is accepted, so the journal is replaced. The error text ends with the
            // offending text, which is empty here.
            QTest::newRow(qPrintable(QStringLiteral("empty weight ") + e))
                << QStringLiteral("journal_empty_weight.") + e << -1 << QStringLiteral("Ошибка")
                << QStringLiteral("Некорректное число: ") << 2;
            // A valid header with no data rows succeeds with code 0 and leaves the table empty.
            QTest::newRow(qPrintable(QStringLiteral("no data ") + e))
                << QStringLiteral("journal_no_data.") + e << 0 << QString() << QString() << 0;
            QTest::newRow(qPrintable(QStringLiteral("not a workbook ") + e))
                << QStringLiteral("bad.") + e << -1 << QStringLiteral("Ошибка")
                << SheetReader::cannotReadText(fixturePath(QStringLiteral("spreadsheets/bad.") + e)) << 3;
        }
    }
    void importFailures()
    {
        QFETCH(QString, file);
        QFETCH(int, code);
        QFETCH(QString, caption);
        QFETCH(QString, text);
        QFETCH(int, rows);
        TestDb t;
        // The journal of the last import is replaced once the file shows a journal's header; a
        // file that cannot be read or has no header leaves it as it was.
        addThreeRows(t);
        SilentProgress progress;
        const SpreadsheetImportResult result =
            ImportJournalSpreadsheet(t.db(), fixturePath(QStringLiteral("spreadsheets/") + file), progress);
        QCOMPARE(result.code, code);
        QCOMPARE(result.caption, caption);
        QCOMPARE(result.text, text);
        QCOMPARE(t.count(QStringLiteral("reportTable")), rows);
    }
};

// Runs the slots without a GUI application.
QTEST_GUILESS_MAIN(TestJournalSpreadsheet)
#include "tst_JournalSpreadsheet.moc"
