/*
 * Implements the PostgreSQL backend of the journal archive over one named Qt SQL connection.
 * PgServerArchive opens that connection, brings it to schemaSteps() and adds a session-only
 * staging table. PgAppend streams an import's rows by COPY into staging inside an open
 * transaction; its commit moves them into month partitions of archive_rows and, in the same
 * transaction, merges hour summaries, goods names, conflicts, the load record and an outbox mark.
 * The readers turn a RowFilter into WHERE conditions and stream the results. Advisory locks let
 * loads run side by side, while a nominal change, an undo or a purge runs alone.
 */
#include "archive/PgArchive.h"

#include "archive/SummaryMath.h"
#include "db/PgCopy.h"
#include "db/PgQuery.h"
#include "db/PgSchema.h"
#include "db/Statement.h"
#include "journal/Statistics.h"

#include <QDateTime>
#include <QSqlError>
#include <QSqlQuery>
#include <QTimeZone>
#include <QVariant>

#include <charconv>

namespace Archive {

namespace {

// Seconds from 30 December 1899 (the journal's day count) to 1 January 1970 (PostgreSQL's epoch).
constexpr qint64 kEpochOffset = 25569LL * 86400;
// The time column read back as a ReportMoment.
const QString kMomentOf = QStringLiteral("(extract(epoch FROM %1)::bigint + 2209161600)");

// Loads hold this advisory lock shared, a change of nominal and a purge hold it alone: the
// summaries a load adds are computed with the nominals in force, which must not change under it.
constexpr qint64 kSummariesLock = 0x5653544b41524348LL;
// Making a month's partition: one workstation at a time.
constexpr qint64 kPartitionLock = 0x5653544b50415254LL;

// The schema as numbered steps for Pg::upgradeSchema; step 1 creates every table. Rows are
// range-partitioned by weighed_at, so the primary key has to include weighed_at, and each month's
// partition is made on demand in moveStaged(). Codes use collation "C", so they compare and sort
// byte by byte. archive_conflicts keeps one row per identity and values hash, archive_goods one
// name per code and limits, and archive_outbox one sent_through mark per outbox name.
const std::vector<Pg::SchemaStep> &schemaSteps()
{
    // A function-local static: it is built once on first use and lives for the rest of the
    // program, so the returned reference stays valid.
    static const std::vector<Pg::SchemaStep> steps{
        {1,
         {QStringLiteral("CREATE TABLE archive_loads (id bigserial PRIMARY KEY, host text NOT NULL, os_user text NOT NULL, "
                         "mode text NOT NULL, site text NOT NULL, loaded_at timestamptz NOT NULL DEFAULT now(), "
                         "rows_added bigint NOT NULL DEFAULT 0, duplicates bigint NOT NULL DEFAULT 0, "
                         "conflicts bigint NOT NULL DEFAULT 0)"),
          QStringLiteral("CREATE TABLE archive_rows (scales_code text COLLATE \"C\" NOT NULL, reg_id integer NOT NULL, "
                         "weighed_at timestamp NOT NULL, number integer NOT NULL, operator_code text NOT NULL, "
                         "operator_name text NOT NULL, task_number text NOT NULL, task_quantity integer NOT NULL, "
                         "pack_code text COLLATE \"C\" NOT NULL, pack_name text NOT NULL, weight_gr integer NOT NULL, "
                         "min_gr integer NOT NULL, max_gr integer NOT NULL, tare_gr integer NOT NULL, "
                         "load_id bigint NOT NULL, PRIMARY KEY (scales_code, reg_id, weighed_at)) "
                         "PARTITION BY RANGE (weighed_at)"),
          QStringLiteral("CREATE INDEX archive_rows_time ON archive_rows USING brin (weighed_at) "
                         "WITH (pages_per_range = 16)"),
          QStringLiteral("CREATE TABLE archive_hours (pack_code text COLLATE \"C\" NOT NULL, min_gr integer NOT NULL, "
                         "max_gr integer NOT NULL, scales_code text COLLATE \"C\" NOT NULL, hour bigint NOT NULL, nominal_gr bigint, "
                         "count bigint NOT NULL, sum_deviation bigint NOT NULL, sum_squared_deviation bigint NOT NULL, "
                         "least_gr integer NOT NULL, greatest_gr integer NOT NULL, below_min bigint NOT NULL, "
                         "above_max bigint NOT NULL, below_t1 bigint NOT NULL, below_t2 bigint NOT NULL, "
                         "give_away bigint NOT NULL, without_weight bigint NOT NULL, "
                         "PRIMARY KEY (pack_code, hour, scales_code, min_gr, max_gr))"),
          QStringLiteral("CREATE INDEX archive_hours_hour ON archive_hours (hour)"),
          QStringLiteral("CREATE TABLE archive_nominals (pack_code text COLLATE \"C\" PRIMARY KEY, nominal_gr bigint NOT NULL, "
                         "tne_tenths bigint)"),
          QStringLiteral("CREATE TABLE archive_conflicts (id bigserial PRIMARY KEY, scales_code text COLLATE \"C\" NOT NULL, "
                         "reg_id integer NOT NULL, weighed_at timestamp NOT NULL, number integer NOT NULL, "
                         "operator_code text NOT NULL, operator_name text NOT NULL, task_number text NOT NULL, "
                         "task_quantity integer NOT NULL, pack_code text NOT NULL, pack_name text NOT NULL, "
                         "weight_gr integer NOT NULL, min_gr integer NOT NULL, max_gr integer NOT NULL, "
                         "tare_gr integer NOT NULL, values_hash text NOT NULL, load_id bigint NOT NULL, "
                         "seen_at timestamptz NOT NULL DEFAULT now(), "
                         "UNIQUE (scales_code, reg_id, weighed_at, values_hash))"),
          QStringLiteral("CREATE TABLE archive_goods (pack_code text COLLATE \"C\" NOT NULL, min_gr integer NOT NULL, "
                         "max_gr integer NOT NULL, pack_name text NOT NULL, PRIMARY KEY (pack_code, min_gr, max_gr))"),
          QStringLiteral("CREATE TABLE archive_settings (key text PRIMARY KEY, value text NOT NULL)"),
          QStringLiteral("CREATE TABLE archive_outbox (outbox text PRIMARY KEY, sent_through bigint NOT NULL, "
                         "host text NOT NULL, updated_at timestamptz NOT NULL DEFAULT now())")}},
    };
    return steps;
}

// The row's columns, in the order of the staging table, of COPY and of ArchivedRow.
const QString kRowColumns = QStringLiteral("scales_code, reg_id, weighed_at, number, operator_code, operator_name, "
                                           "task_number, task_quantity, pack_code, pack_name, weight_gr, min_gr, "
                                           "max_gr, tare_gr");
// The columns that must be equal for a registration to be the archived one again.
const QString kValueColumns = QStringLiteral("number, operator_code, operator_name, task_number, task_quantity, "
                                             "pack_code, pack_name, weight_gr, min_gr, max_gr, tare_gr");

// The registration as the archive keeps it.
ArchivedRow archivedRow(const TRegistration &reg)
{
    // Copies the registration field by field. fromStdString reads the texts as UTF-8, and
    // registrationMoment turns the date into the ReportMoment that forms the time part of the
    // row's identity.
    ArchivedRow row;
    row.key.scalesCode = QString::fromStdString(reg.scalesCode);
    row.key.regId = reg.regId;
    row.key.moment = registrationMoment(reg.date);
    row.number = reg.number;
    row.operatorCode = QString::fromStdString(reg.operatorCode);
    row.operatorName = QString::fromStdString(reg.operatorName);
    row.taskNumber = QString::fromStdString(reg.taskNumber);
    row.taskQuantity = reg.taskQuantity;
    row.packCode = QString::fromStdString(reg.packCode);
    row.packName = QString::fromStdString(reg.packName);
    row.weightGr = reg.weightGr;
    row.minGr = reg.minGr;
    row.maxGr = reg.maxGr;
    row.tareGr = reg.tareGr;
    return row;
}

// "yyyy-MM-dd HH:mm:ss" of a moment, by the civil calendar (Howard Hinnant's days_to_civil):
// the loads write millions of them.
void appendTimestamp(char *out, ReportMoment moment, size_t *length)
{
    // C++ division truncates toward zero, so a negative moment leaves a negative remainder, and
    // the step below borrows a day. For moment −1: days 0 and seconds −1 become days −1 and
    // seconds 86399, which prints as 1899-12-29 23:59:59.
    qint64 days = moment / 86400;
    qint64 seconds = moment % 86400;
    if (seconds < 0) {
        seconds += 86400;
        --days;
    }
    // The journal's day count is shifted to days since 0000-03-01, which puts the leap day at the
    // end of each computed year. Tracing moment 0: z = 693899, era 4, doe 109511, yoe 299, doy
    // 304, mp 9, day 30, month 12, year 1899, so the text is 1899-12-30 00:00:00.
    const qint64 z = days - 25569 + 719468; // days since 0000-03-01
    const qint64 era = (z >= 0 ? z : z - 146096) / 146097;
    const qint64 doe = z - era * 146097;
    const qint64 yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const qint64 doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const qint64 mp = (5 * doy + 2) / 153;
    const qint64 day = doy - (153 * mp + 2) / 5 + 1;
    const qint64 month = mp < 10 ? mp + 3 : mp - 9;
    const qint64 year = yoe + era * 400 + (month <= 2);
    // snprintf writes at most 32 bytes, the terminator included, into `out`, which every caller
    // sizes at 32; a four-digit year gives 19 characters. `length` receives the count snprintf
    // reports, and the terminator is not part of it.
    const int written = std::snprintf(out, 32, "%04lld-%02lld-%02lld %02lld:%02lld:%02lld", (long long)year,
                                      (long long)month, (long long)day, (long long)(seconds / 3600),
                                      (long long)(seconds / 60 % 60), (long long)(seconds % 60));
    *length = size_t(written);
}

// The same text as a QString, so it can be bound as a value and cast with ::timestamp in
// comparisons.
QString timestampText(ReportMoment moment)
{
    char text[32];
    size_t length = 0;
    appendTimestamp(text, moment, &length);
    return QString::fromLatin1(text, qsizetype(length));
}

// Midnight at the start of `date` as a ReportMoment: the days from the journal's origin times
// 86400. The day after the origin gives 86400, and days before it give negative values.
ReportMoment momentOfDate(const QDate &date)
{
    return QDate(1899, 12, 30).daysTo(date) * 86400;
}

// Wraps a timestamp column in the kMomentOf expression, so the server returns whole seconds on the
// journal's scale instead of a timestamp.
QString momentOf(const QString &column)
{
    return kMomentOf.arg(column);
}

// The conditions of a filter on the rows (alias r) and their values, for a libpq statement
// ($1, $2, …) or a Qt one (?).
struct Conditions {
    // `sql` holds one condition per filter part, and `values` holds the matching parameters in the
    // same order, as UTF-8 bytes for libpq.
    QStringList sql;
    QList<QByteArray> values;
    bool numbered = true;

