// The JSON files of the journal and the two reports, byte for byte against golden files, and
// the pieces of the save dispatcher that need no window: proposed names and the write test.
#include "TestSupport.h"

#include "base/Error.h"
#include "base/JsonEscape.h"
#include "base/Windows1251.h"
#include "db/Database.h"
#include "output/JsonExport.h"
#include "output/SaveReport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringDecoder>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>

namespace {

class JsonDb
{
public:
    JsonDb() : m_name(QUuid::createUuid().toString())
    {
        Db::CreateDatabase(folder());
        m_db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_name);
        m_db.setDatabaseName(folder() + QLatin1String(Db::kFileName));
        m_db.open();
    }
    ~JsonDb()
    {
        m_db.close();
        m_db = QSqlDatabase();
        QSqlDatabase::removeDatabase(m_name);
    }
    QSqlDatabase db() const { return m_db; }
    QString folder() const { return m_dir.path() + QLatin1Char('/'); }
    void exec(const QString &sql, const QVariantList &values = {}) const
    {
        QSqlQuery q(m_db);
        q.prepare(sql);
        for (const QVariant &v : values)
            q.addBindValue(v);
        QVERIFY2(q.exec(), qPrintable(sql));
    }
    void addJournalRow(const QVariantList &values) const
    {
        exec(QStringLiteral("INSERT INTO reportTable (scalesCode, number, regId, datetime, operatorCode, operatorName, "
                            "taskNumber, taskQuantity, packCode, packName, weightGr, minGr, maxGr, tareGr) "
                            "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
             values);
    }
    // Three rows stored out of view order: the file lists them by scalesCode, then number.
    void fillGoldenJournal() const
    {
        const QVariant null;
        addJournalRow({QStringLiteral("0002"), 2, 7, QStringLiteral("2024-03-05 08:00:01"), QStringLiteral("12"),
                       QStringLiteral("Иванов \"Ваня\" И."), QStringLiteral("T-1"), 100, QStringLiteral("A1"),
                       QStringLiteral("Сахар\\песок\tбелый"), 505, 490, 510, 5});
        addJournalRow({QStringLiteral("0001"), 9, null, QStringLiteral("2024-03-05 08:00:00"), QString(""), null, null,
                       null, QStringLiteral("B2"), QStringLiteral("Мука"), null, null, null, null});
        addJournalRow({QStringLiteral("0002"), 1, 3, QStringLiteral("2024-03-05 08:00:02"), QStringLiteral("12"),
                       QStringLiteral("Петров П."), QStringLiteral("T-2"), 40, QStringLiteral("C3"),
                       QStringLiteral("Чай ✓ №1 — «Ёлка»"), 480, 490, 510, 0});
    }

private:
    QTemporaryDir m_dir;
    QString m_name;
    QSqlDatabase m_db;
};

QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

// Records what the writers tell the progress panel.
class RecordingProgress : public Progress
{
public:
    void showProgress(int total, const QString &text, bool determinate) override
    {
        this->total = total;
        this->text = text;
        this->determinate = determinate;
        steps = 0;
    }
    void stepProgress() override { ++steps; }
    void hideProgressLater() override { hidden = true; }
    int total = -1;
    int steps = 0;
    QString text;
    bool determinate = false;
    bool hidden = false;
};

} // namespace

class TestJsonExport : public QObject
{
    Q_OBJECT

private slots:
    // An empty journal is exactly four lines, CR LF after each.
    void emptyJournalIsFourLines()
    {
        JsonDb t;
        const QString path = t.folder() + QStringLiteral("empty.json");
        RecordingProgress progress;
        ExportJournalJson(t.db(), path, progress);
        QCOMPARE(readAll(path), readAll(fixturePath(QStringLiteral("json/journal_empty.json"))));
        QCOMPARE(readAll(path), QByteArray("{\r\n  \"reportTable\": [\r\n  ]\r\n}\r\n"));
        QVERIFY(progress.hidden);
    }

