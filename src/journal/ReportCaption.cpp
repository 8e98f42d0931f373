/*
 * Joins the view's caption, the fixed period label and the start and end of the period as text,
 * with the dates as "dd.MM.yyyy"; the times, as "HH:mm:ss", follow each date only when withTimes
 * is set, and both forms put " - " between the two ends.
 */
#include "journal/ReportCaption.h"

QString ReportPeriodCaption(const QString &what, const QDate &startDate, const QTime &startTime, const QDate &endDate,
                            const QTime &endTime, bool withTimes)
{
    const QString dateFormat = QStringLiteral("dd.MM.yyyy");
    const QString timeFormat = QStringLiteral("HH:mm:ss");
    if (withTimes)
        return what + QStringLiteral(" за период: ") + startDate.toString(dateFormat) + QLatin1Char(' ')
               + startTime.toString(timeFormat) + QStringLiteral(" - ") + endDate.toString(dateFormat)
               + QLatin1Char(' ') + endTime.toString(timeFormat);
    return what + QStringLiteral(" за период: ") + startDate.toString(dateFormat) + QStringLiteral(" - ")
           + endDate.toString(dateFormat);
}
