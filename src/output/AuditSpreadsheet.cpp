/*
 * Turns audit events into text rows and writes them to a workbook. valueText and rowText render
 * JSON values and objects. AuditDetailsText builds a readable detail line per event kind from the
 * event's JSON details. AuditRowTexts gives one text per caption of AuditColumnCaptions, in the
 * same order. ExportAuditSpreadsheet writes a title, the filter text, the header and one row per
 * event.
 */
#include "output/AuditSpreadsheet.h"

#include "base/WorkMode.h"
#include "sheet/Spreadsheet.h"
#include "sheet/WorkbookWriter.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

QString valueText(const QJsonValue &value)
{
    // Numbers get 15 significant digits in 'g' form: 12.5 gives "12.5" and 1e20 gives "1e+20".
    // Booleans become да/нет, and null or missing values become a dash.
    if (value.isString())
        return value.toString();
    if (value.isDouble())
        return QString::number(value.toDouble(), 'g', 15);
    if (value.isBool())
        return value.toBool() ? QStringLiteral("да") : QStringLiteral("нет");
    if (value.isNull() || value.isUndefined())
        return QStringLiteral("—");
    // Objects and arrays are written as compact JSON.
    return QString::fromUtf8(value.isObject() ? QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact)
                                              : QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact));
}

QString rowText(const QJsonObject &row)
{
    QStringList parts;
    // Keys come in the QJsonObject's sorted order, skipping id and pinSet. For example,
    // {"code":"7","name":"X"} gives "code=7, name=X".
    for (auto it = row.begin(); it != row.end(); ++it)
        if (it.key() != QLatin1String("id") && it.key() != QLatin1String("pinSet"))
            parts << it.key() + QLatin1Char('=') + valueText(it.value());
    return parts.join(QStringLiteral(", "));
}

} // namespace

QStringList AuditColumnCaptions()
{
    // The order here must match AuditRowTexts and the width table in ExportAuditSpreadsheet.
    return {QStringLiteral("№"),
            QStringLiteral("Время"),
            QStringLiteral("Рабочее место"),
            QStringLiteral("Пользователь"),
            QStringLiteral("Режим"),
            QStringLiteral("Событие"),
            QStringLiteral("Весы"),
            QStringLiteral("Причина"),
            QStringLiteral("Подробности"),
            QStringLiteral("Хеш")};
}

QString AuditDetailsText(const AuditEvent &event)
{
    const QJsonObject d = event.detailsObject();
    switch (event.kind) {
    case AuditKind::CatalogueCreated:
        return d["catalogue"].toString() + QStringLiteral(": ") + rowText(d["new"].toObject());
    case AuditKind::CatalogueDeleted:
        return d["catalogue"].toString() + QStringLiteral(": ") + rowText(d["old"].toObject());
    case AuditKind::CatalogueChanged: {
        QStringList parts;
        // Each name listed in "fields" gives "name: old → new".
        for (const QJsonValue &field : d["fields"].toArray()) {
            const QString name = field.toString();
            parts << QStringLiteral("%1: %2 → %3").arg(name, valueText(d["old"][name]), valueText(d["new"][name]));
        }
        // A changed row is named by its old code, or by its old number when it has no code.
        return d["catalogue"].toString() + QStringLiteral(" ")
               + valueText(d["old"]["code"].isUndefined() ? d["old"]["number"] : d["old"]["code"])
               + QStringLiteral(": ") + parts.join(QStringLiteral("; "));
    }
    case AuditKind::CatalogueImported:
        return QStringLiteral("%1: %2, строк: %3, SHA-256 %4")
            .arg(d["catalogue"].toString(), d["file"].toString(), valueText(d["rows"]), d["sha256"].toString());
    case AuditKind::Upload: {
        QStringList files;
        for (const QJsonValue &file : d["files"].toArray())
            files << file["name"].toString() + QStringLiteral(" ") + file["sha256"].toString().left(12);
        QString text =
            QStringLiteral("%1 (%2): %3; ответ %4")
                .arg(d["catalogue"].toString(), d["selection"].toString(),
                     d["ok"].toBool() ? QStringLiteral("успешно") : QStringLiteral("ошибка"), valueText(d["status"]));
        // The failure text is added only when the details have that key.
        if (d.contains(QStringLiteral("failure")))
            text += QStringLiteral(" (") + d["failure"].toString() + QLatin1Char(')');
        if (!files.isEmpty())
            text += QStringLiteral("; файлы: ") + files.join(QStringLiteral(", "));
        return text;
    }
    case AuditKind::JournalDownload:
        return QStringLiteral("%1 — %2: страниц %3, строк %4, %5")
            .arg(d["from"].toString(), d["to"].toString(), valueText(d["pages"]), valueText(d["rows"]),
                 d["ok"].toBool() ? QStringLiteral("успешно") : QStringLiteral("ошибка"));
    case AuditKind::NominalSet:
        return QStringLiteral("товар %1: %2 → %3").arg(d["goodsCode"].toString(), valueText(d["old"]), valueText(d["new"]));
    case AuditKind::ReportExported:
        return QStringLiteral("%1 (%2): %3, SHA-256 %4")
            .arg(d["report"].toString(), d["format"].toString(), d["file"].toString(), d["sha256"].toString());
    case AuditKind::ArchivePurge:
    // These kinds, like any kind not handled above, fall back to the stored details text as it is.
    case AuditKind::ArchiveSettings:
        break;
    }
    return event.details;
}

