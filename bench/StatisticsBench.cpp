// Quality statistics over journal-500k, beside the floor of the same pass: reading the same
// columns of every row through the same statement with nothing computed.

#include "Bench.h"
#include "Journal500k.h"

#include "db/Database.h"
#include "db/SqliteRaw.h"
#include "journal/Statistics.h"

#include <QElapsedTimer>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <sys/resource.h>

namespace {

// User plus system CPU time of this process. Whole seconds and microseconds are added separately:
// 1 s 600 000 µs of user time and 0 s 500 000 µs of system time give 1 + 1.1 = 2.1 s.
double cpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
           + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Every column the statistics read, every row, as texts and integers; nothing kept.
double scanFloor(const QSqlDatabase &db)
{
    QElapsedTimer timer;
    timer.start();
    sqlite3 *raw = SqliteRaw::handle(db);
    // Uses the same filter shape as the statistics query. Binding empty strings makes both "?N =
    // ''" tests true, so every row passes in id order.
    SqliteRaw::Statement scan(raw, "SELECT packCode, minGr, maxGr, weightGr, datetime, scalesCode, operatorCode, packName, "
                                   "operatorName FROM reportTable WHERE (?1 = '' OR scalesCode = ?1) AND "
                                   "(?2 = '' OR operatorCode = ?2) ORDER BY id");
    scan.bind(1, QString());
    scan.bind(2, QString());
    // Only the first five selected columns are read into the sum.
    qint64 sink = 0;
    while (scan.next())
        sink += qint64(scan.text(0).size()) + scan.integer(1) + scan.integer(2) + scan.integer(3)
                + qint64(scan.text(4).size());
    // Branching on the sum gives the loop's reads a visible use. It prints a single space only
    // when the sum equals 42.
    if (sink == 42)
        std::fprintf(stderr, " ");
    return double(timer.nsecsElapsed()) / 1e9;
}

void runStatisticsBenchmark()
{
    QTemporaryDir dir;
    const QString folder = dir.path() + QLatin1Char('/');
    Db::CreateDatabase(folder);
    {
        QSqlDatabase db = Db::openMainConnection(folder);
        Journal500k::fillJournalTables(db);
        NominalMap nominals;
        // Nominals for G1000 to G1499, each set to 500. For example, g = 0 gives key "G1000".
        for (int g = 0; g < 500; ++g)
            nominals[QStringLiteral("G%1").arg(1000 + g)] = 500;

        const double cpuFloor0 = cpuSeconds();
        // The floor's CPU time is taken on its own, before the statistics pass begins.
        const double floor = scanFloor(db);
        Bench::report("statistics_500k_scan_cpu", cpuSeconds() - cpuFloor0, "s");
        // The page's path: every goods with its weights kept for the charts.
        StatisticsOptions options;
        // Samples are kept, as the page does, so the figure includes storing every weight for the
        // charts.
        options.keepSamples = true;
        SilentProgress progress;
        QElapsedTimer timer;
        const double cpu0 = cpuSeconds();
        timer.start();
        const StatisticsResult result = ComputeStatistics(db, nominals, options, progress);
        const double wall = double(timer.nsecsElapsed()) / 1e9;
        const double cpu = cpuSeconds() - cpu0;
        std::fprintf(stderr, "  %zu goods, %zu rows, %lld registrations\n", result.goods.size(), result.rows.size(),
                     static_cast<long long>(result.total));
        Bench::report("statistics_500k", wall, "s");
        Bench::report("statistics_500k_cpu", cpu, "s");
        // Wall time as a multiple of the floor: 1.5 s of statistics over a 0.5 s scan reports 3.0.
        Bench::report("statistics_500k_vs_scan", wall / floor, "x");

        // Batches: by goods and hour, with the failed ones first, beside the same pass by goods alone.
        options.keepSamples = false;
        // This pass, grouped by goods and without samples, is timed only as the baseline for the
        // by-hour pass. Its result is discarded.
        timer.start();
        ComputeStatistics(db, nominals, options, progress);
        const double byGoods = double(timer.nsecsElapsed()) / 1e9;
        options.grouping = StatisticsGrouping::GoodsAndHour;
        options.failedFirst = true;
        // Taken after the by-goods pass, so the CPU figure covers the by-hour pass alone.
        const double cpu1 = cpuSeconds();
        timer.start();
        const StatisticsResult hours = ComputeStatistics(db, nominals, options, progress);
        const double byHour = double(timer.nsecsElapsed()) / 1e9;
        Bench::report("statistics_500k_by_hour", byHour, "s");
        Bench::report("statistics_500k_by_hour_cpu", cpuSeconds() - cpu1, "s");
        Bench::report("statistics_500k_by_goods", byGoods, "s");
        Bench::report("statistics_500k_by_hour_vs_by_goods", byHour / byGoods, "x");
        std::fprintf(stderr, "  by hour: %zu rows\n", hours.rows.size());
    }
    // Called after the block, so the local QSqlDatabase no longer refers to the connection when it
    // closes.
    Db::closeMainConnection();
}

} // namespace

VESOTREK_BENCHMARK("statistics_500k", [] { runStatisticsBenchmark(); });

