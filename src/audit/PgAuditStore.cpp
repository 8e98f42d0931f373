/*
 * Keeps every workstation's audit trail on the shared PostgreSQL server and reads it back. The
 * constructor opens a named connection, brings the schema to its latest step and creates a
 * per-session staging table. append seals one event against the chain's current head under a
 * per-workstation advisory lock. receive loads a whole batch through the staging table and keeps
 * it in one transaction. The readers turn rows back into AuditEvent, AuditRecordText or
 * AuditCheckpoint values. Each database error is routed through fail, which throws
 * Pg::ServerUnavailable when the connection is gone and VesotrekError otherwise.
 */
#include "audit/PgAuditStore.h"

#include "audit/AuditFilterSql.h"
#include "base/Error.h"
#include "db/PgCopy.h"
#include "db/PgQuery.h"
#include "db/PgSchema.h"
#include "db/Statement.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

namespace {

// A refusal raised by the server's triggers, whoever asks (the owner of the tables included).
const QString kRefuse =
    QStringLiteral("CREATE FUNCTION audit_refuse_change() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN "
                   "RAISE EXCEPTION 'the audit trail cannot be changed: % on % refused', TG_OP, TG_TABLE_NAME "
                   "USING ERRCODE = 'insufficient_privilege'; END $$");

// Gives two triggers per table, both calling audit_refuse_change. A row trigger covers UPDATE and
// DELETE, and a statement trigger covers TRUNCATE, because PostgreSQL fires no row triggers for
// TRUNCATE. The function must exist before these statements run.
QStringList refuseChanges(const QString &table)
{
    return {QStringLiteral("CREATE TRIGGER %1_no_change BEFORE UPDATE OR DELETE ON %1 FOR EACH ROW "
                           "EXECUTE FUNCTION audit_refuse_change()")
                .arg(table),
            QStringLiteral("CREATE TRIGGER %1_no_truncate BEFORE TRUNCATE ON %1 FOR EACH STATEMENT "
                           "EXECUTE FUNCTION audit_refuse_change()")
                .arg(table)};
}

// One schema step, version 1, built once into a function-local static whose initialisation C++
// runs only once. Statements run in list order, so each function is created before the triggers
// that execute it.
const std::vector<Pg::SchemaStep> &schemaSteps()
{
    static const std::vector<Pg::SchemaStep> steps = [] {
        // Texts are kept exactly as the workstation hashed them (the time too), so the server's
        // copy of a chain verifies by itself. COLLATE "C": times and hashes sort as bytes.
        QStringList first{
            QStringLiteral("CREATE TABLE audit_events (workstation text COLLATE \"C\" NOT NULL, seq bigint NOT NULL, "
                           "time text COLLATE \"C\" NOT NULL, os_user text NOT NULL, work_mode integer NOT NULL, "
                           "kind text COLLATE \"C\" NOT NULL, scale text NOT NULL, scale_code text NOT NULL, "
                           "reason text NOT NULL, details text NOT NULL, previous_hash text COLLATE \"C\" NOT NULL, "
                           "hash text COLLATE \"C\" NOT NULL, received_at timestamptz NOT NULL DEFAULT now(), "
                           "PRIMARY KEY (workstation, seq), CHECK (seq > 0))"),
            QStringLiteral("CREATE INDEX audit_events_time ON audit_events (time)"),
            QStringLiteral("CREATE INDEX audit_events_scale ON audit_events (kind, scale, time)"),
            QStringLiteral("CREATE TABLE audit_payloads (sha256 text COLLATE \"C\" PRIMARY KEY, content bytea NOT NULL)"),
            QStringLiteral("CREATE TABLE audit_checkpoints (workstation text COLLATE \"C\" NOT NULL, "
                           "created text NOT NULL, events bigint NOT NULL, head text NOT NULL, "
                           "public_key text NOT NULL, signature text COLLATE \"C\" NOT NULL, "
                           "PRIMARY KEY (workstation, signature))"),
            kRefuse,
            // Only an event that continues its chain is taken: no gap, no second first event, no
            // link to a hash the chain does not hold. Rows of one INSERT … SELECT … ORDER BY seq
            // see the rows the same statement put before them.
            QStringLiteral("CREATE FUNCTION audit_events_follow() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN "
                           "IF NEW.seq = 1 THEN "
                           "  IF NEW.previous_hash <> repeat('0', 64) THEN "
                           "    RAISE EXCEPTION 'audit event 1 of % does not start a chain', NEW.workstation; END IF; "
                           "ELSIF NOT EXISTS (SELECT 1 FROM audit_events WHERE workstation = NEW.workstation "
                           "                  AND seq = NEW.seq - 1 AND hash = NEW.previous_hash) THEN "
                           "  RAISE EXCEPTION 'audit event % of % does not follow event %', NEW.seq, NEW.workstation, "
                           "NEW.seq - 1; "
                           "END IF; RETURN NEW; END $$"),
            QStringLiteral("CREATE TRIGGER audit_events_follow BEFORE INSERT ON audit_events FOR EACH ROW "
                           "EXECUTE FUNCTION audit_events_follow()"),
        };
        // Appended after kRefuse so the refusal function already exists. audit_events thus ends
        // with three triggers: the chain check on INSERT and the two refusals.
        for (const char *table : {"audit_events", "audit_payloads", "audit_checkpoints"})
            first += refuseChanges(QLatin1String(table));
        return std::vector<Pg::SchemaStep>{{1, first}};
    }();
    return steps;
}

// This column order is shared by the INSERT in append, the COPY and INSERT … SELECT in receive,
// and the positional reads in eventFrom and walk. Reordering it means changing all of them
// together.
const QString kEventColumns = QStringLiteral("seq, time, workstation, os_user, work_mode, kind, scale, scale_code, "
                                             "reason, details, previous_hash, hash");

// Reads columns by position, following kEventColumns. Times are parsed back from the stored text,
// and hashes are turned into Latin-1 bytes.
AuditEvent eventFrom(const QSqlQuery &q)
{
    AuditEvent event;
    event.seq = q.value(0).toLongLong();
    event.time = AuditEvent::parseTimeText(q.value(1).toString());
    event.workstation = q.value(2).toString();
    event.osUser = q.value(3).toString();
    event.workMode = q.value(4).toInt();
    // A kind name that kindFromName does not know is read as AuditKind::Upload.
    event.kind = Audit::kindFromName(q.value(5).toString()).value_or(AuditKind::Upload);
    event.scale = q.value(6).toString();
    event.scaleCode = q.value(7).toString();
    event.reason = q.value(8).toString();
    event.details = q.value(9).toString();
    event.previousHash = q.value(10).toString().toLatin1();
    event.hash = q.value(11).toString().toLatin1();
    return event;
}

// A scale named by its connection ("127.0.0.2:5001"), its address alone, or its code.
const QString kScaleCondition = QStringLiteral("(scale = ? OR left(scale, length(?) + 1) = ? || ':' OR scale_code = ?)");

// Texts bound as values: a null QString would reach the server as NULL.
QString text(const QString &value)
{
    // Every text column here is NOT NULL, so a NULL bound from a default-constructed QString would
    // make the insert fail.
    return value.isNull() ? QStringLiteral("") : value;
}

// Runs a statement with no bound values on a fresh query of the given connection.
void exec(const QSqlDatabase &db, const QString &statement)
{
    QSqlQuery query(db);
    Db::exec(query, statement);
}

// Scoped transaction: unless commit() was reached, the destructor rolls back. Any throw between
// begin and commit therefore undoes the partial work and releases the transaction-level advisory
// lock.
class Transaction
{
public:
    explicit Transaction(QSqlDatabase &db) : m_db(db)
    {
        if (!m_db.transaction())
            throw VesotrekError(m_db.lastError().text());
        m_open = true;
    }
    ~Transaction()
    {
        if (m_open)
            m_db.rollback();
    }
    void commit()
    {
        // Cleared before the commit attempt, so the destructor never calls rollback after commit
        // was tried, even when the commit failed.
        m_open = false;
        if (!m_db.commit())
            throw VesotrekError(m_db.lastError().text());
    }

private:
    QSqlDatabase &m_db;
    bool m_open = false;
};

// The primary key is (workstation, signature). A checkpoint sent again conflicts and is skipped
// without error, which lets addCheckpoint and receive be repeated.
void insertCheckpoint(const QSqlDatabase &db, const AuditCheckpoint &checkpoint)
{
    Db::run(db,
            QStringLiteral("INSERT INTO audit_checkpoints (workstation, created, events, head, public_key, "
                           "signature) VALUES (?, ?, ?, ?, ?, ?) ON CONFLICT DO NOTHING"),
            {text(checkpoint.workstation), checkpoint.createdText(), checkpoint.events,
             QString::fromLatin1(checkpoint.head), QString::fromLatin1(checkpoint.publicKey),
             QString::fromLatin1(checkpoint.signature)});
}

// An empty chain gives events 0 and the genesis hash. Otherwise the row with the highest seq is
// used: for a chain of 5 events the head is {5, hash of event 5}.
AuditHead readHead(const QSqlDatabase &db, const QString &workstation)
{
    AuditHead head{0, AuditChain::genesisHash()};
    QSqlQuery q =
        Db::run(db, QStringLiteral("SELECT seq, hash FROM audit_events WHERE workstation = ? ORDER BY seq DESC LIMIT 1"),
                {text(workstation)});
    if (q.next()) {
        head.events = q.value(0).toLongLong();
        head.hash = q.value(1).toString().toLatin1();
    }
    return head;
}

// Two senders of one workstation's chain (two work modes' windows) take turns; other
// workstations do not wait.
constexpr int kChainLockClass = 0x56534155; // "VSAU"

} // namespace

