#pragma once

class QWidget;
class SpreadsheetError;

// The window's side of the spreadsheet layer.
namespace SpreadsheetUi {

// Lets written workbooks open in the desktop's default program; when nothing opens one, tells
// the user where the file is. Test runs (VESOTREK_TEST) keep the recording opener of the core.
void installOpener(QWidget *window);

// The message box of a workbook that could not be started or written.
void showError(QWidget *parent, const SpreadsheetError &error);

} // namespace SpreadsheetUi
