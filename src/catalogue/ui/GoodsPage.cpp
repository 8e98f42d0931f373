/*
 * Builds the goods catalogue page and runs its actions: a toolbar with delete, add, spreadsheet
 * save and load plus a name search, a grid over a CatalogueModel, and an EditorPanel for adding or
 * changing one row. Every grid refresh goes through reload(), which re-runs the goods view query
 * with m_view (search text and sort) and fetches all rows, so the selection helpers see the whole
 * list. Handlers are wired through connectGuarded, so a database error thrown from them ends in an
 * error box. Opening the editor disables the grid, and m_editorMode with m_editedId tells save
 * whether to insert or update. After a save, a delete, an import or startup, refreshSelectGoodsBox
 * is called so the scales page's goods selector follows the table.
 */
#include "catalogue/ui/GoodsPage.h"

#include "base/Error.h"
#include "base/ui/PageHost.h"
#include "base/ui/GridKeys.h"
#include "base/ui/MessageBox.h"
#include "catalogue/ui/CatalogueWidgets.h"
#include "catalogue/ui/CatalogueSpreadsheetUi.h"
#include "db/Database.h"
#include "catalogue/CatalogueNotifier.h"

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
// Model columns in the order the view query returns them. ColId is the hidden row id, so the five
// grid titles cover ColCode to ColTare, and stretch column 2 is the name.
enum GoodsColumn { ColId, ColCode, ColName, ColMin, ColMax, ColTare };
}

