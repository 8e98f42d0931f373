/*
 * Tests the journal import. Each test writes JSON files into the folder of a JournalTestDb, runs
 * the folder import, the single-file import or the several-file import, and reads back the journal
 * table and the goods and operator lists that the import rebuilds. The tests cover the
 * registration check, reading each field by its JSON type, text encodings, kilogram texts,
 * skipping of bad files, the order of downloaded files and bounded progress steps. The time zone
 * is set to UTC once for all tests, and the Russian user format is set again before each test.
 */
#include "JournalTestDb.h"

#include "base/ChunkedProgress.h"
#include "journal/JournalImport.h"
#include "journal/JournalText.h"
#include "journal/Registration.h"

#include <QFile>
#include <QStringEncoder>
#include <QtTest>

#include <ctime>

namespace {

// QVERIFY inside this helper only returns from the helper. The failure is still recorded against
// the running test.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// Wraps JSON members in braces. For example, element("\"a\":1") gives {"a":1}.
QByteArray element(const QByteArray &members)
{
    return "{" + members + "}";
}

// Builds {"reportTable":[e1,e2,...]}. A comma goes only before the second and later elements, so
// an empty list gives {"reportTable":[]}.
QByteArray page(const QList<QByteArray> &elements)
{
    QByteArray out = "{\"reportTable\":[";
    for (int i = 0; i < elements.size(); ++i)
        out += (i ? "," : "") + elements[i];
    return out + "]}";
}

// The smallest set of members that passes CheckRegistration: weight 500 g inside 490..510, with a
// readable text date.
const QByteArray kBase = "\"datetime\":\"2024-03-05 08:00:00\",\"weightGr\":500,\"minGr\":490,\"maxGr\":510";

// The columns in the order the expected rows of readsFieldsByTheirReaders list them, joined with
// '|'.
const QString kColumns =
    QStringLiteral("regId, number, datetime, scalesCode, taskNumber, taskQuantity, packCode, packName, "
                   "operatorCode, operatorName, weightGr, minGr, maxGr, tareGr, weightKg, minKg, maxKg, tareKg");

// Records every showProgress call as "text total determinate", with the flag written as 1 or 0. It
// also counts steps and hide requests, so tests can check how many updates an import makes.
struct RecordingProgress : Progress {
    QStringList shown;
    int steps = 0;
    int hides = 0;
    void showProgress(int total, const QString &text, bool determinate) override
    {
        shown << QStringLiteral("%1 %2 %3").arg(text).arg(total).arg(determinate);
    }
    void stepProgress() override { ++steps; }
    void hideProgressLater() override { ++hides; }
};

} // namespace

