#pragma once

#include "scales/ScalesRegister.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QSqlDatabase>
#include <QString>
#include <QTimer>

#include <functional>

class TEquipmentPollThread;

// Reads a status answer (GET /get_scalesInfo) into the code and the status columns of a register
// row, pair by pair in document order; a body that is not a JSON object reads as an object
// without pairs, and what the answer does not name stays as it was.
void ReadScalesInfo(const QByteArray &utf8Body, ScalesRow &row);
// The packing mode from the value's text form: 0 or false "Автономный", 1 or true "По заданию",
// another whole number that number with no text, anything else -1 and "-".
void ReadScalesMode(const QString &valueText, int &mode, QString &modeStr);

// The status polling of the register: one worker per row and cycle, results written into the
// register on the UI thread one at a time, silent scales marked offline when the last request of
// the cycle has finished, and the periodic refresh whose period is the pause from the end of one
// cycle to the start of the next. Lives on the UI thread.
class StatusPoller : public QObject
{
    Q_OBJECT
public:
    explicit StatusPoller(QObject *parent = nullptr);
    ~StatusPoller() override;

    // The database of the register (default: the main connection of the run).
    void setDatabase(std::function<QSqlDatabase()> database) { m_database = std::move(database); }
    // Connect and read time-out of each request (3000 ms).
    void setRequestTimeout(int ms) { m_timeoutMs = ms; }

    // The refresh: starts a cycle over every register row.
    void ScalesStatusRefresh();
    // The step of RefreshScalesStatusTimer.
    void timerStep();
    // Interval = period × 1000 ms; the timer is enabled only with a period above 0 (a negative
    // period counts as 0).
    void setRefreshPeriod(int seconds);
    // What the end of a cycle and the settings panel do: the timer runs when the period is set.
    void enableTimer();
    QTimer *RefreshScalesStatusTimer() { return &m_timer; }

    // Cuts the running cycle short (the window is closing): every request still waiting ends
    // within a few tens of milliseconds once connected, those cut short write nothing, and the
    // cycle then ends as usual.
    void cancelRequests();

    // A request slot is still held.
    bool cycleRunning() const;
    // The register rows of this cycle (their connections) and whether each answered so far.
    struct PolledScale {
        QString connection;
        bool answered = false;
    };
    const QList<PolledScale> &PolledScales() const { return m_polledScales; }
    int requestsInFlight() const { return int(m_inFlight.size()); }

signals:
    void cycleStarted();
    // A row was written from an answer (throttle the grid on this).
    void rowUpdated(const QString &connection);
    void cycleFinished();

private:
    // What a finished request left behind, kept until its turn to be written.
    struct PollResult {
        quint64 request = 0; // the request's serial number (its slot holds it)
        QString connection;
        bool answered = false;
        ScalesRow answer;      // the code and status columns read from it
        bool cutShort = false; // ended by cancelRequests(): writes nothing
    };
    void StatusPollDone(TEquipmentPollThread *thread);
    void startWaitingRequests();
    void writePendingResults();
    // Gives true when this result ended the cycle.
    bool applyResult(const PollResult &result);
    void endCycle();
    // The cycle is over: the timer goes on and the register grids are told.
    void finishCycle();
    QSqlDatabase database() const;

    std::function<QSqlDatabase()> m_database;
    int m_timeoutMs = 3000;
    int m_periodSeconds = 0;
    QTimer m_timer;
    // PollThreads: one slot per register row, holding the serial number of the row's request
    // (0 = empty) until its result has been written.
    QList<quint64> m_pollThreads;
    quint64 m_lastRequest = 0;
    QList<PolledScale> m_polledScales;
    QHash<TEquipmentPollThread *, quint64> m_inFlight; // started and not yet handled
    QList<PollResult> m_pending;                       // handled, not yet written
    QList<TEquipmentPollThread *> m_toStart;           // created, started a few at a time
};
