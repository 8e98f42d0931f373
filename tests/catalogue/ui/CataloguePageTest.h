#pragma once

// Shared by the catalogue page tests: the three catalogue pages started headless in mode 0 over
// a temporary data folder and a stand-in for the window, and a few ways of driving their grids
// the way a user does.
#include "FakePageHost.h"
#include "TestSupport.h"
#include "base/ui/MessageBox.h"
#include "catalogue/Goods.h"
#include "catalogue/Operators.h"
#include "catalogue/Tasks.h"
#include "catalogue/ui/CataloguePages.h"
#include "db/Database.h"

#include <QAbstractButton>
#include <QHeaderView>
#include <QLineEdit>
#include <QSqlDatabase>
#include <QTableView>
#include <QTest>

#include <functional>
#include <memory>

namespace CataloguePageTest {

// The catalogue pages as the window holds them: one shown at a time, a tab click leaving one
// page (its pending edits saved) and entering another.
class CatalogueWindow
{
public:
    CatalogueWindow() : m_db(WorkMode::FullStack)
    {
        m_tasks = m_host.addPage(makeTasksPage(&m_host));
        m_goods = m_host.addPage(makeGoodsPage(&m_host));
        m_operators = m_host.addPage(makeOperatorsPage(&m_host));
        for (Page *page : pages())
            page->startup();
        for (Page *page : pages())
            page->applyWorkMode(WorkMode::FullStack);
        appContext().startupDone = true;
    }
    ~CatalogueWindow()
    {
        for (Page *page : pages())
            page->commitPendingEdits();
    }

    CataloguePage *goodsPage() const { return m_goods; }
    CataloguePage *operatorsPage() const { return m_operators; }
    CataloguePage *tasksPage() const { return m_tasks; }
    FakePageHost &host() { return m_host; }
    QWidget *window() const { return m_host.window(); }

    // The tab clicks of the tests.
    struct Tabs {
        FakePageHost *host;
        void setCurrentPage(Page *page) const { host->enterPage(page); }
    };
    Tabs *pageControl() { return &m_tabs; }

private:
    QList<Page *> pages() const { return {m_tasks, m_goods, m_operators}; }

