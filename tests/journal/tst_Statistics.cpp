/*
 * Tests the journal statistics: the table of tolerable negative error, the verdict rules against a
 * nominal, give-away and limit counts, capability indices, grouping and filters, numerical
 * accuracy on large batches, histograms and run charts, and the file that stores nominals. The
 * database tests each build their own TestDatabase and fill reportTable through insertRegs. They
 * run ComputeStatistics through compute, find a row by goods code and group key with rowOf, and
 * read displayed values by column title with cell. The nominal tests work in a fresh
 * QTemporaryDir, so no state passes from one test to the next.
 */
#include "TestDatabase.h"

#include "base/Error.h"
#include "journal/Statistics.h"

#include <QDir>
#include <QRandomGenerator>
#include <QtTest>

#include <sqlite3.h>

#include <cmath>

namespace {

// One journal row to insert. Aggregate initialisation follows the field order, so {code, 100, 490,
// 0} sets maxGr to 0. The defaults give limits 490–520, one fixed moment, scales "1" and operator
// "101", so most tests set only the code and weight.
struct Reg {
    QString packCode;
    qint64 weight;
    qint64 minGr = 490;
    qint64 maxGr = 520;
    QString datetime = QStringLiteral("2024-03-05 10:00:00");
    QString scalesCode = QStringLiteral("1");
    QString operatorCode = QStringLiteral("101");
};

// Binds the nine values in the column order of the INSERT. Goods and operator names are built from
// their codes, so operator "101" is named "Оператор 101". A failing check here returns only from
// this helper; Qt still records the failure against the calling test.
void insertRegs(TestDatabase &t, const QVector<Reg> &regs)
{
    // A single transaction makes the 20000 inserts of the accuracy test one commit rather than one
    // per row.
    QVERIFY(t.db.transaction());
    QSqlQuery q(t.db);
    QVERIFY(q.prepare(QStringLiteral(
        "INSERT INTO reportTable (packCode, packName, weightGr, minGr, maxGr, datetime, scalesCode, operatorCode, "
        "operatorName) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)")));
    for (const Reg &r : regs) {
        q.addBindValue(r.packCode);
        q.addBindValue(QString(QStringLiteral("Товар ") + r.packCode));
        q.addBindValue(r.weight);
        q.addBindValue(r.minGr);
        q.addBindValue(r.maxGr);
        q.addBindValue(r.datetime);
        q.addBindValue(r.scalesCode);
        q.addBindValue(r.operatorCode);
        q.addBindValue(QString(QStringLiteral("Оператор ") + r.operatorCode));
        QVERIFY2(q.exec(), qPrintable(q.lastError().text()));
    }
    QVERIFY(t.db.commit());
}

// n packages of one weight.
void addMany(QVector<Reg> &regs, const QString &code, int n, qint64 weight)
{
    for (int i = 0; i < n; ++i)
        regs.push_back({code, weight});
}

// Returns the first row whose goods code and group key both match, or null. The pointer points
// into result.rows and is valid only while result lives. The default empty group matches the rows
// of the ungrouped mode.
const StatisticsRow *rowOf(const StatisticsResult &result, const QString &code, const QString &group = QString())
{
    for (const StatisticsRow &row : result.rows)
        if (result.goods[size_t(row.goods)].code == code && row.groupKey == group)
            return &row;
    return nullptr;
}

StatisticsResult compute(TestDatabase &t, const NominalMap &nominals, StatisticsOptions options = {})
{
    SilentProgress progress;
    return ComputeStatistics(t.db, nominals, options, progress);
}

// Finds the column by its displayed title with a linear scan and returns the formatted cell. An
// unknown title gives an invalid QVariant and a warning.
QVariant cell(const StatisticsResult &result, const StatisticsRow *row, const QString &title)
{
    for (int c = 0; c < StatisticsColumnCount(); ++c)
        if (StatisticsColumnTitle(c) == title)
            return StatisticsCell(result, *row, c);
    qWarning() << "no column" << title;
    return QVariant();
}

} // namespace

