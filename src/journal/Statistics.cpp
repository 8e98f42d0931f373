/*
 * Computes weight statistics of prepackaged goods from the imported journal (reportTable) and
 * turns them into table cells, chart data and texts. ComputeStatistics reads the journal once in
 * id order. StatisticsPass makes a goods entry for each code and limit pair and a row for each
 * group when first met, and counts each registration into both. At the end it names goods and
 * operators, sorts goods by code and limits, remaps and judges every row, and sorts the rows.
 * StatisticsCell and the chart reducers then only read the result; nominals come from a separate
 * SQLite file handled by NominalStore.
 */
#include "journal/Statistics.h"

#include "audit/AuditTrail.h"
#include "base/Error.h"
#include "db/SqliteFile.h"
#include "db/SqliteRaw.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonObject>
#include <QJsonValue>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <optional>
#include <tuple>
#include <string>
#include <unordered_map>

using SqliteRaw::Statement;

// Sample standard deviation with n − 1 in the divisor, taken from the accumulated m2. A single
// weight, or none, gives 0 rather than a division by zero.
double WeightMoments::standardDeviation() const
{
    if (n < 2)
        return 0;
    // Identical weights can leave a rounding residue of either sign.
    const double variance = m2 / double(n - 1);
    return variance > 0 ? std::sqrt(variance) : 0;
}

// Returns the tolerable negative error for a nominal in tenths of a gram, or nullopt outside 5 g …
// 50 kg. For example, 250 g falls in the fixed 9,0 g band (90). 400 g falls in the 3 % band:
// (400·30 + 99) / 100 = 120, that is 12,0 g. 40 g gives (40·90 + 99) / 100 = 36, that is 3,6 g.
std::optional<qint64> TolerableNegativeErrorTenths(qint64 nominalGr)
{
    // Bands of the table, their upper edges included; the table is continuous at every edge
    // (50 g: 9 % = 4,5 g; 100 g: 4,5 g = 4,5 %; …), so which band owns an edge does not matter.
    // A percentage is in tenths of a percent; a fixed error in tenths of a gram.
    struct Band {
        qint64 upTo;
        bool percent;
        qint64 value;
    };
    // Bands are in ascending upTo order; the loop relies on that to pick the first band whose
    // upper edge is not below the nominal.
    static constexpr Band bands[] = {
        {50, true, 90},     {100, false, 45},  {200, true, 45},      {300, false, 90},  {500, true, 30},
        {1000, false, 150}, {10000, true, 15}, {15000, false, 1500}, {50000, true, 10},
    };
    // Anything outside the table's range gets no tolerance, so the row is judged OutsideTable
    // rather than against a guessed value.
    if (nominalGr < 5 || nominalGr > 50000)
        return std::nullopt;
    // Every nominal from 5 to 50000 meets a band, since the last band ends at 50000.
    for (const Band &band : bands) {
        if (nominalGr > band.upTo)
            continue;
        if (!band.percent)
            return band.value;
        // Qn · p ‰ in tenths of a gram is Qn · p / 100, rounded up to the next tenth.
        return (nominalGr * band.value + 99) / 100;
    }
    return std::nullopt;
}

double StatisticsRow::belowMinPercent() const
{
    // Share of the row's registrations under the minimum limit, in percent; an empty row yields 0
    // instead of dividing by zero.
    return moments.n ? double(belowMin) * 100.0 / double(moments.n) : 0;
}
double StatisticsRow::aboveMaxPercent() const
{
    return moments.n ? double(aboveMax) * 100.0 / double(moments.n) : 0;
}
double StatisticsRow::belowT1Percent() const
{
    return moments.n ? double(belowT1) * 100.0 / double(moments.n) : 0;
}

// Process capability (max − min) / 6σ. For example, limits 495 and 510 with σ = 2,5 give 15 / 15 =
// 1,0. It gives no value when σ is zero, when no maximum is set (maxGr 0), or when the limits are
// not a proper interval.
std::optional<double> StatisticsRow::cp(qint64 minGr, qint64 maxGr) const
{
    const double sigma = moments.standardDeviation();
    if (sigma <= 0 || maxGr == 0 || maxGr <= minGr)
        return std::nullopt;
    return double(maxGr - minGr) / (6 * sigma);
}

// Cpk takes the nearer limit to the mean over 3σ. With limits 495 and 510, mean 500 and σ = 2,5 it
// is min(10, 5) / 7,5 ≈ 0,67. The same conditions as cp give no value.
std::optional<double> StatisticsRow::cpk(qint64 minGr, qint64 maxGr) const
{
    const double sigma = moments.standardDeviation();
    if (sigma <= 0 || maxGr == 0 || maxGr <= minGr)
        return std::nullopt;
    return std::min(double(maxGr) - moments.mean, moments.mean - double(minGr)) / (3 * sigma);
}

namespace {

// Transparent hash: together with std::equal_to<> it lets the string-keyed maps below be searched
// with a string_view from the SQLite row without building a std::string on each lookup.
struct StringHash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};

QString fromUtf8(std::string_view text)
{
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

// Working state of one goods (code and limit pair) during the pass.
struct GoodsWork {
    // The goods' own totals and data; at finish it is moved out into the result, so the working
    // copy is empty afterwards.
    StatisticsGoods goods;
    // Maps a group key to an index into the pass's row vector rather than to a row, because that
    // vector grows and moves its elements.
    std::unordered_map<qint64, int> groups; // secondary key -> row
};

struct CodeWork {
    // The limit pairs seen for one code, each mapped to its goods index; a short list, searched
    // linearly.
    std::vector<std::pair<std::pair<qint64, qint64>, int>> limits; // (min, max) -> goods
};

} // namespace

// The groupings whose groups are time buckets (hour, shift, day) and therefore need the journal's
// dates.
bool IsBatchGrouping(StatisticsGrouping grouping)
{
    return grouping == StatisticsGrouping::GoodsAndHour || grouping == StatisticsGrouping::GoodsAndShift
           || grouping == StatisticsGrouping::GoodsAndDay;
}

