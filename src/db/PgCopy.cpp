#include "db/PgCopy.h"

#include "base/Error.h"
#include "db/PgConnection.h"

#include <libpq-fe.h>

#include <charconv>

namespace Pg {

namespace {

// Rows are handed to libpq in pieces of about this size: large enough that the calls cost
// nothing, small enough that the buffer stays small.
constexpr qsizetype kFlushBytes = 256 * 1024;

QString lastMessage(PGconn *conn)
{
    return QString::fromUtf8(PQerrorMessage(conn)).trimmed();
}

} // namespace

CopyIn::CopyIn(const QSqlDatabase &db, const QString &copyStatement)
{
    m_conn = handle(db);
    if (!m_conn)
        throw VesotrekError(QStringLiteral("Нет соединения с сервером архива"));
    PGresult *result = PQexec(m_conn, copyStatement.toUtf8().constData());
    const ExecStatusType status = PQresultStatus(result);
    const QString error = QString::fromUtf8(PQresultErrorMessage(result)).trimmed();
    PQclear(result);
    if (status != PGRES_COPY_IN)
        throw VesotrekError(error.isEmpty() ? lastMessage(m_conn) : error);
    m_open = true;
    m_buffer.reserve(kFlushBytes + 4096);
}

CopyIn::~CopyIn()
{
    if (!m_open || !m_conn)
        return;
    // Cancelled: the server rolls the COPY back and reports an error, which is drained here so
    // the connection is usable (its transaction is then aborted, and its owner rolls it back).
    PQputCopyEnd(m_conn, "cancelled by the program");
    while (PGresult *result = PQgetResult(m_conn))
        PQclear(result);
}

void CopyIn::separate()
{
    if (m_rowStarted)
        m_buffer.append('\t');
    m_rowStarted = true;
}

void CopyIn::appendText(std::string_view text)
{
    separate();
    for (const char c : text) {
        switch (c) {
        case '\\':
            m_buffer.append("\\\\", 2);
            break;
        case '\t':
            m_buffer.append("\\t", 2);
            break;
        case '\n':
            m_buffer.append("\\n", 2);
            break;
        case '\r':
            m_buffer.append("\\r", 2);
            break;
        case '\0':
            break; // PostgreSQL texts cannot hold a zero byte
        default:
            m_buffer.append(c);
        }
    }
}

void CopyIn::appendText(const QString &text)
{
    const QByteArray utf8 = text.toUtf8();
    appendText(std::string_view(utf8.constData(), size_t(utf8.size())));
}

void CopyIn::appendInteger(qint64 value)
{
    separate();
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    m_buffer.append(digits, end - digits);
}

void CopyIn::appendNull()
{
    separate();
    m_buffer.append("\\N", 2);
}

void CopyIn::appendRaw(std::string_view field)
{
    separate();
    m_buffer.append(field.data(), qsizetype(field.size()));
}

void CopyIn::endRow()
{
    m_buffer.append('\n');
    m_rowStarted = false;
    if (m_buffer.size() >= kFlushBytes)
        flush();
}

void CopyIn::flush()
{
    if (m_buffer.isEmpty())
        return;
    if (PQputCopyData(m_conn, m_buffer.constData(), int(m_buffer.size())) != 1)
        fail(lastMessage(m_conn));
    m_buffer.clear();
}

void CopyIn::fail(const QString &what)
{
    // The stream is broken; the destructor must not try to end it again on a dead connection.
    if (PQstatus(m_conn) != CONNECTION_OK)
        m_open = false;
    throw VesotrekError(what);
}

qint64 CopyIn::finish()
{
    flush();
    if (PQputCopyEnd(m_conn, nullptr) != 1)
        fail(lastMessage(m_conn));
    m_open = false;
    qint64 rows = 0;
    QString error;
    while (PGresult *result = PQgetResult(m_conn)) {
        if (PQresultStatus(result) == PGRES_COMMAND_OK)
            rows = QByteArray(PQcmdTuples(result)).toLongLong();
        else if (error.isEmpty())
            error = QString::fromUtf8(PQresultErrorMessage(result)).trimmed();
        PQclear(result);
    }
    if (!error.isEmpty())
        throw VesotrekError(error);
    return rows;
}

} // namespace Pg