GoodsPage::GoodsPage(PageHost *host) : Page(host, QStringLiteral("GoodsSheet"))
{
    auto *layout = new QVBoxLayout(this);

    m_menuPanel = new QWidget(this);
    m_menuPanel->setObjectName(QStringLiteral("GoodsMenuPanel"));
    auto *menu = new QHBoxLayout(m_menuPanel);
    menu->setContentsMargins(0, 0, 0, 0);
    m_deleteButton = makeToolButton(m_menuPanel, QStringLiteral("DeleteGoodsButton"), QStringLiteral("&Удалить"),
                                    QStringLiteral("Удалить выбранный товар"), QStyle::SP_TrashIcon);
    m_addButton = makeToolButton(m_menuPanel, QStringLiteral("AddGoodsButton"), QStringLiteral("&Добавить"),
                                 QStringLiteral("Добавить товар"), QStyle::SP_FileDialogNewFolder);
    m_saveListButton =
        makeToolButton(m_menuPanel, QStringLiteral("SaveGoodsListButton"), QStringLiteral("&Сохранить в Excel"),
                       QStringLiteral("Сохранить товары в файл Excel"), QStyle::SP_DialogSaveButton);
    m_loadListButton =
        makeToolButton(m_menuPanel, QStringLiteral("LoadGoodsListButton"), QStringLiteral("&Загрузить из Excel"),
                       QStringLiteral("Загрузить товары из файла Excel"), QStyle::SP_DialogOpenButton);
    menu->addWidget(m_deleteButton);
    menu->addWidget(m_addButton);
    menu->addWidget(m_saveListButton);
    menu->addWidget(m_loadListButton);
    menu->addStretch();

    // The search panel is added after the stretch, so it sits at the right edge of the toolbar.
    // Spreadsheet export and import receive it along with the menu panel.
    m_findPanel = new QWidget(m_menuPanel);
    m_findPanel->setObjectName(QStringLiteral("GoodsFindPanel"));
    auto *find = new QHBoxLayout(m_findPanel);
    find->setContentsMargins(0, 0, 0, 0);
    m_searchEdit = new QLineEdit(m_findPanel);
    m_searchEdit->setObjectName(QStringLiteral("SearchGoodsEdit"));
    m_searchEdit->setAccessibleName(QStringLiteral("Найти товар по наименованию"));
    m_searchEdit->setMinimumWidth(220);
    // The filter drops keystrokes the goods search rule refuses, so the search text holds only
    // characters that rule lets through.
    KeyFilter::install(m_searchEdit, KeyRules::goodsSearch);
    auto *findLabel = new QLabel(QStringLiteral("Найти:"), m_findPanel);
    findLabel->setBuddy(m_searchEdit);
    find->addWidget(findLabel);
    find->addWidget(m_searchEdit);
    menu->addWidget(m_findPanel);
    layout->addWidget(m_menuPanel);

    m_model = new CatalogueModel(this);
    m_grid = makeGrid(this, QStringLiteral("GoodsGrid"), QStringLiteral("Справочник товаров"), m_model,
                      {QStringLiteral("Код"), QStringLiteral("Наименование"), QStringLiteral("Мин. вес, г"),
                       QStringLiteral("Макс. вес, г"), QStringLiteral("Вес тары, г")},
                      2);
    // Title clicks reach GoodsGridTitleBtnClick, which changes m_view.sort and re-queries.
    m_grid->horizontalHeader()->setSectionsClickable(true);
    layout->addWidget(m_grid);

    m_editor = new EditorPanel(this, QStringLiteral("GoodsEditPanel"), QStringLiteral("GoodsEditHeaderPanel"));
    m_codeEdit = m_editor->addEdit(QStringLiteral("GoodsCodeEdit"), QStringLiteral("Код товара"), KeyRules::goodsCode);
    m_nameEdit =
        m_editor->addEdit(QStringLiteral("GoodsNameEdit"), QStringLiteral("Наименование товара"), KeyRules::goodsName);
    m_minEdit =
        m_editor->addEdit(QStringLiteral("GoodsMinWeightEdit"), QStringLiteral("Минимальный вес, г"), KeyRules::weight);
    m_maxEdit =
        m_editor->addEdit(QStringLiteral("GoodsMaxWeightEdit"), QStringLiteral("Максимальный вес, г"), KeyRules::weight);
    m_tareEdit = m_editor->addEdit(QStringLiteral("GoodsTareEdit"), QStringLiteral("Вес тары, г"), KeyRules::weight);
    m_saveButton = m_editor->addButton(QStringLiteral("SaveGoodsButton"), QStringLiteral("Сохранить"),
                                       QStringLiteral("Сохранить товар"), EditorPanel::ButtonKey::Save);
    m_cancelButton = m_editor->addButton(QStringLiteral("CancelGoodsButton"), QStringLiteral("Отменить"),
                                         QStringLiteral("Выйти без сохранения"), EditorPanel::ButtonKey::Cancel);

    // connectGuarded wraps each handler, so a database error it throws is shown in an error box
    // instead of escaping the slot.
    connectGuarded(m_addButton, &QToolButton::clicked, this, &GoodsPage::AddGoodsButtonClick);
    connectGuarded(m_deleteButton, &QToolButton::clicked, this, &GoodsPage::DeleteGoodsButtonClick);
    connectGuarded(m_saveButton, &QPushButton::clicked, this, &GoodsPage::SaveGoodsButtonClick);
    connectGuarded(m_cancelButton, &QPushButton::clicked, this, &GoodsPage::CancelGoodsButtonClick);
    connectGuarded(m_grid, &QTableView::doubleClicked, this, &GoodsPage::GoodsGridDblClick);
    // Enter opens the current row as a double click does; Delete is the delete button.
    GridKeys::install(m_grid, m_deleteButton);
    connectGuarded(m_searchEdit, &QLineEdit::textChanged, this, &GoodsPage::SearchGoodsEditChange);
    connectGuarded(m_grid->horizontalHeader(), &QHeaderView::sectionClicked, this, &GoodsPage::GoodsGridTitleBtnClick);
    // Export and import take extra arguments, so they are wrapped in guarded() by hand rather than
    // through connectGuarded.
    connect(m_saveListButton, &QToolButton::clicked, this, [this] {
        guarded(this, [&] {
            CatalogueSpreadsheetUi::exportCatalogue(this, CatalogueSpreadsheet::Catalogue::Goods, m_grid, m_menuPanel,
                                                    m_findPanel);
        });
    });
    connect(m_loadListButton, &QToolButton::clicked, this, [this] {
        guarded(this, [&] {
            // When the import reports success, the selector is refilled and the page's search,
            // grid and buttons are reset to the new table.
            if (CatalogueSpreadsheetUi::importCatalogue(this, this->host()->progress(),
                                                        CatalogueSpreadsheet::Catalogue::Goods, m_menuPanel,
                                                        m_findPanel)) {
                refreshSelectGoodsBox();
                catalogueReplaced();
            }
        });
    });
}

bool GoodsPage::catalogueHasRows() const
{
    // Counts the whole goods table, not the rows the current search lets through. A search that
    // matches nothing still counts as having rows.
    return Goods::count(Db::mainConnection()) > 0;
}

void GoodsPage::reload()
{
    // m_view carries both the search text and the sort, and every filter or sort change ends here.
    m_model->setQuery(Goods::viewQuery(Db::mainConnection(), m_view));
    m_model->fetchAll(); // at most 500 rows; selections and counts then cover every row
}

void GoodsPage::refreshSelectGoodsBox()
{
    CatalogueNotifier::goodsChanged();
}

