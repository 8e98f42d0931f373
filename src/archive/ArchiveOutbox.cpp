/*
 * Sends the rows of the workstation's Archive.db to a shared server archive, and keeps a mark for
 * each server of the last load sent. The constructor opens the existing file without creating it.
 * It adds the outbox table and an index of rows by load, and stores a random id for the server the
 * first time that server is seen. send adopts the server's mark when it is ahead, then groups the
 * loads after the mark into batches. For each batch it streams rows into one server append, writes
 * the outbox position into that same append, commits, and only then moves the local mark. backlog
 * sums the rows of unsent loads.
 */
#include "archive/ArchiveOutbox.h"

#include "archive/EmbeddedArchive.h"
#include "db/SqliteRaw.h"

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QUuid>

#include <sqlite3.h>

#include <unordered_map>

namespace Archive {

using SqliteRaw::Statement;

namespace {

// Another mode may be appending to Archive.db: wait for its batch rather than fail.
constexpr int kBusyTimeoutMs = 30000;

// The length is passed explicitly, so a view that is not NUL-terminated still converts correctly.
QString fromUtf8(std::string_view text)
{
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

} // namespace

QString OutboxBacklog::text() const
{
    // The date shows a dash when `since` is invalid, which happens when the loads' earliest time
    // could not be parsed.
    if (isEmpty())
        return {};
    return QStringLiteral("Общий архив отстает: %1 строк с %2")
        .arg(rows)
        .arg(since.isValid() ? QLocale().toString(since, QStringLiteral("dd.MM.yyyy HH:mm")) : QStringLiteral("—"));
}

Outbox::Outbox(const QString &archiveFolder, const QString &server)
    : m_path(QDir(archiveFolder).filePath(QLatin1String(kArchiveFileName))), m_server(server)
{
    // There is no SQLITE_OPEN_CREATE flag, so a missing Archive.db fails here instead of becoming
    // an empty file.
    const int rc = sqlite3_open_v2(QFile::encodeName(m_path).constData(), &m_db, SQLITE_OPEN_READWRITE, nullptr);
    if (rc != SQLITE_OK) {
        // A failed open can still leave a handle that carries the error text. That handle is read
        // first and then closed.
        const QString message = m_db ? QString::fromUtf8(sqlite3_errmsg(m_db)) : QString::fromUtf8(sqlite3_errstr(rc));
        sqlite3_close(m_db);
        m_db = nullptr;
        throw ArchiveUnavailable(QStringLiteral("Архив %1 не открыт: %2").arg(m_path, message));
    }
    // The busy timeout lets this connection wait up to 30 s for another writer's batch rather than
    // fail.
    sqlite3_busy_timeout(m_db, kBusyTimeoutMs);
    try {
        // The outbox's marks, one per server; the index lets a send read one load's rows
        // without a pass over the whole archive (made once, when a server is first set).
        SqliteRaw::exec(m_db, "CREATE TABLE IF NOT EXISTS outbox (server TEXT PRIMARY KEY, id TEXT NOT NULL, "
                              "sentThrough INTEGER NOT NULL DEFAULT 0)");
        SqliteRaw::exec(m_db, "CREATE INDEX IF NOT EXISTS rowsByLoad ON rows (load)");
        // A new UUID is made on every construction, but INSERT OR IGNORE keeps only the first one
        // stored for this server, so the id stays stable across runs.
        Statement insert(m_db, "INSERT OR IGNORE INTO outbox (server, id) VALUES (?1, ?2)");
        insert.bind(1, m_server);
        insert.bind(2, QUuid::createUuid().toString(QUuid::WithoutBraces));
        insert.run();
        Statement id(m_db, "SELECT id FROM outbox WHERE server = ?1");
        id.bind(1, m_server);
        if (id.next())
            m_id = fromUtf8(id.text(0));
    } catch (const VesotrekError &error) {
        // Every failure inside the block closes the handle and is rethrown as ArchiveUnavailable
        // with the file's path, so a half-built Outbox is never left holding it.
        sqlite3_close_v2(m_db);
        m_db = nullptr;
        throw ArchiveUnavailable(QStringLiteral("Архив %1: %2").arg(m_path, error.text()));
    }
}

Outbox::~Outbox()
{
    sqlite3_close_v2(m_db);
}

qint64 Outbox::mark()
{
    Statement query(m_db, "SELECT sentThrough FROM outbox WHERE server = ?1");
    query.bind(1, m_server);
    // A server with no row reads as 0, which means every load is still unsent.
    return query.next() ? query.integer(0) : 0;
}

void Outbox::setMark(qint64 load)
{
    // max keeps the mark from moving backwards: with a mark of 12, setMark(9) leaves it at 12.
    Statement update(m_db, "UPDATE outbox SET sentThrough = max(sentThrough, ?1) WHERE server = ?2");
    update.bind(1, load);
    update.bind(2, m_server);
    update.run();
}

OutboxBacklog Outbox::backlog()
{
    OutboxBacklog backlog;
    // Loads that added no rows are left out, so `since` is the time of the oldest load that still
    // has rows to send. The ISO texts sort in time order, so min(at) picks the earliest.
    Statement query(m_db, "SELECT coalesce(sum(rows), 0), min(at) FROM loads WHERE id > ?1 AND rows > 0");
    query.bind(1, mark());
    if (query.next()) {
        backlog.rows = query.integer(0);
        backlog.since = QDateTime::fromString(fromUtf8(query.text(1)), Qt::ISODate);
    }
    return backlog;
}

OutboxSend Outbox::send(PgArchive &server, const Workstation &from, Progress &progress, qint64 batchRows)
{
    OutboxSend result;
    // The server's mark wins when it is ahead: the last send was cut after the server's COMMIT
    // and before the mark was noted here.
    const qint64 serverMark = server.outboxMark(m_id);
    // When the server committed but the local mark was never written, adopting the server's mark
    // stops those loads from being counted as unsent again.
    if (serverMark > mark())
        setMark(serverMark);

    // The loads to send, grouped into transactions.
    struct Group {
        qint64 firstLoad = 0;
        qint64 lastLoad = 0;
        qint64 rows = 0;
        qint64 loads = 0;
    };
    std::vector<Group> groups;
    {
        Statement loads(m_db, "SELECT id, rows FROM loads WHERE id > ?1 ORDER BY id");
        loads.bind(1, mark());
        Group group;
        while (loads.next()) {
            const qint64 rows = loads.integer(1);
            // A group closes when the next load would push it past batchRows. With a limit of
            // 200000 and loads of 50000, 120000, 40000 and 90000, the groups are loads 1–2 (170000
            // rows) and loads 3–4 (130000 rows). A single load bigger than the limit still starts
            // its own group, because the check needs group.loads > 0.
            if (group.loads > 0 && group.rows + rows > batchRows) {
                groups.push_back(group);
                group = {};
            }
            if (group.loads == 0)
                group.firstLoad = loads.integer(0);
            group.lastLoad = loads.integer(0);
            group.rows += rows;
            ++group.loads;
        }
        if (group.loads > 0)
            groups.push_back(group);
    }
    if (groups.empty())
        return result;

    qint64 total = 0;
    for (const Group &group : groups)
        total += group.rows;
    // The progress has one step per 1000 rows. The +1 keeps the step count above zero, and the cap
    // keeps it within int.
    progress.showProgress(int(std::min<qint64>(total / 1000 + 1, 1 << 30)), QStringLiteral("Отправка в общий архив…"),
                          true);

    // The small tables, read once: the rows refer to them by id.
    std::unordered_map<qint64, QString> scales;
    struct Goods {
        QString code, name;
        qint32 minGr = 0, maxGr = 0;
    };
    std::unordered_map<qint64, Goods> goods;
    std::unordered_map<qint64, std::pair<QString, QString>> operators;
    std::unordered_map<qint64, QString> tasks;
    {
        Statement s(m_db, "SELECT id, code FROM scales");
        while (s.next())
            scales[s.integer(0)] = fromUtf8(s.text(1));
        Statement g(m_db, "SELECT id, code, name, minGr, maxGr FROM goods");
        while (g.next())
            goods[g.integer(0)] = {fromUtf8(g.text(1)), fromUtf8(g.text(2)), qint32(g.integer(3)), qint32(g.integer(4))};
        Statement o(m_db, "SELECT id, code, name FROM operators");
        while (o.next())
            operators[o.integer(0)] = {fromUtf8(o.text(1)), fromUtf8(o.text(2))};
        Statement t(m_db, "SELECT id, number FROM tasks");
        while (t.next())
            tasks[t.integer(0)] = fromUtf8(t.text(1));
    }

    // One prepared statement serves every group through reset and rebind. Load ids rise in order,
    // so a group is one id range.
    Statement rows(m_db, "SELECT scale, moment, regId, number, goods, operator, task, taskQuantity, weightGr, tareGr "
                         "FROM rows WHERE load >= ?1 AND load <= ?2");
    qint64 sentRows = 0;
    try {
        for (const Group &group : groups) {
            // Each group gets its own server append, so each group is one server transaction.
            auto append = server.beginOutboxAppend(from, m_id);
            rows.reset();
            rows.bind(1, group.firstLoad);
            rows.bind(2, group.lastLoad);
            ArchivedRow row;
            while (rows.next()) {
                row.key.scalesCode = scales[rows.integer(0)];
                row.key.moment = rows.integer(1);
                row.key.regId = qint32(rows.integer(2));
                row.number = qint32(rows.integer(3));
                const Goods &g = goods[rows.integer(4)];
                row.packCode = g.code;
                row.packName = g.name;
                row.minGr = g.minGr;
                row.maxGr = g.maxGr;
                const auto &o = operators[rows.integer(5)];
                row.operatorCode = o.first;
                row.operatorName = o.second;
                row.taskNumber = tasks[rows.integer(6)];
                row.taskQuantity = qint32(rows.integer(7));
                row.weightGr = qint32(rows.integer(8));
                row.tareGr = qint32(rows.integer(9));
                addArchivedRow(*append, row);
                if (++sentRows % 1000 == 0)
                    progress.stepProgress();
            }
            // The position goes into the same append as the rows, so the server commits the rows
            // and the mark together or not at all.
            setOutboxPosition(*append, group.lastLoad);
            append->commit();
            // The local mark moves only after the server's commit succeeds. A cut between the two
            // is repaired at the start of the next send.
            setMark(group.lastLoad);
            // Totals grow per group, so each committed group is counted even if a later group
            // fails.
            result.loads += group.loads;
            const AppendCounts counts = append->counts();
            result.counts.added += counts.added;
            result.counts.duplicates += counts.duplicates;
            result.counts.conflicts += counts.conflicts;
        }
    } catch (...) {
        // The progress is hidden before the error is rethrown. Groups committed before the failure
        // stay sent, and their marks stay moved.
        progress.hideProgressLater();
        throw;
    }
    progress.hideProgressLater();
    // After a full send, `left` normally reads as empty; it is computed from the local mark, which
    // now equals the last group's load.
    result.left = backlog();
    return result;
}

} // namespace Archive
