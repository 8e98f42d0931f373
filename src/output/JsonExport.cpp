#include "output/JsonExport.h"

#include "base/ChunkedProgress.h"
#include "base/Error.h"
#include "base/HandOverQueue.h"
#include "base/JsonEscape.h"
#include "base/ReplaceFile.h"
#include "base/Windows1251.h"
#include "db/Database.h"
#include "db/SqliteRaw.h"
#include "output/JournalViewOrder.h"

#include <QFile>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include <algorithm>
#include <array>
#include <charconv>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

int g_chunkOverride = 0;
JournalJsonWay g_journalWay = JournalJsonWay::Chosen;
constexpr size_t kFlushBytes = size_t(2) << 20;

enum class ValueKind { Text, Integer };

struct Member {
    const char *key;
    ValueKind kind;
};

// The progress panel shows at once, without a bar until the rows are counted (start()); the bar
// then gets about a thousand steps however many rows there are. The panel is hidden when the
// writer ends, whether it ended well or not.
class RowProgress
{
public:
    explicit RowProgress(Progress &progress) : m_progress(progress)
    {
        m_progress.showProgress(0, QString::fromUtf8(kSavingToJson), false);
    }
    ~RowProgress() { m_progress.hideProgressLater(); }
    RowProgress(const RowProgress &) = delete;
    RowProgress &operator=(const RowProgress &) = delete;

    void start(qint64 rows) { m_steps.emplace(m_progress, rows, QString::fromUtf8(kSavingToJson)); }
    void row() { m_steps->advance(); }
    void finish() { m_steps->finish(); }

private:
    Progress &m_progress;
    std::optional<ChunkedProgress> m_steps;
};

// Writes the file on a thread of its own while the next lines are made: the lines handed over
// are appended in the order given, to a temporary file beside the target that finish() puts in
// place. Lines that must wait for their turn can be parked in a spill file (unnamed, beside the
// target, gone with the writer) and copied into the file later. At most a few buffers are on
// their way at a time, and they come back to be filled again, so memory stays flat. A failed
// write ends the export at the next hand-over or at the end; the target is then left as it was.
//
// The file is made durable before it is put in place. A third thread flushes it to the disk
// while it is written, every kSyncBytes, so that the last flush finds little left to do.
class ChunkFile
{
public:
    explicit ChunkFile(const QString &path)
        : m_targetPath(path), m_thread([this] { run(); }), m_syncer([this] { syncWhileWriting(); })
    {
    }
    ~ChunkFile()
    {
        {
            std::lock_guard lock(m_mutex);
            m_stop = true;
        }
        m_changed.notify_all();
        m_thread.join();
        if (m_syncer.joinable()) // finish() joined it already
            m_syncer.join();
        if (m_out >= 0)
            ::close(m_out);
        if (m_spill >= 0)
            ::close(m_spill);
    }
    ChunkFile(const ChunkFile &) = delete;
    ChunkFile &operator=(const ChunkFile &) = delete;

    // Appends the lines to the file; `lines` comes back empty, with a spare buffer's capacity.
    void flush(std::string &lines) { post(Job::Write, lines, 0, 0); }
    // Parks the lines in the spill file; gives where they start there.
    qint64 spill(std::string &lines)
    {
        const qint64 at = m_spillSize;
        m_spillSize += qint64(lines.size());
        post(Job::Spill, lines, 0, 0);
        return at;
    }
    // Appends to the file what spill() parked at `offset`.
    void copyFromSpill(qint64 offset, qint64 size)
    {
        std::string none;
        post(Job::Copy, none, offset, size);
    }
    // Waits for every write, then puts the file in place; throws when a write failed.
    void finish()
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [this] { return m_jobs.empty() && !m_busy; });
        m_writingDone = true;
        m_changed.notify_all();
        lock.unlock();
        m_syncer.join(); // no flush of its own runs on a file being closed
        lock.lock();
        throwFailure();
        lock.unlock();
        if (!m_target)
            m_target = std::make_unique<ReplaceFile>(m_targetPath); // nothing was written: an empty file
        if (m_out >= 0 && ::close(std::exchange(m_out, -1)) != 0)
            throw VesotrekError(QStringLiteral("Не удалось записать файл %1: %2").arg(m_targetPath, errnoText()));
        m_target->commit();
    }
    const QString &targetPath() const { return m_targetPath; }

