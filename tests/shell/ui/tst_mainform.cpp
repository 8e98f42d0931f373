// Start-up of the main window per work mode, the progress panel, the spinner and column titles,
// what the window hands its pages, and shut-down waiting for a status cycle.
#include "../../scales/FakeHttpScale.h"
#include "TestSupport.h"

#include "base/AppContext.h"
#include "base/DataFolder.h"
#include "base/ui/GridUtil.h"
#include "shell/MainForm.h"
#include "base/ui/MessageBox.h"
#include "base/ui/Page.h"
#include "shell/PageControl.h"
#include "base/ui/ProgressPanel.h"
#include "base/ui/Spinner.h"
#include "catalogue/CatalogueCommon.h"
#include "catalogue/SelectGoods.h"
#include "catalogue/ui/CataloguePage.h"
#include "db/Database.h"
#include "scales/StatusPoll.h"
#include "scales/UploadHttp.h"
#include "scales/ui/ScalesPage.h"
#include "scales/ui/StatusPage.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QSqlQuery>
#include <QStandardItemModel>
#include <QTableView>
#include <QTest>

namespace {
// Runs the main window's start-up in each work mode, chosen by an argument such as "-1", and
// checks which tabs show, which page is active and whether the help panel shows. Each test gets a
// fresh temporary data root from init. cleanup fails on leftover message-box answers and clears
// the shared appContext flags, so one test's start-up or status cycle cannot leak into the next.
// registerOneScale writes a scale row into a database it creates in a mode's folder, then closes
// the connection before the window is built. Other tests cover the progress panel, the spinner,
// header lookup, page-to-page updates and shut-down during a status poll.
void registerOneScale(const QString &folder)
{
    ensureDataFolder(folder);
    Db::CreateDatabase(folder);
    Db::connectAndCheckVersion(folder);
    QSqlQuery query(Db::mainConnection());
    query.exec(
        "INSERT INTO scales (used, usedForRegs, connection, name, isOnline) VALUES (0, 0, '127.0.0.1:1', 'A', 'Не в сети')");
    Db::closeMainConnection();
}

// Collects the object names of pages whose tabs are visible, in the page control's order, so the
// data rows can compare them as an ordered list.
QStringList visibleTabs(TMainForm &w)
{
    QStringList names;
    for (Page *page : w.pageControl()->pages())
        if (w.pageControl()->isTabVisible(page))
            names << page->objectName();
    return names;
}
} // namespace

class TestMainForm : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void firstStartCreatesDataFolder();
    void pagesPerMode_data();
    void pagesPerMode();
    void modeTwoShowsReportsAfterStartupTimer();
    void progressPanelShowStepHide();
    void spinnerCentresOnGrid();
    void setColumnTitleIgnoresLatinCase();
    void hostAnswersFromItsPages();
    void shutdownWaitsForTimerCycle();

private:
    // Created in init and destroyed in cleanup, so each test starts with its own empty data root.
    std::unique_ptr<TempAppData> m_tmp;
};

void TestMainForm::init()
{
    // Set before the data root exists and before any window is built, so every message box in the
    // test runs in test mode.
    MessageBox::setTestMode(true);
    m_tmp = std::make_unique<TempAppData>();
}

void TestMainForm::cleanup()
{
    // An answer still queued means a message box the test expected never appeared, so the test
    // fails here.
    QCOMPARE(MessageBox::pendingAnswers(), 0);
    MessageBox::takeShown();
    // appContext is global and outlives each window, so flags set during start-up or a status
    // cycle are cleared before the next test.
    appContext().startupDone = false;
    appContext().statusRefreshBusy = false;
    appContext().statusRefreshPaused = false;
    // Dropped last, after the checks above, so the temporary root is removed only once the test is
    // done with it.
    m_tmp.reset();
}

void TestMainForm::firstStartCreatesDataFolder()
{
    // With no data folder yet, start-up in mode -1 must create the folder under the temporary
    // root, with its settings file, both logs and the database.
    TMainForm w({"vesotrek", "-1"});
    QCOMPARE(w.runStartup(), TMainForm::StartupResult::Ready);
    // The expected path ends in a slash because dataFolder is compared exactly, and file names are
    // appended to it directly below.
    const QString folder = m_tmp->root() + "/Lintor/Vesotrek/UploadGoods/";
    QCOMPARE(appContext().dataFolder, folder);
    for (const char *name : {"Settings.ini", "Log.txt", "tLog.txt", "Vesotrek.db"})
        QVERIFY2(QFile::exists(folder + name), name);
    // A first start creates both logs but writes nothing to them.
    QCOMPARE(QFileInfo(folder + "Log.txt").size(), 0);
    QCOMPARE(QFileInfo(folder + "tLog.txt").size(), 0);
    QVERIFY(appContext().startupDone);
    QCOMPARE(w.windowTitle(), QStringLiteral("ЛИНТОР: Весотрек - Загрузка товаров (v" VESOTREK_VERSION_TEXT ")"));
    // A clean first start shows no message box at all.
    QCOMPARE(MessageBox::takeShown().size(), 0);
}

