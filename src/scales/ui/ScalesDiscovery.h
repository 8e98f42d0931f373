#pragma once

class QLabel;
class QWidget;
class Spinner;

// The part of "Найти" that every page shares: the busy animation over the page's register grid,
// the operation label showing the subnet being searched, the three passes (window events keep
// flowing), and the merge of the finds into the register. New scales without an id get
// `usedForRegs` as given (0 on the scales page, 1 on the reports and status pages). The page
// prepares itself before (disabling its controls) and completes itself after. New rows get the
// first entry of the scales page's goods/task selector.
// Throws VesotrekError when the register cannot be written.
#include <QString>

void RunScalesSearchOnPage(Spinner *spinner, QWidget *grid, QLabel *operationLabel, int usedForRegsOfNewRows);
