#pragma once

#include "base/ui/Page.h"
#include "catalogue/CatalogueCommon.h"

class QLineEdit;
class QModelIndex;
class QPushButton;
class QTableView;
class QToolButton;

namespace CatalogueUi {
class CatalogueModel;
class EditorPanel;
} // namespace CatalogueUi

// The tasks page: grid (stored order, no title sorting), editor panel, toolbar. The SQL and the
// checks are in catalogue/Tasks.
class TasksPage : public Page
{
    Q_OBJECT
public:
    explicit TasksPage(PageHost *host);

    void startup() override;

    QTableView *grid() const { return m_grid; }
    // After the task list was replaced from outside the page (import): re-read the rows, set the
    // grid and the delete button to match, and refill the scales page's selector.
    void catalogueReplaced();

    EditorMode editorMode() const { return m_editorMode; }

    void TaskAddButtonClick();
    void TaskGridDblClick(const QModelIndex &index);
    void TaskSaveButtonClick();
    void TaskCancelButtonClick();
    void TaskDeleteButtonClick();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void reload();
    bool tableHasRows() const;
    void refreshSelectGoodsBox();
    QList<QLineEdit *> edits() const;

    EditorMode m_editorMode = EditorMode::Add;
    qint64 m_editedId = 0;

    QWidget *m_menuPanel = nullptr;
    QToolButton *m_deleteButton = nullptr;
    QToolButton *m_addButton = nullptr;
    QToolButton *m_saveListButton = nullptr;
    QToolButton *m_loadListButton = nullptr;
    CatalogueUi::CatalogueModel *m_model = nullptr;
    QTableView *m_grid = nullptr;
    CatalogueUi::EditorPanel *m_editor = nullptr;
    QLineEdit *m_numberEdit = nullptr;
    QLineEdit *m_quantityEdit = nullptr;
    QLineEdit *m_codeEdit = nullptr;
    QLineEdit *m_nameEdit = nullptr;
    QLineEdit *m_minEdit = nullptr;
    QLineEdit *m_maxEdit = nullptr;
    QLineEdit *m_tareEdit = nullptr;
    QPushButton *m_saveButton = nullptr;
    QPushButton *m_cancelButton = nullptr;
};
