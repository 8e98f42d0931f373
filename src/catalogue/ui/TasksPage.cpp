/*
 * Builds the tasks page: a toolbar, a grid bound to a CatalogueModel over Tasks::viewQuery, and an
 * EditorPanel with seven edits that opens over the grid. Add clears the edits and double-click
 * fills them from Tasks::read; both record the mode and the edited id that Save later uses to
 * choose between insert and update after Tasks::validate. After each change (save, delete, import)
 * the page reloads the model, enables or disables the grid and the delete button by whether rows
 * remain, and raises CatalogueNotifier::tasksChanged through refreshSelectGoodsBox. Spreadsheet
 * export and import go through CatalogueSpreadsheetUi.
 */
#include "catalogue/ui/TasksPage.h"

#include "base/Error.h"
#include "base/ui/PageHost.h"
#include "base/ui/GridKeys.h"
#include "base/ui/MessageBox.h"
#include "catalogue/Tasks.h"
#include "catalogue/ui/CatalogueWidgets.h"
#include "catalogue/ui/CatalogueSpreadsheetUi.h"
#include "db/Database.h"
#include "catalogue/CatalogueNotifier.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>

using namespace CatalogueUi;

namespace {
// Column positions in the model's rows, with the id first. The delete question reads ColNumber,
// ColQuantity and ColName from the current row, so this order has to match the columns of
// Tasks::viewQuery.
enum TaskColumn { ColId, ColNumber, ColQuantity, ColCode, ColName, ColMin, ColMax, ColTare };
}

TasksPage::TasksPage(PageHost *host) : Page(host, QStringLiteral("TaskSheet"))
{
    auto *layout = new QVBoxLayout(this);

    m_menuPanel = new QWidget(this);
    m_menuPanel->setObjectName(QStringLiteral("TaskMenuPanel"));
    auto *menu = new QHBoxLayout(m_menuPanel);
    menu->setContentsMargins(0, 0, 0, 0);
    m_deleteButton = makeToolButton(m_menuPanel, QStringLiteral("TaskDeleteButton"), QStringLiteral("&Удалить"),
                                    QStringLiteral("Удалить выбранное задание"), QStyle::SP_TrashIcon);
    m_addButton = makeToolButton(m_menuPanel, QStringLiteral("TaskAddButton"), QStringLiteral("&Добавить"),
                                 QStringLiteral("Добавить задание"), QStyle::SP_FileDialogNewFolder);
    m_saveListButton =
        makeToolButton(m_menuPanel, QStringLiteral("SaveTaskListButton"), QStringLiteral("&Сохранить в Excel"),
                       QStringLiteral("Сохранить список заданий в файл Excel"), QStyle::SP_DialogSaveButton);
    m_loadListButton =
        makeToolButton(m_menuPanel, QStringLiteral("LoadTaskListButton"), QStringLiteral("&Загрузить из Excel"),
                       QStringLiteral("Загрузить список заданий из файла Excel"), QStyle::SP_DialogOpenButton);
    menu->addWidget(m_deleteButton);
    menu->addWidget(m_addButton);
    menu->addWidget(m_saveListButton);
    menu->addWidget(m_loadListButton);
    menu->addStretch();
    layout->addWidget(m_menuPanel);

    m_model = new CatalogueModel(this);
    m_grid = makeGrid(this, QStringLiteral("TaskGrid"), QStringLiteral("Список заданий"), m_model,
                      {QStringLiteral("Номер задания"), QStringLiteral("Кол-во упаковок"), QStringLiteral("Код товара"),
                       QStringLiteral("Наименование товара"), QStringLiteral("Мин. вес, г"),
                       QStringLiteral("Макс. вес, г"), QStringLiteral("Вес тары, г")},
                      4);
    // Title clicks are switched off, so the grid always shows the order the query returns.
    m_grid->horizontalHeader()->setSectionsClickable(false);
    layout->addWidget(m_grid);

    m_editor = new EditorPanel(this, QStringLiteral("TaskEditPanel"), QStringLiteral("TaskEditHeaderPanel"));
    m_numberEdit =
        m_editor->addEdit(QStringLiteral("TaskNumberEdit"), QStringLiteral("Номер задания"), KeyRules::taskNumber);
    m_quantityEdit =
        m_editor->addEdit(QStringLiteral("TaskQuantityEdit"), QStringLiteral("Количество упаковок"), KeyRules::quantity);
    m_codeEdit =
        m_editor->addEdit(QStringLiteral("TaskGoodsCodeEdit"), QStringLiteral("Код товара"), KeyRules::taskGoodsCode);
    m_nameEdit = m_editor->addEdit(QStringLiteral("TaskGoodsNameEdit"), QStringLiteral("Наименование товара"),
                                   KeyRules::taskGoodsName);
    m_minEdit =
        m_editor->addEdit(QStringLiteral("TaskMinWeightEdit"), QStringLiteral("Минимальный вес, г"), KeyRules::weight);
    m_maxEdit =
        m_editor->addEdit(QStringLiteral("TaskMaxWeightEdit"), QStringLiteral("Максимальный вес, г"), KeyRules::weight);
    m_tareEdit = m_editor->addEdit(QStringLiteral("TaskTareWeightEdit"), QStringLiteral("Вес тары, г"), KeyRules::weight);
    m_saveButton = m_editor->addButton(QStringLiteral("TaskSaveButton"), QStringLiteral("Сохранить"), QString(),
                                       EditorPanel::ButtonKey::Save);
    m_cancelButton = m_editor->addButton(QStringLiteral("TaskCancelButton"), QStringLiteral("Отменить"),
                                         QStringLiteral("Выйти без сохранения"), EditorPanel::ButtonKey::Cancel);

    connectGuarded(m_addButton, &QToolButton::clicked, this, &TasksPage::TaskAddButtonClick);
    connectGuarded(m_deleteButton, &QToolButton::clicked, this, &TasksPage::TaskDeleteButtonClick);
    connectGuarded(m_saveButton, &QPushButton::clicked, this, &TasksPage::TaskSaveButtonClick);
    connectGuarded(m_cancelButton, &QPushButton::clicked, this, &TasksPage::TaskCancelButtonClick);
    connectGuarded(m_grid, &QTableView::doubleClicked, this, &TasksPage::TaskGridDblClick);
    // Enter opens the current row as a double click does; Delete is the delete button.
    GridKeys::install(m_grid, m_deleteButton);
    // Export and import run inside guarded, as the connectGuarded handlers do. An import that
    // returns true has replaced the task list, so the selector is notified and the grid is
    // re-read.
    connect(m_saveListButton, &QToolButton::clicked, this, [this] {
        guarded(this, [&] {
            CatalogueSpreadsheetUi::exportCatalogue(this, CatalogueSpreadsheet::Catalogue::Tasks, m_grid, m_menuPanel);
        });
    });
    connect(m_loadListButton, &QToolButton::clicked, this, [this] {
        guarded(this, [&] {
            if (CatalogueSpreadsheetUi::importCatalogue(this, this->host()->progress(),
                                                        CatalogueSpreadsheet::Catalogue::Tasks, m_menuPanel)) {
                refreshSelectGoodsBox();
                catalogueReplaced();
            }
        });
    });
}

