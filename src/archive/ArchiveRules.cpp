/*
 * Small archive rules: who this workstation is, how many months of history to keep, and the moment
 * where that kept period begins.
 */
#include "archive/JournalArchive.h"

#include <QHostInfo>
#include <QtGlobal>

namespace Archive {

Workstation thisWorkstation(const QString &mode)
{
    QString user = qEnvironmentVariable("USER");
    if (user.isEmpty())
        user = qEnvironmentVariable("USERNAME");
    return {QHostInfo::localHostName(), user, mode};
}

int clampRetentionMonths(int months)
{
    // A stored 0 or negative value means the default.
    if (months <= 0)
        return kDefaultRetentionMonths;
    return std::max(months, kMinimumRetentionMonths);
}

ReportMoment retentionCutoff(int months, const QDate &today)
{
    const QDate first = today.addMonths(-clampRetentionMonths(months));
    return QDate(1899, 12, 30).daysTo(first) * 86400;
}

} // namespace Archive