class tst_Statistics : public QObject
{
    Q_OBJECT

private slots:
    void tolerableNegativeError_data();
    void tolerableNegativeError();
    void verdictRules_data();
    void verdictRules();
    void giveAwayAndLimits();
    void zeroSpreadAndCapability();
    void apartAndGrouping();
    void welfordAgainstTwoPass();
    void histogramAndRunChart();
    void nominalStore();
    void unreadableNominals_data();
    void unreadableNominals();
};

// Maps a nominal in grams to the expected TNE in tenths of a gram, so 500 g expects 150, which is
// 15 g. Each band edge is checked together with one gram on either side.
void tst_Statistics::tolerableNegativeError_data()
{
    QTest::addColumn<qint64>("nominal");
    QTest::addColumn<qint64>("tenths"); // -1: outside the table
    // Around every band edge; the table is continuous at the edges.
    const QList<QPair<qint64, qint64>> cases = {
        {0, -1},       {4, -1},       {5, 5},        {6, 6},        {25, 23},      {49, 45},      {50, 45},
        {51, 45},      {99, 45},      {100, 45},     {101, 46},     {199, 90},     {200, 90},     {201, 90},
        {299, 90},     {300, 90},     {301, 91},     {499, 150},    {500, 150},    {501, 150},    {999, 150},
        {1000, 150},   {1001, 151},   {9999, 1500},  {10000, 1500}, {10001, 1500}, {14999, 1500}, {15000, 1500},
        {15001, 1501}, {49999, 5000}, {50000, 5000}, {50001, -1},
    };
    // Each row is named by its nominal, for example "500 g".
    for (const auto &[nominal, tenths] : cases)
        QTest::addRow("%lld g", nominal) << nominal << tenths;
}

void tst_Statistics::tolerableNegativeError()
{
    QFETCH(qint64, nominal);
    QFETCH(qint64, tenths);
    // An empty optional means the nominal lies outside the table, as it does for 4 g and 50001 g.
    const std::optional<qint64> tne = TolerableNegativeErrorTenths(nominal);
    if (tenths < 0) {
        QVERIFY(!tne.has_value());
    } else {
        QVERIFY(tne.has_value());
        QCOMPARE(*tne, tenths);
    }
}

void tst_Statistics::verdictRules_data()
{
    // Qn 500 g: TNE 15 g, T1 485 g, T2 470 g. Batches of 40 packages: 2,5 % is one package.
    QTest::addColumn<QVector<qint64>>("weights");
    // Verdict is stored as int, and failures is the bitmask of MeanBelowNominal, TooManyBelowT1
    // and AnyBelowT2.
    QTest::addColumn<int>("verdict");
    QTest::addColumn<unsigned>("failures");
    QTest::addColumn<qint64>("belowT1");
    QTest::addColumn<qint64>("belowT2");
    // Expands (count, weight) pairs into a flat batch, so {{38, 506}, {1, 485}, {1, 470}} gives 40
    // weights.
    auto batch = [](std::initializer_list<QPair<int, qint64>> parts) {
        QVector<qint64> weights;
        for (const auto &[n, w] : parts)
            for (int i = 0; i < n; ++i)
                weights << w;
        return weights;
    };
    // 485 is not below T1, 470 is not below T2: "below" is strict.
    QTest::newRow("passes at the edges") << batch({{38, 506}, {1, 485}, {1, 470}}) << int(Verdict::Passed) << 0u
                                         << qint64(1) << qint64(0);
    // All 40 packages at 499 g give a mean of 499, so only the mean rule fails.
    QTest::newRow("mean below nominal") << batch({{40, 499}}) << int(Verdict::Failed) << unsigned(MeanBelowNominal)
                                        << qint64(0) << qint64(0);
    QTest::newRow("mean exactly nominal") << batch({{40, 500}}) << int(Verdict::Passed) << 0u << qint64(0) << qint64(0);
    // A mean of exactly 500 g that a running mean reaches as 499,9999999999999.
    QTest::newRow("mean exactly nominal, mixed")
        << QVector<qint64>{495, 497, 487, 487, 514, 495, 504, 499, 488, 493, 491, 510, 504, 509,
                           513, 502, 512, 507, 500, 506, 496, 493, 490, 502, 491, 494, 491, 530}
        << int(Verdict::Passed) << 0u << qint64(0) << qint64(0);
    // Two packages of 40 is 5 %, which is over the 2.5 % allowance. The mean, (38 × 510 + 2 × 480)
    // / 40 = 508.5, still passes.
    QTest::newRow("too many below T1") << batch({{38, 510}, {2, 480}}) << int(Verdict::Failed)
                                       << unsigned(TooManyBelowT1) << qint64(2) << qint64(0);
    // The 469 g package is below both T2 and T1. The mean of 508.975 passes, so only AnyBelowT2 is
    // expected, even though belowT1 is 1.
    QTest::newRow("one below T2") << batch({{39, 510}, {1, 469}}) << int(Verdict::Failed) << unsigned(AnyBelowT2)
                                  << qint64(1) << qint64(1);
    // The mean is (30 × 490 + 10 × 460) / 40 = 482.5, and ten packages fall below both T1 and T2.
    QTest::newRow("all three") << batch({{30, 490}, {10, 460}}) << int(Verdict::Failed)
                               << unsigned(MeanBelowNominal | TooManyBelowT1 | AnyBelowT2) << qint64(10) << qint64(10);
}

