/*
 * Keeps the shared archive in a local SQLite file and implements the archive interface over it.
 * openEmbeddedArchive checks the file's health, moves a damaged file aside, then opens or creates
 * the file in WAL mode with its schema and gives the connection to EmbeddedArchive. Imports go
 * through EmbeddedAppend: one IMMEDIATE transaction per batch, begun on the first row, with a
 * savepoint per file. Rows are deduplicated by their identity, differing versions are kept as
 * conflicts, and per-hour summaries are summed in memory and written at commit. The readers walk
 * the rows table per scale over a time range and turn dictionary ids back into text through
 * Dictionaries. Changing a nominal recomputes the summary cells it affects from the rows.
 */
#include "archive/EmbeddedArchive.h"

#include "archive/SummaryMath.h"
#include "base/Clock.h"
#include "db/SqliteRaw.h"
#include "journal/JournalText.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sqlite3.h>

#include <algorithm>
#include <functional>
#include <limits>
#include <map>
#include <set>
#include <tuple>
#include <queue>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

// Archive.db holds the rows in one table clustered on (scale, moment, regId), the identity of a
// registration, so that a re-sent row is found by its key and a period of one scale is one range
// of the table. Texts that repeat on every row (goods, operators, tasks, scale codes) are kept
// once in small tables of their own and the rows hold their numbers: a row is a dozen integers.
// Next to the rows, per goods, scale and hour, the summaries the statistics read.

