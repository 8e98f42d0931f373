#pragma once

#include <QString>

// What an SQLite file of the data folder can be found to be, and the one way a damaged one is
// moved aside. The main database and the statistics' nominals file follow the same rule: a
// damaged file is moved aside, a locked or unreadable one is left exactly as it is.
namespace Db {

enum class FileHealth { Absent, Readable, Busy, Damaged, Unreadable };

// Only a lock, an I/O failure or damage stop the usual way; other failures (a full disk during
// VACUUM, a read-only file) leave the file in use as before.
FileHealth healthOf(int sqliteResultCode);

// "<path>.<yyyyMMdd-HHmmss>.bak", numbered when that name is taken.
QString backupPathFor(const QString &path);

// Moves the file aside, with its rollback journal when one was left: a journal left beside the
// new file would be played back into it. Gives the backup path, or an empty text when the file
// could not be moved.
QString moveAside(const QString &path);

} // namespace Db
