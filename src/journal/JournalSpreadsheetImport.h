#pragma once

#include "base/Progress.h"
#include "journal/RegistrationSink.h"

#include <QSqlDatabase>
#include <QString>

// The weighing journal read back from a journal sheet (output/JournalSpreadsheet writes it) into
// reportTable and the lists of goods and operators met in it, through the same store as the
// import of JSON journal files.

// The kilogram text of a cell read with three decimals ("0.000", halves away from zero) in the
// user's number format. Throws VesotrekError "Некорректное число: " + text when it is no number.
QString CheckNumberText(const QString &text);

// What an import from a workbook ended with: 0 loaded, -1 not loaded; with a message to show
// (error icon) unless the text is empty.
struct SpreadsheetImportResult {
    int code = 0;
    QString caption;
    QString text;
    int stored = 0; // registrations stored
};

// Reads the journal sheet of the workbook at path into reportTable and the regs lists. The
// caller refreshes the journal view and the report selectors afterwards, shows the message, and
// makes the express report when the code is 0. Every stored registration also goes to `sink` when
// one is given; a journal sheet carries no id in the scale, so the sink gets the running number
// in its place.
SpreadsheetImportResult ImportJournalSpreadsheet(const QSqlDatabase &db, const QString &path, Progress &progress,
                                                 RegistrationSink *sink = nullptr);
