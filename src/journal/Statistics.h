#pragma once

#include "base/Progress.h"
#include "journal/JournalText.h"

#include <QSqlDatabase>
#include <QString>
#include <QVariant>

#include <map>
#include <optional>
#include <vector>

// Quality statistics of the imported journal (reportTable, net weights in grams): per goods
// (code and limit pair, as the express report groups them) and optionally per scale, operator
// or hour of the day's clock, the count, mean, spread, extremes and the shares outside the
// limits; with a nominal quantity Qn of the goods, the give-away and the verdict of the law on
// prepackages (mean not below Qn, at most 2,5 % of the packages below T1 = Qn − TNE, none below
// T2 = Qn − 2·TNE). Registrations without goods code or with no weight (zero or negative) are
// counted apart and take no part in any group.

// Mean, spread and extremes of a stream of weights in one pass (Welford's update keeps the
// spread exact where a sum of squares of half a million weights would lose digits).
struct WeightMoments {
    qint64 n = 0;
    double mean = 0;
    double m2 = 0; // sum of squared deviations from the running mean
    qint64 min = 0;
    qint64 max = 0;
    qint64 sum = 0; // exact: the verdict compares the mean with the nominal through it

    void add(qint64 weight)
    {
        ++n;
        sum += weight;
        const double delta = double(weight) - mean;
        mean += delta / double(n);
        m2 += delta * (double(weight) - mean);
        if (n == 1 || weight < min)
            min = weight;
        if (n == 1 || weight > max)
            max = weight;
    }
    // The mean from the exact sum (the running mean may end a hair below a whole-gram mean).
    double exactMean() const { return n ? double(sum) / double(n) : 0; }
    // The sample standard deviation (n − 1); 0 for fewer than two weights.
    double standardDeviation() const;
};

// The tolerable negative error of a nominal quantity, in tenths of a gram, from the table of the
// directive on prepackages (5 g … 50 kg; percentages rounded up to the next tenth of a gram).
// Empty outside the table.
std::optional<qint64> TolerableNegativeErrorTenths(qint64 nominalGr);

// The time groupings are batches: a goods over one hour, one shift or one day of the clock.
enum class StatisticsGrouping { Goods, GoodsAndScale, GoodsAndOperator, GoodsAndHour, GoodsAndShift, GoodsAndDay };

// Shifts of eight hours from 06:00 (06–14, 14–22, 22–06); a night shift belongs to the day it began.
inline constexpr qint64 kFirstShiftStartSeconds = 6 * 3600;
inline constexpr qint64 kShiftSeconds = 8 * 3600;
bool IsBatchGrouping(StatisticsGrouping grouping);
// The batch of a moment (not 0) under a batch grouping: hours, shifts or days counted from the
// zero point, in time order.
qint64 BatchKey(StatisticsGrouping grouping, ReportMoment at);
// What the grid shows for a batch: "05.03.2024 14:00", "05.03.2024 смена 2 (14:00–22:00)",
// "05.03.2024"; "без даты" for registrations without a readable date (key -1).
QString BatchText(StatisticsGrouping grouping, qint64 key);

// Only the registrations of one scale and/or one operator; an empty code means all.
struct StatisticsFilter {
    QString scalesCode;
    QString operatorCode;
};

enum class Verdict {
    NoNominal,    // no nominal quantity known: statistics only
    OutsideTable, // the nominal lies outside the table of tolerable errors
    Passed,
    Failed,
};
// The rules a batch can fail, as bit flags.
enum VerdictFailure : unsigned {
    MeanBelowNominal = 1,
    TooManyBelowT1 = 2,
    AnyBelowT2 = 4,
};

struct StatisticsRow {
    int goods = -1;        // index into StatisticsResult::goods
    QString groupKey;      // scale code, operator code or hour text; empty when grouped by goods alone
    QString groupText;     // what the grid shows for the group (the operator's name beside the code)
    qint64 groupOrder = 0; // hours in time order (undated last); other groups by their key
    WeightMoments moments;
    qint64 belowMin = 0; // weight < minGr (only where maxGr is not 0, as in the reports)
    qint64 aboveMax = 0; // weight > maxGr
    // With a nominal quantity:
    qint64 belowT1 = 0; // weight < T1 (those below T2 included)
    qint64 belowT2 = 0;
    qint64 giveAwayTotalGr = 0; // sum of (weight − Qn) over the packages above Qn
    Verdict verdict = Verdict::NoNominal;
    unsigned failures = 0; // VerdictFailure flags when Failed

    double belowMinPercent() const;
    double aboveMaxPercent() const;
    double belowT1Percent() const;
    // Cp = (max − min limit) / 6σ and Cpk = min(max − mean, mean − min) / 3σ; empty when the spread
    // is zero or the goods has no limits.
    std::optional<double> cp(qint64 minGr, qint64 maxGr) const;
    std::optional<double> cpk(qint64 minGr, qint64 maxGr) const;
};

// A registration of one goods as the charts need it.
struct WeightSample {
    ReportMoment at; // 0: no readable date
    qint32 weight;
};

// One hour of a goods as the archive's summaries give it (the rows themselves are not read).
struct HourPoint {
    ReportMoment at = 0; // the hour's first second
    qint64 n = 0;
    qint64 sum = 0; // grams
    qint32 min = 0;
    qint32 max = 0;
};

