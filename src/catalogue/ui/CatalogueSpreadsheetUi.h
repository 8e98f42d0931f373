#pragma once

#include "catalogue/CatalogueSpreadsheet.h"

class QTableView;
class QWidget;

// The two spreadsheet buttons of a catalogue page ("Сохранить в Excel", "Загрузить из Excel").
class Progress;

namespace CatalogueSpreadsheetUi {

// Writes the rows the grid shows (in its order) into a new workbook and shows it. The toolbar
// and the search panel are disabled meanwhile; afterwards the first row is current and the grid
// has the focus.
void exportCatalogue(QWidget *page, CatalogueSpreadsheet::Catalogue catalogue, QTableView *grid, QWidget *menuPanel,
                     QWidget *findPanel = nullptr);

// Asks for a file and replaces the catalogue by its rows; shows the import's message. Returns
// true when the catalogue was replaced (the page then re-reads its rows, and the goods and tasks
// imports refill the scales page's selector). `progress` shows a long read (an .xls workbook)
// and offers to stop it.
bool importCatalogue(QWidget *page, Progress &progress, CatalogueSpreadsheet::Catalogue catalogue, QWidget *menuPanel,
                     QWidget *findPanel = nullptr);

} // namespace CatalogueSpreadsheetUi
