#include "archive/WorkstationArchive.h"

#include "archive/EmbeddedArchive.h"
#include "archive/PgArchive.h"
#include "archive/SharedArchiveSettings.h"
#include "audit/AuditTrail.h"
#include "base/DataFolder.h"

#include <QJsonObject>

namespace Archive {

namespace {
std::unique_ptr<JournalArchive> &current()
{
    static std::unique_ptr<JournalArchive> archive;
    return archive;
}

std::unique_ptr<PgArchive> &shared()
{
    static std::unique_ptr<PgArchive> archive;
    return archive;
}

// The shared archive, opened on first use and again after its connection was lost; null without
// a server set.
PgArchive *sharedArchive()
{
    const SharedArchiveSettings settings = readSharedArchiveSettings(archiveFolder());
    if (!settings.isShared()) {
        shared().reset();
        return nullptr;
    }
    if (shared() && !shared()->connected())
        shared().reset();
    if (!shared())
        shared() = openPgArchive(settings.server, settings.site, QStringLiteral("archive-read"));
    return shared().get();
}
} // namespace

bool modeImportsJournals(WorkMode mode)
{
    return mode == WorkMode::FullStack || mode == WorkMode::DownloadJournal || mode == WorkMode::MakeReport;
}

ArchiveStartup openWorkstationArchive(const QDate &today, Progress &progress, const QString &folder, DailyPurge purge)
{
    ArchiveStartup startup;
    EmbeddedOpening opening = openEmbeddedArchive(folder.isEmpty() ? archiveFolder() : folder);
    startup.message = opening.userMessage();
    current() = std::move(opening.archive);
    if (purge == DailyPurge::Now)
        startup.purged = purgeWorkstationArchiveWhenDue(today, progress);
    return startup;
}

std::optional<PurgeResult> purgeWorkstationArchiveWhenDue(const QDate &today, Progress &progress)
{
    if (!current() || current()->lastPurgeDay() == today)
        return std::nullopt;
    return purgeArchive(*current(), today, PurgeTrigger::Daily, progress);
}

JournalArchive *workstationArchive()
{
    return current().get();
}

JournalArchive *readingArchive(QString *note)
{
    try {
        if (PgArchive *archive = sharedArchive())
            return archive;
    } catch (const VesotrekError &error) {
        if (note)
            *note = error.text() + QStringLiteral("; показан архив этого рабочего места");
    }
    return workstationArchive();
}

QStringList sharedArchiveHosts()
{
    try {
        if (PgArchive *archive = sharedArchive())
            return archive->hosts();
    } catch (const VesotrekError &) {
    }
    return {};
}

QStringList sharedArchiveSites()
{
    try {
        if (PgArchive *archive = sharedArchive())
            return archive->sites();
    } catch (const VesotrekError &) {
    }
    return {};
}

void closeWorkstationArchive()
{
    shared().reset();
    current().reset();
}

std::unique_ptr<Append> beginWorkstationAppend(WorkMode mode)
{
    if (!current())
        return nullptr;
    return current()->beginAppend(thisWorkstation(QLatin1String(workModeInfo(mode).folder)));
}

PurgeResult purgeArchive(JournalArchive &archive, const QDate &today, PurgeTrigger trigger, Progress &progress,
                         const QString &reason)
{
    const int months = archive.retentionMonths();
    const PurgeResult purged = archive.purge(today, progress);
    // The daily purge at start-up that found nothing to remove is no event: the trail would fill
    // with one per day. A purge someone asked for is recorded even when nothing went.
    if (trigger == PurgeTrigger::Daily && purged.rows == 0 && purged.summaries == 0 && purged.conflicts == 0)
        return purged;
    const char *by = trigger == PurgeTrigger::Daily ? "daily" : trigger == PurgeTrigger::CommandLine ? "cli" : "window";
    Audit::record(AuditKind::ArchivePurge,
                  QJsonObject{{QStringLiteral("before"), momentText(purged.cutoff).left(10)},
                              {QStringLiteral("rows"), purged.rows},
                              {QStringLiteral("summaries"), purged.summaries},
                              {QStringLiteral("conflicts"), purged.conflicts},
                              {QStringLiteral("oldestRemoved"),
                               purged.rows > 0 ? momentText(purged.oldestRemoved) : QString()},
                              {QStringLiteral("newestRemoved"),
                               purged.rows > 0 ? momentText(purged.newestRemoved) : QString()},
                              {QStringLiteral("months"), months},
                              {QStringLiteral("trigger"), QLatin1String(by)}},
                  {}, {}, reason);
    return purged;
}

int changeRetentionMonths(JournalArchive &archive, int months, const QString &reason)
{
    const int old = archive.retentionMonths();
    const int stored = archive.setRetentionMonths(months);
    if (stored != old)
        Audit::record(AuditKind::ArchiveSettings,
                      QJsonObject{{QStringLiteral("setting"), QStringLiteral("retentionMonths")},
                                  {QStringLiteral("old"), old},
                                  {QStringLiteral("new"), stored}},
                      {}, {}, reason);
    return stored;
}

QString momentText(ReportMoment moment)
{
    const QDateTime when = QDateTime(QDate(1899, 12, 30), QTime(0, 0)).addSecs(moment);
    return when.toString(QStringLiteral("dd.MM.yyyy HH:mm:ss"));
}

ReportMoment momentOf(const QDateTime &when)
{
    return QDate(1899, 12, 30).daysTo(when.date()) * 86400 + when.time().msecsSinceStartOfDay() / 1000;
}

QString purgeText(const PurgeResult &purged)
{
    const QString cutoff = momentText(purged.cutoff).left(10);
    if (purged.rows == 0)
        return QStringLiteral("Из архива ничего не удалено: строк старше %1 нет.").arg(cutoff);
    return QStringLiteral("Удалено из архива: %1 строк с %2 по %3 (старше %4), часовых сводок: %5, конфликтов: %6.")
        .arg(purged.rows)
        .arg(momentText(purged.oldestRemoved), momentText(purged.newestRemoved), cutoff)
        .arg(purged.summaries)
        .arg(purged.conflicts);
}

QString appendText(const AppendCounts &counts)
{
    if (counts.duplicates == 0 && counts.conflicts == 0)
        return QString();
    QString text =
        QStringLiteral("В архив добавлено строк: %1; уже были в архиве: %2.").arg(counts.added).arg(counts.duplicates);
    if (counts.conflicts)
        text += QStringLiteral(" Строк, которые отличаются от архивных с теми же весами, номером и временем: %1 — "
                               "они сохранены как конфликты, архивные строки не изменены.")
                    .arg(counts.conflicts);
    return text;
}

} // namespace Archive
