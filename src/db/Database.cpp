/*
 * Creates, opens and checks the SQLite file that holds the catalogues, the scales' state, the
 * reports and the settings. tables() lists every table with its CREATE statement;
 * createMissingTables creates the absent ones and adds taskQuantity to a reportTable that lacks
 * it. openAtStartup first probes the file with a raw sqlite3 handle to classify it, moves a
 * damaged file aside and creates the tables. connectAndCheck then opens the named main connection,
 * empties the report tables, runs VACUUM and compares the stored baseVersion with kSchemaVersion.
 * A file that fails there is either rebuilt or stops start-up with DatabaseUnavailable; a file of
 * another version is deleted, or moved aside when it holds data, and recreated with a new version
 * row.
 */
#include "db/Database.h"

#include "base/Clock.h"
#include "base/Error.h"
#include "db/SqliteFile.h"
#include "db/SqliteRaw.h"
#include "db/Statement.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QUuid>

namespace Db {

// Built once on first call. The order matters: createMissingTables treats the first four entries,
// the pack and operator tables, by their index, and holdsAnyData walks the whole list.
const std::vector<TableDefinition> &tables()
{
    static const std::vector<TableDefinition> list{
        {"packTable",
         "CREATE TABLE packTable (id INTEGER PRIMARY KEY, isDefault INTEGER, code TEXT, name TEXT, nameLowerCase TEXT, minGr TEXT, maxGr TEXT, tareGr TEXT)"},
        {"regsPackTable",
         "CREATE TABLE regsPackTable (id INTEGER PRIMARY KEY, isDefault INTEGER, code TEXT, name TEXT, nameLowerCase TEXT, minGr TEXT, maxGr TEXT, tareGr TEXT)"},
        {"operatorTable", "CREATE TABLE operatorTable (id INTEGER PRIMARY KEY, code TEXT, name TEXT, pin TEXT)"},
        {"regsOperatorTable", "CREATE TABLE regsOperatorTable (id INTEGER PRIMARY KEY, code TEXT, name TEXT, pin TEXT)"},
        {"taskTable",
         "CREATE TABLE taskTable (id INTEGER PRIMARY KEY, number TEXT, quantity INTEGER, packCode TEXT, packName TEXT, minGr TEXT, maxGr TEXT, tareGr TEXT)"},
        {"reportTable",
         "CREATE TABLE reportTable (id INTEGER PRIMARY KEY, regId INTEGER, number INTEGER, datetime TEXT, scalesCode TEXT, operatorCode TEXT, operatorName TEXT, taskNumber TEXT, taskQuantity INTEGER, packCode TEXT, packName TEXT, weightGr INTEGER, minGr INTEGER, maxGr INTEGER, tareGr INTEGER, weightKg TEXT, minKg TEXT, maxKg TEXT, tareKg TEXT)"},
        {"scales",
         "CREATE TABLE scales (id INTEGER PRIMARY KEY, used INTEGER, usedForRegs INTEGER, connection TEXT, name TEXT, lastDate TEXT, scalesCode TEXT, mode INTEGER, modeStr TEXT, taskNumber TEXT, taskQuantity INTEGER, quantity INTEGER, packCode TEXT, packName TEXT, operatorCode TEXT, operatorName TEXT, activeGoods TEXT, lastRegsDate TEXT, regsStatus TEXT, isOnline TEXT)"},
        {"reportScales",
         "CREATE TABLE reportScales (id INTEGER PRIMARY KEY, scalesCode TEXT, name TEXT, sumWeight TEXT, sumHours TEXT, percentDownweight TEXT, percentUpweight TEXT)"},
        {"reportOperators",
         "CREATE TABLE reportOperators (id INTEGER PRIMARY KEY, packCode TEXT, packName TEXT, sumWeight TEXT, quantity TEXT, averageWeight TEXT, percentDownweight TEXT, percentUpweight TEXT, sumHours TEXT, minutesPerReg TEXT)"},
        {"reportExpressTable",
         "CREATE TABLE reportExpressTable (id INTEGER PRIMARY KEY, operatorCode TEXT, operatorName TEXT, taskNumber TEXT, packCode TEXT, packName TEXT, minWeightKg TEXT, maxWeightKg TEXT, sumWeight TEXT, quantity TEXT, averageWeight TEXT, qtyDownweight TEXT, qtyUpweight TEXT, percentDownweight TEXT, percentUpweight TEXT, sumHours TEXT, minutesPerReg TEXT)"},
        {"reportGoods",
         "CREATE TABLE reportGoods (id INTEGER PRIMARY KEY, operatorCode TEXT, operatorName TEXT, sumWeight TEXT, quantity TEXT, averageWeight TEXT, percentDownweight TEXT, percentUpweight TEXT, sumHours TEXT, minutesPerReg TEXT)"},
        {"systemSettings", "CREATE TABLE systemSettings (id INTEGER PRIMARY KEY, paramName TEXT, paramValue TEXT)"},
    };
    return list;
}

namespace {

// Appends kFileName to the folder without adding any separator.
QString databasePath(const QString &dataFolder)
{
    return dataFolder + QLatin1String(kFileName);
}

// Reuses a connection already registered under the name without opening it first; otherwise it
// registers a new QSQLITE one. On failure it throws VesotrekError with the path and the driver's
// text.
QSqlDatabase openConnection(const QString &name, const QString &path)
{
    QSqlDatabase db = QSqlDatabase::contains(name) ? QSqlDatabase::database(name, false)
                                                   : QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
    db.setDatabaseName(path);
    // Another program reading the file (a backup, a viewer) only makes a statement wait a little.
    db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000"));
    if (!db.open()) {
        const QString message = QStringLiteral("Failed to open database \"%1\": %2").arg(path, db.lastError().text());
        // Drops this handle first, so removeDatabase finds no copy of the connection still in use.
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(name);
        throw VesotrekError(message);
    }
    return db;
}

// Start-up goes on past a statement that fails: the caller decides what a failure means.
bool exec(const QSqlDatabase &db, const QString &statement)
{
    // Db::exec throws on failure; this wrapper turns the result into true or false.
    QSqlQuery query(db);
    try {
        Db::exec(query, statement);
        return true;
    } catch (const VesotrekError &) {
        return false;
    }
}

void createMissingTables(const QSqlDatabase &db)
{
    const auto &list = tables();
    // For example, if creating operatorTable (step 2) fails, taskTable and every later table are
    // not attempted, while a failure on reportTable (step 5) still lets scales and the tables
    // after it be created.
    for (size_t step = 0; step < list.size(); ++step) {
        const QString name = QLatin1String(list[step].name);
        bool ok = true;
        if (!TableExists(db, name)) {
            ok = exec(db, QLatin1String(list[step].createStatement));
        } else if (name == QLatin1String("reportTable") && !ColumnExists(db, name, QStringLiteral("taskQuantity"))) {
            ok = exec(db, QStringLiteral("ALTER TABLE reportTable ADD COLUMN taskQuantity INTEGER DEFAULT 0"));
        }
        // A failure among the four catalogue tables abandons the rest of this call; later
        // failures leave only their own table missing.
        if (!ok && step < 4)
            return;
    }
}

// Settings rows do not count as data. A table that is missing, or whose query fails, counts as
// empty.
bool holdsAnyData(const QSqlDatabase &db)
{
    for (const TableDefinition &table : tables()) {
        if (QLatin1String(table.name) == QLatin1String("systemSettings") || !TableExists(db, QLatin1String(table.name)))
            continue;
        QSqlQuery query(db);
        if (query.exec(QStringLiteral("SELECT 1 FROM ") + QLatin1String(table.name) + QStringLiteral(" LIMIT 1"))
            && query.next())
            return true;
    }
    return false;
}

// Updates the baseVersion row with the lowest id, or inserts one when none exists. Other rows with
// the same name are left as they are, and a failed write throws from Db::exec.
void writeVersionRow(const QSqlDatabase &db)
{
    QSqlQuery find(db);
    find.prepare(QStringLiteral("SELECT id FROM systemSettings WHERE paramName = ? ORDER BY id LIMIT 1"));
    find.addBindValue(QStringLiteral("baseVersion"));
    QSqlQuery write(db);
    if (find.exec() && find.next()) {
        write.prepare(QStringLiteral("UPDATE systemSettings SET paramName = ?, paramValue = ? WHERE id = ?"));
        write.addBindValue(QStringLiteral("baseVersion"));
        write.addBindValue(QLatin1String(kSchemaVersion));
        write.addBindValue(find.value(0));
    } else {
        write.prepare(QStringLiteral("INSERT INTO systemSettings (paramName, paramValue) VALUES (?, ?)"));
        write.addBindValue(QStringLiteral("baseVersion"));
        write.addBindValue(QLatin1String(kSchemaVersion));
    }
    Db::exec(write);
}

} // namespace

// Matches case-insensitively, since both sides are lowered. A failed query reads as an absent
// table.
bool TableExists(const QSqlDatabase &db, const QString &table)
{
    QSqlQuery query(db);
    query.prepare(QStringLiteral("select [sql] from sqlite_master where [type] = 'table' and lower(name) = ?"));
    query.addBindValue(table.toLower());
    return query.exec() && query.next();
}

bool ColumnExists(const QSqlDatabase &db, const QString &table, const QString &column)
{
    QSqlQuery query(db);
    if (!query.exec(QStringLiteral("PRAGMA table_info(") + table + QLatin1Char(')')))
        return false;
    const int nameField = query.record().indexOf(QStringLiteral("name"));
    while (query.next())
        if (query.value(nameField).toString().compare(column, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

void CreateDatabase(const QString &dataFolder)
{
    // A new unique name on each call, so this short-lived connection never collides with the main
    // one. The inner scope ends db before removeDatabase runs.
    const QString name = QStringLiteral("vesotrek-create-") + QUuid::createUuid().toString(QUuid::Id128);
    {
        QSqlDatabase db = openConnection(name, databasePath(dataFolder));
        createMissingTables(db);
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
}

QSqlDatabase openMainConnection(const QString &dataFolder)
{
    QSqlDatabase db = openConnection(QLatin1String(kMainConnection), databasePath(dataFolder));
    exec(db, QStringLiteral("PRAGMA synchronous = NORMAL"));
    exec(db, QStringLiteral("PRAGMA locking_mode = NORMAL"));
    exec(db, QStringLiteral("PRAGMA journal_mode = DELETE"));
    return db;
}

QSqlDatabase mainConnection()
{
    // Passing false returns the connection in whatever state it was left, without trying to open
    // it.
    return QSqlDatabase::database(QLatin1String(kMainConnection), false);
}

void closeMainConnection()
{
    // Does nothing when the main connection was never registered.
    if (!QSqlDatabase::contains(QLatin1String(kMainConnection)))
        return;
    {
        QSqlDatabase db = QSqlDatabase::database(QLatin1String(kMainConnection), false);
        db.close();
    }
    QSqlDatabase::removeDatabase(QLatin1String(kMainConnection));
}

// Returns an empty text when the row or the table is missing, or when the query fails.
QString readSchemaVersion(const QSqlDatabase &db)
{
    QSqlQuery query(db);
    query.prepare(QStringLiteral("SELECT paramValue FROM systemSettings WHERE paramName = ? ORDER BY id LIMIT 1"));
    query.addBindValue(QStringLiteral("baseVersion"));
    if (query.exec() && query.next())
        return query.value(0).toString(); // NULL reads as an empty text
    return QString();
}

void emptyJournalAndReports(const QSqlDatabase &db)
{
    // Only these four tables are emptied; reportExpressTable is not in the list. A failed DELETE,
    // such as on a missing table, is ignored.
    for (const char *table : {"reportTable", "reportScales", "reportOperators", "reportGoods"})
        exec(db, QStringLiteral("DELETE FROM ") + QLatin1String(table));
}

namespace {

// How long start-up waits for another program's lock before it gives up and says so.
constexpr int kStartupBusyTimeoutMs = 1500;

// sqliteMessage is filled only when the probe ends with a code other than SQLITE_OK.
struct HealthCheck {
    FileHealth health = FileHealth::Readable;
    QString sqliteMessage;
};

// Reads the schema and takes (and drops) the write lock through a connection of its own with a
// short busy wait, so a file held by another program is told from one that is damaged, and
// neither is mistaken for a file of another version.
HealthCheck checkFile(const QString &path)
{
    // A missing file is reported without touching the disk.
    if (!QFileInfo::exists(path))
        return {FileHealth::Absent, {}};
    sqlite3 *raw = nullptr;
    const QByteArray name = QFile::encodeName(path);
    // READWRITE without a CREATE flag, so the probe never creates a file.
    int rc = sqlite3_open_v2(name.constData(), &raw, SQLITE_OPEN_READWRITE, nullptr);
    HealthCheck check;
    if (rc == SQLITE_OK) {
        sqlite3_busy_timeout(raw, kStartupBusyTimeoutMs);
        // Reading sqlite_master fails on a file that is not a readable database; the lock is tried
        // only when this succeeds.
        rc = sqlite3_exec(raw, "SELECT COUNT(*) FROM sqlite_master", nullptr, nullptr, nullptr);
        if (rc == SQLITE_OK) {
            // BEGIN IMMEDIATE takes the write lock. If another program holds it longer than the
            // busy wait, this step fails with a busy code; on success the ROLLBACK releases the
            // lock at once.
            rc = sqlite3_exec(raw, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
            if (rc == SQLITE_OK)
                sqlite3_exec(raw, "ROLLBACK", nullptr, nullptr, nullptr);
        }
    }
    // healthOf classifies the last code returned, whichever step produced it.
    check.health = healthOf(rc);
    if (rc != SQLITE_OK)
        check.sqliteMessage = raw ? QString::fromUtf8(sqlite3_errmsg(raw)) : QString::fromUtf8(sqlite3_errstr(rc));
    sqlite3_close(raw);
    return check;
}

// Busy gets its own message asking the user to close the other program. Every other health,
// including a damaged file that could not be moved, gets the read failure with SQLite's text.
[[noreturn]] void throwUnavailable(const QString &path, FileHealth health, const QString &sqliteMessage)
{
    const QString file = QDir::toNativeSeparators(path);
    if (health == FileHealth::Busy)
        throw DatabaseUnavailable(
            QStringLiteral("Файл базы данных занят другой программой:\n%1\n\nЗакройте программу, которая "
                           "его использует, и запустите Весотрек снова. Файл не изменён.")
                .arg(file));
    throw DatabaseUnavailable(
        QStringLiteral("Не удалось прочитать файл базы данных:\n%1\n%2\n\nФайл не изменён.").arg(file, sqliteMessage));
}

// A damaged file is moved aside before anything is created in its place; one that cannot even
// be moved is left alone and start-up stops.
QString moveDamagedAside(const QString &path, const QString &sqliteMessage)
{
    const QString backup = moveAside(path);
    // An empty backup path means the move failed. The file is then reported as unreadable and left
    // in place.
    if (backup.isEmpty())
        throwUnavailable(path, FileHealth::Unreadable, sqliteMessage);
    return backup;
}

int lastErrorCode(const QSqlDatabase &db)
{
    // Reads the extended code from the raw handle under the Qt connection, so healthOf sees the
    // same kind of code that checkFile gives it.
    return sqlite3_extended_errcode(SqliteRaw::handle(db));
}

} // namespace

QString StartupDatabase::userMessage() const
{
    // Only a damaged-file rebuild has text for the user; a version rebuild returns an empty text.
    if (outcome != Outcome::DamagedRebuilt)
        return QString();
    return QStringLiteral("Файл базы данных был повреждён и перенесён в\n%1\n\nСоздана новая пустая база данных.")
        .arg(QDir::toNativeSeparators(backup));
}

StartupDatabase openAtStartup(const QString &dataFolder)
{
    const QString path = databasePath(dataFolder);
    StartupDatabase result;
    const HealthCheck check = checkFile(path);
    // Busy and Unreadable throw before anything is changed. Absent and Readable go straight on to
    // creating the tables.
    switch (check.health) {
    case FileHealth::Absent:
    case FileHealth::Readable:
        break;
    case FileHealth::Damaged:
        result.outcome = StartupDatabase::Outcome::DamagedRebuilt;
        result.backup = moveDamagedAside(path, check.sqliteMessage);
        break;
    case FileHealth::Busy:
    case FileHealth::Unreadable:
        throwUnavailable(path, check.health, check.sqliteMessage);
    }
    // Creates the file when it is absent and adds any missing tables, then opens and checks the
    // main connection.
    CreateDatabase(dataFolder);
    const StartupDatabase connected = connectAndCheck(dataFolder);
    // A damaged-file rebuild is reported in preference to the check's result, so the damaged
    // file's backup path reaches the user. Otherwise the check's own outcome is returned, which
    // may be a version rebuild.
    return result.outcome == StartupDatabase::Outcome::DamagedRebuilt ? result : connected;
}

namespace {

// The main connection gave an error that says the file cannot be used: a damaged file is moved
// aside and rebuilt, a locked or unreadable one stops start-up untouched.
StartupDatabase recoverFrom(const QString &dataFolder, FileHealth health, const QString &message)
{
    const QString path = databasePath(dataFolder);
    // The main connection is closed before the file is moved or rebuilt.
    closeMainConnection();
    if (health != FileHealth::Damaged)
        throwUnavailable(path, health, message);
    StartupDatabase result;
    result.outcome = StartupDatabase::Outcome::DamagedRebuilt;
    result.backup = moveDamagedAside(path, message);
    CreateDatabase(dataFolder);
    // The new file gets the current version row, so the next start finds a matching version. The
    // main connection is left open.
    writeVersionRow(openMainConnection(dataFolder));
    return result;
}

} // namespace

StartupDatabase connectAndCheck(const QString &dataFolder)
{
    StartupDatabase result;
    FileHealth health = FileHealth::Readable;
    QString message;
    QString value;
    {
        // The inner scope ends this copy of the connection, so closeMainConnection can remove it
        // later without a live handle.
        const QSqlDatabase db = openMainConnection(dataFolder);
        // Every start empties the report tables before VACUUM.
        emptyJournalAndReports(db);
        // VACUUM reads every page, so a file damaged past its first pages shows here.
        QSqlQuery vacuum(db);
        if (!vacuum.exec(QStringLiteral("VACUUM"))) {
            health = healthOf(lastErrorCode(db));
            message = vacuum.lastError().databaseText();
        }
        if (health == FileHealth::Readable) {
            // The version must have been read before it is found to differ: a failed read is not
            // "another version". A missing table or column is a schema of another version.
            QSqlQuery version(db);
            version.prepare(
                QStringLiteral("SELECT paramValue FROM systemSettings WHERE paramName = ? ORDER BY id LIMIT 1"));
            version.addBindValue(QStringLiteral("baseVersion"));
            if (version.exec()) {
                if (version.next())
                    value = version.value(0).toString(); // NULL reads as an empty text
            } else {
                health = healthOf(lastErrorCode(db));
                message = version.lastError().databaseText();
            }
        }
    }
    // A read failure goes to recovery before any version comparison, so a damaged or locked file
    // is never treated as another version.
    if (health != FileHealth::Readable)
        return recoverFrom(dataFolder, health, message);
    // A matching version keeps the default outcome and leaves the main connection open.
    if (value == QLatin1String(kSchemaVersion))
        return result;

    // A file of another version is rebuilt. One that holds a shop's data is kept beside it.
    const QString path = databasePath(dataFolder);
    result.outcome = StartupDatabase::Outcome::VersionRebuilt;
    // Checked before closing, and after the report tables were emptied, so rows left only in those
    // tables no longer count as data.
    const bool keep = holdsAnyData(mainConnection());
    closeMainConnection();
    if (keep)
        result.backup = moveAside(path);
    else
        QFile::remove(path);
    CreateDatabase(dataFolder);
    // The rebuilt file gets the current version row and stays open as the main connection.
    writeVersionRow(openMainConnection(dataFolder));
    return result;
}

QString connectAndCheckVersion(const QString &dataFolder)
{
    // Returns only the backup path, which is empty when nothing was moved aside.
    return connectAndCheck(dataFolder).backup;
}

} // namespace Db

int Db::countRows(const QSqlDatabase &db, const QString &table)
{
    // A VesotrekError from rowCount becomes -1, so callers can tell a failed count from an empty
    // table.
    try {
        return rowCount(db, table);
    } catch (const VesotrekError &) {
        return -1;
    }
}
