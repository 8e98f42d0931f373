/*
 * Fills Qt charts with one goods item's weight statistics: a histogram of net weights and a run
 * chart over time or weighing number, each with marker lines for Qn, T1, T2 and the minimum and
 * maximum. When the goods carry no samples but do carry hours, both charts work from the hourly
 * data instead. Each fill first empties the chart with clearChart, so one chart object can be
 * refilled. Series are added first and axes last, because attachAll ties only the series already
 * present to the axes. RenderChart draws a filled chart onto any painter, for example a printed
 * page.
 */
#include "journal/ui/StatisticsCharts.h"

#include <QAreaSeries>
#include <QChart>
#include <QChartView>
#include <QDateTime>
#include <QDateTimeAxis>
#include <QFontMetrics>
#include <QGraphicsScene>
#include <QLineSeries>
#include <QPainter>
#include <QPen>
#include <QValueAxis>

#include <algorithm>

namespace {

// removeAllSeries deletes the series, but removeAxis only detaches an axis, so each axis is
// deleted here by hand.
void clearChart(QChart *chart)
{
    chart->removeAllSeries();
    for (QAbstractAxis *axis : chart->axes()) {
        chart->removeAxis(axis);
        delete axis;
    }
    chart->legend()->setAlignment(Qt::AlignBottom);
    chart->setMargins(QMargins(2, 2, 2, 2));
    chart->setBackgroundRoundness(0);
    // The title in the window's own size: a large one takes the height the plot needs.
    QFont title = chart->titleFont();
    title.setPointSizeF(QFont().pointSizeF());
    title.setBold(true);
    chart->setTitleFont(title);
}

// Returns the series so a caller can change it after it is added, as FillRunChart does with its
// pen.
QLineSeries *line(QChart *chart, const QString &name, const QColor &colour, Qt::PenStyle style,
                  const QList<QPointF> &points)
{
    auto *series = new QLineSeries(chart);
    series->setName(name);
    QPen pen(colour);
    pen.setWidthF(1.5);
    pen.setStyle(style);
    series->setPen(pen);
    series->append(points);
    chart->addSeries(series);
    return series;
}

// A journal moment (local date and time without zone, seconds since 30.12.1899) on the time axis.
qreal axisMs(qint64 moment)
{
    // Example: moment 90061 is 1 day and 3661 s, giving 31.12.1899 01:01:01 in local time, then
    // milliseconds since the epoch.
    const QDate day = QDate(1899, 12, 30).addDays(moment / 86400);
    return qreal(QDateTime(day, QTime(0, 0).addSecs(int(moment % 86400))).toMSecsSinceEpoch());
}

// As many labels as fit whole side by side, each `labelWidth` pixels and a gap: a label that
// does not fit is drawn cut ("…").
int tickCount(int plotPixels, int labelWidth)
{
    // Example: a 400 px plot with 76 px labels gives 400 / 100 + 1 = 5 ticks; the result stays
    // within 2 to 11.
    return std::clamp(plotPixels / (labelWidth + 24) + 1, 2, 11);
}

int textWidth(const QChart *chart, const QString &text)
{
    const QList<QAbstractAxis *> axes = chart->axes();
    // In both fills this runs after clearChart and before attachAll, so the chart has no axes yet
    // and the default font is measured.
    const QFont font = axes.isEmpty() ? QFont() : axes.first()->labelsFont();
    return QFontMetrics(font).horizontalAdvance(text);
}

// A weight axis with round steps and labels that fit the plot's height.
QValueAxis *weightAxis(QChart *chart, double low, double high, int plotHeight, const QString &title)
{
    auto *axis = new QValueAxis(chart);
    axis->setRange(low, high);
    // One tick per 36 px plus one, within 3 to 9; a 200 px plot gives 6. applyNiceNumbers may then
    // widen the range to round steps.
    axis->setTickCount(std::clamp(plotHeight / 36 + 1, 3, 9));
    axis->applyNiceNumbers();
    axis->setLabelFormat(QStringLiteral("%.0f"));
    axis->setTitleText(title);
    return axis;
}

struct Marker {
    QString name;
    double grams;
    QColor colour;
    Qt::PenStyle style;
};

// T1 and T2 need both nominalGr and tneTenths and are converted from tenths of a gram; the minimum
// and maximum need a nonzero maxGr. The push order sets the legend order.
std::vector<Marker> markers(const StatisticsGoods &goods)
{
    std::vector<Marker> out;
    if (goods.nominalGr && goods.tneTenths) {
        out.push_back({QStringLiteral("T2"), double(goods.t2Tenths()) / 10.0, QColor(170, 0, 0), Qt::SolidLine});
        out.push_back({QStringLiteral("T1"), double(goods.t1Tenths()) / 10.0, QColor(230, 120, 0), Qt::SolidLine});
    }
    if (goods.nominalGr)
        out.push_back({QStringLiteral("Qn"), double(*goods.nominalGr), QColor(0, 130, 0), Qt::SolidLine});
    if (goods.maxGr != 0) {
        out.push_back({QStringLiteral("Мин."), double(goods.minGr), QColor(40, 80, 200), Qt::DashLine});
        out.push_back({QStringLiteral("Макс."), double(goods.maxGr), QColor(40, 80, 200), Qt::DashLine});
    }
    return out;
}

// Series added after this call stay without axes, so it comes last in each fill.
void attachAll(QChart *chart, QAbstractAxis *axisX, QAbstractAxis *axisY)
{
    chart->addAxis(axisX, Qt::AlignBottom);
    chart->addAxis(axisY, Qt::AlignLeft);
    for (QAbstractSeries *series : chart->series()) {
        series->attachAxis(axisX);
        series->attachAxis(axisY);
    }
}

} // namespace

