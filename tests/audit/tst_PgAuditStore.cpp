// The audit trail on the shared archive's server, against real PostgreSQL: a workstation's chain
// sent from its Archive.db verifies from the server alone (events, checkpoints, payloads); the
// server refuses to change, remove or truncate what it holds, whoever asks; two workstations'
// chains stay apart; a server that goes away in the middle loses nothing and, once back, takes
// every waiting event exactly once; a server whose copy parted from the workstation's gets nothing.
#include "audit/AuditServerSync.h"
#include "audit/AuditTrail.h"
#include "audit/PgAuditStore.h"
#include "audit/SqliteAuditStore.h"
#include "base/Error.h"
#include "db/Statement.h"

#include "TestPgServer.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

namespace {

// A workstation of the test: its own Archive.db and key, recording as `name`.
class Workstation
{
public:
    // The connection name carries the folder as well as the name, so two workstations both named
    // line-1 in different folders (as in partedChainIsNotSent) get separate Qt connections.
    Workstation(const QString &folder, const QString &name) : m_connection(folder + QStringLiteral("/") + name)
    {
        m_path = folder + QStringLiteral("/") + name + QStringLiteral(".db");
        auto store = std::make_unique<SqliteAuditStore>(SqliteAuditStore::openFile(m_path, m_connection));
        // The raw pointer has to be taken before the store is moved into the trail, because after
        // the move `store` is empty; the trail owns the store from then on.
        m_store = store.get();
        m_keyPath = folder + QStringLiteral("/") + name + QStringLiteral(".pem");
        // The key file and checkpoint folder sit beside the .db under the workstation's name;
        // verifyOnServer later passes these same paths to a second trail, so the server's copy is
        // checked with this workstation's key and checkpoints.
        m_checkpoints = folder + QStringLiteral("/") + name + QStringLiteral("-checkpoints");
        m_origin = AuditOrigin{name, QStringLiteral("operator"), 1};
        m_trail = std::make_unique<AuditTrail>(std::move(store), m_origin, WorkstationKey::loadOrCreate(m_keyPath),
                                               m_checkpoints);
    }
    ~Workstation()
    {
        // The trail, and the store it owns, are destroyed before the connection is closed and
        // removed, so nothing built on the connection is still alive when removeDatabase runs.
        m_trail.reset();
        // The false argument fetches the connection without opening it, so the connection is not
        // reopened only to be closed.
        QSqlDatabase::database(m_connection, false).close();
        QSqlDatabase::removeDatabase(m_connection);
    }

    AuditTrail &trail() { return *m_trail; }
    SqliteAuditStore &store() { return *m_store; }
    const QString &name() const { return m_origin.workstation; }

    // Events of several kinds; the upload keeps its file's bytes, as an upload of goods does.
    void record(int events)
    {
        for (int i = 0; i < events; ++i) {
            const int n = ++m_recorded;
            // `n` counts across calls, so every third event overall is an upload: record(7) then
            // record(5) gives seqs 1 to 12 with uploads at 3, 6, 9 and 12, which is why the last
            // upload found on the server is seq 12.
            if (n % 3 == 0) {
                // The bytes differ for each n, so each upload keeps its own payload; the returned
                // sha goes into the event's details, where the test later reads it back.
                const QByteArray bytes = QStringLiteral("{\"goods\":[{\"code\":\"%1\"}]}").arg(n).toUtf8();
                const QByteArray sha = m_trail->keepPayload(bytes);
                m_trail->record(AuditKind::Upload,
                                {{"catalogue", "goods"},
                                 {"ok", true},
                                 {"files", QJsonArray{QJsonObject{{"name", "goods.json"},
                                                                  {"sha256", QString::fromLatin1(sha)},
                                                                  {"kept", true}}}}},
                                QStringLiteral("127.0.0.2:5001"), QStringLiteral("4"));
            } else {
                // The old and new texts hold Cyrillic, a newline, a backslash and a tab, so the
                // trip to the server is tried with text that needs escaping.
                m_trail->record(AuditKind::CatalogueChanged,
                                {{"catalogue", "goods"}, {"old", QStringLiteral("Сыр\n%1").arg(n)}, {"new", "a\\b\tc"}});
            }
        }
    }