// ---- The page's charts for one goods of 100 000 registrations -------------------------------------

#include "journal/ui/StatisticsCharts.h"
#include "journal/ui/StatisticsPanel.h"

#include <QApplication>
#include <QChart>
#include <QChartView>
#include <QLineSeries>
#include <QTableView>

namespace {

// Times the statistics page: the full refresh, then switching the charts to one goods of 100 000
// weights. The result is set against the same run chart fed every weight unreduced.
void runChartsBenchmark()
{
    QTemporaryDir dir;
    const QString folder = dir.path() + QLatin1Char('/');
    Db::CreateDatabase(folder);
    {
        QSqlDatabase db = Db::openMainConnection(folder);
        Journal500k::fillJournalTables(db);
        // One goods of 100 000 registrations among the 500 000.
        QSqlQuery(db).exec(
            QStringLiteral("UPDATE reportTable SET packCode = 'G1000', minGr = 490, maxGr = 510 WHERE id <= 100000"));
        // The nominal is stored for the folder the panel is given. Only G1000 gets one here.
        NominalStore(folder).set(QStringLiteral("G1000"), 500);

        StatisticsPanel panel(db, folder);
        panel.resize(1400, 900);
        panel.show();
        // The first show and layout are processed before the timer starts, so they are not
        // counted.
        QApplication::processEvents();
        QElapsedTimer timer;
        const double cpu0 = cpuSeconds();
        timer.start();
        panel.refresh();
        QApplication::processEvents();
        Bench::report("statistics_page_500k", double(timer.nsecsElapsed()) / 1e9, "s");
        Bench::report("statistics_page_500k_cpu", cpuSeconds() - cpu0, "s");

        auto *grid = panel.findChild<QTableView *>(QStringLiteral("StatisticsGrid"));
        // Keeps the last grid row whose code is G1000 and whose column 2 reads "490", the minimum
        // set by the update above.
        int row = -1;
        for (int r = 0; r < grid->model()->rowCount(); ++r)
            if (grid->model()->index(r, 0).data().toString() == QLatin1String("G1000")
                && grid->model()->index(r, 2).data().toString() == QLatin1String("490"))
                row = r;
        // Another row is selected first (row 1 when the target is row 0, otherwise row 0). The
        // timed selection below is then a real change of the current row, and it rebuilds the
        // charts.
        grid->setCurrentIndex(grid->model()->index(row == 0 ? 1 : 0, 0));
        QApplication::processEvents();
        const size_t samples = panel.result().goods[size_t(panel.chartedGoods())].samples.size();
        (void)samples;
        // Choosing the goods: both charts rebuilt from its weights and painted.
        auto *histogramView = panel.findChild<QChartView *>(QStringLiteral("StatisticsHistogramChart"));
        auto *runView = panel.findChild<QChartView *>(QStringLiteral("StatisticsRunChart"));
        timer.start();
        // Timing runs from this selection through the event processing and the grab of both views.
        grid->setCurrentIndex(grid->model()->index(row, 0));
        // The charts lay themselves out on the event loop; the figure includes that and the painting.
        QApplication::processEvents();
        const QImage histogramImage = histogramView->grab().toImage();
        const QImage runImage = runView->grab().toImage();
        const double charts = double(timer.nsecsElapsed()) / 1e9;
        const StatisticsGoods &goods = panel.result().goods[size_t(panel.chartedGoods())];
        std::fprintf(stderr, "  charted goods %s with %zu weights\n", qPrintable(goods.code), goods.samples.size());
        Bench::report("statistics_charts_100k", charts, "s");
        // Saves a screenshot of the page only when VESOTREK_BENCH_SHOTS names a directory.
        if (!qEnvironmentVariableIsEmpty("VESOTREK_BENCH_SHOTS")) {
            QApplication::processEvents();
            panel.grab().save(qEnvironmentVariable("VESOTREK_BENCH_SHOTS") + QStringLiteral("/statistics_page.png"));
        }

        // Yardstick: the same run chart handed every one of its weights, as a chart should never be.
        auto *unreduced = new QChart;
        QChartView view(unreduced); // owns the chart
        view.resize(runView->size());
        // Parented to the chart, which the view owns.
        auto *series = new QLineSeries(unreduced);
        QList<QPointF> points;
        points.reserve(qsizetype(goods.samples.size()));
        // One point per sample: x is its index and y its weight, with nothing dropped.
        for (size_t i = 0; i < goods.samples.size(); ++i)
            points.append(QPointF(double(i), goods.samples[i].weight));
        // Building the point list is left out. The timer covers appending, the axes, layout and
        // one grab.
        timer.start();
        series->append(points);
        unreduced->addSeries(series);
        unreduced->createDefaultAxes();
        QApplication::processEvents();
        view.grab();
        // Charted time divided by unreduced time: 0.2 s against 1.0 s reports 0.2, so below 1
        // means the page's charts were faster.
        Bench::report("statistics_charts_100k_vs_unreduced", charts / (double(timer.nsecsElapsed()) / 1e9), "x");
    }
    Db::closeMainConnection();
}

} // namespace

VESOTREK_BENCHMARK("statistics_charts_100k", [] { runChartsBenchmark(); });
