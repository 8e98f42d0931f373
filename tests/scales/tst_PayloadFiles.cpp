/*
 * Tests the writers that turn database tables into payload JSON files for the scales: JsonEscape,
 * PayloadWholeNumber, the goods writer WritePackTableFiles, which splits the catalogue over
 * several files, the task and operator writers, and the single-row goods and task writers. Before
 * each test, init wipes the output folder inside a temporary directory and opens a fresh in-memory
 * SQLite connection named "payload", creating every table from Db::tables(). cleanup closes and
 * removes that connection, so the next init can add it again. Helper methods insert rows with
 * bound values. The golden tests compare whole files byte for byte against lines that each end
 * with CR LF.
 */
#include "base/Error.h"
#include "db/Database.h"
#include "base/JsonEscape.h"
#include "scales/PayloadFiles.h"

#include <QDir>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

namespace {

// The lines of a payload file joined as the scales expect them: each one ends with CR LF.
QByteArray lines(const QStringList &list)
{
    QByteArray out;
    for (const QString &line : list)
        out += line.toUtf8() + "\r\n";
    return out;
}

// When the file can't be opened, a marker holding the path is returned instead of empty bytes, so
// an absent file can never match an expected empty content and the failure message names the path.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return "<missing " + path.toUtf8() + ">";
    return file.readAll();
}

} // namespace

class PayloadFilesTest : public QObject
{
    Q_OBJECT

private:
    // Every output folder sits inside this directory, which exists for the whole test case.
    QTemporaryDir m_dir;
    QSqlDatabase m_db;
    // The folder path ends with a slash, so file names are appended to it directly.
    QString m_folder;

