/*
 * Runs the tests' PostgreSQL servers and gives each test a database of its own. shared() only
 * reads the socket folder that the suite's start script left in VESOTREK_TEST_PG_DIR.
 * startPrivate() makes a temporary folder and starts a server there through the same script, which
 * stop() and start() run again; the destructor stops private servers only. TestPgDatabase creates
 * a uniquely named database over an admin connection to the postgres database, keeps an admin
 * connection to the new database, writes the password file and drops the database on destruction.
 */
#include "TestPgServer.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSqlError>
#include <QSqlQuery>

#include <atomic>

namespace {

QSqlDatabase openAdmin(const QString &host, const QString &database, const QString &connectionName)
{
    // Each call registers a QPSQL connection under the given name for the admin role; whether it
    // opened is left for the caller to check.
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), connectionName);
    db.setHostName(host);
    db.setDatabaseName(database);
    db.setUserName(QStringLiteral("vesotrek_admin"));
    db.open();
    return db;
}

QString uniqueName(const char *prefix)
{
    static std::atomic<int> counter{0};
    // Prefix, process id and a per-process counter, such as "vt_4242_1", keep names apart between
    // the tests of one process and between processes running at once.
    return QStringLiteral("%1_%2_%3").arg(QLatin1String(prefix)).arg(QCoreApplication::applicationPid()).arg(++counter);
}

} // namespace

TestPgServer TestPgServer::shared()
{
    TestPgServer server;
    server.m_folder = qEnvironmentVariable("VESOTREK_TEST_PG_DIR");
    // The host file holds the server's socket folder; ok() turns true only once a host has been
    // read from it.
    QFile hostFile(server.m_folder + QStringLiteral("/host"));
    if (server.m_folder.isEmpty())
        server.m_error = QStringLiteral("VESOTREK_TEST_PG_DIR is not set: run the test through ctest, whose fixture "
                                        "pg_server_start starts the server");
    else if (!hostFile.open(QIODevice::ReadOnly))
        server.m_error = QStringLiteral("no server in %1 (did pg_server_start pass?)").arg(server.m_folder);
    else
        server.m_host = QString::fromUtf8(hostFile.readAll()).trimmed();
    return server;
}

TestPgServer TestPgServer::startPrivate()
{
    TestPgServer server;
    // Marks this object as the owner, so its destructor stops the server.
    server.m_private = true;
    server.m_dir = std::make_unique<QTemporaryDir>();
    // `nobody` runs the server and must reach its folder.
    QFile::setPermissions(server.m_dir->path(), QFile::permissions(server.m_dir->path()) | QFile::ExeOther
                                                    | QFile::ReadOther | QFile::ExeGroup | QFile::ReadGroup);
    server.m_folder = server.m_dir->path();
    server.start();
    return server;
}

TestPgServer::TestPgServer(TestPgServer &&other) noexcept
    : m_folder(std::move(other.m_folder)), m_host(std::move(other.m_host)), m_error(std::move(other.m_error)),
      m_private(other.m_private), m_dir(std::move(other.m_dir))
{
    // The moved-from object no longer stops the server, so the server is stopped once, by the
    // object that now holds it.
    other.m_private = false;
}

TestPgServer::~TestPgServer()
{
    if (m_private)
        stop();
}

bool TestPgServer::runScript(const QString &action, QString *output)
{
    QProcess script;
    script.setProcessChannelMode(QProcess::MergedChannels);
    QStringList arguments{QStringLiteral(VESOTREK_PG_SERVER_SCRIPT), action, m_folder};
    // --keep is passed only when a host is already known, that is when starting again rather than
    // on the first start.
    if (action == QLatin1String("start") && !m_host.isEmpty())
        arguments << QStringLiteral("--keep");
    script.start(QStringLiteral("bash"), arguments);
    // Up to three minutes for the script; output from both channels is kept for the error text.
    const bool finished = script.waitForFinished(180000);
    *output = QString::fromUtf8(script.readAll());
    // Success needs a finished run, a normal exit and exit code 0; a timeout counts as failure.
    return finished && script.exitStatus() == QProcess::NormalExit && script.exitCode() == 0;
}

