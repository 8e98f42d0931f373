#include "app/Clock.h"
#include "app/Log.h"
#include "db/Database.h"
#include "scales/PayloadFiles.h"
#include "scales/Upload.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

namespace {

// What a scale received: the path requested and, for a post, the posted file's name and bytes.
struct Received {
    QString path;
    QString fileName;
    QByteArray bytes;
    bool operator==(const Received &) const = default;
};

// Scales on loopback for the upload to talk to. Each answers the probe with its code, records
// what it receives and can refuse the first N requests to a path.
class FakeScales
{
public:
    struct Scale {
        QString code;
        bool up = true;
        QMap<QString, int> failFirst;   // path -> requests still to refuse
        QList<Received> received;
    };

    QString add(const QString &code)
    {
        const QString connection = QStringLiteral("127.0.0.%1:5001").arg(m_scales.size() + 2);
        m_scales[connection].code = code;
        return connection;
    }
    void failFirst(const QString &connection, const QString &path, int count)
    {
        m_scales[connection].failFirst[path] = count;
    }
    void setUp(const QString &connection, bool up) { m_scales[connection].up = up; }
    QList<Received> received(const QString &connection) const { return m_scales[connection].received; }

    ProbeAnswer probe(const QString &connection)
    {
        if (!m_scales.contains(connection) || !m_scales[connection].up)
            return {};
        return {true, m_scales[connection].code};
    }

    class Client : public UploadHttpClient
    {
    public:
        explicit Client(FakeScales &scales) : m_scales(scales) {}
        bool deleteRequest(const QString &url) override { return answer(url, {}, {}); }
        bool postFile(const QString &url, const QString &field, const QString &filePath,
                      QByteArray *body) override
        {
            if (field != QLatin1String("upload"))
                return false;
            QFile file(filePath);
            if (!file.open(QIODevice::ReadOnly))
                return false;
            const bool ok = answer(url, QFileInfo(filePath).fileName(), file.readAll());
            if (ok)
                *body = "{\"result\":\"ok\"}";
            return ok;
        }
        int statusCode() const override { return m_status; }
        QString statusText() const override { return m_text; }

    private:
        bool answer(const QString &url, const QString &fileName, const QByteArray &bytes)
        {
            const QUrl parsed(url);
            const QString connection = parsed.host() + QLatin1Char(':') + QString::number(parsed.port());
            const QString path = parsed.path().mid(1);
            if (!m_scales.m_scales.contains(connection) || !m_scales.m_scales[connection].up) {
                m_status = 0;
                m_text = QString();
                return false;
            }
            Scale &scale = m_scales.m_scales[connection];
            if (scale.failFirst.value(path) > 0) {
                --scale.failFirst[path];
                m_status = 500;
                m_text = QStringLiteral("Internal Server Error");
                return false;
            }
            scale.received.append({path, fileName, bytes});
            m_status = 200;
            m_text = QStringLiteral("OK");
            return true;
        }
        FakeScales &m_scales;
        int m_status = 0;
        QString m_text;
    };

private:
    QMap<QString, Scale> m_scales;
};

class RecordingView : public UploadView
{
public:
    QStringList events;
    void showNoScales() override { events << "noScales"; }
    void showNoneTicked() override { events << "noneTicked"; }
    void uploadStarted() override { events << "started"; }
    void uploadFinished() override { events << "finished"; }
};

struct ScaleState {
    QString isOnline;
    QString lastDate;
};

} // namespace