    // This workstation's chain as the server keeps it, checked with this workstation's key.
    AuditVerification verifyOnServer(const Pg::ServerSettings &settings)
    {
        // The connection name is prefixed with "verify-" so that it differs from the "send-"
        // connection that send() opens for the same workstation.
        AuditTrail onServer(std::make_unique<PgAuditStore>(settings, QStringLiteral("verify-") + name()), m_origin,
                            WorkstationKey::loadOrCreate(m_keyPath), m_checkpoints);
        return onServer.verify();
    }

private:
    QString m_connection;
    QString m_path;
    QString m_keyPath;
    QString m_checkpoints;
    AuditOrigin m_origin;
    // This pointer does not own the store; m_trail owns it, and it stays valid only while m_trail
    // lives.
    SqliteAuditStore *m_store = nullptr;
    std::unique_ptr<AuditTrail> m_trail;
    // This is the count of events recorded so far; it drives which kind each new event is.
    int m_recorded = 0;
};

// Each call opens its own server connection and drops it on return, so a send after the server
// restarts starts from a fresh connection; batchEvents caps the events in each server transaction.
Audit::TrailSend send(Workstation &ws, const Pg::ServerSettings &settings, int batchEvents = 5000)
{
    PgAuditStore server(settings, QStringLiteral("send-") + ws.name());
    return Audit::sendTrail(ws.store(), server, batchEvents);
}

qint64 count(const QSqlDatabase &db, const QString &table)
{
    // The table name is appended as is, and only fixed table names from this file are passed in.
    return Db::scalar(db, QStringLiteral("SELECT count(*) FROM ") + table);
}

} // namespace

class TestPgAuditStore : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void sentChainVerifiesOnTheServer();
    void serverRefusesChanges_data();
    void serverRefusesChanges();
    void serverTakesOnlyWhatContinuesAChain_data();
    void serverTakesOnlyWhatContinuesAChain();
    void twoWorkstationsKeepTheirChainsApart();
    void serverDownThenUpLosesAndDoublesNothing();
    void partedChainIsNotSent();

private:
    QString m_host;
    // init replaces this folder before each test, so every test starts with new Archive.db files
    // and keys.
    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestPgAuditStore::initTestCase()
{
    const TestPgServer server = TestPgServer::shared();
    // If the shared server cannot be had, the whole run stops here, before any test touches it.
    QVERIFY2(server.ok(), qPrintable(server.error()));
    m_host = server.host();
}

void TestPgAuditStore::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

void TestPgAuditStore::sentChainVerifiesOnTheServer()
{
    TestPgDatabase database(m_host);
    QVERIFY2(database.ok(), qPrintable(database.error()));
    Workstation ws(m_dir->path(), QStringLiteral("line-1"));
    ws.record(7);
    ws.trail().checkpoint();
    ws.record(5);
    ws.trail().checkpoint();

    // Small transactions: the chain crosses several, the checkpoints go with the stretch they count.
    const Audit::TrailSend sent = send(ws, database.settings(), 4);
    // With batches of 4, the 12 events travel as 4 + 4 + 4, and each checkpoint must reach the
    // server with its stretch of the chain.
    QCOMPARE(sent.events, 12);
    QCOMPARE(sent.checkpoints, 2);

    // Verifying here reads only the server's copy; the local trail is used just for its origin,
    // key and checkpoint folder.
    const AuditVerification onServer = ws.verifyOnServer(database.settings());
    QVERIFY2(onServer.ok(), qPrintable(onServer.messageEn()));
    QCOMPARE(onServer.checked, 12);
    QCOMPARE(onServer.checkpoints, 2);

    // The server answers what was on the scale from its own copy, payload included.
    PgAuditStore server(database.settings(), QStringLiteral("read"));
    const std::optional<AuditEvent> upload =
        server.lastUploadBefore(QStringLiteral("127.0.0.2"), QDateTime::currentDateTimeUtc().addSecs(60));
    QVERIFY(upload);
    QCOMPARE(upload->seq, 12);
    // The sha is read from the server's copy of the upload's details, and the server's payload for
    // it must equal the workstation's bytes.
    const QByteArray sha = upload->detailsObject()["files"].toArray().first().toObject()["sha256"].toString().toLatin1();
    QCOMPARE(server.payload(sha), ws.store().payload(sha));
    // An empty filter returns all 12 events.
    QCOMPARE(server.events({}).size(), 12);

    // Sent again: nothing twice.
    QCOMPARE(send(ws, database.settings()).events, 0);
    // Counting through the admin connection confirms that the second send left both tables
    // unchanged.
    QCOMPARE(count(database.admin(), QStringLiteral("audit_events")), 12);
    QCOMPARE(count(database.admin(), QStringLiteral("audit_checkpoints")), 2);
    // After a complete send, nothing waits for this server.
    QVERIFY(Audit::trailBacklog(ws.store(), database.settings().describe()).isEmpty());
}