void GoodsPage::startup()
{
    // With an empty table the grid and the delete button start disabled. Add stays available so
    // the first row can be entered.
    reload();
    if (!catalogueHasRows()) {
        m_grid->setEnabled(false);
        m_deleteButton->setEnabled(false);
    }
    // The pages open their tables in tab order and this is the last catalogue with a selector
    // line (goods in mode 1, tasks in mode 4): fill the scales page's selector now.
    refreshSelectGoodsBox();
}

void GoodsPage::pageEntered()
{
    // Clearing a non-empty search emits textChanged, which reaches SearchGoodsEditChange and
    // re-queries. guarded() catches a database error from that query or from the count.
    guarded(this, [this] {
        m_searchEdit->clear(); // turns the filter off
        m_searchEdit->setEnabled(catalogueHasRows());
    });
}

void GoodsPage::catalogueReplaced()
{
    // Signals are blocked so the clear does not trigger its own reload. The filter in m_view is
    // cleared by hand, and the single reload below reads the new table unfiltered.
    m_searchEdit->blockSignals(true);
    m_searchEdit->clear();
    m_searchEdit->blockSignals(false);
    m_view.search.clear();
    reload();
    // The search was just cleared, so the model's row count equals the table's. The find panel is
    // hidden entirely when there is nothing to search.
    const bool rows = m_model->rowCount() > 0;
    m_deleteButton->setEnabled(rows);
    m_grid->setEnabled(rows);
    m_findPanel->setVisible(rows);
    m_searchEdit->setEnabled(rows);
    if (rows)
        selectFirstRow(m_grid);
    refreshSelectGoodsBox();
}

void GoodsPage::AddGoodsButtonClick()
{
    // The limit is checked before anything changes, so a refused add leaves the search and the
    // editor as they were.
    if (Goods::limitReached(Db::mainConnection())) {
        MessageBox::error(this, Goods::limitCaption(), Goods::limitText());
        return;
    }
    // Clearing the search re-queries the full list through SearchGoodsEditChange, so the grid
    // behind the editor is unfiltered.
    m_searchEdit->clear(); // turns the filter off
    for (QLineEdit *edit : {m_codeEdit, m_nameEdit, m_minEdit, m_maxEdit, m_tareEdit})
        edit->clear();
    m_editorMode = EditorMode::Add;
    // Id 0 marks a new row, and save passes 0 to validate in this mode.
    m_editedId = 0;
    // open() disables the grid, so double clicks on it are ignored until save or cancel.
    m_editor->open(m_grid, QStringLiteral("Добавить товар"), m_codeEdit);
}

void GoodsPage::GoodsGridDblClick(const QModelIndex &index)
{
    // A disabled grid means either the editor is already open or the table is empty; nothing is
    // loaded then.
    if (!index.isValid() || !m_grid->isEnabled())
        return;
    // The row is read again by its id, so the editor shows the stored values rather than the
    // grid's text. A row that no longer reads back leaves the editor closed.
    const std::optional<GoodsRow> goods = Goods::read(Db::mainConnection(), m_model->idAt(index.row()));
    if (!goods)
        return;
    m_codeEdit->setText(goods->code);
    m_nameEdit->setText(goods->name);
    m_minEdit->setText(goods->minGr);
    m_maxEdit->setText(goods->maxGr);
    m_tareEdit->setText(goods->tareGr);
    m_editorMode = EditorMode::Edit;
    m_editedId = goods->id;
    m_editor->open(m_grid, QStringLiteral("Изменить товар"), m_codeEdit);
}

