// The plumbing every shared store on PostgreSQL stands on, against the real server the suite
// started: a connection that names the server when it fails (a supervisor must know which
// setting to fix, and must never see a password), COPY that carries any text unchanged and
// leaves nothing behind when it fails, and schema steps that run once, all or nothing.
#include "base/Error.h"
#include "db/PgConnection.h"
#include "db/PgCopy.h"
#include "db/PgSchema.h"
#include "db/Statement.h"

#include "TestPgServer.h"

#include <QSqlQuery>
#include <QTcpServer>
#include <QTest>

#include <thread>

class TestPgStore : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void connectsWithThePasswordFile();
    void refusedConnectionNamesTheServer_data();
    void refusedConnectionNamesTheServer();
    void copyCarriesEveryTextUnchanged();
    void failedOrCancelledCopyLeavesNothing();
    void schemaStepsRunOnceAndKeepData();
    void failedStepLeavesTheSchemaAsItWas();
    void newerSchemaIsRefused();
    void twoWorkstationsUpgradeAtOnce();

private:
    QString m_host;
};

void TestPgStore::initTestCase()
{
    const TestPgServer server = TestPgServer::shared();
    QVERIFY2(server.ok(), qPrintable(server.error()));
    m_host = server.host();
}

void TestPgStore::connectsWithThePasswordFile()
{
    TestPgDatabase database(m_host);
    QVERIFY2(database.ok(), qPrintable(database.error()));
    QSqlDatabase db = Pg::open(database.settings(), QStringLiteral("store"));
    QVERIFY(db.isOpen());
    QVERIFY(Pg::handle(db));
    QVERIFY(!Pg::connectionLost(db));
    QCOMPARE(QSqlQuery(db).exec(QStringLiteral("SELECT current_user")), true);
    QCOMPARE(Db::scalar(db, QStringLiteral("SELECT 40 + 2")), 42);
    // Drops this copy of the connection before closing it by name, because Qt keeps a named
    // connection in use while any QSqlDatabase copy of it is alive.
    db = QSqlDatabase();
    Pg::close(QStringLiteral("store"));
}

void TestPgStore::refusedConnectionNamesTheServer_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("reason"); // a part of libpq's words that must reach the user
    // The fault keyword selects which setting the test breaks, and the reason is a fragment of the
    // server's own message that the thrown text must keep.
    QTest::newRow("wrong password") << "password"
                                    << "password authentication failed";
    QTest::newRow("no such database") << "database"
                                      << "does not exist";
    QTest::newRow("nothing listens") << "port"
                                     << "Connection refused";
    QTest::newRow("unknown TLS mode") << "tls"
                                      << "TLS";
}

void TestPgStore::refusedConnectionNamesTheServer()
{
    QFETCH(QString, fault);
    QFETCH(QString, reason);
    TestPgDatabase database(m_host);
    QVERIFY2(database.ok(), qPrintable(database.error()));
    Pg::ServerSettings settings = database.settings();
    if (fault == QLatin1String("password")) {
        // The password travels only in the password file, never in the settings, so a wrong
        // password is written there.
        database.writePasswordFile(QStringLiteral("wrong"));
    } else if (fault == QLatin1String("database")) {
        settings.database = QStringLiteral("no_such_database");
    } else if (fault == QLatin1String("port")) {
        // A loopback port that was free a moment ago.
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost));
        settings.port = probe.serverPort();
        probe.close();
        // The host is set to the same loopback address the probe listened on, so the connection
        // goes to the freed port.
        settings.host = QStringLiteral("127.0.0.1");
    } else {
        // This is not a valid mode and it also carries an extra connection keyword; the open must
        // be refused with TLS named in the message.
        settings.tlsMode = QStringLiteral("require host=elsewhere");
    }
    try {
        Pg::open(settings, QStringLiteral("refused"));
        QFAIL("the connection was not refused");
    } catch (const VesotrekError &error) {
        // The message must contain settings.describe(), so a supervisor can see which server was
        // refused.
        QVERIFY2(error.text().contains(settings.describe()), qPrintable(error.text()));
        QVERIFY2(error.text().contains(reason), qPrintable(error.text()));
        // The message must never carry the password, and it must stay on one line.
        QVERIFY2(!error.text().contains(QLatin1String(kTestPgPassword)), qPrintable(error.text()));
        QVERIFY(!error.text().contains(u'\n'));
    }
    // A refused open must leave no connection registered under its name.
    QVERIFY(!QSqlDatabase::contains(QStringLiteral("refused")));
}