// Turns a moment in seconds into the bucket number of the grouping. For example, at = 90000 in
// hour grouping gives 90000 / 3600 = 25. Shifts count from kFirstShiftStartSeconds in steps of
// kShiftSeconds.
qint64 BatchKey(StatisticsGrouping grouping, ReportMoment at)
{
    switch (grouping) {
    case StatisticsGrouping::GoodsAndShift:
        return (at - kFirstShiftStartSeconds) / kShiftSeconds;
    case StatisticsGrouping::GoodsAndDay:
        return at / 86400;
    default:
        return at / 3600;
    }
}

// Builds the caption of a batch key made by BatchKey. A negative key stands for registrations
// without a date.
QString BatchText(StatisticsGrouping grouping, qint64 key)
{
    if (key < 0)
        return QStringLiteral("без даты");
    auto dayText = [](qint64 day) {
        // Day numbers count from 30.12.1899. So hour key 25 becomes day 1 and hour 1, shown as
        // "31.12.1899 01:00".
        const QDate date = QDate(1899, 12, 30).addDays(day);
        // The date as the date fields show it.
        return QString::asprintf("%02d.%02d.%04d", date.day(), date.month(), date.year());
    };
    switch (grouping) {
    case StatisticsGrouping::GoodsAndShift: {
        // Goes back from the shift number to the shift's start in seconds. The start hour and the
        // end hour wrap past midnight through % 24.
        const qint64 start = key * kShiftSeconds + kFirstShiftStartSeconds;
        const int startHour = int(start % 86400 / 3600);
        const int endHour = (startHour + int(kShiftSeconds / 3600)) % 24;
        // The shift's number within its day, from 1. The start's offset from the first shift start
        // is taken modulo a day, so a shift that began before kFirstShiftStartSeconds on the clock
        // still gets a positive number.
        const int number = int((start % 86400 - kFirstShiftStartSeconds + 86400) % 86400 / kShiftSeconds) + 1;
        return dayText(start / 86400) + QString::asprintf(" смена %d (%02d:00–%02d:00)", number, startHour, endHour);
    }
    case StatisticsGrouping::GoodsAndDay:
        return dayText(key);
    default:
        return dayText(key / 24) + QString::asprintf(" %02d:00", int(key % 24));
    }
}

// Sets the verdict of one row from its goods. A row with no nominal, or with a nominal outside the
// table, gets no pass or fail. Otherwise each of the three checks sets its own bit in failures,
// and any bit set means Failed.
void JudgeStatisticsRow(StatisticsRow &row, const StatisticsGoods &goods)
{
    // The nominal check comes first, so OutsideTable only ever appears for goods that have a
    // nominal.
    if (!goods.nominalGr) {
        row.verdict = Verdict::NoNominal;
        return;
    }
    if (!goods.tneTenths) {
        row.verdict = Verdict::OutsideTable;
        return;
    }
    unsigned failures = 0;
    // In whole grams: mean < Qn exactly when sum < Qn·n.
    if (row.moments.sum < *goods.nominalGr * row.moments.n)
        failures |= MeanBelowNominal;
    // At most 2,5 %: below·1000 ≤ 25·n, exact in integers.
    if (row.belowT1 * 1000 > 25 * row.moments.n)
        failures |= TooManyBelowT1;
    if (row.belowT2 > 0)
        failures |= AnyBelowT2;
    row.failures = failures;
    row.verdict = failures ? Verdict::Failed : Verdict::Passed;
}

// Stable sort, so rows that tie on goods, order and key keep their pass order. With failedFirst,
// every Failed row comes before every other row regardless of goods.
void OrderStatisticsRows(std::vector<StatisticsRow> &rows, bool failedFirst)
{
    std::stable_sort(rows.begin(), rows.end(), [failedFirst](const StatisticsRow &a, const StatisticsRow &b) {
        if (failedFirst) {
            const bool aFailed = a.verdict == Verdict::Failed, bFailed = b.verdict == Verdict::Failed;
            if (aFailed != bFailed)
                return aFailed;
        }
        if (a.goods != b.goods)
            return a.goods < b.goods;
        if (a.groupOrder != b.groupOrder)
            return a.groupOrder < b.groupOrder;
        // Batch rows differ by groupOrder. For the other groupings groupOrder stays equal, so the
        // text key decides; with Goods grouping all keys tie.
        return a.groupKey < b.groupKey;
    });
}