void TestPgAuditStore::serverRefusesChanges_data()
{
    // Each statement is tried once through the store's own connection and once through the admin
    // connection.
    QTest::addColumn<bool>("asOwner"); // the program's role, which owns the tables, or the superuser
    QTest::addColumn<QString>("statement");
    QTest::addColumn<QString>("table");
    const QList<QPair<QString, QString>> cases{
        {QStringLiteral("UPDATE audit_events SET details = '{}' WHERE seq = 2"), QStringLiteral("audit_events")},
        {QStringLiteral("DELETE FROM audit_events WHERE seq = 3"), QStringLiteral("audit_events")},
        {QStringLiteral("TRUNCATE audit_events"), QStringLiteral("audit_events")},
        {QStringLiteral("UPDATE audit_payloads SET content = 'x'"), QStringLiteral("audit_payloads")},
        {QStringLiteral("DELETE FROM audit_payloads"), QStringLiteral("audit_payloads")},
        {QStringLiteral("DELETE FROM audit_checkpoints"), QStringLiteral("audit_checkpoints")},
        {QStringLiteral("TRUNCATE audit_checkpoints"), QStringLiteral("audit_checkpoints")},
    };
    // 7 statements × 2 roles make 14 rows, each named after its role and the statement's first two
    // words, e.g. "owner UPDATE audit_events".
    for (const bool owner : {true, false})
        for (const auto &[statement, table] : cases)
            QTest::addRow("%s %s", owner ? "owner" : "superuser", qPrintable(statement.section(u' ', 0, 1)))
                << owner << statement << table;
}

void TestPgAuditStore::serverRefusesChanges()
{
    QFETCH(bool, asOwner);
    QFETCH(QString, statement);
    QFETCH(QString, table);
    TestPgDatabase database(m_host);
    QVERIFY2(database.ok(), qPrintable(database.error()));
    Workstation ws(m_dir->path(), QStringLiteral("line-1"));
    // With 4 events, seq 3 is an upload that keeps a payload, so after the send audit_events,
    // audit_checkpoints and audit_payloads all hold rows, and `before > 0` holds for every table.
    ws.record(4);
    ws.trail().checkpoint();
    send(ws, database.settings());
    const qint64 before = count(database.admin(), table);
    QVERIFY(before > 0);

    PgAuditStore owner(database.settings(), QStringLiteral("owner"));
    // PgAuditStore::db() is the program's own role; database.admin() is the superuser.
    QSqlQuery query(asOwner ? owner.db() : database.admin());
    QVERIFY(!query.exec(statement));
    // The statement must fail with the server's own "cannot be changed" message, and the row count
    // and chain verification show that nothing was touched.
    QVERIFY2(query.lastError().text().contains(QStringLiteral("cannot be changed")),
             qPrintable(query.lastError().text()));
    QCOMPARE(count(database.admin(), table), before);
    QVERIFY(ws.verifyOnServer(database.settings()).ok());
}