private:
    struct Job {
        enum Kind { Write, Spill, Copy } kind;
        std::string bytes;
        qint64 offset = 0;
        qint64 size = 0;
    };
    static constexpr size_t kBuffersOnTheWay = 3;
    static constexpr qint64 kSyncBytes = qint64(32) << 20;

    static QString errnoText() { return QString::fromLocal8Bit(std::strerror(errno)); }

    void throwFailure()
    {
        if (!m_error.isEmpty())
            throw VesotrekError(m_error);
    }

    void post(Job::Kind kind, std::string &bytes, qint64 offset, qint64 size)
    {
        // The temporary file is made here, on the caller's thread, so that a folder where
        // nothing can be created fails at the first hand-over.
        if (!m_target) {
            m_target = std::make_unique<ReplaceFile>(m_targetPath);
            m_tempPath = QFile::encodeName(m_target->tempPath());
        }
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [this] { return m_jobs.size() < kBuffersOnTheWay || !m_error.isEmpty(); });
        throwFailure();
        Job job{kind, std::string(), offset, size};
        job.bytes.swap(bytes);
        m_jobs.push_back(std::move(job));
        if (!m_spare.empty()) {
            bytes.swap(m_spare.back());
            m_spare.pop_back();
        } else if (kind != Job::Copy) {
            bytes.reserve(m_jobs.back().bytes.capacity());
        }
        m_changed.notify_all();
    }

    void run()
    {
        std::unique_lock lock(m_mutex);
        for (;;) {
            m_changed.wait(lock, [this] { return !m_jobs.empty() || m_stop; });
            if (m_jobs.empty())
                return;
            Job job = std::move(m_jobs.front());
            m_jobs.pop_front();
            m_busy = true;
            const bool failed = !m_error.isEmpty();
            lock.unlock();
            QString error = failed ? QString() : perform(job);
            job.bytes.clear();
            lock.lock();
            if (!error.isEmpty() && m_error.isEmpty())
                m_error = error;
            if (job.bytes.capacity() > 0)
                m_spare.push_back(std::move(job.bytes));
            m_writtenInAll = m_written;
            m_busy = false;
            m_changed.notify_all();
        }
    }

    // Flushes the file to the disk whenever kSyncBytes more were written since the last flush,
    // until the writing is done. A failed flush fails the export: the error is not reported
    // again to the last flush, which runs on another descriptor.
    void syncWhileWriting()
    {
        std::unique_lock lock(m_mutex);
        qint64 synced = 0;
        for (;;) {
            m_changed.wait(lock, [&] { return m_stop || m_writingDone || m_writtenInAll - synced >= kSyncBytes; });
            if (m_stop || m_writingDone)
                return;
            const qint64 upTo = m_writtenInAll;
            const int fd = m_out;
            lock.unlock();
            const bool flushed = ::fdatasync(fd) == 0;
            const QString error =
                flushed ? QString() : QStringLiteral("Не удалось записать файл %1: %2").arg(m_targetPath, errnoText());
            lock.lock();
            synced = upTo;
            if (!flushed && m_error.isEmpty())
                m_error = error;
        }
    }

    QString perform(const Job &job)
    {
        if (m_out < 0) {
            m_out = ::open(m_tempPath.constData(), O_WRONLY | O_TRUNC | O_CLOEXEC);
            if (m_out < 0)
                return QStringLiteral("Не удалось открыть файл %1: %2").arg(m_targetPath, errnoText());
        }
        switch (job.kind) {
        case Job::Write:
            if (!writeAll(m_out, job.bytes.data(), job.bytes.size()))
                return QStringLiteral("Не удалось записать файл %1: %2").arg(m_targetPath, errnoText());
            written(qint64(job.bytes.size()));
            return QString();
        case Job::Spill:
            if (m_spill < 0) {
                // Made and unlinked at once: nothing is left behind, whatever happens next.
                QByteArray name = QFile::encodeName(QFileInfo(m_targetPath).absolutePath()) + "/.vesotrek-XXXXXX";
                m_spill = ::mkostemp(name.data(), O_CLOEXEC);
                if (m_spill < 0)
                    return QStringLiteral("Не удалось создать файл в папке %1: %2")
                        .arg(QFileInfo(m_targetPath).absolutePath(), errnoText());
                ::unlink(name.constData());
            }
            if (!writeAll(m_spill, job.bytes.data(), job.bytes.size()))
                return QStringLiteral("Не удалось записать файл в папке %1: %2")
                    .arg(QFileInfo(m_targetPath).absolutePath(), errnoText());
            return QString();
        case Job::Copy:
            if (!copyAll(job.offset, job.size))
                return QStringLiteral("Не удалось записать файл %1: %2").arg(m_targetPath, errnoText());
            written(job.size);
            return QString();
        }
        return QString();
    }

    static bool writeAll(int fd, const char *data, size_t size)
    {
        while (size > 0) {
            const ssize_t n = ::write(fd, data, size);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return false;
            data += n;
            size -= size_t(n);
        }
        return true;
    }

    // The kernel copies between the two files without the bytes coming up to this process; where
    // the file system cannot, they are read and written.
    bool copyAll(qint64 offset, qint64 size)
    {
        loff_t from = offset;
        while (size > 0 && m_copyInKernel) {
            const ssize_t n = ::copy_file_range(m_spill, &from, m_out, nullptr, size_t(size), 0);
            if (n < 0 && errno == EINTR)
                continue;
            if (n > 0) {
                size -= n;
                continue;
            }
            if (n == 0 || errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP)
                m_copyInKernel = false;
            else
                return false;
        }
        std::string buffer;
        while (size > 0) {
            buffer.resize(size_t(std::min<qint64>(size, qint64(1) << 20)));
            const ssize_t n = ::pread(m_spill, buffer.data(), buffer.size(), from);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0 || !writeAll(m_out, buffer.data(), size_t(n)))
                return false;
            from += n;
            size -= n;
        }
        return true;
    }

    void written(qint64 size)
    {
#ifdef Q_OS_LINUX
        // The disk starts taking the bytes now, while the next ones are made, so the flush that
        // makes the file durable before it is put in place has little left to wait for.
        ::sync_file_range(m_out, m_written, size, SYNC_FILE_RANGE_WRITE);
#endif
        m_written += size;
    }

    const QString m_targetPath;
    std::unique_ptr<ReplaceFile> m_target;
    QByteArray m_tempPath;
    int m_out = -1;
    int m_spill = -1;
    qint64 m_spillSize = 0;
    qint64 m_written = 0;
    bool m_copyInKernel = true;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<Job> m_jobs;
    std::vector<std::string> m_spare;
    QString m_error;
    bool m_busy = false;
    bool m_stop = false;
    qint64 m_writtenInAll = 0; // m_written, as the flushing thread may read it
    bool m_writingDone = false;
    std::thread m_thread; // last: they start once everything above is ready
    std::thread m_syncer;
};