void FillHistogramChart(QChart *chart, const StatisticsGoods &goods, QSize plot, int maxBins)
{
    clearChart(chart);
    // Known by its hours alone: the spread of the hourly means is what the summaries can tell.
    const bool byHours = goods.samples.empty() && !goods.hours.empty();
    std::vector<WeightSample> hourlyMeans;
    if (byHours) {
        for (const HourPoint &h : goods.hours)
            if (h.n > 0)
                hourlyMeans.push_back({h.at, qint32(std::llround(double(h.sum) / double(h.n)))});
    }
    const std::vector<WeightSample> &samples = byHours ? hourlyMeans : goods.samples;
    chart->setTitle(byHours ? QStringLiteral("Распределение среднего веса за час, г")
                            : QStringLiteral("Распределение веса нетто, г"));
    const std::vector<Marker> lines = markers(goods);
    // The range starts from the weight extremes, or from the extreme hourly means, and the loop
    // below widens it to every marker, with floor and ceil so that a marker at 499.5 lowers `from`
    // to 499.
    qint64 from = goods.moments.min;
    qint64 to = goods.moments.max;
    if (byHours && !hourlyMeans.empty()) {
        const auto [least, greatest] =
            std::minmax_element(hourlyMeans.begin(), hourlyMeans.end(),
                                [](const WeightSample &a, const WeightSample &b) { return a.weight < b.weight; });
        from = least->weight;
        to = greatest->weight;
    }
    for (const Marker &m : lines) {
        from = std::min<qint64>(from, qint64(std::floor(m.grams)));
        to = std::max<qint64>(to, qint64(std::ceil(m.grams)));
    }
    // At most maxBins bins and at most one bin per 4 px, but never fewer than one: a 600 px plot
    // allows 150.
    const Histogram histogram = MakeHistogram(samples, from, to, std::min(maxBins, std::max(1, plot.width() / 4)));

    // The bins as a filled step outline: bin i spans the whole grams it holds, edges at half grams.
    auto *outline = new QLineSeries(chart);
    qint64 highest = 0;
    // Example: start 498, bin width 2, counts {3, 5} give (497.5,0), (497.5,3), (499.5,3),
    // (499.5,5), (501.5,5), (501.5,0), a closed outline over the bins.
    double x = double(histogram.start) - 0.5;
    outline->append(x, 0);
    for (qint64 count : histogram.counts) {
        outline->append(x, double(count));
        x += double(histogram.binWidth);
        outline->append(x, double(count));
        highest = std::max(highest, count);
    }
    outline->append(x, 0);
    // With only an upper series, the area fills down to zero.
    auto *area = new QAreaSeries(outline);
    area->setName(byHours ? QStringLiteral("Часы") : QStringLiteral("Упаковки"));
    area->setBrush(QColor(150, 180, 220));
    area->setPen(QPen(QColor(70, 100, 150)));
    chart->addSeries(area);

    // Keeps 5% of headroom; with all bins empty the top is 1.05, so the axis range and the marker
    // lines never collapse to zero height.
    const double top = double(std::max<qint64>(highest, 1)) * 1.05;
    for (const Marker &m : lines)
        line(chart, m.name, m.colour, m.style, {QPointF(m.grams, 0), QPointF(m.grams, top)});

    auto *axisX = new QValueAxis(chart);
    axisX->setTitleText(byHours ? QStringLiteral("Средний вес за час, г") : QStringLiteral("Вес нетто, г"));
    axisX->setRange(double(histogram.start) - 0.5, x);
    axisX->setLabelFormat(QStringLiteral("%.0f"));
    // Tick spacing is sized for the label of the largest value, `to`.
    axisX->setTickCount(tickCount(plot.width(), textWidth(chart, QString::number(to))));
    auto *axisY =
        weightAxis(chart, 0, top, plot.height(), byHours ? QStringLiteral("Часов") : QStringLiteral("Упаковок"));
    attachAll(chart, axisX, axisY);
}

