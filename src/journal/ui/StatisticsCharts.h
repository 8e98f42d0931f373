#pragma once

#include "journal/Statistics.h"

#include <QSize>

class QChart;
class QPainter;
class QRectF;

// The two charts of a goods, for the statistics page and its PDF; each fills a fresh chart. The data are binned and
// reduced in the core; a chart gets at most a few hundred points whatever the journal's size.

// Both take the plot's size in pixels: no more bins or columns than it has pixels, and no more axis
// labels than fit whole beside each other.

// Histogram of the net weights with vertical lines at T2, T1, Qn (with a nominal in the table)
// and at the lower and upper limit (where the goods has limits). A goods known by its hours
// alone (the archive's summaries) gets the histogram of its hourly means.
void FillHistogramChart(QChart *chart, const StatisticsGoods &goods, QSize plot, int maxBins = 60);

// Weight against time, each of the plot's pixel columns reduced to its least and greatest weight,
// with the mean, T2, T1, the nominal and the limits as horizontal lines. A goods known by its
// hours alone gets the same strokes from its hours and the line of its hourly means.
void FillRunChart(QChart *chart, const StatisticsGoods &goods, const StatisticsRow *row, QSize plot);

// Draws a filled chart into a rectangle of a painter (the PDF pages).
void RenderChart(QChart *chart, QPainter &painter, const QRectF &target);
