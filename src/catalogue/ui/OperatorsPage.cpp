/*
 * Builds the operators catalogue page and runs its actions: delete, add and spreadsheet save and
 * load buttons, a grid whose PIN column is masked, and an EditorPanel for one operator. reload()
 * re-runs the operators view query with m_sort and fetches every row; the sort is the page's only
 * view state because there is no search. Handlers are wired through connectGuarded, so a database
 * error becomes an error box. Opening the editor disables the grid, and m_editorMode with
 * m_editedId decides between insert and update on save. Save and cancel hide the panel and
 * re-enable the grid when the table has rows.
 */
#include "catalogue/ui/OperatorsPage.h"

#include "base/Error.h"
#include "base/ui/PageHost.h"
#include "base/ui/GridKeys.h"
#include "base/ui/MessageBox.h"
#include "catalogue/Operators.h"
#include "catalogue/ui/CatalogueWidgets.h"
#include "catalogue/ui/CatalogueSpreadsheetUi.h"
#include "db/Database.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>

using namespace CatalogueUi;

namespace {
// Model columns in query order. ColId is hidden, so the three titles cover code, name and PIN, and
// stretch column 2 is the name.
enum OperatorColumn { ColId, ColCode, ColName, ColPin };
}

OperatorsPage::OperatorsPage(PageHost *host) : Page(host, QStringLiteral("OperatorsSheet"))
{
    auto *layout = new QVBoxLayout(this);

    m_menuPanel = new QWidget(this);
    m_menuPanel->setObjectName(QStringLiteral("OperatorsMenuPanel"));
    auto *menu = new QHBoxLayout(m_menuPanel);
    menu->setContentsMargins(0, 0, 0, 0);
    m_deleteButton = makeToolButton(m_menuPanel, QStringLiteral("DeleteOperatorsButton"), QStringLiteral("&Удалить"),
                                    QStringLiteral("Удалить выбранного оператора"), QStyle::SP_TrashIcon);
    m_addButton = makeToolButton(m_menuPanel, QStringLiteral("AddOperatorButton"), QStringLiteral("&Добавить"),
                                 QStringLiteral("Добавить оператора"), QStyle::SP_FileDialogNewFolder);
    m_saveListButton =
        makeToolButton(m_menuPanel, QStringLiteral("SaveOperatorsListButton"), QStringLiteral("&Сохранить в Excel"),
                       QStringLiteral("Сохранить операторов в файл Excel"), QStyle::SP_DialogSaveButton);
    m_loadListButton =
        makeToolButton(m_menuPanel, QStringLiteral("LoadOperatorsListButton"), QStringLiteral("&Загрузить из Excel"),
                       QStringLiteral("Загрузить операторов из файла Excel"), QStyle::SP_DialogOpenButton);
    menu->addWidget(m_deleteButton);
    menu->addWidget(m_addButton);
    menu->addWidget(m_saveListButton);
    menu->addWidget(m_loadListButton);
    menu->addStretch();
    // No find panel is built on this page, so export and import receive only the menu panel.
    layout->addWidget(m_menuPanel);

    m_model = new CatalogueModel(this);
    // A PIN is a credential: the grid never shows it, nor how long it is.
    m_model->setMaskedColumn(ColPin, &Operators::maskedPin);
    m_grid = makeGrid(this, QStringLiteral("OperatorsGrid"), QStringLiteral("Справочник операторов"), m_model,
                      {QStringLiteral("Код"), QStringLiteral("ФИО оператора"), QStringLiteral("PIN-код")}, 2);
    // Title clicks reach OperatorsGridTitleBtnClick, which changes m_sort and re-queries.
    m_grid->horizontalHeader()->setSectionsClickable(true);
    layout->addWidget(m_grid);

    m_editor = new EditorPanel(this, QStringLiteral("OperatorEditPanel"), QStringLiteral("OperatorEditHeaderPanel"));
    m_codeEdit =
        m_editor->addEdit(QStringLiteral("OperatorCodeEdit"), QStringLiteral("Код оператора"), KeyRules::operatorCode);
    // A code of leading zeros would pass the number rule for ever; the catalogue keeps codes of
    // up to 16 characters.
    m_codeEdit->setMaxLength(16);
    m_nameEdit =
        m_editor->addEdit(QStringLiteral("OperatorNameEdit"), QStringLiteral("ФИО оператора"), KeyRules::operatorName);
    m_pinEdit =
        m_editor->addEdit(QStringLiteral("OperatorPinEdit"), QStringLiteral("PIN-код оператора"), KeyRules::operatorPin);
    m_saveButton = m_editor->addButton(QStringLiteral("SaveOperatorButton"), QStringLiteral("Сохранить"), QString(),
                                       EditorPanel::ButtonKey::Save);
    m_cancelButton = m_editor->addButton(QStringLiteral("CancelOperatorButton"), QStringLiteral("Отменить"),
                                         QStringLiteral("Выйти без сохранения"), EditorPanel::ButtonKey::Cancel);

    // connectGuarded wraps each handler, so a database error it throws is shown in an error box.
    connectGuarded(m_addButton, &QToolButton::clicked, this, &OperatorsPage::AddOperatorButtonClick);
    connectGuarded(m_deleteButton, &QToolButton::clicked, this, &OperatorsPage::DeleteOperatorsButtonClick);
    connectGuarded(m_saveButton, &QPushButton::clicked, this, &OperatorsPage::SaveOperatorButtonClick);
    connectGuarded(m_cancelButton, &QPushButton::clicked, this, &OperatorsPage::CancelOperatorButtonClick);
    connectGuarded(m_grid, &QTableView::doubleClicked, this, &OperatorsPage::OperatorsGridDblClick);
    // Enter opens the current row as a double click does; Delete is the delete button.
    GridKeys::install(m_grid, m_deleteButton);
    connectGuarded(m_grid->horizontalHeader(), &QHeaderView::sectionClicked, this,
                   &OperatorsPage::OperatorsGridTitleBtnClick);
    // Export and import take extra arguments, so they are wrapped in guarded() by hand.
    connect(m_saveListButton, &QToolButton::clicked, this, [this] {
        guarded(this, [&] {
            CatalogueSpreadsheetUi::exportCatalogue(this, CatalogueSpreadsheet::Catalogue::Operators, m_grid,
                                                    m_menuPanel);
        });
    });
    connect(m_loadListButton, &QToolButton::clicked, this, [this] {
        guarded(this, [&] {
            // When the import reports success, the grid and the delete button are reset to the new
            // table.
            if (CatalogueSpreadsheetUi::importCatalogue(this, this->host()->progress(),
                                                        CatalogueSpreadsheet::Catalogue::Operators, m_menuPanel))
                catalogueReplaced();
        });
    });
}

