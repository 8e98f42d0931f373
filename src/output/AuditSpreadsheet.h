#pragma once

#include "audit/AuditEvent.h"

#include <QList>
#include <QString>

// The audit trail's events as shown on its page, as a workbook sheet: a title, the filter line,
// a header row and one row per event with its hash. Written under a temporary name and put in
// place when complete. Throws SpreadsheetError when the workbook cannot be started and
// VesotrekError on any later failure.
void ExportAuditSpreadsheet(const QList<AuditEvent> &events, const QString &path, const QString &filterText);

// The columns of the page and the sheet, and one event's texts in them.
QStringList AuditColumnCaptions();
QStringList AuditRowTexts(const AuditEvent &event);
// A line for people of what the event's details say.
QString AuditDetailsText(const AuditEvent &event);
