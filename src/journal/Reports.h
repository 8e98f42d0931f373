#pragma once

#include "base/Progress.h"

#include <QSqlDatabase>
#include <QString>

// The operator, goods and express reports over the imported journal (reportTable). Each run
// empties its table and refills it in one pass over the journal in import order.

// Totals of an operator or goods report, for its footer line.
struct ReportTotals {
    qint64 totalWeight = 0; // grams
    qint64 totalQty = 0;
    qint64 totalWorkTime = 0; // seconds
};

// The footer texts: "Итого:", the kilogram text of the weight, the count, the hours text.
struct ReportFooter {
    QString caption;
    QString sumWeight;
    QString quantity;
    QString sumHours;
};
ReportFooter footerTexts(const ReportTotals &totals);

// Rebuilds reportOperators for the operator whose name is chosen (the first regsOperatorTable
// row of that name; "<Все>" or an unknown name means all operators): one row per goods code of
// regsPackTable in list order (a code listed with several limit pairs is reported once, under
// its first name), then one row for the registrations without goods code.
ReportTotals MakeOperatorReport(const QSqlDatabase &db, const QString &chosenOperatorName, Progress &progress);

// Rebuilds reportGoods for the goods whose name is chosen: one row per operator code of
// regsOperatorTable in list order, then one row for the registrations without operator code.
ReportTotals MakeGoodsReport(const QSqlDatabase &db, const QString &chosenGoodsName, Progress &progress);

// Rebuilds reportExpressTable: one row for every operator of regsOperatorTable and every goods
// limit pair of regsPackTable (both in list order) that has registrations.
void MakeExpressReport(const QSqlDatabase &db, Progress &progress);
