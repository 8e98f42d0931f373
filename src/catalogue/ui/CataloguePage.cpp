/*
 * Builds one catalogue page (goods, operators or tasks) from a CataloguePageDescription: a menu
 * panel with an optional search, a grid over a CatalogueModel filled by the description's
 * viewQuery for m_view, and an editor panel with one edit per field. Add and a double click fill
 * the editor and open it. Save collects the edit texts, runs the description's check, puts the
 * normalised texts back, stores the row, reloads the grid and selects the stored row.
 * m_editorMode, m_editedId and m_returnId carry the editor's state between these handlers.
 * announce calls the description's changed callback after each change so other pages can refresh.
 */
#include "catalogue/ui/CataloguePage.h"

#include "base/ui/EmptyGridHint.h"
#include "base/ui/GridKeys.h"
#include "base/ui/PageHost.h"
#include "catalogue/ui/CatalogueSpreadsheetUi.h"
#include "catalogue/ui/CatalogueWidgets.h"
#include "db/Database.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>

using namespace CatalogueUi;

namespace {
// The grid's model columns after the hidden id: the code, then the name.
enum SortColumn { ColCode = 1, ColName = 2 };
} // namespace

// Builds the menu, grid and editor in that order, then wires the handlers, because the connections
// need the buttons that buildMenuPanel and buildEditor create. shownOrder, when given, mirrors
// m_view.sort from the start, so code outside the page sees the grid's current order.
CataloguePage::CataloguePage(PageHost *host, CataloguePageDescription description)
    : Page(host, description.pageName), m_description(std::move(description))
{
    const CataloguePageDescription &d = m_description;
    if (d.shownOrder)
        *d.shownOrder = m_view.sort;
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(buildMenuPanel());

    m_model = new CatalogueModel(this);
    if (d.mask)
        m_model->setMaskedColumn(d.maskedColumn, d.mask);
    m_grid = makeGrid(this, d.gridName, d.gridAccessibleName, m_model, d.titles, d.stretchColumn);
    m_grid->horizontalHeader()->setSectionsClickable(d.sortable);
    // The hint text is chosen when it is shown: with a search text it asks the user to change the
    // search, otherwise it explains how to add the first row.
    ShowHintWhenEmpty(m_grid, [this] {
        if (m_searchEdit && !m_searchEdit->text().isEmpty())
            return QStringLiteral("Ничего не найдено. Измените или очистите текст поиска.");
        return QStringLiteral("Список пуст. Чтобы добавить первую запись, нажмите «Добавить» (Alt+Д) "
                              "или загрузите список кнопкой «Загрузить из Excel».");
    });
    layout->addWidget(m_grid);
    buildEditor();

    connectGuarded(m_addButton, &QToolButton::clicked, this, &CataloguePage::AddButtonClick);
    connectGuarded(m_deleteButton, &QToolButton::clicked, this, &CataloguePage::DeleteButtonClick);
    connectGuarded(m_saveButton, &QPushButton::clicked, this, &CataloguePage::SaveButtonClick);
    connectGuarded(m_cancelButton, &QPushButton::clicked, this, &CataloguePage::CancelButtonClick);
    connectGuarded(m_grid, &QTableView::doubleClicked, this, &CataloguePage::GridDblClick);
    // Enter opens the current row as a double click does; Delete is the delete button.
    GridKeys::install(m_grid, m_deleteButton);
    if (m_searchEdit)
        connectGuarded(m_searchEdit, &QLineEdit::textChanged, this, &CataloguePage::SearchEditChange);
    if (d.sortable)
        connectGuarded(m_grid->horizontalHeader(), &QHeaderView::sectionClicked, this, &CataloguePage::GridTitleBtnClick);
    connect(m_saveListButton, &QToolButton::clicked, this, [this] {
        guarded(this, [&] {
            CatalogueSpreadsheetUi::exportCatalogue(this, m_description.spreadsheet, m_grid, m_menuPanel, m_findPanel);
        });
    });
    connect(m_loadListButton, &QToolButton::clicked, this, [this] {
        guarded(this, [&] {
            // Only a completed import refreshes the page: announce, then catalogueReplaced, which
            // clears the search, reloads and announces again.
            if (CatalogueSpreadsheetUi::importCatalogue(this, this->host()->progress(), m_description.spreadsheet,
                                                        m_menuPanel, m_findPanel)) {
                announce();
                catalogueReplaced();
            }
        });
    });
}