    // next() is called after the value has been appended, so values.size() is already the new
    // parameter's 1-based number: the first add() gives $1. With `numbered` false every
    // placeholder is ?, and only the order of the values binds them.
    QString next() { return numbered ? QStringLiteral("$") + QString::number(values.size()) : QStringLiteral("?"); }
    void add(const QString &condition, const QString &value)
    {
        values << value.toUtf8();
        sql << condition.arg(next());
    }
    // An empty list adds neither values nor a condition, so the filter then takes every code.
    // Otherwise there is one placeholder per item: after two time bounds, two scales give
    // r.scales_code IN ($3,$4).
    void addList(const QString &column, const QStringList &list)
    {
        if (list.isEmpty())
            return;
        QStringList placeholders;
        for (const QString &item : list) {
            values << item.toUtf8();
            placeholders << next();
        }
        sql << column + QStringLiteral(" IN (") + placeholders.join(u',') + u')';
    }
    // An empty string when there are no conditions, so the statement reads the whole table.
    QString where() const
    {
        return sql.isEmpty() ? QString() : QStringLiteral(" WHERE ") + sql.join(QStringLiteral(" AND "));
    }
    // The same values as QStrings, for the Qt statements that use ? placeholders.
    QVariantList variants() const
    {
        QVariantList list;
        for (const QByteArray &value : values)
            list << QString::fromUtf8(value);
        return list;
    }
};

// Builds the conditions of a RowFilter in a fixed order: the half-open time bounds as timestamp
// text (0 leaves that side open), then scales, goods, host and site. Host and site are matched
// through the loads that brought the rows. The caller passes the time column, but the code and
// load columns are always those of alias r.
Conditions rowConditions(const RowFilter &filter, const QString &timeColumn, bool numbered)
{
    Conditions c;
    c.numbered = numbered;
    if (filter.from != 0)
        c.add(timeColumn + QStringLiteral(" >= %1::timestamp"), timestampText(filter.from));
    if (filter.to != 0)
        c.add(timeColumn + QStringLiteral(" < %1::timestamp"), timestampText(filter.to));
    c.addList(QStringLiteral("r.scales_code"), filter.scales);
    c.addList(QStringLiteral("r.pack_code"), filter.goods);
    if (!filter.host.isEmpty())
        c.add(QStringLiteral("r.load_id IN (SELECT id FROM archive_loads WHERE host = %1)"), filter.host);
    if (!filter.site.isEmpty())
        c.add(QStringLiteral("r.load_id IN (SELECT id FROM archive_loads WHERE site = %1)"), filter.site);
    return c;
}

// Reads the fourteen columns of kRowColumns, starting at column `first`, with the time already a
// moment number. The offset lets conflicts() read the archived and the incoming row from one
// result row, at 0 and at 14.
ArchivedRow readRow(const Pg::StreamedRow &row, int first)
{
    ArchivedRow r;
    r.key.scalesCode = row.string(first + 0);
    r.key.regId = qint32(row.integer(first + 1));
    r.key.moment = row.integer(first + 2);
    r.number = qint32(row.integer(first + 3));
    r.operatorCode = row.string(first + 4);
    r.operatorName = row.string(first + 5);
    r.taskNumber = row.string(first + 6);
    r.taskQuantity = qint32(row.integer(first + 7));
    r.packCode = row.string(first + 8);
    r.packName = row.string(first + 9);
    r.weightGr = qint32(row.integer(first + 10));
    r.minGr = qint32(row.integer(first + 11));
    r.maxGr = qint32(row.integer(first + 12));
    r.tareGr = qint32(row.integer(first + 13));
    return r;
}

// The row's columns as a select list, the time as a moment.
QString selectRowColumns(const QString &alias)
{
    // With alias r this gives r.scales_code, r.reg_id, the moment expression on r.weighed_at, and
    // then the rest. The order stays that of kRowColumns, which readRow's indices rely on.
    QStringList columns = kRowColumns.split(QStringLiteral(", "));
    for (QString &column : columns)
        column = column == QLatin1String("weighed_at") ? momentOf(alias + QStringLiteral(".weighed_at"))
                                                       : alias + u'.' + column;
    return columns.join(QStringLiteral(", "));
}

// The per-hour summaries of a set of rows (a FROM clause giving alias r), as SummaryMath adds
// them: a row without goods code only counts; one with no weight counts in without_weight.
QString summariesOf(const QString &rowsFrom)
{
    // A weighed row has a goods code and a positive weight. Only such rows feed the sums, extremes
    // and limit counts. `count` also takes rows without a goods code, and without_weight takes
    // rows that have a code but no weight.
    const QString weighed = QStringLiteral("(r.pack_code <> '' AND r.weight_gr > 0)");
    // The deviation from the nominal, computed as bigint so that squared gram deviations do not
    // overflow integer. When the code has no nominal, it is the weight itself.
    const QString d = QStringLiteral("(r.weight_gr::bigint - coalesce(n.nominal_gr, 0))");
    // Groups by the summary key with the hour floored: moments 0 to 3599 fall in hour 0, and
    // moment −1 falls in hour −1. min(n.nominal_gr) only picks the single nominal of the group's
    // code. T1 and T2 are compared in tenths: with nominal 500 and tne_tenths 150 the T1 line is
    // 4850, so 484 g counts and 485 g does not; the T2 line is 4700. The join skips empty codes,
    // so they never get a nominal.
    return QStringLiteral("SELECT r.pack_code, r.min_gr, r.max_gr, r.scales_code, "
                          "floor((extract(epoch FROM r.weighed_at) + 2209161600) / 3600)::bigint AS hour, "
                          "min(n.nominal_gr), "
                          "count(*) FILTER (WHERE r.pack_code = '' OR r.weight_gr > 0), "
                          "coalesce(sum(%2) FILTER (WHERE %1), 0)::bigint, "
                          "coalesce(sum(%2 * %2) FILTER (WHERE %1), 0)::bigint, "
                          "coalesce(min(r.weight_gr) FILTER (WHERE %1), 0), "
                          "coalesce(max(r.weight_gr) FILTER (WHERE %1), 0), "
                          "count(*) FILTER (WHERE %1 AND r.max_gr <> 0 AND r.weight_gr < r.min_gr), "
                          "count(*) FILTER (WHERE %1 AND r.max_gr <> 0 AND r.weight_gr > r.max_gr), "
                          "count(*) FILTER (WHERE %1 AND n.tne_tenths IS NOT NULL "
                          "                 AND r.weight_gr::bigint * 10 < n.nominal_gr * 10 - n.tne_tenths), "
                          "count(*) FILTER (WHERE %1 AND n.tne_tenths IS NOT NULL "
                          "                 AND r.weight_gr::bigint * 10 < n.nominal_gr * 10 - 2 * n.tne_tenths), "
                          "coalesce(sum(%2) FILTER (WHERE %1 AND n.nominal_gr IS NOT NULL AND %2 > 0), 0)::bigint, "
                          "count(*) FILTER (WHERE r.pack_code <> '' AND r.weight_gr <= 0) "
                          "FROM %3 LEFT JOIN archive_nominals n ON n.pack_code = r.pack_code AND r.pack_code <> '' "
                          "GROUP BY 1, 2, 3, 4, 5")
        .arg(weighed, d, rowsFrom);
}

// Lists the columns of archive_hours in the same order as the select list of summariesOf, because
// INSERT … SELECT matches them by position. summaries() reads them as indices 0 to 16.
const QString kHourColumns = QStringLiteral("pack_code, min_gr, max_gr, scales_code, hour, nominal_gr, count, "
                                            "sum_deviation, sum_squared_deviation, least_gr, greatest_gr, below_min, "
                                            "above_max, below_t1, below_t2, give_away, without_weight");

// Adds summaries to those of the same hours: the sums add up, the extremes widen (a summary with
// no weighed row keeps the other's extremes).
const QString kMergeHours = QStringLiteral(
    " ON CONFLICT (pack_code, hour, scales_code, min_gr, max_gr) DO UPDATE SET "
    "least_gr = CASE WHEN archive_hours.count = 0 OR archive_hours.pack_code = '' THEN excluded.least_gr "
    "  WHEN excluded.count = 0 THEN archive_hours.least_gr ELSE least(archive_hours.least_gr, excluded.least_gr) END, "
    "greatest_gr = CASE WHEN archive_hours.count = 0 OR archive_hours.pack_code = '' THEN excluded.greatest_gr "
    "  WHEN excluded.count = 0 THEN archive_hours.greatest_gr "
    "  ELSE greatest(archive_hours.greatest_gr, excluded.greatest_gr) END, "
    "count = archive_hours.count + excluded.count, "
    "sum_deviation = archive_hours.sum_deviation + excluded.sum_deviation, "
    "sum_squared_deviation = archive_hours.sum_squared_deviation + excluded.sum_squared_deviation, "
    "below_min = archive_hours.below_min + excluded.below_min, "
    "above_max = archive_hours.above_max + excluded.above_max, "
    "below_t1 = archive_hours.below_t1 + excluded.below_t1, "
    "below_t2 = archive_hours.below_t2 + excluded.below_t2, "
    "give_away = archive_hours.give_away + excluded.give_away, "
    "without_weight = archive_hours.without_weight + excluded.without_weight");

// A statement without values runs as it is: QPSQL prepares the others, and PostgreSQL prepares
// no DDL.
// Texts bound as values: a null QString would reach the server as NULL.
QString text(const QString &value)
{
    // Returns an empty, non-null string for a null one, because the text columns of archive_loads
    // are NOT NULL.
    return value.isNull() ? QStringLiteral("") : value;
}

void exec(const QSqlDatabase &db, const QString &statement, const QVariantList &values = {})
{
    if (values.isEmpty()) {
        QSqlQuery query(db);
        Db::exec(query, statement);
    } else {
        Db::run(db, statement, values);
    }
}

// Returns an empty string when the key has no row. Callers read that as "never set": the default
// months, or an invalid purge day.
QString setting(const QSqlDatabase &db, const QString &key)
{
    QSqlQuery query = Db::run(db, QStringLiteral("SELECT value FROM archive_settings WHERE key = ?"), {key});
    return query.next() ? query.value(0).toString() : QString();
}

// An upsert: writing the same key again replaces its value.
void setSetting(const QSqlDatabase &db, const QString &key, const QString &value)
{
    exec(db,
         QStringLiteral("INSERT INTO archive_settings (key, value) VALUES (?, ?) "
                        "ON CONFLICT (key) DO UPDATE SET value = excluded.value"),
         {key, value});
}

// A transaction on the connection, rolled back unless committed (also when the connection is
// lost, where the server has already dropped it).
class Transaction
{
public:
    // If the transaction cannot begin, this throws with the driver's text. Callers run inside
    // guarded(), which turns the error into ArchiveUnavailable when the connection is gone.
    explicit Transaction(const QSqlDatabase &db) : m_db(db)
    {
        if (!m_db.transaction())
            throw VesotrekError(m_db.lastError().text());
        m_open = true;
    }
    // The destructor also runs during stack unwinding, so an exception between construction and
    // commit() leaves nothing of the transaction on the server.
    ~Transaction()
    {
        if (m_open)
            m_db.rollback();
    }
    // m_open is cleared before COMMIT is sent, so a commit that fails is not followed by a
    // rollback from the destructor; the error goes to the caller.
    void commit()
    {
        m_open = false;
        if (!m_db.commit())
            throw VesotrekError(m_db.lastError().text());
    }

private:
    QSqlDatabase m_db;
    bool m_open = false;
};

class PgServerArchive;

// One append may commit several times. Each commit ends the transaction, and the next row starts a
// new one through start(). m_file numbers the files in the order beginFile() is called, and every
// staged row carries that number, so dropFile() can discard one file's rows at commit.
class PgAppend : public Append
{
public:
    PgAppend(PgServerArchive &archive, const Workstation &from, const QString &outbox)
        : m_archive(archive), m_from(from), m_outbox(outbox)
    {
    }
    ~PgAppend() override;

