#pragma once

// Shared by the catalogue page tests: the three catalogue pages started headless in mode 0 over
// a temporary data folder and a stand-in for the window, and a few ways of driving their grids
// the way a user does.
#include "FakePageHost.h"
#include "TestSupport.h"
#include "base/ui/MessageBox.h"
#include "catalogue/ui/GoodsPage.h"
#include "catalogue/ui/OperatorsPage.h"
#include "catalogue/ui/TasksPage.h"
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
        m_tasks = m_host.addPage(new TasksPage(&m_host));
        m_goods = m_host.addPage(new GoodsPage(&m_host));
        m_operators = m_host.addPage(new OperatorsPage(&m_host));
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

    GoodsPage *goodsPage() const { return m_goods; }
    OperatorsPage *operatorsPage() const { return m_operators; }
    TasksPage *tasksPage() const { return m_tasks; }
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
    TasksPage *m_tasks = nullptr;
    GoodsPage *m_goods = nullptr;
    OperatorsPage *m_operators = nullptr;
};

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