void tst_Statistics::verdictRules()
{
    QFETCH(QVector<qint64>, weights);
    QFETCH(int, verdict);
    QFETCH(unsigned, failures);
    QFETCH(qint64, belowT1);
    QFETCH(qint64, belowT2);
    TestDatabase t;
    QVector<Reg> regs;
    for (qint64 w : weights)
        regs.push_back({QStringLiteral("A1"), w});
    insertRegs(t, regs);

    // The same database is computed twice: first with a nominal of 500 g for A1, then with an
    // empty map.
    const StatisticsResult with = compute(t, {{QStringLiteral("A1"), 500}});
    const StatisticsRow *row = rowOf(with, QStringLiteral("A1"));
    QVERIFY(row);
    QCOMPARE(row->belowT1, belowT1);
    QCOMPARE(row->belowT2, belowT2);
    QCOMPARE(int(row->verdict), verdict);
    QCOMPARE(row->failures, failures);
    // T1 = Qn − TNE = 485 and T2 = Qn − 2·TNE = 470.
    QCOMPARE(cell(with, row, QStringLiteral("T1, г")).toDouble(), 485.0);
    QCOMPARE(cell(with, row, QStringLiteral("T2, г")).toDouble(), 470.0);
    const QString text = cell(with, row, QStringLiteral("Вывод")).toString();
    if (verdict == int(Verdict::Passed)) {
        QCOMPARE(text, QStringLiteral("соответствует"));
    } else {
        QVERIFY(text.startsWith(QStringLiteral("не соответствует: ")));
        // The failure text names each failed rule, and the checks require a rule's phrase to
        // appear exactly when its flag is set.
        QCOMPARE(text.contains(QStringLiteral("средний вес ниже номинала")), bool(failures & MeanBelowNominal));
        QCOMPARE(text.contains(QStringLiteral("ниже T1")), bool(failures & TooManyBelowT1));
        QCOMPARE(text.contains(QStringLiteral("ниже T2")), bool(failures & AnyBelowT2));
    }

    // The same goods without a nominal: statistics only, no verdict and no nominal figures.
    const StatisticsResult without = compute(t, {});
    const StatisticsRow *plain = rowOf(without, QStringLiteral("A1"));
    QVERIFY(plain);
    QCOMPARE(int(plain->verdict), int(Verdict::NoNominal));
    QCOMPARE(plain->moments.n, qint64(weights.size()));
    // Without a nominal there is no T1, so no package is counted below it.
    QCOMPARE(plain->belowT1, 0);
    QVERIFY(cell(without, plain, QStringLiteral("T1, г")).isNull());
    QVERIFY(cell(without, plain, QStringLiteral("Отдача, %")).isNull());
    QCOMPARE(cell(without, plain, QStringLiteral("Вывод")).toString(), QString());
}