    void add(const TRegistration &registration) override;
    void addRow(const ArchivedRow &row);
    void beginFile() override { ++m_file; }
    void endFile() override {}
    // Without an open copy, nothing has been staged since the last commit, so there is nothing to
    // drop. Otherwise the current file's number is noted, and moveStaged() deletes its rows from
    // staging.
    void dropFile() override
    {
        if (m_copy)
            m_droppedFiles << m_file;
    }
    void commit() override;
    void undoLastCommit() override;
    AppendCounts counts() const override { return m_counts; }
    // The position is stored in archive_outbox at the next commit, and only when this append was
    // made with an outbox name.
    void setOutboxPosition(qint64 position) { m_outboxPosition = position; }

private:
    void start();
    void moveStaged();
    void writeRow(const ArchivedRow &row);

    // m_lastLoad is the archive_loads id of the latest commit (0 when there is none or it was
    // undone). m_counts sums every commit, and m_lastCounts keeps the latest one so that
    // undoLastCommit() can subtract it.
    PgServerArchive &m_archive;
    Workstation m_from;
    QString m_outbox;
    qint64 m_outboxPosition = 0;
    std::unique_ptr<Transaction> m_transaction;
    std::unique_ptr<Pg::CopyIn> m_copy;
    int m_file = 0;
    QList<int> m_droppedFiles;
    qint64 m_lastLoad = 0;
    AppendCounts m_counts;
    AppendCounts m_lastCounts;
};

// Owns the named connection for its whole life. Both the destructor and a failing constructor drop
// the m_db handle before Pg::close, so this object holds no handle when the connection is removed.
class PgServerArchive : public PgArchive
{
public:
    PgServerArchive(const Pg::ServerSettings &settings, const QString &site, const QString &connectionName)
        : m_settings(settings), m_site(site), m_connectionName(connectionName)
    {
        try {
            // A server that cannot be reached becomes ArchiveUnavailable, so the caller can try
            // again later. A failure after the connection is made, in the block below, becomes a
            // plain VesotrekError that names the server.
            m_db = Pg::open(settings, connectionName);
        } catch (const Pg::ServerUnavailable &error) {
            throw ArchiveUnavailable(error.text());
        }
        try {
            Pg::upgradeSchema(m_db, QStringLiteral("archive"), schemaSteps());
            // archive_staging exists only in this session, so concurrent workstations never see
            // each other's staged rows. ON COMMIT DELETE ROWS empties it at each commit, and a
            // rollback discards its rows too. Its columns are those of archive_rows with the file
            // number in place of load_id.
            exec(m_db, QStringLiteral("CREATE TEMP TABLE archive_staging (file integer NOT NULL, %1) "
                                      "ON COMMIT DELETE ROWS")
                           .arg(QStringLiteral("scales_code text COLLATE \"C\" NOT NULL, reg_id integer NOT NULL, "
                                               "weighed_at timestamp NOT NULL, number integer NOT NULL, "
                                               "operator_code text NOT NULL, operator_name text NOT NULL, "
                                               "task_number text NOT NULL, task_quantity integer NOT NULL, "
                                               "pack_code text COLLATE \"C\" NOT NULL, pack_name text NOT NULL, "
                                               "weight_gr integer NOT NULL, min_gr integer NOT NULL, "
                                               "max_gr integer NOT NULL, tare_gr integer NOT NULL")));
        } catch (const VesotrekError &error) {
            m_db = QSqlDatabase();
            Pg::close(connectionName);
            throw VesotrekError(Pg::serverMessage(settings, error.text()));
        }
    }
    ~PgServerArchive() override
    {
        m_db = QSqlDatabase();
        Pg::close(m_connectionName);
    }

