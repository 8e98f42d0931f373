#pragma once

#include "journal/Statistics.h"

#include <QDateTime>
#include <QString>

// The statistics grid as a workbook sheet, in the looks of the report sheets: a yellow title,
// the filter line, the date of the document, a silver header row, one row per grid row with
// the verdict coloured, and the closing line. Written under a temporary name in the target's
// folder and renamed over the target only once complete, so a failure leaves what was there.
// Throws SpreadsheetError when the workbook cannot be started and VesotrekError on any later
// failure.
void ExportStatisticsSpreadsheet(const StatisticsResult &result, const QString &path, const QString &title,
                                 const QString &subject, const QDateTime &now);

// Replaces `target` by the complete file `written` (same folder); removes `written` on failure.
// Throws VesotrekError.
void ReplaceWithWrittenFile(const QString &written, const QString &target);
