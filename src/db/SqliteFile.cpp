/*
 * Sorts SQLite result codes into the FileHealth cases. Also moves a file, together with any
 * rollback journal beside it, to a free time-stamped backup name.
 */
#include "db/SqliteFile.h"

#include "base/Clock.h"

#include <QFile>

#include <sqlite3.h>

namespace Db {

FileHealth healthOf(int sqliteResultCode)
{
    // Extended codes keep the primary code in their low byte: SQLITE_IOERR_READ (266) masks to
    // SQLITE_IOERR (10) and counts as Unreadable.
    switch (sqliteResultCode & 0xff) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        return FileHealth::Busy;
    case SQLITE_NOTADB:
    case SQLITE_CORRUPT:
        return FileHealth::Damaged;
    case SQLITE_IOERR:
    case SQLITE_CANTOPEN:
    case SQLITE_PERM:
    case SQLITE_AUTH:
        return FileHealth::Unreadable;
    default:
        return FileHealth::Readable;
    }
}

QString backupPathFor(const QString &path)
{
    const QString stamp = Clock::now().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString backup = path + QLatin1Char('.') + stamp + QStringLiteral(".bak");
    // When "<path>.<stamp>.bak" exists, the next names tried are "<path>.<stamp>-2.bak",
    // "<path>.<stamp>-3.bak" and so on.
    for (int n = 2; QFile::exists(backup); ++n)
        backup = path + QLatin1Char('.') + stamp + QLatin1Char('-') + QString::number(n) + QStringLiteral(".bak");
    return backup;
}

QString moveAside(const QString &path)
{
    const QString backup = backupPathFor(path);
    if (!QFile::rename(path, backup))
        return QString();
    const QString journal = path + QStringLiteral("-journal");
    // The journal takes the backup's name plus the same "-journal" suffix, so the pair stays
    // together.
    if (QFile::exists(journal))
        QFile::rename(journal, backup + QStringLiteral("-journal"));
    return backup;
}

} // namespace Db
