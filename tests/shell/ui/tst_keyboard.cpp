// The window from the keyboard alone: Tab and Shift+Tab leave every grid, Ctrl+Tab and Ctrl+PgDown
// (Ctrl+Shift+Tab and Ctrl+PgUp) change the page, every tab has a mnemonic that no control shown
// with it shares, F1 is the "Справка" of the page shown, and Ctrl+F goes to the page's search.
#include "TestSupport.h"

#include "base/AppContext.h"
#include "base/DataFolder.h"
#include "base/ui/MessageBox.h"
#include "base/ui/Page.h"
#include "catalogue/ui/CataloguePage.h"
#include "db/Database.h"
#include "scales/ui/ScalesPage.h"
#include "shell/AboutDialog.h"
#include "shell/MainForm.h"
#include "shell/PageControl.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QSqlQuery>
#include <QTabBar>
#include <QTableView>
#include <QTest>

namespace {

// Two scales (refused at once on loopback port 1, so the probes on page changes end quickly) and
// three rows in each catalogue, written before the window starts.
void prepareDatabase(WorkMode mode)
{
    const QString folder = dataFolderFor(mode);
    ensureDataFolder(folder);
    Db::CreateDatabase(folder);
    Db::connectAndCheckVersion(folder);
    QSqlQuery q(Db::mainConnection());
    for (int i = 1; i <= 2; ++i) {
        q.prepare("INSERT INTO scales (used, usedForRegs, connection, name, isOnline, activeGoods) "
                  "VALUES (1, 1, ?, ?, 'Не в сети', '<Все>')");
        q.addBindValue(QStringLiteral("127.0.0.%1:1").arg(i));
        q.addBindValue(QStringLiteral("Линия %1").arg(i));
        QVERIFY(q.exec());
    }
    for (int i = 1; i <= 3; ++i) {
        const QString name = QStringLiteral("Товар %1").arg(i);
        q.prepare("INSERT INTO packTable (isDefault, code, name, nameLowerCase, minGr, maxGr, tareGr) "
                  "VALUES (0, ?, ?, ?, '490', '510', '5')");
        q.addBindValue(QString::number(i));
        q.addBindValue(name);
        q.addBindValue(name.toLower());
        QVERIFY(q.exec());
        q.prepare("INSERT INTO operatorTable (code, name, pin) VALUES (?, ?, ?)");
        q.addBindValue(QString::number(i));
        q.addBindValue(QStringLiteral("Оператор %1").arg(i));
        q.addBindValue(QString::number(1000 + i));
        QVERIFY(q.exec());
        q.prepare("INSERT INTO taskTable (number, quantity, packCode, packName, minGr, maxGr, tareGr) "
                  "VALUES (?, 10, ?, ?, '490', '510', '5')");
        q.addBindValue(QStringLiteral("T%1").arg(i));
        q.addBindValue(QString::number(i));
        q.addBindValue(name);
        QVERIFY(q.exec());
    }
    Db::closeMainConnection();
}

// The window of a work mode, started over the database above, shown and active (shortcuts and
// mnemonics work only in the active window).
std::unique_ptr<TMainForm> startWindow(const QString &argument)
{
    prepareDatabase(workModeFromArgument(argument));
    auto w = std::make_unique<TMainForm>(QStringList{"vesotrek", argument});
    if (w->runStartup() != TMainForm::StartupResult::Ready)
        return nullptr;
    w->show();
    w->activateWindow();
    if (!QTest::qWaitForWindowActive(w.get()))
        return nullptr;
    return w;
}

QList<Page *> tabbedPages(const TMainForm &w)
{
    QList<Page *> pages;
    for (Page *page : w.pageControl()->pages())
        if (w.pageControl()->isTabVisible(page))
            pages << page;
    return pages;
}

QString focusName()
{
    const QWidget *focus = QApplication::focusWidget();
    return focus ? focus->objectName() : QStringLiteral("<none>");
}

// The focus is on the grid's cells, or on a control over them (a drop-down list in a cell). The
// tick box in a title cell is a control of its own.
bool focusIsInCells(const QAbstractItemView *grid)
{
    const QWidget *focus = QApplication::focusWidget();
    return focus && (focus == grid || grid->viewport()->isAncestorOf(focus));
}

// Every mnemonic the user can press while this page is shown: the tabs', and those of the
// buttons, labels (with a buddy) and group boxes on view.
QMultiHash<QKeySequence, QString> mnemonicsOnView(const TMainForm &w)
{
    QMultiHash<QKeySequence, QString> found;
    const QTabBar *tabs = w.pageControl()->tabBar();
    for (int i = 0; tabs->isVisible() && i < tabs->count(); ++i)
        found.insert(QKeySequence::mnemonic(tabs->tabText(i)), QStringLiteral("tab ") + tabs->tabText(i));
    for (const QWidget *widget : w.findChildren<QWidget *>()) {
        if (!widget->isVisible())
            continue;
        QString text;
        if (const auto *button = qobject_cast<const QAbstractButton *>(widget))
            text = button->text();
        else if (const auto *label = qobject_cast<const QLabel *>(widget); label && label->buddy())
            text = label->text();
        else if (const auto *box = qobject_cast<const QGroupBox *>(widget))
            text = box->title();
        if (const QKeySequence key = QKeySequence::mnemonic(text); !key.isEmpty())
            found.insert(key, widget->objectName() + QLatin1Char(' ') + text);
    }
    found.remove(QKeySequence());
    return found;
}

} // namespace