// Without a search description the method returns after the buttons, leaving m_findPanel and
// m_searchEdit null; every later use tests them first.
QWidget *CataloguePage::buildMenuPanel()
{
    const CataloguePageDescription &d = m_description;
    m_menuPanel = new QWidget(this);
    m_menuPanel->setObjectName(d.menuPanelName);
    auto *menu = new QHBoxLayout(m_menuPanel);
    menu->setContentsMargins(0, 0, 0, 0);
    m_deleteButton = makeToolButton(m_menuPanel, d.deleteButton.name, QStringLiteral("&Удалить"), d.deleteButton.hint,
                                    QStyle::SP_TrashIcon);
    m_addButton = makeToolButton(m_menuPanel, d.addButton.name, QStringLiteral("&Добавить"), d.addButton.hint,
                                 QStyle::SP_FileDialogNewFolder);
    m_saveListButton = makeToolButton(m_menuPanel, d.saveListButton.name, QStringLiteral("&Сохранить в Excel"),
                                      d.saveListButton.hint, QStyle::SP_DialogSaveButton);
    m_loadListButton = makeToolButton(m_menuPanel, d.loadListButton.name, QStringLiteral("&Загрузить из Excel"),
                                      d.loadListButton.hint, QStyle::SP_DialogOpenButton);
    for (QToolButton *button : {m_deleteButton, m_addButton, m_saveListButton, m_loadListButton})
        menu->addWidget(button);
    menu->addStretch();
    if (!d.search)
        return m_menuPanel;

    m_findPanel = new QWidget(m_menuPanel);
    m_findPanel->setObjectName(d.search->panelName);
    auto *find = new QHBoxLayout(m_findPanel);
    find->setContentsMargins(0, 0, 0, 0);
    m_searchEdit = new QLineEdit(m_findPanel);
    m_searchEdit->setObjectName(d.search->editName);
    m_searchEdit->setAccessibleName(d.search->accessibleName);
    m_searchEdit->setMinimumWidth(220);
    // The search edit gets the description's key rule, so each typed key is filtered as
    // KeyRules::accepts decides.
    KeyFilter::install(m_searchEdit, d.search->rule);
    auto *findLabel = new QLabel(QStringLiteral("Найти:"), m_findPanel);
    findLabel->setBuddy(m_searchEdit);
    find->addWidget(findLabel);
    find->addWidget(m_searchEdit);
    menu->addWidget(m_findPanel);
    return m_menuPanel;
}

void CataloguePage::buildEditor()
{
    const CataloguePageDescription &d = m_description;
    m_editor = new EditorPanel(this, d.editorName, d.editorHeaderName);
    // Edits are added in field order, and that order is the index used for the read, check and
    // store texts and for putBack.
    for (const CataloguePageDescription::Field &field : d.fields) {
        QLineEdit *edit = m_editor->addEdit(field.name, field.label, field.rule);
        if (field.maxLength > 0)
            edit->setMaxLength(field.maxLength);
        m_edits << edit;
    }
    m_saveButton = m_editor->addButton(d.saveButton.name, QStringLiteral("Сохранить"), d.saveButton.hint,
                                       EditorPanel::ButtonKey::Save);
    m_cancelButton = m_editor->addButton(d.cancelButton.name, QStringLiteral("Отменить"), d.cancelButton.hint,
                                         EditorPanel::ButtonKey::Cancel);
}

// Counts the whole table through the description, not the rows that the search leaves in the grid.
bool CataloguePage::catalogueHasRows() const
{
    return m_description.count(Db::mainConnection()) > 0;
}

void CataloguePage::reload()
{
    m_model->setQuery(m_description.viewQuery(Db::mainConnection(), m_view));
    // Selecting all rows and deleting them must reach every row, not only those fetched so far.
    m_model->fetchAll();
}

void CataloguePage::announce()
{
    if (m_description.changed)
        m_description.changed();
}