bool TestPgServer::start()
{
    QString output;
    if (!runScript(QStringLiteral("start"), &output)) {
        m_error = QStringLiteral("the private server did not start: ") + output;
        return false;
    }
    QFile hostFile(m_folder + QStringLiteral("/host"));
    // The host is read only after a successful start; a missing file leaves ok() false.
    if (hostFile.open(QIODevice::ReadOnly))
        m_host = QString::fromUtf8(hostFile.readAll()).trimmed();
    return true;
}

bool TestPgServer::stop()
{
    QString output;
    return runScript(QStringLiteral("stop"), &output);
}

TestPgDatabase::TestPgDatabase(const QString &host) : m_host(host), m_name(uniqueName("vt"))
{
    m_adminConnection = uniqueName("admin");
    {
        // The postgres connection and its query live in this scope, so they are gone before
        // removeDatabase runs on their connection name.
        QSqlDatabase postgres = openAdmin(host, QStringLiteral("postgres"), m_adminConnection + QStringLiteral("_p"));
        QSqlQuery query(postgres);
        if (!postgres.isOpen())
            m_error = postgres.lastError().text();
        else if (!query.exec(QStringLiteral("CREATE DATABASE %1 OWNER vesotrek").arg(m_name)))
            m_error = query.lastError().text();
    }
    QSqlDatabase::removeDatabase(m_adminConnection + QStringLiteral("_p"));
    // The admin connection to the new database stays registered under m_adminConnection for
    // admin() and the destructor.
    if (m_error.isEmpty())
        openAdmin(host, m_name, m_adminConnection);
    // The password file is written and PGPASSFILE is set even when the database could not be
    // created.
    writePasswordFile(QLatin1String(kTestPgPassword));
    qputenv("PGPASSFILE", QFile::encodeName(passwordFile()));
}

TestPgDatabase::~TestPgDatabase()
{
    // The test's own admin connection to the database is closed and removed before the drop.
    QSqlDatabase::database(m_adminConnection, false).close();
    QSqlDatabase::removeDatabase(m_adminConnection);
    // When construction failed, nothing was created, so there is nothing to drop.
    if (!m_error.isEmpty())
        return;
    {
        QSqlDatabase postgres = openAdmin(m_host, QStringLiteral("postgres"), m_adminConnection + QStringLiteral("_p"));
        // WITH (FORCE) ends any other sessions still connected to the database, so the drop goes
        // through.
        QSqlQuery(postgres).exec(QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(m_name));
    }
    QSqlDatabase::removeDatabase(m_adminConnection + QStringLiteral("_p"));
}

Pg::ServerSettings TestPgDatabase::settings() const
{
    Pg::ServerSettings settings;
    settings.host = m_host;
    settings.database = m_name;
    // The program's role, not the admin role, as a workstation would log in.
    settings.user = QStringLiteral("vesotrek");
    return settings;
}

QSqlDatabase TestPgDatabase::admin() const
{
    QSqlDatabase db = QSqlDatabase::database(m_adminConnection);
    // A test that stopped and started the server finds its connection cut: it opens anew.
    if (!QSqlQuery(db).exec(QStringLiteral("SELECT 1"))) {
        // Closed first to clear the cut connection; open() reuses the host, database and user set
        // when the connection was added.
        db.close();
        db.open();
    }
    return db;
}

QString TestPgDatabase::passwordFile() const
{
    return m_dir.filePath(QStringLiteral("pgpass"));
}

void TestPgDatabase::writePasswordFile(const QString &password) const
{
    QFile file(passwordFile());
    // Wildcards for host, port and database make the line apply to the role vesotrek on any
    // server; Truncate replaces an earlier password.
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write("*:*:*:vesotrek:" + password.toUtf8() + "\n");
    file.close();
    // libpq ignores a password file that others may read.
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
}