// A text of the database (UTF-8) as the inside of a JSON string in Windows-1251. Plain ASCII
// that needs no escape is copied as it is; anything else goes through the program's escaper.
void appendJsonText(std::string &out, std::string_view utf8)
{
    // The common texts (names in Cyrillic and Latin letters, digits, punctuation) are turned into
    // Windows-1251 byte by byte; a text with anything else (a character to escape, one that code
    // page lacks, a longer or broken UTF-8 sequence) goes through the escaper as a whole.
    // Each byte or pair of bytes gives one byte, so the text never outgrows its UTF-8 size.
    const size_t start = out.size();
    out.resize(start + utf8.size());
    char *to = out.data() + start;
    const auto &table = Windows1251::encodingTable();
    const auto *p = reinterpret_cast<const unsigned char *>(utf8.data());
    const auto *end = p + utf8.size();
    while (p < end) {
        const unsigned char u = *p;
        if (u >= 0x20 && u < 0x80 && u != '"' && u != '\\') {
            *to++ = char(u);
            ++p;
            continue;
        }
        if (u >= 0xC2 && u <= 0xDF && p + 1 < end && (p[1] & 0xC0) == 0x80) {
            const quint8 b = table[((u & 0x1Fu) << 6) | (p[1] & 0x3Fu)];
            if (b != 0) {
                *to++ = char(b);
                p += 2;
                continue;
            }
        }
        out.resize(start);
        Windows1251::append(out, JsonEscape(QString::fromUtf8(utf8.data(), qsizetype(utf8.size()))), true);
        return;
    }
    out.resize(size_t(to - out.data()));
}

// "    {" and the member lines of one row (its columns in member order, from a statement standing
// on it or from rows read ahead); the caller closes the object.
template <typename Row>
void appendRow(std::string &lines, const Row &row, const Member *members, int memberCount,
               const std::vector<std::string> &prefixes)
{
    lines += "    {\r\n";
    for (int m = 0; m < memberCount; ++m) {
        lines += prefixes[size_t(m)];
        if (members[m].kind == ValueKind::Integer) {
            // A null field gives 0.
            char digits[24];
            const auto end = std::to_chars(digits, digits + sizeof digits, row.integer(m)).ptr;
            lines.append(digits, size_t(end - digits));
        } else {
            // A null field gives an empty text.
            lines += '"';
            appendJsonText(lines, row.text(m));
            lines += '"';
        }
        lines += m + 1 < memberCount ? ",\r\n" : "\r\n";
    }
}

// More runs than this and the journal is sorted by SQLite instead: each run holds a buffer.
constexpr int kMaxRuns = 512;

constexpr const char *kJournalChanged = "Журнал изменился во время сохранения";

// Rows read ahead from SQLite: each column's integer, or its text as a place in `bytes`.
struct RowBatch {
    static constexpr size_t kRows = 2048;
    int columns = 0;
    size_t rows = 0;
    std::vector<int64_t> values; // rows × columns: the integer, or the text's start in `bytes`
    std::vector<uint32_t> sizes; // rows × columns: the text's size
    std::string bytes;

    struct Row {
        const RowBatch *batch;
        size_t at;
        int64_t integer(int column) const { return batch->values[at + size_t(column)]; }
        std::string_view text(int column) const
        {
            return std::string_view(batch->bytes.data() + batch->values[at + size_t(column)],
                                    batch->sizes[at + size_t(column)]);
        }
    };
    Row row(size_t r) const { return {this, r * size_t(columns)}; }
};

// Reading run by run visits every run's stretch of the table; when that comes to more than this
// many times the journal's rows, the journal is read once and the runs not yet due are spilled.
constexpr int64_t kSpanBudget = 8;

