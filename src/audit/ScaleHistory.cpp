/*
 * Rebuilds what an upload sent to a scale. lastSentBefore asks the store for the newest upload
 * that sent files, reads the files list from its details, and passes each kept file's stored
 * payload to readRows. readRows fills that SentFile in place, so callers read its columns, rows
 * and problem text afterwards.
 */
#include "audit/ScaleHistory.h"

#include "audit/AuditStore.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace ScaleHistory {

namespace {

// Renders one JSON value as a table cell. Doubles use 17 significant digits so they round-trip, so
// 0.1 gives 0.10000000000000001. Null or a missing key gives an empty cell, and nested arrays or
// objects appear as compact JSON.
QString cellText(const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::String:
        return value.toString();
    case QJsonValue::Double:
        return QString::number(value.toDouble(), 'g', 17);
    case QJsonValue::Bool:
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QJsonValue::Null:
    case QJsonValue::Undefined:
        return {};
    default:
        return QString::fromUtf8(value.isArray() ? QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact)
                                                 : QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact));
    }
}

} // namespace

void readRows(const QByteArray &payload, SentFile &file)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(payload, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        file.problem = QStringLiteral("не JSON-объект");
        return;
    }
    // Only the first array value met while iterating the top object is used. With none, items
    // stays empty and the file ends with no columns, no rows and no problem.
    QJsonArray items;
    const QJsonObject top = document.object();
    for (auto it = top.begin(); it != top.end(); ++it)
        if (it.value().isArray()) {
            items = it.value().toArray();
            break;
        }
    // A first pass gathers every key in first-seen order, so all rows share one column set even
    // when the objects carry different keys.
    for (const QJsonValue &item : std::as_const(items)) {
        const QJsonObject object = item.toObject();
        for (auto it = object.begin(); it != object.end(); ++it)
            if (!file.columns.contains(it.key()))
                file.columns << it.key();
    }
    // A key that an object lacks gives an empty cell in its row. A non-object item gives a row of
    // empty cells.
    for (const QJsonValue &item : std::as_const(items)) {
        const QJsonObject object = item.toObject();
        QStringList row;
        for (const QString &column : std::as_const(file.columns))
            row << cellText(object.value(column));
        file.rows << row;
    }
}

std::optional<SentCatalogue> lastSentBefore(AuditStore &store, const QString &scale, const QDateTime &before)
{
    const std::optional<AuditEvent> upload = store.lastUploadBefore(scale, before);
    if (!upload)
        return std::nullopt;
    SentCatalogue sent{*upload, {}};
    const QJsonArray files = upload->detailsObject().value(QStringLiteral("files")).toArray();
    for (const QJsonValue &value : files) {
        const QJsonObject entry = value.toObject();
        SentFile file;
        file.name = entry.value(QStringLiteral("name")).toString();
        file.sha256 = entry.value(QStringLiteral("sha256")).toString().toLatin1();
        file.kept = entry.value(QStringLiteral("kept")).toBool();
        // Files that are not kept are never looked up. Kept files whose hash has no stored payload
        // get their own problem text.
        if (!file.kept) {
            file.problem = QStringLiteral("содержимое не хранится (файл операторов содержит PIN-коды)");
        } else if (const std::optional<QByteArray> payload = store.payload(file.sha256)) {
            readRows(*payload, file);
        } else {
            file.problem = QStringLiteral("содержимое не найдено в архиве");
        }
        sent.files << file;
    }
    return sent;
}

} // namespace ScaleHistory
