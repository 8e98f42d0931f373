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
void closeWorkstationArchive();

// The append of one import into the open archive, recorded as this workstation's in `mode`; empty
// when no archive is open.
std::unique_ptr<Append> beginWorkstationAppend(WorkMode mode);

// "Удалено из архива: N строк с dd.MM.yyyy по dd.MM.yyyy (старше dd.MM.yyyy)", or that nothing was.
QString purgeText(const PurgeResult &purged);
// What an import's append did, for the line after the import: empty when it only added rows.
QString appendText(const AppendCounts &counts);
// A moment as the archive's texts show it: "dd.MM.yyyy hh:mm:ss".
QString momentText(ReportMoment moment);
// The moment of a local date and time.
ReportMoment momentOf(const QDateTime &when);

} // namespace Archive