// True when the journal is read run by run, so that its rows come in the view's order.
bool readRunByRun(const JournalRuns &runs)
{
    switch (g_journalWay) {
    case JournalJsonWay::RunByRun:
        return true;
    case JournalJsonWay::Spilled:
        return false;
    default:
        return runs.rowsSpanned() <= kSpanBudget * std::max<int64_t>(1, runs.rows());
    }
}

// Reads the journal on a connection of its own, on a second thread, inside one read transaction:
// first the view order from the keys (see JournalViewOrder.h), then the rows, a batch at a time,
// so SQLite works on one core while the lines are made on the other. The rows come run by run,
// in the view's order, or when the runs lie spread over the whole table, once in id order (see
// readRunByRun). The batches go through a short queue and come back empty to be filled again,
// so memory stays a few batches. The user's connection holds no transaction meanwhile.
class JournalReader
{
public:
    JournalReader(const char *databaseFile, std::string columns, const Member *members, int memberCount)
        : m_file(databaseFile), m_columns(std::move(columns)), m_members(members), m_memberCount(memberCount),
          m_batches(kQueued), m_thread([this] { run(); })
    {
    }
    ~JournalReader()
    {
        m_batches.stop();
        m_thread.join();
    }
    JournalReader(const JournalReader &) = delete;
    JournalReader &operator=(const JournalReader &) = delete;

    // The view order; nothing when SQLite must sort (the reader then stops). Throws what the
    // reading thread met.
    const std::optional<JournalRuns> &runs()
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [this] { return m_runsKnown || m_finished; });
        if (!m_runsKnown && !m_error.isEmpty())
            throw VesotrekError(m_error);
        return m_runs;
    }

    // The next batch; empty at the end. Throws what the reading thread met.
    std::unique_ptr<RowBatch> next()
    {
        std::unique_ptr<RowBatch> batch = m_batches.next();
        if (!batch) {
            std::lock_guard lock(m_mutex);
            if (!m_error.isEmpty())
                throw VesotrekError(m_error);
        }
        return batch;
    }
    void giveBack(std::unique_ptr<RowBatch> batch) { m_batches.giveBack(std::move(batch)); }