    const QSqlDatabase &db() const { return m_db; }
    const QString &site() const { return m_site; }

    // A failure on the connection: ArchiveUnavailable naming the server when the connection is
    // gone (the caller tries again later), the server's words otherwise.
    [[noreturn]] void rethrow(const VesotrekError &error) const
    {
        if (Pg::connectionLost(m_db))
            throw ArchiveUnavailable(
                Pg::serverMessage(m_settings, QStringLiteral("связь с сервером потеряна (%1)").arg(error.text())));
        throw VesotrekError(Pg::serverMessage(m_settings, error.text()));
    }

    std::unique_ptr<Append> beginAppend(const Workstation &from) override
    {
        // An empty outbox name means the commits write no archive_outbox mark.
        return std::make_unique<PgAppend>(*this, from, QString());
    }
    std::unique_ptr<Append> beginOutboxAppend(const Workstation &from, const QString &outbox) override
    {
        return std::make_unique<PgAppend>(*this, from, outbox);
    }

    // The sent_through value stored by earlier commits for this outbox; greatest() in moveStaged()
    // keeps it from moving back.
    qint64 outboxMark(const QString &outbox) override
    {
        return guarded([&] {
            return Db::scalar(m_db, QStringLiteral("SELECT sent_through FROM archive_outbox WHERE outbox = ?"), {outbox});
        });
    }

    // The distinct non-empty hosts of the recorded loads, sorted; undoLastCommit() deletes an
    // undone load's record, so its host appears only through other loads.
    QStringList hosts() override { return distinctLoads(QStringLiteral("host")); }
    bool connected() const override { return !Pg::connectionLost(m_db); }
    QStringList sites() override { return distinctLoads(QStringLiteral("site")); }

    void forEachRow(const RowFilter &filter, const std::function<bool(const ArchivedRow &)> &visit,
                    Progress &progress) override
    {
        guarded([&] {
            // Streams through libpq with numbered placeholders, in the order of time, scale and
            // id. A visit that returns false ends the stream. guarded() needs a return value,
            // which is why the lambda returns 0.
            const Conditions c = rowConditions(filter, QStringLiteral("r.weighed_at"), true);
            qint64 seen = 0;
            Pg::streamRows(m_db,
                           QStringLiteral("SELECT %1 FROM archive_rows r%2 ORDER BY r.weighed_at, r.scales_code, r.reg_id")
                               .arg(selectRowColumns(QStringLiteral("r")), c.where()),
                           c.values, [&](const Pg::StreamedRow &row) {
                               // keepAlive() runs at rows 65536, 131072 and so on, not at the
                               // first row.
                               if (++seen % 65536 == 0)
                                   progress.keepAlive();
                               return visit(readRow(row, 0));
                           });
            return 0;
        });
    }

    qint64 countRows(const RowFilter &filter) override
    {
        return guarded([&] {
            // The Qt statement here takes ? placeholders, hence `numbered` false and variants().
            const Conditions c = rowConditions(filter, QStringLiteral("r.weighed_at"), false);
            return Db::scalar(m_db, QStringLiteral("SELECT count(*) FROM archive_rows r") + c.where(), c.variants());
        });
    }