void tst_Statistics::giveAwayAndLimits()
{
    TestDatabase t;
    QVector<Reg> regs;
    // OVER has three packages 4 g over and one 2 g under: the mean is 2010 / 4 = 502.5, which
    // gives 2.5 g or 0.5 % of 500.
    addMany(regs, QStringLiteral("OVER"), 3, 504); // over-filled: + 4 g each
    regs.push_back({QStringLiteral("OVER"), 498});
    addMany(regs, QStringLiteral("UNDER"), 4, 497); // under-filled: − 3 g
    regs.push_back({QStringLiteral("L"), 480});     // below the lower limit
    regs.push_back({QStringLiteral("L"), 500});
    regs.push_back({QStringLiteral("L"), 530});         // above the upper limit
    // maxGr 0 gives this row no usable limits, so neither a lower-limit nor an upper-limit count
    // is expected.
    regs.push_back({QStringLiteral("Z"), 100, 490, 0}); // no limits: never below or above
    regs.push_back({QStringLiteral("Z"), 900, 490, 0});
    insertRegs(t, regs);

    // Only OVER and UNDER have nominals. L and Z still get statistics rows.
    const StatisticsResult result = compute(t, {{QStringLiteral("OVER"), 500}, {QStringLiteral("UNDER"), 500}});
    const StatisticsRow *over = rowOf(result, QStringLiteral("OVER"));
    QVERIFY(over);
    QCOMPARE(over->moments.mean, 502.5);
    QCOMPARE(cell(result, over, QStringLiteral("Отдача (средний − Qn), г")).toDouble(), 2.5);
    QCOMPARE(cell(result, over, QStringLiteral("Отдача, %")).toDouble(), 0.5);
    // Give-away sums only the excess of the packages above Qn: 3 × 4 = 12. The 498 g package does
    // not subtract its 2 g.
    QCOMPARE(over->giveAwayTotalGr, 12); // only the packages above Qn give away
    const StatisticsRow *under = rowOf(result, QStringLiteral("UNDER"));
    QVERIFY(under);
    QCOMPARE(cell(result, under, QStringLiteral("Отдача (средний − Qn), г")).toDouble(), -3.0);
    // A mean of 497 is −3 g, which is −0.6 % of 500. Negative figures are shown, but the total
    // give-away stays 0.
    QCOMPARE(cell(result, under, QStringLiteral("Отдача, %")).toDouble(), -0.6);
    QCOMPARE(under->giveAwayTotalGr, 0);

    const StatisticsRow *limits = rowOf(result, QStringLiteral("L"));
    QVERIFY(limits);
    QCOMPARE(limits->belowMin, 1);
    QCOMPARE(limits->aboveMax, 1);
    // One package of three is 33.333…%, and the cell shows it rounded to two decimals.
    QCOMPARE(cell(result, limits, QStringLiteral("Ниже мин., %")).toDouble(), 33.33);
    QCOMPARE(cell(result, limits, QStringLiteral("Выше макс., %")).toDouble(), 33.33);
    QCOMPARE(limits->moments.min, 480);
    QCOMPARE(limits->moments.max, 530);
    const StatisticsRow *noLimits = rowOf(result, QStringLiteral("Z"));
    QVERIFY(noLimits);
    QCOMPARE(noLimits->belowMin, 0);
    QCOMPARE(noLimits->aboveMax, 0);
    // With an upper limit of 0, cp returns no value.
    QVERIFY(!noLimits->cp(490, 0).has_value());
}