private:
    static constexpr size_t kQueued = 4;

    void run()
    {
        sqlite3 *db = nullptr;
        QString error;
        // Only this thread uses the connection: it needs no locking of its own. The file is read
        // through a memory map: the table is gone through more than once (the keys, then the rows
        // run by run), and no page is copied.
        if (sqlite3_open_v2(m_file.c_str(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK
            || sqlite3_busy_timeout(db, 5000) != SQLITE_OK
            || sqlite3_exec(db, "PRAGMA mmap_size = 1073741824", nullptr, nullptr, nullptr) != SQLITE_OK
            || sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr) != SQLITE_OK) {
            error = databaseError(db);
        } else if (!findRuns(db, error)) {
            // SQLite sorts, or the keys could not be read: nothing more to read here.
        } else if (sqlite3_create_function_v2(db, "vesotrek_take", m_memberCount + 1, SQLITE_UTF8 | SQLITE_DIRECTONLY,
                                              this, takeRow, nullptr, nullptr, nullptr)
                   != SQLITE_OK) {
            error = databaseError(db);
        } else {
            m_batch = take();
            error = readRunByRun(*m_runs) ? readRunsInViewOrder(db) : readInIdOrder(db);
            if (error.isEmpty() && m_batch && m_batch->rows > 0)
                m_batches.push(std::move(m_batch));
        }
        {
            std::lock_guard lock(m_mutex);
            m_error = error;
            m_finished = true;
        }
        m_changed.notify_all();
        m_batches.finish(); // after the error, which next() reads once the batches have ended
        // Closing unmaps the file, which takes a while: the last lines are written meanwhile.
        sqlite3_close(db); // ends the read transaction
    }

    static QString databaseError(sqlite3 *db)
    {
        return QStringLiteral("Ошибка базы данных: %1").arg(QString::fromUtf8(db ? sqlite3_errmsg(db) : "out of memory"));
    }

    // SQLite hands the rows to a function of ours as it goes over the table
    // ("SELECT count(vesotrek_take(id, columns…))"): that reads a row's columns with less work
    // than stepping a statement and asking for each column. The function fills the batch and
    // hands it over when full; when the export stopped, it ends the statement with an error.
    static void takeRow(sqlite3_context *context, int, sqlite3_value **values)
    {
        auto *reader = static_cast<JournalReader *>(sqlite3_user_data(context));
        if (!reader->appendRow(values)) {
            sqlite3_result_error(context, "stopped", -1);
            return;
        }
        sqlite3_result_int(context, 1);
    }

    bool appendRow(sqlite3_value **values)
    {
        const int64_t id = sqlite3_value_int64(values[0]);
        if (m_taken > 0 && id <= m_lastId)
            m_outOfOrder = true;
        m_lastId = id;
        ++m_taken;
        RowBatch &batch = *m_batch;
        const size_t at = batch.rows * size_t(m_memberCount);
        batch.values.resize(at + size_t(m_memberCount));
        batch.sizes.resize(at + size_t(m_memberCount));
        for (int m = 0; m < m_memberCount; ++m) {
            sqlite3_value *value = values[m + 1];
            if (m_members[m].kind == ValueKind::Integer) {
                batch.values[at + size_t(m)] = sqlite3_value_int64(value);
                batch.sizes[at + size_t(m)] = 0;
            } else {
                const auto *text = reinterpret_cast<const char *>(sqlite3_value_text(value));
                const int size = text ? sqlite3_value_bytes(value) : 0;
                batch.values[at + size_t(m)] = int64_t(batch.bytes.size());
                batch.sizes[at + size_t(m)] = uint32_t(size);
                batch.bytes.append(text ? text : "", size_t(size));
            }
        }
        if (++batch.rows == RowBatch::kRows) {
            if (!m_batches.push(std::move(m_batch)))
                return false;
            m_batch = take();
        }
        return !m_outOfOrder;
    }

    // Runs a "SELECT count(vesotrek_take(…)) …" to its end: `rows` is how many rows it must
    // give. Gives the error met, or nothing; nothing also when the export stopped.
    QString takeRows(sqlite3 *db, sqlite3_stmt *stmt, int64_t rows)
    {
        m_taken = 0;
        m_outOfOrder = false;
        const int rc = sqlite3_step(stmt);
        if (stopped())
            return QString();
        if (m_outOfOrder)
            return QStringLiteral("Ошибка базы данных: строки журнала прочитаны не по порядку");
        if (rc != SQLITE_ROW)
            return databaseError(db);
        // The transaction keeps the rows as the keys were read; a change would be a fault.
        if (m_taken != rows || sqlite3_column_int64(stmt, 0) != rows)
            return QString::fromUtf8(kJournalChanged);
        return QString();
    }

    bool stopped() const { return m_batches.stopped(); }

    // Every row once, in id order. Gives the error met, or nothing.
    QString readInIdOrder(sqlite3 *db)
    {
        const std::string sql = "SELECT count(vesotrek_take(id, " + m_columns + ")) FROM reportTable";
        sqlite3_stmt *stmt = nullptr;
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK)
            return databaseError(db);
        const QString error = takeRows(db, stmt, m_runs->rows());
        sqlite3_finalize(stmt);
        return error;
    }

    // Which rows of a stretch of the table belong to the run being read. SQLite asks for each
    // row of the stretch in id order, so the row is found at the place after the one before.
    struct RunFilter {
        const JournalRuns *runs = nullptr;
        uint32_t run = 0;
        int64_t next = 0;  // where the next row is looked for first
        bool lost = false; // a row the keys did not have
    };
    static void rowOfRun(sqlite3_context *context, int, sqlite3_value **arguments)
    {
        auto *filter = static_cast<RunFilter *>(sqlite3_user_data(context));
        const int64_t place = filter->runs->placeOf(sqlite3_value_int64(arguments[0]), filter->next);
        if (place < 0) {
            filter->lost = true;
            sqlite3_result_int(context, 0);
            return;
        }
        filter->next = place + 1;
        sqlite3_result_int(context, filter->runs->runOfRow[size_t(place)] == filter->run);
    }

    // The runs one after another, each read over its stretch of ids, so the rows come in the
    // view's order. A run that fills its stretch is read without asking for each row. Gives the
    // error met, or nothing.
    QString readRunsInViewOrder(sqlite3 *db)
    {
        const JournalRuns &runs = *m_runs;
        RunFilter filter{&runs};
        const std::string stretch =
            "SELECT count(vesotrek_take(id, " + m_columns + ")) FROM reportTable WHERE id BETWEEN ?1 AND ?2";
        const std::string filtered = stretch + " AND vesotrek_row_of_run(id)";
        sqlite3_stmt *wholeStmt = nullptr;
        sqlite3_stmt *filteredStmt = nullptr;
        QString error;
        if (sqlite3_create_function_v2(db, "vesotrek_row_of_run", 1, SQLITE_UTF8 | SQLITE_DIRECTONLY, &filter, rowOfRun,
                                       nullptr, nullptr, nullptr)
                != SQLITE_OK
            || sqlite3_prepare_v2(db, stretch.c_str(), -1, &wholeStmt, nullptr) != SQLITE_OK
            || sqlite3_prepare_v2(db, filtered.c_str(), -1, &filteredStmt, nullptr) != SQLITE_OK)
            error = databaseError(db);
        for (int run = 0; error.isEmpty() && run < runs.runCount() && !stopped(); ++run) {
            const int64_t first = runs.firstRowOfRun[size_t(run)];
            const int64_t last = runs.lastRowOfRun[size_t(run)];
            sqlite3_stmt *stmt = last - first + 1 == runs.rowsPerRun[size_t(run)] ? wholeStmt : filteredStmt;
            sqlite3_reset(stmt);
            sqlite3_bind_int64(stmt, 1, runs.idOf(first));
            sqlite3_bind_int64(stmt, 2, runs.idOf(last));
            filter.run = uint32_t(run);
            filter.next = first;
            error = takeRows(db, stmt, runs.rowsPerRun[size_t(run)]);
            if (error.isEmpty() && filter.lost)
                error = QString::fromUtf8(kJournalChanged);
        }
        sqlite3_finalize(wholeStmt);
        sqlite3_finalize(filteredStmt);
        return error;
    }

    // False when there is nothing to read on: SQLite must sort, or the keys failed (`error`).
    bool findRuns(sqlite3 *db, QString &error)
    {
        std::optional<JournalRuns> runs;
        try {
            runs = journalViewRuns(db, kMaxRuns);
        } catch (const VesotrekError &failure) {
            error = failure.text();
            return false;
        }
        std::lock_guard lock(m_mutex);
        m_runs = std::move(runs);
        m_runsKnown = true;
        m_changed.notify_all();
        return m_runs.has_value();
    }

    std::unique_ptr<RowBatch> take()
    {
        std::unique_ptr<RowBatch> batch = m_batches.spare();
        batch->columns = m_memberCount;
        batch->rows = 0;
        batch->values.clear();
        batch->sizes.clear();
        batch->bytes.clear();
        return batch;
    }

    const std::string m_file;
    const std::string m_columns;
    const Member *m_members;
    const int m_memberCount;
    HandOverQueue<RowBatch> m_batches;
    std::mutex m_mutex; // guards the runs, the error and the end
    std::condition_variable m_changed;
    QString m_error;
    std::optional<JournalRuns> m_runs;
    bool m_runsKnown = false;
    // The reading thread's own: the batch being filled and the rows taken by the statement.
    std::unique_ptr<RowBatch> m_batch;
    int64_t m_taken = 0;
    int64_t m_lastId = 0;
    bool m_outOfOrder = false;
    bool m_finished = false;
    std::thread m_thread; // last: it starts once everything above is ready
};