class TestKeyboard : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void tabLeavesEveryGrid();
    void ctrlTabAndCtrlPageKeysChangeThePage();
    void tabMnemonicsAreUniqueInTheWindow_data();
    void tabMnemonicsAreUniqueInTheWindow();
    void f1PressesThePagesHelp_data();
    void f1PressesThePagesHelp();
    void ctrlFGoesToTheSearchField();
    void editorsReturnToTheRowTheyEdited_data();
    void editorsReturnToTheRowTheyEdited();
    void addingReturnsToTheNewRowOrTheOneBefore();

private:
    std::unique_ptr<TempAppData> m_tmp;
};

void TestKeyboard::init()
{
    MessageBox::setTestMode(true);
    m_tmp = std::make_unique<TempAppData>();
}

void TestKeyboard::cleanup()
{
    QCOMPARE(MessageBox::pendingAnswers(), 0);
    MessageBox::takeShown();
    appContext().startupDone = false;
    appContext().statusRefreshBusy = false;
    appContext().statusRefreshPaused = false;
    m_tmp.reset();
}

// Before: once in a grid, Tab and Shift+Tab only walked its cells, so the period fields and the
// buttons could be reached only with Alt+letter. Every grid of every page (and of a dialog) now
// lets both go; the arrow keys still move between the cells.
void TestKeyboard::tabLeavesEveryGrid()
{
    auto w = startWindow("-0");
    QVERIFY(w);
    int gridsTried = 0;
    for (Page *page : tabbedPages(*w)) {
        w->pageControl()->setCurrentPage(page);
        for (QAbstractItemView *grid : page->findChildren<QAbstractItemView *>()) {
            if (!grid->isVisible() || !grid->isEnabled() || grid->focusPolicy() == Qt::NoFocus)
                continue;
            const QString where = page->objectName() + QLatin1Char('/') + grid->objectName();
            ++gridsTried;
            for (const auto &[key, modifiers] :
                 {std::pair{Qt::Key_Tab, Qt::NoModifier}, std::pair{Qt::Key_Backtab, Qt::ShiftModifier}}) {
                grid->setFocus();
                QTRY_VERIFY2(grid->hasFocus(), qPrintable(where));
                const QModelIndex current = grid->currentIndex();
                QTest::keyClick(grid, key, modifiers);
                QVERIFY2(!focusIsInCells(grid), qPrintable(where + QStringLiteral(" kept the focus on ") + focusName()));
                QCOMPARE(grid->currentIndex(), current);
            }
        }
    }
    QVERIFY(gridsTried >= 8);

    // The arrow keys still move between the cells.
    w->pageControl()->setCurrentPage(w->goodsPage());
    auto *goods = w->findChild<QTableView *>("GoodsGrid");
    goods->setFocus();
    goods->setCurrentIndex(goods->model()->index(0, 1));
    QTest::keyClick(goods, Qt::Key_Down);
    QCOMPARE(goods->currentIndex().row(), 1);

    // A dialog's grid, made long after the window.
    AboutDialog about(w.get());
    about.show();
    QVERIFY(QTest::qWaitForWindowExposed(&about));
    about.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&about));
    auto *libraries = about.findChild<QAbstractItemView *>();
    QVERIFY(libraries);
    libraries->setFocus();
    QTest::keyClick(libraries, Qt::Key_Tab);
    QVERIFY2(!focusIsInCells(libraries), qPrintable(focusName()));
}