    // Nulls, escapes, Cyrillic in Windows-1251, a character that code page lacks, and the view order.
    void journalMatchesGoldenFile_data()
    {
        QTest::addColumn<int>("chunk");
        QTest::newRow("one chunk") << 0;
        // Chunks of one and two rows must join to the same bytes as one chunk.
        QTest::newRow("chunks of 1") << 1;
        QTest::newRow("chunks of 2") << 2;
    }
    void journalMatchesGoldenFile()
    {
        QFETCH(int, chunk);
        JsonDb t;
        t.fillGoldenJournal();
        const QString path = t.folder() + QStringLiteral("journal.json");
        // An older, longer file of that name is replaced, never appended to.
        {
            QFile old(path);
            QVERIFY(old.open(QIODevice::WriteOnly));
            old.write(QByteArray(100000, 'x'));
        }
        RecordingProgress progress;
        ExportJournalJson(t.db(), path, progress, {JournalJsonWay::Chosen, chunk});
        const QByteArray written = readAll(path);
        QCOMPARE(written, readAll(fixturePath(QStringLiteral("json/journal_golden.json"))));
        QCOMPARE(progress.text, QStringLiteral("Сохранение данных в JSON-формате..."));
        QVERIFY(progress.determinate);
        QCOMPARE(progress.total, 3);
        QCOMPARE(progress.steps, 3);

        // The file stays valid JSON and gives back the texts as stored.
        QStringDecoder decoder("windows-1251");
        QVERIFY(decoder.isValid());
        const QString text = decoder.decode(written);
        QJsonParseError error{};
        const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &error);
        QCOMPARE(error.error, QJsonParseError::NoError);
        const QJsonArray rows = doc.object().value(QStringLiteral("reportTable")).toArray();
        QCOMPARE(rows.size(), 3);
        QCOMPARE(rows.at(2).toObject().value(QStringLiteral("operatorName")).toString(),
                 QStringLiteral("Иванов \"Ваня\" И."));
        QCOMPARE(rows.at(2).toObject().value(QStringLiteral("packName")).toString(),
                 QStringLiteral("Сахар\\песок\tбелый"));
        QCOMPARE(rows.at(1).toObject().value(QStringLiteral("packName")).toString(), QStringLiteral("Чай ✓ №1 — «Ёлка»"));
    }

    // Every text comes out as the escaper and the code page make it, whether it is plain letters
    // or holds characters to escape, characters Windows-1251 lacks, or broken UTF-8.
    void textsInWindows1251_data()
    {
        QTest::addColumn<QByteArray>("utf8");
        QTest::newRow("Cyrillic") << QByteArray("Ёлкин Пётр Ўладзімір ёж");
        QTest::newRow("Latin") << QByteArray("Smith J. 42-A");
        QTest::newRow("quote and backslash") << QByteArray("Сок \"Яблоко\" 1\\2");
        QTest::newRow("control characters") << QByteArray("a\x01b\nв\x1f");
        QTest::newRow("Latin-1 letter 1251 lacks") << QByteArray("Café Ж");
        QTest::newRow("three-byte characters") << QByteArray("№ 5 — «x» ✓");
        QTest::newRow("four-byte character") << QByteArray("Ж \xF0\x9F\x98\x80");
        QTest::newRow("broken sequence") << QByteArray("Ж\xD0 \xC0\xAF end \xD0");
        QTest::newRow("empty") << QByteArray();
    }
    void textsInWindows1251()
    {
        QFETCH(QByteArray, utf8);
        JsonDb t;
        // Stored as raw bytes, so that broken UTF-8 reaches the writer as it stands.
        t.exec(QStringLiteral(
                   "INSERT INTO reportTable (scalesCode, number, operatorName) VALUES ('1', 1, CAST(? AS TEXT))"),
               {utf8});
        const QString path = t.folder() + QStringLiteral("one.json");
        SilentProgress progress;
        ExportJournalJson(t.db(), path, progress);
        QByteArray expected = "      \"operatorName\": \"";
        Windows1251::append(expected, JsonEscape(QString::fromUtf8(utf8)), true);
        expected += "\",\r\n";
        QVERIFY2(readAll(path).contains(expected), readAll(path).constData());
    }

    // The reports carry their rows under "packTable" and "operatorTable", every value quoted.
    void reportsMatchGoldenFiles()
    {
        JsonDb t;
        const QString reportColumns = QStringLiteral(
            "sumWeight, quantity, averageWeight, percentDownweight, percentUpweight, sumHours, minutesPerReg");
        t.exec(QStringLiteral("INSERT INTO reportGoods (operatorCode, operatorName, ") + reportColumns
                   + QStringLiteral(") VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)"),
               {QStringLiteral("12"), QStringLiteral("Иванов \"Ваня\" И."), QStringLiteral("1,010"),
                QStringLiteral("2"), QStringLiteral("0,505"), QStringLiteral("0"), QStringLiteral("12,5"),
                QStringLiteral("0,01"), QStringLiteral("0,2")});
        t.exec(QStringLiteral("INSERT INTO reportGoods (operatorCode, operatorName, ") + reportColumns
                   + QStringLiteral(") VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)"),
               {QString(""), QVariant(), QStringLiteral("0,480"), QStringLiteral("1"), QStringLiteral("0,480"),
                QStringLiteral("100"), QVariant(), QStringLiteral("0,00"), QStringLiteral("0")});
        t.exec(QStringLiteral("INSERT INTO reportOperators (packCode, packName, ") + reportColumns
                   + QStringLiteral(") VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)"),
               {QStringLiteral("A1"), QStringLiteral("Сахар\\песок"), QStringLiteral("1,010"), QStringLiteral("2"),
                QStringLiteral("0,505"), QStringLiteral("33,33"), QStringLiteral("0"), QStringLiteral("0,01"),
                QStringLiteral("0,2")});
        SilentProgress progress;
        ExportGoodsReportJson(t.db(), t.folder() + QStringLiteral("goods.json"), progress);
        ExportOperatorReportJson(t.db(), t.folder() + QStringLiteral("operators.json"), progress);
        QCOMPARE(readAll(t.folder() + QStringLiteral("goods.json")),
                 readAll(fixturePath(QStringLiteral("json/goods_report_golden.json"))));
        QCOMPARE(readAll(t.folder() + QStringLiteral("operators.json")),
                 readAll(fixturePath(QStringLiteral("json/operator_report_golden.json"))));
    }

    // The journal read in id order and put in the view's order must give the very bytes of
    // SQLite's own ORDER BY, whatever the keys hold: each row is (scalesCode, number), stored in
    // the order listed, and every row's "id" tells it apart in the file.
    void journalInViewOrder_data()
    {
        QTest::addColumn<QVariantList>("rows");
        QTest::addColumn<int>("chunk");
        QTest::addColumn<int>("way");
        QTest::addColumn<bool>("gaps"); // every third row deleted, so the ids have gaps
        const auto row = [](const QVariant &code, const QVariant &number) {
            return QVariant(QVariantList{code, number});
        };
        const QVariant null;
        QVariantList inOrder, interleaved, twelveMixed, outOfCodeOrder, descending, nulls, manyRuns;
        for (int i = 0; i < 6; ++i)
            inOrder << row(QStringLiteral("1"), i + 1);
        for (int i = 0; i < 30; ++i)
            interleaved << row(QString::number(i % 3 + 1), i / 3 + 1);
        // Each run spans the whole table: reading run by run would go over it twelve times, so
        // SQLite sorts it unless run by run is asked for.
        for (int i = 0; i < 48; ++i)
            twelveMixed << row(QString::number(i % 12 + 1), i / 12 + 1);
        // Downloaded scale by scale, but "10" sorts between "1" and "2" as text.
        for (const char *code : {"2", "10", "1"})
            for (int n = 1; n <= 4; ++n)
                outOfCodeOrder << row(QString::fromLatin1(code), n);
        for (int i = 0; i < 8; ++i)
            descending << row(QStringLiteral("7"), 8 - i);
        nulls << row(QStringLiteral("b"), 2) << row(null, 5) << row(QString(""), 1) << row(QStringLiteral("b"), null)
              << row(QStringLiteral("é"), 1) << row(QStringLiteral("z"), -3) << row(null, null)
              << row(QStringLiteral("b"), 2) << row(QStringLiteral("ba"), 0) << row(QStringLiteral("z"), -4);
        // More runs than the export keeps buffers for: SQLite sorts them.
        for (int i = 0; i < 600; ++i)
            manyRuns << row(QStringLiteral("1"), 600 - i);

        const std::pair<JournalJsonWay, const char *> ways[] = {{JournalJsonWay::Chosen, "chosen"},
                                                                {JournalJsonWay::RunByRun, "run by run"}};
        for (const auto &entry : ways) {
            const JournalJsonWay way = entry.first;
            for (int chunk : {0, 1}) {
                const QByteArray suffix = QByteArray(" / ") + entry.second + " / chunk " + QByteArray::number(chunk);
                const auto add = [&](const char *name, const QVariantList &rows, bool gaps = false) {
                    QTest::newRow(QByteArray(name + suffix).constData()) << rows << chunk << int(way) << gaps;
                };
                add("already in order", inOrder);
                add("scales mixed row by row", interleaved);
                add("scales mixed row by row, ids with gaps", interleaved, true);
                add("scales out of code order, ids with gaps", outOfCodeOrder, true);
                add("twelve scales mixed row by row", twelveMixed);
                add("scales out of code order", outOfCodeOrder);
                add("numbers descending", descending);
                add("nulls, empty, ties, bytes above ASCII", nulls);
            }
        }
        const int chosen = int(JournalJsonWay::Chosen);
        QTest::newRow("more runs than buffers") << manyRuns << 0 << chosen << false;
        // Keys whose order is SQLite's own business: a fraction, a text, bytes.
        QTest::newRow("number a fraction")
            << QVariantList{row(QStringLiteral("1"), 2), row(QStringLiteral("1"), 1.5)} << 0 << chosen << false;
        QTest::newRow("number a text") << QVariantList{row(QStringLiteral("1"), QStringLiteral("x")),
                                                       row(QStringLiteral("1"), 1)}
                                       << 0 << chosen << false;
        QTest::newRow("code as bytes") << QVariantList{row(QByteArray("2"), 1), row(QStringLiteral("1"), 1)} << 0
                                       << chosen << false;
    }
    void journalInViewOrder()
    {
        QFETCH(QVariantList, rows);
        QFETCH(int, chunk);
        QFETCH(int, way);
        QFETCH(bool, gaps);
        JsonDb t;
        QSqlQuery insert(t.db());
        QVERIFY(insert.prepare(QStringLiteral("INSERT INTO reportTable (scalesCode, number, regId, datetime, "
                                              "operatorName, packName, weightGr) VALUES (?, ?, ?, ?, ?, ?, ?)")));
        for (int i = 0; i < rows.size(); ++i) {
            const QVariantList key = rows.at(i).toList();
            insert.addBindValue(key.at(0));
            insert.addBindValue(key.at(1));
            insert.addBindValue(1000 + i);
            insert.addBindValue(QStringLiteral("2024-03-05 08:00:%1").arg(i % 60, 2, 10, QLatin1Char('0')));
            insert.addBindValue(QStringLiteral("Оператор %1").arg(i));
            insert.addBindValue(QStringLiteral("Товар \"%1\"").arg(i));
            insert.addBindValue(500 + i);
            QVERIFY2(insert.exec(), qPrintable(insert.lastError().text()));
        }
        if (gaps)
            t.exec(QStringLiteral("DELETE FROM reportTable WHERE id % 3 = 0"));
        const QString sortedPath = t.folder() + QStringLiteral("sorted-by-sqlite.json");
        const QString path = t.folder() + QStringLiteral("journal.json");
        RecordingProgress reference;
        ExportJournalJson(t.db(), sortedPath, reference, {JournalJsonWay::SortedByDatabase});
        RecordingProgress progress;
        ExportJournalJson(t.db(), path, progress, {JournalJsonWay(way), chunk});
        QCOMPARE(readAll(path), readAll(sortedPath));
        QCOMPARE(progress.steps, gaps ? rows.size() - rows.size() / 3 : rows.size());
        QVERIFY(progress.hidden);
        // The window's connection is left free: it can begin a transaction of its own.
        QVERIFY(t.db().transaction());
        QVERIFY(t.db().rollback());
        // Nothing is left beside the file: no temporary file.
        QCOMPARE(QDir(t.folder()).entryList({QStringLiteral("*.json*"), QStringLiteral(".*")}, QDir::Files | QDir::Hidden),
                 (QStringList{QStringLiteral("journal.json"), QStringLiteral("sorted-by-sqlite.json")}));
    }

    // A journal that cannot be read ends the export with the database's error; nothing is
    // written and an older file of that name stays as it was.
    void unreadableJournalThrows()
    {
        JsonDb t;
        t.exec(QStringLiteral("DROP TABLE reportTable"));
        const QString path = t.folder() + QStringLiteral("journal.json");
        {
            QFile old(path);
            QVERIFY(old.open(QIODevice::WriteOnly));
            old.write("old content");
        }
        RecordingProgress progress;
        QVERIFY_THROWS_EXCEPTION(VesotrekError, ExportJournalJson(t.db(), path, progress));
        QCOMPARE(readAll(path), QByteArray("old content"));
        QCOMPARE(QDir(t.folder()).entryList({QStringLiteral("*.json*"), QStringLiteral(".*")}, QDir::Files | QDir::Hidden),
                 QStringList{QStringLiteral("journal.json")});
    }

    // A file that cannot be opened ends the writer with an error the window shows.
    void unwritablePathThrows()
    {
        JsonDb t;
        t.fillGoldenJournal();
        QFile plain(t.folder() + QStringLiteral("plain.txt"));
        QVERIFY(plain.open(QIODevice::WriteOnly));
        plain.close();
        RecordingProgress progress;
        QVERIFY_THROWS_EXCEPTION(VesotrekError,
                                 ExportJournalJson(t.db(), t.folder() + QStringLiteral("plain.txt/journal.json"),
                                                   progress));
        QVERIFY(progress.hidden); // the panel does not stay up after a failure
    }

    void proposedFileNames_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("expected");
        QTest::newRow("journal") << int(ReportKind::Journal)
                                 << QStringLiteral("Журнал взвешиваний с 2024-03-01 08-00-00 по 2024-03-31 20-00-00");
        QTest::newRow("goods") << int(ReportKind::GoodsReport)
                               << QStringLiteral("Отчет по товарам с 2024-03-01 08-00-00 по 2024-03-31 20-00-00");
        QTest::newRow("operators") << int(ReportKind::OperatorReport)
                                   << QStringLiteral("Отчет по операторам с 2024-03-01 08-00-00 по 2024-03-31 20-00-00");
    }
    void proposedFileNames()
    {
        QFETCH(int, kind);
        QFETCH(QString, expected);
        QCOMPARE(ProposedReportFileName(ReportKind(kind), QDate(2024, 3, 1), QTime(8, 0), QDate(2024, 3, 31),
                                        QTime(20, 0)),
                 expected);
    }

    void saveDialogSettings()
    {
        const SaveDialogSettings excel = SaveDialogSettingsFor(SaveFormat::Spreadsheet);
        QCOMPARE(excel.title, QStringLiteral("Сохранить файл Excel"));
        QCOMPARE(excel.defaultSuffix, QStringLiteral("xlsx"));
        QVERIFY(excel.filter.startsWith(QStringLiteral("Файл в формате Excel")));
        const SaveDialogSettings json = SaveDialogSettingsFor(SaveFormat::Json);
        QCOMPARE(json.title, QStringLiteral("Сохранить файл JSON"));
        QCOMPARE(json.defaultSuffix, QStringLiteral("json"));
        QVERIFY(json.filter.startsWith(QStringLiteral("Файл в формате JSON")));
    }

    // The write test leaves an existing file as it is, leaves nothing behind, and fails where
    // nobody (root included) can create a file.
    void writeTest()
    {
        QTemporaryDir dir;
        const QString existing = dir.path() + QStringLiteral("/old.json");
        {
            QFile f(existing);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("old content");
        }
        QVERIFY(SaveWriteTest(existing));
        QCOMPARE(QFileInfo(existing).size(), 11);
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("old.json")});
        QVERIFY(!SaveWriteTest(existing + QStringLiteral("/under-a-file.json")));
        QVERIFY(!SaveWriteTest(dir.path() + QStringLiteral("/missing-folder/x.json")));
    }
};

QTEST_GUILESS_MAIN(TestJsonExport)
#include "tst_JsonExport.moc"
