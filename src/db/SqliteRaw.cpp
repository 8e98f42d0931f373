/*
 * Thin wrappers over the SQLite C interface, both for connections Qt opened and for ones opened
 * directly. handle takes the sqlite3 pointer out of a Qt connection, and Statement prepares, binds
 * and steps one statement. Transaction rolls back unless committed, while Connection and
 * ReadConnection own an opened file. RowFunction registers a C++ callback as an SQL function for
 * the life of the object. Failures become VesotrekError carrying SQLite's message.
 */
#include "db/SqliteRaw.h"

#include "base/Error.h"

#include <QSqlDriver>
#include <QVariant>

namespace SqliteRaw {

namespace {
[[noreturn]] void fail(sqlite3 *db, const char *what)
{
    throw VesotrekError(
        QStringLiteral("Ошибка базы данных (%1): %2").arg(QString::fromUtf8(what), QString::fromUtf8(sqlite3_errmsg(db))));
}
} // namespace

sqlite3 *handle(const QSqlDatabase &db)
{
    // Qt hands over the driver's handle as a QVariant that names its type; any name but "sqlite3*"
    // means another driver.
    const QVariant v = db.driver()->handle();
    if (!v.isValid() || qstrcmp(v.typeName(), "sqlite3*") != 0)
        throw VesotrekError(QStringLiteral("Ошибка базы данных: соединение не является SQLite"));
    sqlite3 *raw = *static_cast<sqlite3 *const *>(v.data());
    if (!raw)
        throw VesotrekError(QStringLiteral("Ошибка базы данных: соединение закрыто"));
    return raw;
}

void exec(sqlite3 *db, const char *sql)
{
    char *message = nullptr;
    // SQLite allocates the message on failure, so it is copied before being freed.
    if (sqlite3_exec(db, sql, nullptr, nullptr, &message) != SQLITE_OK) {
        const QString text = QString::fromUtf8(message ? message : "");
        sqlite3_free(message);
        throw VesotrekError(QStringLiteral("Ошибка базы данных (%1): %2").arg(QString::fromUtf8(sql), text));
    }
}

std::string fileName(sqlite3 *db)
{
    // The name is null for a connection without a file, such as an in-memory one, and that gives
    // an empty string.
    const char *file = sqlite3_db_filename(db, "main");
    return file ? std::string(file) : std::string();
}

QString lastError(sqlite3 *db)
{
    // A null handle is what sqlite3_open gives when it could not allocate one.
    return QStringLiteral("Ошибка базы данных: %1").arg(QString::fromUtf8(db ? sqlite3_errmsg(db) : "out of memory"));
}

Statement::Statement(sqlite3 *db, const char *sql) : m_db(db)
{
    // A length of -1 makes SQLite read the text up to its terminating zero.
    if (sqlite3_prepare_v2(db, sql, -1, &m_stmt, nullptr) != SQLITE_OK)
        fail(db, sql);
}

Statement::~Statement()
{
    sqlite3_finalize(m_stmt);
}

// Indexes count from 1. SQLITE_TRANSIENT makes SQLite copy the text, so the caller's buffer may go
// away right after.
void Statement::bind(int index, std::string_view utf8)
{
    // A non-null pointer keeps an empty text an empty text (not NULL).
    sqlite3_bind_text(m_stmt, index, utf8.data() ? utf8.data() : "", int(utf8.size()), SQLITE_TRANSIENT);
}

void Statement::bind(int index, const QString &text)
{
    // The length is in bytes, two per UTF-16 unit; a null QString is bound as an empty text, not
    // NULL.
    sqlite3_bind_text16(m_stmt, index,
                        text.isNull() ? static_cast<const void *>(u"") : static_cast<const void *>(text.utf16()),
                        int(text.size() * 2), SQLITE_TRANSIENT);
}

void Statement::bind(int index, qint64 value)
{
    sqlite3_bind_int64(m_stmt, index, value);
}

void Statement::run()
{
    const int rc = sqlite3_step(m_stmt);
    // The statement is reset at once so it can be bound and run again; no row is read.
    sqlite3_reset(m_stmt);
    if (rc != SQLITE_DONE && rc != SQLITE_ROW)
        fail(m_db, sqlite3_sql(m_stmt));
}

// Meant for reading: the caller reads columns after each true and resets when done, since this
// method does not reset.
bool Statement::next()
{
    const int rc = sqlite3_step(m_stmt);
    if (rc == SQLITE_ROW)
        return true;
    if (rc != SQLITE_DONE)
        fail(m_db, sqlite3_sql(m_stmt));
    return false;
}

// Reports a failure as Step::Failed instead of throwing, and does not reset.
Statement::Step Statement::step()
{
    switch (sqlite3_step(m_stmt)) {
    case SQLITE_ROW:
        return Step::Row;
    case SQLITE_DONE:
        return Step::Done;
    default:
        return Step::Failed;
    }
}

void Statement::reset()
{
    sqlite3_reset(m_stmt);
}

std::string_view Statement::text(int column) const
{
    // sqlite3_column_text is called before sqlite3_column_bytes, so the byte count is that of the
    // UTF-8 text; a NULL column gives an empty view.
    const auto *p = reinterpret_cast<const char *>(sqlite3_column_text(m_stmt, column));
    if (!p)
        return {};
    return std::string_view(p, size_t(sqlite3_column_bytes(m_stmt, column)));
}

Transaction::Transaction(sqlite3 *db) : m_db(db)
{
    exec(db, "BEGIN");
}

Transaction::~Transaction()
{
    // m_open turns false only after COMMIT succeeds, so a failed commit is rolled back here;
    // errors of the rollback itself are ignored.
    if (m_open)
        sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
}

void Transaction::commit()
{
    exec(m_db, "COMMIT");
    m_open = false;
}

Connection::Connection(const std::string &file, Mode mode, int busyTimeoutMs)
{
    // ReadOnly never creates the file. NOMUTEX leaves the connection without SQLite's own mutex,
    // so it serves one thread at a time.
    const int flags = (mode == Mode::ReadOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE)
                      | SQLITE_OPEN_NOMUTEX;
    // The busy timeout makes a locked file wait up to busyTimeoutMs before giving SQLITE_BUSY.
    if (sqlite3_open_v2(file.c_str(), &m_db, flags, nullptr) != SQLITE_OK
        || sqlite3_busy_timeout(m_db, busyTimeoutMs) != SQLITE_OK) {
        const QString message = QString::fromUtf8(m_db ? sqlite3_errmsg(m_db) : "out of memory");
        // sqlite3_open_v2 can leave a handle behind even when it fails, and that handle must still
        // be closed.
        sqlite3_close(m_db);
        throw VesotrekError(message);
    }
}

Connection::~Connection()
{
    sqlite3_close(m_db);
}

ReadConnection::ReadConnection(const std::string &file)
{
    try {
        // Waits up to 5000 ms on a lock, and the message gains the same prefix as the other
        // errors.
        m_connection.emplace(file, Connection::Mode::ReadOnly, 5000);
    } catch (const VesotrekError &error) {
        throw VesotrekError(QStringLiteral("Ошибка базы данных: %1").arg(error.text()));
    }
    // Maps up to 1073741824 bytes (1 GiB) of the file. BEGIN keeps the connection's reads in one
    // transaction, so they see one state of the file until it ends.
    if (sqlite3_exec(get(), "PRAGMA mmap_size = 1073741824", nullptr, nullptr, nullptr) != SQLITE_OK
        || sqlite3_exec(get(), "BEGIN", nullptr, nullptr, nullptr) != SQLITE_OK)
        throw VesotrekError(lastError(get()));
}

RowFunction::RowFunction(sqlite3 *db, const char *name, int argumentCount, Callback callback)
    : m_db(db), m_name(name), m_argumentCount(argumentCount), m_callback(std::move(callback))
{
    // The object is the function's user data, so it must outlive every statement that calls the
    // function. SQLITE_DIRECTONLY keeps triggers and views from calling it.
    if (sqlite3_create_function_v2(db, name, argumentCount, SQLITE_UTF8 | SQLITE_DIRECTONLY, this, call, nullptr,
                                   nullptr, nullptr)
        != SQLITE_OK)
        throw VesotrekError(lastError(db));
}

RowFunction::~RowFunction()
{
    // Registering the same name and argument count with no functions removes the function.
    sqlite3_create_function_v2(m_db, m_name.c_str(), m_argumentCount, SQLITE_UTF8, nullptr, nullptr, nullptr, nullptr,
                               nullptr);
}

void RowFunction::call(sqlite3_context *context, int, sqlite3_value **values)
{
    const auto *function = static_cast<const RowFunction *>(sqlite3_user_data(context));
    const int result = function->m_callback(Values(values));
    // kStop makes the running statement fail with the text "stopped"; any other value becomes the
    // function's result.
    if (result == kStop)
        sqlite3_result_error(context, "stopped", -1);
    else
        sqlite3_result_int(context, result);
}

} // namespace SqliteRaw