void TestPgStore::copyCarriesEveryTextUnchanged()
{
    TestPgDatabase database(m_host);
    QVERIFY2(database.ok(), qPrintable(database.error()));
    QSqlDatabase db = Pg::open(database.settings(), QStringLiteral("store"));
    QVERIFY(QSqlQuery(db).exec(QStringLiteral("CREATE TABLE t (n bigint, s text)")));
    // The texts cover tab, newline and carriage return, which COPY text format treats as
    // separators. They also cover a backslash and a literal \N, which is that format's null
    // marker, plus Cyrillic and an empty QString. The empty string is stored as text, unlike the
    // appendNull row added after the loop.
    const QStringList texts{QStringLiteral("plain"),         QStringLiteral("tab\there"),
                            QStringLiteral("line\nbreak\r"), QStringLiteral("back\\slash \\N"),
                            QStringLiteral("Гречка 1 кг"),   QString()};
    {
        Pg::CopyIn copy(db, QStringLiteral("COPY t (n, s) FROM STDIN"));
        for (int i = 0; i < texts.size(); ++i) {
            // The values are -1000000000000, -999999999999, and so on upward. They do not fit in
            // 32 bits, and because they ascend with i, ORDER BY n returns the rows in insertion
            // order. The extra row with 99 sorts last.
            copy.appendInteger(i - 1'000'000'000'000LL);
            copy.appendText(texts[i]);
            copy.endRow();
        }
        copy.appendInteger(99);
        copy.appendNull();
        copy.endRow();
        // finish() must report every row sent: six texts plus the null row makes 7.
        QCOMPARE(copy.finish(), texts.size() + 1);
    }
    QSqlQuery query = Db::run(db, QStringLiteral("SELECT n, s FROM t ORDER BY n"));
    for (int i = 0; i < texts.size(); ++i) {
        QVERIFY(query.next());
        QCOMPARE(query.value(0).toLongLong(), i - 1'000'000'000'000LL);
        QCOMPARE(query.value(1).toString(), texts[i]);
    }
    QVERIFY(query.next());
    // The row from appendNull must read back as SQL NULL, not as an empty string.
    QVERIFY(query.value(1).isNull());
    query = QSqlQuery();
    db = QSqlDatabase();
    Pg::close(QStringLiteral("store"));
}

void TestPgStore::failedOrCancelledCopyLeavesNothing()
{
    TestPgDatabase database(m_host);
    QVERIFY2(database.ok(), qPrintable(database.error()));
    QSqlDatabase db = Pg::open(database.settings(), QStringLiteral("store"));
    QVERIFY(QSqlQuery(db).exec(QStringLiteral("CREATE TABLE t (n integer NOT NULL)")));

    // A row the server refuses: the whole stream goes, with the server's words.
    QVERIFY(db.transaction());
    // Row 1 is valid and row 2 is not. The server rejects the stream at finish(), and even the
    // first row must not survive.
    try {
        Pg::CopyIn copy(db, QStringLiteral("COPY t (n) FROM STDIN"));
        copy.appendInteger(1);
        copy.endRow();
        copy.appendText(std::string_view("not a number"));
        copy.endRow();
        copy.finish();
        QFAIL("the server took a text for an integer");
    } catch (const VesotrekError &error) {
        // The thrown text must carry the server's complaint, which names the integer type.
        QVERIFY2(error.text().contains(QLatin1String("integer")), qPrintable(error.text()));
    }
    // After the failed COPY, the rollback must still succeed, and the table must count zero rows.
    QVERIFY(db.rollback());
    QCOMPARE(Db::rowCount(db, QStringLiteral("t")), 0);

    // A copy abandoned half-way (the program's own error while reading its rows).
    QVERIFY(db.transaction());
    {
        // The copy goes out of scope without finish(). The connection must stay usable, so the
        // following rollback succeeds and nothing is stored.
        Pg::CopyIn copy(db, QStringLiteral("COPY t (n) FROM STDIN"));
        copy.appendInteger(1);
        copy.endRow();
    }
    QVERIFY(db.rollback());
    QCOMPARE(Db::rowCount(db, QStringLiteral("t")), 0);
    db = QSqlDatabase();
    Pg::close(QStringLiteral("store"));
}

namespace {

// Each step pairs a version number with the statements that reach it. Step 2 has two statements,
// so a failure inside it can be tested as all or nothing.
const std::vector<Pg::SchemaStep> kTwoSteps{
    {1, {QStringLiteral("CREATE TABLE weighings (id bigint PRIMARY KEY)")}},
    {2,
     {QStringLiteral("ALTER TABLE weighings ADD COLUMN site text"),
      QStringLiteral("CREATE INDEX weighings_site ON weighings (site)")}},
};

} // namespace

