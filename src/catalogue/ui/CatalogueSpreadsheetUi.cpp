/*
 * Puts the export and import of a catalogue page around the CatalogueSpreadsheet core. Export
 * collects every row the grid's query model holds, as stored texts in the grid's order, and passes
 * them to exportRows. Import asks for a file and hands it to importFile on the main connection.
 * Both keep the page's controls out of use, with a wait cursor, for the length of the work, and
 * show any message the core returns only after the controls are back.
 */
#include "catalogue/ui/CatalogueSpreadsheetUi.h"

#include "base/ui/MessageBox.h"
#include "db/Database.h"
#include "sheet/ui/SpreadsheetUi.h"

#include <QApplication>
#include <QCursor>
#include <QSqlQueryModel>
#include <QSqlRecord>
#include <QTableView>
#include <QWidget>

namespace CatalogueSpreadsheetUi {

using CatalogueSpreadsheet::Catalogue;

namespace {

// Disables a widget for the length of an operation and gives it back its state.
class Disabled
{
public:
    // m_was is false for a null widget. The destructor then does nothing, because it tests
    // m_widget again.
    explicit Disabled(QWidget *widget) : m_widget(widget), m_was(widget && widget->isEnabled())
    {
        if (m_widget)
            m_widget->setEnabled(false);
    }
    ~Disabled()
    {
        if (m_widget)
            m_widget->setEnabled(m_was);
    }

private:
    QWidget *m_widget;
    bool m_was;
};

int columnsOf(Catalogue catalogue)
{
    // The counts match the title lists: 5 for goods, 3 for operators, and 7 for anything else
    // (tasks).
    return catalogue == Catalogue::Goods ? 5 : catalogue == Catalogue::Operators ? 3 : 7;
}

// The grid's rows as stored (not as masked for the screen); the grid's model holds the hidden
// id in column 0, then the sheet's columns in order.
std::vector<CatalogueSpreadsheet::Row> gridRows(QTableView *grid, Catalogue catalogue)
{
    std::vector<CatalogueSpreadsheet::Row> rows;
    auto *model = qobject_cast<QSqlQueryModel *>(grid->model());
    if (!model)
        return rows;
    // A query model loads rows in batches, so without fetching everything a long catalogue would
    // export only its first batch.
    while (model->canFetchMore())
        model->fetchMore();
    const int columns = columnsOf(catalogue);
    for (int r = 0; r < model->rowCount(); ++r) {
        const QSqlRecord record = model->record(r);
        CatalogueSpreadsheet::Row row;
        // Starts at 1 to skip the id. A NULL value becomes an empty string, not the text of a null
        // QVariant.
        for (int c = 1; c <= columns; ++c)
            row << (record.isNull(c) ? QString() : record.value(c).toString());
        rows.push_back(row);
    }
    return rows;
}

void showMessage(QWidget *page, const CatalogueSpreadsheet::Message &message)
{
    // An empty message means success, and no box is shown.
    if (!message.isEmpty())
        MessageBox::error(page, message.caption, message.text);
}

} // namespace

void exportCatalogue(QWidget *page, Catalogue catalogue, QTableView *grid, QWidget *menuPanel, QWidget *findPanel)
{
    CatalogueSpreadsheet::ExportResult result;
    {
        // The inner scope makes the destructors re-enable the panels before any message box opens.
        Disabled menu(menuPanel);
        Disabled find(findPanel);
        grid->setUpdatesEnabled(false);
        QApplication::setOverrideCursor(Qt::WaitCursor);
        result = CatalogueSpreadsheet::exportRows(catalogue, gridRows(grid, catalogue));
        QApplication::restoreOverrideCursor();
        grid->setUpdatesEnabled(true);
    }
    showMessage(page, result.message);
    // The file's location is shown only when the export succeeded but the workbook could not be
    // opened.
    if (result.message.isEmpty() && !result.opened)
        SpreadsheetUi::tellWhereFileIs(page, result.path);
    if (grid->model() && grid->model()->rowCount() > 0)
        grid->setCurrentIndex(grid->model()->index(0, 1));
    grid->clearSelection();
    grid->setFocus();
}

bool importCatalogue(QWidget *page, Progress &progress, Catalogue catalogue, QWidget *menuPanel, QWidget *findPanel)
{
    const QString path = FileDialog::getOpenFileName(page, FileDialog::Kind::CatalogueWorkbook,
                                                     CatalogueSpreadsheet::openDialogTitle(catalogue),
                                                     QString::fromUtf8(CatalogueSpreadsheet::kOpenFilter));
    // An empty path means the dialog was cancelled, and nothing changes.
    if (path.isEmpty())
        return false;
    CatalogueSpreadsheet::ImportResult result;
    {
        Disabled menu(menuPanel);
        const bool findShown = findPanel && findPanel->isVisible();
        // The search panel is hidden rather than disabled, and shown again only if it was visible
        // before.
        if (findPanel)
            findPanel->hide();
        QApplication::setOverrideCursor(Qt::WaitCursor);
        result = CatalogueSpreadsheet::importFile(Db::mainConnection(), catalogue, path, &progress);
        QApplication::restoreOverrideCursor();
        if (findPanel && findShown)
            findPanel->show();
    }
    showMessage(page, result.message);
    // The return value reports whether rows changed, even when a message was shown as well.
    return result.changed;
}

} // namespace CatalogueSpreadsheetUi