void CataloguePage::startup()
{
    reload();
    // An empty table leaves the grid and the delete button disabled until a save or an import
    // enables them.
    if (!catalogueHasRows()) {
        m_grid->setEnabled(false);
        m_deleteButton->setEnabled(false);
    }
    // The pages open their tables in tab order: the last catalogue with a selector line on the
    // scales page (goods in mode 1, tasks in mode 4) fills that selector now.
    if (m_description.announceAtStartup)
        announce();
}

void CataloguePage::pageEntered()
{
    if (!m_searchEdit)
        return;
    // Clearing emits textChanged, which runs SearchEditChange and reloads when a search was
    // applied; the search edit is enabled only when the table has rows.
    guarded(this, [this] {
        m_searchEdit->clear(); // turns the filter off
        m_searchEdit->setEnabled(catalogueHasRows());
    });
}

QWidget *CataloguePage::searchField() const
{
    return m_searchEdit;
}

void CataloguePage::catalogueReplaced()
{
    if (m_searchEdit) {
        // Signals are blocked so that clearing does not reload through SearchEditChange;
        // m_view.search is cleared here by hand and the grid is reloaded once.
        m_searchEdit->blockSignals(true);
        m_searchEdit->clear();
        m_searchEdit->blockSignals(false);
    }
    m_view.search.clear();
    reload();
    // Taken from the reloaded model, which now shows the whole table because the search is empty.
    const bool rows = m_model->rowCount() > 0;
    m_deleteButton->setEnabled(rows);
    m_grid->setEnabled(rows);
    if (m_findPanel) {
        m_findPanel->setVisible(rows);
        m_searchEdit->setEnabled(rows);
    }
    if (rows)
        selectFirstRow(m_grid);
    announce();
}

void CataloguePage::AddButtonClick()
{
    // full returns a caption and text pair when no more rows may be added; the editor then stays
    // closed.
    if (m_description.full) {
        if (const auto full = m_description.full(Db::mainConnection())) {
            MessageBox::error(this, full->first, full->second);
            return;
        }
    }
    const QModelIndex current = m_grid->currentIndex();
    // The current row's id is kept so Cancel can return to it; it is 0 when no row is current.
    m_returnId = current.isValid() ? m_model->idAt(current.row()) : 0;
    if (m_searchEdit)
        m_searchEdit->clear(); // turns the filter off
    for (QLineEdit *edit : m_edits)
        edit->clear();
    m_editorMode = EditorMode::Add;
    // Add mode uses id 0, the value that validate takes for a new row.
    m_editedId = 0;
    m_editor->open(m_grid, m_description.addHeader, m_edits.first());
}

void CataloguePage::GridDblClick(const QModelIndex &index)
{
    // A disabled grid ignores double clicks, and a row that read no longer finds leaves the editor
    // closed.
    if (!index.isValid() || !m_grid->isEnabled())
        return;
    const qint64 id = m_model->idAt(index.row());
    const std::optional<QStringList> texts = m_description.read(Db::mainConnection(), id);
    if (!texts)
        return;
    // value(i) gives an empty text for a field that the description's read does not return.
    for (int i = 0; i < m_edits.size(); ++i)
        m_edits[i]->setText(texts->value(i));
    m_editorMode = EditorMode::Edit;
    m_editedId = id;
    m_returnId = id;
    m_editor->open(m_grid, m_description.editHeader, m_edits.first());
}

void CataloguePage::SaveButtonClick()
{
    const QSqlDatabase db = Db::mainConnection();
    QStringList texts;
    for (const QLineEdit *edit : m_edits)
        texts << edit->text();
    const qint64 id = m_editorMode == EditorMode::Edit ? m_editedId : 0;
    // check returns the problem lines and the normalised texts; the putBack fields show these
    // texts even when there are problems, so the user sees what would be stored.
    const CataloguePageDescription::Checked checked = m_description.check(db, texts, id);
    for (int i = 0; i < m_edits.size(); ++i)
        if (m_description.fields.at(i).putBack)
            m_edits[i]->setText(checked.texts.value(i));
    if (!checked.lines.isEmpty()) {
        MessageBox::error(this, Catalogue::inputErrorCaption(), Catalogue::inputErrorText(checked.lines));
        m_grid->viewport()->update();
        return;
    }
    qint64 storedId = 0;
    // A store error keeps the editor open with the user's input, so the save can be tried again.
    try {
        storedId = m_description.store(db, id, checked.texts);
    } catch (const VesotrekError &error) {
        MessageBox::error(this, QStringLiteral("Ошибка"), error.text());
        return;
    }
    // After a successful store the table holds at least one row, so the grid, the delete button
    // and the search are enabled without counting.
    announce();
    m_editor->hide();
    m_grid->setEnabled(true);
    m_deleteButton->setEnabled(true);
    reload();
    if (m_searchEdit)
        m_searchEdit->setEnabled(true);
    returnToRow(storedId);
}

