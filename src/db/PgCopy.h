#pragma once

#include <QByteArray>
#include <QSqlDatabase>
#include <QString>

#include <string_view>

typedef struct pg_conn PGconn;

namespace Pg {

// Rows streamed into `COPY … FROM STDIN` on the QPSQL connection's own libpq connection. The
// driver runs a batch as one statement per row; COPY sends the rows as one stream, an order of
// magnitude faster. The stream runs inside whatever transaction the connection has open, and no
// QSqlQuery of the connection may be running meanwhile.
//
// Rows are written in COPY's text format: fields separated by a tab, rows ended by a newline,
// texts escaped with appendText(). Any failure throws VesotrekError with the server's message;
// a copy that is destroyed unfinished is cancelled, so the server keeps none of its rows.
class CopyIn
{
public:
    CopyIn(const QSqlDatabase &db, const QString &copyStatement);
    ~CopyIn();
    CopyIn(const CopyIn &) = delete;
    CopyIn &operator=(const CopyIn &) = delete;

    // Appends fields to the current row; the row ends with endRow().
    void appendText(std::string_view text);
    void appendText(const QString &text);
    void appendInteger(qint64 value);
    void appendNull();
    // A field written by the caller in COPY's text format, as is (a timestamp's text, say).
    void appendRaw(std::string_view field);
    void endRow();

    // Ends the stream and waits for the server's verdict; returns the rows it took.
    qint64 finish();

private:
    void separate();
    void flush();
    [[noreturn]] void fail(const QString &what);

    PGconn *m_conn = nullptr;
    QByteArray m_buffer;
    bool m_rowStarted = false;
    bool m_open = false;
};

} // namespace Pg
