#pragma once

#include "archive/ArchiveOutbox.h"
#include "archive/SharedArchiveSettings.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <atomic>
#include <memory>
#include <thread>

// Sends the outbox and the audit trail to the shared archive in the background while the window
// runs: after every import, and every minute (the server is asked only when something waits, so
// sending resumes by itself once the server answers again). The send runs on a thread of its own with connections of its own, so
// the window never waits for the network; what it says reaches the window as stateChanged().
namespace Archive {

class SharedArchiveSync : public QObject
{
    Q_OBJECT
public:
    // `archiveFolder` holds Archive.db and Settings.ini; `mode` names the work mode in the loads.
    SharedArchiveSync(QString archiveFolder, QString mode, QObject *parent = nullptr);
    ~SharedArchiveSync() override;

    // Sends now unless a send runs already (then it runs again when that one ends).
    void syncSoon();
    // What the window shows: empty when no server is set or the server has everything.
    QString stateText() const { return m_state; }

signals:
    void stateChanged(const QString &text);

private:
    // quiet: a round of the timer, which leaves the server alone when nothing waits here.
    void startSend(bool quiet = false);
    void finished(const QString &state);

    QString m_archiveFolder;
    QString m_mode;
    QString m_state;
    QTimer m_retry;
    std::thread m_worker;
    std::atomic<bool> m_running{false};
    std::atomic<bool> m_stop{false};
    bool m_again = false;
};

} // namespace Archive
