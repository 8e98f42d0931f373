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

// Opens the workstation's archive (archiveFolder(), or `folder` when given) and, at the first start
// of `today`, removes what is older than the retention setting. Throws ArchiveUnavailable (a
// locked or unreadable file, left untouched).
ArchiveStartup openWorkstationArchive(const QDate &today, Progress &progress, const QString &folder = {});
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

// Removes what is older than the retention setting and records the purge in the audit trail
// (what was removed, and whether the daily start-up, the window or the command line asked:
// `trigger` "daily", "window" or "cli"). A daily purge that removed nothing is not recorded.
PurgeResult purgeArchive(JournalArchive &archive, const QDate &today, const QString &trigger, Progress &progress);
// Sets how many months rows are kept (clamped) and records the change in the audit trail.
// Returns the months stored.
int setArchiveRetention(JournalArchive &archive, int months);

// "Удалено из архива: N строк с dd.MM.yyyy по dd.MM.yyyy (старше dd.MM.yyyy)", or that nothing was.
QString purgeText(const PurgeResult &purged);
// What an import's append did, for the line after the import: empty when it only added rows.
QString appendText(const AppendCounts &counts);
// A moment as the archive's texts show it: "dd.MM.yyyy hh:mm:ss".
QString momentText(ReportMoment moment);
// The moment of a local date and time.
ReportMoment momentOf(const QDateTime &when);

} // namespace Archive