// The staging table is TEMP, so each connection has its own and no other session sees it. ON
// COMMIT DELETE ROWS empties it at the end of every transaction, so a batch never meets the rows
// of an earlier one.
PgAuditStore::PgAuditStore(const Pg::ServerSettings &settings, const QString &connectionName)
    : m_settings(settings), m_connectionName(connectionName)
{
    m_db = Pg::open(settings, connectionName);
    try {
        Pg::upgradeSchema(m_db, QStringLiteral("audit"), schemaSteps());
        exec(m_db, QStringLiteral("CREATE TEMP TABLE audit_staging (workstation text COLLATE \"C\" NOT NULL, "
                                  "seq bigint NOT NULL, time text NOT NULL, os_user text NOT NULL, "
                                  "work_mode integer NOT NULL, kind text NOT NULL, scale text NOT NULL, "
                                  "scale_code text NOT NULL, reason text NOT NULL, details text NOT NULL, "
                                  "previous_hash text NOT NULL, hash text COLLATE \"C\" NOT NULL) "
                                  "ON COMMIT DELETE ROWS"));
    } catch (const VesotrekError &error) {
        // The handle is dropped before Pg::close so the named connection is no longer referenced
        // when it is removed. The error is rethrown worded with the server's settings.
        m_db = QSqlDatabase();
        Pg::close(connectionName);
        throw VesotrekError(Pg::serverMessage(settings, error.text()));
    }
}

