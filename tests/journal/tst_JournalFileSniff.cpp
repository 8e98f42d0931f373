// Which files the express page lists as journals: what the program writes as a journal and what a
// scale sends are in; the program's own reports, catalogues, other JSON and damaged files are out;
// and the decision reads only the file's beginning.
#include "TestDatabase.h"
#include "TestSupport.h"

#include "base/Progress.h"
#include "journal/JournalFileSniff.h"
#include "journal/JournalImport.h"
#include "journal/Reports.h"
#include "output/JournalSpreadsheet.h"
#include "output/JsonExport.h"
#include "output/ReportSpreadsheets.h"
#include "sheet/Spreadsheet.h"

#include <QFile>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <QTest>

namespace {

// One registration as a scale sends it, ending in a "weightGr" member; the rows below splice it
// into pages, so every row meant to count as a journal has an object that reaches its weight.
const QByteArray kRegistration = "{\"scalesCode\": \"12\", \"id\": 1, \"datetime\": \"2024-03-05 10:00:30\", "
                                 "\"packName\": \"Сахар\", \"weightGr\": 480, \"minGr\": 490, \"maxGr\": 510}";

// Path of a checked-in file under the fixtures folder; the adjacent-literal join with "/" needs
// VESOTREK_TEST_FIXTURES to expand to a string literal.
QString fixture(const QString &name)
{
    return QStringLiteral(VESOTREK_TEST_FIXTURES "/") + name;
}

} // namespace

// Tells journal files from others by content and name; the slots share one temporary folder,
// m_dir, where written files stay until the test object is destroyed, so names must differ when
// contents should not collide.
class TestJournalFileSniff : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

    // Writes bytes under the given name in the shared folder and returns the full path; a failed
    // open or a short write aborts the whole run, since any later check of that path would test
    // the wrong bytes.
    QString write(const QString &name, const QByteArray &bytes)
    {
        const QString path = m_dir.filePath(name);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
            qFatal("cannot write %s", qPrintable(path));
        return path;
    }

