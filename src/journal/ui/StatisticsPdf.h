#pragma once

#include "base/Progress.h"
#include "journal/Statistics.h"

#include <QDateTime>
#include <QString>

// The statistics as a PDF for the shop's quality folder: one page per goods (code and limit pair)
// with its figures, the verdict, the histogram and the run chart. `result` must be grouped by
// goods alone and hold the weights (keepSamples). Written to a temporary file beside the target
// and renamed over it once complete. Throws VesotrekError.
void SaveStatisticsPdf(const StatisticsResult &result, const QString &path, const QString &subject,
                       const QDateTime &now, Progress &progress);
