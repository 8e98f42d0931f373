/*
 * Builds the journal's statistics result from per-hour archive summaries alone. Summaries of other
 * scales are skipped, and summaries without a goods code only add to the totals. The rest are
 * merged twice: once per goods (code and limits), and once per goods and group, where the group is
 * a batch key, a scale code or nothing, depending on the grouping. Goods come out in map order.
 * Each row refers to its goods by index, is judged against those goods, and all rows are put in
 * order at the end.
 */
#include "archive/ArchiveStatistics.h"

#include "archive/SummaryMath.h"
#include "base/Error.h"

#include <limits>
#include <map>
#include <tuple>

namespace Archive {

namespace {
// 128 bits keep n·Σd² and (Σd)² exact where 64 bits would overflow.
__extension__ typedef __int128 Wide; // n·Σd² reaches 10^23 over a year of a busy goods
} // namespace

WeightMoments momentsOf(const HourSummary &s)
{
    WeightMoments m;
    m.n = s.count;
    if (m.n == 0)
        return m;
    const qint64 qn = s.nominalGr.value_or(0);
    // The stored deviations are measured from the nominal, so Σx = Σd + Qn·n, and a missing
    // nominal counts as 0. For weights 498, 502 and 503 with Qn 500: d is −2, 2, 3; Σd is 3 and
    // Σd² is 17; the sum is 1503 and the mean is 501. The numerator is 3·17 − 9 = 42, so m2 = 14,
    // which matches 9 + 1 + 4 computed from the mean.
    m.sum = s.sumDeviation + qn * s.count;
    m.mean = double(m.sum) / double(m.n);
    // Σ(x − mean)² = (n·Σd² − (Σd)²) / n with d = x − Qn: exact in 128 bits up to the one division.
    const Wide numerator = Wide(s.count) * s.sumSquaredDeviation - Wide(s.sumDeviation) * s.sumDeviation;
    m.m2 = double(numerator) / double(s.count);
    m.min = s.min;
    m.max = s.max;
    return m;
}

StatisticsResult StatisticsFromSummaries(const std::vector<HourSummary> &summaries, const StatisticsOptions &options)
{
    if (options.grouping == StatisticsGrouping::GoodsAndOperator)
        throw VesotrekError(QStringLiteral("Статистика архива по операторам считается по строкам журнала"));
    StatisticsResult result;
    const bool batches = IsBatchGrouping(options.grouping);

    // Goods (code, limits) in the order of the journal's statistics; groups keyed per goods.
    using GoodsKey = std::tuple<QString, qint32, qint32>;
    std::map<GoodsKey, HourSummary> goodsSums;
    std::map<std::pair<GoodsKey, std::pair<qint64, QString>>, HourSummary> groupSums;
    for (const HourSummary &s : summaries) {
        if (!options.filter.scalesCode.isEmpty() && s.scalesCode != options.filter.scalesCode)
            continue;
        // A summary without a code adds only its count to withoutCode and total; its withoutWeight
        // is not looked at.
        if (s.packCode.isEmpty()) {
            result.withoutCode += s.count;
            result.total += s.count;
            continue;
        }
        result.withoutWeight += s.withoutWeight;
        result.total += s.count + s.withoutWeight;
        // A summary with no weighed rows still counts in the totals above, but it starts no goods
        // and no group.
        if (s.count == 0)
            continue;
        const GoodsKey goods{s.packCode, s.minGr, s.maxGr};
        auto [g, fresh] = goodsSums.try_emplace(goods, s);
        if (!fresh)
            mergeSummary(g->second, s);
        std::pair<qint64, QString> group{0, QString()};
        if (batches)
            group.first = s.hour == 0 ? -1 : BatchKey(options.grouping, s.hour * 3600);
        else if (options.grouping == StatisticsGrouping::GoodsAndScale)
            group.second = s.scalesCode;
        auto [r, freshRow] = groupSums.try_emplace({goods, group}, s);
        if (!freshRow)
            mergeSummary(r->second, s);
    }

    std::map<GoodsKey, int> goodsIndex;
    for (const auto &[key, s] : goodsSums) {
        StatisticsGoods goods;
        goods.code = s.packCode;
        goods.name = s.packName;
        goods.minGr = s.minGr;
        goods.maxGr = s.maxGr;
        goods.nominalGr = s.nominalGr;
        if (s.nominalGr)
            goods.tneTenths = TolerableNegativeErrorTenths(*s.nominalGr);
        goods.moments = momentsOf(s);
        // The index is taken before push_back, so it is the position the new goods will have.
        goodsIndex[key] = int(result.goods.size());
        result.goods.push_back(std::move(goods));
    }
    for (const auto &[key, s] : groupSums) {
        StatisticsRow row;
        row.goods = goodsIndex[key.first];
        if (batches) {
            // The −1 group of unknown hours is ordered last.
            row.groupOrder = key.second.first < 0 ? std::numeric_limits<qint64>::max() : key.second.first;
            row.groupKey = row.groupText = BatchText(options.grouping, key.second.first);
        } else {
            row.groupKey = row.groupText = key.second.second;
        }
        row.moments = momentsOf(s);
        row.belowMin = s.belowMin;
        row.aboveMax = s.aboveMax;
        row.belowT1 = s.belowT1;
        row.belowT2 = s.belowT2;
        row.giveAwayTotalGr = s.giveAway;
        JudgeStatisticsRow(row, result.goods[size_t(row.goods)]);
        result.rows.push_back(std::move(row));
    }
    OrderStatisticsRows(result.rows, options.failedFirst);
    return result;
}

} // namespace Archive