void TestPgAuditStore::serverTakesOnlyWhatContinuesAChain_data()
{
    QTest::addColumn<qint64>("seq");
    QTest::addColumn<bool>("linked"); // the previous hash is the one the chain holds there
    QTest::addColumn<bool>("taken");
    // The server holds seqs 1 to 3, so only seq 4 carrying the head's hash continues the chain; a
    // wrong hash, a jump to 6, or a new seq 1 must each be rejected.
    QTest::newRow("next, linked") << qint64(4) << true << true;
    QTest::newRow("next, wrong link") << qint64(4) << false << false;
    QTest::newRow("after a gap") << qint64(6) << true << false;
    QTest::newRow("a second first event") << qint64(1) << true << false;
}

void TestPgAuditStore::serverTakesOnlyWhatContinuesAChain()
{
    QFETCH(qint64, seq);
    QFETCH(bool, linked);
    QFETCH(bool, taken);
    TestPgDatabase database(m_host);
    QVERIFY2(database.ok(), qPrintable(database.error()));
    Workstation ws(m_dir->path(), QStringLiteral("line-1"));
    ws.record(3);
    send(ws, database.settings());

    // A forged event put in behind the program's back, as a shell on the server would.
    const AuditHead head = ws.store().head(ws.name());
    // The first sent event is reused as the template, then resealed for the row's seq with a
    // previous hash of empty for seq 1, the real head hash when linked, or 64 'f' characters.
    AuditEvent forged = ws.store().chainAfter(ws.name(), 0, 1).first();
    AuditChain::seal(forged, seq - 1, seq == 1 ? QByteArray() : linked ? head.hash : QByteArray(64, 'f'));
    // The insert goes through the admin connection with raw SQL, bypassing PgAuditStore, so only
    // the server's own checks decide whether it is taken.
    QSqlQuery query(database.admin());
    query.prepare(QStringLiteral("INSERT INTO audit_events (workstation, seq, time, os_user, work_mode, kind, scale, "
                                 "scale_code, reason, details, previous_hash, hash) "
                                 "VALUES (?, ?, ?, '', 0, 'upload', '', '', '', '{}', ?, ?)"));
    for (const QVariant &value : QVariantList{ws.name(), seq, forged.timeText(),
                                              QString::fromLatin1(forged.previousHash), QString::fromLatin1(forged.hash)})
        query.addBindValue(value);
    // exec() must succeed exactly when the row continues the chain, and the table must hold 4 rows
    // then, otherwise still 3.
    QCOMPARE(query.exec(), taken);
    QCOMPARE(count(database.admin(), QStringLiteral("audit_events")), taken ? 4 : 3);
}

void TestPgAuditStore::twoWorkstationsKeepTheirChainsApart()
{
    TestPgDatabase database(m_host);
    QVERIFY2(database.ok(), qPrintable(database.error()));
    Workstation first(m_dir->path(), QStringLiteral("line-1"));
    Workstation second(m_dir->path(), QStringLiteral("office"));
    first.record(5);
    second.record(3);
    // The sends alternate between workstations and start with the second one, so neither chain
    // depends on the other being sent first.
    QCOMPARE(send(second, database.settings()).events, 3);
    QCOMPARE(send(first, database.settings()).events, 5);
    first.record(2);
    second.record(4);
    QCOMPARE(send(first, database.settings()).events, 2);
    QCOMPARE(send(second, database.settings()).events, 4);

    PgAuditStore server(database.settings(), QStringLiteral("read"));
    // 5 + 2 and 3 + 4 give 7 events on each chain, and each server head hash must match that
    // workstation's local head.
    QCOMPARE(server.head(first.name()).events, 7);
    QCOMPARE(server.head(first.name()).hash, first.store().head(first.name()).hash);
    QCOMPARE(server.head(second.name()).events, 7);
    QCOMPARE(server.head(second.name()).hash, second.store().head(second.name()).hash);
    QVERIFY(first.verifyOnServer(database.settings()).ok());
    QVERIFY(second.verifyOnServer(database.settings()).ok());
    QCOMPARE(server.events({}).size(), 14);
}