struct JsonLayout {
    const char *arrayName;
    const char *table;
    const char *order;
    const Member *members;
    int memberCount;
    int chunkRows;

    // The members' columns, for a SELECT.
    std::string columns() const
    {
        std::string list;
        for (int m = 0; m < memberCount; ++m) {
            if (m)
                list += ", ";
            // "id" of the journal file is the scale's registration id.
            list += qstrcmp(table, "reportTable") == 0 && qstrcmp(members[m].key, "id") == 0 ? "regId" : members[m].key;
        }
        return list;
    }
    // The member lines' fixed parts, made once.
    std::vector<std::string> prefixes() const
    {
        std::vector<std::string> list;
        for (int m = 0; m < memberCount; ++m)
            list.push_back(std::string("      \"") + members[m].key + "\": ");
        return list;
    }
    std::string opening() const { return std::string("{\r\n  \"") + arrayName + "\": [\r\n"; }
};

constexpr const char *kClosing = "  ]\r\n}\r\n";

// The rows in the order SQLite gives them, one statement with ORDER BY.
void writeJson(const QSqlDatabase &db, const QString &path, RowProgress &steps, const JsonLayout &layout)
{
    const int chunkRows = g_chunkOverride > 0 ? g_chunkOverride : layout.chunkRows;

    // The count only sizes the progress bar: an unreadable table shows an empty one.
    const qint64 total = qMax(0, Db::countRows(db, QLatin1String(layout.table)));

    // Half a million rows are read straight from SQLite, without a QVariant per cell.
    const std::string sql = "SELECT " + layout.columns() + " FROM " + layout.table + " ORDER BY " + layout.order;
    SqliteRaw::Statement rows(SqliteRaw::handle(db), sql.c_str());
    const std::vector<std::string> prefixes = layout.prefixes();

    ChunkFile file(path);
    std::string lines;
    lines.reserve(kFlushBytes + (1 << 16));
    lines += layout.opening();

    steps.start(total);
    qint64 count = 0;
    bool have = rows.next();
    while (have) {
        appendRow(lines, rows, layout.members, layout.memberCount, prefixes);
        steps.row();
        // At the chunk boundaries, and in between whenever the lines held grow large: the file
        // is the same, and memory stays small whatever the rows hold.
        if (count % chunkRows == 0 || lines.size() >= kFlushBytes)
            file.flush(lines);
        ++count;
        have = rows.next();
        lines += have ? "    },\r\n" : "    }\r\n";
    }
    lines += kClosing;
    file.flush(lines);
    file.finish();
    steps.finish();
}

// What the buffers of the runs not yet due hold in all before they go to the spill file.
constexpr size_t kRunBuffersBudget = size_t(8) << 20;