// Same order as the constructor's failure path: release the handle, then close the named
// connection.
PgAuditStore::~PgAuditStore()
{
    m_db = QSqlDatabase();
    Pg::close(m_connectionName);
}

// Never returns. Callers rely on this in head and checkpointCount, whose catch blocks have no
// return of their own.
void PgAuditStore::fail(const QString &reason) const
{
    if (Pg::connectionLost(m_db))
        throw Pg::ServerUnavailable(Pg::serverMessage(m_settings, reason));
    throw VesotrekError(Pg::serverMessage(m_settings, reason));
}

// The advisory lock is keyed by the chain lock class and hashtext(workstation), and it lasts until
// the transaction ends. Reading the head, sealing and inserting therefore happen as one step: two
// senders of one workstation cannot both take the same next seq, while other workstations are not
// held up. The server's follow trigger would still refuse a wrong link.
AuditEvent PgAuditStore::append(AuditEvent event)
{
    try {
        Transaction transaction(m_db);
        Db::run(m_db, QStringLiteral("SELECT pg_advisory_xact_lock(?, hashtext(?))"),
                {kChainLockClass, text(event.workstation)});
        const AuditHead current = readHead(m_db, event.workstation);
        // Seals the event against the head's event count and hash; the seq and hashes inserted
        // below are the ones left in event after this call.
        AuditChain::seal(event, current.events, current.hash);
        Db::run(m_db,
                QStringLiteral("INSERT INTO audit_events (%1) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)").arg(kEventColumns),
                {event.seq, event.timeText(), text(event.workstation), text(event.osUser), event.workMode,
                 Audit::kindName(event.kind), text(event.scale), text(event.scaleCode), text(event.reason),
                 text(event.details), QString::fromLatin1(event.previousHash), QString::fromLatin1(event.hash)});
        transaction.commit();
    } catch (const VesotrekError &error) {
        fail(error.text());
    }
    // Returns the sealed event as stored. When anything fails, fail throws and this line is not
    // reached.
    return event;
}