void TestPgAuditStore::serverDownThenUpLosesAndDoublesNothing()
{
    // A private server is used, so stopping it affects no other test.
    TestPgServer own = TestPgServer::startPrivate();
    QVERIFY2(own.ok(), qPrintable(own.error()));
    TestPgDatabase database(own.host());
    QVERIFY2(database.ok(), qPrintable(database.error()));
    Workstation ws(m_dir->path(), QStringLiteral("line-1"));
    ws.record(3);
    QCOMPARE(send(ws, database.settings()).events, 3);

    // The server goes away in the middle of a send: the connection is open, the next batch fails.
    ws.record(6);
    {
        // The connection is opened before the server stops, so the failure comes on a batch rather
        // than on connecting.
        PgAuditStore server(database.settings(), QStringLiteral("cut"));
        QVERIFY(own.stop());
        QVERIFY_THROWS_EXCEPTION(Pg::ServerUnavailable, Audit::sendTrail(ws.store(), server, 2));
    }
    // Recording goes on while it is down, and the backlog says what waits.
    ws.record(2);
    // A new connection while the server is down fails the same way.
    QVERIFY_THROWS_EXCEPTION(Pg::ServerUnavailable, send(ws, database.settings()));
    const Audit::TrailBacklog waiting = Audit::trailBacklog(ws.store(), database.settings().describe());
    // The 6 events from the broken send plus the 2 recorded afterwards give 8 waiting, so nothing
    // from the failed send counts as sent.
    QCOMPARE(waiting.events, 8);
    QVERIFY(waiting.text().contains(QStringLiteral("8 событий")));

    QVERIFY(own.start());
    // With batches of 3, the 8 waiting events go as 3 + 3 + 2, and the server ends with the first
    // 3 plus these 8, which is 11, with none twice.
    const Audit::TrailSend resumed = send(ws, database.settings(), 3);
    QCOMPARE(resumed.events, 8);
    QVERIFY(Audit::trailBacklog(ws.store(), database.settings().describe()).isEmpty());
    QCOMPARE(count(database.admin(), QStringLiteral("audit_events")), 11);
    const AuditVerification onServer = ws.verifyOnServer(database.settings());
    QVERIFY2(onServer.ok(), qPrintable(onServer.messageEn()));
    QCOMPARE(onServer.checked, 11);
}

void TestPgAuditStore::partedChainIsNotSent()
{
    TestPgDatabase database(m_host);
    QVERIFY2(database.ok(), qPrintable(database.error()));
    // Two trails under one workstation name: a reinstalled PC whose old chain is on the server.
    QTemporaryDir other;
    // This workstation lives in a separate temporary folder, so it has its own Archive.db and key
    // while keeping the name line-1.
    Workstation old(other.path(), QStringLiteral("line-1"));
    old.record(3);
    send(old, database.settings());
    Workstation fresh(m_dir->path(), QStringLiteral("line-1"));
    // The fresh chain starts at seq 1 with hashes of its own, so it does not continue the 3 events
    // the server holds under line-1.
    fresh.record(5);
    try {
        send(fresh, database.settings());
        QFAIL("a chain that parted from the server's was sent");
    } catch (const VesotrekError &error) {
        QVERIFY2(error.text().contains(QStringLiteral("another hash")), qPrintable(error.text()));
        // The refusal must also name the server, by its describe() text.
        QVERIFY2(error.text().contains(database.settings().describe()), qPrintable(error.text()));
    }
    // The server still holds only the old workstation's 3 events, and they still verify.
    QCOMPARE(count(database.admin(), QStringLiteral("audit_events")), 3);
    QVERIFY(old.verifyOnServer(database.settings()).ok());
}

QTEST_GUILESS_MAIN(TestPgAuditStore)
#include "tst_PgAuditStore.moc"