void TestMainForm::pagesPerMode_data()
{
    // Each row gives the mode argument, whether a scale is registered before start-up, the
    // expected visible tabs in order, the page active after start-up and whether the window's help
    // panel shows.
    QTest::addColumn<QString>("argument");
    QTest::addColumn<bool>("scales");
    QTest::addColumn<QStringList>("tabs");
    QTest::addColumn<QString>("active");
    QTest::addColumn<bool>("helpVisible");
    const QStringList all{"ScalesSheet", "TaskSheet",      "ReportsSheet",      "ArchiveSheet",
                          "GoodsSheet",  "OperatorsSheet", "ScalesStatusSheet", "AuditSheet"};
    // Mode 0 shows all eight tabs in both rows; a registered scale only moves the start page from
    // the scales page to the status page.
    QTest::newRow("0 empty") << "-0" << false << all << "ScalesSheet" << true;
    // The status page carries its own "Справка": the window's steps aside there.
    QTest::newRow("0 scales") << "-0" << true << all << "ScalesStatusSheet" << false;
    // Without a scale, modes 1, 4 and 6 open on the scales page; with one, they open on their own
    // work page.
    QTest::newRow("1 empty") << "-1" << false << QStringList{"ScalesSheet", "GoodsSheet", "AuditSheet"} << "ScalesSheet"
                             << true;
    QTest::newRow("1 scales") << "-1" << true << QStringList{"ScalesSheet", "GoodsSheet", "AuditSheet"} << "GoodsSheet"
                              << true;
    // Modes 3 and 5 show no tabs at all, only their single page, and hide the window's help panel.
    QTest::newRow("3") << "-3" << true << QStringList{} << "ExpressReportSheet" << false;
    QTest::newRow("4 empty") << "-4" << false << QStringList{"ScalesSheet", "TaskSheet", "AuditSheet"} << "ScalesSheet"
                             << true;
    QTest::newRow("4 scales") << "-4" << true << QStringList{"ScalesSheet", "TaskSheet", "AuditSheet"} << "TaskSheet"
                              << true;
    QTest::newRow("5") << "-5" << false << QStringList{} << "ScalesStatusSheet" << false;
    QTest::newRow("6 empty") << "-6" << false << QStringList{"ScalesSheet", "OperatorsSheet", "AuditSheet"}
                             << "ScalesSheet" << true;
    QTest::newRow("6 scales") << "-6" << true << QStringList{"ScalesSheet", "OperatorsSheet", "AuditSheet"}
                              << "OperatorsSheet" << true;
}

void TestMainForm::pagesPerMode()
{
    QFETCH(QString, argument);
    QFETCH(bool, scales);
    QFETCH(QStringList, tabs);
    QFETCH(QString, active);
    QFETCH(bool, helpVisible);
    // The scale goes into the database of the folder this mode will use, so the window finds it at
    // start-up.
    if (scales)
        registerOneScale(dataFolderFor(workModeFromArgument(argument)));
    TMainForm w({"vesotrek", argument});
    QCOMPARE(w.runStartup(), TMainForm::StartupResult::Ready);
    // Shown before the checks because isVisible is false for any widget whose window is hidden.
    w.show();
    QCOMPARE(visibleTabs(w), tabs);
    QCOMPARE(w.pageControl()->currentPage()->objectName(), active);
    QCOMPARE(w.findChild<QWidget *>("HelpPanel")->isVisible(), helpVisible);
    QVERIFY(w.pageControl()->isVisible());
    // The start-up animation must be hidden once start-up returns Ready, in every mode.
    QVERIFY(!w.findChild<QWidget *>("Animation")->isVisible());
}

