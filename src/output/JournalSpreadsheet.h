#pragma once

#include "base/Progress.h"
#include "journal/JournalSheet.h"

#include <QDateTime>
#include <QSqlDatabase>
#include <QString>

// The weighing journal as a workbook, written from reportTable (journal/JournalSpreadsheetImport
// reads it back).

inline constexpr const char *kSavingToExcel = "Сохранение данных в Excel...";

// Writes reportTable (in the order of scalesCode, then number) as the journal sheet at path and
// shows it. `title` is the caption the journal view shows ("Журнал взвешиваний" and the period);
// `now` stamps the "Дата формирования документа" line. Returns false when nothing could open the
// saved file (the caller then tells the user where it is). Throws SpreadsheetError when the
// workbook cannot be started and VesotrekError on any later failure.
bool ExportJournalSpreadsheet(const QSqlDatabase &db, const QString &path, const QString &title, Progress &progress,
                              const QDateTime &now);
bool ExportJournalSpreadsheet(const QSqlDatabase &db, const QString &path, const QString &title, Progress &progress);
