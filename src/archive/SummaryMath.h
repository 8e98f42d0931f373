#pragma once

#include "archive/JournalArchive.h"

#include <optional>

// How one registration counts in its hour's summary: the one rule, shared by the append, the
// recomputation after a change of nominal and the tests that compare summaries with rows.
namespace Archive {

struct SummaryNominal {
    std::optional<qint64> nominalGr;
    std::optional<qint64> tneTenths; // with a nominal inside the table of tolerable errors
};
SummaryNominal summaryNominal(std::optional<qint64> nominalGr);

// Adds one weight of a goods with the given code and limits to a summary. A registration without
// goods code only counts; one with no weight (zero or negative) counts in withoutWeight alone;
// so the statistics can say what they left out, as they do over the working journal.
void addToSummary(HourSummary &summary, bool hasCode, qint32 weightGr, const SummaryNominal &nominal);
// Adds the sums of `from` to `into` (same goods, nominal and key).
void mergeSummary(HourSummary &into, const HourSummary &from);

} // namespace Archive
