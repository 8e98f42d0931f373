#pragma once

#include "base/Error.h"

#include <QSqlDatabase>
#include <QString>
#include <QStringList>

// The SQLite file "Vesotrek.db" of a data folder: its twelve tables, creation, the one column
// upgrade, the schema version check and the tables emptied at every start.
namespace Db {

inline constexpr const char *kFileName = "Vesotrek.db";
inline constexpr const char *kSchemaVersion = "2";
inline constexpr const char *kMainConnection = "vesotrek";

struct TableDefinition {
    const char *name;
    const char *createStatement;
};
// All twelve tables in the order of creation.
const std::vector<TableDefinition> &tables();

// Opens the file through a short-lived connection of its own, creates the missing tables and
// adds the missing taskQuantity column of reportTable. Throws VesotrekError when SQLite cannot
// open or create the file.
void CreateDatabase(const QString &dataFolder);

bool ColumnExists(const QSqlDatabase &db, const QString &table, const QString &column);
bool TableExists(const QSqlDatabase &db, const QString &table);

// The connection all work after start-up uses (synchronous NORMAL, locking mode NORMAL,
// journal mode DELETE). Throws VesotrekError when it cannot be opened.
QSqlDatabase openMainConnection(const QString &dataFolder);
QSqlDatabase mainConnection();
void closeMainConnection();

// What start-up found in the database file and did about it.
struct StartupDatabase {
    enum class Outcome {
        Kept,           // read, of this version: in use as it was
        VersionRebuilt, // read, of another version: rebuilt (kept as the backup when it held data)
        DamagedRebuilt, // not a database or damaged: moved aside as the backup and rebuilt
    };
    Outcome outcome = Outcome::Kept;
    QString backup; // where the old file went; empty when nothing was moved aside

    // The message for the user once the window is up; empty when there is nothing to tell.
    QString userMessage() const;
};
inline const QString kDamagedDatabaseCaption = QStringLiteral("База данных");

// The database file exists but cannot be read now: another program holds it locked, or the disk
// fails. Start-up stops and the file is left exactly as it was; the text names the file.
class DatabaseUnavailable : public VesotrekError
{
public:
    using VesotrekError::VesotrekError;
};

// The whole start-up of the database: the file is checked first (a short wait for a lock, never
// minutes), a damaged file is moved aside, missing tables are created, then the connection, the
// clean-up and the version check below. Throws DatabaseUnavailable as said above.
StartupDatabase openAtStartup(const QString &dataFolder);

// Connect, clean up and check the version: the journal and report tables are emptied first (they
// are emptied at every start anyway, so a large journal left from the last run does not slow
// VACUUM), then VACUUM, then a file whose version is not "2" is moved aside to
// "Vesotrek.db.<yyyyMMdd-HHmmss>.bak" when it holds any data (deleted when it holds none) and
// rebuilt. Only a version that was read and differs rebuilds: a file that cannot be read (locked,
// I/O error) throws DatabaseUnavailable untouched, a damaged one is moved aside and rebuilt.
StartupDatabase connectAndCheck(const QString &dataFolder);
// connectAndCheck giving only the backup path (empty when nothing was moved aside).
QString connectAndCheckVersion(const QString &dataFolder);
QString readSchemaVersion(const QSqlDatabase &db);

// Start-up emptying of the journal and the three report tables; the regs lists keep their rows.
void emptyJournalAndReports(const QSqlDatabase &db);

} // namespace Db

namespace Db {
// Number of rows of a table of the schema (name from the program, never from input); -1 when the
// query fails.
int countRows(const QSqlDatabase &db, const QString &table);
} // namespace Db
