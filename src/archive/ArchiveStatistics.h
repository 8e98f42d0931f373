#pragma once

#include "archive/JournalArchive.h"
#include "journal/Statistics.h"

// The statistics of an archive period from its per-hour summaries alone: the same result, row for
// row, as ComputeStatistics over the same registrations in a journal, without reading a row. Works
// on any backend. Grouping by operator needs the rows and is refused (VesotrekError); so is
// keepSamples (the charts read rows).
namespace Archive {

StatisticsResult StatisticsFromSummaries(const std::vector<HourSummary> &summaries, const StatisticsOptions &options);

// The moments of a summary (or of several merged): n, the exact sum, mean, the sum of squared
// deviations from the mean, extremes.
WeightMoments momentsOf(const HourSummary &summary);

} // namespace Archive