namespace {

// Goods names as the reports show them: the lists of the last import (the first row of a code and
// limit pair). Goods missing there (a journal filled otherwise) get the journal's first name, in
// one more pass that stops once every name is found.
void nameGoods(sqlite3 *raw, std::vector<GoodsWork> &goods)
{
    // Keyed by code, min and max, so the same code with two limit pairs is named separately. A key
    // is erased once named, so the first matching list row wins.
    std::map<std::tuple<QString, qint64, qint64>, size_t> unnamed;
    for (size_t i = 0; i < goods.size(); ++i)
        unnamed.emplace(std::make_tuple(goods[i].goods.code, goods[i].goods.minGr, goods[i].goods.maxGr), i);
    auto take = [&](Statement &query) {
        // The scan stops as soon as every goods has a name, which saves reading the rest of a long
        // table.
        while (!unnamed.empty() && query.next()) {
            const auto it = unnamed.find(std::make_tuple(fromUtf8(query.text(0)), query.integer(1), query.integer(2)));
            if (it == unnamed.end())
                continue;
            goods[it->second].goods.name = fromUtf8(query.text(3));
            unnamed.erase(it);
        }
    };
    Statement list(raw, "SELECT code, minGr, maxGr, name FROM regsPackTable ORDER BY id");
    take(list);
    if (!unnamed.empty()) {
        // Read only when the import lists lack some goods. The journal's first row for that code
        // and limit pair then gives the name.
        Statement journal(raw, "SELECT packCode, minGr, maxGr, packName FROM reportTable ORDER BY id");
        take(journal);
    }
}

// The operator's name beside the code, found the same way.
void nameOperators(sqlite3 *raw, std::vector<std::pair<QString, QString>> &keyNames, std::vector<StatisticsRow> &rows)
{
    // Keyed by operator code. Each code is unique here because groupKey numbers each text only
    // once.
    std::map<QString, size_t> unnamed;
    for (size_t i = 0; i < keyNames.size(); ++i)
        unnamed.emplace(keyNames[i].first, i);
    auto take = [&](Statement &query) {
        while (!unnamed.empty() && query.next()) {
            const auto it = unnamed.find(fromUtf8(query.text(0)));
            if (it == unnamed.end())
                continue;
            const QString &code = keyNames[it->second].first;
            const QString name = fromUtf8(query.text(1));
            // Shown text is "code name". When one part is empty the other is shown alone, so no
            // stray space appears.
            keyNames[it->second].second =
                code.isEmpty() ? name : (name.isEmpty() ? code : code + QStringLiteral(" ") + name);
            unnamed.erase(it);
        }
    };
    Statement list(raw, "SELECT code, name FROM regsOperatorTable ORDER BY id");
    take(list);
    if (!unnamed.empty()) {
        Statement journal(raw, "SELECT operatorCode, operatorName FROM reportTable ORDER BY id");
        take(journal);
    }
    // The rows already carry the code as groupKey, so their shown text is looked up by code once
    // the names are known.
    std::map<QString, QString> shown(keyNames.begin(), keyNames.end());
    for (StatisticsRow &row : rows)
        row.groupText = shown[row.groupKey];
}

// Only the columns this run needs: every column read costs on half a million rows.
std::string statisticsQuery(const StatisticsOptions &options, bool wantDates)
{
    // Column positions are fixed whatever the options: 0 code, 1 min, 2 max, 3 weight, 4 date, 5
    // text group key. A column left out is replaced by NULL so that take() can read by position.
    std::string sql = "SELECT packCode, minGr, maxGr, weightGr";
    sql += wantDates ? ", datetime" : ", NULL";
    if (options.grouping == StatisticsGrouping::GoodsAndScale)
        sql += ", scalesCode";
    else if (options.grouping == StatisticsGrouping::GoodsAndOperator)
        sql += ", operatorCode";
    else
        sql += ", NULL";
    sql += " FROM reportTable";
    const bool byScale = !options.filter.scalesCode.isEmpty();
    const bool byOperator = !options.filter.operatorCode.isEmpty();
    if (byScale || byOperator)
        sql += " WHERE ";
    // Parameters are numbered, so scalesCode is always ?1 and operatorCode ?2 whether one or both
    // filters are set; ComputeStatistics binds by the same numbers.
    if (byScale)
        sql += "scalesCode = ?1";
    if (byScale && byOperator)
        sql += " AND ";
    if (byOperator)
        sql += "operatorCode = ?2";
    // Id order keeps registrations in import order, which the samples of the run chart and the
    // first-met order of goods and groups follow.
    sql += " ORDER BY id";
    return sql;
}

// One pass over the journal: the goods (a code and limit pair) and their groups are made as they
// are met, and each registration is counted into its group.
class StatisticsPass
{
public:
    // Dates are read only when samples are kept or groups are time buckets; otherwise the query
    // selects NULL for them and every moment stays 0.
    StatisticsPass(const NominalMap &nominals, const StatisticsOptions &options)
        : m_nominals(nominals), m_options(options), m_wantDates(options.keepSamples || IsBatchGrouping(options.grouping))
    {
    }

    bool wantDates() const { return m_wantDates; }

    // One row of the query statisticsQuery() makes.
    void take(const Statement &scan, StatisticsResult &result)
    {
        // A registration without code is counted apart and nowhere else, and so is one with zero
        // or negative weight. The code check comes first, so a row with neither counts only as
        // without code.
        const std::string_view code = scan.text(0);
        if (code.empty()) {
            ++result.withoutCode;
            return;
        }
        const qint64 weight = scan.integer(3);
        if (weight <= 0) {
            ++result.withoutWeight;
            return;
        }
        const qint64 minGr = scan.integer(1);
        const qint64 maxGr = scan.integer(2);
        // The goods is found or made before the group, because each goods owns its own map of
        // groups.
        const int goodsIndex = goodsFor(code, minGr, maxGr);
        GoodsWork &g = m_goods[size_t(goodsIndex)];
        const ReportMoment at = m_wantDates ? ParseReportDateTime(scan.text(4)) : 0;
        // The returned reference points into the row vector. It is used before the next row is
        // added, which could move the vector.
        StatisticsRow &row = rowFor(g, goodsIndex, groupKey(scan, at));
        count(row, g.goods, weight, minGr, maxGr);
        // Each kept sample takes the moment (0 when undated) and the weight narrowed to 32 bits.
        if (m_options.keepSamples)
            g.goods.samples.push_back({at, qint32(weight)});
    }

    // Names the goods and groups, judges every group, and puts goods and groups in order.
    void finish(sqlite3 *raw, StatisticsResult &result)
    {
        // Must run before orderGoods, which moves each goods out of m_goods into the result.
        nameGoods(raw, m_goods);
        if (m_options.grouping == StatisticsGrouping::GoodsAndOperator)
            nameOperators(raw, m_textKeyNames, m_rows);
        orderGoods(result);
        // Sorting the rows comes after orderGoods, because orderGoods rewrites each row's goods
        // index to the sorted position.
        OrderStatisticsRows(m_rows, m_options.failedFirst);
        if (IsBatchGrouping(m_options.grouping)) {
            // A long journal has hundreds of thousands of batches but a few thousand hours: each text
            // is made once and shared.
            std::unordered_map<qint64, QString> texts;
            for (StatisticsRow &row : m_rows) {
                auto text = texts.find(row.groupOrder);
                if (text == texts.end()) {
                    // Undated batches were given the largest groupOrder so that they sort last.
                    // Here they map back to −1, which BatchText shows as without date.
                    const qint64 key = row.groupOrder == std::numeric_limits<qint64>::max() ? -1 : row.groupOrder;
                    text = texts.emplace(row.groupOrder, BatchText(m_options.grouping, key)).first;
                }
                // For batch groupings the caption also becomes the key, so the rows sort and
                // compare by this text in later use.
                row.groupKey = row.groupText = text->second;
            }
        }
        result.rows = std::move(m_rows);
    }

private:
    // Finds the goods of a code and limit pair, or appends a new one. The new goods takes its
    // nominal and tolerance from the nominal map by code alone, so every limit pair of a code
    // shares one nominal.
    int goodsFor(std::string_view code, qint64 minGr, qint64 maxGr)
    {
        CodeWork &codeWork = codeWorkFor(code);
        for (const auto &[limits, index] : codeWork.limits)
            if (limits.first == minGr && limits.second == maxGr)
                return index;
        // Indices are handed out in first-met order; orderGoods remaps them at the end.
        const int goodsIndex = int(m_goods.size());
        codeWork.limits.push_back({{minGr, maxGr}, goodsIndex});
        GoodsWork work;
        work.goods.code = fromUtf8(code);
        work.goods.minGr = minGr;
        work.goods.maxGr = maxGr;
        const auto nominal = m_nominals.find(work.goods.code);
        if (nominal != m_nominals.end()) {
            work.goods.nominalGr = nominal->second;
            work.goods.tneTenths = TolerableNegativeErrorTenths(nominal->second);
        }
        m_goods.push_back(std::move(work));
        return goodsIndex;
    }

