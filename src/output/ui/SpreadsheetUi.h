#pragma once

class QString;
class QWidget;
class SpreadsheetError;

// The window's side of the spreadsheet layer.
namespace SpreadsheetUi {

// Lets written workbooks open in the desktop's default program. Test runs (VESOTREK_TEST) keep
// the recording opener of the core.
void installOpener(QWidget *window);

// The message box of a workbook that could not be started or written.
void showError(QWidget *parent, const SpreadsheetError &error);

// When nothing could open a shown workbook: where the file is.
void tellWhereFileIs(QWidget *parent, const QString &path);

} // namespace SpreadsheetUi
