#pragma once

#include "sheet/Spreadsheet.h"

class QString;
class QWidget;
class SpreadsheetError;

// The window's side of the spreadsheet layer.
namespace SpreadsheetUi {

// Lets written workbooks open in the desktop's default program. Test runs (VESOTREK_TEST) keep
// the recording opener of the core.
void installOpener(QWidget *window);

// The desktop's opener ("xdg-open" from PATH on Linux) run as a process of its own: the window
// goes on at once, and when the opener fails (its exit status, or it cannot be started) the user
// is told where the file is. An opener still running after waitMs has handed the file to a
// program that stays in the foreground; it is no longer watched.
Spreadsheet::Opener desktopOpener(QWidget *window, int waitMs = 20000);

// The message box of a workbook that could not be started or written.
void showError(QWidget *parent, const SpreadsheetError &error);

// When nothing could open a shown workbook: where the file is.
void tellWhereFileIs(QWidget *parent, const QString &path);

} // namespace SpreadsheetUi