    // A null id lets the database choose it; the tests that leave it out expect ids 1, 2, 3 and so
    // on in insertion order. nameLowerCase is derived from name with toLower.
    void addGoods(const QVariant &code, const QVariant &name, const QVariant &minGr, const QVariant &maxGr,
                  const QVariant &tareGr, const QVariant &id = QVariant())
    {
        QSqlQuery q(m_db);
        QVERIFY(q.prepare("INSERT INTO packTable (id, isDefault, code, name, nameLowerCase, minGr, maxGr, tareGr) "
                          "VALUES (?, 0, ?, ?, ?, ?, ?, ?)"));
        // The values are bound in the order of the placeholders; a failing QVERIFY returns from
        // this helper only, but the test is still recorded as failed.
        for (const QVariant &v : {id, code, name, QVariant(name.toString().toLower()), minGr, maxGr, tareGr})
            q.addBindValue(v);
        QVERIFY(q.exec());
    }
    // All rows are inserted inside one transaction; goods i gets code i and weights "100", "200"
    // and "5", which is why every split file ends with tare_gr 5.
    void addManyGoods(int count)
    {
        QSqlQuery q(m_db);
        QVERIFY(q.exec("BEGIN"));
        for (int i = 1; i <= count; ++i)
            addGoods(QString::number(i), QStringLiteral("Товар %1").arg(i), "100", "200", "5");
        QVERIFY(q.exec("COMMIT"));
    }
    void addTask(const QVariant &number, const QVariant &quantity, const QVariant &packCode, const QVariant &packName,
                 const QVariant &minGr, const QVariant &maxGr, const QVariant &tareGr)
    {
        QSqlQuery q(m_db);
        QVERIFY(q.prepare("INSERT INTO taskTable (number, quantity, packCode, packName, minGr, maxGr, tareGr) "
                          "VALUES (?, ?, ?, ?, ?, ?, ?)"));
        for (const QVariant &v : {number, quantity, packCode, packName, minGr, maxGr, tareGr})
            q.addBindValue(v);
        QVERIFY(q.exec());
    }
    void addOperator(const QVariant &code, const QVariant &name, const QVariant &pin)
    {
        QSqlQuery q(m_db);
        QVERIFY(q.prepare("INSERT INTO operatorTable (code, name, pin) VALUES (?, ?, ?)"));
        for (const QVariant &v : {code, name, pin})
            q.addBindValue(v);
        QVERIFY(q.exec());
    }
    // Only names starting with packTable are listed, sorted by name, so taskTable.json is excluded
    // and the order is stable.
    QStringList packTableFiles() const { return QDir(m_folder).entryList({"packTable*"}, QDir::Files, QDir::Name); }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_folder = m_dir.path() + "/data/";
    }
    void init()
    {
        // The folder is removed and recreated before every test, so no file written by an earlier
        // test remains.
        QDir(m_folder).removeRecursively();
        QVERIFY(QDir().mkpath(m_folder));
        // Every test reuses the same connection name, and cleanup removes it before the next init
        // adds it again.
        m_db = QSqlDatabase::addDatabase("QSQLITE", "payload");
        m_db.setDatabaseName(":memory:");
        QVERIFY(m_db.open());
        QSqlQuery q(m_db);
        // Each table's create statement is held as Latin-1 bytes and converted to QString before
        // it runs.
        for (const auto &table : Db::tables())
            QVERIFY(q.exec(QString::fromLatin1(table.createStatement)));
    }
    void cleanup()
    {
        m_db.close();
        // m_db is reset before removeDatabase so that no QSqlDatabase handle to the connection is
        // still alive when it is removed.
        m_db = QSqlDatabase();
        QSqlDatabase::removeDatabase("payload");
    }

    void jsonEscape_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("escaped");
        QTest::newRow("plain") << "abc 123"
                               << "abc 123";
        // A quote and a backslash are each preceded by a backslash.
        QTest::newRow("quote and backslash") << "a\"b\\c"
                                             << "a\\\"b\\\\c";
        // These five controls use the short escapes.
        QTest::newRow("short escapes") << QString("\b\t\n\f\r") << "\\b\\t\\n\\f\\r";
        QTest::newRow("other controls as \\u")
            << QString(QChar(0x01)) + QChar(0x1B) + QChar(0x1F) + QChar(0x00) + QChar(0x0B)
            << "\\u0001\\u001B\\u001F\\u0000\\u000B";
        // The slash, DEL and every non-ASCII character pass through unchanged.
        QTest::newRow("slash, DEL, Cyrillic and beyond BMP unchanged")
            << QString("a/b") + QChar(0x7F) + "Молоко €" + QString::fromUtf8("\xF0\x9F\x8D\x9E")
            << QString("a/b") + QChar(0x7F) + "Молоко €" + QString::fromUtf8("\xF0\x9F\x8D\x9E");
        QTest::newRow("empty") << ""
                               << "";
    }
    void jsonEscape()
    {
        QFETCH(QString, text);
        QFETCH(QString, escaped);
        QCOMPARE(JsonEscape(text), escaped);
    }

    // PayloadWholeNumber gives the decimal text of an int, or "0" when the stored text is not a
    // whole number that fits in an int.
    void wholeNumber_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("written");
        // Leading zeros and a plus sign are dropped, while a minus sign stays: "-007" becomes
        // "-7".
        QTest::newRow("leading zeros") << "0150"
                                       << "150";
        // A fraction gives 0 with either separator; it is not rounded.
        QTest::newRow("fraction") << "1.5"
                                  << "0";
        QTest::newRow("comma fraction") << "12,5"
                                        << "0";
        QTest::newRow("empty") << ""
                               << "0";
        QTest::newRow("sign only") << "-"
                                   << "0";
        QTest::newRow("negative") << "-007"
                                  << "-7";
        QTest::newRow("plus") << "+12"
                              << "12";
        QTest::newRow("blank inside") << "1 000"
                                      << "0";
        QTest::newRow("letters") << "12g"
                                 << "0";
        // The int limits are accepted exactly, and anything past them gives 0.
        QTest::newRow("largest") << "2147483647"
                                 << "2147483647";
        QTest::newRow("too large") << "2147483648"
                                   << "0";
        QTest::newRow("very long") << "99999999999999999999999"
                                   << "0";
        QTest::newRow("smallest") << "-2147483648"
                                  << "-2147483648";
        // Only ASCII digits count, so other Unicode digits give 0.
        QTest::newRow("Arabic-Indic digits") << QString::fromUtf8("\xD9\xA1\xD9\xA2") << "0";
    }
    void wholeNumber()
    {
        QFETCH(QString, stored);
        QFETCH(QString, written);
        QCOMPARE(PayloadWholeNumber(stored), written);
    }

    // The whole goods file, byte for byte: escaping, number forms, NULL columns, the separators
    // between objects and the frame.
    void packTableGolden()
    {
        addGoods(QString(QString("A") + QChar(0x01)), "Сыр \"Дом\" \\ \tбелый", "0150", "1.5", QVariant(), 7);
        // Second row: a NULL name is written as an empty string and an empty min_gr as 0.
        addGoods("12", QVariant(), "", "2147483647", "-3", 9);
        // The return value is the number of files written.
        QCOMPARE(WritePackTableFiles(m_db, m_folder), 1);
        QCOMPARE(packTableFiles(), QStringList{"packTable1.json"});
        // Numbers are written unquoted, texts quoted; objects are separated by a "}," line except
        // after the last one, and the weight keys are snake case here, unlike onegoods.json.
        QCOMPARE(readAll(m_folder + "packTable1.json"), lines({"{",
                                                               "  \"packTable\": [",
                                                               "    {",
                                                               "      \"id\": 7,",
                                                               "      \"code\": \"A\\u0001\",",
                                                               "      \"name\": \"Сыр \\\"Дом\\\" \\\\ \\tбелый\",",
                                                               "      \"min_gr\": 150,",
                                                               "      \"max_gr\": 0,",
                                                               "      \"tare_gr\": 0",
                                                               "    },",
                                                               "    {",
                                                               "      \"id\": 9,",
                                                               "      \"code\": \"12\",",
                                                               "      \"name\": \"\",",
                                                               "      \"min_gr\": 0,",
                                                               "      \"max_gr\": 2147483647,",
                                                               "      \"tare_gr\": -3",
                                                               "    }",
                                                               "  ]",
                                                               "}"}));
    }

    // How many goods go in which file, and how each file ends.
    void packTableSplit_data()
    {
        QTest::addColumn<int>("goods");
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<QList<int>>("perFile");
        QTest::newRow("none") << 0 << QStringList{} << QList<int>{};
        // Up to 49 goods go in one file named packTable1.json.
        QTest::newRow("one") << 1 << QStringList{"packTable1.json"} << QList<int>{1};
        QTest::newRow("30") << 30 << QStringList{"packTable1.json"} << QList<int>{30};
        QTest::newRow("49") << 49 << QStringList{"packTable1.json"} << QList<int>{49};
        // Each full file of 50 goods gets a four-digit zero-padded number, and a last partial file
        // gets an unpadded one: 50 goods give packTable0001.json alone, while 51 give
        // packTable0001.json with 50 and then packTable2.json with 1.
        QTest::newRow("50") << 50 << QStringList{"packTable0001.json"} << QList<int>{50};
        QTest::newRow("51") << 51 << QStringList{"packTable0001.json", "packTable2.json"} << QList<int>{50, 1};
        QTest::newRow("100") << 100 << QStringList{"packTable0001.json", "packTable0002.json"} << QList<int>{50, 50};
        QTest::newRow("120") << 120 << QStringList{"packTable0001.json", "packTable0002.json", "packTable3.json"}
                             << QList<int>{50, 50, 20};
        // 500 goods fill ten files with no partial one, so the stale packTable0009.json is
        // overwritten by a real output file.
        QTest::newRow("500") << 500 << QStringList{"packTable0001.json", "packTable0002.json", "packTable0003.json",
                                                   "packTable0004.json", "packTable0005.json", "packTable0006.json",
                                                   "packTable0007.json", "packTable0008.json", "packTable0009.json",
                                                   "packTable0010.json"}
                             << QList<int>(10, 50);
    }
    void packTableSplit()
    {
        QFETCH(int, goods);
        QFETCH(QStringList, files);
        QFETCH(QList<int>, perFile);
        // Left from an earlier, longer catalogue: all of them must go, other files must stay.
        for (const char *name : {"packTable0009.json", "packTable7.json", "packTable.bak", "packTable"})
            QVERIFY(QFile(m_folder + name).open(QIODevice::WriteOnly));
        // taskTable.json shares the folder but does not match packTable*, and it must still exist
        // after the write.
        QVERIFY(QFile(m_folder + "taskTable.json").open(QIODevice::WriteOnly));
        addManyGoods(goods);

        // The count returned equals the number of files, which is 0 when there are no goods.
        QCOMPARE(WritePackTableFiles(m_db, m_folder), files.size());
        QCOMPARE(packTableFiles(), files);
        QVERIFY(QFile::exists(m_folder + "taskTable.json"));

        int nextId = 1;
        for (int f = 0; f < files.size(); ++f) {
            const QByteArray bytes = readAll(m_folder + files[f]);
            QVERIFY(bytes.startsWith("{\r\n  \"packTable\": [\r\n    {\r\n"));
            // The last object of every file, full or not, closes without a comma.
            QVERIFY2(bytes.endsWith("      \"tare_gr\": 5\r\n    }\r\n  ]\r\n}\r\n"), qPrintable(files[f]));
            // The object openings counted equal the goods in the file, and the "}," separators are
            // one fewer.
            QCOMPARE(int(bytes.count("    {\r\n")), perFile[f]);
            QCOMPARE(int(bytes.count("    },\r\n")), perFile[f] - 1);
            // The two counts are equal only if every LF is part of a CR LF pair.
            QCOMPARE(bytes.count("\r\n"), bytes.count("\n"));
            // Goods continue across files in order.
            QVERIFY(bytes.contains(QByteArray("      \"id\": " + QByteArray::number(nextId) + ",\r\n")));
            nextId += perFile[f];
        }
    }

    void packTableOrder_data()
    {
        QTest::addColumn<int>("order");
        QTest::addColumn<QList<int>>("ids");
        // Codes sort as texts by character code: "10" before "9", Latin before Cyrillic.
        QTest::newRow("stored") << int(CatalogueSort::Stored) << QList<int>{1, 2, 3, 4};
        // The codes of ids 1 to 4 are "9", "10", "Б" and "A"; as texts they order as "10", "9",
        // "A", "Б", which gives 2, 1, 4, 3.
        QTest::newRow("by code") << int(CatalogueSort::Code) << QList<int>{2, 1, 4, 3};
        // The two "Apple" names keep their stored order 3, 4, and uppercase "Яблоко" comes before
        // lowercase "яблоко" by character code.
        QTest::newRow("by name") << int(CatalogueSort::Name) << QList<int>{3, 4, 2, 1};
    }
    void packTableOrder()
    {
        QFETCH(int, order);
        QFETCH(QList<int>, ids);
        addGoods("9", "яблоко", "1", "2", "0");
        addGoods("10", "Яблоко", "1", "2", "0");
        addGoods("Б", "Apple", "1", "2", "0");
        addGoods("A", "Apple", "1", "2", "0");
        // Four goods fit in packTable1.json, so the file count returned is not checked.
        WritePackTableFiles(m_db, m_folder, CatalogueSort(order));
        const QByteArray bytes = readAll(m_folder + "packTable1.json");
        QList<int> written;
        for (const QByteArray &line : bytes.split('\n'))
            if (line.startsWith("      \"id\": "))
                written << line.mid(12, line.indexOf(',') - 12).toInt();
        QCOMPARE(written, ids);
    }

    void taskTableGolden()
    {
        // quantity is written as a number, and "0500" becomes 500.
        addTask("T5", 40, "12", "Сыр \"Российский\"", "0500", "600", "10");
        // The all-NULL row gives empty strings and zeros, and "5,5" and "x" are not whole numbers,
        // so they also give 0.
        addTask(QVariant(), QVariant(), QVariant(), QVariant(), "5,5", QVariant(), "x");
        WriteTaskTableFile(m_db, m_folder);
        QCOMPARE(readAll(m_folder + "taskTable.json"), lines({"{",
                                                              "  \"taskTable\": [",
                                                              "    {",
                                                              "      \"id\": 1,",
                                                              "      \"number\": \"T5\",",
                                                              "      \"quantity\": 40,",
                                                              "      \"packCode\": \"12\",",
                                                              "      \"packName\": \"Сыр \\\"Российский\\\"\",",
                                                              "      \"min_gr\": 500,",
                                                              "      \"max_gr\": 600,",
                                                              "      \"tare_gr\": 10",
                                                              "    },",
                                                              "    {",
                                                              "      \"id\": 2,",
                                                              "      \"number\": \"\",",
                                                              "      \"quantity\": 0,",
                                                              "      \"packCode\": \"\",",
                                                              "      \"packName\": \"\",",
                                                              "      \"min_gr\": 0,",
                                                              "      \"max_gr\": 0,",
                                                              "      \"tare_gr\": 0",
                                                              "    }",
                                                              "  ]",
                                                              "}"}));
    }

    void emptyTablesGiveTheFrame()
    {
        // An old file is replaced, not appended to.
        QFile old(m_folder + "operatorTable.json");
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("stale content that is longer than the frame\r\n");
        old.close();
        // With empty tables each file holds only the frame: the array opens and closes with no
        // objects between.
        WriteTaskTableFile(m_db, m_folder);
        WriteOperatorTableFile(m_db, m_folder);
        QCOMPARE(readAll(m_folder + "taskTable.json"), lines({"{", "  \"taskTable\": [", "  ]", "}"}));
        QCOMPARE(readAll(m_folder + "operatorTable.json"), lines({"{", "  \"operatorTable\": [", "  ]", "}"}));
    }

    void operatorTableGolden()
    {
        // The operators get ids 1, 2 and 3 in insertion order.
        addOperator("2", "Иванов И.И.", "");
        addOperator("10", "O'Brien\\", "0042");
        addOperator(QVariant(), QVariant(), QVariant());
        // Sorting by code puts the NULL code, written as "", first, then "10" before "2" as texts;
        // pin stays text, so "0042" keeps its zeros.
        WriteOperatorTableFile(m_db, m_folder, CatalogueSort::Code);
        QCOMPARE(readAll(m_folder + "operatorTable.json"), lines({"{",
                                                                  "  \"operatorTable\": [",
                                                                  "    {",
                                                                  "      \"id\": 3,",
                                                                  "      \"code\": \"\",",
                                                                  "      \"name\": \"\",",
                                                                  "      \"pin\": \"\"",
                                                                  "    },",
                                                                  "    {",
                                                                  "      \"id\": 2,",
                                                                  "      \"code\": \"10\",",
                                                                  "      \"name\": \"O'Brien\\\\\",",
                                                                  "      \"pin\": \"0042\"",
                                                                  "    },",
                                                                  "    {",
                                                                  "      \"id\": 1,",
                                                                  "      \"code\": \"2\",",
                                                                  "      \"name\": \"Иванов И.И.\",",
                                                                  "      \"pin\": \"\"",
                                                                  "    }",
                                                                  "  ]",
                                                                  "}"}));
    }

    // onegoods.json uses camel-case weight keys and drops the first decimal separator of the
    // user's settings before reading a weight.
    void oneGoods_data()
    {
        QTest::addColumn<QString>("separator");
        QTest::addColumn<QString>("minGr");
        QTest::addColumn<QString>("maxGr");
        QTest::addColumn<QString>("tareGr");
        QTest::addColumn<QString>("written");
        // With a comma separator, "12,5" loses its comma and becomes 125; "1.5" keeps its point
        // and gives 0; "1,2,3" loses only its first comma, leaving "12,3", which gives 0.
        QTest::newRow("comma user") << ","
                                    << "12,5"
                                    << "1.5"
                                    << "1,2,3"
                                    << "125 0 0";
        // With a point separator, "12,5" stays as it is and gives 0, "1.5" becomes 15, and "0150"
        // gives 150.
        QTest::newRow("point user") << "."
                                    << "12,5"
                                    << "1.5"
                                    << "0150"
                                    << "0 15 150";
        // "," reduces to an empty text and "-" is only a sign, so both give 0, like the empty
        // value.
        QTest::newRow("empty weights") << ","
                                       << ""
                                       << ","
                                       << "-"
                                       << "0 0 0";
    }
    void oneGoods()
    {
        QFETCH(QString, separator);
        QFETCH(QString, minGr);
        QFETCH(QString, maxGr);
        QFETCH(QString, tareGr);
        QFETCH(QString, written);
        // Another goods is inserted first, so the row written must be chosen by id 2, not taken as
        // the first row.
        addGoods("1", "Другой", "1", "1", "1");
        addGoods("12", "Сыр\t\"Дом\"", minGr, maxGr, tareGr);
        QVERIFY(WriteOneGoodsFile(m_db, m_folder, 2, separator));
        // written holds the expected minGr, maxGr and tareGr separated by spaces.
        const QStringList w = written.split(' ');
        QCOMPARE(readAll(m_folder + "onegoods.json"),
                 lines({"{", "  \"packTable\": [", "    {", "      \"id\": 2,", "      \"code\": \"12\",",
                        "      \"name\": \"Сыр\\t\\\"Дом\\\"\",", "      \"minGr\": " + w[0] + ",",
                        "      \"maxGr\": " + w[1] + ",", "      \"tareGr\": " + w[2], "    }", "  ]", "}"}));
    }

    void oneRowAbsentGivesEmptyArray()
    {
        addGoods("1", "Сыр", "1", "1", "1");
        addTask("T1", 1, "1", "Сыр", "1", "1", "1");
        // An absent id makes the writer return false, but it still writes the file with an empty
        // array; the task writer below does the same.
        QVERIFY(!WriteOneGoodsFile(m_db, m_folder, 99, ","));
        QCOMPARE(readAll(m_folder + "onegoods.json"), lines({"{", "  \"packTable\": [", "  ]", "}"}));
        QVERIFY(!WriteOneTaskFile(m_db, m_folder, 99));
        QCOMPARE(readAll(m_folder + "onetask.json"), lines({"{", "  \"taskTable\": [", "  ]", "}"}));
    }

    void oneTaskGolden()
    {
        addTask("T1", 5, "1", "Другое", "1", "1", "1");
        // The backslash in the number is escaped, "0200" becomes 200, and the empty tare becomes
        // 0.
        addTask("T\\2", 40, "12", "Сыр", "100", "0200", "");
        QVERIFY(WriteOneTaskFile(m_db, m_folder, 2));
        QCOMPARE(readAll(m_folder + "onetask.json"),
                 lines({"{", "  \"taskTable\": [", "    {", "      \"id\": 2,", "      \"number\": \"T\\\\2\",",
                        "      \"quantity\": 40,", "      \"packCode\": \"12\",", "      \"packName\": \"Сыр\",",
                        "      \"min_gr\": 100,", "      \"max_gr\": 200,", "      \"tare_gr\": 0", "    }", "  ]", "}"}));
    }

    // A payload that cannot be written stops the upload with an error, not a silent empty send.
    void unwritableFolderThrows()
    {
        addGoods("1", "Сыр", "1", "1", "1");
        // The writers do not create this folder, so opening a file in it fails.
        const QString missing = m_folder + "no/such/folder/";
        // Each of the three writers tried here throws VesotrekError when it can't write its file.
        QVERIFY_THROWS_EXCEPTION(VesotrekError, WritePackTableFiles(m_db, missing));
        QVERIFY_THROWS_EXCEPTION(VesotrekError, WriteOperatorTableFile(m_db, missing));
        QVERIFY_THROWS_EXCEPTION(VesotrekError, WriteOneGoodsFile(m_db, missing, 1, ","));
    }
};

QTEST_GUILESS_MAIN(PayloadFilesTest)
#include "tst_PayloadFiles.moc"
