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

// The operators page: grid with title sorting (the PIN masked), editor panel, toolbar. The SQL
// and the checks are in catalogue/Operators.
class OperatorsPage : public Page
{
    Q_OBJECT
public:
    explicit OperatorsPage(PageHost *host);

    void startup() override;

    QTableView *grid() const { return m_grid; }
    // The grid's order. An export reads Operators::rows(db, sort()), which carry the real PINs;
    // the grid's display text holds only the mask.
    CatalogueSort sort() const { return m_sort; }
    // After the catalogue was replaced from outside the page (import).
    void catalogueReplaced();

    EditorMode editorMode() const { return m_editorMode; }

    void AddOperatorButtonClick();
    void OperatorsGridDblClick(const QModelIndex &index);
    void SaveOperatorButtonClick();
    void CancelOperatorButtonClick();
    void DeleteOperatorsButtonClick();
    void OperatorsGridTitleBtnClick(int column);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void reload();
    bool catalogueHasRows() const;

    CatalogueSort m_sort = CatalogueSort::Stored;
    EditorMode m_editorMode = EditorMode::Add;
    qint64 m_editedId = 0;

    QWidget *m_menuPanel = nullptr;
    QToolButton *m_deleteButton = nullptr;
    QToolButton *m_addButton = nullptr;
    QToolButton *m_loadListButton = nullptr;
    QToolButton *m_saveListButton = nullptr;
    CatalogueUi::CatalogueModel *m_model = nullptr;
    QTableView *m_grid = nullptr;
    CatalogueUi::EditorPanel *m_editor = nullptr;
    QLineEdit *m_codeEdit = nullptr;
    QLineEdit *m_nameEdit = nullptr;
    QLineEdit *m_pinEdit = nullptr;
    QPushButton *m_saveButton = nullptr;
    QPushButton *m_cancelButton = nullptr;
};
