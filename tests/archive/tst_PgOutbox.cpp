// The workstation's Archive.db as the outbox of the shared archive, against real PostgreSQL
// servers: a server that does not answer stops nothing and the backlog is told; a server stopped
// in the middle of a send, and a sender killed with SIGKILL in the middle of one, lose nothing and
// double nothing once sending resumes (rows, loads' counts and summaries all checked).
#include "archive/ArchiveOutbox.h"
#include "archive/EmbeddedArchive.h"
#include "archive/PgArchive.h"
#include "db/Statement.h"

#include "TestPgServer.h"

#include <QCoreApplication>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

using namespace Archive;

namespace {

// Appends `loads` loads of `perLoad` registrations of three scales to the embedded archive in
// `folder`, one commit each, as that many imports would.
void archiveLocally(const QString &folder, int firstLoad, int loads, int perLoad)
{
    EmbeddedOpening opening = openEmbeddedArchive(folder);
    TRegistration reg;
    for (int load = firstLoad; load < firstLoad + loads; ++load) {
        auto append = opening.archive->beginAppend(
            {QStringLiteral("ws1"), QStringLiteral("tester"), QStringLiteral("DownloadJournal")});
        for (int i = 0; i < perLoad; ++i) {
            const int n = load * perLoad + i;
            const QDateTime at = QDateTime(QDate(2024, 3, 5), QTime(0, 0)).addSecs(qint64(n) * 20);
            reg.regId = n / 3 + 1;
            reg.number = n / 3 + 1;
            reg.date = at.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")).toStdString();
            reg.scalesCode = std::to_string(10 + n % 3);
            reg.taskNumber = "7";
            reg.taskQuantity = 100;
            reg.packCode = n % 7 == 0 ? "" : std::to_string(100 + n % 5);
            reg.packName = "Товар";
            reg.operatorCode = "1";
            reg.operatorName = "Оператор";
            reg.weightGr = n % 11 == 0 ? 0 : 480 + n % 40;
            reg.minGr = 490;
            reg.maxGr = 510;
            reg.tareGr = 10;
            append->add(reg);
        }
        append->commit();
    }
}

QStringList summaryTexts(JournalArchive &archive)
{
    QStringList texts;
    for (const HourSummary &s : archive.summaries({}))
        texts << QStringLiteral("%1|%2|%3|%4|%5 n=%6 d=%7 d2=%8 %9..%10 %11/%12 ww=%13")
                     .arg(s.packCode, s.scalesCode)
                     .arg(s.minGr)
                     .arg(s.maxGr)
                     .arg(s.hour)
                     .arg(s.count)
                     .arg(s.sumDeviation)
                     .arg(s.sumSquaredDeviation)
                     .arg(s.min)
                     .arg(s.max)
                     .arg(s.belowMin)
                     .arg(s.aboveMax)
                     .arg(s.withoutWeight);
    texts.sort();
    return texts;
}

// The server holds exactly what the workstation archived: every row once, the loads' counts
// adding up to the rows, and the same summaries.
void verifyServerHoldsTheArchive(const QString &folder, PgArchive &server, const TestPgDatabase &database)
{
    EmbeddedOpening local = openEmbeddedArchive(folder);
    const qint64 rows = local.archive->countRows({});
    QCOMPARE(server.countRows({}), rows);
    QCOMPARE(Db::scalar(database.admin(), QStringLiteral("SELECT coalesce(sum(rows_added), 0) FROM archive_loads")),
             rows);
    QCOMPARE(summaryTexts(server), summaryTexts(*local.archive));
    SilentProgress progress;
    std::vector<ArchivedRow> localRows, serverRows;
    local.archive->forEachRow(
        {},
        [&](const ArchivedRow &row) {
            localRows.push_back(row);
            return true;
        },
        progress);
    server.forEachRow(
        {},
        [&](const ArchivedRow &row) {
            serverRows.push_back(row);
            return true;
        },
        progress);
    QCOMPARE(serverRows, localRows);
}

// Stops the server once the send has passed a number of progress steps (a thousand rows each).
class StopServerProgress : public SilentProgress
{
public:
    StopServerProgress(TestPgServer &server, int afterSteps) : m_server(server), m_left(afterSteps) {}
    void stepProgress() override
    {
        if (--m_left == 0)
            m_server.stop();
    }

private:
    TestPgServer &m_server;
    int m_left;
};

const Workstation kWorkstation{QStringLiteral("ws1"), QStringLiteral("tester"), QStringLiteral("DownloadJournal")};

} // namespace

class TestPgOutbox : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void unreachableServerStopsNothingAndSendingResumes();
    void serverStoppedMidSendThenStarted();
    void killedSenderLosesAndDoublesNothing();

private:
    QString m_host;
};

void TestPgOutbox::initTestCase()
{
    const TestPgServer server = TestPgServer::shared();
    QVERIFY2(server.ok(), qPrintable(server.error()));
    m_host = server.host();
}

