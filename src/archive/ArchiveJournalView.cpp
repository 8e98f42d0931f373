/*
 * Builds a scratch SQLite database with the working journal's tables and fills it with archived
 * rows, so that the journal's readers can query them unchanged. The constructor opens the file on
 * one fixed connection name, or reuses that name if it is still registered. It turns journaling
 * and syncing off and creates any table that is missing. The destructor closes the connection and
 * removes the name, so only one view exists at a time. fill empties the journal tables and writes
 * every archived row through JournalStore, all inside one transaction.
 */
#include "archive/ArchiveJournalView.h"

#include "db/Database.h"
#include "db/SqliteRaw.h"
#include "journal/JournalStore.h"

#include <QDate>
#include <QSqlError>
#include <QSqlQuery>

#include <cstdio>

namespace Archive {

QString ArchiveJournalView::connectionName()
{
    return QStringLiteral("archiveView");
}

ArchiveJournalView::ArchiveJournalView(const QString &dataFolder, const QString &fileName)
    : m_path(dataFolder + fileName)
{
    // The connection is reused when its name is still registered and is fetched without opening;
    // setDatabaseName and open follow in either case.
    QSqlDatabase db = QSqlDatabase::contains(connectionName())
                          ? QSqlDatabase::database(connectionName(), false)
                          : QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connectionName());
    db.setDatabaseName(m_path);
    if (!db.open()) {
        const QString message = db.lastError().text();
        // The handle is dropped before removeDatabase, because Qt warns when it removes a
        // connection that is still in use.
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(connectionName());
        throw VesotrekError(QStringLiteral("Не удалось открыть файл %1: %2").arg(m_path, message));
    }
    // Tables are created only when missing, so a file left by an earlier view keeps its schema,
    // and fill clears the contents.
    sqlite3 *raw = SqliteRaw::handle(db);
    // A copy for reading only: what a crash would cost is made again by the next fill.
    SqliteRaw::exec(raw, "PRAGMA journal_mode = OFF");
    SqliteRaw::exec(raw, "PRAGMA synchronous = OFF");
    for (const Db::TableDefinition &table : Db::tables())
        if (!Db::TableExists(db, QLatin1String(table.name)))
            SqliteRaw::exec(raw, table.createStatement);
}

ArchiveJournalView::~ArchiveJournalView()
{
    {
        QSqlDatabase db = QSqlDatabase::database(connectionName(), false);
        db.close();
    }
    QSqlDatabase::removeDatabase(connectionName());
}

QSqlDatabase ArchiveJournalView::db() const
{
    return QSqlDatabase::database(connectionName(), false);
}

std::string journalDateText(ReportMoment moment)
{
    // A moment counts seconds from 1899-12-30. Whole days move the date, and the remainder gives
    // the time: 45000·86400 + 3661 gives the date 45000 days on, at 01:01:01.
    const QDate day = QDate(1899, 12, 30).addDays(moment / 86400);
    const qint64 seconds = moment % 86400;
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", day.year(), day.month(), day.day(),
                  int(seconds / 3600), int(seconds / 60 % 60), int(seconds % 60));
    return text;
}

qint64 ArchiveJournalView::fill(JournalArchive &archive, const RowFilter &filter, Progress &progress)
{
    sqlite3 *raw = SqliteRaw::handle(db());
    // The progress is shown without steps; only forEachRow's keep-alives move it during the fill.
    progress.showProgress(0, QStringLiteral("Чтение архива..."), false);
    // The deletes and every insert below become visible together at commit.
    SqliteRaw::Transaction transaction(raw);
    for (const char *table : {"reportScales", "reportOperators", "reportGoods", "reportExpressTable"})
        SqliteRaw::exec(raw, (std::string("DELETE FROM ") + table).c_str());
    JournalStore store(raw);
    TRegistration reg;
    qint64 rows = 0;
    archive.forEachRow(
        filter,
        [&](const ArchivedRow &row) {
            reg.regId = row.key.regId;
            reg.number = row.number;
            // A moment of 0 is written as an empty date rather than the day count's origin.
            reg.date = row.key.moment ? journalDateText(row.key.moment) : std::string();
            reg.scalesCode = row.key.scalesCode.toStdString();
            reg.taskNumber = row.taskNumber.toStdString();
            reg.taskQuantity = row.taskQuantity;
            reg.packCode = row.packCode.toStdString();
            reg.packName = row.packName.toStdString();
            reg.operatorCode = row.operatorCode.toStdString();
            reg.operatorName = row.operatorName.toStdString();
            reg.weightGr = row.weightGr;
            reg.minGr = row.minGr;
            reg.maxGr = row.maxGr;
            reg.tareGr = row.tareGr;
            // Only rows that store() accepts are counted in the returned total.
            rows += store.store(reg) ? 1 : 0;
            return true;
        },
        progress);
    transaction.commit();
    progress.hideProgressLater();
    return rows;
}

} // namespace Archive
