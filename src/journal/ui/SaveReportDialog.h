#pragma once

#include "output/SaveReport.h"

class QWidget;

namespace SaveReportDialog {

// Asks where to save the journal or a report in a format: the format's save dialog with the name
// proposed from the period. A folder where no file can be written is said in a message before
// any work starts. Empty when the user cancelled or the folder cannot be written.
QString askPath(QWidget *parent, ReportKind kind, SaveFormat format, const QDate &startDate, const QTime &startTime,
                const QDate &endDate, const QTime &endTime);

} // namespace SaveReportDialog