namespace Archive {

namespace {

using SqliteRaw::Statement;

// A file with a newer schema version is refused when opened; a file with none has this version
// written into it.
constexpr const char *kSchemaVersion = "1";
// At startup a file held by another program gets only a short wait, so it is reported as busy
// quickly instead of stalling the start.
constexpr int kStartupBusyTimeoutMs = 1500;
// During normal work a writer waits up to 5 s for a lock held by another mode.
constexpr int kBusyTimeoutMs = 5000;

const char *const kSchema[] = {
    "CREATE TABLE IF NOT EXISTS meta (name TEXT PRIMARY KEY, value TEXT) WITHOUT ROWID",
    "CREATE TABLE IF NOT EXISTS scales (id INTEGER PRIMARY KEY, code TEXT NOT NULL UNIQUE)",
    "CREATE TABLE IF NOT EXISTS goods (id INTEGER PRIMARY KEY, code TEXT NOT NULL, name TEXT NOT NULL, "
    "minGr INTEGER NOT NULL, maxGr INTEGER NOT NULL, UNIQUE (code, name, minGr, maxGr))",
    "CREATE TABLE IF NOT EXISTS operators (id INTEGER PRIMARY KEY, code TEXT NOT NULL, name TEXT NOT NULL, "
    "UNIQUE (code, name))",
    "CREATE TABLE IF NOT EXISTS tasks (id INTEGER PRIMARY KEY, number TEXT NOT NULL UNIQUE)",
    "CREATE TABLE IF NOT EXISTS loads (id INTEGER PRIMARY KEY, at TEXT, host TEXT, user TEXT, mode TEXT, "
    "rows INTEGER)",
    "CREATE TABLE IF NOT EXISTS rows (scale INTEGER NOT NULL, moment INTEGER NOT NULL, regId INTEGER NOT NULL, "
    "number INTEGER, goods INTEGER, operator INTEGER, task INTEGER, taskQuantity INTEGER, weightGr INTEGER, "
    "tareGr INTEGER, load INTEGER, PRIMARY KEY (scale, moment, regId)) WITHOUT ROWID",
    "CREATE TABLE IF NOT EXISTS conflicts (scale INTEGER NOT NULL, moment INTEGER NOT NULL, regId INTEGER NOT NULL, "
    "number INTEGER, goods INTEGER, operator INTEGER, task INTEGER, taskQuantity INTEGER, weightGr INTEGER, "
    "tareGr INTEGER, load INTEGER, seenAt TEXT, UNIQUE (scale, moment, regId, number, goods, operator, task, "
    "taskQuantity, weightGr, tareGr))",
    "CREATE TABLE IF NOT EXISTS nominals (code TEXT PRIMARY KEY, grams INTEGER NOT NULL) WITHOUT ROWID",
    "CREATE TABLE IF NOT EXISTS summaries (code TEXT NOT NULL, hour INTEGER NOT NULL, scale INTEGER NOT NULL, "
    "minGr INTEGER NOT NULL, maxGr INTEGER NOT NULL, nominal INTEGER, count INTEGER, sumDeviation INTEGER, "
    "sumSquaredDeviation INTEGER, min INTEGER, max INTEGER, belowMin INTEGER, aboveMax INTEGER, belowT1 INTEGER, "
    "belowT2 INTEGER, giveAway INTEGER, withoutWeight INTEGER, PRIMARY KEY (code, hour, scale, minGr, maxGr)) "
    "WITHOUT ROWID",
    "CREATE INDEX IF NOT EXISTS summariesByHour ON summaries (hour)",
};

QString fromUtf8(std::string_view text)
{
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

// A journal's date-time text as a moment: the scales' "yyyy-mm-dd hh:mm:ss" (or "dd.mm.yyyy"),
// else the user's own time separator as a workbook shows it.
ReportMoment momentOf(std::string_view text)
{
    // A result of 0 from the first parser means no match, and the user's own time separator is
    // tried next.
    const ReportMoment moment = ParseReportDateTime(text);
    if (moment != 0)
        return moment;
    return ReadReportDateTime(text, userFormat().timeSeparator.toStdString());
}

// An owned connection to Archive.db.
class Connection
{
public:
    explicit Connection(sqlite3 *db) : m_db(db) {}
    // sqlite3_close_v2 defers the close until every statement on the handle is finalized, so the
    // order of member destruction does not matter.
    ~Connection() { sqlite3_close_v2(m_db); }
    Connection(const Connection &) = delete;
    Connection &operator=(const Connection &) = delete;
    sqlite3 *get() const { return m_db; }

private:
    sqlite3 *m_db;
};

enum class FileHealth { Absent, Readable, Busy, Damaged, Unreadable };

FileHealth healthOf(int resultCode)
{
    // Masking with 0xff reduces an extended result code to its primary code, so every BUSY or
    // CORRUPT variant lands in the same case.
    switch (resultCode & 0xff) {
    case SQLITE_OK:
        return FileHealth::Readable;
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        return FileHealth::Busy;
    case SQLITE_NOTADB:
    case SQLITE_CORRUPT:
        return FileHealth::Damaged;
    default:
        return FileHealth::Unreadable;
    }
}

struct HealthCheck {
    FileHealth health = FileHealth::Readable;
    QString message;
};

// Reads the schema and takes (and drops) the write lock with a short wait, so that a file held by
// another program is told from a damaged one.
HealthCheck checkFile(const QString &path)
{
    // A missing file is not an error; openFile creates it afterwards.
    if (!QFileInfo::exists(path))
        return {FileHealth::Absent, {}};
    sqlite3 *raw = nullptr;
    const QByteArray name = QFile::encodeName(path);
    int rc = sqlite3_open_v2(name.constData(), &raw, SQLITE_OPEN_READWRITE, nullptr);
    if (rc == SQLITE_OK) {
        sqlite3_busy_timeout(raw, kStartupBusyTimeoutMs);
        // The schema read fails on a file that is not a database or is corrupt, and reading meta
        // goes past the schema to the tables themselves.
        rc = sqlite3_exec(raw, "SELECT COUNT(*) FROM sqlite_master", nullptr, nullptr, nullptr);
        if (rc == SQLITE_OK)
            rc = sqlite3_exec(raw, "SELECT COUNT(*) FROM meta", nullptr, nullptr, nullptr);
        if ((rc & 0xff) == SQLITE_ERROR)
            rc = SQLITE_OK; // no meta table yet: an archive begun by an interrupted first start
        if (rc == SQLITE_OK) {
            // BEGIN IMMEDIATE takes the write lock and waits up to the startup timeout. A lock
            // held elsewhere shows up as BUSY, and the ROLLBACK releases the lock without writing
            // anything.
            rc = sqlite3_exec(raw, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
            if (rc == SQLITE_OK)
                sqlite3_exec(raw, "ROLLBACK", nullptr, nullptr, nullptr);
        }
    }
    HealthCheck check;
    check.health = healthOf(rc);
    if (rc != SQLITE_OK)
        check.message = raw ? QString::fromUtf8(sqlite3_errmsg(raw)) : QString::fromUtf8(sqlite3_errstr(rc));
    // sqlite3_close accepts a null handle, so the case where open failed without one needs no
    // separate branch.
    sqlite3_close(raw);
    return check;
}

[[noreturn]] void throwUnavailable(const QString &path, FileHealth health, const QString &message)
{
    const QString file = QDir::toNativeSeparators(path);
    // A busy file gets the close-the-other-program message; every other failure shows SQLite's own
    // text.
    if (health == FileHealth::Busy)
        throw ArchiveUnavailable(QStringLiteral("Файл архива занят другой программой:\n%1\n\nЗакройте программу, "
                                                "которая его использует, и повторите. Файл не изменён.")
                                     .arg(file));
    throw ArchiveUnavailable(
        QStringLiteral("Не удалось прочитать файл архива:\n%1\n%2\n\nФайл не изменён.").arg(file, message));
}

// Moves a damaged archive aside with its write-ahead log, so the log is not played into the new
// file. Empty when the file could not be moved.
QString moveAside(const QString &path)
{
    const QString stamp = Clock::now().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString backup = path + QLatin1Char('.') + stamp + QStringLiteral(".bak");
    // Two moves within the same second get numbered names: .stamp.bak first, then .stamp-2.bak,
    // .stamp-3.bak and so on.
    for (int n = 2; QFile::exists(backup); ++n)
        backup = path + QLatin1Char('.') + stamp + QLatin1Char('-') + QString::number(n) + QStringLiteral(".bak");
    // If the main file cannot be renamed, the empty result makes the caller refuse to open.
    if (!QFile::rename(path, backup))
        return QString();
    for (const char *suffix : {"-wal", "-shm"}) {
        const QString side = path + QLatin1String(suffix);
        // The side files follow the renamed main file; a failure to move one of them is not
        // reported.
        if (QFile::exists(side))
            QFile::rename(side, backup + QLatin1String(suffix));
    }
    return backup;
}

QString metaValue(sqlite3 *db, const char *name)
{
    Statement query(db, "SELECT value FROM meta WHERE name = ?1");
    query.bind(1, std::string_view(name));
    return query.next() ? fromUtf8(query.text(0)) : QString();
}

void setMetaValue(sqlite3 *db, const char *name, const QString &value)
{
    // This is an upsert, so writing the same name again replaces the old value instead of failing
    // on the primary key.
    Statement write(db, "INSERT INTO meta (name, value) VALUES (?1, ?2) "
                        "ON CONFLICT (name) DO UPDATE SET value = excluded.value");
    write.bind(1, std::string_view(name));
    write.bind(2, value);
    write.run();
}

// The text forms of the small tables, loaded whole for reading rows back.
struct Dictionaries {
    std::unordered_map<qint64, QString> scales;
    struct Goods {
        QString code, name;
        qint32 minGr = 0, maxGr = 0;
    };
    std::unordered_map<qint64, Goods> goods;
    std::unordered_map<qint64, std::pair<QString, QString>> operators;
    std::unordered_map<qint64, QString> tasks;

    // Each small table is read in full. An id missing from them leaves rowFrom's defaults in
    // place.
    explicit Dictionaries(sqlite3 *db)
    {
        Statement s(db, "SELECT id, code FROM scales");
        while (s.next())
            scales[s.integer(0)] = fromUtf8(s.text(1));
        Statement g(db, "SELECT id, code, name, minGr, maxGr FROM goods");
        while (g.next())
            goods[g.integer(0)] = {fromUtf8(g.text(1)), fromUtf8(g.text(2)), qint32(g.integer(3)), qint32(g.integer(4))};
        Statement o(db, "SELECT id, code, name FROM operators");
        while (o.next())
            operators[o.integer(0)] = {fromUtf8(o.text(1)), fromUtf8(o.text(2))};
        Statement t(db, "SELECT id, number FROM tasks");
        while (t.next())
            tasks[t.integer(0)] = fromUtf8(t.text(1));
    }
};

// The columns every row query reads after the scale: moment, regId, number, goods, operator,
// task, taskQuantity, weightGr, tareGr.
constexpr const char *kRowColumns = "moment, regId, number, goods, operator, task, taskQuantity, weightGr, tareGr";

ArchivedRow rowFrom(const Dictionaries &dict, const QString &scalesCode, const Statement &q, int first)
{
    ArchivedRow row;
    // The statement's columns start at `first` in kRowColumns order. conflicts() reads two such
    // runs from one row, at offsets 0 and 11.
    row.key = {scalesCode, qint32(q.integer(first + 1)), q.integer(first)};
    row.number = qint32(q.integer(first + 2));
    // An id that has no dictionary entry leaves empty texts and zero limits.
    if (const auto g = dict.goods.find(q.integer(first + 3)); g != dict.goods.end()) {
        row.packCode = g->second.code;
        row.packName = g->second.name;
        row.minGr = g->second.minGr;
        row.maxGr = g->second.maxGr;
    }
    if (const auto o = dict.operators.find(q.integer(first + 4)); o != dict.operators.end()) {
        row.operatorCode = o->second.first;
        row.operatorName = o->second.second;
    }
    if (const auto t = dict.tasks.find(q.integer(first + 5)); t != dict.tasks.end())
        row.taskNumber = t->second;
    row.taskQuantity = qint32(q.integer(first + 6));
    row.weightGr = qint32(q.integer(first + 7));
    row.tareGr = qint32(q.integer(first + 8));
    return row;
}

// Scale ids of the filter's codes (all when the filter names none), with their codes.
std::vector<std::pair<qint64, QString>> scalesOf(sqlite3 *db, const RowFilter &filter)
{
    std::vector<std::pair<qint64, QString>> result;
    // Scales are ordered by code, and every scale is taken when the filter names none.
    Statement s(db, "SELECT id, code FROM scales ORDER BY code");
    while (s.next()) {
        const QString code = fromUtf8(s.text(1));
        if (filter.scales.isEmpty() || filter.scales.contains(code))
            result.push_back({s.integer(0), code});
    }
    return result;
}

ReportMoment periodEnd(const RowFilter &filter)
{
    // A `to` of 0 or less means the period has no end, so the upper bound becomes the largest
    // moment.
    return filter.to > 0 ? filter.to : std::numeric_limits<ReportMoment>::max();
}

// Per goods, scale and hour: the summaries of one append, or of a recomputation.
struct SummaryKey {
    qint64 goods; // goods id (code, name and limits); merged by code and limits when written
    qint64 scale;
    qint64 hour;
    bool operator==(const SummaryKey &) const = default;
};
struct SummaryKeyHash {
    size_t operator()(const SummaryKey &k) const
    {
        // A full mix: goods, scales and hours are small neighbouring numbers.
        quint64 x = quint64(k.goods) * 0x9E3779B97F4A7C15ull ^ quint64(k.scale) * 0xC2B2AE3D27D4EB4Full ^ quint64(k.hour);
        x ^= x >> 31;
        x *= 0xBF58476D1CE4E5B9ull;
        x ^= x >> 29;
        return size_t(x);
    }
};
using SummaryMap = std::unordered_map<SummaryKey, HourSummary, SummaryKeyHash>;

// The goods of the archive by id: code, limits and whether it has a code, as the summaries key them.
struct GoodsKey {
    QString code;
    qint32 minGr = 0, maxGr = 0;
};

// Adds summaries into the table, merging with what the same hour already holds.
void writeSummaries(sqlite3 *db, const SummaryMap &sums)
{
    Statement upsert(db,
                     "INSERT INTO summaries (code, hour, scale, minGr, maxGr, nominal, count, sumDeviation, "
                     "sumSquaredDeviation, min, max, belowMin, aboveMax, belowT1, belowT2, giveAway, withoutWeight) "
                     "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17) "
                     "ON CONFLICT (code, hour, scale, minGr, maxGr) DO UPDATE SET "
                     "min = CASE WHEN count = 0 THEN excluded.min WHEN excluded.count = 0 THEN min "
                     "ELSE MIN(min, excluded.min) END, "
                     "max = CASE WHEN count = 0 THEN excluded.max WHEN excluded.count = 0 THEN max "
                     "ELSE MAX(max, excluded.max) END, "
                     "count = count + excluded.count, sumDeviation = sumDeviation + excluded.sumDeviation, "
                     "sumSquaredDeviation = sumSquaredDeviation + excluded.sumSquaredDeviation, "
                     "belowMin = belowMin + excluded.belowMin, aboveMax = aboveMax + excluded.aboveMax, "
                     "belowT1 = belowT1 + excluded.belowT1, belowT2 = belowT2 + excluded.belowT2, "
                     "giveAway = giveAway + excluded.giveAway, withoutWeight = withoutWeight + excluded.withoutWeight");
    for (const auto &[key, s] : sums) {
        upsert.bind(1, s.packCode);
        upsert.bind(2, key.hour);
        upsert.bind(3, key.scale);
        upsert.bind(4, qint64(s.minGr));
        upsert.bind(5, qint64(s.maxGr));
        // A goods without a nominal is written as NULL, which summaries() reads back as an empty
        // optional.
        if (s.nominalGr)
            upsert.bind(6, *s.nominalGr);
        else
            sqlite3_bind_null(upsert.get(), 6);
        upsert.bind(7, s.count);
        upsert.bind(8, s.sumDeviation);
        upsert.bind(9, s.sumSquaredDeviation);
        upsert.bind(10, qint64(s.min));
        upsert.bind(11, qint64(s.max));
        upsert.bind(12, s.belowMin);
        upsert.bind(13, s.aboveMax);
        upsert.bind(14, s.belowT1);
        upsert.bind(15, s.belowT2);
        upsert.bind(16, s.giveAway);
        upsert.bind(17, s.withoutWeight);
        upsert.run();
    }
}

std::map<QString, qint64> readNominals(sqlite3 *db)
{
    std::map<QString, qint64> result;
    Statement q(db, "SELECT code, grams FROM nominals");
    while (q.next())
        result[fromUtf8(q.text(0))] = q.integer(1);
    return result;
}

// Recomputes from the rows the summaries of the given (code, scale, hour) cells: each cell is one
// range of the rows table. Called inside the caller's transaction.
void recomputeSummaries(sqlite3 *db, const std::vector<std::tuple<QString, qint64, qint64>> &cells, Progress &progress)
{
    // Nominals and goods are read once for all the cells.
    const std::map<QString, qint64> nominals = readNominals(db);
    std::unordered_map<qint64, GoodsKey> goods;
    {
        Statement g(db, "SELECT id, code, minGr, maxGr FROM goods");
        while (g.next())
            goods[g.integer(0)] = {fromUtf8(g.text(1)), qint32(g.integer(2)), qint32(g.integer(3))};
    }
    // The delete covers every limit pair of the code in that scale and hour, so the rebuilt rows
    // replace the whole cell.
    Statement remove(db, "DELETE FROM summaries WHERE code = ?1 AND hour = ?2 AND scale = ?3");
    Statement scan(db, "SELECT goods, weightGr FROM rows WHERE scale = ?1 AND moment >= ?2 AND moment < ?3");
    qint64 done = 0;
    for (const auto &[code, scale, hour] : cells) {
        if (++done % 256 == 0)
            progress.keepAlive();
        remove.bind(1, code);
        remove.bind(2, hour);
        remove.bind(3, scale);
        remove.run();
        const auto nominalIt = nominals.find(code);
        const SummaryNominal nominal =
            summaryNominal(nominalIt == nominals.end() ? std::nullopt : std::optional<qint64>(nominalIt->second));
        SummaryMap sums;
        scan.bind(1, scale);
        // Hour h covers the moments from h·3600 up to, but not including, h·3600 + 3600.
        scan.bind(2, hour * 3600);
        scan.bind(3, hour * 3600 + 3600);
        while (scan.next()) {
            const auto g = goods.find(scan.integer(0));
            // The scan returns every goods in the scale and hour; rows of other codes, or with
            // unknown goods ids, are skipped.
            if (g == goods.end() || g->second.code != code)
                continue;
            // Goods of the same code and limits but other names share one summary.
            HourSummary &s = sums[{qint64(g->second.minGr) << 32 | quint32(g->second.maxGr), scale, hour}];
            if (s.count == 0 && s.withoutWeight == 0) {
                s.packCode = code;
                s.minGr = g->second.minGr;
                s.maxGr = g->second.maxGr;
                s.nominalGr = nominal.nominalGr;
            }
            addToSummary(s, !code.isEmpty(), qint32(scan.integer(1)), nominal);
        }
        // The reset lets the next cell rebind the same scan.
        scan.reset();
        // The cell was deleted above, so each upsert here inserts a fresh row rather than adding
        // to an old one.
        writeSummaries(db, sums);
    }
}

// The archive's rows of one import, inside one open transaction of Archive.db (see
// RegistrationSink for the order of commits with the working journal).
class EmbeddedAppend final : public Append
{
public:
    // The connection belongs to EmbeddedArchive; the append borrows it and must not outlive it.
    EmbeddedAppend(sqlite3 *db, Workstation from) : m_db(db), m_from(std::move(from)) {}

    ~EmbeddedAppend() override
    {
        // An append destroyed before commit discards the whole batch, the load row included.
        if (m_inTransaction)
            sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
    }

    void add(const TRegistration &reg) override
    {
        // guarded makes every call after a failure throw the stored message, so later rows cannot
        // land in a batch that was rolled back.
        guarded([&] { addRow(reg); });
    }

    void beginFile() override
    {
        guarded([&] {
            open();
            // One savepoint per file lets a bad file be dropped without losing earlier files of
            // the same batch.
            SqliteRaw::exec(m_db, "SAVEPOINT archiveFile");
            m_inFile = true;
        });
    }

    void endFile() override
    {
        if (!m_inFile)
            return;
        guarded([&] {
            SqliteRaw::exec(m_db, "RELEASE archiveFile");
            m_inFile = false;
            // A file's summaries and counts join the batch only once its savepoint is released, so
            // a dropped file adds nothing to them.
            for (const auto &[key, s] : m_fileSums) {
                auto [it, fresh] = m_batchSums.try_emplace(key, s);
                if (!fresh)
                    mergeSummary(it->second, s);
            }
            m_fileSums.clear();
            addCounts(m_batch, m_file);
            m_file = {};
        });
    }

    void dropFile() override
    {
        if (!m_inFile)
            return;
        m_inFile = false;
        m_fileSums.clear();
        m_file = {};
        // Dictionary rows inserted inside the rolled-back savepoint are gone, so their cached ids
        // must be forgotten too.
        forgetCaches();
        // ROLLBACK TO leaves the savepoint open, so RELEASE must follow to close it. If either
        // step fails, the whole batch fails.
        if (sqlite3_exec(m_db, "ROLLBACK TO archiveFile", nullptr, nullptr, nullptr) != SQLITE_OK
            || sqlite3_exec(m_db, "RELEASE archiveFile", nullptr, nullptr, nullptr) != SQLITE_OK)
            fail();
    }

    void commit() override
    {
        // A failed append refuses to commit, and the caller receives the first failure's message.
        if (m_failed)
            throw VesotrekError(m_failure);
        // An append that never received a row never began a transaction, so it has nothing to
        // commit.
        if (!m_inTransaction)
            return;
        guarded([&] {
            if (m_inFile)
                endFile();
            // Rows added without files (a workbook) are summarised here.
            for (const auto &[key, s] : m_fileSums) {
                auto [it, fresh] = m_batchSums.try_emplace(key, s);
                if (!fresh)
                    mergeSummary(it->second, s);
            }
            m_fileSums.clear();
            addCounts(m_batch, m_file);
            m_file = {};
            writeSummaries(m_db, m_batchSums);
            // The load's row count is the number of rows added; duplicates and conflicts are not
            // included.
            Statement rows(m_db, "UPDATE loads SET rows = ?1 WHERE id = ?2");
            rows.bind(1, m_batch.added);
            rows.bind(2, m_load);
            rows.run();
            SqliteRaw::exec(m_db, "COMMIT");
            m_inTransaction = false;
        });
        // The last load's id, cells and counts are kept so that undoLastCommit can take it back
        // later.
        m_lastLoad = m_load;
        m_lastCells.clear();
        m_lastCells.reserve(m_batchSums.size());
        for (const auto &[key, s] : m_batchSums)
            m_lastCells.emplace_back(s.packCode, key.scale, key.hour);
        m_batchSums.clear();
        addCounts(m_counts, m_batch);
        m_lastBatch = m_batch;
        m_batch = {};
    }

    // The working journal refused its COMMIT after ours: the rows of our last load go out again,
    // with the summaries they touched recomputed and the conflicts they brought.
    void undoLastCommit() override
    {
        // Zero means there is nothing to undo. The field is reset at the end, so one commit can be
        // undone only once.
        if (m_lastLoad == 0)
            return;
        try {
            SqliteRaw::Transaction transaction(m_db);
            // Rows and conflicts go before the load that tags them. All three deletes and the
            // recomputation commit together.
            for (const char *sql : {"DELETE FROM rows WHERE load = ?1", "DELETE FROM conflicts WHERE load = ?1",
                                    "DELETE FROM loads WHERE id = ?1"}) {
                Statement remove(m_db, sql);
                remove.bind(1, m_lastLoad);
                remove.run();
            }
            SilentProgress quiet;
            // The cells are rebuilt from the rows still present, which removes this load's share
            // from the summaries.
            recomputeSummaries(m_db, m_lastCells, quiet);
            transaction.commit();
            // The totals shrink only after the undo is committed; if the undo fails, its rows and
            // counts both stay.
            m_counts.added -= m_lastBatch.added;
            m_counts.duplicates -= m_lastBatch.duplicates;
            m_counts.conflicts -= m_lastBatch.conflicts;
        } catch (const VesotrekError &) {
            // The rows stay archived: they are real registrations, and a later import of the
            // same journal finds them by their identity and adds nothing twice.
        }
        m_lastLoad = 0;
    }

    AppendCounts counts() const override { return m_counts; }

private:
    template <typename F>
    void guarded(F &&work)
    {
        if (m_failed)
            throw VesotrekError(m_failure);
        try {
            work();
        } catch (const VesotrekError &error) {
            // The stored message is rethrown as it is on every later call.
            m_failure = QStringLiteral("Не удалось сохранить строки в архив: ") + error.text();
            fail();
            throw VesotrekError(m_failure);
        }
    }

    // Anything that failed leaves the archive as it was before this batch; the import is told.
    void fail()
    {
        // An existing message, such as one set in guarded, is kept, so the first cause is the one
        // reported.
        if (m_failure.isEmpty())
            m_failure = QStringLiteral("Не удалось сохранить строки в архив: ") + QString::fromUtf8(sqlite3_errmsg(m_db));
        m_failed = true;
        // The rollback takes the whole batch back, including any open file savepoint.
        if (m_inTransaction)
            sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
        m_inTransaction = false;
        m_inFile = false;
    }

    static void addCounts(AppendCounts &into, const AppendCounts &from)
    {
        into.added += from.added;
        into.duplicates += from.duplicates;
        into.conflicts += from.conflicts;
    }

    // Begins the batch on the first row, so that the download before the import holds no lock.
    void open()
    {
        if (m_inTransaction)
            return;
        // IMMEDIATE takes the write lock at the start, so another writer is met here, within the
        // busy timeout, rather than halfway through the batch.
        const int rc = sqlite3_exec(m_db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
        if (rc != SQLITE_OK)
            throw VesotrekError(healthOf(rc) == FileHealth::Busy ? QStringLiteral("файл архива занят другой программой")
                                                                 : QString::fromUtf8(sqlite3_errmsg(m_db)));
        m_inTransaction = true;
        // A new transaction may follow a rolled-back one, so dictionary ids cached from it can no
        // longer be trusted.
        forgetCaches();
        // The load's rows start at 0; commit writes the real count.
        Statement load(m_db, "INSERT INTO loads (at, host, user, mode, rows) VALUES (?1, ?2, ?3, ?4, 0)");
        load.bind(1, Clock::now().toString(Qt::ISODate));
        load.bind(2, m_from.host);
        load.bind(3, m_from.user);
        load.bind(4, m_from.mode);
        load.run();
        // m_load tags every row and conflict of this batch, so undoLastCommit and the outbox can
        // find them by load.
        m_load = sqlite3_last_insert_rowid(m_db);
        // Nominals are read once per batch. A change made during the batch takes effect in the
        // next one.
        m_nominals = readNominals(m_db);
        prepare();
    }

    void prepare()
    {
        // The statements are prepared once per append and reused by every batch on the same
        // connection.
        if (m_insertRow)
            return;
        m_insertRow.emplace(m_db, "INSERT INTO rows (scale, moment, regId, number, goods, operator, task, taskQuantity, "
                                  "weightGr, tareGr, load) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11) "
                                  "ON CONFLICT DO NOTHING");
        m_archived.emplace(m_db, "SELECT number, goods, operator, task, taskQuantity, weightGr, tareGr FROM rows "
                                 "WHERE scale = ?1 AND moment = ?2 AND regId = ?3");
        // OR IGNORE, together with the table's UNIQUE over every value, stores each differing
        // version only once, however often it arrives.
        m_insertConflict.emplace(m_db, "INSERT OR IGNORE INTO conflicts (scale, moment, regId, number, goods, operator, "
                                       "task, taskQuantity, weightGr, tareGr, load, seenAt) VALUES (?1, ?2, ?3, ?4, ?5, "
                                       "?6, ?7, ?8, ?9, ?10, ?11, ?12)");
    }

    // The dictionaries' ids met in this batch; a rolled-back file may have taken new ones with it.
    void forgetCaches()
    {
        m_scaleIds.clear();
        m_goodsIds.clear();
        m_operatorIds.clear();
        m_taskIds.clear();
        m_goodsInfo.clear();
    }

    struct StringHash {
        using is_transparent = void;
        // The transparent hash lets a lookup use a string_view without building a std::string.
        size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
    };
    using IdMap = std::unordered_map<std::string, qint64, StringHash, std::equal_to<>>;

    // The id of a text (or texts joined by NUL) in a small table, added when new.
    qint64 idOf(IdMap &cache, const std::string &key, const char *select, const char *insert,
                const std::function<void(Statement &)> &bind)
    {
        // A cached id skips both statements. The same bind callback fills the select and the
        // insert, so both must number their parameters alike.
        if (const auto it = cache.find(key); it != cache.end())
            return it->second;
        Statement find(m_db, select);
        bind(find);
        qint64 id;
        if (find.next()) {
            id = find.integer(0);
        } else {
            Statement add(m_db, insert);
            bind(add);
            add.run();
            id = sqlite3_last_insert_rowid(m_db);
        }
        cache.emplace(key, id);
        return id;
    }

    void addRow(const TRegistration &r)
    {
        open();
        const qint64 scale =
            idOf(m_scaleIds, r.scalesCode, "SELECT id FROM scales WHERE code = ?1",
                 "INSERT INTO scales (code) VALUES (?1)", [&](Statement &s) { s.bindStatic(1, r.scalesCode); });
        // The texts and limits are joined with NUL separators, so ("A1","2") and ("A","12") make
        // different keys.
        m_key.assign(r.packCode);
        m_key += '\0';
        m_key += r.packName;
        m_key += '\0';
        m_key += std::to_string(r.minGr);
        m_key += '\0';
        m_key += std::to_string(r.maxGr);
        // Whether the goods is new is checked before idOf caches it; afterwards the answer would
        // always be "known".
        const bool goodsIsNew = m_goodsIds.find(m_key) == m_goodsIds.end();
        const qint64 goods =
            idOf(m_goodsIds, m_key, "SELECT id FROM goods WHERE code = ?1 AND name = ?2 AND minGr = ?3 AND maxGr = ?4",
                 "INSERT INTO goods (code, name, minGr, maxGr) VALUES (?1, ?2, ?3, ?4)", [&](Statement &s) {
                     s.bindStatic(1, r.packCode);
                     s.bindStatic(2, r.packName);
                     s.bind(3, qint64(r.minGr));
                     s.bind(4, qint64(r.maxGr));
                 });
        // m_goodsInfo is cleared together with the id caches, so a goods that falls out of the
        // caches has its info rebuilt here.
        if (goodsIsNew && !m_goodsInfo.count(goods)) {
            const QString code = fromUtf8(r.packCode);
            const auto nominal = m_nominals.find(code);
            // Goods rows of one code and limit pair (other names) share one summary key.
            const auto key =
                m_summaryKeys.try_emplace(std::make_tuple(code, r.minGr, r.maxGr), qint64(m_summaryKeys.size())).first->second;
            m_goodsInfo[goods] = {code, r.minGr, r.maxGr,
                                  summaryNominal(nominal == m_nominals.end() ? std::nullopt
                                                                             : std::optional<qint64>(nominal->second)),
                                  key};
        }
        m_key.assign(r.operatorCode);
        m_key += '\0';
        m_key += r.operatorName;
        const qint64 op = idOf(m_operatorIds, m_key, "SELECT id FROM operators WHERE code = ?1 AND name = ?2",
                               "INSERT INTO operators (code, name) VALUES (?1, ?2)", [&](Statement &s) {
                                   s.bindStatic(1, r.operatorCode);
                                   s.bindStatic(2, r.operatorName);
                               });
        const qint64 task =
            idOf(m_taskIds, r.taskNumber, "SELECT id FROM tasks WHERE number = ?1",
                 "INSERT INTO tasks (number) VALUES (?1)", [&](Statement &s) { s.bindStatic(1, r.taskNumber); });
        // A date that neither parser reads gives moment 0, and the row is filed in hour 0.
        const ReportMoment moment = momentOf(r.date);

        Statement &insert = *m_insertRow;
        const qint64 values[] = {scale, moment,         r.regId,    r.number, goods, op,
                                 task,  r.taskQuantity, r.weightGr, r.tareGr, m_load};
        // The eleven values are bound in the insert's column order, with the load last.
        for (int i = 0; i < 11; ++i)
            insert.bind(i + 1, values[i]);
        insert.run();
        // A change count of 1 means a new identity; only such rows are added to the summaries.
        if (sqlite3_changes(m_db) == 1) {
            ++m_file.added;
            const GoodsInfo &info = m_goodsInfo[goods];
            HourSummary &s = m_fileSums[{info.summaryKey, scale, moment / 3600}];
            // A cell that is still empty takes its goods, scale and hour from the first row that
            // reaches it.
            if (s.count == 0 && s.withoutWeight == 0) {
                s.packCode = info.code;
                s.minGr = info.minGr;
                s.maxGr = info.maxGr;
                s.scalesCode = fromUtf8(r.scalesCode);
                s.hour = moment / 3600;
                s.nominalGr = info.nominal.nominalGr;
            }
            // The row's weight and whether it has a goods code are passed; the nominal decides the
            // deviations.
            addToSummary(s, !r.packCode.empty(), r.weightGr, info.nominal);
            return;
        }
        // The identity is archived already: the same values are a duplicate, others a conflict.
        Statement &archived = *m_archived;
        archived.bind(1, scale);
        archived.bind(2, moment);
        archived.bind(3, qint64(r.regId));
        bool same = false;
        if (archived.next()) {
            same = true;
            // The seven stored columns, number through tareGr, are compared with values[3] to
            // values[9]. The load is left out, so the same row from another load counts as a
            // duplicate.
            for (int i = 0; i < 7; ++i)
                same = same && archived.integer(i) == values[3 + i];
        }
        // The reset is needed before the next row can rebind the same lookup.
        archived.reset();
        if (same) {
            ++m_file.duplicates;
            return;
        }
        ++m_file.conflicts;
        Statement &conflict = *m_insertConflict;
        for (int i = 0; i < 11; ++i)
            conflict.bind(i + 1, values[i]);
        // seenAt records when the differing version arrived.
        conflict.bind(12, Clock::now().toString(Qt::ISODate));
        conflict.run();
    }

    struct GoodsInfo {
        QString code;
        qint32 minGr = 0, maxGr = 0;
        SummaryNominal nominal;
        qint64 summaryKey = 0;
    };
    std::map<std::tuple<QString, qint32, qint32>, qint64> m_summaryKeys;

    sqlite3 *m_db;
    Workstation m_from;
    bool m_inTransaction = false;
    bool m_inFile = false;
    bool m_failed = false;
    QString m_failure;
    // m_load is the load of the open batch; m_lastLoad is the last committed load, or 0 after an
    // undo or before any commit.
    qint64 m_load = 0;
    qint64 m_lastLoad = 0;
    // These are the (code, scale, hour) cells the last commit touched, the ones an undo must
    // recompute.
    std::vector<std::tuple<QString, qint64, qint64>> m_lastCells;
    std::map<QString, qint64> m_nominals;
    // The optionals let prepare() build the statements only once the connection has a transaction.
    std::optional<Statement> m_insertRow, m_archived, m_insertConflict;
    IdMap m_scaleIds, m_goodsIds, m_operatorIds, m_taskIds;
    std::unordered_map<qint64, GoodsInfo> m_goodsInfo;
    std::string m_key;
    SummaryMap m_fileSums, m_batchSums;
    // Counts flow from file to batch at endFile, and from batch to the running total at commit.
    AppendCounts m_file, m_batch, m_lastBatch, m_counts;
};

class EmbeddedArchive final : public JournalArchive
{
public:
    // Connection owns the handle and closes it; m_db is a plain copy for the statements.
    EmbeddedArchive(sqlite3 *db, QString path) : m_connection(db), m_db(db), m_path(std::move(path)) {}

    std::unique_ptr<Append> beginAppend(const Workstation &from) override
    {
        return std::make_unique<EmbeddedAppend>(m_db, from);
    }

    void forEachRow(const RowFilter &filter, const std::function<bool(const ArchivedRow &)> &visit,
                    Progress &progress) override
    {
        const Dictionaries dict(m_db);
        // An empty set means no goods filter; a filter with no archived goods gives {-1}, which
        // matches no row.
        const std::unordered_set<qint64> goods = goodsIdsOf(dict, filter);
        // One range of the rows table per scale, merged by time.
        struct Cursor {
            std::unique_ptr<Statement> query;
            QString code;
        };
        std::vector<Cursor> cursors;
        const std::string sql = std::string("SELECT ") + kRowColumns
                                + " FROM rows WHERE scale = ?1 AND moment >= ?2 AND moment < ?3 ORDER BY moment, regId";
        for (const auto &[id, code] : scalesOf(m_db, filter)) {
            auto query = std::make_unique<Statement>(m_db, sql.c_str());
            query->bind(1, id);
            query->bind(2, filter.from);
            query->bind(3, periodEnd(filter));
            cursors.push_back({std::move(query), code});
        }
        // Used as the priority queue's "less", this comparator makes the top the earliest head,
        // ordered by moment, then scale code, then regId. Two scales at the same second give "S1"
        // before "S2".
        auto later = [&](size_t a, size_t b) {
            const qint64 ma = cursors[a].query->integer(0), mb = cursors[b].query->integer(0);
            if (ma != mb)
                return ma > mb;
            if (cursors[a].code != cursors[b].code)
                return cursors[a].code > cursors[b].code;
            return cursors[a].query->integer(1) > cursors[b].query->integer(1);
        };
        std::priority_queue<size_t, std::vector<size_t>, decltype(later)> heads(later);
        // advance skips rows of goods outside the filter and pushes the cursor only while it still
        // has a row, so an exhausted scale drops out of the merge.
        auto advance = [&](size_t i) {
            while (cursors[i].query->next()) {
                if (goods.empty() || goods.count(cursors[i].query->integer(3))) {
                    heads.push(i);
                    return;
                }
            }
        };
        for (size_t i = 0; i < cursors.size(); ++i)
            advance(i);
        qint64 n = 0;
        while (!heads.empty()) {
            const size_t i = heads.top();
            heads.pop();
            // Every 65536 rows the progress is told the work is still running.
            if (++n % 65536 == 0)
                progress.keepAlive();
            // A visitor returning false ends the walk at once.
            if (!visit(rowFrom(dict, cursors[i].code, *cursors[i].query, 0)))
                return;
            advance(i);
        }
    }

    qint64 countRows(const RowFilter &filter) override
    {
        const Dictionaries dict(m_db);
        const std::unordered_set<qint64> goods = goodsIdsOf(dict, filter);
        qint64 total = 0;
        if (goods.empty() && !filter.goods.isEmpty())
            return 0;
        // Without a goods filter each scale needs one COUNT. With a filter, each row's goods id is
        // read and checked against the set.
        Statement count(m_db, goods.empty()
                                  ? "SELECT COUNT(*) FROM rows WHERE scale = ?1 AND moment >= ?2 AND moment < ?3"
                                  : "SELECT goods FROM rows WHERE scale = ?1 AND moment >= ?2 AND moment < ?3");
        for (const auto &[id, code] : scalesOf(m_db, filter)) {
            count.bind(1, id);
            count.bind(2, filter.from);
            count.bind(3, periodEnd(filter));
            while (count.next())
                total += goods.empty() ? count.integer(0) : qint64(goods.count(count.integer(0)));
            count.reset();
        }
        return total;
    }

    std::vector<HourSummary> summaries(const RowFilter &filter) override
    {
        std::unordered_map<qint64, QString> scaleCodes;
        for (const auto &[id, code] : scalesOf(m_db, filter))
            scaleCodes[id] = code;
        // Summary hours are whole, so any hour that overlaps the period is included: from 7300
        // gives fromHour 2, to 7200 gives toHour 2 (hours below 2), and to 7201 gives toHour 3.
        const qint64 fromHour = filter.from > 0 ? filter.from / 3600 : std::numeric_limits<qint64>::min();
        const qint64 toHour = filter.to > 0 ? (filter.to + 3599) / 3600 : std::numeric_limits<qint64>::max();
        const std::string columns = "SELECT code, hour, scale, minGr, maxGr, nominal, count, sumDeviation, "
                                    "sumSquaredDeviation, min, max, belowMin, aboveMax, belowT1, belowT2, giveAway, "
                                    "withoutWeight FROM summaries ";
        std::map<std::tuple<QString, qint32, qint32>, QString> names;
        {
            // The goods are read in descending id order and later writes win, so each code and
            // limit pair ends up with its lowest id's name, the first one archived.
            Statement g(m_db, "SELECT code, minGr, maxGr, name FROM goods ORDER BY id DESC");
            while (g.next())
                names[std::make_tuple(fromUtf8(g.text(0)), qint32(g.integer(1)), qint32(g.integer(2)))] =
                    fromUtf8(g.text(3));
        }
        std::vector<HourSummary> result;
        auto take = [&](Statement &q) {
            while (q.next()) {
                const auto scale = scaleCodes.find(q.integer(2));
                // Summaries of scales outside the filter are dropped here rather than in SQL.
                if (scale == scaleCodes.end())
                    continue;
                HourSummary s;
                s.packCode = fromUtf8(q.text(0));
                s.hour = q.integer(1);
                s.scalesCode = scale->second;
                s.minGr = qint32(q.integer(3));
                s.maxGr = qint32(q.integer(4));
                if (sqlite3_column_type(q.get(), 5) != SQLITE_NULL)
                    s.nominalGr = q.integer(5);
                s.count = q.integer(6);
                s.sumDeviation = q.integer(7);
                s.sumSquaredDeviation = q.integer(8);
                s.min = qint32(q.integer(9));
                s.max = qint32(q.integer(10));
                s.belowMin = q.integer(11);
                s.aboveMax = q.integer(12);
                s.belowT1 = q.integer(13);
                s.belowT2 = q.integer(14);
                s.giveAway = q.integer(15);
                s.withoutWeight = q.integer(16);
                // A code and limit pair that has no goods row gets an empty name.
                s.packName = names[std::make_tuple(s.packCode, s.minGr, s.maxGr)];
                result.push_back(std::move(s));
            }
        };
        if (filter.goods.isEmpty()) {
            Statement q(m_db, (columns + "WHERE hour >= ?1 AND hour < ?2 ORDER BY hour").c_str());
            q.bind(1, fromHour);
            q.bind(2, toHour);
            take(q);
        } else {
            // One query per goods code, all reusing the same bound period.
            Statement q(m_db, (columns + "WHERE code = ?3 AND hour >= ?1 AND hour < ?2 ORDER BY hour").c_str());
            for (const QString &code : filter.goods) {
                q.bind(1, fromHour);
                q.bind(2, toHour);
                q.bind(3, code);
                take(q);
                q.reset();
            }
        }
        return result;
    }

    std::vector<Conflict> conflicts(const RowFilter &filter) override
    {
        const Dictionaries dict(m_db);
        const std::unordered_set<qint64> goods = goodsIdsOf(dict, filter);
        std::vector<Conflict> result;
        // Each conflict is joined to the archived row of the same identity. The loads join is
        // LEFT, so a conflict still appears when its load row is gone, with an empty host.
        const std::string sql = std::string("SELECT c.moment, c.regId, c.number, c.goods, c.operator, c.task, "
                                            "c.taskQuantity, c.weightGr, c.tareGr, c.seenAt, l.host, r.")
                                + "moment, r.regId, r.number, r.goods, r.operator, r.task, r.taskQuantity, r.weightGr, "
                                  "r.tareGr FROM conflicts c JOIN rows r ON r.scale = c.scale AND r.moment = c.moment "
                                  "AND r.regId = c.regId LEFT JOIN loads l ON l.id = c.load WHERE c.scale = ?1 AND "
                                  "c.moment >= ?2 AND c.moment < ?3 ORDER BY c.moment, c.regId";
        Statement q(m_db, sql.c_str());
        for (const auto &[id, code] : scalesOf(m_db, filter)) {
            q.bind(1, id);
            q.bind(2, filter.from);
            q.bind(3, periodEnd(filter));
            while (q.next()) {
                Conflict c;
                c.incoming = rowFrom(dict, code, q, 0);
                c.seenAt = QDateTime::fromString(fromUtf8(q.text(9)), Qt::ISODate);
                c.host = fromUtf8(q.text(10));
                c.archived = rowFrom(dict, code, q, 11);
                // Column 3 is the incoming goods and column 14 (11 + 3) is the archived goods; a
                // conflict is kept when either of them is in the filter.
                if (goods.empty() || goods.count(q.integer(14)) || goods.count(q.integer(3)))
                    result.push_back(std::move(c));
            }
            q.reset();
        }
        // Each scale's list is already in time order. The stable sort merges the scales into one
        // time order and keeps the order within equal moments.
        std::stable_sort(result.begin(), result.end(), [](const Conflict &a, const Conflict &b) {
            return a.archived.key.moment < b.archived.key.moment;
        });
        return result;
    }

    std::vector<NumberGap> gaps(const RowFilter &filter) override
    {
        std::vector<NumberGap> result;
        Statement q(m_db, "SELECT moment, number FROM rows WHERE scale = ?1 AND moment >= ?2 AND moment < ?3 "
                          "ORDER BY moment, regId");
        for (const auto &[id, code] : scalesOf(m_db, filter)) {
            q.bind(1, id);
            q.bind(2, filter.from);
            q.bind(3, periodEnd(filter));
            bool first = true;
            qint64 lastNumber = 0;
            ReportMoment lastMoment = 0;
            while (q.next()) {
                const ReportMoment moment = q.integer(0);
                const qint64 number = q.integer(1);
                // A gap is reported between consecutive numbers only. With numbers 5, 6 and 9, the
                // gap is 7–8, dated from the moment of 6 to the moment of 9.
                if (!first && number > lastNumber + 1)
                    result.push_back({code, qint32(lastNumber + 1), qint32(number - 1), lastMoment, moment});
                // A lower number starts the count anew; an equal one is the same registration.
                first = false;
                lastNumber = number;
                lastMoment = moment;
            }
            q.reset();
        }
        return result;
    }

    std::map<QString, qint64> nominals() override { return readNominals(m_db); }

    void setNominal(const QString &goodsCode, std::optional<qint64> nominalGr, Progress &progress) override
    {
        // The nominal change and the recomputation commit together, so summaries never disagree
        // with the nominal.
        SqliteRaw::Transaction transaction(m_db);
        if (nominalGr) {
            Statement set(m_db, "INSERT INTO nominals (code, grams) VALUES (?1, ?2) "
                                "ON CONFLICT (code) DO UPDATE SET grams = excluded.grams");
            set.bind(1, goodsCode);
            set.bind(2, *nominalGr);
            set.run();
        } else {
            Statement remove(m_db, "DELETE FROM nominals WHERE code = ?1");
            remove.bind(1, goodsCode);
            remove.run();
        }
        std::vector<std::tuple<QString, qint64, qint64>> cells;
        {
            // The select returns scale and hour, and the tuple stores them after the code in the
            // order recomputeSummaries expects.
            Statement q(m_db, "SELECT DISTINCT scale, hour FROM summaries WHERE code = ?1");
            q.bind(1, goodsCode);
            while (q.next())
                cells.emplace_back(goodsCode, q.integer(0), q.integer(1));
        }
        recomputeSummaries(m_db, cells, progress);
        transaction.commit();
    }

    int retentionMonths() override
    {
        const QString value = metaValue(m_db, "retentionMonths");
        // A missing or unreadable value becomes 0, which the clamp turns into the default.
        return clampRetentionMonths(value.isEmpty() ? 0 : value.toInt());
    }

    int setRetentionMonths(int months) override
    {
        // The returned value is the clamped one, the value actually stored.
        const int stored = clampRetentionMonths(months);
        setMetaValue(m_db, "retentionMonths", QString::number(stored));
        return stored;
    }

    PurgeResult purge(const QDate &today, Progress &progress) override
    {
        PurgeResult result;
        result.cutoff = retentionCutoff(retentionMonths(), today);
        SqliteRaw::Transaction transaction(m_db);
        // Deleting scale by scale makes each delete one range of the rows table's key.
        Statement span(m_db, "SELECT COUNT(*), MIN(moment), MAX(moment) FROM rows WHERE scale = ?1 AND moment < ?2");
        Statement remove(m_db, "DELETE FROM rows WHERE scale = ?1 AND moment < ?2");
        Statement scales(m_db, "SELECT id FROM scales");
        while (scales.next()) {
            progress.keepAlive();
            span.bind(1, scales.integer(0));
            span.bind(2, result.cutoff);
            if (span.next() && span.integer(0) > 0) {
                result.rows += span.integer(0);
                const ReportMoment oldest = span.integer(1), newest = span.integer(2);
                // oldestRemoved is 0 until the first scale that has rows to remove.
                result.oldestRemoved = result.oldestRemoved ? std::min(result.oldestRemoved, oldest) : oldest;
                result.newestRemoved = std::max(result.newestRemoved, newest);
            }
            span.reset();
            remove.bind(1, scales.integer(0));
            remove.bind(2, result.cutoff);
            remove.run();
        }
        Statement summaries(m_db, "DELETE FROM summaries WHERE hour < ?1");
        // The cutoff is a whole number of days in seconds, so cutoff/3600 is an exact hour, and
        // summaries end at the same moment as the rows.
        summaries.bind(1, result.cutoff / 3600);
        summaries.run();
        result.summaries = sqlite3_changes(m_db);
        Statement conflicts(m_db, "DELETE FROM conflicts WHERE moment < ?1");
        conflicts.bind(1, result.cutoff);
        conflicts.run();
        result.conflicts = sqlite3_changes(m_db);
        // The purge day is recorded inside the same transaction as the deletes.
        setMetaValue(m_db, "lastPurge", today.toString(Qt::ISODate));
        transaction.commit();
        return result;
    }

    QDate lastPurgeDay() override { return QDate::fromString(metaValue(m_db, "lastPurge"), Qt::ISODate); }

    ArchiveStatus status() override
    {
        ArchiveStatus s;
        s.backend = QStringLiteral("SQLite");
        s.location = QDir::toNativeSeparators(m_path);
        // Every row counts in exactly one summary, so the summaries give the total at once.
        Statement total(m_db, "SELECT COALESCE(SUM(count + withoutWeight), 0) FROM summaries");
        if (total.next())
            s.rows = total.integer(0);
        Statement conflicts(m_db, "SELECT COUNT(*) FROM conflicts");
        if (conflicts.next())
            s.conflicts = conflicts.integer(0);
        qint64 bytes = 0;
        // The file's size and its write-ahead log's size are added; a missing file counts as 0.
        for (const char *suffix : {"", "-wal"})
            bytes += std::max<qint64>(0, QFileInfo(m_path + QLatin1String(suffix)).size());
        s.bytes = bytes;
        // MIN and MAX give NULL on a scale with no rows, so COUNT(*) > 0 tells real extremes from
        // absent ones.
        Statement span(m_db, "SELECT MIN(moment), MAX(moment), COUNT(*) > 0 FROM rows WHERE scale = ?1");
        // An empty filter selects every scale.
        for (const auto &[id, code] : scalesOf(m_db, {})) {
            span.bind(1, id);
            if (span.next() && span.integer(2)) {
                s.scales << code;
                // first stays 0 until a scale with rows is found.
                s.first = s.first ? std::min(s.first, span.integer(0)) : span.integer(0);
                s.last = std::max(s.last, span.integer(1));
            }
            span.reset();
        }
        s.retentionMonths = retentionMonths();
        s.lastPurge = lastPurgeDay();
        return s;
    }

private:
    static std::unordered_set<qint64> goodsIdsOf(const Dictionaries &dict, const RowFilter &filter)
    {
        std::unordered_set<qint64> ids;
        if (filter.goods.isEmpty())
            return ids;
        for (const auto &[id, g] : dict.goods)
            if (filter.goods.contains(g.code))
                ids.insert(id);
        if (ids.empty())
            ids.insert(-1); // a goods code never archived: nothing matches
        return ids;
    }

    // m_connection is declared first and so destroyed last, after everything that uses the handle.
    Connection m_connection;
    sqlite3 *m_db;
    QString m_path;
};

sqlite3 *openFile(const QString &path)
{
    sqlite3 *raw = nullptr;
    // Unlike the health check, this open creates the file when it is missing.
    const int rc =
        sqlite3_open_v2(QFile::encodeName(path).constData(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    if (rc != SQLITE_OK) {
        const QString message = raw ? QString::fromUtf8(sqlite3_errmsg(raw)) : QString::fromUtf8(sqlite3_errstr(rc));
        sqlite3_close(raw);
        throwUnavailable(path, healthOf(rc), message);
    }
    // Work after startup waits the longer 5 s for locks.
    sqlite3_busy_timeout(raw, kBusyTimeoutMs);
    return raw;
}

// WAL keeps readers and the appending mode apart; FULL makes every commit survive a power cut,
// which costs one sync per batch of a hundred thousand rows.
void prepareSchema(sqlite3 *db, const QString &path)
{
    try {
        SqliteRaw::exec(db, "PRAGMA journal_mode = WAL");
        SqliteRaw::exec(db, "PRAGMA synchronous = FULL");
        // A negative cache size is in KiB, so this asks for 32 MiB.
        SqliteRaw::exec(db, "PRAGMA cache_size = -32768");
        SqliteRaw::Transaction transaction(db);
        for (const char *sql : kSchema)
            SqliteRaw::exec(db, sql);
        const QString version = metaValue(db, "schemaVersion");
        // An older or equal schema version opens as it is; only a newer one is refused.
        if (version.isEmpty())
            setMetaValue(db, "schemaVersion", QString::fromLatin1(kSchemaVersion));
        else if (version.toInt() > QByteArray(kSchemaVersion).toInt())
            throw ArchiveUnavailable(QStringLiteral("Архив %1 записан более новой версией программы (версия схемы %2). "
                                                    "Файл не изменён.")
                                         .arg(QDir::toNativeSeparators(path), version));
        transaction.commit();
    } catch (const ArchiveUnavailable &) {
        // ArchiveUnavailable passes through unchanged. Other errors become ArchiveUnavailable
        // classed by the connection's last SQLite error.
        throw;
    } catch (const VesotrekError &error) {
        throwUnavailable(path, healthOf(sqlite3_extended_errcode(db)), error.text());
    }
}

} // namespace

QString EmbeddedOpening::userMessage() const
{
    // With no backup there is no message, because nothing was moved.
    if (backup.isEmpty())
        return QString();
    return QStringLiteral("Файл архива был повреждён и перенесён в\n%1\nНачат новый архив.")
        .arg(QDir::toNativeSeparators(backup));
}

EmbeddedOpening openEmbeddedArchive(const QString &folder)
{
    EmbeddedOpening opening;
    if (!QDir().mkpath(folder))
        throw ArchiveUnavailable(
            QStringLiteral("Не удалось создать папку архива:\n%1").arg(QDir::toNativeSeparators(folder)));
    // The folder and file name are joined without a separator, so the folder must end with one.
    const QString path = folder + QLatin1String(kArchiveFileName);
    const HealthCheck check = checkFile(path);
    // A busy or unreadable file is refused and left untouched.
    if (check.health == FileHealth::Busy || check.health == FileHealth::Unreadable)
        throwUnavailable(path, check.health, check.message);
    // A damaged file is moved aside and a new archive is created in its place; if the move fails,
    // opening is refused.
    if (check.health == FileHealth::Damaged) {
        opening.backup = moveAside(path);
        if (opening.backup.isEmpty())
            throwUnavailable(path, FileHealth::Unreadable, check.message);
    }
    sqlite3 *raw = openFile(path);
    try {
        prepareSchema(raw, path);
    } catch (...) {
        // The schema failed before EmbeddedArchive took ownership, so the handle is closed here.
        sqlite3_close(raw);
        throw;
    }
    // From here on, the archive's Connection owns the handle.
    opening.archive = std::make_unique<EmbeddedArchive>(raw, path);
    return opening;
}

} // namespace Archive