class UploadTest : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    QString m_folder;
    QSqlDatabase m_db;
    FakeScales m_scales;
    RecordingView m_view;
    const QDateTime m_now{QDate(2026, 3, 14), QTime(9, 26, 53)};

    UploadContext context(WorkMode mode)
    {
        UploadContext c;
        c.db = m_db;
        c.dataFolder = m_folder;
        c.mode = mode;
        c.decimalSeparator = QStringLiteral(",");
        c.makeClient = [this] { return std::make_unique<FakeScales::Client>(m_scales); };
        c.probe = [this](const QString &connection) { return m_scales.probe(connection); };
        return c;
    }

    void exec(const QString &statement, const QVariantList &bound = {})
    {
        QSqlQuery q(m_db);
        QVERIFY2(q.prepare(statement), qPrintable(statement));
        for (const QVariant &v : bound)
            q.addBindValue(v);
        QVERIFY2(q.exec(), qPrintable(statement));
    }
    QString addScale(const QString &storedCode, const QString &answeredCode, const QString &activeGoods,
                     int used = 1)
    {
        const QString connection = m_scales.add(answeredCode);
        exec("INSERT INTO scales (used, usedForRegs, connection, name, lastDate, scalesCode, activeGoods, isOnline) "
             "VALUES (?, 0, ?, 'Весы', 'прежняя дата', ?, ?, 'прежнее')",
             {used, connection, storedCode, activeGoods});
        return connection;
    }
    void addGoods(int count)
    {
        exec("BEGIN");
        for (int i = 1; i <= count; ++i)
            exec("INSERT INTO packTable (isDefault, code, name, nameLowerCase, minGr, maxGr, tareGr) "
                 "VALUES (0, ?, ?, ?, '100', '200', '5')",
                 {QString::number(i), QStringLiteral("Товар %1").arg(i), QStringLiteral("товар %1").arg(i)});
        exec("COMMIT");
    }
    ScaleState state(const QString &connection)
    {
        QSqlQuery q(m_db);
        q.prepare("SELECT isOnline, lastDate FROM scales WHERE connection = ?");
        q.addBindValue(connection);
        if (!q.exec() || !q.next())
            return {"<no row>", {}};
        return {q.value(0).toString(), q.value(1).toString()};
    }
    QStringList logLines()
    {
        QFile file(m_folder + "Log.txt");
        if (!file.open(QIODevice::ReadOnly))
            return {};
        const QString text = QString::fromUtf8(file.readAll());
        QStringList lines;
        const QString prefix = Log::formatLine(m_now, QString()).chopped(2);
        for (const QString &line : text.split("\r\n", Qt::SkipEmptyParts))
            lines << (line.startsWith(prefix) ? line.mid(prefix.size()) : "<bad stamp> " + line);
        return lines;
    }
    QByteArray fileBytes(const QString &name)
    {
        QFile file(m_folder + name);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }
    // The payload the scales should have received, written into a folder of its own.
    QByteArray expectedOneGoods(qint64 id)
    {
        QTemporaryDir other;
        WriteOneGoodsFile(m_db, other.path() + "/", id, ",");
        QFile file(other.path() + "/onegoods.json");
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_folder = m_dir.path() + "/data/";
        Clock::setNowSource([this] { return m_now; });
    }
    void cleanupTestCase()
    {
        Clock::setNowSource({});
        Log::configure(QString(), true);
    }
    void init()
    {
        QDir(m_folder).removeRecursively();
        QVERIFY(QDir().mkpath(m_folder));
        Log::configure(m_folder, true);
        m_scales = FakeScales();
        m_view = RecordingView();
        m_db = QSqlDatabase::addDatabase("QSQLITE", "upload");
        m_db.setDatabaseName(":memory:");
        QVERIFY(m_db.open());
        for (const auto &table : Db::tables())
            exec(QString::fromLatin1(table.createStatement));
    }
    void cleanup()
    {
        m_db.close();
        m_db = QSqlDatabase();
        QSqlDatabase::removeDatabase("upload");
    }

    void parseSelection_data()
    {
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("task");
        QTest::newRow("all") << "<Все>" << "" << "<Все>" << "";
        QTest::newRow("goods") << "[12] Сыр" << "12" << "Сыр" << "12] Сыр";
        QTest::newRow("name with brackets") << "[12] Сыр [новый], 2" << "12" << "Сыр [новый], 2" << "12] Сыр [новый]";
        QTest::newRow("no closing bracket") << "[12 Сыр" << "12 Сыр" << "" << "12 Сыр";
        QTest::newRow("goods without code") << "Сыр" << "" << "Сыр" << "";
        QTest::newRow("task") << "[T5, 40 уп.] Сыр" << "T5, 40 уп." << "Сыр" << "T5";
        QTest::newRow("empty") << "" << "" << "" << "";
        QTest::newRow("bracket only") << "[" << "" << "" << "";
    }
    void parseSelection()
    {
        QFETCH(QString, entry);
        QFETCH(QString, code);
        QFETCH(QString, name);
        QFETCH(QString, task);
        const GoodsSelection goods = ParseGoodsSelection(entry);
        QCOMPARE(goods.code, code);
        QCOMPARE(goods.name, name);
        QCOMPARE(ParseTaskSelection(entry), task);
    }

    void messagesWhenNothingToSend()
    {
        SaveToScales(context(WorkMode::UploadGoods), m_view);
        QCOMPARE(m_view.events, QStringList{"noScales"});
        addScale("1", "1", "<Все>", 0);
        SaveToScales(context(WorkMode::UploadGoods), m_view);
        QCOMPARE(m_view.events, (QStringList{"noScales", "noneTicked"}));
        QVERIFY(!QFile::exists(m_folder + "Log.txt") || logLines().isEmpty());
    }

    // "<Все>": one clear, then every packTable file in order; the scale is online with a new date.
    void allGoodsSendsEveryFile()
    {
        addGoods(120);
        const QString a = addScale("7", "7", "<Все>");
        SaveToScales(context(WorkMode::UploadGoods), m_view);
        QCOMPARE(m_view.events, (QStringList{"started", "finished"}));

        const QList<Received> got = m_scales.received(a);
        QCOMPARE(got.size(), 4);
        QCOMPARE(got[0], (Received{"clear_packTable", {}, {}}));
        const QStringList files{"packTable0001.json", "packTable0002.json", "packTable3.json"};
        for (int i = 0; i < 3; ++i)
            QCOMPARE(got[i + 1], (Received{"set_packTable", files[i], fileBytes(files[i])}));
        QCOMPARE(state(a).isOnline, QString("В сети"));
        QCOMPARE(state(a).lastDate, UploadDateText(m_now));

        const QString url = "http://" + a + "/";
        QStringList expected{"[SendFileToScales] fname=" + m_folder + "packTable.json, WhatToSend=set_packTable",
                             "[SendFileToScales] Http.Delete (try 1): " + url + "clear_packTable"};
        for (int i = 0; i < 3; ++i)
            expected << "[SendFileToScales] Http.Post (try 1): " + url + "set_packTable"
                     << "[SendFileToScales] Http.Post Result: {\"result\":\"ok\"}"
                     << "[SendFileToScales] Http.Post Responce: 200 OK";
        QCOMPARE(logLines(), expected);
    }

    // One goods: clear and onegoods.json in the same attempt.
    void oneGoodsSendsClearAndOneFile()
    {
        addGoods(3);
        const QString a = addScale("-", "42", "[2] Товар 2");
        SaveToScales(context(WorkMode::UploadGoods), m_view);
        QCOMPARE(m_scales.received(a),
                 (QList<Received>{{"clear_packTable", {}, {}},
                                  {"set_packTable", "onegoods.json", expectedOneGoods(2)}}));
        QVERIFY(m_scales.received(a)[1].bytes.contains("\"minGr\": 100"));
        QCOMPARE(state(a).isOnline, QString("В сети"));
        const QString url = "http://" + a + "/";
        QCOMPARE(logLines().mid(1),
                 (QStringList{"[SendFileToScales] Http.Delete (try 1): " + url + "clear_packTable",
                              "[SendFileToScales] Http.Post (try 1): " + url + "set_packTable",
                              "[SendFileToScales] Http.Post Result: {\"result\":\"ok\"}",
                              "[SendFileToScales] Http.Post Responce: 200 OK"}));
    }

    // The selector lists a goods row without a code by its name alone; choosing it must send that
    // one goods, not the whole catalogue.
    void goodsWithoutCodeIsOneGoods()
    {
        addGoods(3);
        exec("INSERT INTO packTable (isDefault, code, name, minGr, maxGr, tareGr) VALUES (0, NULL, 'Без кода', '1', '2', '0')");
        const QString a = addScale("7", "7", "Без кода");
        SaveToScales(context(WorkMode::UploadGoods), m_view);
        QCOMPARE(m_scales.received(a).size(), 2);
        QCOMPARE(m_scales.received(a)[1].bytes, expectedOneGoods(4));
    }

    void clearFailingOnceIsRetried()
    {
        addGoods(10);
        const QString a = addScale("7", "7", "<Все>");
        m_scales.failFirst(a, "clear_packTable", 1);
        SaveToScales(context(WorkMode::UploadGoods), m_view);
        const QString url = "http://" + a + "/";
        QCOMPARE(logLines().mid(1, 3),
                 (QStringList{"[SendFileToScales] Http.Delete (try 1): " + url + "clear_packTable",
                              "[SendFileToScales] Http.Delete Exception",
                              "[SendFileToScales] Http.Delete (try 2): " + url + "clear_packTable"}));
        QCOMPARE(m_scales.received(a).size(), 2);
        QCOMPARE(state(a).isOnline, QString("В сети"));
    }

    // A clear refused three times: nothing is posted and the scale keeps its columns.
    void clearFailingThriceLeavesScale()
    {
        addGoods(10);
        const QString a = addScale("7", "7", "<Все>");
        m_scales.failFirst(a, "clear_packTable", 3);
        SaveToScales(context(WorkMode::UploadGoods), m_view);
        QVERIFY(m_scales.received(a).isEmpty());
        QCOMPARE(state(a).isOnline, QString("прежнее"));
        QCOMPARE(state(a).lastDate, QString("прежняя дата"));
        QCOMPARE(logLines().count("[SendFileToScales] Http.Delete Exception"), 3);
    }

    // A scale that got only part of the catalogue must not look freshly loaded, even when the
    // last file went through.
    void partialUploadIsOffline()
    {
        addGoods(120);
        const QString a = addScale("7", "7", "<Все>");
        // The first file's three attempts fail; the later files go through.
        m_scales.failFirst(a, "set_packTable", 3);
        SaveToScales(context(WorkMode::UploadGoods), m_view);
        QCOMPARE(m_scales.received(a).size(), 3);  // the clear and two files
        QCOMPARE(state(a).isOnline, QString("Не в сети"));
        QCOMPARE(state(a).lastDate, QString("прежняя дата"));
        const QStringList lines = logLines();
        QCOMPARE(lines.count("[SendFileToScales] Http.Post Exception"), 3);
        QCOMPARE(lines.count("[SendFileToScales] Http.Post Responce: 500 Internal Server Error"), 3);
        QVERIFY(lines.contains("[SendFileToScales] Http.Post (try 3): http://" + a + "/set_packTable"));
    }

    // The code check: a scale answering with another code is skipped and offline; "-" takes any.
    void codeCheck()
    {
        addGoods(3);
        const QString wrong = addScale("7", "8", "<Все>");
        const QString any = addScale("-", "8", "<Все>");
        const QString unticked = addScale("9", "9", "<Все>", 0);
        const QString down = addScale("5", "5", "<Все>");
        m_scales.setUp(down, false);
        SaveToScales(context(WorkMode::UploadGoods), m_view);
        QVERIFY(m_scales.received(wrong).isEmpty());
        QCOMPARE(state(wrong).isOnline, QString("Не в сети"));
        QCOMPARE(state(wrong).lastDate, QString("прежняя дата"));
        QCOMPARE(m_scales.received(any).size(), 2);
        QCOMPARE(state(any).isOnline, QString("В сети"));
        QVERIFY(m_scales.received(unticked).isEmpty());
        QCOMPARE(state(unticked).isOnline, QString("прежнее"));
        QCOMPARE(state(down).isOnline, QString("Не в сети"));
        // Only the scale that passed the check appears in the log after the first line.
        for (const QString &line : logLines().mid(1))
            QVERIFY2(line.contains(any) || !line.contains("http://"), qPrintable(line));
    }

    void pairFailingThriceIsOffline()
    {
        addGoods(3);
        const QString a = addScale("7", "7", "[1] Товар 1");
        m_scales.failFirst(a, "set_packTable", 3);
        SaveToScales(context(WorkMode::UploadGoods), m_view);
        QCOMPARE(state(a).isOnline, QString("Не в сети"));
        QCOMPARE(state(a).lastDate, QString("прежняя дата"));
        const QString url = "http://" + a + "/";
        QStringList expected;
        for (int n = 1; n <= 3; ++n)
            expected << QString("[SendFileToScales] Http.Delete (try %1): ").arg(n) + url + "clear_packTable"
                     << QString("[SendFileToScales] Http.Post (try %1): ").arg(n) + url + "set_packTable"
                     << "[SendFileToScales] Http.Post Exception"
                     << "[SendFileToScales] Http.Post Responce: 500 Internal Server Error";
        QCOMPARE(logLines().mid(1), expected);
    }

    void oneTask()
    {
        exec("INSERT INTO taskTable (number, quantity, packCode, packName, minGr, maxGr, tareGr) "
             "VALUES ('T4', 10, '1', 'Хлеб', '1', '2', '0'), ('T5', 40, '12', 'Сыр', '0500', '600', '10')");
        const QString a = addScale("7", "7", "[T5, 40 уп.] Сыр");
        const QString none = addScale("7", "7", "[T9, 1 уп.] Нет такого");
        const QString empty = addScale("7", "7", "");
        SaveToScales(context(WorkMode::UploadTask), m_view);

        QVERIFY(QFile::exists(m_folder + "taskTable.json"));
        QCOMPARE(m_scales.received(a).size(), 2);
        QCOMPARE(m_scales.received(a)[0], (Received{"clear_taskTable", {}, {}}));
        QCOMPARE(m_scales.received(a)[1].path, QString("set_taskTable"));
        QCOMPARE(m_scales.received(a)[1].fileName, QString("onetask.json"));
        QVERIFY(m_scales.received(a)[1].bytes.contains("      \"number\": \"T5\",\r\n      \"quantity\": 40,"));
        QCOMPARE(state(a).isOnline, QString("В сети"));
        // A selection naming no task, and an empty one with no task of empty number: nothing at all.
        for (const QString &c : {none, empty}) {
            QVERIFY(m_scales.received(c).isEmpty());
            QCOMPARE(state(c).isOnline, QString("прежнее"));
            QCOMPARE(state(c).lastDate, QString("прежняя дата"));
        }
        // The last scale's file is the one left in the folder.
        QCOMPARE(fileBytes("onetask.json"), m_scales.received(a)[1].bytes);
    }

    void emptyTaskSelectionFindsTaskWithEmptyNumber()
    {
        exec("INSERT INTO taskTable (number, quantity, packName) VALUES (NULL, 3, 'Без номера')");
        const QString a = addScale("7", "7", "");
        SaveToScales(context(WorkMode::UploadTask), m_view);
        QCOMPARE(m_scales.received(a).size(), 2);
        QVERIFY(m_scales.received(a)[1].bytes.contains("\"packName\": \"Без номера\""));
    }

    void operators()
    {
        exec("INSERT INTO operatorTable (code, name, pin) VALUES ('1', 'Иванов', '1234'), ('2', 'Петров', '')");
        const QString a = addScale("7", "7", "");
        const QString b = addScale("3", "3", "<Все>");
        SaveToScales(context(WorkMode::UploadOperators), m_view);
        for (const QString &c : {a, b}) {
            QCOMPARE(m_scales.received(c),
                     (QList<Received>{{"clear_operatorTable", {}, {}},
                                      {"set_operatorTable", "operatorTable.json", fileBytes("operatorTable.json")}}));
            QCOMPARE(state(c).isOnline, QString("В сети"));
        }
        QCOMPARE(logLines().first(),
                 "[SendFileToScales] fname=" + m_folder + "operatorTable.json, WhatToSend=set_operatorTable");
    }

    void otherModesSendNothing()
    {
        addGoods(3);
        const QString a = addScale("7", "7", "<Все>");
        SaveToScales(context(WorkMode::DownloadJournal), m_view);
        QCOMPARE(m_view.events, (QStringList{"started", "finished"}));
        QVERIFY(m_scales.received(a).isEmpty());
        QVERIFY(logLines().isEmpty());
        QVERIFY(QDir(m_folder).entryList({"*.json"}).isEmpty());
    }
};

QTEST_GUILESS_MAIN(UploadTest)
#include "tst_Upload.moc"