QStringList AuditRowTexts(const AuditEvent &event)
{
    const int mode = event.workMode;
    // Modes from 0 to 6 are shown by their work-mode argument. Any other value is shown as its
    // number.
    const QString modeText = mode >= 0 && mode <= 6 ? QLatin1String(workModeInfo(static_cast<WorkMode>(mode)).argument)
                                                    : QString::number(mode);
    return {QString::number(event.seq),
            event.time.toLocalTime().toString(QStringLiteral("dd.MM.yyyy HH:mm:ss")),
            event.workstation,
            event.osUser,
            modeText,
            Audit::kindCaption(event.kind),
            event.scaleCode.isEmpty() ? event.scale
                                      : event.scale + QStringLiteral(" (") + event.scaleCode + QLatin1Char(')'),
            event.reason,
            AuditDetailsText(event),
            QString::fromLatin1(event.hash)};
}

void ExportAuditSpreadsheet(const QList<AuditEvent> &events, const QString &path, const QString &filterText)
{
    WorkbookWriter sheet(path, WorkbookWriter::Mode::Streaming);
    const QStringList captions = AuditColumnCaptions();
    const int columns = int(captions.size());
    // There must be one width per caption, since it is indexed by the caption count.
    const double widths[] = {8, 20, 18, 16, 8, 30, 24, 24, 80, 66};
    for (int c = 0; c < columns; ++c)
        sheet.setColumn(c + 1, widths[c], "@");
    const SheetRange titleRow{1, 1, 1, columns};
    sheet.fill(titleRow, Spreadsheet::kYellow);
    sheet.fontSize(titleRow, 14);
    sheet.bold(titleRow);
    // The layout puts the title in row 1 and the filter text in row 2. Row 3 stays blank, the
    // captions go in row 4, and the events start at row 5.
    const SheetRange headerRow{4, 1, 4, columns};
    sheet.fill(headerRow, Spreadsheet::kSilver);
    sheet.bold(headerRow);
    sheet.alignRow(4, WorkbookWriter::VAlign::Center, WorkbookWriter::HAlign::Center, true);
    sheet.write(1, 1, QStringLiteral("Журнал действий"));
    sheet.write(2, 1, filterText);
    for (int c = 0; c < columns; ++c)
        sheet.write(4, c + 1, captions.at(c));
    int row = 5;
    for (const AuditEvent &event : events) {
        const QStringList texts = AuditRowTexts(event);
        for (int c = 0; c < columns; ++c)
            sheet.write(row, c + 1, texts.at(c));
        ++row;
    }
    // Selects the first event's cell before the workbook is closed.
    sheet.select(5, 1);
    sheet.close();
}
