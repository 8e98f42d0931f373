/*
 * Each summary-report operation is dispatched on the SummaryReport kind. The operator kind reads
 * regsOperatorTable and reportOperators and builds through MakeOperatorReport; the goods kind
 * reads regsPackTable and reportGoods and builds through MakeGoodsReport. A caller lists the
 * choices, rebuilds the table for one choice, and then reads its rows, so the rows query only sees
 * what the last MakeSummaryReport wrote.
 */
#include "journal/SummaryReport.h"

#include "db/Statement.h"

QStringList SummaryReportChoices(const QSqlDatabase &db, SummaryReport report)
{
    // Names come in list id order, so the choices follow the journal's own list; duplicate names
    // are kept as they stand.
    QSqlQuery q = Db::run(db, report == SummaryReport::Operators
                                  ? QStringLiteral("SELECT name FROM regsOperatorTable ORDER BY id")
                                  : QStringLiteral("SELECT name FROM regsPackTable ORDER BY id"));
    QStringList names;
    while (q.next())
        names << q.value(0).toString();
    return names;
}

ReportTotals MakeSummaryReport(const QSqlDatabase &db, SummaryReport report, const QString &chosenName, Progress &progress)
{
    return report == SummaryReport::Operators ? MakeOperatorReport(db, chosenName, progress)
                                              : MakeGoodsReport(db, chosenName, progress);
}

QSqlQuery SummaryReportRows(const QSqlDatabase &db, SummaryReport report)
{
    // An operator's report lists the goods that operator packed, a goods report the operators.
    return Db::run(db, report == SummaryReport::Operators
                           ? QStringLiteral("SELECT packCode, packName, sumWeight, quantity, averageWeight, "
                                            "percentDownweight, percentUpweight, sumHours, minutesPerReg "
                                            "FROM reportOperators ORDER BY id")
                           : QStringLiteral("SELECT operatorCode, operatorName, sumWeight, quantity, averageWeight, "
                                            "percentDownweight, percentUpweight, sumHours, minutesPerReg "
                                            "FROM reportGoods ORDER BY id"));
}

QStringList SummaryReportHiddenColumns()
{
    // Both names are among the columns SummaryReportRows selects, so a grid over that query can
    // hide them by name.
    return {QStringLiteral("sumHours"), QStringLiteral("minutesPerReg")};
}
