#include "archive/SharedArchiveSync.h"

#include "audit/AuditServerSync.h"
#include "audit/AuditTrail.h"
#include "base/Error.h"

#include <QDir>

#include <QMetaObject>
#include <QPointer>

namespace Archive {

namespace {

// A round of sending every so often: what waits here goes once the server answers.
constexpr int kRetryMs = 60000;

// Ends a send when the window closes: the server rolls the open transaction back, and the loads
// after the mark are sent at the next start.
class StoppableProgress : public SilentProgress
{
public:
    explicit StoppableProgress(const std::atomic<bool> &stop) : m_stop(stop) {}
    void stepProgress() override
    {
        if (m_stop)
            throw VesotrekError(QStringLiteral("отправка прервана"));
    }

private:
    const std::atomic<bool> &m_stop;
};

} // namespace

SharedArchiveSync::SharedArchiveSync(QString archiveFolder, QString mode, QObject *parent)
    : QObject(parent), m_archiveFolder(std::move(archiveFolder)), m_mode(std::move(mode))
{
    m_retry.setInterval(kRetryMs);
    m_retry.setSingleShot(true);
    connect(&m_retry, &QTimer::timeout, this, [this] {
        if (!m_running)
            startSend(true);
    });
}

SharedArchiveSync::~SharedArchiveSync()
{
    // A send cut here is sent again whole at the next start: nothing is lost or doubled.
    m_stop = true;
    if (m_worker.joinable())
        m_worker.join();
}

void SharedArchiveSync::syncSoon()
{
    if (m_running) {
        m_again = true;
        return;
    }
    startSend();
}

void SharedArchiveSync::startSend(bool quiet)
{
    const SharedArchiveSettings settings = readSharedArchiveSettings(m_archiveFolder);
    if (!settings.isShared()) {
        finished(QString());
        return;
    }
    if (m_worker.joinable())
        m_worker.join();
    m_running = true;
    m_again = false;
    QPointer<SharedArchiveSync> self(this);
    const QString folder = m_archiveFolder;
    const QString mode = m_mode;
    const std::atomic<bool> *stop = &m_stop;
    m_worker = std::thread([self, folder, mode, settings, stop, quiet] {
        QString state;
        bool serverAway = false;
        const QString connection = QStringLiteral("archive-sync");
        const QString trailFile = QDir(folder).filePath(QLatin1String(Audit::kArchiveFileName));
        try {
            Outbox outbox(folder, settings.server.describe());
            try {
                if (!quiet || !outbox.backlog().isEmpty()) {
                    auto server = openPgArchive(settings.server, settings.site, connection);
                    StoppableProgress progress(*stop);
                    const OutboxSend sent = outbox.send(*server, thisWorkstation(mode), progress);
                    state = sent.left.text();
                }
            } catch (const VesotrekError &error) {
                serverAway = dynamic_cast<const ArchiveUnavailable *>(&error) != nullptr;
                const OutboxBacklog backlog = outbox.backlog();
                state = !backlog.isEmpty() ? backlog.text() + QStringLiteral(" (") + error.text() + u')' : QString();
            }
        } catch (const VesotrekError &error) {
            state = error.text();
        }
        // The trail of who did what goes to the same server, after the rows; while the server does
        // not answer it waits in Archive.db like they do.
        QString trailState;
        try {
            Audit::TrailBacklog waiting = Audit::trailBacklogOfFile(trailFile, settings.server);
            if (!serverAway && !*stop && !waiting.isEmpty()) {
                try {
                    waiting = Audit::sendTrailFile(trailFile, settings.server).left;
                } catch (const VesotrekError &error) {
                    waiting = Audit::trailBacklogOfFile(trailFile, settings.server);
                    if (!waiting.isEmpty())
                        trailState = waiting.text() + QStringLiteral(" (") + error.text() + u')';
                }
            }
            if (trailState.isEmpty())
                trailState = waiting.text();
        } catch (const VesotrekError &error) {
            trailState = error.text();
        }
        if (!trailState.isEmpty())
            state = state.isEmpty() ? trailState : state + QStringLiteral("; ") + trailState;
        QMetaObject::invokeMethod(
            self.data(),
            [self, state] {
                if (self)
                    self->finished(state);
            },
            Qt::QueuedConnection);
    });
}

void SharedArchiveSync::finished(const QString &state)
{
    m_running = false;
    if (state != m_state) {
        m_state = state;
        emit stateChanged(m_state);
    }
    if (m_again)
        startSend();
    else
        m_retry.start();
}

} // namespace Archive
