#pragma once

#include <QSqlDatabase>
#include <QString>

#include <sqlite3.h>

#include <string_view>

// Thin helpers over the raw sqlite3 handle of a Qt SQLite connection, for the journal's hot
// paths (the import of half a million rows, the single pass of the reports). Failures throw
// VesotrekError with SQLite's message.
namespace SqliteRaw {

sqlite3 *handle(const QSqlDatabase &db);
void exec(sqlite3 *db, const char *sql);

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
    void reset();

    std::string_view text(int column) const;
    qint64 integer(int column) const { return sqlite3_column_int64(m_stmt, column); }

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

} // namespace SqliteRaw
