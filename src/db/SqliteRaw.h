#pragma once

#include <QSqlDatabase>
#include <QString>

#include <sqlite3.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>

// Thin helpers over the raw sqlite3 handle of a Qt SQLite connection, for the journal's hot
// paths (the import of half a million rows, the single pass of the reports, the JSON export's
// reader). Everything else runs its statements through db/Statement.h. Failures throw
// VesotrekError with SQLite's message.
namespace SqliteRaw {

sqlite3 *handle(const QSqlDatabase &db);
void exec(sqlite3 *db, const char *sql);
// The path of the connection's main database file; empty for a database in memory.
std::string fileName(sqlite3 *db);
// "Ошибка базы данных: " and the connection's last error.
QString lastError(sqlite3 *db);

class Statement
{
public:
    Statement(sqlite3 *db, const char *sql);
    ~Statement();
    Statement(const Statement &) = delete;
    Statement &operator=(const Statement &) = delete;

    sqlite3_stmt *get() const { return m_stmt; }
    // Binds (1-based index); the text is copied by SQLite.
    void bind(int index, std::string_view utf8);
    // Binds without a copy: the bytes must stay unchanged until the statement has run.
    void bindStatic(int index, std::string_view utf8)
    {
        sqlite3_bind_text(m_stmt, index, utf8.data() ? utf8.data() : "", int(utf8.size()), SQLITE_STATIC);
    }
    void bind(int index, const QString &text);
    void bind(int index, qint64 value);
    // Runs a statement that returns no rows, then resets it for the next use.
    void run();
    // Steps a query: true while a row is ready.
    bool next();
    // Steps a query without throwing, for a caller that first asks whether it stopped the
    // statement itself (see RowFunction).
    enum class Step { Row, Done, Failed };
    Step step();
    void reset();

    std::string_view text(int column) const;
    qint64 integer(int column) const { return sqlite3_column_int64(m_stmt, column); }
    bool isNull(int column) const { return sqlite3_column_type(m_stmt, column) == SQLITE_NULL; }

private:
    sqlite3 *m_db;
    sqlite3_stmt *m_stmt = nullptr;
};

// A transaction that is rolled back unless committed (an error thrown half-way through a
// report leaves the report tables as they were).
class Transaction
{
public:
    explicit Transaction(sqlite3 *db);
    ~Transaction();
    void commit();

private:
    sqlite3 *m_db;
    bool m_open = true;
};

// A connection of its own to a database file, apart from the program's Qt connection: for a
// reader on another thread, or a small file of the program's beside the database. One thread
// uses it at a time, so it has no mutex of SQLite's own; a locked file is waited for up to
// busyTimeoutMs.
class Connection
{
public:
    enum class Mode { ReadOnly, ReadWriteCreate };
    // Throws VesotrekError with SQLite's own message when the file cannot be opened.
    Connection(const std::string &file, Mode mode, int busyTimeoutMs);
    ~Connection();
    Connection(const Connection &) = delete;
    Connection &operator=(const Connection &) = delete;

    sqlite3 *get() const { return m_db; }

private:
    sqlite3 *m_db = nullptr;
};

// A connection for a reader on another thread: read only, the file read through a memory map (a
// table gone through more than once is not copied page by page), and one read transaction open
// from the start to the end, so that everything read sees the same rows. The connection of the
// window holds no transaction meanwhile.
class ReadConnection
{
public:
    // Throws VesotrekError when the file cannot be opened or read.
    explicit ReadConnection(const std::string &file);
    ~ReadConnection() = default; // closing ends the read transaction

    sqlite3 *get() const { return m_connection->get(); }

private:
    std::optional<Connection> m_connection;
};

// The arguments SQLite hands a RowFunction for one row.
class Values
{
public:
    explicit Values(sqlite3_value **values) : m_values(values) {}
    bool isNull(int index) const { return sqlite3_value_type(m_values[index]) == SQLITE_NULL; }
    bool isInteger(int index) const { return sqlite3_value_type(m_values[index]) == SQLITE_INTEGER; }
    bool isText(int index) const { return sqlite3_value_type(m_values[index]) == SQLITE_TEXT; }
    qint64 integer(int index) const { return sqlite3_value_int64(m_values[index]); }
    // The text as UTF-8; empty for a null.
    std::string_view text(int index) const
    {
        const auto *bytes = reinterpret_cast<const char *>(sqlite3_value_text(m_values[index]));
        return bytes ? std::string_view(bytes, size_t(sqlite3_value_bytes(m_values[index]))) : std::string_view();
    }

private:
    sqlite3_value **m_values;
};

// A function of the program that SQLite calls for each row of a statement such as
// "SELECT count(name(id, columns…)) FROM table": reading a table this way costs less than
// stepping a statement row by row and asking for each column. The callback gives the function's
// value for the row, or kStop to end the statement with an error (the caller knows why). The
// function belongs to the connection while the object lives, and only SQL text of the program
// can call it.
class RowFunction
{
public:
    static constexpr int kStop = -1;
    using Callback = std::function<int(const Values &)>;

    // Throws VesotrekError when SQLite refuses the function.
    RowFunction(sqlite3 *db, const char *name, int argumentCount, Callback callback);
    ~RowFunction();
    RowFunction(const RowFunction &) = delete;
    RowFunction &operator=(const RowFunction &) = delete;

private:
    static void call(sqlite3_context *context, int, sqlite3_value **values);

    sqlite3 *m_db;
    std::string m_name;
    int m_argumentCount;
    Callback m_callback;
};

} // namespace SqliteRaw
