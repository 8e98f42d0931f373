#pragma once

#include "base/Progress.h"

#include <QDateTime>
#include <QSqlDatabase>
#include <QString>

// The operator and goods reports as workbooks saved at a chosen path (not shown), and the
// express report as a workbook shown to the user (not saved by the program).

// `title` is the caption the report view shows; `subject` the text of the report's selector
// ("<Все>" or a goods or operator name). Throw SpreadsheetError when the workbook cannot be
// started and VesotrekError on any later failure.
void ExportGoodsReportSpreadsheet(const QSqlDatabase &db, const QString &path, const QString &title,
                                  const QString &subject, Progress &progress, const QDateTime &now);
void ExportGoodsReportSpreadsheet(const QSqlDatabase &db, const QString &path, const QString &title,
                                  const QString &subject, Progress &progress);
void ExportOperatorReportSpreadsheet(const QSqlDatabase &db, const QString &path, const QString &title,
                                     const QString &subject, Progress &progress, const QDateTime &now);
void ExportOperatorReportSpreadsheet(const QSqlDatabase &db, const QString &path, const QString &title,
                                     const QString &subject, Progress &progress);

struct ShownWorkbook {
    QString path;        // where the workbook was written
    bool opened = false; // false: nothing could open it (tell the user where it is)
};

// Writes reportExpressTable with the period of the journal (its first and last registration in
// the order of scalesCode, then number) and shows it. `path` empty: a fresh file in the
// program's temporary folder.
ShownWorkbook ExportExpressSpreadsheet(const QSqlDatabase &db, Progress &progress, const QString &path = QString());

// The date-time of a journal text for the express report (ParseReportDateTime of the journal) as
// a date-time; an invalid QDateTime when the text holds no date.
QDateTime expressReportDateTime(const QString &text);
