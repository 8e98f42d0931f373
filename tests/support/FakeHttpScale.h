/*
 * Serves one canned HTTP answer per connection on a loopback address, inside the test's event
 * loop. Bytes are gathered per socket until the header end appears; that request is recorded once
 * and answered after delayMs, unless silent is set. The answer is either rawAnswer byte for byte,
 * or a status line, JSON content type, Connection: close and the body, sent with Content-Length or
 * in chunks, after which the socket is closed.
 */
#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

// A scale's HTTP side on a loopback address, run by the test's event loop: answers every request
// with the status and body it is given, after an optional delay, or never.
class FakeHttpScale : public QObject
{
public:
    int code = 200;
    QByteArray reason = "OK";
    QByteArray body;
    bool chunked = false;
    bool silent = false;  // accept, read, never answer
    QByteArray rawAnswer; // when set, written byte for byte in place of the answer above
    int delayMs = 0;
    // Each connection's bytes as buffered when its header end was first seen, in arrival order.
    QList<QByteArray> requests;

    bool listen(const QString &address, quint16 port = 0)
    {
        connect(&m_server, &QTcpServer::newConnection, this, [this] { accept(); });
        return m_server.listen(QHostAddress(address), port);
    }
    QString connection() const
    {
        return m_server.serverAddress().toString() + QLatin1Char(':') + QString::number(m_server.serverPort());
    }

private:
    void accept()
    {
        while (QTcpSocket *socket = m_server.nextPendingConnection()) {
            // One heap buffer per socket, freed when the socket is destroyed, because readyRead
            // may deliver the header in pieces.
            auto *buffer = new QByteArray;
            connect(socket, &QObject::destroyed, [buffer] { delete buffer; });
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            connect(socket, &QTcpSocket::readyRead, this, [this, socket, buffer] {
                *buffer += socket->readAll();
                const qsizetype end = buffer->indexOf("\r\n\r\n");
                // Only the first complete header on a connection is recorded and answered; later
                // data is appended but ignored.
                if (end < 0 || socket->property("seen").toBool())
                    return;
                socket->setProperty("seen", true);
                requests << *buffer;
                if (silent)
                    return;
                // A disconnect deletes the socket, possibly before the delay ends; QPointer skips
                // the answer in that case.
                QPointer<QTcpSocket> guard(socket);
                QTimer::singleShot(delayMs, this, [this, guard] {
                    if (guard)
                        answer(guard);
                });
            });
        }
    }
    void answer(QTcpSocket *socket)
    {
        if (!rawAnswer.isEmpty()) {
            socket->write(rawAnswer);
            socket->disconnectFromHost();
            return;
        }
        QByteArray response = "HTTP/1.1 " + QByteArray::number(code) + ' ' + reason + "\r\n";
        response += "Content-Type: application/json\r\nConnection: close\r\n";
        if (chunked) {
            response += "Transfer-Encoding: chunked\r\n\r\n";
            // Chunk sizes are written in hex: a 15-byte body goes out as chunks of 7, 7 and 1,
            // then the zero-size end chunk.
            for (qsizetype i = 0; i < body.size(); i += 7) {
                const QByteArray part = body.mid(i, 7);
                response += QByteArray::number(part.size(), 16) + "\r\n" + part + "\r\n";
            }
            response += "0\r\n\r\n";
        } else {
            response += "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
        }
        socket->write(response);
        socket->disconnectFromHost();
    }
    QTcpServer m_server;
};