void tst_Statistics::zeroSpreadAndCapability()
{
    TestDatabase t;
    QVector<Reg> regs;
    addMany(regs, QStringLiteral("FLAT"), 5, 503);
    regs.push_back({QStringLiteral("ONE"), 503});
    regs.push_back({QStringLiteral("TWO"), 495});
    regs.push_back({QStringLiteral("TWO"), 505});
    insertRegs(t, regs);
    // No nominals are given. Cp and Cpk come from the limits stored with the records.
    const StatisticsResult result = compute(t, {});

    const StatisticsRow *flat = rowOf(result, QStringLiteral("FLAT"));
    QVERIFY(flat);
    // Five equal weights have no spread, so the Cp and Cpk cells are empty rather than a division
    // by zero.
    QCOMPARE(flat->moments.standardDeviation(), 0.0);
    QVERIFY(cell(result, flat, QStringLiteral("Cp")).isNull());
    QVERIFY(cell(result, flat, QStringLiteral("Cpk")).isNull());
    const StatisticsRow *one = rowOf(result, QStringLiteral("ONE"));
    QVERIFY(one);
    // A single package also reports a standard deviation of 0, and its Cp cell is empty.
    QCOMPARE(one->moments.standardDeviation(), 0.0);
    QVERIFY(cell(result, one, QStringLiteral("Cp")).isNull());

    // 495 and 505: mean 500, σ = √50; limits 490–520: Cp = 30 / 6σ, Cpk = 10 / 3σ.
    const StatisticsRow *two = rowOf(result, QStringLiteral("TWO"));
    QVERIFY(two);
    // √50 is the sample deviation: deviations of −5 and +5, squared and summed, give 50, divided
    // by n − 1 = 1.
    const double sigma = std::sqrt(50.0);
    QVERIFY(qFuzzyCompare(two->moments.standardDeviation(), sigma));
    QVERIFY(qFuzzyCompare(*two->cp(490, 520), 30.0 / (6 * sigma)));
    QVERIFY(qFuzzyCompare(*two->cpk(490, 520), 10.0 / (3 * sigma)));
    // 30 / (6 × 7.071) = 0.707 and 10 / 21.21 = 0.471, each rounded to two decimals in the cells.
    QCOMPARE(cell(result, two, QStringLiteral("Cp")).toDouble(), 0.71);
    QCOMPARE(cell(result, two, QStringLiteral("Cpk")).toDouble(), 0.47);
}

void tst_Statistics::apartAndGrouping()
{
    TestDatabase t;
    QVector<Reg> regs;
    regs.push_back({QStringLiteral("A1"), 500, 490, 520, QStringLiteral("2024-03-05 10:10:00"), QStringLiteral("1"),
                    QStringLiteral("101")});
    regs.push_back({QStringLiteral("A1"), 502, 490, 520, QStringLiteral("2024-03-05 10:50:00"), QStringLiteral("2"),
                    QStringLiteral("102")});
    // The third record uses the day-first date form. Later checks show it grouped in the same
    // 11:00 hour and parsed to the same moment as the ISO form.
    regs.push_back({QStringLiteral("A1"), 504, 490, 520, QStringLiteral("05.03.2024 11:05:00"), QStringLiteral("2"),
                    QStringLiteral("101")});
    regs.push_back({QStringLiteral("A1"), 506, 480, 530, QStringLiteral("2024-03-05 11:06:00"), QStringLiteral("1"),
                    QStringLiteral("101")});
    regs.push_back({QStringLiteral("A1"), 0});  // no weight: apart
    regs.push_back({QStringLiteral("A1"), -5}); // a negative net weight: apart as well
    regs.push_back({QString(), 500});           // no goods code: apart
    regs.push_back({QString(), 510});
    insertRegs(t, regs);

    const StatisticsResult goods = compute(t, {});
    // The total counts every journal row, including the four set apart: two without a weight and
    // two without a code.
    QCOMPARE(goods.total, 8);
    QCOMPARE(goods.withoutCode, 2);
    QCOMPARE(goods.withoutWeight, 2);
    // The same code with different limits makes two separate goods. The goods are ordered so that
    // the 480–530 limits come first.
    QCOMPARE(goods.goods.size(), size_t(2)); // A1 490–520 and A1 480–530, limits in order
    QCOMPARE(goods.goods[0].minGr, 480);
    QCOMPARE(goods.rows.size(), size_t(2));
    // rows[1] is A1 with limits 490–520, holding 500, 502 and 504, which gives a mean of 502.
    QCOMPARE(goods.rows[1].moments.n, 3);
    QCOMPARE(goods.rows[1].moments.mean, 502.0);

    StatisticsOptions byScale;
    byScale.grouping = StatisticsGrouping::GoodsAndScale;
    const StatisticsResult scales = compute(t, {}, byScale);
    // There are three rows: 480–530 on scale 1, 490–520 on scale 1, and 490–520 on scale 2, the
    // last holding 502 and 504 for a mean of 503.
    QCOMPARE(scales.rows.size(), size_t(3));
    const StatisticsRow &scale2 = scales.rows[2];
    QCOMPARE(scale2.groupKey, QStringLiteral("2"));
    QCOMPARE(scale2.moments.mean, 503.0);

    StatisticsOptions byHour;
    byHour.grouping = StatisticsGrouping::GoodsAndHour;
    const StatisticsResult hours = compute(t, {}, byHour);
    QStringList keys;
    for (const StatisticsRow &row : hours.rows)
        keys << row.groupKey;
    // Hour keys follow the goods order: the 480–530 record at 11:06, then the 490–520 records at
    // 10:10 and 10:50 together, then 11:05.
    QCOMPARE(keys, QStringList({QStringLiteral("05.03.2024 11:00"), QStringLiteral("05.03.2024 10:00"),
                                QStringLiteral("05.03.2024 11:00")}));

    StatisticsOptions byOperator;
    byOperator.grouping = StatisticsGrouping::GoodsAndOperator;
    // The filter narrows the counts as well: only two records are on scale 2, and they come from
    // operators 101 and 102.
    byOperator.filter.scalesCode = QStringLiteral("2");
    const StatisticsResult operators = compute(t, {}, byOperator);
    QCOMPARE(operators.total, 2);
    QCOMPARE(operators.rows.size(), size_t(2));
    // groupText joins the operator code and name.
    QCOMPARE(operators.rows[0].groupText, QStringLiteral("101 Оператор 101"));

    StatisticsOptions samples;
    samples.keepSamples = true;
    // Operator 101 keeps 500 and 504 under 490–520, in insertion order, and 506 under 480–530.
    samples.filter.operatorCode = QStringLiteral("101");
    const StatisticsResult kept = compute(t, {}, samples);
    QCOMPARE(kept.goods[1].samples.size(), size_t(2));
    QCOMPARE(kept.goods[1].samples[1].weight, 504);
    QCOMPARE(kept.goods[1].samples[1].at, ParseReportDateTime(QStringLiteral("2024-03-05 11:05:00")));
}