private slots:
    // Raw heads and whether they count as a JSON journal page: an array named reportTable counts
    // even when empty, an array whose object reaches "weightGr" counts whatever its name, while
    // arrays of numbers, other empty arrays, a top-level array and a head cut before the weight do
    // not.
    void jsonHeads_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("journal");
        QTest::newRow("a scale's journal page") << "{\"reportTable\":[" + kRegistration + "]}" << true;
        QTest::newRow("pretty, CR LF") << "{\r\n  \"reportTable\": [\r\n    " + kRegistration + "\r\n  ]\r\n}" << true;
        QTest::newRow("an empty page of the journal") << QByteArray("{\"reportTable\": [\r\n]}") << true;
        // The "]}" inside a string and the nested meta object must be stepped over as text and
        // nesting, not read as the end of the document, before reportTable is found.
        QTest::newRow("other members first")
            << "{\"count\": 1, \"from\": \"2024-03-05\", \"meta\": {\"a\": [1, {\"b\": \"]}\"}]}, \"reportTable\":["
                   + kRegistration + "]}"
            << true;
        QTest::newRow("quotes and brackets in texts before the weight")
            << QByteArray("{\"r\":[{\"packName\":\"a\\\"]}{[\",\"x\":{\"y\":[1,2]},\"weightGr\":1}]}") << true;
        QTest::newRow("the goods report saved as JSON")
            << QByteArray("{\"packTable\":[{\"packCode\":\"1\",\"sumWeight\":\"1,010\",\"quantity\":\"2\"}]}") << false;
        QTest::newRow("an empty array of another name") << QByteArray("{\"packTable\": []}") << false;
        QTest::newRow("an array of numbers") << QByteArray("{\"reportTable\": [1, 2]}") << false;
        QTest::newRow("no array") << QByteArray("{\"a\": 1}") << false;
        QTest::newRow("an empty object") << QByteArray("{}") << false;
        QTest::newRow("a top-level array") << "[" + kRegistration + "]" << false;
        QTest::newRow("cut before the weight")
            << QByteArray("{\"reportTable\":[{\"scalesCode\":\"12\",\"id\":1,") << false;
        QTest::newRow("not JSON") << QByteArray("scalesCode;weightGr\n12;480\n") << false;
        QTest::newRow("empty") << QByteArray() << false;
        // Three bytes of a UTF-8 byte order mark before the brace still give a journal.
        QTest::newRow("UTF-8 mark") << "\xEF\xBB\xBF{\"reportTable\":[" + kRegistration + "]}" << true;
    }
    void jsonHeads()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, journal);
        // Only a false positive fails: a prefix of a real journal may well return false, as the
        // cut-before-the-weight row shows, and for the empty row the loop runs zero times.
        QCOMPARE(looksLikeJsonJournal(bytes), journal);
        // A cut anywhere never turns a file into a journal it is not, nor crashes.
        for (qsizetype cut = 0; cut < bytes.size(); ++cut)
            if (looksLikeJsonJournal(QByteArrayView(bytes).first(cut)))
                QVERIFY2(journal, qPrintable(QString::number(cut)));
    }

    // Each row names a file, its bytes and the JournalFileKind expected, stored as an int and
    // compared as an int in files().
    void files_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("bytes"); // empty: a fixture of the same name
        QTest::addColumn<int>("kind");
        const int none = int(JournalFileKind::None), json = int(JournalFileKind::Json),
                  workbook = int(JournalFileKind::Workbook);
        // Little-endian UTF-16 with a byte order mark, so the second row checks that a page in
        // another encoding is still seen as Json.
        QStringEncoder utf16(QStringEncoder::Utf16LE, QStringEncoder::Flag::WriteBom);
        const QByteArray page = "{\"reportTable\":[" + kRegistration + "]}";
        QTest::newRow("journal page") << "reportTable1.json" << page << json;
        QTest::newRow("UTF-16 journal") << "utf16.json" << QByteArray(utf16(QString::fromUtf8(page))) << json;
        // The same page bytes give None under "DATA.JSON", "journal.txt" and "page.xlsx": the
        // name's extension takes part in the decision, case-sensitively, as these rows show.
        QTest::newRow("extension in capitals") << "DATA.JSON" << page << none;
        QTest::newRow("journal text under another name") << "journal.txt" << page << none;
        // Empty bytes select a fixture of the same name in the spreadsheets folder: a journal
        // header counts even with no data rows, but a header with a blank cell, a goods catalogue,
        // a truncated workbook or text named .xlsx does not.
        QTest::newRow("journal sheet .xlsx") << "journal_valid.xlsx" << QByteArray() << workbook;
        QTest::newRow("journal sheet .xls") << "journal_valid.xls" << QByteArray() << workbook;
        QTest::newRow("header only .xlsx") << "journal_no_data.xlsx" << QByteArray() << workbook;
        QTest::newRow("header with a blank .xlsx") << "journal_bad_header.xlsx" << QByteArray() << none;
        QTest::newRow("header with a blank .xls") << "journal_bad_header.xls" << QByteArray() << none;
        QTest::newRow("goods catalogue .xlsx") << "goods_valid.xlsx" << QByteArray() << none;
        QTest::newRow("goods catalogue .xls") << "goods_valid.xls" << QByteArray() << none;
        QTest::newRow("cut workbook") << "truncated.xlsx" << QByteArray() << none;
        QTest::newRow("text named .xlsx") << "bad.xlsx" << QByteArray() << none;
        QTest::newRow("JSON named .xlsx") << "page.xlsx" << page << none;
    }
    void files()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, bytes);
        QFETCH(int, kind);
        const QString path = bytes.isEmpty() ? fixture(QStringLiteral("spreadsheets/") + name) : write(name, bytes);
        QVERIFY(QFileInfo::exists(path));
        QCOMPARE(int(journalFileKind(path)), kind);
    }

    // The program's own files: the journal it saves (workbook and JSON) is listed, the reports it
    // shows and saves are not (opening the express report gave the format message).
    void whatTheProgramWrites()
    {
        // The files below are written in the Russian number and time format; this slot does not
        // reset it.
        setUserFormat(russianFormat());
        TestDatabase t;
        SilentProgress progress;
        // Gives the database rows, so every export below writes real data; stored > 0 keeps the
        // checks from passing on empty files.
        const ImportResult imported =
            ImportJournalFile(t.db, fixture(QStringLiteral("journal/four_registrations.json")), progress);
        QVERIFY(imported.stored > 0);

        const QString journalSheet = m_dir.filePath(QStringLiteral("Журнал.xlsx"));
        ExportJournalSpreadsheet(t.db, journalSheet, QStringLiteral("Журнал взвешиваний"), progress);
        const QString journalJson = m_dir.filePath(QStringLiteral("Журнал.json"));
        ExportJournalJson(t.db, journalJson, progress);

        // Each report is built in the database before its export is called.
        MakeExpressReport(t.db, progress);
        const QString express = m_dir.filePath(QStringLiteral("Экспресс-отчет.xlsx"));
        ExportExpressSpreadsheet(t.db, progress, express);
        MakeGoodsReport(t.db, QStringLiteral("<Все>"), progress);
        MakeOperatorReport(t.db, QStringLiteral("<Все>"), progress);
        const QString goodsSheet = m_dir.filePath(QStringLiteral("Товары.xlsx"));
        ExportGoodsReportSpreadsheet(t.db, goodsSheet, QStringLiteral("Отчет по товарам"), QStringLiteral("<Все>"),
                                     progress);
        const QString operatorSheet = m_dir.filePath(QStringLiteral("Операторы.xlsx"));
        ExportOperatorReportSpreadsheet(t.db, operatorSheet, QStringLiteral("Отчет по операторам"),
                                        QStringLiteral("<Все>"), progress);
        const QString goodsJson = m_dir.filePath(QStringLiteral("Товары.json"));
        ExportGoodsReportJson(t.db, goodsJson, progress);
        const QString operatorJson = m_dir.filePath(QStringLiteral("Операторы.json"));
        ExportOperatorReportJson(t.db, operatorJson, progress);
        Spreadsheet::takeShownWorkbooks();

        QCOMPARE(journalFileKind(journalSheet), JournalFileKind::Workbook);
        QCOMPARE(journalFileKind(journalJson), JournalFileKind::Json);
        // Each report must exist first, so a None result cannot come from a file that was never
        // written.
        for (const QString &report : {express, goodsSheet, operatorSheet, goodsJson, operatorJson}) {
            QVERIFY2(QFileInfo::exists(report), qPrintable(report));
            QVERIFY2(journalFileKind(report) == JournalFileKind::None, qPrintable(report));
        }
    }

    // A journal of many megabytes is told from its head: the test of one file reads a bounded
    // part of it, so a folder of big journals lists as fast as one of small ones. (A file whose
    // first registration lies past the bound is not listed; "Открыть…" still opens it.)
    void decidesFromTheHead()
    {
        // Repeats the registration until the page passes 8 MiB, far more than the head the sniff
        // reads.
        QByteArray big = "{\"reportTable\":[" + kRegistration;
        while (big.size() < 8 * 1024 * 1024)
            big += ",\n" + kRegistration;
        big += "]}";
        QCOMPARE(journalFileKind(write(QStringLiteral("big.json"), big)), JournalFileKind::Json);
        // Broken after the head: still listed, the import says what is wrong when it is opened.
        big.chop(2);
        // With the closing "]}" chopped the file is no longer valid JSON, yet it is still listed
        // as Json, since only its head is read.
        QCOMPARE(journalFileKind(write(QStringLiteral("cut.json"), big)), JournalFileKind::Json);

        // A packName twice kJournalSniffBytes long pushes "weightGr" past the bytes read, so this
        // valid journal comes out None.
        const QByteArray padded =
            "{\"reportTable\":[{\"packName\":\"" + QByteArray(2 * kJournalSniffBytes, 'x') + "\",\"weightGr\":1}]}";
        QCOMPARE(journalFileKind(write(QStringLiteral("padded.json"), padded)), JournalFileKind::None);
    }
};

// Runs every private slot with its data rows; the .moc include supplies the meta-object code for
// the class declared in this .cpp file.
QTEST_MAIN(TestJournalFileSniff)
#include "tst_JournalFileSniff.moc"
