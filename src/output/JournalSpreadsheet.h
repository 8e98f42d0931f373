#pragma once

#include "base/Progress.h"

#include <QDateTime>
#include <QSqlDatabase>
#include <QString>

// The weighing journal as a workbook: written from reportTable, and read back into it.

inline constexpr const char *kJournalHeader = "Код весов";
inline constexpr const char *kEndOfDocument = "Конец документа";
inline constexpr const char *kSavingToExcel = "Сохранение данных в Excel...";

// Writes reportTable (in the order of scalesCode, then number) as the journal sheet at path and
// shows it. `title` is the caption the journal view shows ("Журнал взвешиваний" and the period);
// `now` stamps the "Дата формирования документа" line. Returns false when nothing could open the
// saved file (the caller then tells the user where it is). Throws SpreadsheetError when the
// workbook cannot be started and VesotrekError on any later failure.
bool ExportJournalSpreadsheet(const QSqlDatabase &db, const QString &path, const QString &title, Progress &progress,
                              const QDateTime &now);
bool ExportJournalSpreadsheet(const QSqlDatabase &db, const QString &path, const QString &title, Progress &progress);

// The kilogram text of a cell read with three decimals ("0.000", halves away from zero) in the
// user's number format. Throws VesotrekError "Некорректное число: " + text when it is no number.
QString CheckNumberText(const QString &text);

// What an import from a workbook ended with: 0 loaded, -1 not loaded; with a message to show
// (error icon) unless the text is empty.
struct SpreadsheetImportResult {
    int code = 0;
    QString caption;
    QString text;
    int stored = 0;   // registrations stored
};

// Reads the journal sheet of the workbook at path into reportTable and the regs lists. The
// caller refreshes the journal view and the report selectors afterwards, shows the message, and
// makes the express report when the code is 0.
SpreadsheetImportResult ImportJournalSpreadsheet(const QSqlDatabase &db, const QString &path, Progress &progress);
