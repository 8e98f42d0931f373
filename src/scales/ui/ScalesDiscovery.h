#pragma once

class QLabel;
class QWidget;
class Spinner;

// The part of "Найти" that every page shares: the busy animation over the page's register grid,
// the operation label showing the subnet being searched, the three passes (window events keep
// flowing), and the merge of the finds into the register. New scales without an id get
// `usedForRegs` as given (0 on the scales page, 1 on the reports and status pages). The page
// prepares itself before (disabling its controls) and completes itself after.
// Throws VesotrekError when the register cannot be written.
void RunScalesSearchOnPage(Spinner *spinner, QWidget *grid, QLabel *operationLabel, int usedForRegsOfNewRows);
