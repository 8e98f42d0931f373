/*
 * Tests the upload to scales: parsing of the selection text, then SaveToScales against simulated
 * scales and an in-memory SQLite database. Each test checks three records: what the scale received
 * (its request log and the files it saved), the row's isOnline and lastDate columns, and the lines
 * written to Log.txt in the data folder. init builds a fresh database, data folder, log and view
 * for every test, and cleanup stops the simulators and drops the connection, so no state passes
 * between tests. The clock is fixed for the whole run, which makes dates and log stamps
 * predictable.
 */
#include "base/Clock.h"
#include "base/Error.h"
#include "base/Log.h"
#include "db/Database.h"
#include "scales/PayloadFiles.h"
#include "scales/Upload.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QLocale>
#include <QTest>
#include <QRegularExpression>

#include "SimScale.h"
#include "scales/UploadHttp.h"

#include <algorithm>
#include <memory>
#include <vector>

namespace {

// What a scale received: the path requested and, for a post, the posted file's name and bytes.
struct Received {
    // The path without its leading slash, for example "clear_packTable".
    QString path;
    // Empty for a clear. For a form the simulator did not accept, it holds a "<bad form: ...>"
    // text naming the log line, so a comparison shows that line.
    QString fileName;
    QByteArray bytes;
    // The defaulted equality lets QCOMPARE compare whole lists of requests.
    bool operator==(const Received &) const = default;
};

// Every clear and post request the simulated scale saw, in order, failed ones included (the
// simulator records a request before it decides to fail it).
QList<Received> received(const SimScale &sim)
{
    // Matches the tail the simulator writes for a multipart post: capture 1 is the part name, 2
    // the file name, 3 the content type, and 4 the name of the copy saved in recordDir.
    static const QRegularExpression part(
        QStringLiteral(" part=(\\S+) filename=(\\S+) type=(\\S+) bytes=\\d+ saved=(\\S+)$"));
    QList<Received> out;
    for (const QString &line : sim.requestLog()) {
        if (line.startsWith(QLatin1String("DELETE /"))) {
            // mid(8) drops the 8 characters of "DELETE /" and keeps only the path.
            out.append({line.mid(8), {}, {}});
        } else if (line.startsWith(QLatin1String("POST /"))) {
            // Takes the text after "POST /" up to the next space: "POST /set_packTable ..." gives
            // "set_packTable".
            const QString path = line.mid(6, line.indexOf(QLatin1Char(' '), 6) - 6);
            const QRegularExpressionMatch m = part.match(line);
            if (!m.hasMatch() || m.captured(1) != QLatin1String("upload")
                || m.captured(3) != QLatin1String("application/json")) {
                out.append({path, QStringLiteral("<bad form: %1>").arg(line), {}});
                continue;
            }
            QFile file(sim.recordDir() + QLatin1Char('/') + m.captured(4));
            // If the saved copy cannot be opened, the bytes are left empty, which makes any byte
            // comparison fail.
            out.append({path, m.captured(2), file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray()});
        }
    }
    return out;
}

int probes(const SimScale &sim)
{
    // Counts log lines that are exactly "GET /get_scalesInfo", the code probe made before
    // uploading.
    return int(sim.requestLog().count(QStringLiteral("GET /get_scalesInfo")));
}

// Records the view callbacks in call order, so tests can check which messages were shown and that
// started is always paired with finished.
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
    // Either the row's text, or "<no row>" when the connection has no row.
    QString isOnline;
    QString lastDate;
};

} // namespace

