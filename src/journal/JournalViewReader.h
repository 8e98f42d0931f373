#pragma once

#include "base/HandOverQueue.h"
#include "db/SqliteRaw.h"
#include "journal/JournalOrder.h"

#include <QString>

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

// Rows of the journal read ahead: each column's integer, or its text (UTF-8) as a place in `bytes`.
struct JournalRowBatch {
    static constexpr size_t kRows = 2048;
    int columns = 0;
    size_t rows = 0;
    std::vector<int64_t> values; // rows × columns: the integer, or the text's start in `bytes`
    std::vector<uint32_t> sizes; // rows × columns: the text's size
    std::string bytes;

    struct Row {
        const JournalRowBatch *batch;
        size_t at;
        // A null gives 0 or an empty text.
        int64_t integer(int column) const { return batch->values[at + size_t(column)]; }
        std::string_view text(int column) const
        {
            return std::string_view(batch->bytes.data() + batch->values[at + size_t(column)],
                                    batch->sizes[at + size_t(column)]);
        }
    };
    Row row(size_t r) const { return {this, r * size_t(columns)}; }
};

// Reads the journal in view order (see JournalOrder.h) on a connection of its own to the
// database file, on a second thread, inside one read transaction: first the order from the keys,
// then the rows, run after run, each run read over its stretch of ids, so that SQLite works on one
// core while the caller uses the rows on the other. The batches go through a short queue and come
// back empty to be filled again, so memory stays a few batches. The caller's connection holds no
// transaction meanwhile.
//
// Some journals are not read this way and the caller lets SQLite sort them instead (runs() gives
// nothing): keys whose order is SQLite's own business (see journalViewRuns), more runs than
// kMaxRuns, or runs spread so thin over the table (scales mixed row by row, many of them) that
// reading them one by one would go over the table more than kSpanBudget times.
class JournalViewReader
{
public:
    // A column of reportTable, read as an integer or as a text.
    struct Column {
        std::string name;
        bool integer = false;
    };
    // How the reader chooses; the tests hold the ways against each other.
    enum class Way { Chosen, AlwaysRunByRun };

    static constexpr int kMaxRuns = 512;
    static constexpr int64_t kSpanBudget = 8;

    JournalViewReader(std::string databaseFile, std::vector<Column> columns, Way way = Way::Chosen);
    ~JournalViewReader();
    JournalViewReader(const JournalViewReader &) = delete;
    JournalViewReader &operator=(const JournalViewReader &) = delete;

    // The view order; nothing when SQLite must sort (the reader then stops). Throws
    // VesotrekError with what the reading thread met.
    const std::optional<JournalRuns> &runs();

    // The next batch, in view order; empty at the end. Throws VesotrekError with what the
    // reading thread met, or when the journal changed while it was read.
    std::unique_ptr<JournalRowBatch> next();
    void giveBack(std::unique_ptr<JournalRowBatch> batch) { m_batches.giveBack(std::move(batch)); }

private:
    static constexpr size_t kQueued = 4;

    void run();
    bool findRuns(sqlite3 *db, QString &error);
    QString readRunsInViewOrder(sqlite3 *db);
    QString takeRows(sqlite3 *db, SqliteRaw::Statement &statement, int64_t rows);
    bool appendRow(const SqliteRaw::Values &values);
    std::unique_ptr<JournalRowBatch> take();
    bool stopped() const { return m_batches.stopped(); }

    const std::string m_file;
    const std::vector<Column> m_columns;
    const Way m_way;
    HandOverQueue<JournalRowBatch> m_batches;
    std::mutex m_mutex; // guards the runs, the error and the end
    std::condition_variable m_changed;
    QString m_error;
    std::optional<JournalRuns> m_runs;
    bool m_runsKnown = false;
    bool m_finished = false;
    // The reading thread's own: the batch being filled and the rows taken by the statement.
    std::unique_ptr<JournalRowBatch> m_batch;
    int64_t m_taken = 0;
    int64_t m_lastId = 0;
    bool m_outOfOrder = false;
    std::thread m_thread; // last: it starts once everything above is ready
};
