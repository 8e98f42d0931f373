/*
 * Keeps the one journal archive of the process in a function-local static. It opens that archive
 * with a once-a-day purge, hands out appends for imports, and formats archive moments and results
 * as the texts users see. Moments are whole seconds from the fixed base midnight in momentText();
 * momentOf() turns a date and time back into that count.
 */
#include "archive/WorkstationArchive.h"

#include "archive/EmbeddedArchive.h"
#include "base/DataFolder.h"

namespace Archive {

namespace {
std::unique_ptr<JournalArchive> &current()
{
    // It owns the archive from openWorkstationArchive() until closeWorkstationArchive() or the
    // next open. The raw pointer from workstationArchive() is valid only in that span.
    static std::unique_ptr<JournalArchive> archive;
    return archive;
}
} // namespace

bool modeImportsJournals(WorkMode mode)
{
    return mode == WorkMode::FullStack || mode == WorkMode::DownloadJournal || mode == WorkMode::MakeReport;
}

ArchiveStartup openWorkstationArchive(const QDate &today, Progress &progress, const QString &folder)
{
    ArchiveStartup startup;
    // An empty folder means archiveFolder(). A damaged file is handled inside
    // openEmbeddedArchive(), which leaves only the user message here.
    EmbeddedOpening opening = openEmbeddedArchive(folder.isEmpty() ? archiveFolder() : folder);
    startup.message = opening.userMessage();
    current() = std::move(opening.archive);
    // The purge runs only when the last purge day differs from today, so later starts on the same
    // day leave `purged` empty.
    if (current()->lastPurgeDay() != today)
        startup.purged = current()->purge(today, progress);
    return startup;
}

JournalArchive *workstationArchive()
{
    return current().get();
}

void closeWorkstationArchive()
{
    current().reset();
}

std::unique_ptr<Append> beginWorkstationAppend(WorkMode mode)
{
    if (!current())
        return nullptr;
    // The workstation is named by the folder of its work mode, so imports from different modes are
    // recorded as different workstations.
    return current()->beginAppend(thisWorkstation(QLatin1String(workModeInfo(mode).folder)));
}

QString momentText(ReportMoment moment)
{
    const QDateTime when = QDateTime(QDate(1899, 12, 30), QTime(0, 0)).addSecs(moment);
    return when.toString(QStringLiteral("dd.MM.yyyy HH:mm:ss"));
}

ReportMoment momentOf(const QDateTime &when)
{
    // Counts calendar days plus seconds of the day; milliseconds are dropped. For example, one day
    // after the base at 01:00:00.900 gives 86400 + 3600 = 90000.
    return QDate(1899, 12, 30).daysTo(when.date()) * 86400 + when.time().msecsSinceStartOfDay() / 1000;
}

QString purgeText(const PurgeResult &purged)
{
    // The first 10 characters of "dd.MM.yyyy HH:mm:ss" are the date alone.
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
    // An import that only added rows gets no line at all, so the usual case stays silent.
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
