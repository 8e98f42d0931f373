#pragma once

#include "archive/JournalArchive.h"
#include "base/WorkMode.h"

#include <memory>
#include <optional>

// The archive of this process: opened once at start-up by the work modes that import journals
// (the window's and the command-line tool's), then appended to by every import and read by the
// archive's reports. One per process, as the working database's main connection is.
namespace Archive {

// The modes whose imports are archived: full stack, journal download and express report.
bool modeImportsJournals(WorkMode mode);

struct ArchiveStartup {
    QString message;                   // for the user once the window is up (a damaged file moved aside)
    std::optional<PurgeResult> purged; // the first start of the day applied the retention
};

// Whether opening the archive applies the retention at once, or the caller does so later
// (purgeWorkstationArchiveWhenDue), once the audit trail that records the purge is open.
enum class DailyPurge { Now, Later };
// Opens the workstation's archive (archiveFolder(), or `folder` when given) and, at the first start
// of `today`, removes what is older than the retention setting. Throws ArchiveUnavailable (a
// locked or unreadable file, left untouched).
ArchiveStartup openWorkstationArchive(const QDate &today, Progress &progress, const QString &folder = {},
                                      DailyPurge purge = DailyPurge::Now);
// At the first start of `today`: the purge of the open archive, recorded as the daily one.
std::optional<PurgeResult> purgeWorkstationArchiveWhenDue(const QDate &today, Progress &progress);
JournalArchive *workstationArchive(); // nullptr when none is open
// The archive the reports, statistics and gaps read: the shared archive on its server when one is
// set in the archive folder's Settings.ini (every workstation's history), else this workstation's.
// When the server does not answer, this workstation's archive is read and `note` says why.
JournalArchive *readingArchive(QString *note = nullptr);
// The workstations and sites that sent to the shared archive, for the readers' filters; empty
// without one.
QStringList sharedArchiveHosts();
QStringList sharedArchiveSites();
void closeWorkstationArchive();

// The append of one import into the open archive, recorded as this workstation's in `mode`; empty
// when no archive is open.
std::unique_ptr<Append> beginWorkstationAppend(WorkMode mode);

// Who asked for a purge, as the audit trail records it.
enum class PurgeTrigger { Daily, CommandLine, Window };
// Removes what is older than the retention setting (JournalArchive::purge) and records in the
// audit trail what was removed and who asked; a purge asked for in the window or on the command
// line is recorded even when it found nothing, the daily one at start-up only when it removed some.
PurgeResult purgeArchive(JournalArchive &archive, const QDate &today, PurgeTrigger trigger, Progress &progress,
                         const QString &reason = {});
// Stores the retention setting (clamped, JournalArchive::setRetentionMonths) and, when it changed,
// records the old and the new value in the audit trail. Returns what was stored.
int changeRetentionMonths(JournalArchive &archive, int months, const QString &reason = {});

// "Удалено из архива: N строк с dd.MM.yyyy по dd.MM.yyyy (старше dd.MM.yyyy)", or that nothing was.
QString purgeText(const PurgeResult &purged);
// What an import's append did, for the line after the import: empty when it only added rows.
QString appendText(const AppendCounts &counts);
// A moment as the archive's texts show it: "dd.MM.yyyy hh:mm:ss".
QString momentText(ReportMoment moment);
// The moment of a local date and time.
ReportMoment momentOf(const QDateTime &when);

} // namespace Archive
