#pragma once

#include <QByteArray>
#include <QList>
#include <QSqlDatabase>
#include <QString>

#include <functional>
#include <string_view>

typedef struct pg_result PGresult;

namespace Pg {

// One row of a streamed result, its fields as the server's text.
class StreamedRow
{
public:
    explicit StreamedRow(const PGresult *result) : m_result(result) {}
    bool isNull(int field) const;
    std::string_view text(int field) const;
    QString string(int field) const;
    qint64 integer(int field) const;

private:
    const PGresult *m_result;
};

// Runs one statement on the QPSQL connection's own libpq connection, its values bound by libpq
// ($1, $2, … in the statement; a null QByteArray is SQL NULL), and hands the rows to `visit` one
// at a time as the server sends them, so a year of rows never sits in memory. `visit` returns
// false to stop; the server is then asked to cancel the rest. Throws VesotrekError with the
// server's message.
void streamRows(const QSqlDatabase &db, const QString &statement, const QList<QByteArray> &values,
                const std::function<bool(const StreamedRow &)> &visit);

} // namespace Pg