    // The journal is written goods after goods often enough that the last goods is worth keeping.
    CodeWork &codeWorkFor(std::string_view code)
    {
        // Caches the last code's entry. The pointer stays valid while other codes are added,
        // because unordered_map keeps its elements in place on rehash.
        if (m_lastCode && m_lastCodeText == code)
            return *m_lastCode;
        auto it = m_codes.find(code);
        if (it == m_codes.end())
            it = m_codes.emplace(std::string(code), CodeWork{}).first;
        m_lastCode = &it->second;
        m_lastCodeText.assign(code);
        return *m_lastCode;
    }

    qint64 groupKey(const Statement &scan, ReportMoment at)
    {
        switch (m_options.grouping) {
        case StatisticsGrouping::Goods:
            return 0;
        case StatisticsGrouping::GoodsAndHour:
        case StatisticsGrouping::GoodsAndShift:
        case StatisticsGrouping::GoodsAndDay:
            // Moment 0 means no date was read or parsed, and such rows go to key −1. The real
            // bucket keys are then compared as numbers.
            return at == 0 ? -1 : BatchKey(m_options.grouping, at);
        case StatisticsGrouping::GoodsAndScale:
        case StatisticsGrouping::GoodsAndOperator:
            break;
        }
        // Group keys that are texts (scale and operator codes) get numbers in the order met.
        const std::string_view text = scan.text(5);
        auto it = m_textKeys.find(text);
        if (it == m_textKeys.end()) {
            // A new text gets the next number, equal to its position in m_textKeyNames. The shown
            // text starts as the code itself, and nameOperators later replaces it for operators.
            it = m_textKeys.emplace(std::string(text), qint64(m_textKeyNames.size())).first;
            m_textKeyNames.push_back({fromUtf8(text), fromUtf8(text)});
        }
        return it->second;
    }

    StatisticsRow &rowFor(GoodsWork &g, int goodsIndex, qint64 key)
    {
        auto groupIt = g.groups.find(key);
        if (groupIt == g.groups.end()) {
            StatisticsRow row;
            row.goods = goodsIndex;
            if (IsBatchGrouping(m_options.grouping)) {
                // Undated batches get the largest order so that they sort after all dated ones.
                row.groupOrder = key < 0 ? std::numeric_limits<qint64>::max() : key;
            } else if (m_options.grouping != StatisticsGrouping::Goods) {
                row.groupKey = m_textKeyNames[size_t(key)].first;
                row.groupText = m_textKeyNames[size_t(key)].second;
            }
            groupIt = g.groups.emplace(key, int(m_rows.size())).first;
            m_rows.push_back(std::move(row));
        }
        return m_rows[size_t(groupIt->second)];
    }

    // Adds one weight to both the row and its goods. Limit counts are kept only when a maximum is
    // set (maxGr ≠ 0). Giveaway is the sum of the excess over the nominal of heavier packages
    // only. T1 and T2 counts compare weight·10 with tenths of a gram, so they stay in integers.
    static void count(StatisticsRow &row, StatisticsGoods &goods, qint64 weight, qint64 minGr, qint64 maxGr)
    {
        row.moments.add(weight);
        goods.moments.add(weight);
        if (maxGr != 0) {
            row.belowMin += weight < minGr;
            row.aboveMax += weight > maxGr;
        }
        if (goods.nominalGr) {
            const qint64 nominal = *goods.nominalGr;
            if (weight > nominal)
                row.giveAwayTotalGr += weight - nominal;
            if (goods.tneTenths) {
                row.belowT1 += weight * 10 < goods.t1Tenths();
                row.belowT2 += weight * 10 < goods.t2Tenths();
            }
        }
    }

    // Goods by code (character codes), then limits; each group judged against its goods.
    void orderGoods(StatisticsResult &result)
    {
        // Sorts an index list rather than the goods, so that the rows' old indices can be mapped
        // to new ones.
        std::vector<int> goodsOrder(m_goods.size());
        for (size_t i = 0; i < m_goods.size(); ++i)
            goodsOrder[i] = int(i);
        std::sort(goodsOrder.begin(), goodsOrder.end(), [&](int a, int b) {
            const StatisticsGoods &x = m_goods[size_t(a)].goods;
            const StatisticsGoods &y = m_goods[size_t(b)].goods;
            if (x.code != y.code)
                return x.code < y.code;
            if (x.minGr != y.minGr)
                return x.minGr < y.minGr;
            return x.maxGr < y.maxGr;
        });
        std::vector<int> newIndex(m_goods.size());
        // Inverse of the sort order. For example, codes B then A give goodsOrder [1, 0] and
        // newIndex [1, 0]: old goods 0 moves to place 1.
        for (size_t i = 0; i < goodsOrder.size(); ++i)
            newIndex[size_t(goodsOrder[i])] = int(i);
        result.goods.reserve(m_goods.size());
        for (int old : goodsOrder)
            result.goods.push_back(std::move(m_goods[size_t(old)].goods));
        for (StatisticsRow &row : m_rows) {
            row.goods = newIndex[size_t(row.goods)];
            // Judged here because this is where each row first meets its goods at the final index.
            JudgeStatisticsRow(row, result.goods[size_t(row.goods)]);
        }
    }