bool OperatorsPage::catalogueHasRows() const
{
    // Counts the whole operators table; with no search, this also tells whether the grid shows
    // rows.
    return Operators::count(Db::mainConnection()) > 0;
}

void OperatorsPage::reload()
{
    // m_sort is the only view state, and every sort change ends here.
    m_model->setQuery(Operators::viewQuery(Db::mainConnection(), m_sort));
    m_model->fetchAll(); // at most 300 rows; selections and counts then cover every row
}

void OperatorsPage::startup()
{
    // With an empty table the grid and the delete button start disabled, while Add stays
    // available.
    reload();
    if (!catalogueHasRows()) {
        m_grid->setEnabled(false);
        m_deleteButton->setEnabled(false);
    }
}

void OperatorsPage::catalogueReplaced()
{
    // There is no search to reset, so a reload with the current sort is enough; the grid's rows
    // then equal the table's.
    reload();
    const bool rows = m_model->rowCount() > 0;
    m_deleteButton->setEnabled(rows);
    m_grid->setEnabled(rows);
    if (rows)
        selectFirstRow(m_grid);
}

void OperatorsPage::AddOperatorButtonClick()
{
    // The limit is checked first, so a refused add leaves the editor closed and the grid as it
    // was.
    if (Operators::limitReached(Db::mainConnection())) {
        MessageBox::error(this, Operators::limitCaption(), Operators::limitText());
        return;
    }
    // Unlike the goods page, there is no search to clear before adding.
    for (QLineEdit *edit : {m_codeEdit, m_nameEdit, m_pinEdit})
        edit->clear();
    m_editorMode = EditorMode::Add;
    m_editedId = 0;
    // Id 0 marks a new row. open() disables the grid until save or cancel.
    m_editor->open(m_grid, QStringLiteral("Добавить оператора"), m_codeEdit);
}

void OperatorsPage::OperatorsGridDblClick(const QModelIndex &index)
{
    // A disabled grid means the editor is open or the table is empty; nothing is loaded then.
    if (!index.isValid() || !m_grid->isEnabled())
        return;
    // The editor shows the real PIN, read from the table; the grid only holds the mask's source.
    const std::optional<OperatorRow> op = Operators::read(Db::mainConnection(), m_model->idAt(index.row()));
    // A row that no longer reads back by its id leaves the editor closed.
    if (!op)
        return;
    m_codeEdit->setText(op->code);
    m_nameEdit->setText(op->name);
    m_pinEdit->setText(op->pin);
    m_editorMode = EditorMode::Edit;
    m_editedId = op->id;
    m_editor->open(m_grid, QStringLiteral("Изменить оператора"), m_codeEdit);
}