    std::vector<HourSummary> summaries(const RowFilter &filter) override
    {
        return guarded([&] {
            Conditions c;
            c.numbered = true;
            // The stored summaries are selected by hour number, with `from` floored and `to`
            // rounded up: from 5400 takes hours ≥ 1, and to 5400 takes hours < 2. This covers the
            // whole hour that holds each end.
            if (filter.from != 0)
                c.add(QStringLiteral("r.hour >= %1::bigint"), QString::number(floorHour(filter.from)));
            if (filter.to != 0)
                c.add(QStringLiteral("r.hour < %1::bigint"), QString::number(ceilHour(filter.to)));
            c.addList(QStringLiteral("r.scales_code"), filter.scales);
            c.addList(QStringLiteral("r.pack_code"), filter.goods);
            QString statement;
            // With neither host nor site set, the stored company-wide summaries are read as they
            // are.
            if (filter.host.isEmpty() && filter.site.isEmpty()) {
                statement = QStringLiteral("SELECT %1 FROM archive_hours r%2").arg(kHourColumns, c.where());
            } else {
                // The summaries are kept for the whole company; one workstation's or site's share
                // is summed from its rows.
                RowFilter hours = filter;
                // The row bounds are widened to whole hours in the same way (5400 gives 3600 and
                // 7200), so the summaries computed from rows cover the same hours the stored ones
                // would.
                if (hours.from != 0)
                    hours.from = floorHour(hours.from) * 3600;
                if (hours.to != 0)
                    hours.to = ceilHour(hours.to) * 3600;
                const Conditions rows = rowConditions(hours, QStringLiteral("r.weighed_at"), true);
                statement =
                    summariesOf(QStringLiteral("(SELECT * FROM archive_rows r") + rows.where() + QStringLiteral(") r"));
                // The statement now binds the row conditions, so their values replace the hour
                // values built above.
                c = rows;
            }
            // g.pack_name comes last, as column 17 after the 17 summary columns. A code and limits
            // with no archive_goods row leave it null.
            statement = QStringLiteral("SELECT s.*, g.pack_name FROM (%1) s LEFT JOIN archive_goods g "
                                       "USING (pack_code, min_gr, max_gr)")
                            .arg(statement);
            std::vector<HourSummary> result;
            Pg::streamRows(m_db, statement, c.values, [&](const Pg::StreamedRow &row) {
                HourSummary s;
                s.packName = row.string(17);
                s.packCode = row.string(0);
                s.minGr = qint32(row.integer(1));
                s.maxGr = qint32(row.integer(2));
                s.scalesCode = row.string(3);
                s.hour = row.integer(4);
                // A null nominal means none was in force, so nominalGr stays empty.
                if (!row.isNull(5))
                    s.nominalGr = row.integer(5);
                s.count = row.integer(6);
                s.sumDeviation = row.integer(7);
                s.sumSquaredDeviation = row.integer(8);
                s.min = qint32(row.integer(9));
                s.max = qint32(row.integer(10));
                s.belowMin = row.integer(11);
                s.aboveMax = row.integer(12);
                s.belowT1 = row.integer(13);
                s.belowT2 = row.integer(14);
                s.giveAway = row.integer(15);
                s.withoutWeight = row.integer(16);
                result.push_back(std::move(s));
                return true;
            });
            return result;
        });
    }

    std::vector<Conflict> conflicts(const RowFilter &filter) override
    {
        return guarded([&] {
            // The filter applies to the archived row r: the period is the archived time, and host
            // and site are those of the archived row's load. `l` is the load that brought the
            // incoming row.
            const Conditions c = rowConditions(filter, QStringLiteral("r.weighed_at"), true);
            std::vector<Conflict> result;
            Pg::streamRows(m_db,
                           QStringLiteral("SELECT %1, %2, l.host, extract(epoch FROM i.seen_at)::bigint "
                                          "FROM archive_conflicts i "
                                          "JOIN archive_rows r USING (scales_code, reg_id, weighed_at) "
                                          "JOIN archive_loads l ON l.id = i.load_id%3 ORDER BY r.weighed_at, i.id")
                               .arg(selectRowColumns(QStringLiteral("r")), selectRowColumns(QStringLiteral("i")),
                                    c.where()),
                           c.values, [&](const Pg::StreamedRow &row) {
                               // Columns 0 to 13 are the archived row, 14 to 27 the incoming one,
                               // 28 the incoming load's host, and 29 seen_at in Unix seconds,
                               // which fromSecsSinceEpoch gives in local time.
                               Conflict conflict;
                               conflict.archived = readRow(row, 0);
                               conflict.incoming = readRow(row, 14);
                               conflict.host = row.string(28);
                               conflict.seenAt = QDateTime::fromSecsSinceEpoch(row.integer(29));
                               result.push_back(std::move(conflict));
                               return true;
                           });
            return result;
        });
    }

    std::vector<NumberGap> gaps(const RowFilter &filter) override
    {
        return guarded([&] {
            // The filter narrows the rows before the window runs, so a gap is found only between
            // two registrations inside the period. The first row of each scale has no previous
            // number, and its NULL comparison drops it. Numbers 5 then 9 give firstMissing 6 and
            // lastMissing 8. Numbers 9 then 1 are a restart, not a gap, because 1 is not greater
            // than 10.
            const Conditions c = rowConditions(filter, QStringLiteral("r.weighed_at"), true);
            std::vector<NumberGap> result;
            Pg::streamRows(m_db,
                           QStringLiteral("SELECT scales_code, previous + 1, number - 1, %1, %2 FROM ("
                                          "SELECT r.scales_code, r.number, r.weighed_at, "
                                          "lag(r.number) OVER w AS previous, lag(r.weighed_at) OVER w AS previous_at "
                                          "FROM archive_rows r%3 "
                                          "WINDOW w AS (PARTITION BY r.scales_code ORDER BY r.weighed_at, r.reg_id)) t "
                                          "WHERE number > previous + 1 ORDER BY scales_code, weighed_at")
                               .arg(momentOf(QStringLiteral("previous_at")), momentOf(QStringLiteral("weighed_at")),
                                    c.where()),
                           c.values, [&](const Pg::StreamedRow &row) {
                               NumberGap gap;
                               gap.scalesCode = row.string(0);
                               gap.firstMissing = qint32(row.integer(1));
                               gap.lastMissing = qint32(row.integer(2));
                               gap.before = row.integer(3);
                               gap.after = row.integer(4);
                               result.push_back(std::move(gap));
                               return true;
                           });
            return result;
        });
    }

    std::map<QString, qint64> nominals() override
    {
        return guarded([&] {
            std::map<QString, qint64> result;
            QSqlQuery query = Db::run(m_db, QStringLiteral("SELECT pack_code, nominal_gr FROM archive_nominals"));
            while (query.next())
                result[query.value(0).toString()] = query.value(1).toLongLong();
            return result;
        });
    }

    void setNominal(const QString &goodsCode, std::optional<qint64> nominalGr, Progress &progress) override
    {
        guarded([&] {
            // The exclusive lock below waits for every running load, since each holds it shared,
            // and keeps new loads out until commit, so no load adds summaries with the old
            // nominal.
            progress.showProgress(0, QStringLiteral("Пересчет сводок архива…"), false);
            Transaction transaction(m_db);
            exec(m_db, QStringLiteral("SELECT pg_advisory_xact_lock(%1)").arg(kSummariesLock));
            if (nominalGr) {
                // An empty tolerable error, for a nominal outside the table, is stored as NULL.
                // That code then gets no T1 or T2 counts.
                const std::optional<qint64> tne = TolerableNegativeErrorTenths(*nominalGr);
                exec(m_db,
                     QStringLiteral("INSERT INTO archive_nominals (pack_code, nominal_gr, tne_tenths) VALUES (?, ?, ?) "
                                    "ON CONFLICT (pack_code) DO UPDATE SET nominal_gr = excluded.nominal_gr, "
                                    "tne_tenths = excluded.tne_tenths"),
                     {goodsCode, *nominalGr, tne ? QVariant(*tne) : QVariant(QMetaType(QMetaType::LongLong))});
            } else {
                exec(m_db, QStringLiteral("DELETE FROM archive_nominals WHERE pack_code = ?"), {goodsCode});
            }
            // Every summary of the code, for any limits, scale or hour, is deleted and summed
            // again from all its rows. The whole history then uses the new nominal, or none after
            // a removal.
            exec(m_db, QStringLiteral("DELETE FROM archive_hours WHERE pack_code = ?"), {goodsCode});
            exec(m_db,
                 QStringLiteral("INSERT INTO archive_hours (%1) %2")
                     .arg(kHourColumns, summariesOf(QStringLiteral("(SELECT * FROM archive_rows WHERE pack_code = ?) r"))),
                 {goodsCode});
            transaction.commit();
            progress.hideProgressLater();
            return 0;
        });
    }

