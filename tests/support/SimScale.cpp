/*
 * Starts the simulated scale as a child process on a loopback address and port, waits until it
 * reports READY, and later reads back what it recorded in its temporary folder. start() picks a
 * fresh address for each attempt unless one was given, and retries only on a bind failure.
 * startOnce() launches the program and waits for it to be ready. stop() kills the process and is
 * also run by the destructor.
 */
#include "SimScale.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QMutex>
#include <QRandomGenerator>
#include <QSet>

SimScale::SimScale(QStringList extraArgs, QString address, quint16 port)
    : m_args(std::move(extraArgs)), m_address(std::move(address)), m_addressGiven(!m_address.isEmpty()), m_port(port)
{
}

SimScale::~SimScale()
{
    stop();
}

QString SimScale::connection() const
{
    return m_address + QLatin1Char(':') + QString::number(m_port);
}

QString SimScale::freshAddress()
{
    // Static and locked, so every SimScale in the process shares one set of handed-out addresses,
    // even across threads.
    static QMutex mutex;
    static QSet<QString> used;
    QMutexLocker lock(&mutex);
    for (;;) {
        const quint32 r = QRandomGenerator::global()->generate();
        // Second octet 64 to 253, third 0 to 255, fourth 1 to 254; for r = 0x00010203 this gives
        // 127.65.2.4.
        const QString address =
            QStringLiteral("127.%1.%2.%3").arg(64 + (r >> 16) % 190).arg((r >> 8) & 0xFF).arg(1 + (r & 0xFF) % 254);
        if (!used.contains(address)) {
            used.insert(address);
            return address;
        }
    }
}

bool SimScale::start(int timeoutMs)
{
    // Up to five attempts; a given address is tried only once, since no other can be picked in its
    // place.
    for (int attempt = 0; attempt < 5; ++attempt) {
        if (!m_addressGiven)
            m_address = freshAddress();
        if (startOnce(timeoutMs))
            return true;
        // Only a bind failure on a random address earns another try; any other error ends the
        // attempts at once.
        if (m_addressGiven || !m_error.contains(QStringLiteral("cannot bind")))
            return false;
    }
    return false;
}

bool SimScale::startOnce(int timeoutMs)
{
    m_error.clear();
    // The program path is fixed at build time; when it is empty there is no simulator to run.
    const QString program = QStringLiteral(VESOTREK_SCALE_SIM_PATH);
    if (program.isEmpty()) {
        m_error = QStringLiteral("the simulated scale was not built");
        return false;
    }
    QStringList args{QStringLiteral("--address"),    m_address,       QStringLiteral("--port"), QString::number(m_port),
                     QStringLiteral("--record-dir"), m_records.path()};
    args += m_args;
    m_process.setProgram(program);
    m_process.setArguments(args);
    m_process.setProcessChannelMode(QProcess::SeparateChannels);
    m_process.start();
    if (!m_process.waitForStarted(timeoutMs)) {
        m_error = m_process.errorString();
        return false;
    }
    // The simulator prints READY once every socket listens; it exits with a message otherwise.
    QByteArray out;
    QDeadlineTimer deadline(timeoutMs);
    // Output is gathered across reads, since READY may arrive split over several chunks.
    while (!out.contains("READY")) {
        if (m_process.state() != QProcess::Running || deadline.hasExpired()) {
            // A short wait for the exit lets the simulator's message reach standard error before
            // it is read.
            m_process.waitForFinished(1000);
            m_error = QString::fromLocal8Bit(m_process.readAllStandardError()).trimmed();
            if (m_error.isEmpty())
                m_error = QStringLiteral("the simulated scale did not start");
            stop();
            return false;
        }
        // At least 1 ms is waited; an expired deadline is caught at the top of the loop on the
        // next pass.
        m_process.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime())));
        out += m_process.readAllStandardOutput();
    }
    return true;
}

void SimScale::stop()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    // Killed rather than asked to quit; waiting up to 5 s lets the process be reaped before the
    // object goes.
    m_process.kill();
    m_process.waitForFinished(5000);
}

QStringList SimScale::requestLog() const
{
    QFile file(m_records.filePath(QStringLiteral("requests.log")));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    // A final newline leaves an empty last piece, which is dropped so that only real request lines
    // count.
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

QList<QPair<QString, QByteArray>> SimScale::postedFiles() const
{
    QList<QPair<QString, QByteArray>> files;
    const QDir dir(m_records.path());
    // Only files named with four digits and a dash are read; sorting by name puts them in that
    // number's order.
    const QStringList names = dir.entryList({QStringLiteral("[0-9][0-9][0-9][0-9]-*")}, QDir::Files, QDir::Name);
    for (const QString &name : names) {
        QFile file(dir.filePath(name));
        // mid(5) strips the prefix, so "0003-goods.csv" comes back as "goods.csv".
        if (file.open(QIODevice::ReadOnly))
            files.append({name.mid(5), file.readAll()});
    }
    return files;
}
