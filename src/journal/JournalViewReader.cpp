#include "journal/JournalViewReader.h"

#include "base/Error.h"

#include <algorithm>

namespace {

constexpr const char *kJournalChanged = "Журнал изменился во время сохранения";

} // namespace

JournalViewReader::JournalViewReader(std::string databaseFile, std::vector<Column> columns, Way way)
    : m_file(std::move(databaseFile)), m_columns(std::move(columns)), m_way(way), m_batches(kQueued),
      m_thread([this] { run(); })
{
}

JournalViewReader::~JournalViewReader()
{
    m_batches.stop();
    m_thread.join();
}

const std::optional<JournalRuns> &JournalViewReader::runs()
{
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [this] { return m_runsKnown || m_finished; });
    if (!m_runsKnown && !m_error.isEmpty())
        throw VesotrekError(m_error);
    return m_runs;
}

std::unique_ptr<JournalRowBatch> JournalViewReader::next()
{
    std::unique_ptr<JournalRowBatch> batch = m_batches.next();
    if (!batch) {
        std::lock_guard lock(m_mutex);
        if (!m_error.isEmpty())
            throw VesotrekError(m_error);
    }
    return batch;
}

void JournalViewReader::run()
{
    QString error;
    std::optional<SqliteRaw::ReadConnection> connection;
    try {
        connection.emplace(m_file);
        if (findRuns(connection->get(), error)) {
            // SQLite hands the rows to this function as it goes over the table
            // ("SELECT count(vesotrek_take(id, columns…))"): that reads a row's columns with
            // less work than stepping a statement and asking for each column. When the caller
            // stopped, the function ends the statement.
            const SqliteRaw::RowFunction takeRow(connection->get(), "vesotrek_take", int(m_columns.size()) + 1,
                                                 [this](const SqliteRaw::Values &row) {
                                                     return appendRow(row) ? 1 : SqliteRaw::RowFunction::kStop;
                                                 });
            m_batch = take();
            error = readRunsInViewOrder(connection->get());
            if (error.isEmpty() && m_batch && m_batch->rows > 0)
                m_batches.push(std::move(m_batch));
        }
    } catch (const VesotrekError &failure) {
        error = failure.text();
    }
    {
        std::lock_guard lock(m_mutex);
        m_error = error;
        m_finished = true;
    }
    m_changed.notify_all();
    m_batches.finish(); // after the error, which next() reads once the batches have ended
    // Closing unmaps the file, which takes a while: the caller uses the last rows meanwhile.
    connection.reset();
}

bool JournalViewReader::findRuns(sqlite3 *db, QString &error)
{
    std::optional<JournalRuns> runs;
    try {
        runs = journalViewRuns(db, kMaxRuns);
    } catch (const VesotrekError &failure) {
        error = failure.text();
        return false;
    }
    if (runs && m_way == Way::Chosen && runs->rowsSpanned() > kSpanBudget * std::max<int64_t>(1, runs->rows()))
        runs.reset();
    std::lock_guard lock(m_mutex);
    m_runs = std::move(runs);
    m_runsKnown = true;
    m_changed.notify_all();
    return m_runs.has_value();
}

bool JournalViewReader::appendRow(const SqliteRaw::Values &row)
{
    const int64_t id = row.integer(0);
    if (m_taken > 0 && id <= m_lastId)
        m_outOfOrder = true;
    m_lastId = id;
    ++m_taken;
    JournalRowBatch &batch = *m_batch;
    const size_t columns = m_columns.size();
    const size_t at = batch.rows * columns;
    batch.values.resize(at + columns);
    batch.sizes.resize(at + columns);
    for (size_t c = 0; c < columns; ++c) {
        const int argument = int(c) + 1;
        if (m_columns[c].integer) {
            batch.values[at + c] = row.integer(argument);
            batch.sizes[at + c] = 0;
        } else {
            const std::string_view text = row.text(argument);
            batch.values[at + c] = int64_t(batch.bytes.size());
            batch.sizes[at + c] = uint32_t(text.size());
            batch.bytes.append(text);
        }
    }
    if (++batch.rows == JournalRowBatch::kRows) {
        if (!m_batches.push(std::move(m_batch)))
            return false;
        m_batch = take();
    }
    return !m_outOfOrder;
}