    PageTestDatabase m_db;
    FakePageHost m_host;
    Tabs m_tabs{&m_host};
    CataloguePage *m_tasks = nullptr;
    CataloguePage *m_goods = nullptr;
    CataloguePage *m_operators = nullptr;
};

// The three catalogues, for tests that run over each of them.
enum class Which { Goods, Operators, Tasks };

// The names a test finds one catalogue page's controls by.
struct PageNames {
    const char *grid;
    const char *panel;
    const char *header;
    const char *nameEdit;
    const char *deleteButton;
    const char *addButton;
    const char *saveButton;
    const char *cancelButton;
    const char *saveListButton;
    const char *loadListButton;
    const char *search; // nullptr: the page has no search
    int nameColumn;     // in the grid's model (column 0 is the hidden id)
    QString editHeader;
    QString addHeader;
    QString table;
    QStringList edits; // the editor's edits in the order of its fields
};

inline PageNames namesOf(Which which)
{
    switch (which) {
    case Which::Goods:
        return {"GoodsGrid",
                "GoodsEditPanel",
                "GoodsEditHeaderPanel",
                "GoodsNameEdit",
                "DeleteGoodsButton",
                "AddGoodsButton",
                "SaveGoodsButton",
                "CancelGoodsButton",
                "SaveGoodsListButton",
                "LoadGoodsListButton",
                "SearchGoodsEdit",
                2,
                QStringLiteral("Изменить товар"),
                QStringLiteral("Добавить товар"),
                QStringLiteral("packTable"),
                {"GoodsCodeEdit", "GoodsNameEdit", "GoodsMinWeightEdit", "GoodsMaxWeightEdit", "GoodsTareEdit"}};
    case Which::Operators:
        return {"OperatorsGrid",
                "OperatorEditPanel",
                "OperatorEditHeaderPanel",
                "OperatorNameEdit",
                "DeleteOperatorsButton",
                "AddOperatorButton",
                "SaveOperatorButton",
                "CancelOperatorButton",
                "SaveOperatorsListButton",
                "LoadOperatorsListButton",
                nullptr,
                2,
                QStringLiteral("Изменить оператора"),
                QStringLiteral("Добавить оператора"),
                QStringLiteral("operatorTable"),
                {"OperatorCodeEdit", "OperatorNameEdit", "OperatorPinEdit"}};
    case Which::Tasks:
        return {"TaskGrid",
                "TaskEditPanel",
                "TaskEditHeaderPanel",
                "TaskGoodsNameEdit",
                "TaskDeleteButton",
                "TaskAddButton",
                "TaskSaveButton",
                "TaskCancelButton",
                "SaveTaskListButton",
                "LoadTaskListButton",
                nullptr,
                4,
                QStringLiteral("Изменить задание"),
                QStringLiteral("Создать задание "),
                QStringLiteral("taskTable"),
                {"TaskNumberEdit", "TaskQuantityEdit", "TaskGoodsCodeEdit", "TaskGoodsNameEdit", "TaskMinWeightEdit",
                 "TaskMaxWeightEdit", "TaskTareWeightEdit"}};
    }
    return {};
}

// Stores rows given as the editor's texts, in the order of its fields.
inline void storeRows(const QSqlDatabase &db, Which which, const QList<QStringList> &rows)
{
    for (const QStringList &r : rows) {
        switch (which) {
        case Which::Goods:
            Goods::insert(db, GoodsRow{0, r.value(0), r.value(1), r.value(2), r.value(3), r.value(4)});
            break;
        case Which::Operators:
            Operators::insert(db, OperatorRow{0, r.value(0), r.value(1), r.value(2)});
            break;
        case Which::Tasks:
            Tasks::insert(db, TaskRow{0, r.value(0), r.value(1), r.value(2), r.value(3), r.value(4), r.value(5),
                                      r.value(6)});
            break;
        }
    }
}

inline int rowCount(Which which)
{
    return Db::countRows(Db::mainConnection(), namesOf(which).table);
}

// Starts the pages in mode 0. `prefill` first fills the database of an earlier run, so the pages
// under test open a catalogue that is already there, as after a restart.
inline std::unique_ptr<CatalogueWindow> startWindow(const std::function<void(const QSqlDatabase &)> &prefill = {})
{
    if (prefill) {
        CatalogueWindow first;
        prefill(Db::mainConnection());
    }
    auto window = std::make_unique<CatalogueWindow>();
    window->window()->show();
    if (!QTest::qWaitForWindowExposed(window->window()))
        return nullptr;
    return window;
}

inline CataloguePage *pageOf(const CatalogueWindow *w, Which which)
{
    switch (which) {
    case Which::Goods:
        return w->goodsPage();
    case Which::Operators:
        return w->operatorsPage();
    case Which::Tasks:
        return w->tasksPage();
    }
    return nullptr;
}

template <typename T>
T *child(const QObject *parent, const char *name)
{
    T *found = parent->findChild<T *>(QLatin1String(name));
    if (!found)
        qWarning("No child named %s", name);
    return found;
}

inline void click(const QObject *parent, const char *name)
{
    QAbstractButton *button = child<QAbstractButton>(parent, name);
    QVERIFY(button);
    QVERIFY2(button->isEnabled(), name);
    QTest::mouseClick(button, Qt::LeftButton);
}

// The controls of the pages, looked up in the window that holds them.
template <typename T>
T *child(const CatalogueWindow *window, const char *name)
{
    return child<T>(window->window(), name);
}

inline void click(const CatalogueWindow *window, const char *name)
{
    click(window->window(), name);
}

inline void doubleClickRow(QTableView *grid, int row)
{
    // A user's double click is press, release, double click, release; QTest's double click for
    // widgets sends only the last two, so the first click goes first.
    const QRect cell = grid->visualRect(grid->model()->index(row, 1));
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, cell.center());
    QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, cell.center());
}

inline void clickRow(QTableView *grid, int row, Qt::KeyboardModifiers modifiers = {})
{
    const QRect cell = grid->visualRect(grid->model()->index(row, 1));
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, modifiers, cell.center());
}

inline void clickTitle(QTableView *grid, int column)
{
    QHeaderView *header = grid->horizontalHeader();
    const QPoint at(header->sectionViewportPosition(column) + header->sectionSize(column) / 2, header->height() / 2);
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, at);
}

// Types into an edit key by key, through its key filter (QTest::keyClicks for Latin text; other
// characters go as key events carrying their text, as a keyboard layout would send them).
inline void type(QLineEdit *edit, const QString &text)
{
    edit->setFocus();
    for (const QChar ch : text) {
        if (ch.unicode() < 128)
            QTest::keyClicks(edit, QString(ch));
        else
            QTest::sendKeyEvent(QTest::Click, edit, Qt::Key_unknown, QString(ch), Qt::NoModifier);
    }
}

inline QStringList column(const QTableView *grid, int column)
{
    QStringList values;
    for (int row = 0; row < grid->model()->rowCount(); ++row)
        values << grid->model()->index(row, column).data().toString();
    return values;
}

} // namespace CataloguePageTest

Q_DECLARE_METATYPE(CataloguePageTest::Which)
