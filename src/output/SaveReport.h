#pragma once

#include "base/Progress.h"

#include <QDate>
#include <QSqlDatabase>
#include <QString>
#include <QTime>

// Saving the journal or a report into a file the user chose, as a workbook or a JSON file. The
// window's save buttons and the command-line tool both go through SaveReportFile.

// What is saved: the journal or the report of the sub-page shown.
enum class ReportKind { Journal, GoodsReport, OperatorReport };
enum class SaveFormat { Spreadsheet, Json };

// The caption of the kind's button on the reports page, which starts the proposed file name.
QString ReportKindCaption(ReportKind kind);

// The caption of the kind's button, " с ", the start as "yyyy-mm-dd hh-nn-ss", " по ", the end
// likewise; no extension (the save dialog adds it).
QString ProposedReportFileName(ReportKind kind, const QDate &startDate, const QTime &startTime, const QDate &endDate,
                               const QTime &endTime);

// The save dialog's title, default extension and type filter of a format.
struct SaveDialogSettings {
    QString title;
    QString defaultSuffix;
    QString filter;
};
SaveDialogSettings SaveDialogSettingsFor(SaveFormat format);

// The write test before a writer runs: a file can be created in the chosen file's folder (the
// writers write beside it and rename). A file of that name is left as it is. False when that
// fails; the caller shows the message below and stops.
bool SaveWriteTest(const QString &path);
inline constexpr const char *kSaveNoAccessCaption = "Ошибка сохранения файла";
inline constexpr const char *kSaveNoAccessText =
    "Невозможно сохранить файл в эту папку: нет доступа. Попробуйте выбрать другую папку для сохранения файла.";

// Writes the journal or the report (whose table was made for `chosenName`) at path; a file of that
// name is replaced only once the new one is complete. `title` is the caption of the view the file
// is saved from; JSON files carry neither. A journal workbook is shown once saved: the result is
// false when nothing could open it (the caller tells the user where it is), true otherwise.
// Throws SpreadsheetError when a workbook cannot be started and VesotrekError on any other failure.
bool SaveReportFile(const QSqlDatabase &db, ReportKind kind, SaveFormat format, const QString &path,
                    const QString &title, const QString &chosenName, Progress &progress);
