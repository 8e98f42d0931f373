#pragma once

#include <QDate>
#include <QString>
#include <QTime>

// The title of a journal or report view, which the saved workbooks carry too: what it is (the
// caption of its button), " за период: ", then the period in the form the date and time edits show
// ("dd.MM.yyyy", "HH:mm:ss"). The journal names the times too; the two reports only the dates.
QString ReportPeriodCaption(const QString &what, const QDate &startDate, const QTime &startTime, const QDate &endDate,
                            const QTime &endTime, bool withTimes);
