#pragma once

#include "base/Progress.h"
#include "journal/JournalImport.h"
#include "scales/ScalesProbe.h"

#include <QDate>
#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <QTime>

#include <functional>
#include <optional>

// Download of the journals of the ticked scales (scales.usedForRegs = 1) page by page over HTTP
// into journal files "reportTable<n>.json" of the data folder.

struct DownloadPeriod {
    QDate startDate;
    QTime startTime;
    QDate endDate;
    QTime endTime;
};

// The period the reports page proposes and the command-line tool takes when none is given:
// today 00:00:00 to tomorrow 00:00:00 by the program's clock.
DownloadPeriod defaultReportPeriod();

struct DownloadOptions {
    int connectTimeoutMs = 2000;
    int readTimeoutMs = 60000;
    ProbeTimeouts probe;
    int maxRequestsPerScale = 1001;
    // The register rows to download, in the order of id. Unset: the rows ticked for download
    // (usedForRegs = 1), as the reports page has them. The command-line tool names its own.
    std::optional<QList<qint64>> scales;
    // When no scale asked gives its journal, leave the journal as it was instead of importing
    // nothing over it (the command-line tool: a nightly job's failed download must not wipe the
    // journal of the night before, whose reports may still be wanted).
    bool keepJournalWhenNoneAnswers = false;
};

inline constexpr int kJournalPageSize = 500;

// "fromDateTime=yyyy-mm-dd%20HH:mm:ss&toDateTime=..." with the user's time separator.
QString periodQueryText(const DownloadPeriod &period);

// Deletes every file of the data folder whose name begins with "reportTable".
void deleteJournalFiles(const QString &dataFolder);

// The register rows a download with these options asks: the chosen ones, or the ticked ones.
QList<qint64> scalesToDownload(const QSqlDatabase &db, const DownloadOptions &options = {});

// What became of one scale asked for its journal.
struct ScaleDownload {
    qint64 id = 0;
    QString connection;
    QString scalesCode;    // as the register holds it after the download
    QString reportedCode;  // as the scale reported it (the registered one when it did not answer)
    int pages = 0;         // journal pages saved
    bool answered = false; // its journal came ("OK" in the register) or not ("Ошибка")
    bool complete = false; // its last page came: nothing of the period is left on the scale
};

struct JournalDownloadResult {
    int estimate = 0;            // the number of journal files saved times 500
    QList<ScaleDownload> scales; // every scale asked, in the order of id
};

// Fetches the journals of all ticked scales. A scale that does not answer the probe, or whose
// page request fails (no connection, time-out, a status outside 2xx), is marked "Не в сети" /
// "Ошибка" and no further page is asked of it; the pages saved before stay.
JournalDownloadResult DownloadJournals(const QSqlDatabase &db, const QString &dataFolder, const DownloadPeriod &period,
                                       Progress &progress, const DownloadOptions &options = {});

// What the download button does below the window: nothing at all when no scale is ticked (or
// none is chosen; journal and files untouched); else the download, then the import of the saved
// files. `beforeImport` runs between the two (the window turns to its journal view there). Each
// scale's download goes to the audit trail with its period, pages and the rows imported from it.
struct DownloadOutcome {
    bool noScalesTicked = false;
    int estimate = 0;
    QList<ScaleDownload> scales; // what became of each scale asked
    ImportResult import;
    bool journalKept = false; // no scale answered and keepJournalWhenNoneAnswers held the import back
};
inline const QString kNoScalesTickedText = QStringLiteral("Ни одни весы не выбраны. Выберите весы и повторите попытку.");
DownloadOutcome DownloadAndImportJournals(const QSqlDatabase &db, const QString &dataFolder, const DownloadPeriod &period,
                                          Progress &progress, const DownloadOptions &options = {},
                                          const std::function<void()> &beforeImport = {},
                                          RegistrationSink *sink = nullptr);
