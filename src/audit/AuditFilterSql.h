#pragma once

#include "audit/AuditStore.h"

#include <QString>
#include <QVariantList>

// The parts of an events query that every store writes alike, in its own column names.
namespace AuditSql {

// An event's time as the stores keep it: UTC with milliseconds, so text order is time order.
QString timeText(const QDateTime &time);

// The names a store gives the columns a filter reads.
struct FilterColumns {
    QString scaleCondition; // one scale, named by connection, address or code: four "?" for the name
    QString osUser;
};

// Binds a scale's name once for each "?" of the scale condition (Qt's drivers refuse a numbered
// parameter used twice).
void bindScale(QVariantList &bound, const QString &scale);

// " WHERE …" for the filter (empty when it filters nothing), its values appended to `bound` in
// order; the caller adds its own order and limit.
QString where(const AuditFilter &filter, const FilterColumns &columns, QVariantList &bound);

} // namespace AuditSql