    const NominalMap &m_nominals;
    const StatisticsOptions &m_options;
    // Fixed at construction; both the query built and take() depend on it.
    const bool m_wantDates;
    std::unordered_map<std::string, CodeWork, StringHash, std::equal_to<>> m_codes;
    std::vector<GoodsWork> m_goods;
    std::vector<StatisticsRow> m_rows;
    std::unordered_map<std::string, qint64, StringHash, std::equal_to<>> m_textKeys;
    // Indexed by the numbers that groupKey hands out; first is the code, second the text shown.
    std::vector<std::pair<QString, QString>> m_textKeyNames; // key -> (code, shown text)
    CodeWork *m_lastCode = nullptr;
    std::string m_lastCodeText;
};

} // namespace

// Runs the whole statistics computation: builds the query, binds the filters, feeds every row to
// the pass, then lets it finish. Errors of the statement calls are left to SqliteRaw and reach the
// caller from there.
StatisticsResult ComputeStatistics(const QSqlDatabase &db, const NominalMap &nominals, const StatisticsOptions &options,
                                   Progress &progress)
{
    sqlite3 *raw = SqliteRaw::handle(db);
    StatisticsResult result;
    StatisticsPass pass(nominals, options);
    progress.showProgress(0, QStringLiteral("Расчет статистики..."), false);

    Statement scan(raw, statisticsQuery(options, pass.wantDates()).c_str());
    if (!options.filter.scalesCode.isEmpty())
        scan.bind(1, options.filter.scalesCode);
    if (!options.filter.operatorCode.isEmpty())
        scan.bind(2, options.filter.operatorCode);
    while (scan.next()) {
        // Counts every journal row read, including rows set apart, and lets the progress display
        // breathe every 65536 rows.
        if (++result.total % 65536 == 0)
            progress.keepAlive();
        pass.take(scan, result);
    }
    pass.finish(raw, result);
    progress.hideProgressLater();
    return result;
}

// Text of the verdict column. No nominal gives an empty text, while Failed lists every failed
// check joined by "; " in a fixed order.
QString VerdictText(Verdict verdict, unsigned failures)
{
    switch (verdict) {
    case Verdict::NoNominal:
        return QString();
    case Verdict::OutsideTable:
        return QStringLiteral("нет оценки: номинал вне таблицы допусков (от 5 г до 50 кг)");
    case Verdict::Passed:
        return QStringLiteral("соответствует");
    case Verdict::Failed:
        break;
    }
    QStringList reasons;
    if (failures & MeanBelowNominal)
        reasons << QStringLiteral("средний вес ниже номинала");
    if (failures & TooManyBelowT1)
        reasons << QStringLiteral("ниже T1 больше 2,5 % упаковок");
    if (failures & AnyBelowT2)
        reasons << QStringLiteral("есть упаковки ниже T2");
    return QStringLiteral("не соответствует: ") + reasons.join(QStringLiteral("; "));
}

QString StatisticsApartText(const StatisticsResult &result)
{
    // Empty when nothing was set apart, so the caller can leave out the note.
    if (result.withoutCode == 0 && result.withoutWeight == 0)
        return QString();
    return QStringLiteral("Не вошли в расчет: без кода товара — %1, с нулевым или отрицательным весом — %2")
        .arg(result.withoutCode)
        .arg(result.withoutWeight);
}

// ---- Columns ----------------------------------------------------------------------------------

namespace {

// Column order of the statistics table; ColCount_ is the number of columns and sizes the table of
// titles below.
enum Column {
    ColCode,
    ColName,
    ColMin,
    ColMax,
    ColGroup,
    ColCount,
    ColMean,
    ColSigma,
    ColLeast,
    ColGreatest,
    ColBelowMin,
    ColBelowMinPercent,
    ColAboveMax,
    ColAboveMaxPercent,
    ColNominal,
    ColGiveAway,
    ColGiveAwayPercent,
    ColGiveAwayTotal,
    ColTne,
    ColT1,
    ColT2,
    ColBelowT1,
    ColBelowT1Percent,
    ColBelowT2,
    ColCp,
    ColCpk,
    ColVerdict,
    ColCount_
};

struct ColumnInfo {
    const char *title;
    int decimals;
};
// Indexed by Column, so its entries must stay in the enum's order. The decimals field drives
// rounding in StatisticsCell and is also returned to callers.
constexpr ColumnInfo columns[ColCount_] = {
    {"Код товара", 0},
    {"Наименование товара", 0},
    {"Мин. вес, г", 0},
    {"Макс. вес, г", 0},
    {"Группа", 0},
    {"Количество, шт.", 0},
    {"Средний вес, г", 1},
    {"Ст. отклонение, г", 2},
    {"Наименьший, г", 0},
    {"Наибольший, г", 0},
    {"Ниже мин., шт.", 0},
    {"Ниже мин., %", 2},
    {"Выше макс., шт.", 0},
    {"Выше макс., %", 2},
    {"Номинал Qn, г", 0},
    {"Отдача (средний − Qn), г", 1},
    {"Отдача, %", 2},
    {"Отдано сверх Qn, г", 0},
    {"Допуск T, г", 1},
    {"T1, г", 1},
    {"T2, г", 1},
    {"Ниже T1, шт.", 0},
    {"Ниже T1, %", 2},
    {"Ниже T2, шт.", 0},
    {"Cp", 2},
    {"Cpk", 2},
    {"Вывод", 0},
};

QVariant rounded(double value, int decimals)
{
    // Rounds half away from zero to the given decimals. For example, 12,345 with 2 decimals gives
    // 1234,5 → 1235 → 12,35.
    const double scale = std::pow(10.0, decimals);
    const double r = std::round(value * scale) / scale;
    // A tiny negative value rounds to −0,0; the comparison is true for it, and plain 0,0 is
    // returned instead.
    return r == 0 ? 0.0 : r; // no "-0,0" for a hair below zero
}

} // namespace

