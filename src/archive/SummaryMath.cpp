/*
 * Holds the single rule by which a weighing adds to an hourly summary, and the way two summaries
 * of the same key combine. The tolerable negative error for a nominal is looked up once in
 * summaryNominal() and reused for every weight. Weights are in grams and error thresholds in
 * tenths of a gram, so the comparisons stay in integers.
 */
#include "archive/SummaryMath.h"

#include "journal/Statistics.h"

#include <algorithm>

namespace Archive {

SummaryNominal summaryNominal(std::optional<qint64> nominalGr)
{
    SummaryNominal result;
    result.nominalGr = nominalGr;
    // Without a nominal, tneTenths stays empty, so addToSummary() skips the T1 and T2 counts.
    if (nominalGr)
        result.tneTenths = TolerableNegativeErrorTenths(*nominalGr);
    return result;
}

void addToSummary(HourSummary &s, bool hasCode, qint32 weightGr, const SummaryNominal &nominal)
{
    if (!hasCode) {
        ++s.count;
        return;
    }
    // A weight of zero or less adds only to withoutWeight. It does not add to count, min/max or
    // any sum.
    if (weightGr <= 0) {
        ++s.withoutWeight;
        return;
    }
    const qint64 x = weightGr;
    // With no nominal the deviation is measured from 0, so the deviation sums accumulate the raw
    // weights.
    const qint64 qn = nominal.nominalGr.value_or(0);
    const qint64 d = x - qn;
    // While count is still 0 the first counted weight seeds both min and max, so their initial
    // values never take part.
    if (s.count == 0) {
        s.min = s.max = weightGr;
    } else {
        s.min = std::min(s.min, weightGr);
        s.max = std::max(s.max, weightGr);
    }
    ++s.count;
    s.sumDeviation += d;
    s.sumSquaredDeviation += d * d;
    // A maxGr of 0 means no limits are set, so no weight is counted against the limits.
    if (s.maxGr != 0) {
        s.belowMin += x < s.minGr;
        s.aboveMax += x > s.maxGr;
    }
    if (nominal.nominalGr) {
        if (d > 0)
            s.giveAway += d;
        if (nominal.tneTenths) {
            // Both sides are in tenths of a gram. For example, with a nominal of 500 g and
            // tneTenths of 150, t1 = 4850 and t2 = 4700. A weight of 484 g (4840) counts below T1
            // but not below T2.
            const qint64 t1 = qn * 10 - *nominal.tneTenths;
            const qint64 t2 = qn * 10 - 2 * *nominal.tneTenths;
            s.belowT1 += x * 10 < t1;
            s.belowT2 += x * 10 < t2;
        }
    }
}

void mergeSummary(HourSummary &into, const HourSummary &from)
{
    // min and max are taken from `from` only when it has counted rows and a goods code; otherwise
    // its limits would stand for no real weight.
    if (from.count > 0 && !from.packCode.isEmpty()) {
        if (into.count == 0) {
            into.min = from.min;
            into.max = from.max;
        } else {
            into.min = std::min(into.min, from.min);
            into.max = std::max(into.max, from.max);
        }
    }
    into.count += from.count;
    into.sumDeviation += from.sumDeviation;
    into.sumSquaredDeviation += from.sumSquaredDeviation;
    into.belowMin += from.belowMin;
    into.aboveMax += from.aboveMax;
    into.belowT1 += from.belowT1;
    into.belowT2 += from.belowT2;
    into.giveAway += from.giveAway;
    into.withoutWeight += from.withoutWeight;
}

} // namespace Archive