class tst_JournalImport : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // The millisecond dates in checkRegistration_data are chosen against UTC midnight, so the
        // process time zone must be UTC before any of them is read.
        qputenv("TZ", "UTC");
        tzset();
    }
    // Some tests switch to the full-stop format. Resetting before each test keeps the comma
    // separator that the expected kilogram texts use.
    void init() { setUserFormat(russianFormat()); }
    void cleanupTestCase() { resetUserFormat(); }

    // A result of 0 means the registration is accepted and -1 means it is refused. In these rows a
    // weight of exactly 0 is refused but -5 is not, crossed limits (500 > 400) are refused, and
    // equal limits are accepted.
    void checkRegistration_data()
    {
        QTest::addColumn<int>("weight");
        QTest::addColumn<int>("minGr");
        QTest::addColumn<int>("maxGr");
        QTest::addColumn<QString>("date");
        QTest::addColumn<int>("result");
        QTest::newRow("stored") << 500 << 490 << 510 << "2024-03-05 08:00:00" << 0;
        QTest::newRow("no weight") << 0 << 490 << 510 << "2024-03-05 08:00:00" << -1;
        QTest::newRow("limits crossed") << 500 << 500 << 400 << "2024-03-05 08:00:00" << -1;
        QTest::newRow("equal limits") << 500 << 500 << 500 << "2024-03-05 08:00:00" << 0;
        QTest::newRow("negative weight") << -5 << 0 << 0 << "" << 0;
        // Milliseconds of 1899-12-30 00:00:00 (UTC here) are the zero point of the day count.
        QTest::newRow("zero point ms") << 500 << 0 << 0 << "-2209161600000" << -1;
        // This value is 499 ms before the zero point, so it rounds to the zero point itself and is
        // refused like it.
        QTest::newRow("rounds to zero point") << 500 << 0 << 0 << "-2209161600499" << -1;
        QTest::newRow("one second later") << 500 << 0 << 0 << "-2209161599000" << 0;
        // The text "0" is read as a millisecond count (the epoch), not as a missing date, so the
        // row is accepted.
        QTest::newRow("epoch") << 500 << 0 << 0 << "0" << 0;
        QTest::newRow("text date") << 500 << 0 << 0 << "2024-03-05 08:00:00" << 0;
    }
    // Besides the check result, this test also proves that ClearRegistration zeroes the weight and
    // empties both texts.
    void checkRegistration()
    {
        QFETCH(int, weight);
        QFETCH(int, minGr);
        QFETCH(int, maxGr);
        QFETCH(QString, date);
        QFETCH(int, result);
        TRegistration reg;
        reg.weightGr = weight;
        reg.minGr = minGr;
        reg.maxGr = maxGr;
        reg.date = date.toStdString();
        // A non-empty name makes the emptiness check after ClearRegistration meaningful.
        reg.packName = "Сахар";
        QCOMPARE(CheckRegistration(reg), result);
        ClearRegistration(reg);
        QCOMPARE(reg.weightGr, 0);
        QVERIFY(reg.date.empty());
        QVERIFY(reg.packName.empty());
    }

    // Each row is one element and the journal row it must produce. The kilogram columns are
    // derived from the gram columns: 1234 g becomes "1,234" and 15 g becomes "0,015". The nested
    // "unknown" member is ignored.
    void readsFieldsByTheirReaders_data()
    {
        QTest::addColumn<QByteArray>("members");
        QTest::addColumn<QString>("row");
        QTest::newRow("all fields")
            << QByteArray("\"id\":7,\"number\":12,\"datetime\":\"2024-03-05 08:00:00\",\"scalesCode\":\"S1\","
                          "\"taskNumber\":\"T5\",\"taskQuantity\":40,\"packCode\":\"A1\",\"packName\":\"Сахар\","
                          "\"operatorCode\":\"9\",\"operatorName\":\"Иванов\",\"weightGr\":1234,\"minGr\":0,"
                          "\"maxGr\":1500,\"tareGr\":15,\"unknown\":{\"x\":[1,2]}")
            << "7|12|2024-03-05 08:00:00|S1|T5|40|A1|Сахар|9|Иванов|1234|0|1500|15|1,234|0,000|1,500|0,015";
        // Each field takes only its own JSON type. A string id, a 5.0 number, a boolean quantity,
        // a 1e3 tare, a 490.0 minimum and 2147483648 (past 32 bits) all read as 0. A numeric
        // packCode, a null and a false all read as empty. A numeric datetime or scalesCode is kept
        // as its written digits.
        QTest::newRow("wrong types") << QByteArray(
            "\"id\":\"12\",\"number\":5.0,\"taskQuantity\":true,\"packCode\":123,\"packName\":null,"
            "\"operatorCode\":false,\"tareGr\":1e3,\"datetime\":1709625600000,\"scalesCode\":12.50,"
            "\"weightGr\":500,\"minGr\":490.0,\"maxGr\":2147483648")
                                     << "0|0|1709625600000|12.50||0|||||500|0|0|0|0,500|0,000|0,000|0,000";
        QTest::newRow("quotes and escapes")
            << QByteArray("\"scalesCode\":\"a\\\"b\",\"datetime\":\"x\\\\n\",\"packName\":\"C:\\\\new \\\"1\\\"\","
                          "\"weightGr\":-500,\"minGr\":-600,\"maxGr\":-400")
            << "0|0|x\\n|a\\b||0||C:\\new \"1\"|||-500|-600|-400|0|-0,500|-0,600|-0,400|0,000";
        // When a key appears twice in one element, the later value is stored.
        QTest::newRow("later duplicate key wins")
            << QByteArray("\"packCode\":\"A\",\"weightGr\":500,\"packCode\":\"B\",\"minGr\":490,\"maxGr\":510")
            << "0|0||||0|B||||500|490|510|0|0,500|0,490|0,510|0,000";
    }
    void readsFieldsByTheirReaders()
    {
        QFETCH(QByteArray, members);
        QFETCH(QString, row);
        JournalTestDb t;
        // A single element in the first downloaded file is enough to check one stored row.
        writeFile(t.folder + QStringLiteral("reportTable1.json"), page({element(members)}));
        SilentProgress progress;
        const ImportResult result = ImportDownloadedJournals(t.db, t.folder, 500, progress);
        QCOMPARE(result.stored, 1);
        QCOMPARE(t.rows(QStringLiteral("reportTable"), kColumns), QStringList{row});
    }

    // The journal row inserted beforehand must be gone afterwards. The four elements are accepted,
    // refused for zero weight, refused for crossed limits, and accepted.
    void storesOnlyAcceptedAndClearsEachElement()
    {
        JournalTestDb t;
        t.exec(QStringLiteral("INSERT INTO reportTable (regId) VALUES (99)"));
        writeFile(t.folder + QStringLiteral("reportTable1.json"),
                  page({element("\"taskNumber\":\"T1\",\"packCode\":\"A1\"," + kBase),
                        element("\"weightGr\":0,\"taskNumber\":\"T2\""),
                        element("\"minGr\":500,\"maxGr\":400,\"weightGr\":450"),
                        // No taskNumber and no packCode: empty, not the first element's.
                        element(kBase)}));
        SilentProgress progress;
        const ImportResult result = ImportDownloadedJournals(t.db, t.folder, 500, progress);
        QCOMPARE(result.stored, 2);
        QCOMPARE(result.refused, 2);
        // Only two rows remain, so the import replaced the table rather than appending to it. The
        // second row's empty texts show that the previous element's values are not carried over.
        QCOMPARE(t.rows(QStringLiteral("reportTable"), QStringLiteral("taskNumber, packCode")),
                 (QStringList{QStringLiteral("T1|A1"), QStringLiteral("|")}));
        // Empty texts are stored as empty texts, not NULL.
        QCOMPARE(t.rows(QStringLiteral("reportTable"), QStringLiteral("typeof(packCode)")),
                 (QStringList{QStringLiteral("text"), QStringLiteral("text")}));
    }

    // Every array at the top level is imported ("more" as well as "reportTable"), and non-array
    // members such as "scale" and "count" are ignored, giving 4 stored rows. A date text like "d"
    // does not cause refusal.
    void keepsListsOfGoodsAndOperators()
    {
        JournalTestDb t;
        writeFile(
            t.folder + QStringLiteral("reportTable1.json"),
            "{\"scale\":\"S1\",\"reportTable\":["
                + element("\"packCode\":\"A1\",\"packName\":\"Сахар Белый\",\"tareGr\":5,\"operatorCode\":\"1\",\"operatorName\":\"Иванов\","
                          + kBase)
                + ","
                + element("\"packCode\":\"A1\",\"packName\":\"Другое\",\"tareGr\":9,\"operatorCode\":\"1\",\"operatorName\":\"Петров\","
                          + kBase)
                + "],\"count\":2,\"more\":["
                + element("\"packCode\":\"A1\",\"packName\":\"Сахар 2\",\"operatorCode\":\"i\",\"operatorName\":\"Сидоров\","
                          "\"datetime\":\"d\",\"weightGr\":500,\"minGr\":480,\"maxGr\":520")
                + ","
                + element(
                    "\"packCode\":\"A1\",\"operatorCode\":\"I\",\"datetime\":\"d\",\"weightGr\":500,\"minGr\":480,\"maxGr\":520")
                + "]}");
        SilentProgress progress;
        QCOMPARE(ImportDownloadedJournals(t.db, t.folder, 500, progress).stored, 4);
        // The goods list gets one row per code and limit pair, and the first element met gives the
        // name and the tare. A1 with 490/510 keeps "Сахар Белый" and tare 5, not "Другое" or 9. A1
        // with 480/520 is a second row, and its missing tare becomes 0.
        QCOMPARE(t.rows(QStringLiteral("regsPackTable"),
                        QStringLiteral("isDefault, code, name, nameLowerCase, minGr, maxGr, tareGr")),
                 (QStringList{QStringLiteral("0|A1|Сахар Белый|сахар белый|490|510|5"),
                              QStringLiteral("0|A1|Сахар 2|сахар 2|480|520|0")}));
        // Operator codes are compared exactly: "i" and "I" are two operators.
        QCOMPARE(t.rows(QStringLiteral("regsOperatorTable"), QStringLiteral("code, name, pin")),
                 (QStringList{QStringLiteral("1|Иванов|0"), QStringLiteral("i|Сидоров|0"), QStringLiteral("I||0")}));
    }

    // The same one-element journal is written in five encodings. Every one must yield the same
    // Cyrillic packName.
    void decodesFiles_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        const QByteArray json = page({element("\"packName\":\"Сахар ИЙ ёЁ №\"," + kBase)});
        QTest::newRow("UTF-8 without byte-order mark") << json;
        // EF BB BF is the UTF-8 byte-order mark in front of the same bytes.
        QTest::newRow("UTF-8 with byte-order mark") << "\xEF\xBB\xBF" + json;
        QStringEncoder le(QStringEncoder::Utf16LE);
        // FF FE marks little-endian UTF-16 and is followed by the text encoded that way. The next
        // row uses FE FF with big-endian text.
        QTest::newRow("UTF-16LE") << "\xFF\xFE" + QByteArray(le(QString::fromUtf8(json)));
        QStringEncoder be(QStringEncoder::Utf16BE);
        QTest::newRow("UTF-16BE") << "\xFE\xFF" + QByteArray(be(QString::fromUtf8(json)));
        // Not UTF-8 and no byte-order mark: Windows-1251.
        QByteArray cp1251 = json;
        cp1251.replace(QByteArray("Сахар ИЙ ёЁ №"), QByteArray("\xD1\xE0\xF5\xE0\xF0 \xC8\xC9 \xB8\xA8 \xB9"));
        QTest::newRow("Windows-1251") << cp1251;
    }
    // The folder import and the import of a file with any name must decode alike. The second
    // import replaces the first, so one row is expected both times.
    void decodesFiles()
    {
        QFETCH(QByteArray, bytes);
        JournalTestDb t;
        writeFile(t.folder + QStringLiteral("reportTable1.json"), bytes);
        SilentProgress progress;
        QCOMPARE(ImportDownloadedJournals(t.db, t.folder, 500, progress).stored, 1);
        QCOMPARE(t.rows(QStringLiteral("reportTable"), QStringLiteral("packName")),
                 QStringList{QStringLiteral("Сахар ИЙ ёЁ №")});
        const QString path = t.folder + QStringLiteral("other.json");
        writeFile(path, bytes);
        QCOMPARE(ImportJournalFile(t.db, path, progress).stored, 1);
        QCOMPARE(t.rows(QStringLiteral("reportTable"), QStringLiteral("packName")),
                 QStringList{QStringLiteral("Сахар ИЙ ёЁ №")});
    }

    // The kilogram texts are made at import time from the current decimal separator. Importing
    // again after switching formats rewrites them: 12345678 g becomes "12345,678" and then
    // "12345.678".
    void kilogramTextsFollowTheSeparator()
    {
        JournalTestDb t;
        writeFile(t.folder + QStringLiteral("reportTable1.json"),
                  page({element("\"datetime\":\"d\",\"weightGr\":1234,\"minGr\":0,\"maxGr\":2000,\"tareGr\":12345678")}));
        SilentProgress progress;
        setUserFormat(russianFormat());
        ImportDownloadedJournals(t.db, t.folder, 500, progress);
        QCOMPARE(t.rows(QStringLiteral("reportTable"), QStringLiteral("weightKg, minKg, maxKg, tareKg")),
                 QStringList{QStringLiteral("1,234|0,000|2,000|12345,678")});
        setUserFormat(fullStopFormat());
        ImportDownloadedJournals(t.db, t.folder, 500, progress);
        QCOMPARE(t.rows(QStringLiteral("reportTable"), QStringLiteral("weightKg, minKg, maxKg, tareKg")),
                 QStringList{QStringLiteral("1.234|0.000|2.000|12345.678")});
    }

    // Files that are not a journal object are skipped whole, the rest is imported, and the
    // caller learns which files were skipped.
    void skipsBadFiles()
    {
        // reportTable1 and reportTable10 hold the same good element, so the stored G rows show
        // that both numbered files were read.
        JournalTestDb t;
        const QByteArray good = page({element("\"packCode\":\"G\"," + kBase)});
        writeFile(t.folder + QStringLiteral("reportTable1.json"), good);
        writeFile(t.folder + QStringLiteral("reportTable2.json"), "not json at all");
        // Valid JSON whose top level is an array rather than an object skips the whole file.
        writeFile(t.folder + QStringLiteral("reportTable3.json"), "[" + element(kBase) + "]");
        // Broken after two good elements: none of them is kept, nor the goods they brought.
        writeFile(t.folder + QStringLiteral("reportTable4.json"),
                  "{\"reportTable\":[" + element("\"packCode\":\"X\",\"operatorCode\":\"X\"," + kBase) + ","
                      + element(kBase) + ",{\"id\":");
        // Non-object entries in the array (1, "text", []) are dropped one by one. The file itself
        // is kept, and it is reported separately from the skipped files.
        writeFile(t.folder + QStringLiteral("reportTable5.json"),
                  "{\"reportTable\":[1,\"text\"," + element("\"packCode\":\"E\"," + kBase) + ",[]]}");
        writeFile(t.folder + QStringLiteral("reportTable6.json"), "");
        // Text after a complete JSON object also makes the file count as bad.
        writeFile(t.folder + QStringLiteral("reportTable7.json"), good + " trailing");
        writeFile(t.folder + QStringLiteral("reportTable10.json"), good);
        RecordingProgress progress;
        // The rows come out G, E, G: reportTable1, then reportTable5, then reportTable10, so the
        // files are taken by number and not in text order.
        const ImportResult result = ImportDownloadedJournals(t.db, t.folder, 4000, progress);
        QCOMPARE(result.stored, 3);
        QCOMPARE(result.skippedFiles,
                 (QStringList{QStringLiteral("reportTable2.json"), QStringLiteral("reportTable3.json"),
                              QStringLiteral("reportTable4.json"), QStringLiteral("reportTable6.json"),
                              QStringLiteral("reportTable7.json")}));
        QCOMPARE(result.filesWithSkippedElements, QStringList{QStringLiteral("reportTable5.json")});
        QCOMPARE(t.rows(QStringLiteral("reportTable"), QStringLiteral("packCode")),
                 (QStringList{QStringLiteral("G"), QStringLiteral("E"), QStringLiteral("G")}));
        // Goods collected across files are merged. G is listed once, and X from the broken file
        // leaves no trace.
        QCOMPARE(t.rows(QStringLiteral("regsPackTable"), QStringLiteral("code")),
                 (QStringList{QStringLiteral("G"), QStringLiteral("E")}));
        // Every kept element lacks operatorCode, so the operator list holds just one empty code.
        // The broken file's "X" is absent.
        QCOMPARE(t.rows(QStringLiteral("regsOperatorTable"), QStringLiteral("code")), QStringList{QString()});
        // One import, however many files it reads, hides the progress once.
        QCOMPARE(progress.hides, 1);
        QVERIFY(skippedFilesMessage(result).contains(QStringLiteral("reportTable2.json")));
        // A result with nothing skipped gives an empty message, so callers can test the message to
        // decide whether to show it.
        QVERIFY(skippedFilesMessage(ImportResult()).isEmpty());

        // The single-file import skips such a file in order as well, and keeps what was loaded.
        const ImportResult one = ImportJournalFile(t.db, t.folder + QStringLiteral("reportTable2.json"), progress);
        QCOMPARE(one.skippedFiles, QStringList{QStringLiteral("reportTable2.json")});
        QVERIFY(one.journalKept);
        QCOMPARE(Db::countRows(t.db, QStringLiteral("reportTable")), 3);
        QCOMPARE(progress.hides, 2);
    }

    void badFileKeepsTheLoadedJournal_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        const QByteArray good = page({element("\"packCode\":\"N\",\"operatorCode\":\"9\"," + kBase)});
        // Dropping the last 10 bytes cuts the JSON inside the element.
        QTest::newRow("cut short") << good.left(good.size() - 10);
        QTest::newRow("not JSON") << QByteArray("Журнал взвешиваний");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("top-level array") << "[" + element(kBase) + "]";
    }
    // Opening a bad file after a journal was loaded must not leave the user with an empty journal
    // (and an empty express report made from it).
    void badFileKeepsTheLoadedJournal()
    {
        QFETCH(QByteArray, bytes);
        JournalTestDb t;
        const QString loaded = t.folder + QStringLiteral("loaded.json");
        writeFile(loaded, page({element("\"packCode\":\"A\",\"operatorCode\":\"1\"," + kBase),
                                element("\"packCode\":\"B\",\"operatorCode\":\"2\"," + kBase)}));
        RecordingProgress progress;
        // A good file replaces the journal, which the false journalKept reports.
        QVERIFY(!ImportJournalFile(t.db, loaded, progress).journalKept);
        const QStringList journal = t.rows(QStringLiteral("reportTable"), kColumns);
        const QStringList goods = t.rows(QStringLiteral("regsPackTable"), QStringLiteral("code, name"));
        const QStringList operators = t.rows(QStringLiteral("regsOperatorTable"), QStringLiteral("code, name"));
        QCOMPARE(journal.size(), 2);

        const QString bad = t.folder + QStringLiteral("bad.json");
        writeFile(bad, bytes);
        const ImportResult result = ImportJournalFile(t.db, bad, progress);
        QVERIFY(result.journalKept);
        QCOMPARE(result.skippedFiles, QStringList{QStringLiteral("bad.json")});
        // The message is a fixed heading followed by the skipped names after a newline.
        QCOMPARE(skippedFilesMessage(result),
                 QStringLiteral("Файлы, которые не являются журналом взвешиваний, пропущены:\nbad.json"));
        QCOMPARE(t.rows(QStringLiteral("reportTable"), kColumns), journal);
        QCOMPARE(t.rows(QStringLiteral("regsPackTable"), QStringLiteral("code, name")), goods);
        QCOMPARE(t.rows(QStringLiteral("regsOperatorTable"), QStringLiteral("code, name")), operators);

        // The connection is usable afterwards and a good file replaces the journal as always.
        writeFile(bad, page({element("\"packCode\":\"C\"," + kBase)}));
        QVERIFY(!ImportJournalFile(t.db, bad, progress).journalKept);
        QCOMPARE(t.rows(QStringLiteral("reportTable"), QStringLiteral("packCode")), QStringList{QStringLiteral("C")});
    }

    // other.json is left out. The numbered files come by number (5, 999, 1000 rather than text
    // order), and the unnumbered reportTable_old.txt comes after them despite its extension.
    void journalFilesInDownloadOrder()
    {
        QTemporaryDir dir;
        const QString folder = dir.path() + QLatin1Char('/');
        for (const char *name :
             {"reportTable999.json", "reportTable1000.json", "reportTable_old.txt", "other.json", "reportTable5.json"})
            writeFile(folder + QString::fromLatin1(name), "{}");
        QStringList names;
        for (const QString &path : journalFilesOf(folder))
            names << QFileInfo(path).fileName();
        QCOMPARE(names, (QStringList{QStringLiteral("reportTable5.json"), QStringLiteral("reportTable999.json"),
                                     QStringLiteral("reportTable1000.json"), QStringLiteral("reportTable_old.txt")}));
    }

    // Half a million registrations must not mean half a million window updates.
    void progressStepsAreBounded()
    {
        // Here 500000 items are shown with a total of 1000, and each step covers 500 advances. The
        // small bar with 7 items keeps one step per item, which is 7 more steps.
        RecordingProgress progress;
        ChunkedProgress bar(progress, 500000, QStringLiteral("Обработка данных..."));
        for (int i = 0; i < 500000; ++i)
            bar.advance();
        QCOMPARE(progress.shown, QStringList{QStringLiteral("Обработка данных... 1000 1")});
        QCOMPARE(progress.steps, 1000);
        ChunkedProgress small(progress, 7, QStringLiteral("x"));
        small.advance(7);
        QCOMPARE(progress.steps, 1007);
    }

    // Several files make one journal, in the order given; a broken one among them is skipped and
    // its neighbours are kept; what was in the journal before is gone.
    void severalFilesMakeOneJournal()
    {
        // The OLD row stands for an earlier journal and must not survive.
        JournalTestDb t;
        t.exec(QStringLiteral("INSERT INTO reportTable (regId, packCode) VALUES (1, 'OLD')"));
        const QString first = t.folder + QStringLiteral("b.json");
        const QString broken = t.folder + QStringLiteral("c.json");
        const QString last = t.folder + QStringLiteral("a.json");
        writeFile(first, page({element("\"packCode\":\"B\"," + kBase)}));
        writeFile(broken, "{\"reportTable\":[" + element(kBase));
        writeFile(last, page({element("\"packCode\":\"A\"," + kBase), element("\"packCode\":\"B\"," + kBase)}));
        RecordingProgress progress;
        // The files are given as b, c, a rather than in name order, and the rows follow the given
        // order: B, then A and B. c.json has no closing brackets and is skipped on its own.
        const ImportResult result = ImportJournalFiles(t.db, {first, broken, last}, progress);
        QCOMPARE(result.stored, 3);
        QCOMPARE(result.skippedFiles, QStringList{QStringLiteral("c.json")});
        QCOMPARE(t.rows(QStringLiteral("reportTable"), QStringLiteral("packCode")),
                 (QStringList{QStringLiteral("B"), QStringLiteral("A"), QStringLiteral("B")}));
        // Goods are listed in the order first met across the files, and B is not repeated.
        QCOMPARE(t.rows(QStringLiteral("regsPackTable"), QStringLiteral("code")),
                 (QStringList{QStringLiteral("B"), QStringLiteral("A")}));
        QCOMPARE(progress.hides, 1);
    }

    // A single file shows one preparing phase with total 100. After that it shows one processing
    // phase per array, sized by that array's element count, and takes one step per element.
    void singleFileProgressPerArray()
    {
        JournalTestDb t;
        const QString path = t.folder + QStringLiteral("saved.json");
        writeFile(path, "{\"a\":[" + element(kBase) + "," + element(kBase) + "],\"b\":[" + element(kBase) + "]}");
        RecordingProgress progress;
        QCOMPARE(ImportJournalFile(t.db, path, progress).stored, 3);
        QCOMPARE(progress.shown,
                 (QStringList{QStringLiteral("Подготовка данных... 100 1"), QStringLiteral("Обработка данных... 2 1"),
                              QStringLiteral("Обработка данных... 1 1")}));
        QCOMPARE(progress.steps, 3);
    }
};

QTEST_GUILESS_MAIN(tst_JournalImport)
#include "tst_JournalImport.moc"