// The seven edits in the editor's order. Add clears every one of them.
QList<QLineEdit *> TasksPage::edits() const
{
    return {m_numberEdit, m_quantityEdit, m_codeEdit, m_nameEdit, m_minEdit, m_maxEdit, m_tareEdit};
}

// Counts rows in the database rather than in the model, so the answer reflects the stored table.
bool TasksPage::tableHasRows() const
{
    return Tasks::count(Db::mainConnection()) > 0;
}

// Rebuilds the model from a fresh query. Every path that changes tasks calls it before touching
// the grid's enabled state.
void TasksPage::reload()
{
    m_model->setQuery(Tasks::viewQuery(Db::mainConnection()));
    // Selecting all rows and deleting them must reach every task, not only those fetched so far.
    m_model->fetchAll();
}

void TasksPage::refreshSelectGoodsBox()
{
    CatalogueNotifier::tasksChanged();
}

// Only disables. With an empty table the grid and the delete button are switched off; with rows
// they keep the enabled state they had at construction.
void TasksPage::startup()
{
    reload();
    if (!tableHasRows()) {
        m_grid->setEnabled(false);
        m_deleteButton->setEnabled(false);
    }
}

void TasksPage::catalogueReplaced()
{
    reload();
    // Uses the model's row count, which fetchAll has made complete, to decide the grid, the delete
    // button and the first-row selection.
    const bool rows = m_model->rowCount() > 0;
    m_deleteButton->setEnabled(rows);
    m_grid->setEnabled(rows);
    if (rows)
        selectFirstRow(m_grid);
    refreshSelectGoodsBox();
}

void TasksPage::TaskAddButtonClick()
{
    for (QLineEdit *edit : edits())
        edit->clear();
    // Add mode with id 0 makes Save insert a new row.
    m_editorMode = EditorMode::Add;
    m_editedId = 0;
    m_editor->open(m_grid, QStringLiteral("Создать задание "), m_numberEdit);
}

