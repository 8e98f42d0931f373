/*
 * Keeps the audit trail in SQLite: per-workstation hash-chained events, payloads keyed by their
 * hash, signed checkpoints and per-server send marks. The constructor creates the schema, then
 * prepares two raw statements for append. append reads the workstation's head, passes it to
 * AuditChain::seal, and inserts the event inside one immediate transaction. The other reads go
 * through Qt's driver on the same connection. They return events newest first (events,
 * lastUploadBefore) or in chain order (walk, chainAfter).
 */
#include "audit/SqliteAuditStore.h"

#include "audit/AuditFilterSql.h"
#include "base/Error.h"
#include "db/SqliteRaw.h"
#include "db/Statement.h"

#include <QDir>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

namespace {

// Every statement uses IF NOT EXISTS, so running the whole list on each open leaves an existing
// file unchanged. Events are keyed by (workstation, seq). The two indexes serve time-ordered
// listing and the kind, scale and time lookup of lastUploadBefore. auditSent holds one seq per
// server and workstation pair.
const char *const kSchema[] = {
    "CREATE TABLE IF NOT EXISTS auditEvent ("
    " workstation TEXT NOT NULL, seq INTEGER NOT NULL, time TEXT NOT NULL, osUser TEXT NOT NULL,"
    " workMode INTEGER NOT NULL, kind TEXT NOT NULL, scale TEXT NOT NULL, scaleCode TEXT NOT NULL,"
    " reason TEXT NOT NULL, details TEXT NOT NULL, previousHash TEXT NOT NULL, hash TEXT NOT NULL,"
    " PRIMARY KEY (workstation, seq)) WITHOUT ROWID",
    "CREATE INDEX IF NOT EXISTS auditEventTime ON auditEvent (time)",
    "CREATE INDEX IF NOT EXISTS auditEventScale ON auditEvent (kind, scale, time)",
    "CREATE TABLE IF NOT EXISTS auditPayload (sha256 TEXT PRIMARY KEY, content BLOB NOT NULL) WITHOUT ROWID",
    "CREATE TABLE IF NOT EXISTS auditCheckpoint (workstation TEXT NOT NULL, created TEXT NOT NULL,"
    " events INTEGER NOT NULL, head TEXT NOT NULL, publicKey TEXT NOT NULL, signature TEXT NOT NULL)",
    "CREATE TABLE IF NOT EXISTS auditSent (server TEXT NOT NULL, workstation TEXT NOT NULL,"
    " seq INTEGER NOT NULL, PRIMARY KEY (server, workstation)) WITHOUT ROWID",
    "CREATE TRIGGER IF NOT EXISTS auditEventNoUpdate BEFORE UPDATE ON auditEvent"
    " BEGIN SELECT RAISE(ABORT, 'audit events cannot be changed'); END",
    "CREATE TRIGGER IF NOT EXISTS auditEventNoDelete BEFORE DELETE ON auditEvent"
    " BEGIN SELECT RAISE(ABORT, 'audit events cannot be removed'); END",
};

// The column order here is the index order eventFrom reads, so changing one means changing the
// other.
const QString kEventColumns = QStringLiteral(
    "SELECT seq, time, workstation, osUser, workMode, kind, scale, scaleCode, reason, details, previousHash, hash "
    "FROM auditEvent");

AuditEvent eventFrom(const QSqlQuery &q)
{
    AuditEvent event;
    event.seq = q.value(0).toLongLong();
    event.time = AuditEvent::parseTimeText(q.value(1).toString());
    event.workstation = q.value(2).toString();
    event.osUser = q.value(3).toString();
    event.workMode = q.value(4).toInt();
    // A kind text that kindFromName does not recognise is read as an upload, instead of failing
    // the whole query.
    event.kind = Audit::kindFromName(q.value(5).toString()).value_or(AuditKind::Upload);
    event.scale = q.value(6).toString();
    event.scaleCode = q.value(7).toString();
    event.reason = q.value(8).toString();
    event.details = q.value(9).toString();
    event.previousHash = q.value(10).toString().toLatin1();
    event.hash = q.value(11).toString().toLatin1();
    return event;
}

// A scale named by its connection ("127.0.0.2:5001"), its address alone, or its code. Qt's
// driver refuses a numbered parameter used twice, so the name is bound once per "?".
const QString kScaleCondition =
    QStringLiteral("(scale = ? OR substr(scale, 1, length(?) + 1) = ? || ':' OR scaleCode = ?)");

} // namespace

