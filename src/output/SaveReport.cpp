/*
 * Turns a report kind and save format into the file a user or the command-line tool gets.
 * ReportKindCaption feeds ProposedReportFileName, SaveDialogSettingsFor sets up the save dialog,
 * and SaveWriteTest checks the folder before any writer runs. SaveReportFile then sends the work
 * to the JSON or workbook exporter for that kind.
 */
#include "output/SaveReport.h"

#include "base/Error.h"
#include "base/ReplaceFile.h"
#include "output/JournalSpreadsheet.h"
#include "output/JsonExport.h"
#include "output/ReportSpreadsheets.h"

QString ReportKindCaption(ReportKind kind)
{
    switch (kind) {
    case ReportKind::Journal:
        return QStringLiteral("Журнал взвешиваний");
    case ReportKind::GoodsReport:
        return QStringLiteral("Отчет по товарам");
    case ReportKind::OperatorReport:
        return QStringLiteral("Отчет по операторам");
    }
    // Reached only for a value outside the three kinds; the proposed file name then starts with "
    // с ".
    return QString();
}

QString ProposedReportFileName(ReportKind kind, const QDate &startDate, const QTime &startTime, const QDate &endDate,
                               const QTime &endTime)
{
    const QString dateFormat = QStringLiteral("yyyy-MM-dd");
    const QString timeFormat = QStringLiteral("HH-mm-ss");
    return ReportKindCaption(kind) + QStringLiteral(" с ") + startDate.toString(dateFormat) + QLatin1Char(' ')
           + startTime.toString(timeFormat) + QStringLiteral(" по ") + endDate.toString(dateFormat) + QLatin1Char(' ')
           + endTime.toString(timeFormat);
}

SaveDialogSettings SaveDialogSettingsFor(SaveFormat format)
{
    // The type filter names the format; its pattern makes the dialog list only such files.
    if (format == SaveFormat::Spreadsheet)
        return {QStringLiteral("Сохранить файл Excel"), QStringLiteral("xlsx"),
                QStringLiteral("Файл в формате Excel (*.xlsx)")};
    return {QStringLiteral("Сохранить файл JSON"), QStringLiteral("json"),
            QStringLiteral("Файл в формате JSON (*.json)")};
}

bool SaveWriteTest(const QString &path)
{
    // The file is written under a temporary name in its folder and renamed: what must be
    // possible is creating a file there. A file already there stays untouched until then.
    if (path.isEmpty())
        return false;
    try {
        // Constructing ReplaceFile is the whole test: the probe goes out of scope at once, and a
        // VesotrekError from it becomes false.
        ReplaceFile probe(path);
    } catch (const VesotrekError &) {
        return false;
    }
    return true;
}

bool SaveReportFile(const QSqlDatabase &db, ReportKind kind, SaveFormat format, const QString &path,
                    const QString &title, const QString &chosenName, Progress &progress)
{
    // The JSON writers return nothing and take neither title nor chosenName, so success here is
    // simply true.
    if (format == SaveFormat::Json) {
        switch (kind) {
        case ReportKind::Journal:
            ExportJournalJson(db, path, progress);
            break;
        case ReportKind::GoodsReport:
            ExportGoodsReportJson(db, path, progress);
            break;
        case ReportKind::OperatorReport:
            ExportOperatorReportJson(db, path, progress);
            break;
        }
        return true;
    }
    switch (kind) {
    case ReportKind::Journal:
        // Only the journal workbook reports whether it could be shown; the two report workbooks
        // give true whenever they return.
        return ExportJournalSpreadsheet(db, path, title, progress);
    case ReportKind::GoodsReport:
        ExportGoodsReportSpreadsheet(db, path, title, chosenName, progress);
        break;
    case ReportKind::OperatorReport:
        ExportOperatorReportSpreadsheet(db, path, title, chosenName, progress);
        break;
    }
    return true;
}
