#include "journal/ui/StatisticsCharts.h"

#include <QAreaSeries>
#include <QChart>
#include <QChartView>
#include <QDateTime>
#include <QDateTimeAxis>
#include <QGraphicsScene>
#include <QLineSeries>
#include <QPainter>
#include <QPen>
#include <QValueAxis>

#include <algorithm>

namespace {

void clearChart(QChart *chart)
{
    chart->removeAllSeries();
    for (QAbstractAxis *axis : chart->axes()) {
        chart->removeAxis(axis);
        delete axis;
    }
    chart->legend()->setAlignment(Qt::AlignBottom);
    chart->setMargins(QMargins(4, 4, 4, 4));
}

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
    const QDate day = QDate(1899, 12, 30).addDays(moment / 86400);
    return qreal(QDateTime(day, QTime(0, 0).addSecs(int(moment % 86400))).toMSecsSinceEpoch());
}

struct Marker {
    QString name;
    double grams;
    QColor colour;
    Qt::PenStyle style;
};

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

} // namespace

void FillHistogramChart(QChart *chart, const StatisticsGoods &goods, int maxBins)
{
    clearChart(chart);
    chart->setTitle(QStringLiteral("Распределение веса нетто, г"));
    const std::vector<Marker> lines = markers(goods);
    qint64 from = goods.moments.min;
    qint64 to = goods.moments.max;
    for (const Marker &m : lines) {
        from = std::min<qint64>(from, qint64(std::floor(m.grams)));
        to = std::max<qint64>(to, qint64(std::ceil(m.grams)));
    }
    const Histogram histogram = MakeHistogram(goods.samples, from, to, maxBins);

    // The bins as a filled step outline: bin i spans the whole grams it holds, edges at half grams.
    auto *outline = new QLineSeries(chart);
    qint64 highest = 0;
    double x = double(histogram.start) - 0.5;
    outline->append(x, 0);
    for (qint64 count : histogram.counts) {
        outline->append(x, double(count));
        x += double(histogram.binWidth);
        outline->append(x, double(count));
        highest = std::max(highest, count);
    }
    outline->append(x, 0);
    auto *area = new QAreaSeries(outline);
    area->setName(QStringLiteral("Упаковки"));
    area->setBrush(QColor(150, 180, 220));
    area->setPen(QPen(QColor(70, 100, 150)));
    chart->addSeries(area);

    const double top = double(std::max<qint64>(highest, 1)) * 1.05;
    for (const Marker &m : lines)
        line(chart, m.name, m.colour, m.style, {QPointF(m.grams, 0), QPointF(m.grams, top)});

    auto *axisX = new QValueAxis(chart);
    axisX->setTitleText(QStringLiteral("Вес нетто, г"));
    axisX->setRange(double(histogram.start) - 0.5, x);
    axisX->setLabelFormat(QStringLiteral("%.0f"));
    auto *axisY = new QValueAxis(chart);
    axisY->setTitleText(QStringLiteral("Упаковок"));
    axisY->setRange(0, top);
    axisY->setLabelFormat(QStringLiteral("%.0f"));
    chart->addAxis(axisX, Qt::AlignBottom);
    chart->addAxis(axisY, Qt::AlignLeft);
    for (QAbstractSeries *series : chart->series()) {
        series->attachAxis(axisX);
        series->attachAxis(axisY);
    }
}

void FillRunChart(QChart *chart, const StatisticsGoods &goods, const StatisticsRow *row, int columns)
{
    clearChart(chart);
    chart->setTitle(QStringLiteral("Вес нетто по времени, г"));
    const RunChart run = ReduceRunChart(goods.samples, columns);
    auto xOf = [&](qint64 x) { return run.byTime ? axisMs(x) : qreal(x + 1); };

    // Each column as a vertical stroke from its least to its greatest weight.
    QList<QPointF> strokes;
    strokes.reserve(qsizetype(run.columns.size() * 2));
    double low = double(goods.moments.min), high = double(goods.moments.max);
    for (const RunColumn &c : run.columns) {
        strokes.append(QPointF(xOf(c.x), c.min));
        strokes.append(QPointF(xOf(c.x), c.max));
    }
    line(chart, QStringLiteral("Вес"), QColor(60, 60, 60), Qt::SolidLine, strokes)->setPen(QPen(QColor(60, 60, 60), 1));

    const qreal x0 = xOf(run.from);
    const qreal x1 = std::max(xOf(run.to), x0 + 1);
    const double mean = row ? row->moments.mean : goods.moments.mean;
    line(chart, QStringLiteral("Среднее"), QColor(0, 150, 200), Qt::SolidLine, {QPointF(x0, mean), QPointF(x1, mean)});
    for (const Marker &m : markers(goods)) {
        if (m.name == QLatin1String("T2") || m.name == QLatin1String("T1"))
            continue; // the run chart keeps to the mean, the nominal and the limits
        line(chart, m.name, m.colour, m.style, {QPointF(x0, m.grams), QPointF(x1, m.grams)});
        low = std::min(low, m.grams);
        high = std::max(high, m.grams);
    }

    QAbstractAxis *axisX;
    if (run.byTime) {
        auto *time = new QDateTimeAxis(chart);
        time->setFormat(QStringLiteral("dd.MM HH:mm"));
        time->setRange(QDateTime::fromMSecsSinceEpoch(qint64(x0)), QDateTime::fromMSecsSinceEpoch(qint64(x1)));
        time->setTitleText(QStringLiteral("Время"));
        axisX = time;
    } else {
        auto *number = new QValueAxis(chart);
        number->setRange(x0, x1);
        number->setLabelFormat(QStringLiteral("%.0f"));
        number->setTitleText(QStringLiteral("Номер взвешивания"));
        axisX = number;
    }
    auto *axisY = new QValueAxis(chart);
    const double pad = std::max(1.0, (high - low) * 0.05);
    axisY->setRange(low - pad, high + pad);
    axisY->setLabelFormat(QStringLiteral("%.0f"));
    axisY->setTitleText(QStringLiteral("Вес нетто, г"));
    chart->addAxis(axisX, Qt::AlignBottom);
    chart->addAxis(axisY, Qt::AlignLeft);
    for (QAbstractSeries *series : chart->series()) {
        series->attachAxis(axisX);
        series->attachAxis(axisY);
    }
}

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
    scene.removeItem(chart);
    if (hadScene)
        old->addItem(chart);
}