void FillRunChart(QChart *chart, const StatisticsGoods &goods, const StatisticsRow *row, QSize plot)
{
    clearChart(chart);
    // The same choice as the histogram, so both charts of one goods item show the same data.
    const bool byHours = goods.samples.empty() && !goods.hours.empty();
    chart->setTitle(byHours ? QStringLiteral("Вес нетто по часам, г") : QStringLiteral("Вес нетто по времени, г"));
    // One column per pixel of the plot at most: more points than pixels only cost time.
    const int columns = std::clamp(plot.width(), 50, 4000);
    const RunChart run = byHours ? ReduceHourlyRunChart(goods.hours, columns) : ReduceRunChart(goods.samples, columns);
    // On a time axis, x is the moment in milliseconds; otherwise weighing indexes count from 1.
    auto xOf = [&](qint64 x) { return run.byTime ? axisMs(x) : qreal(x + 1); };

    // Each column as a vertical stroke from its least to its greatest weight.
    QList<QPointF> strokes;
    strokes.reserve(qsizetype(run.columns.size() * 2));
    // Starts from the weight extremes; the markers below widen this to the weight axis range.
    double low = double(goods.moments.min), high = double(goods.moments.max);
    for (const RunColumn &c : run.columns) {
        strokes.append(QPointF(xOf(c.x), c.min));
        strokes.append(QPointF(xOf(c.x), c.max));
    }
    line(chart, byHours ? QStringLiteral("Наименьший и наибольший за час") : QStringLiteral("Вес"), QColor(60, 60, 60),
         Qt::SolidLine, strokes)
        ->setPen(QPen(QColor(60, 60, 60), 1));
    if (byHours) {
        QList<QPointF> means;
        means.reserve(qsizetype(run.columns.size()));
        for (const RunColumn &c : run.columns)
            means.append(QPointF(xOf(c.x), c.mean));
        line(chart, QStringLiteral("Средний за час"), QColor(0, 150, 200), Qt::SolidLine, means);
    }

    const qreal x0 = xOf(run.from);
    // A run with one column gets a 1-unit-wide axis instead of a zero-width one.
    const qreal x1 = std::max(xOf(run.to), x0 + 1);
    // With a row given, the mean line shows that row's mean instead of the whole goods item's.
    const double mean = row ? row->moments.exactMean() : goods.moments.exactMean();
    line(chart, QStringLiteral("Среднее"), QColor(0, 150, 200), Qt::DashDotLine, {QPointF(x0, mean), QPointF(x1, mean)});
    for (const Marker &m : markers(goods)) {
        line(chart, m.name, m.colour, m.style, {QPointF(x0, m.grams), QPointF(x1, m.grams)});
        low = std::min(low, m.grams);
        high = std::max(high, m.grams);
    }

    QAbstractAxis *axisX;
    if (run.byTime) {
        auto *time = new QDateTimeAxis(chart);
        const QDateTime first = QDateTime::fromMSecsSinceEpoch(qint64(x0));
        const QDateTime last = QDateTime::fromMSecsSinceEpoch(qint64(x1));
        // Dates as the date fields show them; within one day the axis names the day once.
        QString format;
        // Example: 01.03 23:00 to 04.03 01:00 is 3 calendar days apart, so labels show date and
        // time; 5 days apart would show dates only.
        if (first.date() == last.date()) {
            format = QStringLiteral("HH:mm");
            time->setTitleText(QStringLiteral("Время, ") + first.date().toString(QStringLiteral("dd.MM.yyyy")));
        } else if (first.daysTo(last) <= 3) {
            format = QStringLiteral("dd.MM.yyyy HH:mm");
            time->setTitleText(QStringLiteral("Время"));
        } else {
            format = QStringLiteral("dd.MM.yyyy");
            time->setTitleText(QStringLiteral("Дата"));
        }
        time->setFormat(format);
        time->setRange(first, last);
        time->setTickCount(tickCount(plot.width(), textWidth(chart, last.toString(format))));
        axisX = time;
    } else {
        auto *number = new QValueAxis(chart);
        number->setRange(x0, x1);
        number->setLabelFormat(QStringLiteral("%.0f"));
        number->setTitleText(QStringLiteral("Номер взвешивания"));
        // Labels are measured by the widest number, the last weighing index.
        number->setTickCount(tickCount(plot.width(), textWidth(chart, QString::number(qint64(x1)))));
        axisX = number;
    }
    // Example: weights and markers spanning 40 g pad by 2 g on each side; a zero span still pads
    // by 1 g.
    const double pad = std::max(1.0, (high - low) * 0.05);
    // A short title: a vertical one longer than a low plot is cut ("Вес нет…").
    attachAll(chart, axisX, weightAxis(chart, low - pad, high + pad, plot.height(), QStringLiteral("Вес, г")));
}

// The chart is moved out of its own scene for the draw and put back afterwards; its size stays at
// the target's size.
void RenderChart(QChart *chart, QPainter &painter, const QRectF &target)
{
    // A chart draws through a scene; a scene of its own at the target's size gives a clean page.
    QGraphicsScene scene;
    const bool hadScene = chart->scene() != nullptr;
    QGraphicsScene *old = chart->scene();
    if (hadScene)
        old->removeItem(chart);
    scene.addItem(chart);
    chart->resize(target.size());
    chart->setPos(0, 0);
    scene.setSceneRect(QRectF(QPointF(0, 0), target.size()));
    scene.render(&painter, target, scene.sceneRect());
    // Removing the chart before the local scene goes out of scope keeps the scene's destructor
    // from deleting it.
    scene.removeItem(chart);
    if (hadScene)
        old->addItem(chart);
}
