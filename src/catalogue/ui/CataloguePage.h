#pragma once

#include "base/ui/Page.h"
#include "catalogue/CatalogueCommon.h"
#include "catalogue/CatalogueSpreadsheet.h"
#include "catalogue/Goods.h"
#include "catalogue/KeyRules.h"

#include <QSqlQuery>

#include <functional>
#include <optional>

class QAbstractItemModel;
class QLineEdit;
class QModelIndex;
class QPushButton;
class QTableView;
class QToolButton;

namespace CatalogueUi {
class CatalogueModel;
class EditorPanel;
} // namespace CatalogueUi

// What makes one catalogue's page: the names and texts of its controls, its grid and editor
// fields, and the calls into its core unit (catalogue/Goods, Operators, Tasks), which hold the
// SQL and the checks. Row values travel as texts in the order of `fields`.
struct CataloguePageDescription {
    struct Button {
        QString name;
        QString hint;
    };
    struct Field {
        QString name;
        QString label;
        KeyRule rule;
        int maxLength = 0;    // 0: the edit's own
        bool putBack = false; // the checks' form of the text is shown after a save attempt
    };
    struct Search {
        QString panelName;
        QString editName;
        QString accessibleName;
        KeyRule rule;
    };
    struct Checked {
        QStringList lines; // the problems; none: the texts may be stored
        QStringList texts;
    };

    QString pageName;
    QString menuPanelName;
    Button deleteButton, addButton, saveListButton, loadListButton;
    std::optional<Search> search; // a name search above the grid
    QString gridName;
    QString gridAccessibleName;
    QStringList titles;
    int stretchColumn = 2;
    bool sortable = false; // a click on the code or name title sorts by it
    // Where the order the grid shows is kept for the upload (Catalogue::shownOrders); none: nowhere.
    CatalogueSort *shownOrder = nullptr;
    int maskedColumn = -1;
    QString (*mask)(const QString &) = nullptr;
    QString editorName;
    QString editorHeaderName;
    QList<Field> fields;
    Button saveButton, cancelButton;
    QString addHeader;
    QString editHeader;
    CatalogueSpreadsheet::Catalogue spreadsheet;

    std::function<int(const QSqlDatabase &)> count;
    // The caption and text of the box shown when the catalogue is full; none: not full.
    std::function<std::optional<std::pair<QString, QString>>(const QSqlDatabase &)> full;
    std::function<QSqlQuery(const QSqlDatabase &, const GoodsView &)> viewQuery;
    std::function<std::optional<QStringList>(const QSqlDatabase &, qint64 id)> read;
    std::function<Checked(const QSqlDatabase &, const QStringList &texts, qint64 editedId)> check;
    // Inserts the checked texts (id 0) or updates that row.
    std::function<void(const QSqlDatabase &, qint64 id, const QStringList &texts)> store;
    std::function<void(const QSqlDatabase &, const QList<qint64> &ids)> remove;
    // The delete question about the grid row `row`, and about several selected rows.
    std::function<QString(const QAbstractItemModel *, int row)> deleteOneQuestion;
    std::function<QString(int selected)> deleteSeveralQuestion;
    QString deleteOneCaption;
    QString deleteSeveralCaption;
    // Tells the other pages that the catalogue changed (none for a catalogue nobody lists).
    std::function<void()> changed;
    bool announceAtStartup = false;
};

// A catalogue page: toolbar, grid (with a name search and title sorting where the catalogue has
// them), the editor panel centred on the grid, and the spreadsheet export and import. The goods,
// operators and tasks pages are this page over their descriptions (catalogue/ui/CataloguePages.h).
class CataloguePage : public Page
{
    Q_OBJECT
public:
    CataloguePage(PageHost *host, CataloguePageDescription description);

    void startup() override;
    void pageEntered() override;

    // What the grid shows now: the search text and the order. A spreadsheet export writes the
    // catalogue's rows in this order.
    GoodsView view() const { return m_view; }
    QTableView *grid() const { return m_grid; }
    EditorMode editorMode() const { return m_editorMode; }
    // After the catalogue was replaced from outside the page (import): clear the search, re-read
    // the rows, set the grid, the delete button and the search panel to match, and tell the
    // other pages.
    void catalogueReplaced();

    // Handlers.
    void AddButtonClick();
    void GridDblClick(const QModelIndex &index);
    void SaveButtonClick();
    void CancelButtonClick();
    void DeleteButtonClick();
    void SearchEditChange(const QString &text);
    void GridTitleBtnClick(int column);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    QWidget *buildMenuPanel();
    void buildEditor();
    void reload();
    bool catalogueHasRows() const;
    void announce();

    const CataloguePageDescription m_description;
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
    QList<QLineEdit *> m_edits;
    QPushButton *m_saveButton = nullptr;
    QPushButton *m_cancelButton = nullptr;
};