void TestPgStore::schemaStepsRunOnceAndKeepData()
{
    TestPgDatabase database(m_host);
    QVERIFY2(database.ok(), qPrintable(database.error()));
    QSqlDatabase db = Pg::open(database.settings(), QStringLiteral("store"));
    // A database that has seen no upgrade reports version 0 for the component.
    QCOMPARE(Pg::schemaVersion(db, QStringLiteral("test")), 0);
    // Passing only step 1 plays an older program; the INSERT that follows stores a row under
    // version 1.
    Pg::upgradeSchema(db, QStringLiteral("test"), {kTwoSteps[0]});
    QCOMPARE(Pg::schemaVersion(db, QStringLiteral("test")), 1);
    QVERIFY(QSqlQuery(db).exec(QStringLiteral("INSERT INTO weighings VALUES (7)")));

    // A newer program adds its step; the row an older one stored stays.
    Pg::upgradeSchema(db, QStringLiteral("test"), kTwoSteps);
    QCOMPARE(Pg::schemaVersion(db, QStringLiteral("test")), 2);
    // Every step is already applied, so this call must do nothing and throw nothing.
    Pg::upgradeSchema(db, QStringLiteral("test"), kTwoSteps); // nothing left to do: no error
    // The row from version 1 survives step 2, and its new site column is NULL.
    QCOMPARE(Db::scalar(db, QStringLiteral("SELECT id FROM weighings WHERE site IS NULL")), 7);
    // Another component keeps its own version.
    QCOMPARE(Pg::schemaVersion(db, QStringLiteral("other")), 0);
    db = QSqlDatabase();
    Pg::close(QStringLiteral("store"));
}

void TestPgStore::failedStepLeavesTheSchemaAsItWas()
{
    TestPgDatabase database(m_host);
    QVERIFY2(database.ok(), qPrintable(database.error()));
    QSqlDatabase db = Pg::open(database.settings(), QStringLiteral("store"));
    Pg::upgradeSchema(db, QStringLiteral("test"), {kTwoSteps[0]});
    // In step 2 of this list, the first statement is valid and the second fails. The ALTER must be
    // undone along with it.
    const std::vector<Pg::SchemaStep> broken{kTwoSteps[0],
                                             {2,
                                              {QStringLiteral("ALTER TABLE weighings ADD COLUMN site text"),
                                               QStringLiteral("NOT SQL AT ALL")}}};
    QVERIFY_THROWS_EXCEPTION(VesotrekError, Pg::upgradeSchema(db, QStringLiteral("test"), broken));
    QCOMPARE(Pg::schemaVersion(db, QStringLiteral("test")), 1);
    // Zero columns named site proves the ALTER from the failed step was rolled back, not just left
    // unrecorded.
    QCOMPARE(Db::scalar(db, QStringLiteral("SELECT count(*) FROM information_schema.columns WHERE column_name = 'site'")),
             0);
    db = QSqlDatabase();
    Pg::close(QStringLiteral("store"));
}

void TestPgStore::newerSchemaIsRefused()
{
    TestPgDatabase database(m_host);
    QVERIFY2(database.ok(), qPrintable(database.error()));
    QSqlDatabase db = Pg::open(database.settings(), QStringLiteral("store"));
    Pg::upgradeSchema(db, QStringLiteral("test"), kTwoSteps);
    try {
        // The database is already at version 2, and a list that stops at step 1 must be refused.
        // The message must carry the Russian words the test expects.
        Pg::upgradeSchema(db, QStringLiteral("test"), {kTwoSteps[0]});
        QFAIL("an older program accepted a newer schema");
    } catch (const VesotrekError &error) {
        QVERIFY2(error.text().contains(QStringLiteral("более новой программой")), qPrintable(error.text()));
    }
    // The refusal must leave the recorded version at 2.
    QCOMPARE(Pg::schemaVersion(db, QStringLiteral("test")), 2);
    db = QSqlDatabase();
    Pg::close(QStringLiteral("store"));
}

void TestPgStore::twoWorkstationsUpgradeAtOnce()
{
    TestPgDatabase database(m_host);
    QVERIFY2(database.ok(), qPrintable(database.error()));
    // Two connections on two threads, as two workstations starting together: without the lock
    // both would create the same tables and one would fail.
    const std::vector<Pg::SchemaStep> slowStep{
        {1, {QStringLiteral("CREATE TABLE weighings (id bigint PRIMARY KEY)"), QStringLiteral("SELECT pg_sleep(0.3)")}}};
    // Each thread writes only its own slot, read after both joins.
    QString errors[2];
    // Each thread opens its own named connection (ws0, ws1), because a Qt SQL connection must be
    // used in the thread that created it.
    auto upgrade = [&](int i) {
        const QString name = QStringLiteral("ws%1").arg(i);
        try {
            QSqlDatabase db = Pg::open(database.settings(), name);
            Pg::upgradeSchema(db, QStringLiteral("test"), slowStep);
        } catch (const VesotrekError &error) {
            errors[i] = error.text();
        }
        // The connection is closed by name even when the upgrade threw.
        Pg::close(name);
    };
    std::thread first(upgrade, 0);
    std::thread second(upgrade, 1);
    first.join();
    second.join();
    // Both threads must succeed: the one that comes second must wait, then find the step already
    // done.
    QVERIFY2(errors[0].isEmpty(), qPrintable(errors[0]));
    QVERIFY2(errors[1].isEmpty(), qPrintable(errors[1]));
    // Reading through the admin connection, version 1 shows the step was recorded once.
    QCOMPARE(Pg::schemaVersion(database.admin(), QStringLiteral("test")), 1);
}

QTEST_GUILESS_MAIN(TestPgStore)
#include "tst_PgStore.moc"