    int retentionMonths() override
    {
        return guarded([&] {
            // An absent setting gives the default. A stored text that does not read as a number
            // gives toInt's 0, which clampRetentionMonths takes as unreadable.
            const QString stored = setting(m_db, QStringLiteral("retention_months"));
            return stored.isEmpty() ? kDefaultRetentionMonths : clampRetentionMonths(stored.toInt());
        });
    }

    int setRetentionMonths(int months) override
    {
        return guarded([&] {
            const int clamped = clampRetentionMonths(months);
            setSetting(m_db, QStringLiteral("retention_months"), QString::number(clamped));
            return clamped;
        });
    }

    PurgeResult purge(const QDate &today, Progress &progress) override;

    QDate lastPurgeDay() override
    {
        // An absent or unreadable setting gives an invalid QDate, which means never purged.
        return guarded([&] { return QDate::fromString(setting(m_db, QStringLiteral("last_purge")), Qt::ISODate); });
    }

    ArchiveStatus status() override
    {
        return guarded([&] {
            ArchiveStatus s;
            s.backend = QStringLiteral("PostgreSQL");
            s.location = m_settings.describe();
            s.rows = Db::scalar(m_db, QStringLiteral("SELECT count(*) FROM archive_rows"));
            s.conflicts = Db::scalar(m_db, QStringLiteral("SELECT count(*) FROM archive_conflicts"));
            s.bytes = Db::scalar(m_db, QStringLiteral("SELECT pg_database_size(current_database())"));
            // The first and last hours come from the small summaries table; only their rows are read.
            const qint64 firstHour =
                Db::scalar(m_db, QStringLiteral("SELECT coalesce(min(hour), -1) FROM archive_hours"));
            // A firstHour of −1 marks an empty summaries table; first and last then stay 0.
            if (firstHour >= 0) {
                const qint64 lastHour = Db::scalar(m_db, QStringLiteral("SELECT max(hour) FROM archive_hours"));
                // Only rows before the end of the first summarised hour are searched: with
                // firstHour 100 the bound is moment 363600. The last row is searched for in the
                // same way, from the start of the last hour.
                s.first = Db::scalar(m_db,
                                     QStringLiteral("SELECT %1 FROM archive_rows WHERE weighed_at < ?::timestamp "
                                                    "ORDER BY weighed_at LIMIT 1")
                                         .arg(momentOf(QStringLiteral("weighed_at"))),
                                     {timestampText((firstHour + 1) * 3600)});
                s.last = Db::scalar(m_db,
                                    QStringLiteral("SELECT %1 FROM archive_rows WHERE weighed_at >= ?::timestamp "
                                                   "ORDER BY weighed_at DESC LIMIT 1")
                                        .arg(momentOf(QStringLiteral("weighed_at"))),
                                    {timestampText(lastHour * 3600)});
            }
            // Lists the scales found in the summaries, which every added row feeds through
            // moveStaged().
            QSqlQuery scales = Db::run(m_db, QStringLiteral("SELECT DISTINCT scales_code FROM archive_hours ORDER BY 1"));
            while (scales.next())
                s.scales << scales.value(0).toString();
            const QString stored = setting(m_db, QStringLiteral("retention_months"));
            s.retentionMonths = stored.isEmpty() ? kDefaultRetentionMonths : clampRetentionMonths(stored.toInt());
            s.lastPurge = QDate::fromString(setting(m_db, QStringLiteral("last_purge")), Qt::ISODate);
            return s;
        });
    }

    // Runs `work` and passes ArchiveUnavailable on unchanged. Any other VesotrekError goes through
    // rethrow(), which turns it into ArchiveUnavailable when the connection is gone. Other
    // exception types are not caught here. The return type is that of `work`, which is why the
    // lambdas of calls with no result return 0.
    template <typename F>
    auto guarded(F &&work) -> decltype(work())
    {
        try {
            return work();
        } catch (const ArchiveUnavailable &) {
            throw;
        } catch (const VesotrekError &error) {
            rethrow(error);
        }
    }

private:
    // Rounds toward minus infinity, where plain division would round toward zero: −1 gives −1,
    // 3599 gives 0, and −3600 gives −1. ceilHour rounds up by mirroring: 3601 gives 2, and 3600
    // gives 1.
    static qint64 floorHour(ReportMoment moment) { return moment >= 0 ? moment / 3600 : -((-moment + 3599) / 3600); }
    static qint64 ceilHour(ReportMoment moment) { return -floorHour(-moment); }

    // The column name is written into the statement text, so this is only called with the literals
    // host and site.
    QStringList distinctLoads(const QString &column)
    {
        return guarded([&] {
            QStringList result;
            QSqlQuery query =
                Db::run(m_db,
                        QStringLiteral("SELECT DISTINCT %1 FROM archive_loads WHERE %1 <> '' ORDER BY 1").arg(column));
            while (query.next())
                result << query.value(0).toString();
            return result;
        });
    }