// Raw statements prepared once and reused by every append. head is reset after each read, so its
// next bind starts clean.
struct SqliteAuditStore::Statements {
    explicit Statements(sqlite3 *db)
        : raw(db), head(db, "SELECT seq, hash FROM auditEvent WHERE workstation = ?1 ORDER BY seq DESC LIMIT 1"),
          insert(db, "INSERT INTO auditEvent (workstation, seq, time, osUser, workMode, kind, scale, scaleCode, "
                     "reason, details, previousHash, hash) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12)")
    {
    }
    sqlite3 *raw;
    SqliteRaw::Statement head;
    SqliteRaw::Statement insert;
};

// Statements are prepared only after the schema exists, because preparing against a missing table
// fails.
SqliteAuditStore::SqliteAuditStore(QSqlDatabase db) : m_db(std::move(db))
{
    sqlite3 *raw = SqliteRaw::handle(m_db);
    for (const char *statement : kSchema)
        SqliteRaw::exec(raw, statement);
    m_statements = std::make_unique<Statements>(raw);
}

SqliteAuditStore::~SqliteAuditStore() = default;

AuditEvent SqliteAuditStore::append(AuditEvent event)
{
    Statements &s = *m_statements;
    // IMMEDIATE: the write lock is taken before the head is read, so a second process that
    // records at the same moment waits and then builds on this event.
    SqliteRaw::exec(s.raw, "BEGIN IMMEDIATE");
    try {
        s.head.bind(1, event.workstation);
        // With no earlier event for this workstation, the head stays at seq 0 with an empty hash,
        // and seal receives those values.
        qint64 headSeq = 0;
        QByteArray headHash;
        if (s.head.next()) {
            headSeq = s.head.integer(0);
            const std::string_view hash = s.head.text(1);
            headHash = QByteArray(hash.data(), qsizetype(hash.size()));
        }
        // Resetting ends the read before the insert, so the statement holds nothing open while the
        // transaction writes.
        s.head.reset();
        AuditChain::seal(event, headSeq, headHash);
        s.insert.bind(1, event.workstation);
        s.insert.bind(2, event.seq);
        s.insert.bind(3, event.timeText());
        s.insert.bind(4, event.osUser);
        s.insert.bind(5, qint64(event.workMode));
        s.insert.bind(6, Audit::kindName(event.kind));
        s.insert.bind(7, event.scale);
        s.insert.bind(8, event.scaleCode);
        s.insert.bind(9, event.reason);
        s.insert.bind(10, event.details);
        s.insert.bind(11, std::string_view(event.previousHash.constData(), size_t(event.previousHash.size())));
        s.insert.bind(12, std::string_view(event.hash.constData(), size_t(event.hash.size())));
        s.insert.run();
        // The event is returned only after COMMIT succeeds, carrying whatever seal filled in,
        // which is what the stored row holds.
        SqliteRaw::exec(s.raw, "COMMIT");
    } catch (...) {
        // On any failure, head is reset in case the throw came mid-read. ROLLBACK goes through
        // plain sqlite3_exec with its result ignored, so a failing rollback cannot replace the
        // original exception, which is then rethrown.
        s.head.reset();
        sqlite3_exec(s.raw, "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }
    return event;
}

void SqliteAuditStore::makeDurable()
{
    // Recording commits without waiting for the disk (WAL, synchronous NORMAL: a power cut may
    // lose the last events, never break the chain). A checkpoint of the log syncs it first.
    SqliteRaw::exec(m_statements->raw, "PRAGMA wal_checkpoint(PASSIVE)");
}

AuditHead SqliteAuditStore::head(const QString &workstation)
{
    // An empty trail for this workstation reports zero events and the chain's genesis hash.
    AuditHead head{0, AuditChain::genesisHash()};
    QSqlQuery q =
        Db::run(m_db, QStringLiteral("SELECT seq, hash FROM auditEvent WHERE workstation = ? ORDER BY seq DESC LIMIT 1"),
                {workstation});
    if (q.next()) {
        head.events = q.value(0).toLongLong();
        head.hash = q.value(1).toString().toLatin1();
    }
    return head;
}

void SqliteAuditStore::walk(const QString &workstation, const std::function<bool(const AuditRecordText &)> &visit)
{
    // Prepared on each call rather than kept. Rows are visited in seq order, and the one text
    // record is overwritten for each row. Returning false from visit stops the walk.
    SqliteRaw::Statement q(m_statements->raw,
                           "SELECT seq, time, workstation, osUser, workMode, kind, scale, scaleCode, reason, details, "
                           "previousHash, hash FROM auditEvent WHERE workstation = ?1 ORDER BY seq");
    q.bind(1, workstation);
    AuditRecordText text;
    while (q.next()) {
        text.seq = q.integer(0);
        text.time = q.text(1);
        text.workstation = q.text(2);
        text.osUser = q.text(3);
        text.workMode = q.integer(4);
        text.kind = q.text(5);
        text.scale = q.text(6);
        text.scaleCode = q.text(7);
        text.reason = q.text(8);
        text.details = q.text(9);
        text.previousHash = q.text(10);
        text.hash = q.text(11);
        if (!visit(text))
            break;
    }
}

QList<AuditEvent> SqliteAuditStore::events(const AuditFilter &filter)
{
    QVariantList bound;
    // AuditSql::where collects the filter's values into bound. The limit is appended after them
    // because LIMIT ? is the final placeholder.
    const QString where = AuditSql::where(filter, {kScaleCondition, QStringLiteral("osUser")}, bound);
    bound << filter.limit;
    QSqlQuery q =
        Db::run(m_db, kEventColumns + where + QStringLiteral(" ORDER BY time DESC, workstation, seq DESC LIMIT ?"),
                bound);
    QList<AuditEvent> events;
    while (q.next())
        events.append(eventFrom(q));
    return events;
}

std::optional<AuditEvent> SqliteAuditStore::lastUploadBefore(const QString &scale, const QDateTime &before)
{
    // Only uploads that sent files: a scale that did not answer kept what it had.
    QVariantList bound;
    AuditSql::bindScale(bound, scale);
    bound << AuditSql::timeText(before);
    // json_array_length gives NULL when details has no files path, and NULL > 0 is not true. Such
    // uploads are therefore skipped like those with an empty list. The time must be strictly
    // earlier than before.
    QSqlQuery q = Db::run(m_db,
                          kEventColumns + QStringLiteral(" WHERE kind = 'upload' AND ") + kScaleCondition
                              + QStringLiteral(" AND time < ? AND json_array_length(details, '$.files') > 0"
                                               " ORDER BY time DESC, seq DESC LIMIT 1"),
                          bound);
    if (!q.next())
        return std::nullopt;
    return eventFrom(q);
}

QStringList SqliteAuditStore::users()
{
    QSqlQuery q = Db::run(m_db, QStringLiteral("SELECT DISTINCT osUser FROM auditEvent ORDER BY osUser"));
    QStringList users;
    while (q.next())
        users << q.value(0).toString();
    return users;
}

void SqliteAuditStore::putPayload(const QByteArray &sha256Hex, const QByteArray &content)
{
    // The row's key is the content's hash, so storing the same bytes again keeps the first row and
    // the second insert is ignored.
    Db::run(m_db, QStringLiteral("INSERT OR IGNORE INTO auditPayload (sha256, content) VALUES (?, ?)"),
            {QString::fromLatin1(sha256Hex), content});
}

std::optional<QByteArray> SqliteAuditStore::payload(const QByteArray &sha256Hex)
{
    // An absent hash gives nullopt rather than an empty array, so callers can tell missing content
    // from an empty payload.
    QSqlQuery q = Db::run(m_db, QStringLiteral("SELECT content FROM auditPayload WHERE sha256 = ?"),
                          {QString::fromLatin1(sha256Hex)});
    if (!q.next())
        return std::nullopt;
    return q.value(0).toByteArray();
}

void SqliteAuditStore::walkPayloads(const std::function<bool(const QByteArray &, const QByteArray &)> &visit)
{
    // Forward-only stops the query from keeping rows already read, which matters for blob
    // contents. Rows come in hash order, and visit returning false stops early.
    QSqlQuery q(m_db);
    q.setForwardOnly(true);
    q.prepare(QStringLiteral("SELECT sha256, content FROM auditPayload ORDER BY sha256"));
    Db::exec(q);
    while (q.next())
        if (!visit(q.value(0).toString().toLatin1(), q.value(1).toByteArray()))
            break;
}

void SqliteAuditStore::addCheckpoint(const AuditCheckpoint &checkpoint)
{
    Db::run(m_db,
            QStringLiteral("INSERT INTO auditCheckpoint (workstation, created, events, head, publicKey, signature) "
                           "VALUES (?, ?, ?, ?, ?, ?)"),
            {checkpoint.workstation, checkpoint.createdText(), checkpoint.events, QString::fromLatin1(checkpoint.head),
             QString::fromLatin1(checkpoint.publicKey), QString::fromLatin1(checkpoint.signature)});
}

QList<AuditCheckpoint> SqliteAuditStore::checkpoints(const QString &workstation)
{
    // Ordered by the number of events each checkpoint covers, then by creation time for ties.
    QSqlQuery q = Db::run(m_db,
                          QStringLiteral("SELECT workstation, created, events, head, publicKey, signature "
                                         "FROM auditCheckpoint WHERE workstation = ? ORDER BY events, created"),
                          {workstation});
    QList<AuditCheckpoint> list;
    while (q.next()) {
        AuditCheckpoint c;
        c.workstation = q.value(0).toString();
        c.created = AuditEvent::parseTimeText(q.value(1).toString());
        c.events = q.value(2).toLongLong();
        c.head = q.value(3).toString().toLatin1();
        c.publicKey = q.value(4).toString().toLatin1();
        c.signature = q.value(5).toString().toLatin1();
        list.append(c);
    }
    return list;
}

QSqlDatabase SqliteAuditStore::openFile(const QString &path, const QString &name)
{
    // An existing connection of this name is reused. It is closed first so that setDatabaseName
    // takes effect on the next open.
    QSqlDatabase db = QSqlDatabase::contains(name) ? QSqlDatabase::database(name, false)
                                                   : QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
    db.close();
    db.setDatabaseName(path);
    if (!db.open())
        throw VesotrekError(
            QStringLiteral("Не удалось открыть архив %1: %2").arg(QDir::toNativeSeparators(path), db.lastError().text()));
    // The archive's own settings: WAL (the modes' processes read while one writes), and a wait
    // for the lock instead of an error while another process records. Each event is a commit of
    // a few pages: the log is copied back into the file (with a sync) every 16 MB, not every 4.
    QSqlQuery q(db);
    // busy_timeout and synchronous are per-connection settings, so these run on every open. The
    // timeout is in milliseconds: a writer waits up to five seconds for the lock.
    for (const char *pragma : {"PRAGMA busy_timeout = 5000", "PRAGMA journal_mode = WAL", "PRAGMA synchronous = NORMAL",
                               "PRAGMA wal_autocheckpoint = 4096"})
        if (!q.exec(QLatin1String(pragma)))
            throw VesotrekError(QStringLiteral("Не удалось открыть архив %1: %2")
                                    .arg(QDir::toNativeSeparators(path), q.lastError().text()));
    return db;
}

QStringList SqliteAuditStore::workstations()
{
    // Every workstation that has recorded at least one event, sorted by name.
    QSqlQuery q = Db::run(m_db, QStringLiteral("SELECT DISTINCT workstation FROM auditEvent ORDER BY workstation"));
    QStringList list;
    while (q.next())
        list << q.value(0).toString();
    return list;
}

QList<AuditEvent> SqliteAuditStore::chainAfter(const QString &workstation, qint64 afterSeq, int limit)
{
    // Returns at most limit events with seq above afterSeq, in seq order, so callers can page
    // through a chain. afterSeq 100 with limit 50 gives seq 101 to 150 when none are missing.
    QSqlQuery q = Db::run(m_db, kEventColumns + QStringLiteral(" WHERE workstation = ? AND seq > ? ORDER BY seq LIMIT ?"),
                          {workstation, afterSeq, limit});
    QList<AuditEvent> events;
    while (q.next())
        events.append(eventFrom(q));
    return events;
}

qint64 SqliteAuditStore::sentThrough(const QString &server, const QString &workstation)
{
    return Db::scalar(m_db, QStringLiteral("SELECT seq FROM auditSent WHERE server = ? AND workstation = ?"),
                      {server, workstation});
}

void SqliteAuditStore::setSentThrough(const QString &server, const QString &workstation, qint64 seq)
{
    // An upsert. The first call inserts the pair's row, and later calls replace its seq with the
    // given value whatever was stored before.
    Db::run(m_db,
            QStringLiteral("INSERT INTO auditSent (server, workstation, seq) VALUES (?, ?, ?) "
                           "ON CONFLICT (server, workstation) DO UPDATE SET seq = excluded.seq"),
            {server, workstation, seq});
}
