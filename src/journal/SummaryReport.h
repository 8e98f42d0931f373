#pragma once

#include "base/Progress.h"
#include "journal/Reports.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QStringList>

// The operator and goods reports have one shape: chosen by "<Все>" or a name of the journal's
// list, made into their own table, shown as rows with a line of totals. The window's report views
// and the command-line tool read them through these functions. Each throws VesotrekError with the
// database's message when its statement fails.

enum class SummaryReport { Operators, Goods };

// The choice that makes a report over the whole journal.
inline const QString kAllChoice = QStringLiteral("<Все>");

// The names a report is chosen by after "<Все>": the journal's operators (for the operator
// report) or goods (for the goods report), in the order of their list.
QStringList SummaryReportChoices(const QSqlDatabase &db, SummaryReport report);

// Rebuilds the report's table for the chosen name (MakeOperatorReport or MakeGoodsReport).
ReportTotals MakeSummaryReport(const QSqlDatabase &db, SummaryReport report, const QString &chosenName,
                               Progress &progress);

// The report's rows in their order, with the columns ReportColumnTitles names; the query can feed
// a grid's model.
QSqlQuery SummaryReportRows(const QSqlDatabase &db, SummaryReport report);

// The columns of those rows that are computed and kept but not shown (the working times).
QStringList SummaryReportHiddenColumns();
