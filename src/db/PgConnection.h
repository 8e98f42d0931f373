#pragma once

#include "base/Error.h"

#include <QSqlDatabase>
#include <QString>
#include <QStringList>

typedef struct pg_conn PGconn;

// A connection to a PostgreSQL server through Qt's QPSQL driver: the shared stores (the archive of
// several workstations, the audit trail) open theirs here, so every one of them names the server
// the same way in its messages and none of them ever holds a password.
//
// The password is never part of the program's settings, its logs or its messages: libpq reads it
// from its password file (~/.pgpass, or the file PGPASSFILE names) or takes the whole connection
// from a service file (~/.pg_service.conf, or PGSERVICEFILE).
namespace Pg {

struct ServerSettings {
    QString host; // a name, an address, or the folder of a Unix socket (starting with '/')
    int port = 5432;
    QString database;
    QString user;
    // libpq's sslmode. "require" by default: the weighings and (for the audit trail) the record of
    // who changed what must not be readable or alterable on the shop network; "verify-full" also
    // checks the server's certificate against the CA in ~/.postgresql/root.crt.
    QString tlsMode = QStringLiteral("require");
    // A service file entry; when set it stands for the server, port, database and user left empty.
    QString service;

    bool isSet() const { return !host.isEmpty() || !service.isEmpty(); }
    // "user@host:port/database" (or "service NAME"), for messages and the window.
    QString describe() const;
};

// The TLS modes libpq knows, weakest first.
const QStringList &tlsModes();

// The server could not be reached or refused the login. The text names the server and says why
// in libpq's words (never a password: the program has none).
class ServerUnavailable : public VesotrekError
{
public:
    using VesotrekError::VesotrekError;
};

// Opens a connection under the name given (an existing one of that name is replaced). A refused
// or failed connection throws ServerUnavailable within about timeoutSeconds; settings that cannot
// be used (an unknown TLS mode, a service name with spaces) throw VesotrekError.
QSqlDatabase open(const ServerSettings &settings, const QString &connectionName, int timeoutSeconds = 10);

// Closes and forgets the connection of that name.
void close(const QString &connectionName);

// The driver's own libpq connection, for COPY; null when the connection is not QPSQL or not open.
PGconn *handle(const QSqlDatabase &db);

// Whether the connection to the server has been lost (the server stopped, the network dropped).
bool connectionLost(const QSqlDatabase &db);

// The text of an error on this connection, naming the server: "Сервер архива user@host:5432/db: …".
QString serverMessage(const ServerSettings &settings, const QString &reason);

} // namespace Pg