void tst_Statistics::welfordAgainstTwoPass()
{
    // Heavy packages with a small spread: a sum of squares in doubles would lose the spread.
    TestDatabase t;
    // A fixed seed makes the batch repeat on every run.
    QRandomGenerator rng(18);
    QVector<Reg> regs;
    QMap<QString, QVector<qint64>> byCode;
    for (int i = 0; i < 20000; ++i) {
        const QString code = QStringLiteral("G%1").arg(rng.bounded(3));
        // G2 varies by only 40 g around 45 t-scale weights, while G0 and G1 spread over about 2
        // kg.
        const qint64 weight = 45000 + rng.bounded(40) + (code == QStringLiteral("G2") ? 0 : rng.bounded(2000));
        regs.push_back({code, weight, 44000, 48000});
        byCode[code] << weight;
    }
    insertRegs(t, regs);
    const StatisticsResult result = compute(t, {});
    QCOMPARE(result.rows.size(), size_t(3));
    for (auto it = byCode.cbegin(); it != byCode.cend(); ++it) {
        // The reference is computed in two passes in long double: the mean first, then the squared
        // deviations from it. The computed statistics must match it to a relative 1e-9.
        long double sum = 0;
        for (qint64 w : it.value())
            sum += w;
        const long double mean = sum / it.value().size();
        long double squares = 0;
        for (qint64 w : it.value())
            squares += (w - mean) * (w - mean);
        const double sigma = double(std::sqrt(squares / (it.value().size() - 1)));
        const StatisticsRow *row = rowOf(result, it.key());
        QVERIFY(row);
        QCOMPARE(row->moments.n, qint64(it.value().size()));
        QVERIFY2(std::abs(row->moments.mean - double(mean)) < 1e-9 * double(mean), qPrintable(it.key()));
        QVERIFY2(std::abs(row->moments.standardDeviation() - sigma) < 1e-9 * sigma, qPrintable(it.key()));
    }
}

