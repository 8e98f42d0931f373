#pragma once

#include "base/ui/Page.h"
#include "catalogue/CatalogueCommon.h"
#include "catalogue/Goods.h"

class QLineEdit;
class QPushButton;
class QTableView;
class QToolButton;

namespace CatalogueUi {
class CatalogueModel;
class EditorPanel;
} // namespace CatalogueUi

// The goods page: the goods grid with its name search and title sorting, the editor panel and the
// toolbar. The SQL and the checks are in catalogue/Goods.
class GoodsPage : public Page
{
    Q_OBJECT
public:
    explicit GoodsPage(PageHost *host);

    void startup() override;
    void pageEntered() override;

    // What the grid shows now: the spreadsheet export writes Goods::rows(db, view()).
    GoodsView view() const { return m_view; }
    QTableView *grid() const { return m_grid; }
    // After the catalogue was replaced from outside the page (import): clear the search, re-read
    // the rows, set the grid, the delete button and the search panel to match, and refill the
    // scales page's selector.
    void catalogueReplaced();

    EditorMode editorMode() const { return m_editorMode; }

    // Handlers.
    void AddGoodsButtonClick();
    void GoodsGridDblClick(const QModelIndex &index);
    void SaveGoodsButtonClick();
    void CancelGoodsButtonClick();
    void DeleteGoodsButtonClick();
    void SearchGoodsEditChange(const QString &text);
    void GoodsGridTitleBtnClick(int column);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void reload();
    bool catalogueHasRows() const;
    void refreshSelectGoodsBox();

    GoodsView m_view;
    EditorMode m_editorMode = EditorMode::Add;
    qint64 m_editedId = 0;

    QWidget *m_menuPanel = nullptr;
    QToolButton *m_deleteButton = nullptr;
    QToolButton *m_addButton = nullptr;
    QToolButton *m_saveListButton = nullptr;
    QToolButton *m_loadListButton = nullptr;
    QWidget *m_findPanel = nullptr;
    QLineEdit *m_searchEdit = nullptr;
    CatalogueUi::CatalogueModel *m_model = nullptr;
    QTableView *m_grid = nullptr;
    CatalogueUi::EditorPanel *m_editor = nullptr;
    QLineEdit *m_codeEdit = nullptr;
    QLineEdit *m_nameEdit = nullptr;
    QLineEdit *m_minEdit = nullptr;
    QLineEdit *m_maxEdit = nullptr;
    QLineEdit *m_tareEdit = nullptr;
    QPushButton *m_saveButton = nullptr;
    QPushButton *m_cancelButton = nullptr;
};