// Wherever the focus is (a grid, an edit), the page keys go round the tabs shown.
void TestKeyboard::ctrlTabAndCtrlPageKeysChangeThePage()
{
    auto w = startWindow("-1");
    QVERIFY(w);
    const QList<Page *> pages = tabbedPages(*w);
    QCOMPARE(pages.size(), 3); // scales, goods, audit trail
    QCOMPARE(w->pageControl()->currentPage(), pages[1]);
    auto *grid = w->findChild<QTableView *>("GoodsGrid");
    grid->setFocus();
    QTRY_VERIFY(grid->hasFocus());

    const auto press = [&](Qt::Key key, Qt::KeyboardModifiers modifiers) {
        QWidget *focus = QApplication::focusWidget();
        QTest::keyClick(focus ? focus : w.get(), key, modifiers);
        return w->pageControl()->currentPage();
    };
    QCOMPARE(press(Qt::Key_Tab, Qt::ControlModifier), pages[2]);
    QCOMPARE(press(Qt::Key_PageDown, Qt::ControlModifier), pages[0]); // round from the last
    QCOMPARE(press(Qt::Key_PageUp, Qt::ControlModifier), pages[2]);   // and back
    // Shift+Tab arrives as Backtab.
    QCOMPARE(press(Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier), pages[1]);
    auto *search = w->findChild<QLineEdit *>("SearchGoodsEdit");
    search->setFocus();
    QTRY_VERIFY(search->hasFocus());
    QCOMPARE(press(Qt::Key_PageDown, Qt::ControlModifier), pages[2]);
}

void TestKeyboard::tabMnemonicsAreUniqueInTheWindow_data()
{
    QTest::addColumn<QString>("argument");
    QTest::newRow("0") << "-0";
    QTest::newRow("1") << "-1";
    QTest::newRow("4") << "-4";
    QTest::newRow("6") << "-6";
}

// A mnemonic two controls share only moves the focus between them: with every page of the mode
// shown in turn, no two mnemonics on view are the same, and Alt with a tab's letter shows its page.
void TestKeyboard::tabMnemonicsAreUniqueInTheWindow()
{
    QFETCH(QString, argument);
    auto w = startWindow(argument);
    QVERIFY(w);
    const QList<Page *> pages = tabbedPages(*w);
    const QTabBar *tabs = w->pageControl()->tabBar();
    QCOMPARE(tabs->count(), pages.size());
    for (Page *page : pages) {
        w->pageControl()->setCurrentPage(page);
        const QMultiHash<QKeySequence, QString> mnemonics = mnemonicsOnView(*w);
        for (const QKeySequence &key : mnemonics.uniqueKeys())
            QVERIFY2(mnemonics.count(key) == 1,
                     qPrintable(page->objectName() + QStringLiteral(": ") + mnemonics.values(key).join(" / ")));
    }
    for (int i = 0; i < tabs->count(); ++i) {
        const QKeySequence key = QKeySequence::mnemonic(tabs->tabText(i));
        QVERIFY2(!key.isEmpty(), qPrintable(tabs->tabText(i)));
        const int target = (i + 1) % tabs->count(); // from another page
        w->pageControl()->setCurrentPage(pages[target]);
        // Alt and the letter as a Russian keyboard layout sends them.
        const QChar letter(key[0].key());
        QTest::sendKeyEvent(QTest::Click, QApplication::focusWidget() ? QApplication::focusWidget() : w.get(),
                            Qt::Key(letter.unicode()), QString(letter.toLower()), Qt::AltModifier);
        QCOMPARE(w->pageControl()->currentPage(), pages[i]);
    }
}

void TestKeyboard::f1PressesThePagesHelp_data()
{
    QTest::addColumn<QString>("argument");
    QTest::addColumn<QString>("helpButton");
    QTest::newRow("goods page, the window's") << "-1"
                                              << "HelpButton";
    QTest::newRow("reports page, its own") << "-2"
                                           << "RzToolButton4";
    QTest::newRow("express page, its own") << "-3"
                                           << "RzToolButton5";
    QTest::newRow("status page, its own") << "-5"
                                          << "ScalesStatusHelpButton";
}

// F1 does what the "Справка" on view does, whichever it is.
void TestKeyboard::f1PressesThePagesHelp()
{
    QFETCH(QString, argument);
    QFETCH(QString, helpButton);
    auto w = startWindow(argument);
    QVERIFY(w);
    auto *button = w->findChild<QAbstractButton *>(helpButton);
    QVERIFY(button);
    QTRY_VERIFY(button->isVisible());
    QSignalSpy pressed(button, &QAbstractButton::clicked);
    QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : w.get(), Qt::Key_F1);
    QCOMPARE(pressed.count(), 1);
    MessageBox::takeShown(); // the test program has no help documents beside it
}