int StatisticsColumnCount()
{
    return ColCount_;
}
QString StatisticsColumnTitle(int column)
{
    // The column must be from 0 to StatisticsColumnCount() − 1, as the table is indexed directly.
    return QString::fromUtf8(columns[column].title);
}
int StatisticsNominalColumn()
{
    return ColNominal;
}
int StatisticsVerdictColumn()
{
    return ColVerdict;
}
int StatisticsGroupColumn()
{
    return ColGroup;
}
// The columns that make up the short view; all others are for the full view only.
bool StatisticsColumnAtGlance(int column)
{
    switch (Column(column)) {
    case ColCode:
    case ColName:
    case ColGroup:
    case ColCount:
    case ColMean:
    case ColSigma:
    case ColNominal:
    case ColT1:
    case ColT2:
    case ColBelowT1Percent:
    case ColBelowT2:
    case ColVerdict:
        return true;
    default:
        return false;
    }
}

// Parses a nominal typed by the user into whole grams. An empty text clears the nominal and counts
// as valid. On failure false is returned and the nominal is left as it was.
bool ReadNominalText(const QString &text, std::optional<qint64> *nominalGr)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty()) {
        nominalGr->reset();
        return true;
    }
    bool ok = false;
    // Any fraction or unit makes toLongLong fail, so only digits with an optional sign pass.
    const qint64 grams = trimmed.toLongLong(&ok);
    // Whole grams, as every weight of the program; 1 000 kg is far beyond any prepackage.
    if (!ok || grams <= 0 || grams > 1000000)
        return false;
    *nominalGr = grams;
    return true;
}

// First and last moment met in the result's samples and hour points; undated entries (0) are
// skipped. An hour point covers its whole hour, to at + 3599. With nothing dated both ends stay 0.
std::pair<ReportMoment, ReportMoment> StatisticsPeriod(const StatisticsResult &result)
{
    ReportMoment first = 0, last = 0;
    auto take = [&](ReportMoment from, ReportMoment to) {
        if (from == 0)
            return;
        if (first == 0 || from < first)
            first = from;
        last = std::max(last, to);
    };
    for (const StatisticsGoods &goods : result.goods) {
        for (const WeightSample &s : goods.samples)
            take(s.at, s.at);
        for (const HourPoint &h : goods.hours)
            take(h.at, h.at + 3599);
    }
    return {first, last};
}

int StatisticsColumnDecimals(int column)
{
    return columns[column].decimals;
}

// Value of one cell, in the column's own unit. Columns that need a nominal or a tolerance are
// empty (an invalid QVariant) when the goods lacks it, so the table shows a blank rather than 0.
QVariant StatisticsCell(const StatisticsResult &result, const StatisticsRow &row, int column)
{
    const StatisticsGoods &goods = result.goods[size_t(row.goods)];
    const int decimals = columns[column].decimals;
    const bool nominal = goods.nominalGr.has_value();
    const bool tne = nominal && goods.tneTenths.has_value();
    // Mean − Qn from whole grams: (sum − Qn·n) / n, exact to the last digit shown.
    const double giveAway = nominal && row.moments.n
                                ? double(row.moments.sum - *goods.nominalGr * row.moments.n) / double(row.moments.n)
                                : 0;
    switch (Column(column)) {
    case ColCode:
        return goods.code;
    case ColName:
        return goods.name;
    case ColMin:
        return goods.minGr;
    case ColMax:
        return goods.maxGr;
    case ColGroup:
        return row.groupText;
    case ColCount:
        return row.moments.n;
    case ColMean:
        return rounded(row.moments.exactMean(), decimals);
    case ColSigma:
        return rounded(row.moments.standardDeviation(), decimals);
    case ColLeast:
        return row.moments.min;
    case ColGreatest:
        return row.moments.max;
    case ColBelowMin:
        return row.belowMin;
    case ColBelowMinPercent:
        return rounded(row.belowMinPercent(), decimals);
    case ColAboveMax:
        return row.aboveMax;
    case ColAboveMaxPercent:
        return rounded(row.aboveMaxPercent(), decimals);
    case ColNominal:
        return nominal ? QVariant(*goods.nominalGr) : QVariant();
    case ColGiveAway:
        return nominal ? rounded(giveAway, decimals) : QVariant();
    case ColGiveAwayPercent:
        return nominal ? rounded(giveAway * 100.0 / double(*goods.nominalGr), decimals) : QVariant();
    case ColGiveAwayTotal:
        return nominal ? QVariant(row.giveAwayTotalGr) : QVariant();
    case ColTne:
        // Tolerances are kept in tenths of a gram and shown in grams with one decimal.
        return tne ? QVariant(double(*goods.tneTenths) / 10.0) : QVariant();
    case ColT1:
        return tne ? QVariant(double(goods.t1Tenths()) / 10.0) : QVariant();
    case ColT2:
        return tne ? QVariant(double(goods.t2Tenths()) / 10.0) : QVariant();
    case ColBelowT1:
        return tne ? QVariant(row.belowT1) : QVariant();
    case ColBelowT1Percent:
        return tne ? rounded(row.belowT1Percent(), decimals) : QVariant();
    case ColBelowT2:
        return tne ? QVariant(row.belowT2) : QVariant();
    case ColCp: {
        const auto v = row.cp(goods.minGr, goods.maxGr);
        return v ? rounded(*v, decimals) : QVariant();
    }
    case ColCpk: {
        const auto v = row.cpk(goods.minGr, goods.maxGr);
        return v ? rounded(*v, decimals) : QVariant();
    }
    case ColVerdict:
        return VerdictText(row.verdict, row.failures);
    case ColCount_:
        break;
    }
    return QVariant();
}

// ---- Chart data ---------------------------------------------------------------------------------

