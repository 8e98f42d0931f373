#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>

struct GoodsRow;
struct OperatorRow;
struct TaskRow;

// What the audit trail keeps of catalogue writes: one event per record created, changed (old and
// new values) or deleted, and one per spreadsheet import. An operator's PIN is never written to
// the trail, which keeps everything for good: it shows as "••••", with whether it changed.
namespace CatalogueAudit {

QJsonObject values(const GoodsRow &row);
QJsonObject values(const OperatorRow &row);
QJsonObject values(const TaskRow &row);

// catalogue: "goods", "operators" or "tasks".
void created(const QString &catalogue, const QJsonObject &row);
// Nothing is recorded when old and new are the same.
void changed(const QString &catalogue, const QJsonObject &oldRow, const QJsonObject &newRow);
void deleted(const QString &catalogue, const QList<QJsonObject> &rows);
void imported(const QString &catalogue, const QString &path, int rows);

} // namespace CatalogueAudit
