/*
 * Builds the shared WHERE clause of an events query, appending each bound value in the same order
 * as its placeholder.
 */
#include "audit/AuditFilterSql.h"

#include "audit/AuditEvent.h"

#include <QStringList>

namespace AuditSql {

QString timeText(const QDateTime &time)
{
    return time.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzzZ"));
}

void bindScale(QVariantList &bound, const QString &scale)
{
    for (int i = 0; i < 4; ++i)
        bound << scale;
}

QString where(const AuditFilter &filter, const FilterColumns &columns, QVariantList &bound)
{
    // The order of these checks fixes the order of values in bound. Filtering on scale "A" and
    // kind Upload appends A, A, A, A, "upload" and gives " WHERE <scale condition> AND kind = ?".
    QStringList conditions;
    if (!filter.scale.isEmpty()) {
        bindScale(bound, filter.scale);
        conditions << columns.scaleCondition;
    }
    if (filter.from.isValid()) {
        bound << timeText(filter.from);
        conditions << QStringLiteral("time >= ?");
    }
    if (filter.to.isValid()) {
        bound << timeText(filter.to);
        conditions << QStringLiteral("time < ?");
    }
    if (filter.kind) {
        bound << Audit::kindName(*filter.kind);
        conditions << QStringLiteral("kind = ?");
    }
    if (!filter.osUser.isEmpty()) {
        bound << filter.osUser;
        conditions << columns.osUser + QStringLiteral(" = ?");
    }
    // A filter with no conditions gives an empty string, not a bare WHERE.
    return conditions.isEmpty() ? QString() : QStringLiteral(" WHERE ") + conditions.join(QStringLiteral(" AND "));
}

} // namespace AuditSql