class UploadTest : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    // The data folder path ends with a slash because the code under test and these helpers append
    // file names to it directly.
    QString m_folder;
    QSqlDatabase m_db;
    // Owns the simulators so their references stay valid for the whole test; cleanup destroys
    // them.
    std::vector<std::unique_ptr<SimScale>> m_sims;
    RecordingView m_view;
    // The fixed "now" the clock returns; dates and log stamps are derived from it.
    const QDateTime m_now{QDate(2026, 3, 14), QTime(9, 26, 53)};

    // Uses the real HTTP client and probe, so every request really reaches the simulators; the
    // decimal separator is a comma.
    UploadContext context(WorkMode mode)
    {
        UploadContext c;
        c.db = m_db;
        c.dataFolder = m_folder;
        c.mode = mode;
        c.decimalSeparator = QStringLiteral(",");
        c.makeClient = [] { return makeUploadHttpClient(); };
        c.probe = ProbeForUpload;
        return c;
    }

    // A failed QVERIFY2 marks the test failed but returns only from this helper, so the calling
    // test goes on.
    void exec(const QString &statement, const QVariantList &bound = {})
    {
        QSqlQuery q(m_db);
        QVERIFY2(q.prepare(statement), qPrintable(statement));
        for (const QVariant &v : bound)
            q.addBindValue(v);
        QVERIFY2(q.exec(), qPrintable(statement));
    }
    // lastDate and isOnline start as marker texts ("прежняя дата", "прежнее") that no upload
    // writes, which lets tests tell an untouched row from one the upload changed. used is the tick
    // that selects the scale.
    void addRow(const QString &connection, const QString &storedCode, const QString &activeGoods, int used)
    {
        exec("INSERT INTO scales (used, usedForRegs, connection, name, lastDate, scalesCode, activeGoods, isOnline) "
             "VALUES (?, 0, ?, 'Весы', 'прежняя дата', ?, ?, 'прежнее')",
             {used, connection, storedCode, activeGoods});
    }
    // A simulated scale answering with its code, registered with the stored code and selection.
    SimScale &addScale(const QString &storedCode, const QString &answeredCode, const QString &activeGoods, int used = 1,
                       const QStringList &faults = {})
    {
        // The simulator answers the probe with answeredCode while the row stores storedCode; the
        // upload's code check compares the two.
        m_sims.push_back(std::make_unique<SimScale>(QStringList{"--no-udp", "--code", answeredCode} + faults));
        SimScale &sim = *m_sims.back();
        if (!sim.start())
            qFatal("simulated scale did not start: %s", qPrintable(sim.errorText()));
        addRow(sim.connection(), storedCode, activeGoods, used);
        return sim;
    }
    void addGoods(int count)
    {
        // All rows go in one transaction. Codes run from 1 to count, with names "Товар n" and a
        // lower-case copy.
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
        // The log is split on CRLF. The prefix is Log::formatLine for m_now with empty text, minus
        // its last two characters, so every stamped line is reduced to its message. Lines without
        // that stamp stay, marked, so comparisons show them.
        QFile file(m_folder + "Log.txt");
        if (!file.open(QIODevice::ReadOnly))
            return {};
        const QString text = QString::fromUtf8(file.readAll());
        QStringList lines;
        const QString prefix = QString::fromUtf8(Log::formatLine(m_now, QString()).chopped(2));
        for (const QString &line : text.split("\r\n", Qt::SkipEmptyParts))
            lines << (line.startsWith(prefix) ? line.mid(prefix.size()) : "<bad stamp> " + line);
        return lines;
    }
    QByteArray fileBytes(const QString &name)
    {
        QFile file(m_folder + name);
        // "<missing>" stands in for an absent file, so a comparison with received bytes fails
        // instead of matching an empty body.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }
    // The payload the scale should have received, written into a folder of its own.
    QByteArray expectedOneGoods(qint64 id)
    {
        // Writing into a separate temporary folder keeps the data folder's own onegoods.json
        // untouched.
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
        // Every Clock reading in the code under test returns m_now until cleanupTestCase clears
        // the source.
        Clock::setNowSource([this] { return m_now; });
    }
    void cleanupTestCase()
    {
        Clock::setNowSource({});
        Log::configure(QString(), true);
    }
    void init()
    {
        // The folder is emptied so leftover json files and Log.txt from the previous test are not
        // counted.
        QDir(m_folder).removeRecursively();
        QVERIFY(QDir().mkpath(m_folder));
        Log::configure(m_folder, true);
        m_view = RecordingView();
        // Each test gets a fresh in-memory database under the connection name "upload", with every
        // table from Db::tables.
        m_db = QSqlDatabase::addDatabase("QSQLITE", "upload");
        m_db.setDatabaseName(":memory:");
        QVERIFY(m_db.open());
        for (const auto &table : Db::tables())
            exec(QString::fromLatin1(table.createStatement));
    }
    void cleanup()
    {
        // The simulators go first. The handle is reset before removeDatabase because Qt warns when
        // a connection is removed while a QSqlDatabase still refers to it.
        m_sims.clear();
        m_db.close();
        m_db = QSqlDatabase();
        QSqlDatabase::removeDatabase("upload");
    }

    // Going by these rows, the code is the text between "[" and the first "]", or the rest of the
    // entry when no "]" follows. The name is what comes after the first "] ", or the whole entry
    // when it has no "[". The task is the text after "[" up to the first comma, or to the end when
    // there is no comma.
    void parseSelection_data()
    {
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("task");
        QTest::newRow("all") << "<Все>"
                             << ""
                             << "<Все>"
                             << "";
        QTest::newRow("goods") << "[12] Сыр"
                               << "12"
                               << "Сыр"
                               << "12] Сыр";
        QTest::newRow("name with brackets") << "[12] Сыр [новый], 2"
                                            << "12"
                                            << "Сыр [новый], 2"
                                            << "12] Сыр [новый]";
        QTest::newRow("no closing bracket") << "[12 Сыр"
                                            << "12 Сыр"
                                            << ""
                                            << "12 Сыр";
        QTest::newRow("goods without code") << "Сыр"
                                            << ""
                                            << "Сыр"
                                            << "";
        QTest::newRow("task") << "[T5, 40 уп.] Сыр"
                              << "T5, 40 уп."
                              << "Сыр"
                              << "T5";
        QTest::newRow("empty") << ""
                               << ""
                               << ""
                               << "";
        QTest::newRow("bracket only") << "["
                                      << ""
                                      << ""
                                      << "";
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
        // With no rows at all, only noScales is shown. A row that exists but is unticked gives
        // noneTicked. In neither case does anything start, send, log or write files.
        SaveToScales(context(WorkMode::UploadGoods), m_view);
        QCOMPARE(m_view.events, QStringList{"noScales"});
        SimScale &sim = addScale("1", "1", "<Все>", 0);
        SaveToScales(context(WorkMode::UploadGoods), m_view);
        QCOMPARE(m_view.events, (QStringList{"noScales", "noneTicked"}));
        QVERIFY(sim.requestLog().isEmpty());
        QVERIFY(logLines().isEmpty());
        QVERIFY(QDir(m_folder).entryList({"*.json"}).isEmpty());
    }

    // "<Все>": one clear, then every packTable file in order, as multipart forms; the scale is
    // online with a new date, and the log tells each request.
    void allGoodsSendsEveryFile()
    {
        // 120 goods are split into three payload files with the names listed below; each is
        // compared with the copy left in the data folder.
        addGoods(120);
        SimScale &sim = addScale("7", "7", "<Все>");
        SaveToScales(context(WorkMode::UploadGoods), m_view);
        QCOMPARE(m_view.events, (QStringList{"started", "finished"}));

        const QStringList files{"packTable0001.json", "packTable0002.json", "packTable3.json"};
        QList<Received> expected{{"clear_packTable", {}, {}}};
        for (const QString &f : files)
            expected.append({"set_packTable", f, fileBytes(f)});
        QCOMPARE(received(sim), expected);
        // Exactly one probe is made before the upload, whatever the number of files.
        QCOMPARE(probes(sim), 1);
        // The boundary goes unquoted in the header the scale reads.
        for (const QString &line : sim.requestLog())
            if (line.startsWith("POST"))
                QVERIFY2(line.contains("content-type=multipart/form-data; boundary=") && !line.contains("boundary=\""),
                         qPrintable(line));
        const QString a = sim.connection();
        QCOMPARE(state(a).isOnline, QString("В сети"));
        QCOMPARE(state(a).lastDate, UploadDateText(m_now));
        // The date shown in the list is the user's date and time, without the zone that the
        // locale's long time form names on Linux.
        QCOMPARE(state(a).lastDate, QLocale::system().toString(m_now.date(), QLocale::ShortFormat) + " 09:26:53");

        const QString url = "http://" + a + "/";
        // The log's first line names the base file and the action. The clear then logs one try
        // line, and each post logs its try, its result and the HTTP status.
        QStringList lines{"[SendFileToScales] fname=" + m_folder + "packTable.json, WhatToSend=set_packTable",
                          "[SendFileToScales] Http.Delete (try 1): " + url + "clear_packTable"};
        for (int i = 0; i < 3; ++i)
            lines << "[SendFileToScales] Http.Post (try 1): " + url + "set_packTable"
                  << "[SendFileToScales] Http.Post Result: OK"
                  << "[SendFileToScales] Http.Post Responce: 200 OK";
        QCOMPARE(logLines(), lines);
    }

    // One goods: clear and onegoods.json in the same attempt; stored "-" takes any code.
    void oneGoodsSendsClearAndOneFile()
    {
        addGoods(3);
        // Stored code "-" accepts the answered code 42, and "[2] Товар 2" selects the goods with
        // id 2.
        SimScale &sim = addScale("-", "42", "[2] Товар 2");
        SaveToScales(context(WorkMode::UploadGoods), m_view);
        QCOMPARE(received(sim),
                 (QList<Received>{{"clear_packTable", {}, {}}, {"set_packTable", "onegoods.json", expectedOneGoods(2)}}));
        // minGr is stored as the text '100' but written into the payload as a number, indented
        // with six spaces and ending in CRLF.
        QVERIFY(received(sim)[1].bytes.contains("      \"minGr\": 100,\r\n"));
        const QString a = sim.connection();
        QCOMPARE(state(a).isOnline, QString("В сети"));
        QCOMPARE(state(a).lastDate, UploadDateText(m_now));
        const QString url = "http://" + a + "/";
        QCOMPARE(logLines().mid(1), (QStringList{"[SendFileToScales] Http.Delete (try 1): " + url + "clear_packTable",
                                                 "[SendFileToScales] Http.Post (try 1): " + url + "set_packTable",
                                                 "[SendFileToScales] Http.Post Result: OK",
                                                 "[SendFileToScales] Http.Post Responce: 200 OK"}));
    }

    // The selector lists a goods row without a code by its name alone; choosing it must send that
    // one goods, not the whole catalogue.
    void goodsWithoutCodeIsOneGoods()
    {
        addGoods(3);
        // The row without a code gets id 4 after the three numbered goods, and the selector lists
        // it by name alone.
        exec("INSERT INTO packTable (isDefault, code, name, minGr, maxGr, tareGr) VALUES (0, NULL, 'Без кода', '1', '2', '0')");
        SimScale &sim = addScale("7", "7", "Без кода");
        SaveToScales(context(WorkMode::UploadGoods), m_view);
        QCOMPARE(received(sim),
                 (QList<Received>{{"clear_packTable", {}, {}}, {"set_packTable", "onegoods.json", expectedOneGoods(4)}}));
    }

    void clearFailingOnceIsRetried()
    {
        // With ten goods a single file, packTable1.json, is sent. The clear is retried on its own,
        // and the post then goes out as try 1.
        addGoods(10);
        SimScale &sim = addScale("7", "7", "<Все>", 1, {"--fail-first-for", "clear_packTable=1"});
        SaveToScales(context(WorkMode::UploadGoods), m_view);
        const QString url = "http://" + sim.connection() + "/";
        QCOMPARE(logLines().mid(1), (QStringList{"[SendFileToScales] Http.Delete (try 1): " + url + "clear_packTable",
                                                 "[SendFileToScales] Http.Delete Exception",
                                                 "[SendFileToScales] Http.Delete (try 2): " + url + "clear_packTable",
                                                 "[SendFileToScales] Http.Post (try 1): " + url + "set_packTable",
                                                 "[SendFileToScales] Http.Post Result: OK",
                                                 "[SendFileToScales] Http.Post Responce: 200 OK"}));
        QCOMPARE(received(sim), (QList<Received>{{"clear_packTable", {}, {}},
                                                 {"clear_packTable", {}, {}},
                                                 {"set_packTable", "packTable1.json", fileBytes("packTable1.json")}}));
        QCOMPARE(state(sim.connection()).isOnline, QString("В сети"));
    }

    // A clear refused three times: nothing is posted and the scale keeps its columns.
    void clearFailingThriceLeavesScale()
    {
        addGoods(10);
        // Three refused clears use up every attempt. Nothing is posted, so isOnline and lastDate
        // keep their marker texts.
        SimScale &sim = addScale("7", "7", "<Все>", 1, {"--fail-first-for", "clear_packTable=3"});
        SaveToScales(context(WorkMode::UploadGoods), m_view);
        QCOMPARE(received(sim).size(), 3);
        QVERIFY(!sim.requestLog().join('\n').contains("POST"));
        QCOMPARE(state(sim.connection()).isOnline, QString("прежнее"));
        QCOMPARE(state(sim.connection()).lastDate, QString("прежняя дата"));
        QCOMPARE(logLines().count("[SendFileToScales] Http.Delete Exception"), 3);
    }

    // A scale that got only part of the catalogue must not look freshly loaded, even when the
    // last file went through.
    void partialUploadIsOffline()
    {
        addGoods(120);
        SimScale &sim = addScale("7", "7", "<Все>", 1, {"--fail-first-for", "set_packTable=3"});
        SaveToScales(context(WorkMode::UploadGoods), m_view);
        const QList<Received> got = received(sim);
        // The upload moves on to the next file after three failures, so the last file is still
        // sent; yet the scale must be offline and lastDate unchanged.
        QCOMPARE(got.size(), 6); // the clear, three refused posts of the first file, the other two
        QCOMPARE(got[3].fileName, QString("packTable0001.json"));
        QCOMPARE(got[4], (Received{"set_packTable", "packTable0002.json", fileBytes("packTable0002.json")}));
        QCOMPARE(got[5], (Received{"set_packTable", "packTable3.json", fileBytes("packTable3.json")}));
        QCOMPARE(state(sim.connection()).isOnline, QString("Не в сети"));
        QCOMPARE(state(sim.connection()).lastDate, QString("прежняя дата"));
        const QStringList lines = logLines();
        QCOMPARE(lines.count("[SendFileToScales] Http.Post Exception"), 3);
        QCOMPARE(lines.count("[SendFileToScales] Http.Post Responce: 500 Internal Server Error"), 3);
        QCOMPARE(lines.count("[SendFileToScales] Http.Post Responce: 200 OK"), 2);
        QVERIFY(lines.contains("[SendFileToScales] Http.Post (try 3): http://" + sim.connection() + "/set_packTable"));
    }

    // The code check: a scale answering with another code is skipped and offline; "-" takes any;
    // a scale that does not answer is offline; an unticked one is not touched.
    void codeCheck()
    {
        addGoods(3);
        SimScale &wrong = addScale("7", "8", "<Все>");
        SimScale &any = addScale("-", "8", "<Все>");
        SimScale &unticked = addScale("9", "9", "<Все>", 0);
        // An address where nothing listens on port 5001, so the probe fails and the row goes
        // offline.
        const QString down = SimScale::unusedAddress() + ":5001";
        addRow(down, "5", "<Все>", 1);
        SaveToScales(context(WorkMode::UploadGoods), m_view);

        // The wrong code is caught by the single probe, so no clear or post is sent to that scale.
        QCOMPARE(received(wrong), QList<Received>{});
        QCOMPARE(probes(wrong), 1);
        QCOMPARE(state(wrong.connection()).isOnline, QString("Не в сети"));
        QCOMPARE(state(wrong.connection()).lastDate, QString("прежняя дата"));
        QCOMPARE(received(any).size(), 2);
        QCOMPARE(state(any.connection()).isOnline, QString("В сети"));
        QVERIFY(unticked.requestLog().isEmpty());
        QCOMPARE(state(unticked.connection()).isOnline, QString("прежнее"));
        QCOMPARE(state(down).isOnline, QString("Не в сети"));
        QCOMPARE(state(down).lastDate, QString("прежняя дата"));
        // Only the scale that passed the check is in the log.
        for (const QString &line : logLines().mid(1))
            QVERIFY2(line.contains(any.connection()) || !line.contains("http://"), qPrintable(line));
    }

    void pairFailingThriceIsOffline()
    {
        addGoods(3);
        // For one goods, the clear and the post form a pair. A 503 on every post repeats the whole
        // pair, giving three attempts and six requests.
        SimScale &sim = addScale("7", "7", "[1] Товар 1", 1, {"--status-for", "set_packTable=503"});
        SaveToScales(context(WorkMode::UploadGoods), m_view);
        QCOMPARE(state(sim.connection()).isOnline, QString("Не в сети"));
        QCOMPARE(state(sim.connection()).lastDate, QString("прежняя дата"));
        const QString url = "http://" + sim.connection() + "/";
        QStringList expected;
        for (int n = 1; n <= 3; ++n)
            expected << QString("[SendFileToScales] Http.Delete (try %1): ").arg(n) + url + "clear_packTable"
                     << QString("[SendFileToScales] Http.Post (try %1): ").arg(n) + url + "set_packTable"
                     << "[SendFileToScales] Http.Post Exception"
                     << "[SendFileToScales] Http.Post Responce: 503 Service Unavailable";
        QCOMPARE(logLines().mid(1), expected);
        QCOMPARE(received(sim).size(), 6);
    }

    // A failed clear fails the pair's attempt before the post is sent.
    void pairClearFailingOnce()
    {
        // The first attempt's failed clear is logged as a post exception with status 500 and no
        // post is sent; the second attempt sends both.
        addGoods(3);
        SimScale &sim = addScale("7", "7", "[3] Товар 3", 1, {"--fail-first-for", "clear_packTable=1"});
        SaveToScales(context(WorkMode::UploadGoods), m_view);
        const QString url = "http://" + sim.connection() + "/";
        QCOMPARE(logLines().mid(1), (QStringList{"[SendFileToScales] Http.Delete (try 1): " + url + "clear_packTable",
                                                 "[SendFileToScales] Http.Post Exception",
                                                 "[SendFileToScales] Http.Post Responce: 500 Internal Server Error",
                                                 "[SendFileToScales] Http.Delete (try 2): " + url + "clear_packTable",
                                                 "[SendFileToScales] Http.Post (try 2): " + url + "set_packTable",
                                                 "[SendFileToScales] Http.Post Result: OK",
                                                 "[SendFileToScales] Http.Post Responce: 200 OK"}));
        QCOMPARE(received(sim), (QList<Received>{{"clear_packTable", {}, {}},
                                                 {"clear_packTable", {}, {}},
                                                 {"set_packTable", "onegoods.json", expectedOneGoods(3)}}));
        QCOMPARE(state(sim.connection()).isOnline, QString("В сети"));
    }

    void oneTask()
    {
        // Two tasks. The selection "[T5, 40 уп.] Сыр" resolves to task T5, the row with id 2.
        exec("INSERT INTO taskTable (number, quantity, packCode, packName, minGr, maxGr, tareGr) "
             "VALUES ('T4', 10, '1', 'Хлеб', '1', '2', '0'), ('T5', 40, '12', 'Сыр', '0500', '600', '10')");
        SimScale &a = addScale("7", "7", "[T5, 40 уп.] Сыр");
        SimScale &none = addScale("7", "7", "[T9, 1 уп.] Нет такого");
        SimScale &empty = addScale("7", "7", "");
        SaveToScales(context(WorkMode::UploadTask), m_view);

        // The whole taskTable.json is written even though only onetask.json is sent.
        QVERIFY(QFile::exists(m_folder + "taskTable.json"));
        const QList<Received> got = received(a);
        QCOMPARE(got.size(), 2);
        QCOMPARE(got[0], (Received{"clear_taskTable", {}, {}}));
        QCOMPARE(got[1].path, QString("set_taskTable"));
        QCOMPARE(got[1].fileName, QString("onetask.json"));
        QVERIFY(got[1].bytes.contains("      \"id\": 2,\r\n      \"number\": \"T5\",\r\n      \"quantity\": 40,"));
        QCOMPARE(fileBytes("onetask.json"), got[1].bytes);
        QCOMPARE(state(a.connection()).isOnline, QString("В сети"));
        // A selection naming no task, and an empty one with no task of empty number: nothing at all.
        for (SimScale *c : {&none, &empty}) {
            QCOMPARE(received(*c), QList<Received>{});
            QCOMPARE(state(c->connection()).isOnline, QString("прежнее"));
            QCOMPARE(state(c->connection()).lastDate, QString("прежняя дата"));
        }
    }

    void emptyTaskSelectionFindsTaskWithEmptyNumber()
    {
        // A task with a NULL number is matched by an empty selection.
        exec("INSERT INTO taskTable (number, quantity, packName) VALUES (NULL, 3, 'Без номера')");
        SimScale &sim = addScale("7", "7", "");
        SaveToScales(context(WorkMode::UploadTask), m_view);
        QCOMPARE(received(sim).size(), 2);
        QVERIFY(received(sim)[1].bytes.contains("\"packName\": \"Без номера\""));
    }

    void operators()
    {
        // The operator upload ignores each scale's goods selection: every ticked scale gets the
        // full table, and an empty pin stays an empty string.
        exec("INSERT INTO operatorTable (code, name, pin) VALUES ('1', 'Иванов', '1234'), ('2', 'Петров', '')");
        SimScale &a = addScale("7", "7", "");
        SimScale &b = addScale("3", "3", "<Все>");
        SaveToScales(context(WorkMode::UploadOperators), m_view);
        for (SimScale *c : {&a, &b}) {
            QCOMPARE(received(*c),
                     (QList<Received>{{"clear_operatorTable", {}, {}},
                                      {"set_operatorTable", "operatorTable.json", fileBytes("operatorTable.json")}}));
            QCOMPARE(state(c->connection()).isOnline, QString("В сети"));
        }
        QVERIFY(fileBytes("operatorTable.json").contains("      \"pin\": \"\"\r\n"));
        QCOMPARE(logLines().first(),
                 "[SendFileToScales] fname=" + m_folder + "operatorTable.json, WhatToSend=set_operatorTable");
    }

    void otherModesSendNothing()
    {
        addGoods(3);
        SimScale &sim = addScale("7", "7", "<Все>");
        // Modes that are not uploads still report started and finished, but they probe nothing,
        // send nothing and write no files.
        SaveToScales(context(WorkMode::DownloadJournal), m_view);
        QCOMPARE(m_view.events, (QStringList{"started", "finished"}));
        QVERIFY(sim.requestLog().isEmpty());
        QVERIFY(logLines().isEmpty());
        QVERIFY(QDir(m_folder).entryList({"*.json"}).isEmpty());
    }

    void oneRequestPerLoggedAttempt_data()
    {
        QTest::addColumn<QStringList>("faults");
        QTest::addColumn<int>("deletes");
        QTest::addColumn<int>("posts");
        // --drop-for cuts the connection before any answer and --close-for during it. A dropped
        // clear fails each of three attempts before any post, while a post fault lets every
        // attempt send its clear and its post.
        QTest::newRow("clear cut before the answer") << QStringList{"--drop-for", "clear_packTable"} << 3 << 0;
        QTest::newRow("post cut before the answer") << QStringList{"--drop-for", "set_packTable"} << 3 << 3;
        QTest::newRow("post cut in the answer") << QStringList{"--close-for", "set_packTable"} << 3 << 3;
    }
    // Log.txt is the record of what happened on the wire: each "(try n)" line is exactly one
    // request at the scale, even when the connection is cut.
    void oneRequestPerLoggedAttempt()
    {
        QFETCH(QStringList, faults);
        QFETCH(int, deletes);
        QFETCH(int, posts);
        addGoods(3);
        SimScale &sim = addScale("7", "7", "[1] Товар 1", 1, faults);
        SaveToScales(context(WorkMode::UploadGoods), m_view);
        const QStringList lines = logLines();
        const QStringList wire = sim.requestLog();
        const auto count = [](const QStringList &list, const QString &prefix) {
            return int(std::count_if(list.begin(), list.end(), [&](const QString &l) { return l.startsWith(prefix); }));
        };
        QCOMPARE(count(lines, "[SendFileToScales] Http.Delete (try "), deletes);
        QCOMPARE(count(lines, "[SendFileToScales] Http.Post (try "), posts);
        QCOMPARE(count(wire, "DELETE /clear_packTable"), deletes);
        QCOMPARE(count(wire, "POST /set_packTable"), posts);
        QCOMPARE(state(sim.connection()).isOnline, QString("Не в сети"));
    }

    // A long reply is logged in part: a few hundred characters, then "…".
    void longReplyIsCutInTheLog()
    {
        addGoods(3);
        SimScale &sim = addScale("7", "7", "[1] Товар 1", 1, {"--oversize-for", "set_packTable=5000"});
        SaveToScales(context(WorkMode::UploadGoods), m_view);
        QCOMPARE(state(sim.connection()).isOnline, QString("В сети"));
        const QStringList results = logLines().filter("Http.Post Result: ");
        QCOMPARE(results.size(), 1);
        // The logged reply keeps its first 300 characters, the 8 of {"pad":" plus 292 padding
        // characters, and then "…".
        QCOMPARE(results[0], "[SendFileToScales] Http.Post Result: {\"pad\":\"" + QString(292, 'x') + "…");
    }

    // The upload waits up to 30 s for an answer, far longer than the probe's 2 s: a scale that
    // takes a moment to store a file is still loaded.
    void slowAnswerWithinReadTimeout()
    {
        addGoods(3);
        // A 2500 ms delay on each post is more than the probe's 2 s but well within the upload's
        // read time-out.
        SimScale &sim = addScale("7", "7", "<Все>", 1, {"--delay-for", "set_packTable=2500"});
        SaveToScales(context(WorkMode::UploadGoods), m_view);
        QCOMPARE(received(sim).size(), 2);
        QCOMPARE(state(sim.connection()).isOnline, QString("В сети"));
        QCOMPARE(logLines().count("[SendFileToScales] Http.Post Exception"), 0);
    }

    // A payload that cannot be written stops the upload before anything is sent, and the page
    // still gets its controls back.
    void unwritablePayloadStops()
    {
        addGoods(3);
        SimScale &sim = addScale("7", "7", "<Все>");
        UploadContext c = context(WorkMode::UploadGoods);
        // The folder does not exist, so writing the payload throws. The view still gets started
        // and then finished, and no request, not even the probe, reaches the scale.
        c.dataFolder = m_folder + "missing/";
        QVERIFY_THROWS_EXCEPTION(VesotrekError, SaveToScales(c, m_view));
        QCOMPARE(m_view.events, (QStringList{"started", "finished"}));
        QVERIFY(sim.requestLog().isEmpty());
    }
};

QTEST_GUILESS_MAIN(UploadTest)
#include "tst_Upload.moc"