void GoodsPage::SaveGoodsButtonClick()
{
    const QSqlDatabase db = Db::mainConnection();
    GoodsRow input{m_editedId,        m_codeEdit->text(), m_nameEdit->text(),
                   m_minEdit->text(), m_maxEdit->text(),  m_tareEdit->text()};
    // validate gets the edited row's id in edit mode and 0 when adding.
    const Goods::Validation checked = Goods::validate(db, input, m_editorMode == EditorMode::Edit ? m_editedId : 0);
    // The three weight edits are rewritten from the checked result before ok() is looked at. Even
    // a refused save therefore shows the weights in the form validate produced.
    m_minEdit->setText(checked.goods.minGr);
    m_maxEdit->setText(checked.goods.maxGr);
    m_tareEdit->setText(checked.goods.tareGr);
    // On refusal the editor stays open with the entered code and name. The error text is built
    // from every line validate reported.
    if (!checked.ok()) {
        MessageBox::error(this, Catalogue::inputErrorCaption(), Catalogue::inputErrorText(checked.lines));
        m_grid->viewport()->update();
        return;
    }
    try {
        // The checked row is written, not the raw input, so the weights are stored in the form
        // validate produced.
        if (m_editorMode == EditorMode::Add)
            Goods::insert(db, checked.goods);
        else
            Goods::update(db, checked.goods);
    } catch (const VesotrekError &error) {
        // Only this error type is handled here, so the editor stays open for another try. Any
        // other exception goes up to guarded() with the panel still shown.
        MessageBox::error(this, QStringLiteral("Ошибка"), error.text());
        return;
    }
    // After a successful write, the selector is refilled and the editor closed. The grid, the
    // delete button and the search are re-enabled, since an empty table may have disabled them.
    // The list then reloads with the current search and sort, and its first row becomes current.
    refreshSelectGoodsBox();
    m_editor->hide();
    m_grid->setEnabled(true);
    m_deleteButton->setEnabled(true);
    reload();
    selectFirstRow(m_grid);
    m_searchEdit->setEnabled(true);
}

void GoodsPage::CancelGoodsButtonClick()
{
    m_editor->hide();
    // The grid is enabled only if the view currently shows rows, so a search that matches nothing
    // leaves it disabled. The delete button is left as it was.
    m_grid->setEnabled(m_model->rowCount() > 0);
}

void GoodsPage::DeleteGoodsButtonClick()
{
    const QSqlDatabase db = Db::mainConnection();
    // Fewer than two selected rows means a single row is meant: the current one, or row 0 when
    // none is current. Its code and name go into the question.
    const int selected = selectedRowCount(m_grid);
    QString question;
    if (selected < 2) {
        const int row = currentRow(m_grid);
        question = Goods::deleteOneQuestion(m_model->index(row, ColCode).data().toString(),
                                            m_model->index(row, ColName).data().toString());
    } else {
        question = Goods::deleteSeveralQuestion(selected);
    }
    if (MessageBox::question(this, Goods::deleteCaption(), question) == MessageBox::Yes) {
        QList<qint64> ids;
        // Ids are collected only after a Yes. They come from rowsToDelete, which makes the same
        // one-or-several choice as the question did.
        for (int row : rowsToDelete(m_grid))
            ids << m_model->idAt(row);
        try {
            Goods::remove(db, ids);
        } catch (const VesotrekError &error) {
            // A failed delete still falls through to reload, so the grid shows what the table now
            // holds.
            MessageBox::error(this, QStringLiteral("Ошибка"), error.text());
        }
        reload();
        // catalogueHasRows counts the table, so a search that hides every remaining row keeps the
        // grid enabled. Only an empty table disables it and clears and locks the search.
        if (catalogueHasRows()) {
            m_grid->setEnabled(true);
            m_deleteButton->setEnabled(true);
            selectFirstRow(m_grid);
        } else {
            m_grid->setEnabled(false);
            m_deleteButton->setEnabled(false);
            m_searchEdit->clear();
            m_searchEdit->setEnabled(false);
        }
    }
    // Runs whether or not the user confirmed: the viewport is repainted and the selector refilled.
    m_grid->viewport()->update();
    refreshSelectGoodsBox();
}

void GoodsPage::SearchGoodsEditChange(const QString &text)
{
    // Only a text that differs from the filter in m_view re-queries, so the same text never costs
    // a second query.
    if (text == m_view.search)
        return;
    m_view.search = text;
    reload();
}

void GoodsPage::GoodsGridTitleBtnClick(int column)
{
    CatalogueSort sort;
    if (column == ColCode)
        sort = CatalogueSort::Code;
    else if (column == ColName)
        sort = CatalogueSort::Name;
    else
        return;
    // Clicking the sorted column again returns to stored order. For example, Code then Code gives
    // Stored, while Code then Name gives Name.
    m_view.sort = m_view.sort == sort ? CatalogueSort::Stored : sort;
    QHeaderView *header = m_grid->horizontalHeader();
    // Only ascending order is used, so the indicator is either shown ascending on the clicked
    // column or hidden for stored order.
    header->setSortIndicatorShown(m_view.sort != CatalogueSort::Stored);
    if (m_view.sort != CatalogueSort::Stored)
        header->setSortIndicator(column, Qt::AscendingOrder);
    reload();
}

void GoodsPage::resizeEvent(QResizeEvent *event)
{
    Page::resizeEvent(event);
    // showOn places the panel from the grid's current size, so an open editor is re-centred after
    // each resize.
    if (m_editor->isVisible())
        m_editor->showOn(m_grid);
}
