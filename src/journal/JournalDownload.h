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

struct DownloadOptions {
    int connectTimeoutMs = 2000;
    int readTimeoutMs = 60000;
    ProbeTimeouts probe;
    int maxRequestsPerScale = 1001;
    // The register rows to download, in the order of id. Unset: the rows ticked for download
    // (usedForRegs = 1), as the reports page has them. The command-line tool names its own.
    std::optional<QList<qint64>> scales;
};

inline constexpr int kJournalPageSize = 500;

// "fromDateTime=yyyy-mm-dd%20HH:mm:ss&toDateTime=..." with the user's time separator.
QString periodQueryText(const DownloadPeriod &period);

// Deletes every file of the data folder whose name begins with "reportTable".
void deleteJournalFiles(const QString &dataFolder);

int countTickedScales(const QSqlDatabase &db);
// The register rows a download with these options asks: the chosen ones, or the ticked ones.
QList<qint64> scalesToDownload(const QSqlDatabase &db, const DownloadOptions &options = {});

// Fetches the journals of all ticked scales. A scale that does not answer the probe, or whose
// page request fails (no connection, time-out, a status outside 2xx), is marked "Не в сети" /
// "Ошибка" and no further page is asked of it; the pages saved before stay. Returns the number of
// journal files saved times 500.
int DownloadJournals(const QSqlDatabase &db, const QString &dataFolder, const DownloadPeriod &period,
                     Progress &progress, const DownloadOptions &options = {});

// What the download button does below the window: nothing at all when no scale is ticked (or
// none is chosen; journal and files untouched); else the download, then the import of the saved
// files. `beforeImport` runs between the two (the window turns to its journal view there).
struct DownloadOutcome {
    bool noScalesTicked = false;
    int estimate = 0;
    ImportResult import;
};
inline const QString kNoScalesTickedText = QStringLiteral("Ни одни весы не выбраны. Выберите весы и повторите попытку.");
DownloadOutcome DownloadAndImportJournals(const QSqlDatabase &db, const QString &dataFolder, const DownloadPeriod &period,
                                          Progress &progress, const DownloadOptions &options = {},
                                          const std::function<void()> &beforeImport = {},
                                          RegistrationSink *sink = nullptr);