void TestPgOutbox::unreachableServerStopsNothingAndSendingResumes()
{
    QTemporaryDir folder;
    TestPgDatabase database(m_host);
    QVERIFY2(database.ok(), qPrintable(database.error()));
    archiveLocally((folder.path() + u'/'), 0, 3, 500);

    // A server that does not answer: one clear line naming it; the local archive goes on.
    Pg::ServerSettings nowhere = database.settings();
    QTcpServer probe;
    QVERIFY(probe.listen(QHostAddress::LocalHost));
    nowhere.host = QStringLiteral("127.0.0.1");
    nowhere.port = probe.serverPort();
    probe.close();
    try {
        openPgArchive(nowhere, QString());
        QFAIL("an unreachable server was opened");
    } catch (const ArchiveUnavailable &error) {
        QVERIFY2(error.text().contains(nowhere.describe()), qPrintable(error.text()));
    }
    archiveLocally((folder.path() + u'/'), 3, 1, 500);
    {
        Outbox outbox((folder.path() + u'/'), database.settings().describe());
        const OutboxBacklog backlog = outbox.backlog();
        QCOMPARE(backlog.rows, 2000);
        QVERIFY(backlog.since.isValid());
        QVERIFY2(backlog.text().contains(QStringLiteral("2000 строк с ")), qPrintable(backlog.text()));
    }

    // The server answers: everything goes, once; a second send has nothing to do.
    auto server = openPgArchive(database.settings(), QStringLiteral("Цех 1"));
    Outbox outbox((folder.path() + u'/'), database.settings().describe());
    SilentProgress progress;
    OutboxSend sent = outbox.send(*server, kWorkstation, progress, 1200);
    QCOMPARE(sent.loads, 4);
    QCOMPARE(sent.counts.added, 2000);
    QVERIFY(outbox.backlog().isEmpty());
    sent = outbox.send(*server, kWorkstation, progress);
    QCOMPARE(sent.loads, 0);
    verifyServerHoldsTheArchive((folder.path() + u'/'), *server, database);
    QCOMPARE(server->sites(), QStringList({QStringLiteral("Цех 1")}));
}

void TestPgOutbox::serverStoppedMidSendThenStarted()
{
    TestPgServer server = TestPgServer::startPrivate();
    QVERIFY2(server.ok(), qPrintable(server.error()));
    auto database = std::make_unique<TestPgDatabase>(server.host());
    QVERIFY2(database->ok(), qPrintable(database->error()));
    QTemporaryDir folder;
    archiveLocally((folder.path() + u'/'), 0, 10, 3000);
    {
        Outbox outbox((folder.path() + u'/'), database->settings().describe());
        auto archive = openPgArchive(database->settings(), QString(), QStringLiteral("stopped"));
        StopServerProgress stopping(server, 7); // in the middle of the second of five transactions
        QVERIFY_THROWS_EXCEPTION(ArchiveUnavailable, outbox.send(*archive, kWorkstation, stopping, 6000));
        const OutboxBacklog left = outbox.backlog();
        QCOMPARE(left.rows, 30000 - 6000); // the first transaction was committed
    }
    QVERIFY(server.start());
    auto archive = openPgArchive(database->settings(), QString(), QStringLiteral("stopped"));
    Outbox outbox((folder.path() + u'/'), database->settings().describe());
    SilentProgress progress;
    const OutboxSend sent = outbox.send(*archive, kWorkstation, progress, 6000);
    QCOMPARE(sent.counts.added, 24000);
    QCOMPARE(sent.counts.duplicates, 0);
    verifyServerHoldsTheArchive((folder.path() + u'/'), *archive, *database);
    archive.reset();
    database.reset();
}

namespace {

// Runs in a child process: sends the outbox of `folder` to the database in small transactions.
int childSend(const QStringList &arguments)
{
    Pg::ServerSettings settings;
    settings.host = arguments.value(2);
    settings.database = arguments.value(3);
    settings.user = QStringLiteral("vesotrek");
    try {
        auto server = openPgArchive(settings, QString(), QStringLiteral("child"));
        Outbox outbox(arguments.value(4), settings.describe());
        SilentProgress progress;
        outbox.send(*server, kWorkstation, progress, 1000);
    } catch (const VesotrekError &error) {
        qWarning("%s", qPrintable(error.text()));
        return 1;
    }
    return 0;
}

} // namespace

void TestPgOutbox::killedSenderLosesAndDoublesNothing()
{
    TestPgDatabase database(m_host);
    QVERIFY2(database.ok(), qPrintable(database.error()));
    QTemporaryDir folder;
    archiveLocally((folder.path() + u'/'), 0, 60, 1000);
    QProcess sender;
    sender.setProcessChannelMode(QProcess::ForwardedChannels);
    sender.start(QCoreApplication::applicationFilePath(),
                 {QStringLiteral("--child-send"), database.settings().host, database.name(), (folder.path() + u'/')});
    QVERIFY(sender.waitForStarted());
    // Killed once the server has taken a few of its transactions: the next one is under way.
    auto loadsOnServer = [&]() -> qint64 {
        try {
            return Db::scalar(database.admin(), QStringLiteral("SELECT count(*) FROM archive_loads"));
        } catch (const VesotrekError &) {
            return 0; // the sender has not made the tables yet
        }
    };
    QTRY_VERIFY_WITH_TIMEOUT(loadsOnServer() >= 3, 60000);
    ::kill(pid_t(sender.processId()), SIGKILL);
    QVERIFY(sender.waitForFinished());
    QCOMPARE(sender.exitStatus(), QProcess::CrashExit);

    auto server = openPgArchive(database.settings(), QString());
    Outbox outbox((folder.path() + u'/'), database.settings().describe());
    QVERIFY(outbox.backlog().rows > 0);
    SilentProgress progress;
    const OutboxSend sent = outbox.send(*server, kWorkstation, progress);
    QVERIFY(sent.counts.added > 0);
    QVERIFY(outbox.backlog().isEmpty());
    verifyServerHoldsTheArchive((folder.path() + u'/'), *server, database);
}

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    if (app.arguments().value(1) == QLatin1String("--child-send"))
        return childSend(app.arguments());
    TestPgOutbox test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_PgOutbox.moc"