// Reads without the chain lock, so a concurrent append may move the head right after this returns.
AuditHead PgAuditStore::head(const QString &workstation)
{
    try {
        return readHead(m_db, workstation);
    } catch (const VesotrekError &error) {
        fail(error.text());
    }
}

// Streams the stored texts as they are, without parsing, so a verifier rehashes exactly what was
// hashed. One record object is reused for every row, so visit must copy whatever it keeps. visit's
// answer is handed back to Pg::streamRows. This query uses $1 rather than ? because it goes
// through Pg::streamRows.
void PgAuditStore::walk(const QString &workstation, const std::function<bool(const AuditRecordText &)> &visit)
{
    try {
        AuditRecordText record;
        Pg::streamRows(m_db,
                       QStringLiteral("SELECT %1 FROM audit_events WHERE workstation = $1 ORDER BY seq").arg(kEventColumns),
                       {workstation.toUtf8()}, [&](const Pg::StreamedRow &row) {
                           record.seq = row.integer(0);
                           record.time = row.text(1);
                           record.workstation = row.text(2);
                           record.osUser = row.text(3);
                           record.workMode = row.integer(4);
                           record.kind = row.text(5);
                           record.scale = row.text(6);
                           record.scaleCode = row.text(7);
                           record.reason = row.text(8);
                           record.details = row.text(9);
                           record.previousHash = row.text(10);
                           record.hash = row.text(11);
                           return visit(record);
                       });
    } catch (const VesotrekError &error) {
        fail(error.text());
    }
}

// AuditSql::where builds the WHERE clause from the filter, using the scale condition and the
// os_user column, and fills bound to match. The limit is appended last because its ? is the final
// placeholder. Newest first; times sort as bytes because the column is COLLATE "C".
QList<AuditEvent> PgAuditStore::events(const AuditFilter &filter)
{
    QVariantList bound;
    const QString where = AuditSql::where(filter, {kScaleCondition, QStringLiteral("os_user")}, bound);
    bound << filter.limit;
    QList<AuditEvent> events;
    try {
        QSqlQuery q = Db::run(m_db,
                              QStringLiteral("SELECT %1 FROM audit_events").arg(kEventColumns) + where
                                  + QStringLiteral(" ORDER BY time DESC, workstation, seq DESC LIMIT ?"),
                              bound);
        while (q.next())
            events.append(eventFrom(q));
    } catch (const VesotrekError &error) {
        fail(error.text());
    }
    return events;
}

// AuditSql::bindScale fills the placeholders of kScaleCondition, then the time text fills the
// "time < ?" one, in that order. The time is compared as text, not as a timestamp. details is
// parsed as JSON on the server, and only a non-empty "files" array qualifies. Ties on time go to
// the higher seq.
std::optional<AuditEvent> PgAuditStore::lastUploadBefore(const QString &scale, const QDateTime &before)
{
    // Only uploads that sent files: a scale that did not answer kept what it had.
    QVariantList bound;
    AuditSql::bindScale(bound, scale);
    bound << AuditSql::timeText(before);
    try {
        QSqlQuery q = Db::run(m_db,
                              QStringLiteral("SELECT %1 FROM audit_events WHERE kind = 'upload' AND ").arg(kEventColumns)
                                  + kScaleCondition
                                  + QStringLiteral(" AND time < ? AND jsonb_typeof(details::jsonb -> 'files') = 'array'"
                                                   " AND jsonb_array_length(details::jsonb -> 'files') > 0"
                                                   " ORDER BY time DESC, seq DESC LIMIT 1"),
                              bound);
        if (q.next())
            return eventFrom(q);
    } catch (const VesotrekError &error) {
        fail(error.text());
    }
    return std::nullopt;
}

