#pragma once

#include "db/PgConnection.h"

#include <QSqlDatabase>
#include <QString>
#include <QTemporaryDir>

// The PostgreSQL servers of the tests: the one the suite starts for every test that needs it
// (scripts/pg-test-server.sh, run as a CTest fixture; its folder in VESOTREK_TEST_PG_DIR), and
// private ones that a test stops and starts itself. The program logs in as the role `vesotrek`,
// whose password reaches libpq the way it does on a workstation: through a password file.

// A server of the test's own, in a folder of its own (a test that stops the server in the middle
// of a load must not pull it from under the other tests). Stopped when destroyed.
class TestPgServer
{
public:
    // The suite's shared server (not stopped by this object).
    static TestPgServer shared();
    // Starts a private server in a temporary folder; check ok().
    static TestPgServer startPrivate();
    TestPgServer(TestPgServer &&other) noexcept;
    ~TestPgServer();

    bool ok() const { return !m_host.isEmpty(); }
    QString error() const { return m_error; }
    QString host() const { return m_host; } // the socket's folder
    // Stops it (fast shutdown: open connections are cut) or starts it again.
    bool stop();
    bool start();

private:
    TestPgServer() = default;
    bool runScript(const QString &action, QString *output);
    QString m_folder;
    QString m_host;
    QString m_error;
    bool m_private = false;
    std::unique_ptr<QTemporaryDir> m_dir;
};

// A database of one test's own on a server, owned by `vesotrek`, dropped when destroyed. Creating
// it also writes a password file with the role's password and points PGPASSFILE at it.
class TestPgDatabase
{
public:
    explicit TestPgDatabase(const QString &host);
    ~TestPgDatabase();
    TestPgDatabase(const TestPgDatabase &) = delete;
    TestPgDatabase &operator=(const TestPgDatabase &) = delete;

    bool ok() const { return m_error.isEmpty(); }
    QString error() const { return m_error; }
    QString name() const { return m_name; }
    // The settings a workstation would have for this database.
    Pg::ServerSettings settings() const;
    // A connection as the superuser, for checks behind the program's back (opened anew when the
    // server was restarted under it).
    QSqlDatabase admin() const;
    // Writes a password file with this password for the role (a wrong one, say).
    void writePasswordFile(const QString &password) const;
    QString passwordFile() const;

private:
    QString m_host;
    QString m_name;
    QString m_error;
    QString m_adminConnection;
    QTemporaryDir m_dir;
};

inline constexpr const char *kTestPgPassword = "test-password";