// Ctrl+F from the grid puts the focus in the search, its text selected to type over; a page
// without a search keeps the focus where it was.
void TestKeyboard::ctrlFGoesToTheSearchField()
{
    auto w = startWindow("-1");
    QVERIFY(w);
    auto *grid = w->findChild<QTableView *>("GoodsGrid");
    auto *search = w->findChild<QLineEdit *>("SearchGoodsEdit");
    search->setText(QStringLiteral("тов"));
    grid->setFocus();
    QTRY_VERIFY(grid->hasFocus());
    QTest::keyClick(grid, Qt::Key_F, Qt::ControlModifier);
    QVERIFY(search->hasFocus());
    QCOMPARE(search->selectedText(), QStringLiteral("тов"));

    w->pageControl()->setCurrentPage(w->scalesPage());
    auto *scales = w->findChild<QTableView *>("ScalesGrid");
    scales->setFocus();
    QTRY_VERIFY(scales->hasFocus());
    QTest::keyClick(scales, Qt::Key_F, Qt::ControlModifier);
    QVERIFY(scales->hasFocus());
}

void TestKeyboard::editorsReturnToTheRowTheyEdited_data()
{
    QTest::addColumn<QString>("page");
    QTest::addColumn<QString>("grid");
    QTest::addColumn<QString>("editor");
    QTest::addColumn<int>("key");
    const struct {
        const char *page, *grid, *editor;
    } editors[] = {{"GoodsSheet", "GoodsGrid", "GoodsEditPanel"},
                   {"OperatorsSheet", "OperatorsGrid", "OperatorEditPanel"},
                   {"TaskSheet", "TaskGrid", "TaskEditPanel"},
                   {"ScalesSheet", "ScalesGrid", "ScalesEditPanel"},
                   {"ReportsSheet", "ReportScalesSelectGrid", "ScalesEditPanel"},
                   {"ScalesStatusSheet", "ScalesStatusGrid", "ScalesEditPanel"}};
    for (const auto &e : editors) {
        QTest::addRow("%s, Escape", e.grid) << e.page << e.grid << e.editor << int(Qt::Key_Escape);
        QTest::addRow("%s, Enter", e.grid) << e.page << e.grid << e.editor << int(Qt::Key_Return);
    }
}

// Before: Escape in the goods editor left the focus on "Справка" (the next control in the
// window), so the next Delete or Enter did nothing, and a save made the first row current. Every
// editor, closed either way, gives the focus back to its grid on the row it edited, alone selected.
void TestKeyboard::editorsReturnToTheRowTheyEdited()
{
    QFETCH(QString, page);
    QFETCH(QString, grid);
    QFETCH(QString, editor);
    QFETCH(int, key);
    auto w = startWindow("-0");
    QVERIFY(w);
    auto *shown = w->findChild<Page *>(page);
    w->pageControl()->setCurrentPage(shown);
    auto *view = shown->findChild<QTableView *>(grid);
    auto *panel = shown->findChild<QWidget *>(editor);
    QVERIFY(view && panel);
    QTRY_VERIFY(view->isEnabled() && view->model()->rowCount() >= 2);

    // The last column shown: the first may be a tick, which a double click only ticks.
    int shownColumn = view->model()->columnCount() - 1;
    while (view->isColumnHidden(shownColumn))
        --shownColumn;
    view->setFocus();
    view->setCurrentIndex(view->model()->index(1, shownColumn));
    QTRY_VERIFY(view->hasFocus());
    QTest::keyClick(view, Qt::Key_Return);
    QTRY_VERIFY(panel->isVisible());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key(key));
    QTRY_VERIFY(!panel->isVisible());
    QTRY_VERIFY2(view->hasFocus(), qPrintable(focusName()));
    QCOMPARE(view->currentIndex().row(), 1);
    QCOMPARE(view->selectionModel()->selectedRows().size(), 1);
    QCOMPARE(view->selectionModel()->selectedRows().first().row(), 1);
}

// Adding: given up, the focus goes back to the row the user was on; saved, to the new row.
void TestKeyboard::addingReturnsToTheNewRowOrTheOneBefore()
{
    auto w = startWindow("-1");
    QVERIFY(w);
    auto *grid = w->findChild<QTableView *>("GoodsGrid");
    auto *add = w->findChild<QAbstractButton *>("AddGoodsButton");
    auto *panel = w->findChild<QWidget *>("GoodsEditPanel");
    grid->setFocus();
    grid->setCurrentIndex(grid->model()->index(2, 1));

    add->click();
    QVERIFY(panel->isVisible());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    QVERIFY(!panel->isVisible());
    QVERIFY(grid->hasFocus());
    QCOMPARE(grid->currentIndex().row(), 2);

    add->click();
    w->findChild<QLineEdit *>("GoodsCodeEdit")->setText(QStringLiteral("0"));
    w->findChild<QLineEdit *>("GoodsNameEdit")->setText(QStringLiteral("Новый"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    QVERIFY(!panel->isVisible());
    QVERIFY(grid->hasFocus());
    QCOMPARE(grid->currentIndex().row(), 3);
    QCOMPARE(grid->model()->index(3, 2).data().toString(), QStringLiteral("Новый"));
}

QTEST_MAIN(TestKeyboard)
#include "tst_keyboard.moc"
