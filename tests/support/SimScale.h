#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// Runs the simulated scale (vesotrek-scale-sim) for one test. Each instance listens on its own
// loopback address, by default a random one in 127.64.0.0/10, so tests that run side by side (and
// other people's test runs on the same machine) never meet; when the address turns out to be
// taken, start() tries another. start() returns once the simulator listens; the destructor stops
// it. Everything posted to it is recorded in a temporary folder the test can read back.
class SimScale
{
public:
    // extraArgs: further command-line options, e.g. {"--code", "0"} or {"--status-for", "get_scalesInfo=404"}.
    explicit SimScale(QStringList extraArgs = {}, QString address = QString(), quint16 port = 5001);
    ~SimScale();
    SimScale(const SimScale &) = delete;
    SimScale &operator=(const SimScale &) = delete;

    bool start(int timeoutMs = 10000);
    void stop();

    QString address() const { return m_address; }
    quint16 port() const { return m_port; }
    QString connection() const; // address:port, as the register stores it
    QString recordDir() const { return m_records.path(); }
    QString errorText() const { return m_error; }

    // The request lines the simulator has written so far, in order.
    QStringList requestLog() const;
    // The files posted so far, in order: (file name as posted, bytes).
    QList<QPair<QString, QByteArray>> postedFiles() const;

    // A loopback address no simulator of this process has used yet (random, 127.64.0.0/10).
    static QString freshAddress();
    // An address on which nothing listens, for "refused" cases.
    static QString unusedAddress() { return freshAddress(); }

private:
    bool startOnce(int timeoutMs);

    QStringList m_args;
    QString m_address;
    bool m_addressGiven;
    quint16 m_port;
    QTemporaryDir m_records;
    QProcess m_process;
    QString m_error;
};
