#pragma once

#include "journal/Statistics.h"

#include <QSize>

class QChart;
class QPainter;
class QRectF;

// The two charts of a goods, for the statistics page and its PDF; each fills a fresh chart. The data are binned and
// reduced in the core; a chart gets at most a few hundred points whatever the journal's size.

// Histogram of the net weights with vertical lines at T2, T1, Qn (with a nominal in the table)
// and at the lower and upper limit (where the goods has limits).
void FillHistogramChart(QChart *chart, const StatisticsGoods &goods, int maxBins = 60);

// Weight against time, each of `columns` columns reduced to its least and greatest weight, with
// the mean, the limits and the nominal as horizontal lines.
void FillRunChart(QChart *chart, const StatisticsGoods &goods, const StatisticsRow *row, int columns);

// Draws a filled chart into a rectangle of a painter (the PDF pages).
void RenderChart(QChart *chart, QPainter &painter, const QRectF &target);