void TasksPage::TaskGridDblClick(const QModelIndex &index)
{
    // A disabled grid, as on an empty table, ignores double clicks. Enter reaches this handler
    // too, through GridKeys.
    if (!index.isValid() || !m_grid->isEnabled())
        return;
    const std::optional<TaskRow> task = Tasks::read(Db::mainConnection(), m_model->idAt(index.row()));
    // A row deleted since the grid was loaded reads as no task, and the editor stays closed.
    if (!task)
        return;
    m_numberEdit->setText(task->number);
    m_quantityEdit->setText(task->quantity);
    m_codeEdit->setText(task->packCode);
    m_nameEdit->setText(task->packName);
    m_minEdit->setText(task->minGr);
    m_maxEdit->setText(task->maxGr);
    m_tareEdit->setText(task->tareGr);
    m_editorMode = EditorMode::Edit;
    // Keeps the row's id so that Save updates this row and passes it to validate.
    m_editedId = task->id;
    m_editor->open(m_grid, QStringLiteral("Изменить задание"), m_numberEdit);
}

void TasksPage::TaskSaveButtonClick()
{
    const QSqlDatabase db = Db::mainConnection();
    // In Add mode m_editedId is 0, so the new row carries id 0 until insert stores it.
    const TaskRow input{m_editedId,         m_numberEdit->text(), m_quantityEdit->text(), m_codeEdit->text(),
                        m_nameEdit->text(), m_minEdit->text(),    m_maxEdit->text(),      m_tareEdit->text()};
    // Passes the edited id only in Edit mode; in Add mode 0 is passed.
    const Tasks::Validation checked = Tasks::validate(db, input, m_editorMode == EditorMode::Edit ? m_editedId : 0);
    // The quantity and the three weights are written back as validate returned them before the
    // result is checked, so the user sees the checked values even when the save is refused.
    // Number, code and name are left as typed.
    m_quantityEdit->setText(checked.task.quantity);
    m_minEdit->setText(checked.task.minGr);
    m_maxEdit->setText(checked.task.maxGr);
    m_tareEdit->setText(checked.task.tareGr);
    // On refused input the editor stays open with the error list, and nothing is written.
    if (!checked.ok()) {
        MessageBox::error(this, Catalogue::inputErrorCaption(), Catalogue::inputErrorText(checked.lines));
        m_grid->viewport()->update();
        return;
    }
    // A failure to insert or update is shown; the editor stays open and the grid is not reloaded.
    try {
        if (m_editorMode == EditorMode::Add)
            Tasks::insert(db, checked.task);
        else
            Tasks::update(db, checked.task);
    } catch (const VesotrekError &error) {
        MessageBox::error(this, QStringLiteral("Ошибка"), error.text());
        return;
    }
    // Runs only after a successful write. The grid and the delete button are enabled because at
    // least the saved row now exists, and the first row is selected after the reload.
    refreshSelectGoodsBox();
    m_editor->hide();
    m_grid->setEnabled(true);
    m_deleteButton->setEnabled(true);
    reload();
    selectFirstRow(m_grid);
}

void TasksPage::TaskCancelButtonClick()
{
    m_editor->hide();
    // The grid is enabled only when the table has rows. The delete button keeps whatever state it
    // had.
    m_grid->setEnabled(tableHasRows());
}

void TasksPage::TaskDeleteButtonClick()
{
    const int selected = selectedRowCount(m_grid);
    QString question;
    // Zero or one selected row asks about the current row by number, quantity and name. With three
    // rows selected, for example, the question is deleteSeveralQuestion(3).
    if (selected < 2) {
        const int row = currentRow(m_grid);
        question = Tasks::deleteOneQuestion(m_model->index(row, ColNumber).data().toString(),
                                            m_model->index(row, ColQuantity).data(),
                                            m_model->index(row, ColName).data().toString());
    } else {
        question = Tasks::deleteSeveralQuestion(selected);
    }
    if (MessageBox::question(this, Tasks::deleteCaption(), question) == MessageBox::Yes) {
        QList<qint64> ids;
        // Ids are collected from the model before the reload, because idAt refers to the rows the
        // model holds now.
        for (int row : rowsToDelete(m_grid))
            ids << m_model->idAt(row);
        try {
            Tasks::remove(Db::mainConnection(), ids);
        } catch (const VesotrekError &error) {
            MessageBox::error(this, QStringLiteral("Ошибка"), error.text());
        }
        reload();
        const bool rows = tableHasRows();
        m_grid->setEnabled(rows);
        m_deleteButton->setEnabled(rows);
        if (rows)
            selectFirstRow(m_grid);
    }
    // Runs whether or not the user confirmed, so tasksChanged is raised even when nothing was
    // deleted.
    m_grid->viewport()->update();
    refreshSelectGoodsBox();
}

void TasksPage::resizeEvent(QResizeEvent *event)
{
    Page::resizeEvent(event);
    // Keeps an open editor placed over the grid when the page changes size.
    if (m_editor->isVisible())
        m_editor->showOn(m_grid);
}