void CataloguePage::CancelButtonClick()
{
    m_editor->hide();
    m_grid->setEnabled(m_model->rowCount() > 0);
    returnToRow(m_returnId);
}

// Selects the row that holds id; an id not in the grid, such as 0 or a row the search hides, falls
// back to the first row.
void CataloguePage::returnToRow(qint64 id)
{
    // The hidden editor gave the focus to whatever came next in the window (a help button):
    // Enter and Delete must work on the row the user was on.
    if (!m_grid->isEnabled() || m_model->rowCount() == 0) {
        m_addButton->setFocus();
        return;
    }
    int row = 0;
    for (int r = 0; r < m_model->rowCount(); ++r) {
        if (m_model->idAt(r) == id) {
            row = r;
            break;
        }
    }
    selectOnlyRow(m_grid, row);
}

void CataloguePage::DeleteButtonClick()
{
    const int selected = selectedRowCount(m_grid);
    // Zero or one selected row counts as one: the single question is built from the current row.
    const bool one = selected < 2;
    const QString question = one ? m_description.deleteOneQuestion(m_model, currentRow(m_grid))
                                 : m_description.deleteSeveralQuestion(selected);
    const QString caption = one ? m_description.deleteOneCaption : m_description.deleteSeveralCaption;
    if (MessageBox::question(this, caption, question) == MessageBox::Yes) {
        QList<qint64> ids;
        for (int row : rowsToDelete(m_grid))
            ids << m_model->idAt(row);
        // A failed delete is reported, and the grid is still reloaded, so it shows what the table
        // now holds.
        try {
            m_description.remove(Db::mainConnection(), ids);
        } catch (const VesotrekError &error) {
            MessageBox::error(this, QStringLiteral("Ошибка"), error.text());
        }
        reload();
        const bool rows = catalogueHasRows();
        m_grid->setEnabled(rows);
        m_deleteButton->setEnabled(rows);
        if (rows) {
            selectFirstRow(m_grid);
        } else if (m_searchEdit) {
            m_searchEdit->clear();
            m_searchEdit->setEnabled(false);
        }
    }
    // The repaint and announce run whether or not the user confirmed the delete.
    m_grid->viewport()->update();
    announce();
}

void CataloguePage::SearchEditChange(const QString &text)
{
    // Skips the reload when the text equals the search already applied, e.g. after
    // catalogueReplaced has cleared both.
    if (text == m_view.search)
        return;
    m_view.search = text;
    reload();
}

void CataloguePage::GridTitleBtnClick(int column)
{
    // Only the code and name titles sort; a click on any other column returns with nothing
    // changed.
    CatalogueSort sort;
    if (column == ColCode)
        sort = CatalogueSort::Code;
    else if (column == ColName)
        sort = CatalogueSort::Name;
    else
        return;
    // Clicking the active column again returns to stored order: Code, then Code again, gives
    // Stored; Code, then Name, gives Name.
    m_view.sort = m_view.sort == sort ? CatalogueSort::Stored : sort;
    if (m_description.shownOrder)
        *m_description.shownOrder = m_view.sort;
    QHeaderView *header = m_grid->horizontalHeader();
    // The sort indicator is hidden in stored order and otherwise always shows ascending.
    header->setSortIndicatorShown(m_view.sort != CatalogueSort::Stored);
    if (m_view.sort != CatalogueSort::Stored)
        header->setSortIndicator(column, Qt::AscendingOrder);
    reload();
}

void CataloguePage::resizeEvent(QResizeEvent *event)
{
    Page::resizeEvent(event);
    // showOn(m_grid) places the open editor again against the resized grid.
    if (m_editor->isVisible())
        m_editor->showOn(m_grid);
}