void TestMainForm::modeTwoShowsReportsAfterStartupTimer()
{
    TMainForm w({"vesotrek", "-2"});
    QCOMPARE(w.runStartup(), TMainForm::StartupResult::Ready);
    // Mode 2 leaves the page control hidden after runStartup, still on the status page; the switch
    // to reports comes from a timer that only fires in the event loop.
    QVERIFY(w.pageControl()->isHidden());
    QCOMPARE(w.pageControl()->currentPage()->objectName(), QString("ScalesStatusSheet"));
    w.show();
    // QTRY_VERIFY spins the event loop until that timer has fired and shown the pages.
    QTRY_VERIFY(w.pageControl()->isVisible());
    QCOMPARE(w.pageControl()->currentPage()->objectName(), QString("ReportsSheet"));
    QCOMPARE(visibleTabs(w), QStringList());
    QVERIFY(!w.findChild<QWidget *>("HelpPanel")->isVisible());
}

void TestMainForm::progressPanelShowStepHide()
{
    TMainForm w({"vesotrek", "-0"});
    QCOMPARE(w.runStartup(), TMainForm::StartupResult::Ready);
    w.show();
    ProgressPanel *panel = w.progressPanel();
    QVERIFY(!panel->isVisible());

    // The last argument picks the bar with a known end; false picks the endless one, as the second
    // show below checks.
    panel->showProgress(10, "Обработка данных...", true);
    QVERIFY(panel->isVisible());
    QCOMPARE(panel->text(), QString("Обработка данных..."));
    QVERIFY(panel->findChild<QWidget *>("ProgressBar")->isVisible());
    QVERIFY(!panel->findChild<QWidget *>("UnlimitedProgressBar")->isVisible());
    // The panel's position follows from the page area: for pages at (0, 0) sized 800 by 600 it
    // sits at x = 400 - 25 = 375, y = 600 - 120 = 480, 400 wide and 50 high.
    const QRect pages = w.pageControl()->geometry();
    QCOMPARE(panel->geometry(),
             QRect(pages.x() + pages.width() / 2 - 25, pages.y() + pages.height() - 120, pages.width() / 2, 50));
    panel->stepProgress();
    panel->stepProgress();
    // Each step adds one to a position that starts at zero.
    QCOMPARE(panel->position(), 2);

    // A second show resets the bar and switches to the endless one.
    panel->showProgress(3, "Выгрузка данных...", false);
    QCOMPARE(panel->position(), 0);
    QCOMPARE(panel->total(), 3);
    QVERIFY(!panel->findChild<QWidget *>("ProgressBar")->isVisible());
    QVERIFY(panel->findChild<QWidget *>("UnlimitedProgressBar")->isVisible());

    // A show within the second after hideProgressLater cancels the pending hide.
    panel->hideProgressLater();
    QVERIFY(panel->hidePending());
    panel->showProgress(1, "Подготовка данных...", true);
    QVERIFY(!panel->hidePending());
    QVERIFY(panel->isVisible());

    panel->hideProgressLater();
    QVERIFY(panel->isVisible()); // still there during the second
    // Waits up to five seconds for the delayed hide to fire in the event loop; firing also clears
    // the pending flag.
    QTRY_VERIFY_WITH_TIMEOUT(!panel->isVisible(), 5000);
    QVERIFY(!panel->hidePending());
}

void TestMainForm::spinnerCentresOnGrid()
{
    QWidget grid;
    // The odd height makes half of it fall between pixels, so the expected y of 100 pins down how
    // the centring rounds.
    grid.resize(400, 301);
    grid.show();
    Spinner spinner;
    {
        // The guard puts the spinner on the grid and starts it; leaving the block destroys the
        // guard, which must hide and stop it again.
        SpinnerGuard guard(&spinner, &grid);
        QCOMPARE(spinner.parentWidget(), &grid);
        QCOMPARE(spinner.pos(), QPoint(150, 100));
        QVERIFY(spinner.isVisible());
        QVERIFY(spinner.isRunning());
        const int first = spinner.frame();
        QTRY_VERIFY(spinner.frame() != first); // it keeps turning while the event loop runs
    }
    QVERIFY(!spinner.isVisible());
    QVERIFY(!spinner.isRunning());
}

void TestMainForm::setColumnTitleIgnoresLatinCase()
{
    // Field names live under FieldNameRole, apart from the shown title, and columns 1 and 2 differ
    // only in letter case.
    QStandardItemModel model(0, 3);
    const QStringList fields{"name", "activeGoods", "activegoods"};
    for (int i = 0; i < fields.size(); ++i)
        model.setHeaderData(i, Qt::Horizontal, fields[i], FieldNameRole);
    QTableView grid;
    grid.setModel(&model);
    // Matching ignores case, yet only the first matching column, column 1, takes the title; column
    // 2 keeps its own.
    SetColumnTitle(&grid, "ACTIVEGOODS", "Какие товары загружать");
    QCOMPARE(model.headerData(1, Qt::Horizontal).toString(), QString("Какие товары загружать"));
    QVERIFY(model.headerData(2, Qt::Horizontal).toString() != QString("Какие товары загружать"));
    SetColumnTitle(&grid, "nothing", "x"); // no match: nothing changes
    // An unmatched name leaves the field names under FieldNameRole as they were.
    QCOMPARE(model.headerData(0, Qt::Horizontal, FieldNameRole).toString(), QString("name"));
}