Histogram MakeHistogram(const std::vector<WeightSample> &samples, qint64 from, qint64 to, int maxBins)
{
    // Counts sample weights into equal bins over from … to, both ends included. For example, 490 …
    // 510 with 8 bins: span 21, binWidth ⌈21 / 8⌉ = 3, ⌈21 / 3⌉ = 7 bins, and 500 g goes to bin
    // (500 − 490) / 3 = 3.
    Histogram h;
    if (to < from)
        std::swap(from, to);
    // At least one bin and a width of at least 1 g, so a single-gram range still gets one bin.
    maxBins = std::max(1, maxBins);
    const qint64 span = to - from + 1;
    h.binWidth = std::max<qint64>(1, (span + maxBins - 1) / maxBins);
    h.start = from;
    h.counts.assign(size_t((span + h.binWidth - 1) / h.binWidth), 0);
    const qint64 bins = qint64(h.counts.size());
    for (const WeightSample &s : samples) {
        // Weights outside the range are left out rather than piled into the end bins.
        if (s.weight < from || s.weight > to)
            continue;
        const qint64 bin = (s.weight - from) / h.binWidth;
        if (bin >= 0 && bin < bins)
            ++h.counts[size_t(bin)];
    }
    return h;
}

// Reduces samples to at most columnCount columns of min, max and mean. When any sample has a date
// the x axis is time and undated samples are skipped; otherwise the x axis is the sample's
// position.
RunChart ReduceRunChart(const std::vector<WeightSample> &samples, int columnCount)
{
    RunChart chart;
    columnCount = std::max(1, columnCount);
    qint64 from = 0, to = 0;
    for (const WeightSample &s : samples) {
        if (s.at == 0)
            continue;
        // The byTime flag doubles as "first dated sample seen", so the first date starts both
        // ends.
        if (!chart.byTime || s.at < from)
            from = s.at;
        if (!chart.byTime || s.at > to)
            to = s.at;
        chart.byTime = true;
    }
    if (!chart.byTime) {
        from = 0;
        to = samples.empty() ? 0 : qint64(samples.size()) - 1;
    }
    chart.from = from;
    chart.to = to;
    const qint64 span = to - from + 1;
    struct Cell {
        qint32 min, max;
        bool used = false;
        qint64 n = 0, sum = 0;
    };
    std::vector<Cell> cells(static_cast<size_t>(columnCount));
    for (size_t i = 0; i < samples.size(); ++i) {
        const WeightSample &s = samples[i];
        qint64 x;
        if (chart.byTime) {
            if (s.at == 0)
                continue;
            x = s.at;
        } else {
            x = qint64(i);
        }
        // x lies between from and to, so (x − from)·columnCount / span is below columnCount. For
        // example, 100 undated samples and 10 columns put sample 57 into column 570 / 100 = 5.
        const size_t column = size_t((x - from) * columnCount / span);
        Cell &cell = cells[column];
        if (!cell.used) {
            // The first sample of a cell sets min and max; n and sum keep their zero defaults and
            // are added just below.
            cell = {s.weight, s.weight, true};
        } else {
            cell.min = std::min(cell.min, s.weight);
            cell.max = std::max(cell.max, s.weight);
        }
        cell.n += 1;
        cell.sum += s.weight;
    }
    for (int c = 0; c < columnCount; ++c) {
        const Cell &cell = cells[size_t(c)];
        // Empty columns are left out, so the chart can have fewer columns than asked. Each
        // column's x is its left edge, from + c·span / columnCount.
        if (cell.used)
            chart.columns.push_back(
                {from + qint64(c) * span / columnCount, cell.min, cell.max, double(cell.sum) / double(cell.n)});
    }
    return chart;
}

// Same reduction for hour points that already hold min, max, count and sum. Only dated, non-empty
// hours count, and the time range runs to the end of the last hour. With no such hour the chart is
// empty and not by time.
RunChart ReduceHourlyRunChart(const std::vector<HourPoint> &hours, int columnCount)
{
    RunChart chart;
    columnCount = std::max(1, columnCount);
    for (const HourPoint &h : hours) {
        if (h.at == 0 || h.n == 0)
            continue;
        if (!chart.byTime || h.at < chart.from)
            chart.from = h.at;
        chart.to = std::max(chart.to, h.at + 3599);
        chart.byTime = true;
    }
    if (!chart.byTime)
        return chart;
    const qint64 span = chart.to - chart.from + 1;
    struct Cell {
        qint32 min = 0, max = 0;
        qint64 n = 0, sum = 0;
    };
    std::vector<Cell> cells(static_cast<size_t>(columnCount));
    for (const HourPoint &h : hours) {
        if (h.at == 0 || h.n == 0)
            continue;
        Cell &cell = cells[size_t((h.at - chart.from) * columnCount / span)];
        // A cell's first hour sets min and max, which the zero defaults must not take part in; the
        // sums just add.
        cell.min = cell.n == 0 ? h.min : std::min(cell.min, h.min);
        cell.max = cell.n == 0 ? h.max : std::max(cell.max, h.max);
        cell.n += h.n;
        cell.sum += h.sum;
    }
    for (int c = 0; c < columnCount; ++c) {
        const Cell &cell = cells[size_t(c)];
        if (cell.n > 0)
            chart.columns.push_back(
                {chart.from + qint64(c) * span / columnCount, cell.min, cell.max, double(cell.sum) / double(cell.n)});
    }
    return chart;
}

// ---- Nominal store ------------------------------------------------------------------------------

namespace {

// How long a read of the nominals waits for another program's lock before the statistics go on
// without them.
constexpr int kNominalsBusyTimeoutMs = 1000;

// One short-lived connection per call: the store is read once per refresh and written per edit.
class StoreConnection
{
public:
    // Opens the store file, read-only or creating it. An open failure is rethrown with the file's
    // path added to the message.
    StoreConnection(const QString &path, bool create)
    {
        try {
            m_connection.emplace(path.toStdString(),
                                 create ? SqliteRaw::Connection::Mode::ReadWriteCreate
                                        : SqliteRaw::Connection::Mode::ReadOnly,
                                 2000);
        } catch (const VesotrekError &error) {
            throw VesotrekError(QStringLiteral("Не удалось открыть файл номиналов %1: %2").arg(path, error.text()));
        }
    }
    sqlite3 *get() const { return m_connection->get(); }

private:
    std::optional<SqliteRaw::Connection> m_connection;
};

constexpr const char *kCreateTable =
    "CREATE TABLE IF NOT EXISTS nominalTable (id INTEGER PRIMARY KEY, packCode TEXT, nominalGr INTEGER)";

} // namespace