// Puts the rows, met in id order, out in the view's order. The run due next (the head) goes
// straight into the lines for the file; every other run collects its lines in a buffer of its
// own, and a full buffer goes to a spill file beside the target. When the head has had all its
// rows, the next run is due: what it spilled is copied into the file, its buffer follows, and its
// later rows go straight to the file.
class RunAssembler
{
public:
    RunAssembler(const JournalRuns &runs, ChunkFile &file, std::string &lines, int chunkRows)
        : m_remaining(runs.rowsPerRun), m_pending(size_t(runs.runCount())), m_file(file), m_lines(lines),
          m_chunkRows(chunkRows)
    {
        m_blockBytes = g_chunkOverride > 0 ? size_t(g_chunkOverride)
                                           : std::clamp(kRunBuffersBudget / size_t(std::max(1, runs.runCount())),
                                                        size_t(64) << 10, size_t(2) << 20);
    }

    std::string &bufferFor(uint32_t run)
    {
        if (run == m_head)
            return m_lines;
        // Sized once for a whole block, so it never grows by copying.
        std::string &bytes = m_pending[run].bytes;
        if (bytes.capacity() < m_blockBytes)
            bytes.reserve(m_blockBytes + (size_t(1) << 16));
        return bytes;
    }

    // The run due: the one whose rows go straight to the file.
    uint32_t head() const { return m_head; }

    // After a row's lines went to bufferFor(run).
    void rowDone(uint32_t run)
    {
        if (run != m_head) {
            Pending &pending = m_pending[run];
            if (pending.bytes.size() >= m_blockBytes)
                spill(pending);
            --m_remaining[run];
            return;
        }
        if (++m_rowsSinceFlush >= m_chunkRows || m_lines.size() >= kFlushBytes)
            flushLines();
        if (--m_remaining[run] == 0)
            advanceHead();
    }

private:
    struct Block {
        qint64 offset;
        size_t size;
    };
    struct Pending {
        std::string bytes;
        std::vector<Block> blocks;
    };

    void flushLines()
    {
        m_file.flush(m_lines);
        m_rowsSinceFlush = 0;
    }

    void advanceHead()
    {
        while (m_remaining[m_head] == 0 && m_head + 1 < m_remaining.size()) {
            ++m_head;
            Pending &due = m_pending[m_head];
            for (const Block &block : due.blocks) {
                if (!m_lines.empty())
                    flushLines();
                m_file.copyFromSpill(block.offset, qint64(block.size));
            }
            m_lines += due.bytes;
            Pending().bytes.swap(due.bytes);
            due.blocks = {};
            if (m_lines.size() >= kFlushBytes)
                flushLines();
        }
    }

    void spill(Pending &pending)
    {
        const qint64 size = qint64(pending.bytes.size());
        pending.blocks.push_back({m_file.spill(pending.bytes), size_t(size)});
    }

    std::vector<int64_t> m_remaining;
    std::vector<Pending> m_pending;
    ChunkFile &m_file;
    std::string &m_lines;
    int m_chunkRows;
    size_t m_blockBytes;
    uint32_t m_head = 0;
    int m_rowsSinceFlush = 0;
};

// The journal written in the view's order (see JournalViewOrder.h), its rows read run by run or
// once in id order (see JournalReader). False, with nothing written, when the order needs
// SQLite's own sort.
bool writeJournalInRuns(const QSqlDatabase &db, const QString &path, RowProgress &steps, const JsonLayout &layout)
{
    // The second connection needs the database's file; one in memory is sorted by SQLite.
    const char *databaseFile = sqlite3_db_filename(SqliteRaw::handle(db), "main");
    if (!databaseFile || !*databaseFile)
        return false;
    JournalReader reader(databaseFile, layout.columns(), layout.members, layout.memberCount);
    const std::optional<JournalRuns> &runs = reader.runs();
    if (!runs)
        return false;
    // Read run by run, the rows come in the view's order and the run due is always the head.
    const bool inViewOrder = readRunByRun(*runs);
    const std::vector<std::string> prefixes = layout.prefixes();

    ChunkFile file(path);
    std::string lines;
    lines.reserve(kFlushBytes + (1 << 16));
    lines += layout.opening();
    RunAssembler assembler(*runs, file, lines, g_chunkOverride > 0 ? g_chunkOverride : layout.chunkRows);

    steps.start(runs->rows());
    int64_t place = 0; // rows so far; read in id order, also the row's place in that order
    while (std::unique_ptr<RowBatch> batch = reader.next()) {
        for (size_t r = 0; r < batch->rows; ++r) {
            // The transaction keeps the rows as the keys were read; a change would be a fault.
            if (place >= runs->rows())
                throw VesotrekError(QString::fromUtf8(kJournalChanged));
            const uint32_t run = inViewOrder ? assembler.head() : runs->runOfRow[size_t(place)];
            const bool last = inViewOrder ? place + 1 == runs->rows() : place == runs->lastRow;
            std::string &out = assembler.bufferFor(run);
            appendRow(out, batch->row(r), layout.members, layout.memberCount, prefixes);
            out += last ? "    }\r\n" : "    },\r\n";
            assembler.rowDone(run);
            steps.row();
            ++place;
        }
        reader.giveBack(std::move(batch));
    }
    if (place != runs->rows())
        throw VesotrekError(QString::fromUtf8(kJournalChanged));
    lines += kClosing;
    file.flush(lines);
    file.finish();

    steps.finish();
    return true;
}

