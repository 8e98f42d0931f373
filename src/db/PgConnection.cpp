#include "db/PgConnection.h"

#include <QRegularExpression>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include <libpq-fe.h>

namespace Pg {

namespace {

// The first line of libpq's message: the rest repeats hints ("Is the server running…") that
// name the server again and do not fit one line of the window.
QString firstLine(const QString &text)
{
    const QString trimmed = text.trimmed();
    const qsizetype end = trimmed.indexOf(u'\n');
    return (end < 0 ? trimmed : trimmed.left(end)).trimmed();
}

} // namespace

QString ServerSettings::describe() const
{
    if (!service.isEmpty() && host.isEmpty())
        return QStringLiteral("service ") + service;
    QString text;
    if (!user.isEmpty())
        text += user + u'@';
    text += host.isEmpty() ? QStringLiteral("localhost") : host;
    text += u':' + QString::number(port);
    if (!database.isEmpty())
        text += u'/' + database;
    return text;
}

const QStringList &tlsModes()
{
    static const QStringList modes{QStringLiteral("disable"),   QStringLiteral("allow"),
                                   QStringLiteral("prefer"),    QStringLiteral("require"),
                                   QStringLiteral("verify-ca"), QStringLiteral("verify-full")};
    return modes;
}

QString serverMessage(const ServerSettings &settings, const QString &reason)
{
    return QStringLiteral("Сервер архива %1: %2").arg(settings.describe(), reason);
}

QSqlDatabase open(const ServerSettings &settings, const QString &connectionName, int timeoutSeconds)
{
    if (!tlsModes().contains(settings.tlsMode))
        throw VesotrekError(serverMessage(settings, QStringLiteral("неизвестный режим TLS \"%1\"").arg(settings.tlsMode)));
    // The options reach libpq as "key=value" words: a value with a blank or a quote would add
    // options of its own, so only plain names pass.
    static const QRegularExpression plainName(QStringLiteral("^[A-Za-z0-9_.-]*$"));
    if (!plainName.match(settings.service).hasMatch())
        throw VesotrekError(
            serverMessage(settings, QStringLiteral("недопустимое имя службы \"%1\"").arg(settings.service)));
    if (settings.port < 1 || settings.port > 65535)
        throw VesotrekError(serverMessage(settings, QStringLiteral("недопустимый порт %1").arg(settings.port)));

    close(connectionName);
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), connectionName);
    if (!db.isValid())
        throw VesotrekError(
            serverMessage(settings, QStringLiteral("драйвер QPSQL не установлен (пакет libqt6sql6-psql)")));
    if (!settings.host.isEmpty())
        db.setHostName(settings.host);
    if (settings.service.isEmpty() || !settings.host.isEmpty())
        db.setPort(settings.port);
    if (!settings.database.isEmpty())
        db.setDatabaseName(settings.database);
    if (!settings.user.isEmpty())
        db.setUserName(settings.user);
    // Keepalives and a send time-out let a dropped network end a load within a minute instead of
    // the system's quarter of an hour; the load is then sent again whole from the outbox.
    QStringList options{QStringLiteral("sslmode=") + settings.tlsMode,
                        QStringLiteral("connect_timeout=") + QString::number(qMax(2, timeoutSeconds)),
                        QStringLiteral("application_name=Vesotrek"),
                        QStringLiteral("keepalives=1"),
                        QStringLiteral("keepalives_idle=20"),
                        QStringLiteral("keepalives_interval=5"),
                        QStringLiteral("keepalives_count=4"),
                        QStringLiteral("tcp_user_timeout=60000")};
    if (!settings.service.isEmpty())
        options << QStringLiteral("service=") + settings.service;
    db.setConnectOptions(options.join(u';'));
    if (!db.open()) {
        const QString reason =
            firstLine(db.lastError().databaseText().isEmpty() ? db.lastError().text() : db.lastError().databaseText());
        db = QSqlDatabase();
        close(connectionName);
        throw ServerUnavailable(serverMessage(settings, reason));
    }
    // The server's notices ("already exists, skipping") are not for a shop supervisor's log.
    QSqlQuery(db).exec(QStringLiteral("SET client_min_messages TO warning"));
    return db;
}

void close(const QString &connectionName)
{
    if (!QSqlDatabase::contains(connectionName))
        return;
    {
        QSqlDatabase db = QSqlDatabase::database(connectionName, false);
        db.close();
    }
    QSqlDatabase::removeDatabase(connectionName);
}

PGconn *handle(const QSqlDatabase &db)
{
    if (!db.isOpen() || !db.driver())
        return nullptr;
    QVariant value = db.driver()->handle();
    // Qt names the type by libpq's struct: "pg_conn*" (its documentation says "PGconn*").
    if (!value.isValid() || (qstrcmp(value.typeName(), "pg_conn*") != 0 && qstrcmp(value.typeName(), "PGconn*") != 0))
        return nullptr;
    return *static_cast<PGconn **>(value.data());
}

bool connectionLost(const QSqlDatabase &db)
{
    PGconn *conn = handle(db);
    return !conn || PQstatus(conn) != CONNECTION_OK;
}

} // namespace Pg