void tst_Statistics::histogramAndRunChart()
{
    std::vector<WeightSample> samples;
    for (int i = 0; i < 100; ++i)
        samples.push_back({ReportMoment(1000 + i), qint32(480 + i % 41)}); // 480 … 520

    // 470 … 530 inclusive is 61 one-gram bins, and bin 10 is 480 g.
    const Histogram fine = MakeHistogram(samples, 470, 530, 100);
    QCOMPARE(fine.binWidth, 1);
    QCOMPARE(fine.counts.size(), size_t(61));
    QCOMPARE(fine.counts[10], 3); // 480 occurs at i = 0, 41, 82
    const Histogram coarse = MakeHistogram(samples, 470, 530, 10);
    // Sixty-one values in at most ten bins need a width of at least ⌈61 / 10⌉ = 7. The count check
    // confirms that no sample is lost.
    QCOMPARE(coarse.binWidth, 7);
    QVERIFY(coarse.counts.size() <= 10);
    qint64 total = 0;
    for (qint64 c : coarse.counts)
        total += c;
    QCOMPARE(total, 100);
    // With a range of 500–510, bin 0 is 500 g, which occurs at i = 20 and 61. Weights outside the
    // range are not counted.
    QCOMPARE(MakeHistogram(samples, 500, 510, 50).counts[0], 2); // only weights in range

    // 100 samples reduce to ten columns of ten. Each column's x is the time of its first sample,
    // and it holds the min and max of that column.
    const RunChart chart = ReduceRunChart(samples, 10);
    QVERIFY(chart.byTime);
    QCOMPARE(chart.columns.size(), size_t(10));
    QCOMPARE(chart.columns[0].x, 1000);
    QCOMPARE(chart.columns[0].min, 480); // samples 0 … 9
    QCOMPARE(chart.columns[0].max, 489);
    // Samples 40 … 49 include i = 40 (520 g) and i = 41 (480 g), the point where the weights wrap.
    QCOMPARE(chart.columns[4].min, 480); // 40 … 49 wrap at 41
    QCOMPARE(chart.columns[4].max, 520);

    // Undated samples are left out beside dated ones; with none dated the x axis counts samples.
    std::vector<WeightSample> mixed = {{0, 900}, {5000, 500}, {5010, 501}};
    // The sample at time 0 (900 g) is dropped, so column 0 holds only 500.
    const RunChart partly = ReduceRunChart(mixed, 2);
    QCOMPARE(partly.columns.size(), size_t(2));
    QCOMPARE(partly.columns[0].max, 500);
    std::vector<WeightSample> undated = {{0, 1}, {0, 2}, {0, 3}, {0, 4}};
    // With every time 0, byTime is false and four samples fill two columns of two, so column 1
    // holds 3 and 4.
    const RunChart counted = ReduceRunChart(undated, 2);
    QVERIFY(!counted.byTime);
    QCOMPARE(counted.columns.size(), size_t(2));
    QCOMPARE(counted.columns[1].min, 3);
    QVERIFY(ReduceRunChart({}, 10).columns.empty());
}

void tst_Statistics::nominalStore()
{
    QTemporaryDir dir;
    const QString folder = dir.path() + QLatin1Char('/');
    // The store is const, yet set and load still change and read the file.
    const NominalStore store(folder);
    // Loading when no file exists returns nothing and does not create the file.
    QVERIFY(store.load().empty()); // no file: no nominals
    QVERIFY(!QFile::exists(folder + QStringLiteral("Statistics.db")));

    // A code containing a quote and SQL text must come back verbatim, and the table must survive
    // it.
    const QString odd = QStringLiteral("A'1; DROP TABLE nominalTable --");
    store.set(QStringLiteral("A1"), 500);
    store.set(odd, 250);
    store.set(QStringLiteral("A1"), 1000); // replaces
    NominalMap expected{{QStringLiteral("A1"), 1000}, {odd, 250}};
    QCOMPARE(store.load(), expected);
    // Setting nullopt removes the code's nominal.
    store.set(odd, std::nullopt);
    expected.erase(odd);
    QCOMPARE(store.load(), expected);
    QVERIFY(QFile::exists(folder + QStringLiteral("Statistics.db")));
}

// A nominals file that cannot be read leaves the statistics without nominals, never without
// statistics: a damaged or cut-short file is moved aside, a locked one is left as it is, and
// the notice names the file either way.
void tst_Statistics::unreadableNominals_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("not a database") << QStringLiteral("damaged");
    QTest::newRow("cut short") << QStringLiteral("short");
    QTest::newRow("locked by another program") << QStringLiteral("locked");
}