void OperatorsPage::SaveOperatorButtonClick()
{
    const QSqlDatabase db = Db::mainConnection();
    const OperatorRow input{m_editedId, m_codeEdit->text(), m_nameEdit->text(), m_pinEdit->text()};
    // validate gets the edited row's id in edit mode and 0 when adding.
    const Operators::Validation checked =
        Operators::validate(db, input, m_editorMode == EditorMode::Edit ? m_editedId : 0);
    // No edit is rewritten from the checked result. On refusal the editor stays open with the text
    // as typed.
    if (!checked.ok()) {
        MessageBox::error(this, Catalogue::inputErrorCaption(), Catalogue::inputErrorText(checked.lines));
        m_grid->viewport()->update();
        return;
    }
    try {
        // The raw input is written: the same values validate accepted.
        if (m_editorMode == EditorMode::Add)
            Operators::insert(db, input);
        else
            Operators::update(db, input);
    } catch (const VesotrekError &error) {
        // Only this error type is handled here, so the editor stays open for another try. Other
        // exceptions reach guarded() with the panel still shown.
        MessageBox::error(this, QStringLiteral("Ошибка"), error.text());
        return;
    }
    // After a successful write, the editor closes and the grid and delete button are re-enabled.
    // The list reloads with the current sort, and its first row becomes current.
    m_editor->hide();
    m_grid->setEnabled(true);
    m_deleteButton->setEnabled(true);
    reload();
    selectFirstRow(m_grid);
}

void OperatorsPage::CancelOperatorButtonClick()
{
    m_editor->hide();
    // Uses the table count, so the grid is enabled whenever any operator exists.
    m_grid->setEnabled(catalogueHasRows());
}

void OperatorsPage::DeleteOperatorsButtonClick()
{
    // Fewer than two selected rows means the current row, or row 0 when none is current. Both the
    // caption and the question follow this one-or-several choice.
    const int selected = selectedRowCount(m_grid);
    const bool one = selected < 2;
    QString question;
    if (one) {
        const int row = currentRow(m_grid);
        // The code goes to deleteOneQuestion as the model's raw value, without conversion to text.
        question = Operators::deleteOneQuestion(m_model->index(row, ColCode).data(),
                                                m_model->index(row, ColName).data().toString());
    } else {
        question = Operators::deleteSeveralQuestion(selected);
    }
    const QString caption = one ? Operators::deleteOneCaption() : Operators::deleteSeveralCaption();
    if (MessageBox::question(this, caption, question) == MessageBox::Yes) {
        QList<qint64> ids;
        // Ids are collected only after a Yes, from rowsToDelete, which makes the same
        // one-or-several choice.
        for (int row : rowsToDelete(m_grid))
            ids << m_model->idAt(row);
        try {
            Operators::remove(Db::mainConnection(), ids);
        } catch (const VesotrekError &error) {
            // A failed delete still falls through to reload, so the grid matches what the table
            // now holds.
            MessageBox::error(this, QStringLiteral("Ошибка"), error.text());
        }
        reload();
        // An empty table disables the grid and the delete button; otherwise the first row becomes
        // current.
        const bool rows = catalogueHasRows();
        m_grid->setEnabled(rows);
        m_deleteButton->setEnabled(rows);
        if (rows)
            selectFirstRow(m_grid);
    }
    // The viewport is repainted whether or not the user confirmed.
    m_grid->viewport()->update();
}

void OperatorsPage::OperatorsGridTitleBtnClick(int column)
{
    CatalogueSort sort;
    if (column == ColCode)
        sort = CatalogueSort::Code;
    else if (column == ColName)
        sort = CatalogueSort::Name;
    else
        return;
    // Clicking the sorted column again returns to stored order. For example, Name then Name gives
    // Stored, while Name then Code gives Code.
    m_sort = m_sort == sort ? CatalogueSort::Stored : sort;
    QHeaderView *header = m_grid->horizontalHeader();
    // Only ascending order is used, so the indicator is either shown ascending on the clicked
    // column or hidden for stored order.
    header->setSortIndicatorShown(m_sort != CatalogueSort::Stored);
    if (m_sort != CatalogueSort::Stored)
        header->setSortIndicator(column, Qt::AscendingOrder);
    reload();
}

void OperatorsPage::resizeEvent(QResizeEvent *event)
{
    Page::resizeEvent(event);
    // showOn places the panel from the grid's current size, so an open editor is re-centred after
    // each resize.
    if (m_editor->isVisible())
        m_editor->showOn(m_grid);
}