// Distinct users over every workstation's events, in sorted order.
QStringList PgAuditStore::users()
{
    QStringList users;
    try {
        QSqlQuery q = Db::run(m_db, QStringLiteral("SELECT DISTINCT os_user FROM audit_events ORDER BY os_user"));
        while (q.next())
            users << q.value(0).toString();
    } catch (const VesotrekError &error) {
        fail(error.text());
    }
    return users;
}

// Payloads are keyed by their SHA-256 hex. A second put of the same hash leaves the row already
// stored.
void PgAuditStore::putPayload(const QByteArray &sha256Hex, const QByteArray &content)
{
    try {
        Db::run(m_db, QStringLiteral("INSERT INTO audit_payloads (sha256, content) VALUES (?, ?) ON CONFLICT DO NOTHING"),
                {QString::fromLatin1(sha256Hex), content});
    } catch (const VesotrekError &error) {
        fail(error.text());
    }
}

// nullopt when no payload has that hash.
std::optional<QByteArray> PgAuditStore::payload(const QByteArray &sha256Hex)
{
    try {
        QSqlQuery q = Db::run(m_db, QStringLiteral("SELECT content FROM audit_payloads WHERE sha256 = ?"),
                              {QString::fromLatin1(sha256Hex)});
        if (q.next())
            return q.value(0).toByteArray();
    } catch (const VesotrekError &error) {
        fail(error.text());
    }
    return std::nullopt;
}

// Keyset paging: each round fetches the single row after the last key seen, so only one payload is
// in memory at a time. The walk ends when no row is left or when visit returns false.
void PgAuditStore::walkPayloads(const std::function<bool(const QByteArray &, const QByteArray &)> &visit)
{
    try {
        // One at a time by key: a year of catalogues must not sit in memory at once.
        QByteArray after;
        for (;;) {
            QSqlQuery q =
                Db::run(m_db,
                        QStringLiteral(
                            "SELECT sha256, content FROM audit_payloads WHERE sha256 > ? ORDER BY sha256 LIMIT 1"),
                        {QString::fromLatin1(after)});
            if (!q.next())
                return;
            after = q.value(0).toString().toLatin1();
            if (!visit(after, q.value(1).toByteArray()))
                return;
        }
    } catch (const VesotrekError &error) {
        fail(error.text());
    }
}

void PgAuditStore::addCheckpoint(const AuditCheckpoint &checkpoint)
{
    try {
        insertCheckpoint(m_db, checkpoint);
    } catch (const VesotrekError &error) {
        fail(error.text());
    }
}

// Ordered by the number of events each checkpoint covers, then by its creation text.
QList<AuditCheckpoint> PgAuditStore::checkpoints(const QString &workstation)
{
    QList<AuditCheckpoint> list;
    try {
        QSqlQuery q = Db::run(m_db,
                              QStringLiteral("SELECT workstation, created, events, head, public_key, signature "
                                             "FROM audit_checkpoints WHERE workstation = ? ORDER BY events, created"),
                              {text(workstation)});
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
    } catch (const VesotrekError &error) {
        fail(error.text());
    }
    return list;
}

// Counts across every key the workstation signed with, since the table keeps all of them.
qint64 PgAuditStore::checkpointCount(const QString &workstation)
{
    try {
        return Db::scalar(m_db, QStringLiteral("SELECT count(*) FROM audit_checkpoints WHERE workstation = ?"),
                          {text(workstation)});
    } catch (const VesotrekError &error) {
        fail(error.text());
    }
}