const Member kJournalMembers[] = {
    {"scalesCode", ValueKind::Text},      {"id", ValueKind::Integer},        {"datetime", ValueKind::Text},
    {"operatorCode", ValueKind::Text},    {"operatorName", ValueKind::Text}, {"taskNumber", ValueKind::Text},
    {"taskQuantity", ValueKind::Integer}, {"packCode", ValueKind::Text},     {"packName", ValueKind::Text},
    {"weightGr", ValueKind::Integer},     {"minGr", ValueKind::Integer},     {"maxGr", ValueKind::Integer},
    {"tareGr", ValueKind::Integer},
};

const Member kGoodsReportMembers[] = {
    {"operatorCode", ValueKind::Text},    {"operatorName", ValueKind::Text},  {"sumWeight", ValueKind::Text},
    {"quantity", ValueKind::Text},        {"averageWeight", ValueKind::Text}, {"percentDownweight", ValueKind::Text},
    {"percentUpweight", ValueKind::Text},
};

const Member kOperatorReportMembers[] = {
    {"packCode", ValueKind::Text},        {"packName", ValueKind::Text},      {"sumWeight", ValueKind::Text},
    {"quantity", ValueKind::Text},        {"averageWeight", ValueKind::Text}, {"percentDownweight", ValueKind::Text},
    {"percentUpweight", ValueKind::Text},
};

} // namespace

void setJsonChunkSizeForTests(int rows)
{
    g_chunkOverride = rows;
}

void setJournalJsonWayForTests(JournalJsonWay way)
{
    g_journalWay = way;
}

void ExportJournalJson(const QSqlDatabase &db, const QString &path, Progress &progress)
{
    const JsonLayout layout{"reportTable",
                            "reportTable",
                            "scalesCode, number, id",
                            kJournalMembers,
                            int(std::size(kJournalMembers)),
                            kJournalJsonChunk};
    // The panel is up while the keys are read.
    RowProgress steps(progress);
    // Sorting half a million rows is most of SQLite's work here; the view's order is cheaper to
    // work out from the keys alone, and SQLite sorts only what that cannot take.
    if (g_journalWay != JournalJsonWay::SortedByDatabase && writeJournalInRuns(db, path, steps, layout))
        return;
    writeJson(db, path, steps, layout);
}

void ExportGoodsReportJson(const QSqlDatabase &db, const QString &path, Progress &progress)
{
    RowProgress steps(progress);
    writeJson(db, path, steps,
              {"packTable", "reportGoods", "id", kGoodsReportMembers, int(std::size(kGoodsReportMembers)),
               kReportJsonChunk});
}

void ExportOperatorReportJson(const QSqlDatabase &db, const QString &path, Progress &progress)
{
    RowProgress steps(progress);
    writeJson(db, path, steps,
              {"operatorTable", "reportOperators", "id", kOperatorReportMembers, int(std::size(kOperatorReportMembers)),
               kReportJsonChunk});
}

QString ReportKindCaption(ReportKind kind)
{
    switch (kind) {
    case ReportKind::Journal:
        return QStringLiteral("Журнал взвешиваний");
    case ReportKind::GoodsReport:
        return QStringLiteral("Отчет по товарам");
    case ReportKind::OperatorReport:
        return QStringLiteral("Отчет по операторам");
    }
    return QString();
}

QString ProposedReportFileName(ReportKind kind, const QDate &startDate, const QTime &startTime, const QDate &endDate,
                               const QTime &endTime)
{
    const QString dateFormat = QStringLiteral("yyyy-MM-dd");
    const QString timeFormat = QStringLiteral("HH-mm-ss");
    return ReportKindCaption(kind) + QStringLiteral(" с ") + startDate.toString(dateFormat) + QLatin1Char(' ')
           + startTime.toString(timeFormat) + QStringLiteral(" по ") + endDate.toString(dateFormat) + QLatin1Char(' ')
           + endTime.toString(timeFormat);
}

SaveDialogSettings SaveDialogSettingsFor(SaveFormat format)
{
    // The type filter names the format; its pattern makes the dialog list only such files.
    if (format == SaveFormat::Spreadsheet)
        return {QStringLiteral("Сохранить файл Excel"), QStringLiteral("xlsx"),
                QStringLiteral("Файл в формате Excel (*.xlsx)")};
    return {QStringLiteral("Сохранить файл JSON"), QStringLiteral("json"),
            QStringLiteral("Файл в формате JSON (*.json)")};
}

bool SaveWriteTest(const QString &path)
{
    // The file is written under a temporary name in its folder and renamed: what must be
    // possible is creating a file there. A file already there stays untouched until then.
    if (path.isEmpty())
        return false;
    try {
        ReplaceFile probe(path);
    } catch (const VesotrekError &) {
        return false;
    }
    return true;
}