    Pg::ServerSettings m_settings;
    QString m_site;
    QString m_connectionName;
    QSqlDatabase m_db;
};

// ---- Loads ---------------------------------------------------------------------------------------

PgAppend::~PgAppend()
{
    // Unfinished: the copy is cancelled and the transaction rolled back, the server keeps nothing.
    m_copy.reset();
    // The copy is reset first, because the connection cannot run the ROLLBACK while a COPY is
    // still in progress on it.
    m_transaction.reset();
}

void PgAppend::start()
{
    // The transaction is opened before COPY, so every staged row and everything commit() adds
    // belong to it. Each staging row begins with the file number.
    m_transaction = std::make_unique<Transaction>(m_archive.db());
    m_copy = std::make_unique<Pg::CopyIn>(m_archive.db(),
                                          QStringLiteral("COPY archive_staging (file, %1) FROM STDIN").arg(kRowColumns));
}

void PgAppend::writeRow(const ArchivedRow &row)
{
    try {
        // The first row after construction, or after a commit, starts a new transaction and copy.
        if (!m_copy)
            start();
        Pg::CopyIn &copy = *m_copy;
        copy.appendInteger(m_file);
        copy.appendText(row.key.scalesCode);
        copy.appendInteger(row.key.regId);
        char time[32];
        size_t length = 0;
        // The time goes in as yyyy-MM-dd HH:mm:ss text, which COPY reads into the timestamp
        // column; that column has no time zone.
        appendTimestamp(time, row.key.moment, &length);
        copy.appendRaw(std::string_view(time, length));
        copy.appendInteger(row.number);
        copy.appendText(row.operatorCode);
        copy.appendText(row.operatorName);
        copy.appendText(row.taskNumber);
        copy.appendInteger(row.taskQuantity);
        copy.appendText(row.packCode);
        copy.appendText(row.packName);
        copy.appendInteger(row.weightGr);
        copy.appendInteger(row.minGr);
        copy.appendInteger(row.maxGr);
        copy.appendInteger(row.tareGr);
        copy.endRow();
    } catch (const ArchiveUnavailable &) {
        throw;
    } catch (const VesotrekError &error) {
        // Copy errors are turned into VesotrekError or ArchiveUnavailable the same way guarded()
        // does it, because writeRow() does not run inside guarded().
        m_archive.rethrow(error);
    }
}

void PgAppend::addRow(const ArchivedRow &row)
{
    writeRow(row);
}

void PgAppend::add(const TRegistration &registration)
{
    writeRow(archivedRow(registration));
}

void PgAppend::commit()
{
    // If moving fails, the transaction is rolled back and the staged rows go with it. The append
    // starts again with the next row, and the counts keep only earlier commits.
    try {
        moveStaged();
    } catch (...) {
        // What was staged is gone with the transaction; the append starts afresh.
        m_copy.reset();
        m_transaction.reset();
        m_droppedFiles.clear();
        throw;
    }
}

void PgAppend::moveStaged()
{
    m_archive.guarded([&] {
        const QSqlDatabase &db = m_archive.db();
        // With no copy, nothing was staged since the last commit. The commit then does nothing: it
        // records no load and leaves the counts unchanged.
        if (!m_copy)
            return 0;
        // finish() ends the COPY and returns the number of rows it took, which is used below as
        // the number offered.
        const qint64 offered = m_copy->finish();
        m_copy.reset();
        // Rows of dropped files are removed from staging before anything is moved.
        for (const int file : std::as_const(m_droppedFiles))
            exec(db, QStringLiteral("DELETE FROM archive_staging WHERE file = ?"), {file});
        m_droppedFiles.clear();
        // This lock is held shared until commit. Other loads run alongside, while setNominal(),
        // undoLastCommit() and purge() wait for it.
        exec(db, QStringLiteral("SELECT pg_advisory_xact_lock_shared(%1)").arg(kSummariesLock));

        // The months' partitions the rows need, made by one workstation at a time.
        QStringList months;
        {
            // The server gives each month as the text of its first day, yyyy-MM-dd. A staged time
            // on any day of that month yields this text, and the partition is named archive_rows_
            // plus yyyyMM.
            QSqlQuery query = Db::run(db, QStringLiteral("SELECT DISTINCT to_char(date_trunc('month', weighed_at), "
                                                         "'YYYY-MM-DD') FROM archive_staging"));
            while (query.next())
                months << query.value(0).toString();
        }
        bool locked = false;
        for (const QString &month : std::as_const(months)) {
            const QString name = QStringLiteral("archive_rows_") + QString(month).remove(u'-').left(6);
            // An existing partition needs no lock. The lock is taken at most once, before the
            // first missing partition, and held until commit. While this load waits for the lock,
            // another workstation may create the partition, which IF NOT EXISTS allows.
            if (Db::scalar(db, QStringLiteral("SELECT to_regclass(?) IS NOT NULL"), {name}))
                continue;
            if (!locked)
                exec(db, QStringLiteral("SELECT pg_advisory_xact_lock(%1)").arg(kPartitionLock));
            locked = true;
            // The month's bounds come from the server's own date text, never from a row's text.
            exec(db, QStringLiteral("CREATE TABLE IF NOT EXISTS %1 PARTITION OF archive_rows FOR VALUES FROM ('%2') "
                                    "TO ('%2'::date + interval '1 month')")
                         .arg(name, month));
        }

        // The load is recorded before the rows are moved so that the rows can carry its id; its
        // counts are filled in below.
        m_lastLoad = Db::scalar(db,
                                QStringLiteral("INSERT INTO archive_loads (host, os_user, mode, site) "
                                               "VALUES (?, ?, ?, ?) RETURNING id"),
                                {text(m_from.host), text(m_from.user), text(m_from.mode), text(m_archive.site())});
        // A single statement. `added` inserts the staged rows whose identity is not archived yet
        // (DO NOTHING also skips a second staged row with the same identity) and returns only
        // those. `hours` sums just these rows and merges them by kMergeHours, sorted in the table
        // key's order, so loads that touch the same hours lock them in one order. `goods` stores
        // the least name of the new rows per code and limits, and keeps any name already there.
        QSqlQuery moved =
            Db::run(db,
                    QStringLiteral(
                        "WITH added AS (INSERT INTO archive_rows (%1, load_id) SELECT %1, ? FROM archive_staging "
                        "ON CONFLICT DO NOTHING RETURNING pack_code, min_gr, max_gr, scales_code, weighed_at, "
                        "weight_gr, pack_name), "
                        "hours AS (INSERT INTO archive_hours (%2) %3 ORDER BY 1, 5, 4, 2, 3 %4 RETURNING 1), "
                        "goods AS (INSERT INTO archive_goods SELECT pack_code, min_gr, max_gr, min(pack_name) "
                        "FROM added GROUP BY 1, 2, 3 ON CONFLICT DO NOTHING RETURNING 1) "
                        "SELECT (SELECT count(*) FROM added), (SELECT count(*) FROM hours), "
                        "(SELECT count(*) FROM goods)")
                        .arg(kRowColumns, kHourColumns, summariesOf(QStringLiteral("added r")), kMergeHours),
                    {m_lastLoad});
        moved.next();
        AppendCounts counts;
        counts.added = moved.value(0).toLongLong();
        moved = QSqlQuery();
        // When every offered row was added there are no duplicates or conflicts, and both counts
        // stay 0.
        if (counts.added < offered) {
            // Some were archived before (by this load's files or by anyone): the same values are
            // duplicates, other values are kept once as conflicts.
            const QString valuesOf =
                QStringLiteral("s.") + kValueColumns.split(QStringLiteral(", ")).join(QStringLiteral(", s."));
            // IS DISTINCT FROM compares the value columns as one row, so a single differing column
            // makes the staged row a conflict.
            const QString condition =
                QStringLiteral("(%1) IS DISTINCT FROM (%2)")
                    .arg(valuesOf, QString(valuesOf).replace(QStringLiteral("s."), QStringLiteral("r.")));
            // Each staged row is compared with the archived one, which may be a row this same
            // commit added from an earlier file. A conflict is stored once per identity and values
            // hash, but every differing staged row is counted. With 10 offered, 6 added and 1
            // differing, duplicates come to 3.
            counts.conflicts =
                Db::scalar(db,
                           QStringLiteral("WITH differing AS (SELECT s.* FROM archive_staging s JOIN archive_rows r "
                                          "USING (scales_code, reg_id, weighed_at) WHERE %1), "
                                          "kept AS (INSERT INTO archive_conflicts (%2, values_hash, load_id) "
                                          "SELECT %2, md5(row(%3)::text), ? FROM differing "
                                          "ON CONFLICT (scales_code, reg_id, weighed_at, values_hash) DO NOTHING RETURNING 1) "
                                          "SELECT count(*) FROM differing")
                               .arg(condition, kRowColumns, kValueColumns),
                           {m_lastLoad});
            counts.duplicates = offered - counts.added - counts.conflicts;
        }
        exec(db, QStringLiteral("UPDATE archive_loads SET rows_added = ?, duplicates = ?, conflicts = ? WHERE id = ?"),
             {counts.added, counts.duplicates, counts.conflicts, m_lastLoad});
        // greatest() keeps the mark from moving back when an older position is committed later.
        if (!m_outbox.isEmpty())
            exec(db,
                 QStringLiteral("INSERT INTO archive_outbox (outbox, sent_through, host) VALUES (?, ?, ?) "
                                "ON CONFLICT (outbox) DO UPDATE SET sent_through = greatest(archive_outbox.sent_through, "
                                "excluded.sent_through), host = excluded.host, updated_at = now()"),
                 {m_outbox, m_outboxPosition, text(m_from.host)});
        // The counts are added only after the commit succeeds, so a failed commit leaves them as
        // they were.
        m_transaction->commit();
        m_transaction.reset();
        m_lastCounts = counts;
        m_counts.added += counts.added;
        m_counts.duplicates += counts.duplicates;
        m_counts.conflicts += counts.conflicts;
        return 0;
    });
}

void PgAppend::undoLastCommit()
{
    // Only the latest commit can be undone, and only once: afterwards m_lastLoad is 0, and this
    // returns at once.
    if (m_lastLoad == 0)
        return;
    m_archive.guarded([&] {
        const QSqlDatabase &db = m_archive.db();
        Transaction transaction(db);
        // Exclusive, like setNominal(), so no load adds to the hours being summed again.
        exec(db, QStringLiteral("SELECT pg_advisory_xact_lock(%1)").arg(kSummariesLock));
        // The hours the load touched are summed again from the rows that stay.
        exec(db, QStringLiteral("CREATE TEMP TABLE IF NOT EXISTS archive_undone (pack_code text, min_gr integer, "
                                "max_gr integer, scales_code text, hour bigint) ON COMMIT DROP"));
        // Deleting the load's rows returns them, and the distinct summary keys they fed (goods,
        // limits, scale and hour) are kept in archive_undone until commit.
        exec(db,
             QStringLiteral("WITH gone AS (DELETE FROM archive_rows WHERE load_id = ? RETURNING *) "
                            "INSERT INTO archive_undone SELECT DISTINCT pack_code, min_gr, max_gr, scales_code, "
                            "floor((extract(epoch FROM weighed_at) + 2209161600) / 3600)::bigint FROM gone"),
             {m_lastLoad});
        // Those summaries are removed whole, because rows of other loads may share them.
        exec(db, QStringLiteral("DELETE FROM archive_hours h USING archive_undone u WHERE (h.pack_code, h.min_gr, "
                                "h.max_gr, h.scales_code, h.hour) = (u.pack_code, u.min_gr, u.max_gr, u.scales_code, "
                                "u.hour)"));
        // The summaries are summed again from the rows left in each hour. Hour h covers the time
        // from 1899-12-30 plus h hours up to plus h+1 hours, so hour 1 is 01:00 up to 02:00 of
        // that day. A key with no rows left gets no summary.
        exec(db, QStringLiteral("INSERT INTO archive_hours (%1) %2")
                     .arg(kHourColumns, summariesOf(QStringLiteral(
                                            "(SELECT a.* FROM archive_rows a JOIN archive_undone u ON "
                                            "(a.pack_code, a.min_gr, a.max_gr, a.scales_code) = "
                                            "(u.pack_code, u.min_gr, u.max_gr, u.scales_code) AND a.weighed_at >= "
                                            "'1899-12-30'::timestamp + u.hour * interval '1 hour' AND a.weighed_at < "
                                            "'1899-12-30'::timestamp + (u.hour + 1) * interval '1 hour') r"))));
        // Conflicts the load brought go with it, and so does its load record.
        exec(db, QStringLiteral("DELETE FROM archive_conflicts WHERE load_id = ?"), {m_lastLoad});
        exec(db, QStringLiteral("DELETE FROM archive_loads WHERE id = ?"), {m_lastLoad});
        transaction.commit();
        // Only the latest commit's counts are taken off; earlier commits keep theirs.
        m_counts.added -= m_lastCounts.added;
        m_counts.duplicates -= m_lastCounts.duplicates;
        m_counts.conflicts -= m_lastCounts.conflicts;
        m_lastCounts = {};
        m_lastLoad = 0;
        return 0;
    });
}

// ---- Retention -----------------------------------------------------------------------------------

PurgeResult PgServerArchive::purge(const QDate &today, Progress &progress)
{
    return guarded([&] {
        PurgeResult result;
        // retentionMonths() runs its own guarded() inside this one.
        result.cutoff = retentionCutoff(retentionMonths(), today);
        const QString cutoff = timestampText(result.cutoff);
        progress.showProgress(0, QStringLiteral("Очистка архива…"), false);
        Transaction transaction(m_db);
        exec(m_db, QStringLiteral("SELECT pg_advisory_xact_lock(%1)").arg(kSummariesLock));
        // The count and time bounds of the rows to go are read before anything is removed. With
        // none, min and max are null and read as 0.
        QSqlQuery range =
            Db::run(m_db,
                    QStringLiteral("SELECT count(*), %1, %2 FROM archive_rows WHERE weighed_at < ?::timestamp")
                        .arg(QStringLiteral("min(") + momentOf(QStringLiteral("weighed_at")) + u')',
                             QStringLiteral("max(") + momentOf(QStringLiteral("weighed_at")) + u')'),
                    {cutoff});
        range.next();
        result.rows = range.value(0).toLongLong();
        result.oldestRemoved = range.value(1).toLongLong();
        result.newestRemoved = range.value(2).toLongLong();
        range = QSqlQuery();
        // Whole months before the cutoff go with their partition; the rest of the cutoff's month
        // before it row by row.
        QSqlQuery partitions =
            Db::run(m_db, QStringLiteral("SELECT c.relname FROM pg_inherits i JOIN pg_class c ON c.oid = i.inhrelid "
                                         "WHERE i.inhparent = 'archive_rows'::regclass "
                                         "AND pg_get_expr(c.relpartbound, c.oid) IS NOT NULL ORDER BY 1"));
        QStringList dropped;
        // A partition is dropped only when its name ends in a valid yyyyMM and the next month
        // starts on or before the cutoff, so every row in it lies before the cutoff. The cutoff's
        // own month is left to the row DELETE below.
        while (partitions.next()) {
            const QString name = partitions.value(0).toString();
            const QDate month = QDate::fromString(name.right(6) + QStringLiteral("01"), QStringLiteral("yyyyMMdd"));
            if (month.isValid() && momentOfDate(month.addMonths(1)) <= result.cutoff)
                dropped << name;
        }
        partitions = QSqlQuery();
        for (const QString &name : std::as_const(dropped))
            exec(m_db, QStringLiteral("DROP TABLE %1").arg(name));
        // Removes what the dropped partitions did not: rows before the cutoff in partitions that
        // also hold later rows.
        exec(m_db, QStringLiteral("DELETE FROM archive_rows WHERE weighed_at < ?::timestamp"), {cutoff});
        // Removes hours below cutoff / 3600 by integer division. With a cutoff on a whole hour,
        // exactly the hours of the removed rows are taken.
        result.summaries = Db::scalar(m_db,
                                      QStringLiteral("WITH gone AS (DELETE FROM archive_hours WHERE hour < ? RETURNING 1) "
                                                     "SELECT count(*) FROM gone"),
                                      {result.cutoff / 3600});
        result.conflicts = Db::scalar(m_db,
                                      QStringLiteral("WITH gone AS (DELETE FROM archive_conflicts WHERE weighed_at < "
                                                     "?::timestamp RETURNING 1) SELECT count(*) FROM gone"),
                                      {cutoff});
        // The day is recorded in the same transaction, so a purge that fails does not count as
        // done for the day.
        setSetting(m_db, QStringLiteral("last_purge"), today.toString(Qt::ISODate));
        transaction.commit();
        progress.hideProgressLater();
        return result;
    });
}

} // namespace

// `append` must come from beginAppend() or beginOutboxAppend() of this file's archive, because the
// static_cast does not check the type.
void setOutboxPosition(Append &append, qint64 position)
{
    static_cast<PgAppend &>(append).setOutboxPosition(position);
}

// Stages a row that is already in archive form, like any other row; the same requirement on
// `append` holds.
void addArchivedRow(Append &append, const ArchivedRow &row)
{
    static_cast<PgAppend &>(append).addRow(row);
}

// Connects at once. It throws ArchiveUnavailable when the server cannot be reached, and
// VesotrekError when the schema or the staging table cannot be set up.
std::unique_ptr<PgArchive> openPgArchive(const Pg::ServerSettings &settings, const QString &site,
                                         const QString &connectionName)
{
    return std::make_unique<PgServerArchive>(settings, site, connectionName);
}

} // namespace Archive
