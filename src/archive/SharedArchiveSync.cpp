#include "archive/SharedArchiveSync.h"

#include "base/Error.h"

#include <QMetaObject>
#include <QPointer>

namespace Archive {

namespace {

// While the server is behind, a send is tried again after this long.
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
    connect(&m_retry, &QTimer::timeout, this, &SharedArchiveSync::syncSoon);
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

void SharedArchiveSync::startSend()
{
    const SharedArchiveSettings settings = readSharedArchiveSettings(m_archiveFolder);
    if (!settings.isShared()) {
        finished(QString(), false);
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
    m_worker = std::thread([self, folder, mode, settings, stop] {
        QString state;
        bool behind = false;
        const QString connection = QStringLiteral("archive-sync");
        try {
            Outbox outbox(folder, settings.server.describe());
            try {
                auto server = openPgArchive(settings.server, settings.site, connection);
                StoppableProgress progress(*stop);
                const OutboxSend sent = outbox.send(*server, thisWorkstation(mode), progress);
                state = sent.left.text();
                behind = !sent.left.isEmpty();
            } catch (const VesotrekError &error) {
                const OutboxBacklog backlog = outbox.backlog();
                behind = !backlog.isEmpty();
                state = behind ? backlog.text() + QStringLiteral(" (") + error.text() + u')' : QString();
            }
        } catch (const VesotrekError &error) {
            state = error.text();
            behind = true;
        }
        QMetaObject::invokeMethod(
            self.data(),
            [self, state, behind] {
                if (self)
                    self->finished(state, behind);
            },
            Qt::QueuedConnection);
    });
}

void SharedArchiveSync::finished(const QString &state, bool behind)
{
    m_running = false;
    if (state != m_state) {
        m_state = state;
        emit stateChanged(m_state);
    }
    if (m_again)
        startSend();
    else if (behind)
        m_retry.start();
}

} // namespace Archive
