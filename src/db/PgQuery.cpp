/*
 * Streams the rows of one parameterised statement through libpq's single-row mode, bypassing the
 * driver's own query layer. streamRows sends the statement and hands each row to the caller as a
 * StreamedRow, which reads its fields straight from libpq's result. Before it returns or throws,
 * it drains the connection so the connection can take its next statement. A StreamedRow is valid
 * only inside the visit call, since its result is cleared right after.
 */
#include "db/PgQuery.h"

#include "base/Error.h"
#include "db/PgConnection.h"

#include <libpq-fe.h>

#include <charconv>
#include <vector>

namespace Pg {

bool StreamedRow::isNull(int field) const
{
    // A single-row result holds its one row at index 0.
    return PQgetisnull(m_result, 0, field);
}

std::string_view StreamedRow::text(int field) const
{
    // A NULL field reads as an empty text here; isNull tells it apart from an empty string.
    return {PQgetvalue(m_result, 0, field), size_t(PQgetlength(m_result, 0, field))};
}

QString StreamedRow::string(int field) const
{
    const std::string_view value = text(field);
    return QString::fromUtf8(value.data(), qsizetype(value.size()));
}

qint64 StreamedRow::integer(int field) const
{
    const std::string_view value = text(field);
    qint64 result = 0;
    // A failed parse leaves 0: a NULL or non-numeric field gives 0, and "42" gives 42.
    std::from_chars(value.data(), value.data() + value.size(), result);
    return result;
}

void streamRows(const QSqlDatabase &db, const QString &statement, const QList<QByteArray> &values,
                const std::function<bool(const StreamedRow &)> &visit)
{
    PGconn *conn = handle(db);
    if (!conn)
        throw VesotrekError(QStringLiteral("Нет соединения с сервером архива"));
    std::vector<const char *> params;
    params.reserve(size_t(values.size()));
    // The QByteArrays outlive the send, so their data pointers stay valid. A null one becomes a
    // null pointer, which libpq sends as SQL NULL.
    for (const QByteArray &value : values)
        params.push_back(value.isNull() ? nullptr : value.constData());
    // Parameters and results are both text. Single-row mode has to be set right after sending,
    // before the first PQgetResult.
    if (!PQsendQueryParams(conn, statement.toUtf8().constData(), int(params.size()), nullptr, params.data(), nullptr,
                           nullptr, 0)
        || !PQsetSingleRowMode(conn))
        throw VesotrekError(QString::fromUtf8(PQerrorMessage(conn)).trimmed());

    QString error;
    bool wanted = true;
    while (PGresult *result = PQgetResult(conn)) {
        const ExecStatusType status = PQresultStatus(result);
        // Rows that arrive after a stop or an error are read and dropped, never visited.
        if (status == PGRES_SINGLE_TUPLE && wanted && error.isEmpty()) {
            try {
                wanted = visit(StreamedRow(result));
            } catch (...) {
                PQclear(result);
                // Nothing more is wanted; the rest must still be read before the connection serves
                // another statement.
                if (PGcancel *cancel = PQgetCancel(conn)) {
                    char buffer[256];
                    PQcancel(cancel, buffer, sizeof buffer);
                    PQfreeCancel(cancel);
                }
                while (PGresult *rest = PQgetResult(conn))
                    PQclear(rest);
                // The caller's exception goes on only once the connection has been drained.
                throw;
            }
            // Cancel is only a request: rows already sent still arrive and are dropped by the
            // loop. The error the cancel causes is ignored because wanted is false.
            if (!wanted) {
                if (PGcancel *cancel = PQgetCancel(conn)) {
                    char buffer[256];
                    PQcancel(cancel, buffer, sizeof buffer);
                    PQfreeCancel(cancel);
                }
            }
        } else if (status != PGRES_SINGLE_TUPLE && status != PGRES_TUPLES_OK && error.isEmpty() && wanted) {
            // Only the first error is kept, and the loop still reads to the end.
            error = QString::fromUtf8(PQresultErrorMessage(result)).trimmed();
        }
        PQclear(result);
    }
    if (!error.isEmpty())
        throw VesotrekError(error);
}

} // namespace Pg