QTEST_MAIN(TestMainForm)
#include "tst_mainform.moc"

// What one page shows reaches the others below the window: the goods grid's order for an upload,
// the selector's first entry for a new scale, and the selector refilled when the goods change.
void TestMainForm::hostAnswersFromItsPages()
{
    TMainForm w({"vesotrek", "-1"});
    QCOMPARE(w.runStartup(), TMainForm::StartupResult::Ready);
    PageHost &host = w;
    // Before any header click, the upload context keeps the catalogue's stored order.
    QCOMPARE(programUploadContext().goodsOrder, CatalogueSort::Stored);
    // The goods row goes straight into the database, so the selector only gains it once the goods
    // page reports the catalogue replaced.
    QSqlQuery(Db::mainConnection())
        .exec("INSERT INTO packTable (isDefault, code, name, nameLowerCase, minGr, maxGr, tareGr) VALUES "
              "(0, '1', 'Яблоко', 'яблоко', '1', '2', '0')");
    auto *selector = w.scalesPage()->findChild<QComboBox *>("SelectGoodsBox");
    const int entriesBefore = selector->count();
    w.goodsPage()->catalogueReplaced();
    QCOMPARE(selector->count(), entriesBefore + 1);
    // Clicking a column title on the goods page sets the order that uploads read from
    // programUploadContext.
    w.goodsPage()->GridTitleBtnClick(2); // the name column
    QCOMPARE(programUploadContext().goodsOrder, CatalogueSort::Name);
    // The scales page's first selector entry must match what SelectGoods computes from the
    // database for this mode.
    QCOMPARE(SelectGoods::firstEntry(Db::mainConnection(), WorkMode::UploadGoods), w.scalesPage()->firstSelectorEntry());
    // showPage through the PageHost interface must switch the page control to the given page.
    host.showPage(w.goodsPage());
    QCOMPARE(w.pageControl()->currentPage(), static_cast<Page *>(w.goodsPage()));
}

// Closing the window waits until a timer-started cycle has delivered its answers.
void TestMainForm::shutdownWaitsForTimerCycle()
{
    // The scale answers 400 ms late, so the cycle started below is still running when the window
    // closes.
    FakeHttpScale slow;
    slow.body = "{\"quantity\":7}";
    slow.delayMs = 400;
    QVERIFY(slow.listen(QStringLiteral("127.0.0.94")));
    // Mode 5's database is prepared by hand, with one scale pointing at the fake server.
    const QString folder = dataFolderFor(WorkMode::ScalesStatus);
    ensureDataFolder(folder);
    Db::CreateDatabase(folder);
    Db::connectAndCheckVersion(folder);
    QSqlQuery add(Db::mainConnection());
    add.prepare(
        "INSERT INTO scales (used, usedForRegs, connection, name, isOnline) VALUES (0, 0, ?, 'Линия', 'Не в сети')");
    add.addBindValue(slow.connection());
    QVERIFY(add.exec());
    Db::closeMainConnection();
    {
        TMainForm w({"vesotrek", "-5"});
        QCOMPARE(w.runStartup(), TMainForm::StartupResult::Ready);
        // Waits out any cycle started during start-up, so the cycle started below is the only one
        // running.
        QTRY_VERIFY_WITH_TIMEOUT(!w.statusPage()->poller()->cycleRunning(), 10000);
        // With quantity cleared, a 7 read back later can only come from the cycle started next.
        QSqlQuery(QStringLiteral("UPDATE scales SET quantity = 0"), Db::mainConnection());
        // timerStep starts a cycle at once, as the timer would, and sets the shared busy flag.
        w.statusPage()->poller()->timerStep();
        QVERIFY(appContext().statusRefreshBusy);
        w.close();
        // close must block until the late answer arrives and the cycle ends, so the flag is
        // already clear when close returns.
        QVERIFY(!appContext().statusRefreshBusy);
    }
    // The window's connection is gone once the block ends, so the database is reopened to read
    // what the cycle stored.
    Db::connectAndCheckVersion(folder);
    QSqlQuery q(QStringLiteral("SELECT quantity FROM scales"), Db::mainConnection());
    QVERIFY(q.next());
    QCOMPARE(q.value(0).toInt(), 7);
    Db::closeMainConnection();
}