// The folder text is joined directly to the file name, so it must end with a path separator.
NominalStore::NominalStore(QString dataFolder) : m_folder(std::move(dataFolder)) {}

QString NominalStore::path() const
{
    return m_folder + QStringLiteral("Statistics.db");
}

// Reads the nominals by code; only positive values are taken, and a later row of a code overwrites
// an earlier one. A missing file or table gives an empty map and no notice. On any other failure
// the map is emptied and notice, when given, receives a text chosen by the failure kind.
NominalMap NominalStore::load(QString *notice) const
{
    NominalMap nominals;
    const QString file = path();
    if (!QFile::exists(file))
        return nominals;
    // Read through the C API, so that a lock, damage and a failing disk are told apart by their
    // result codes: the statistics go on without nominals in each case.
    sqlite3 *db = nullptr;
    int rc = sqlite3_open_v2(file.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    if (rc == SQLITE_OK) {
        // Waits up to kNominalsBusyTimeoutMs when another program holds the file; after that the
        // step fails as busy.
        sqlite3_busy_timeout(db, kNominalsBusyTimeoutMs);
        sqlite3_stmt *query = nullptr;
        rc = sqlite3_prepare_v2(db, "SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name = 'nominalTable'",
                                -1, &query, nullptr);
        bool hasTable = false;
        if (rc == SQLITE_OK) {
            rc = sqlite3_step(query);
            // When the table is absent, rc is left at SQLITE_ROW from the count; it is turned into
            // SQLITE_DONE below so that an absent table counts as success.
            hasTable = rc == SQLITE_ROW && sqlite3_column_int64(query, 0) > 0;
        }
        sqlite3_finalize(query);
        query = nullptr;
        if (hasTable) {
            rc = sqlite3_prepare_v2(db, "SELECT packCode, nominalGr FROM nominalTable ORDER BY id", -1, &query, nullptr);
            // Steps until the result is no longer a row. A normal end leaves SQLITE_DONE, and any
            // error code stays in rc for the check below.
            while (rc == SQLITE_OK || rc == SQLITE_ROW) {
                rc = sqlite3_step(query);
                if (rc != SQLITE_ROW)
                    break;
                const qint64 value = sqlite3_column_int64(query, 1);
                const auto *code = reinterpret_cast<const char *>(sqlite3_column_text(query, 0));
                if (value > 0)
                    nominals[QString::fromUtf8(code ? code : "")] = value;
            }
            sqlite3_finalize(query);
        } else if (rc == SQLITE_ROW) {
            rc = SQLITE_DONE;
        }
    }
    // The message is taken before the handle is closed. sqlite3_open_v2 can hand back a handle
    // even on failure, which is why the handle's message is preferred to the generic text of rc.
    const QString sqliteMessage = QString::fromUtf8(db ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
    sqlite3_close(db);
    if (rc == SQLITE_OK || rc == SQLITE_DONE)
        return nominals;

    nominals.clear();
    const QString shown = QDir::toNativeSeparators(file);
    QString text;
    // Db::healthOf sorts the result code into a kind. Only a damaged file is moved aside; a busy
    // or unreadable one is left as it is.
    switch (Db::healthOf(rc)) {
    case Db::FileHealth::Damaged: {
        const QString backup = Db::moveAside(file);
        // An empty backup path means the move did not succeed, and the text says the file stays
        // damaged in place.
        text = backup.isEmpty()
                   ? QStringLiteral("Файл номиналов повреждён и не может быть перенесён:\n%1\n\nСтатистика показана "
                                    "без номиналов.")
                         .arg(shown)
                   : QStringLiteral("Файл номиналов был повреждён и перенесён в\n%1\n\nСтатистика показана без "
                                    "номиналов; номиналы можно задать заново.")
                         .arg(QDir::toNativeSeparators(backup));
        break;
    }
    case Db::FileHealth::Busy:
        text = QStringLiteral("Файл номиналов занят другой программой:\n%1\n\nСтатистика показана без номиналов; "
                              "файл не изменён.")
                   .arg(shown);
        break;
    default:
        text = QStringLiteral("Не удалось прочитать файл номиналов:\n%1\n%2\n\nСтатистика показана без номиналов; "
                              "файл не изменён.")
                   .arg(shown, sqliteMessage);
        break;
    }
    if (notice)
        *notice = text;
    return nominals;
}

// Sets or clears the nominal of one code. The old value is read first only to decide whether an
// audit record is needed. A missing, zero or negative nominal removes the code.
void NominalStore::set(const QString &code, std::optional<qint64> nominalGr) const
{
    const NominalMap before = load();
    StoreConnection connection(path(), true);
    sqlite3 *db = connection.get();
    // Creates the table on first use, so set() works on a new file.
    SqliteRaw::exec(db, kCreateTable);
    SqliteRaw::Transaction transaction(db);
    // Delete, then insert, in one transaction, so that the code ends with at most one row and a
    // failure leaves the old value in place.
    Statement remove(db, "DELETE FROM nominalTable WHERE packCode = ?1");
    remove.bind(1, code);
    remove.run();
    if (nominalGr && *nominalGr > 0) {
        Statement insert(db, "INSERT INTO nominalTable (packCode, nominalGr) VALUES (?1, ?2)");
        insert.bind(1, code);
        insert.bind(2, *nominalGr);
        insert.run();
    }
    transaction.commit();
    const auto old = before.find(code);
    const QJsonValue oldValue = old == before.end() ? QJsonValue() : QJsonValue(old->second);
    const QJsonValue newValue = nominalGr && *nominalGr > 0 ? QJsonValue(*nominalGr) : QJsonValue();
    // Only a real change is audited. Setting a code to the value it already has, or clearing a
    // code that had none, writes nothing.
    if (oldValue != newValue)
        Audit::record(AuditKind::NominalSet, {{"goodsCode", code}, {"old", oldValue}, {"new", newValue}});
}
