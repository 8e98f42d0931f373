/*
 * Turns catalogue rows into JSON snapshots and writes them to the audit trail as created, changed,
 * deleted and imported entries. Snapshots come from the values overloads and are what created,
 * changed and deleted take. changed compares the snapshots from before and after an edit and
 * records only real differences.
 */
#include "catalogue/CatalogueAudit.h"

#include "audit/AuditTrail.h"
#include "catalogue/Goods.h"
#include "catalogue/Operators.h"
#include "catalogue/Tasks.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>

namespace CatalogueAudit {

namespace {

// One mask is used for every operator, so an audit entry never holds a PIN.
const QString kHiddenPin = QStringLiteral("••••");

} // namespace

QJsonObject values(const GoodsRow &row)
{
    return {{"id", row.id},       {"code", row.code},   {"name", row.name},
            {"minGr", row.minGr}, {"maxGr", row.maxGr}, {"tareGr", row.tareGr}};
}

QJsonObject values(const OperatorRow &row)
{
    // The PIN's own value stays out; a salted hash would still give a 4-digit PIN away in a
    // moment. "pinSet" tells an empty PIN from a given one.
    return {{"id", row.id}, {"code", row.code}, {"name", row.name}, {"pin", kHiddenPin}, {"pinSet", !row.pin.isEmpty()}};
}

QJsonObject values(const TaskRow &row)
{
    return {{"id", row.id},
            {"number", row.number},
            {"quantity", row.quantity},
            {"packCode", row.packCode},
            {"packName", row.packName},
            {"minGr", row.minGr},
            {"maxGr", row.maxGr},
            {"tareGr", row.tareGr}};
}

void created(const QString &catalogue, const QJsonObject &row)
{
    Audit::record(AuditKind::CatalogueCreated, {{"catalogue", catalogue}, {"new", row}});
}

void changed(const QString &catalogue, const QJsonObject &oldRow, const QJsonObject &newRow)
{
    // Equal snapshots record nothing, so a save that changed no value leaves no entry.
    if (oldRow == newRow)
        return;
    QJsonArray fields;
    // Only the keys of the new snapshot are compared. For a goods row whose name and maxGr
    // changed, fields is ["maxGr", "name"], in the object's key order.
    for (auto it = newRow.begin(); it != newRow.end(); ++it)
        if (oldRow.value(it.key()) != it.value())
            fields.append(it.key());
    Audit::record(AuditKind::CatalogueChanged,
                  {{"catalogue", catalogue}, {"old", oldRow}, {"new", newRow}, {"fields", fields}});
}

void deleted(const QString &catalogue, const QList<QJsonObject> &rows)
{
    // Records one entry per row, so an empty list records nothing.
    for (const QJsonObject &row : rows)
        Audit::record(AuditKind::CatalogueDeleted, {{"catalogue", catalogue}, {"old", row}});
}

void imported(const QString &catalogue, const QString &path, int rows)
{
    // The absolute native path and the file's hash tie the entry to the exact file read.
    Audit::record(AuditKind::CatalogueImported, {{"catalogue", catalogue},
                                                 {"file", QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath())},
                                                 {"sha256", QString::fromLatin1(Audit::fileSha256(path))},
                                                 {"rows", rows}});
}

} // namespace CatalogueAudit