// Everything below runs in one transaction under the same chain lock as append, so a batch and a
// local append of the same workstation take turns. With no events, the payloads and checkpoints
// are still kept and 0 is returned.
qint64 PgAuditStore::receive(const Batch &batch)
{
    qint64 added = 0;
    try {
        Transaction transaction(m_db);
        Db::run(m_db, QStringLiteral("SELECT pg_advisory_xact_lock(?, hashtext(?))"),
                {kChainLockClass, text(batch.workstation)});
        if (!batch.events.isEmpty()) {
            {
                // The COPY sits in its own block so the CopyIn is finished and destroyed before
                // the next query runs on this connection.
                Pg::CopyIn copy(m_db, QStringLiteral("COPY audit_staging (%1) FROM STDIN").arg(kEventColumns));
                for (const AuditEvent &event : batch.events) {
                    // An event of another workstation throws before anything is kept, and the
                    // whole transaction rolls back.
                    if (event.workstation != batch.workstation)
                        throw VesotrekError(
                            QStringLiteral("an event of %1 in the batch of %2").arg(event.workstation, batch.workstation));
                    copy.appendInteger(event.seq);
                    copy.appendText(event.timeText());
                    copy.appendText(event.workstation);
                    copy.appendText(event.osUser);
                    copy.appendInteger(event.workMode);
                    copy.appendText(Audit::kindName(event.kind));
                    copy.appendText(event.scale);
                    copy.appendText(event.scaleCode);
                    copy.appendText(event.reason);
                    copy.appendText(event.details);
                    copy.appendText(std::string_view(event.previousHash.constData(), size_t(event.previousHash.size())));
                    copy.appendText(std::string_view(event.hash.constData(), size_t(event.hash.size())));
                    copy.endRow();
                }
                copy.finish();
            }
            // A position the server holds with another hash: the two chains parted there, and
            // sending on would hide it.
            QSqlQuery parted = Db::run(m_db, QStringLiteral("SELECT s.seq FROM audit_staging s JOIN audit_events e "
                                                            "ON e.workstation = s.workstation AND e.seq = s.seq "
                                                            "WHERE e.hash <> s.hash ORDER BY s.seq LIMIT 1"));
            // The divergence check runs before any insert, so a parted chain adds nothing at all,
            // not even the events that do match.
            if (parted.next())
                throw VesotrekError(QStringLiteral("event %1 of %2 is on the server with another hash: the server's "
                                                   "chain is not this workstation's")
                                        .arg(parted.value(0).toLongLong())
                                        .arg(batch.workstation));
            QSqlQuery insert(m_db);
            // Only the positions the server lacks are inserted, in seq order, so the follow
            // trigger sees each earlier row of the same statement. For example, if the server
            // holds 1..10 and the batch brings 8..12 with equal hashes, 8..10 are skipped, 11 and
            // 12 are inserted, and added is 2. A batch starting at 15 makes the trigger refuse
            // event 15, and everything rolls back.
            Db::exec(insert, QStringLiteral("INSERT INTO audit_events (%1) SELECT %1 FROM audit_staging s "
                                            "WHERE NOT EXISTS (SELECT 1 FROM audit_events e WHERE "
                                            "e.workstation = s.workstation AND e.seq = s.seq) ORDER BY s.seq")
                                 .arg(kEventColumns));
            added = insert.numRowsAffected();
        }
        // Payloads and checkpoints are inserted with conflicts ignored, so a batch sent twice
        // leaves them as they were.
        for (const auto &[sha, content] : batch.payloads)
            Db::run(m_db,
                    QStringLiteral("INSERT INTO audit_payloads (sha256, content) VALUES (?, ?) ON CONFLICT DO NOTHING"),
                    {QString::fromLatin1(sha), content});
        for (const AuditCheckpoint &checkpoint : batch.checkpoints)
            insertCheckpoint(m_db, checkpoint);
        // Commit empties the staging table through ON COMMIT DELETE ROWS; a rollback discards its
        // rows as well.
        transaction.commit();
    } catch (const VesotrekError &error) {
        fail(error.text());
    }
    return added;
}