// Runs a "SELECT count(vesotrek_take(…)) …" to its end: `rows` is how many rows it must give.
// Gives the error met, or nothing; nothing also when the caller stopped.
QString JournalViewReader::takeRows(sqlite3 *db, SqliteRaw::Statement &statement, int64_t rows)
{
    m_taken = 0;
    m_outOfOrder = false;
    const SqliteRaw::Statement::Step step = statement.step();
    if (stopped())
        return QString();
    if (m_outOfOrder)
        return QStringLiteral("Ошибка базы данных: строки журнала прочитаны не по порядку");
    if (step != SqliteRaw::Statement::Step::Row)
        return SqliteRaw::lastError(db);
    // The transaction keeps the rows as the keys were read; a change would be a fault.
    if (m_taken != rows || statement.integer(0) != rows)
        return QString::fromUtf8(kJournalChanged);
    return QString();
}

// The runs one after another, each read over its stretch of ids, so the rows come in the view's
// order. A run that fills its stretch is read without asking for each row. Gives the error met,
// or nothing.
QString JournalViewReader::readRunsInViewOrder(sqlite3 *db)
{
    const JournalRuns &runs = *m_runs;
    // Which rows of a stretch belong to the run being read. SQLite asks for each row of the
    // stretch in id order, so the row is found at the place after the one before.
    uint32_t currentRun = 0;
    int64_t next = 0;  // where the next row is looked for first
    bool lost = false; // a row the keys did not have
    const SqliteRaw::RowFunction rowOfRun(db, "vesotrek_row_of_run", 1, [&](const SqliteRaw::Values &row) {
        const int64_t place = runs.placeOf(row.integer(0), next);
        if (place < 0) {
            lost = true;
            return 0;
        }
        next = place + 1;
        return runs.runOfRow[size_t(place)] == currentRun ? 1 : 0;
    });
    std::string columns = "id";
    for (const Column &column : m_columns)
        columns += ", " + column.name;
    const std::string stretch =
        "SELECT count(vesotrek_take(" + columns + ")) FROM reportTable WHERE id BETWEEN ?1 AND ?2";
    const std::string filtered = stretch + " AND vesotrek_row_of_run(id)";
    std::optional<SqliteRaw::Statement> wholeStretch, filteredStretch;
    try {
        wholeStretch.emplace(db, stretch.c_str());
        filteredStretch.emplace(db, filtered.c_str());
    } catch (const VesotrekError &) {
        return SqliteRaw::lastError(db);
    }
    for (int run = 0; run < runs.runCount() && !stopped(); ++run) {
        const int64_t first = runs.firstRowOfRun[size_t(run)];
        const int64_t last = runs.lastRowOfRun[size_t(run)];
        SqliteRaw::Statement &statement =
            last - first + 1 == runs.rowsPerRun[size_t(run)] ? *wholeStretch : *filteredStretch;
        statement.reset();
        statement.bind(1, qint64(runs.idOf(first)));
        statement.bind(2, qint64(runs.idOf(last)));
        currentRun = uint32_t(run);
        next = first;
        QString error = takeRows(db, statement, runs.rowsPerRun[size_t(run)]);
        if (error.isEmpty() && lost)
            error = QString::fromUtf8(kJournalChanged);
        if (!error.isEmpty())
            return error;
    }
    return QString();
}

std::unique_ptr<JournalRowBatch> JournalViewReader::take()
{
    std::unique_ptr<JournalRowBatch> batch = m_batches.spare();
    batch->columns = int(m_columns.size());
    batch->rows = 0;
    batch->values.clear();
    batch->sizes.clear();
    batch->bytes.clear();
    return batch;
}