struct StatisticsGoods {
    QString code;
    QString name; // the journal's name of the first registration met
    qint64 minGr = 0;
    qint64 maxGr = 0;
    std::optional<qint64> nominalGr;
    std::optional<qint64> tneTenths;   // with a nominal inside the table
    WeightMoments moments;             // over the whole goods (every group of it)
    std::vector<WeightSample> samples; // in import order, when asked for
    std::vector<HourPoint> hours;      // in time order, when asked for and made from hourly summaries
    qint64 t1Tenths() const { return *nominalGr * 10 - *tneTenths; }
    qint64 t2Tenths() const { return *nominalGr * 10 - 2 * *tneTenths; }
};

struct StatisticsResult {
    std::vector<StatisticsGoods> goods; // ordered by code, then limits
    std::vector<StatisticsRow> rows;    // ordered by goods, then group
    qint64 total = 0;                   // registrations read (after the filter)
    qint64 withoutCode = 0;             // no goods code: counted apart
    qint64 withoutWeight = 0;           // weight zero or negative: counted apart
};

struct StatisticsOptions {
    StatisticsGrouping grouping = StatisticsGrouping::Goods;
    StatisticsFilter filter;
    bool keepSamples = false; // keep each goods' weights for the charts
    bool failedFirst = false; // rows that fail the law's rules before the others (batches)
};

// Nominal quantities in grams by goods code.
using NominalMap = std::map<QString, qint64>;

// One pass over reportTable in import order.
StatisticsResult ComputeStatistics(const QSqlDatabase &db, const NominalMap &nominals, const StatisticsOptions &options,
                                   Progress &progress);

// The verdict of a row against its goods' nominal, and the order of the rows: by goods, then
// group; with failedFirst, every failed row first (in that order), then the rest. Both are shared
// with the statistics the archive makes from its summaries.
void JudgeStatisticsRow(StatisticsRow &row, const StatisticsGoods &goods);
void OrderStatisticsRows(std::vector<StatisticsRow> &rows, bool failedFirst);

// The verdict's text for a shop supervisor: "соответствует", "не соответствует: …" naming each
// failed rule, or why there is none.
QString VerdictText(Verdict verdict, unsigned failures);

// The registrations left out of every group, for a line under the grid: empty when none.
QString StatisticsApartText(const StatisticsResult &result);

// ---- The grid and the saved sheet share the columns. ---------------------------------------------

int StatisticsColumnCount();
QString StatisticsColumnTitle(int column);
// The column that holds the nominal quantity (edited in the grid) and the verdict (coloured).
int StatisticsNominalColumn();
int StatisticsVerdictColumn();
// The group's column (empty when grouped by goods alone).
int StatisticsGroupColumn();
// The columns a quality manager reads at a glance: the goods, n, mean, spread, Qn, T1, T2, the
// share below T1, the count below T2 and the verdict. The others are shown on request.
bool StatisticsColumnAtGlance(int column);
// A nominal typed by the user: whole grams above zero, at most 1 000 kg; an empty text removes
// the nominal. False for anything else.
bool ReadNominalText(const QString &text, std::optional<qint64> *nominalGr);
// The first and last dated registration the result was made of (0 when none has a date), from
// the kept samples or hours.
std::pair<ReportMoment, ReportMoment> StatisticsPeriod(const StatisticsResult &result);

// A cell: a number (already rounded as shown), a text, or null when it does not apply.
QVariant StatisticsCell(const StatisticsResult &result, const StatisticsRow &row, int column);
// Decimals a number of the column is shown with.
int StatisticsColumnDecimals(int column);

// ---- Chart data, computed here so that a chart never gets more points than it has pixels. ---------

struct Histogram {
    qint64 start = 0; // grams: bin i covers [start + i·width, start + (i+1)·width)
    qint64 binWidth = 1;
    std::vector<qint64> counts;
};
// Whole-gram bins over [from, to] (both included), at most maxBins of them.
Histogram MakeHistogram(const std::vector<WeightSample> &samples, qint64 from, qint64 to, int maxBins);

struct RunColumn {
    qint64 x = 0; // start of the column: a moment (seconds) or a sample number
    qint32 min = 0;
    qint32 max = 0;
    double mean = 0; // of the weights in the column
};
struct RunChart {
    bool byTime = false; // x is a moment; otherwise the sample's number in import order
    qint64 from = 0;
    qint64 to = 0;
    std::vector<RunColumn> columns; // only columns that hold samples
};
// Weight against time reduced to the least and greatest weight of each of `columns` columns.
// Samples without a date are left out when any sample has one; with none dated the x axis is the
// sample's number.
RunChart ReduceRunChart(const std::vector<WeightSample> &samples, int columns);
// The same from hours: each column the least and greatest weight of its hours and their mean.
RunChart ReduceHourlyRunChart(const std::vector<HourPoint> &hours, int columns);

// ---- Nominal quantities: a small table of their own in "Statistics.db" in the data folder. --------

class NominalStore
{
public:
    explicit NominalStore(QString dataFolder);
    // Every nominal; an absent file means none. A file that cannot be read gives none either, so
    // the statistics still show: a damaged one (not a database, cut short) is moved aside as
    // "Statistics.db.<yyyyMMdd-HHmmss>.bak", one locked by another program or on a failing disk
    // is left as it is; `notice` then gets the message for the user, naming the file.
    NominalMap load(QString *notice = nullptr) const;
    // Sets the nominal of a goods code; an empty value removes it. Throws VesotrekError.
    void set(const QString &code, std::optional<qint64> nominalGr) const;
    QString path() const;

private:
    QString m_folder;
};
