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
    if (sqlite3_exec(db, sql, nullptr, nullptr, &message) != SQLITE_OK) {
        const QString text = QString::fromUtf8(message ? message : "");
        sqlite3_free(message);
        throw VesotrekError(QStringLiteral("Ошибка базы данных (%1): %2").arg(QString::fromUtf8(sql), text));
    }
}

Statement::Statement(sqlite3 *db, const char *sql) : m_db(db)
{
    if (sqlite3_prepare_v2(db, sql, -1, &m_stmt, nullptr) != SQLITE_OK)
        fail(db, sql);
}

Statement::~Statement()
{
    sqlite3_finalize(m_stmt);
}

void Statement::bind(int index, std::string_view utf8)
{
    // A non-null pointer keeps an empty text an empty text (not NULL).
    sqlite3_bind_text(m_stmt, index, utf8.data() ? utf8.data() : "", int(utf8.size()), SQLITE_TRANSIENT);
}

void Statement::bind(int index, const QString &text)
{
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
    sqlite3_reset(m_stmt);
    if (rc != SQLITE_DONE && rc != SQLITE_ROW)
        fail(m_db, sqlite3_sql(m_stmt));
}

bool Statement::next()
{
    const int rc = sqlite3_step(m_stmt);
    if (rc == SQLITE_ROW)
        return true;
    if (rc != SQLITE_DONE)
        fail(m_db, sqlite3_sql(m_stmt));
    return false;
}

void Statement::reset()
{
    sqlite3_reset(m_stmt);
}

std::string_view Statement::text(int column) const
{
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
    if (m_open)
        sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
}

void Transaction::commit()
{
    exec(m_db, "COMMIT");
    m_open = false;
}

} // namespace SqliteRaw