void tst_Statistics::unreadableNominals()
{
    QFETCH(QString, kind);
    QTemporaryDir dir;
    const QString folder = dir.path() + QLatin1Char('/');
    const NominalStore store(folder);
    const QString file = store.path();
    // The store creates the file and table before raw sqlite adds rows to them.
    store.set(QStringLiteral("код"), 100);
    {
        // Several pages, so that a cut file loses some.
        sqlite3 *writer = nullptr;
        QCOMPARE(sqlite3_open(file.toUtf8().constData(), &writer), SQLITE_OK);
        // A recursive CTE adds 1999 codes, "код 1" … "код 1999", which with "код" makes 2000
        // nominals.
        QCOMPARE(sqlite3_exec(writer,
                              "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1999) "
                              "INSERT INTO nominalTable (packCode, nominalGr) SELECT 'код ' || i, 100 + i FROM n",
                              nullptr, nullptr, nullptr),
                 SQLITE_OK);
        sqlite3_close(writer);
    }
    QFile bytes(file);
    if (kind == QLatin1String("damaged")) {
        // Opening with WriteOnly truncates, so the file becomes only 4096 'x' bytes.
        QVERIFY(bytes.open(QIODevice::WriteOnly));
        bytes.write(QByteArray(4096, 'x'));
        bytes.close();
    } else if (kind == QLatin1String("short")) {
        // Keeping the first third leaves a valid header but loses later pages.
        QVERIFY(bytes.resize(bytes.size() / 3));
    }
    sqlite3 *holder = nullptr;
    if (kind == QLatin1String("locked")) {
        QCOMPARE(sqlite3_open(file.toUtf8().constData(), &holder), SQLITE_OK);
        // The second connection holds an exclusive lock throughout the load.
        QCOMPARE(sqlite3_exec(holder, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
    }
    // The raw bytes are saved before load so they can be compared with the untouched or moved file
    // afterwards.
    QFile before(file);
    QVERIFY(before.open(QIODevice::ReadOnly));
    const QByteArray content = before.readAll();
    before.close();

    QString notice;
    QVERIFY(store.load(&notice).empty());
    // A backup name keeps the original file name with a middle part and .bak appended.
    const QStringList backups = QDir(folder).entryList({QStringLiteral("Statistics.db.*.bak")});
    if (kind == QLatin1String("locked")) {
        QCOMPARE(notice, QStringLiteral("Файл номиналов занят другой программой:\n%1\n\nСтатистика показана без "
                                        "номиналов; файл не изменён.")
                             .arg(QDir::toNativeSeparators(file)));
        QVERIFY(backups.isEmpty());
        QVERIFY(before.open(QIODevice::ReadOnly));
        QCOMPARE(before.readAll(), content);
        // Rolling back and closing release the lock, and the next load reads all 2000 nominals.
        sqlite3_exec(holder, "ROLLBACK", nullptr, nullptr, nullptr);
        sqlite3_close(holder);
        QCOMPARE(store.load().size(), size_t(2000)); // readable again once let go
    } else {
        // The damaged file is moved, not copied: there is exactly one backup with the same bytes,
        // and the original path no longer exists.
        QCOMPARE(backups.size(), 1);
        QCOMPARE(notice, QStringLiteral("Файл номиналов был повреждён и перенесён в\n%1\n\nСтатистика показана без "
                                        "номиналов; номиналы можно задать заново.")
                             .arg(QDir::toNativeSeparators(folder + backups.first())));
        QVERIFY(!QFile::exists(file));
        QFile moved(folder + backups.first());
        QVERIFY(moved.open(QIODevice::ReadOnly));
        QCOMPARE(moved.readAll(), content);
        // Nominals can be set again into a new file.
        store.set(QStringLiteral("A1"), 500);
        QCOMPARE(store.load(&notice), (NominalMap{{QStringLiteral("A1"), 500}}));
    }
}

// Runs the tests without a GUI application. The moc include is needed because the QObject test
// class is declared in this source file.
QTEST_GUILESS_MAIN(tst_Statistics)
#include "tst_Statistics.moc"
