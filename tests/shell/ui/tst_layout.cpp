// The window's composition in every work mode: the help panel in a place of its own, one
// "Справка" per page, the least window size at which no caption, counter or title is cut, the
// status page's settings panel inside the window, grids sized to their contents, the goods
// selector's list, and the window's size and place kept per work mode.
#include "TestSupport.h"

#include "base/AppContext.h"
#include "base/DataFolder.h"
#include "base/InstallPaths.h"
#include "base/ui/GridUtil.h"
#include "base/ui/MessageBox.h"
#include "base/ui/Page.h"
#include "db/Database.h"
#include "journal/JournalNotifier.h"
#include "journal/ReportCaption.h"
#include "catalogue/ui/CataloguePage.h"
#include "journal/ui/JournalGridModel.h"
#include "journal/ui/ReportsPage.h"
#include "scales/ui/ScalesPage.h"
#include "scales/ui/StatusPage.h"
#include "shell/MainForm.h"
#include "shell/PageControl.h"
#include "shell/WindowPlacement.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <QSet>
#include <QSettings>
#include <QSqlQuery>
#include <QTableView>
#include <QTest>
#include <QToolButton>

namespace {

// The register and catalogues a mode opens with, written before the window starts.
void prepareDatabase(WorkMode mode, int scales, int goods)
{
    const QString folder = dataFolderFor(mode);
    ensureDataFolder(folder);
    Db::CreateDatabase(folder);
    Db::connectAndCheckVersion(folder);
    QSqlDatabase db = Db::mainConnection();
    db.transaction();
    QSqlQuery query(db);
    query.prepare("INSERT INTO scales (used, usedForRegs, connection, name, scalesCode, isOnline, lastDate, "
                  "lastRegsDate, activeGoods) VALUES (1, 1, ?, ?, ?, 'Не в сети', '05.03.2024 10:00:00', "
                  "'05.03.2024 10:00:00', '<Все>')");
    for (int i = 0; i < scales; ++i) {
        // Port 1 of loopback: refused at once, so the probes on page changes end quickly.
        query.addBindValue(QStringLiteral("127.0.0.%1:1").arg(i + 1));
        query.addBindValue(QStringLiteral("Линия фасовки №%1").arg(i + 1));
        query.addBindValue(QString::number(100 + i));
        QVERIFY(query.exec());
    }
    query.prepare("INSERT INTO packTable (isDefault, code, name, nameLowerCase, minGr, maxGr, tareGr) "
                  "VALUES (0, ?, ?, ?, '490', '510', '5')");
    for (int i = 0; i < goods; ++i) {
        const QString name = QStringLiteral("Сахар-песок фасованный %1").arg(i + 1);
        query.addBindValue(QString::number(1000 + i));
        query.addBindValue(name);
        query.addBindValue(name.toLower());
        QVERIFY(query.exec());
    }
    db.commit();
    Db::closeMainConnection();
}

// A downloaded journal of `rows` registrations, as the import leaves it, shown by the reports page.
void loadJournal(int rows)
{
    QSqlDatabase db = Db::mainConnection();
    db.transaction();
    QSqlQuery q(db);
    q.prepare("INSERT INTO reportTable (regId, number, datetime, scalesCode, operatorCode, operatorName, taskNumber, "
              "taskQuantity, packCode, packName, weightGr, minGr, maxGr, tareGr, weightKg, minKg, maxKg, tareKg) "
              "VALUES (?, ?, ?, '100', '7', 'Иванова Мария Петровна', 'T1', 10, '1000', "
              "'Сахар-песок фасованный 1', 505, 490, 510, 5, '0,505', '0,490', '0,510', '0,005')");
    for (int i = 0; i < rows; ++i) {
        q.addBindValue(i + 1);
        q.addBindValue(i + 1);
        q.addBindValue(QStringLiteral("05.03.2024 10:%1:%2")
                           .arg(i / 60 % 60, 2, 10, QLatin1Char('0'))
                           .arg(i % 60, 2, 10, QLatin1Char('0')));
        QVERIFY(q.exec());
    }
    db.commit();
    JournalNotifier::journalImported();
}

// The part of a widget the user can see, in the window's coordinates: its rectangle cut by every
// parent's.
QRect visibleRectInWindow(const QWidget *widget, const QWidget *window)
{
    QRect rect(widget->mapTo(window, QPoint(0, 0)), widget->size());
    for (const QWidget *parent = widget->parentWidget(); parent && parent != window; parent = parent->parentWidget())
        rect &= QRect(parent->mapTo(window, QPoint(0, 0)), parent->size());
    return rect & window->rect();
}

// What the grid's content needs in a column (the view keeps the measure protected).
int contentWidth(const QTableView &grid, int column)
{
    return static_cast<const QAbstractItemView &>(grid).sizeHintForColumn(column);
}

bool isAncestorOf(const QWidget *ancestor, const QWidget *widget)
{
    for (const QWidget *w = widget; w; w = w->parentWidget())
        if (w == ancestor)
            return true;
    return false;
}

// The pages the user can reach in the window: those with a tab, or the one shown when no tab is.
QList<Page *> reachablePages(TMainForm &w)
{
    QList<Page *> pages;
    for (Page *page : w.pageControl()->pages())
        if (w.pageControl()->isTabVisible(page))
            pages << page;
    if (pages.isEmpty() && w.pageControl()->currentPage())
        pages << w.pageControl()->currentPage();
    return pages;
}

// Texts of the page that are cut: a caption, counter or title narrower than its text needs, or
// reaching past the window's right edge.
QStringList cutTexts(const Page *page, const QWidget *window)
{
    QStringList cut;
    const auto check = [&](const QWidget *widget, const QString &text, int needed) {
        if (!widget->isVisible() || text.isEmpty())
            return;
        const QRect shown = visibleRectInWindow(widget, window);
        if (widget->width() < needed || shown.width() < qMin(widget->width(), needed))
            cut << QStringLiteral("%1 \"%2\": %3 of %4 px").arg(widget->objectName(), text).arg(shown.width()).arg(needed);
    };
    for (const QLabel *label : page->findChildren<QLabel *>()) {
        // Labels over a grid's viewport (the empty-list pictures) are drawn centred in it.
        const QWidget *parent = label->parentWidget();
        if (label->wordWrap() || (parent && qobject_cast<QAbstractItemView *>(parent->parentWidget())))
            continue;
        check(label, label->text(), label->sizeHint().width());
    }
    for (const QAbstractButton *button : page->findChildren<QAbstractButton *>())
        check(button, button->text(), button->sizeHint().width());
    for (const QGroupBox *box : page->findChildren<QGroupBox *>())
        check(box, box->title(), box->minimumSizeHint().width());
    return cut;
}

} // namespace

class TestLayout : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void helpPanelHasItsOwnPlace_data();
    void helpPanelHasItsOwnPlace();
    void minimumSizeKeepsTextsWhole_data();
    void minimumSizeKeepsTextsWhole();
    void statusSettingsPanelStaysInsideWindow_data();
    void statusSettingsPanelStaysInsideWindow();
    void gridsFitTheirContents();
    void goodsSelectorListsTwentyLines();
    void placementFitsTheScreen_data();
    void placementFitsTheScreen();
    void placementIsKeptPerWorkMode();
    void helpIndexListsEveryDocument();
    void missingHelpDocumentIsSaid();

private:
    std::unique_ptr<TempAppData> m_tmp;
};

void TestLayout::init()
{
    MessageBox::setTestMode(true);
    m_tmp = std::make_unique<TempAppData>();
}

void TestLayout::cleanup()
{
    QCOMPARE(MessageBox::pendingAnswers(), 0);
    MessageBox::takeShown();
    appContext().startupDone = false;
    appContext().statusRefreshBusy = false;
    appContext().statusRefreshPaused = false;
    m_tmp.reset();
}

void TestLayout::helpPanelHasItsOwnPlace_data()
{
    QTest::addColumn<QString>("argument");
    QTest::addColumn<int>("scales");
    for (const char *mode : {"-0", "-1", "-2", "-3", "-4", "-5", "-6"})
        for (int scales : {0, 3})
            QTest::addRow("%s, %d scales", mode, scales) << QString::fromLatin1(mode) << scales;
}

// The panel lay over the bottom left of every page: the goods report button of mode 0, the last
// grid rows and the scroll bars. Now it must not touch any other control on any page, and every
// page shows exactly one "Справка".
void TestLayout::helpPanelHasItsOwnPlace()
{
    QFETCH(QString, argument);
    QFETCH(int, scales);
    const WorkMode mode = workModeFromArgument(argument);
    prepareDatabase(mode, scales, 5);
    TMainForm w({"vesotrek", argument});
    QCOMPARE(w.runStartup(), TMainForm::StartupResult::Ready);
    w.show();
    QTRY_VERIFY(w.pageControl()->isVisible() && w.pageControl()->currentPage());
    w.resize(w.minimumSize());
    auto *panel = w.findChild<QWidget *>("HelpPanel");
    QVERIFY(panel);
    for (Page *page : reachablePages(w)) {
        w.pageControl()->setCurrentPage(page);
        QCoreApplication::processEvents();
        int helpButtons = 0;
        for (const QToolButton *button : w.findChildren<QToolButton *>())
            if (button->isVisible() && QString(button->text()).remove('&') == QStringLiteral("Справка"))
                ++helpButtons;
        QVERIFY2(helpButtons == 1,
                 qPrintable(QStringLiteral("%1 help buttons on %2").arg(helpButtons).arg(page->objectName())));
        if (!panel->isVisible())
            continue;
        const QRect panelRect = visibleRectInWindow(panel, &w);
        QVERIFY(!panelRect.isEmpty());
        for (const QWidget *widget : w.findChildren<QWidget *>()) {
            if (!widget->isVisible() || isAncestorOf(panel, widget) || isAncestorOf(widget, panel))
                continue;
            const QRect rect = visibleRectInWindow(widget, &w);
            QVERIFY2(!rect.intersects(panelRect),
                     qPrintable(QStringLiteral("%1: the help panel covers %2 (%3)")
                                    .arg(page->objectName(), widget->objectName(),
                                         QString::fromLatin1(widget->metaObject()->className()))));
        }
    }
}

void TestLayout::minimumSizeKeepsTextsWhole_data()
{
    QTest::addColumn<QString>("argument");
    for (const char *mode : {"-0", "-1", "-2", "-3", "-4", "-5", "-6"})
        QTest::newRow(mode) << QString::fromLatin1(mode);
}

// At the window's least size (which it cannot go below) every caption, counter and title of
// every page stands whole; the journal counter of several digits above all ("Выгружено записей:
// 38" was shown for 3 855 rows).
void TestLayout::minimumSizeKeepsTextsWhole()
{
    QFETCH(QString, argument);
    const WorkMode mode = workModeFromArgument(argument);
    prepareDatabase(mode, 3, 5);
    TMainForm w({"vesotrek", argument});
    QCOMPARE(w.runStartup(), TMainForm::StartupResult::Ready);
    w.show();
    QTRY_VERIFY(w.pageControl()->isVisible() && w.pageControl()->currentPage());
    QVERIFY(w.minimumWidth() >= TMainForm::kDesignMinimumSize.width());
    QVERIFY(w.minimumHeight() >= TMainForm::kDesignMinimumSize.height());
    w.resize(400, 300);
    QCOMPARE(w.size(), w.minimumSize());
    qInfo("least window size %dx%d", w.width(), w.height());

    auto *counter = w.findChild<QLabel *>("RecordCountLabel");
    const bool reports = reachablePages(w).contains(w.reportsPage());
    if (reports) {
        loadJournal(3855);
        // The journal's title names the period, as after a download.
        auto *box = w.findChild<QGroupBox *>("ReportByRegsBox");
        box->setTitle(ReportPeriodCaption(QStringLiteral("Журнал взвешиваний"), QDate(2024, 12, 28), QTime(23, 59, 59),
                                          QDate(2024, 12, 29), QTime(23, 59, 59), true));
    }
    const QSize least = w.size();
    for (Page *page : reachablePages(w)) {
        w.pageControl()->setCurrentPage(page);
        QCoreApplication::processEvents();
        // The least size was right from the start: the window did not have to grow.
        QCOMPARE(w.size(), least);
        const QStringList cut = cutTexts(page, &w);
        QVERIFY2(cut.isEmpty(), qPrintable(page->objectName() + ": " + cut.join("; ")));
    }
    if (reports) {
        w.pageControl()->setCurrentPage(w.reportsPage());
        QCoreApplication::processEvents();
        QCOMPARE(counter->text(), QStringLiteral("Выгружено записей: 3855"));
        QVERIFY(counter->isVisible());
        QVERIFY2(counter->width() >= counter->sizeHint().width(),
                 qPrintable(QStringLiteral("%1 of %2 px").arg(counter->width()).arg(counter->sizeHint().width())));
        QVERIFY(visibleRectInWindow(counter, &w).width() >= counter->sizeHint().width());
    }
}

void TestLayout::statusSettingsPanelStaysInsideWindow_data()
{
    QTest::addColumn<QString>("argument");
    QTest::addColumn<int>("extraWidth");
    QTest::newRow("mode 5, least size") << "-5" << 0;
    QTest::newRow("mode 5, wide") << "-5" << 500;
    QTest::newRow("mode 0, least size") << "-0" << 0;
}

// The panel opened with its left edge at the toggle, which sits at the tool bar's right end: the
// period edit lay beyond the window's edge and the period could not be set.
void TestLayout::statusSettingsPanelStaysInsideWindow()
{
    QFETCH(QString, argument);
    QFETCH(int, extraWidth);
    const WorkMode mode = workModeFromArgument(argument);
    prepareDatabase(mode, 1, 0);
    TMainForm w({"vesotrek", argument});
    QCOMPARE(w.runStartup(), TMainForm::StartupResult::Ready);
    w.show();
    w.resize(w.minimumWidth() + extraWidth, w.minimumHeight());
    w.pageControl()->setCurrentPage(w.statusPage());
    QCoreApplication::processEvents();
    auto *toggle = w.findChild<QToolButton *>("ScalesStatusSettingsRefreshButton");
    auto *panel = w.findChild<QWidget *>("SettingsRefreshPanel");
    auto *edit = w.findChild<QLineEdit *>("SettingsRefreshTimeEdit");
    QTRY_VERIFY(toggle->isEnabled());
    toggle->click();
    QVERIFY(panel->isVisible());
    const QRect page = visibleRectInWindow(w.statusPage(), &w);
    const QRect panelRect(panel->mapTo(&w, QPoint(0, 0)), panel->size());
    QVERIFY2(page.contains(panelRect), qPrintable(QStringLiteral("panel %1,%2 %3x%4 beyond the page's right edge %5")
                                                      .arg(panelRect.x())
                                                      .arg(panelRect.y())
                                                      .arg(panelRect.width())
                                                      .arg(panelRect.height())
                                                      .arg(page.right())));
    QCOMPARE(visibleRectInWindow(edit, &w).size(), edit->size());
    // Below the tool bar, and under the toggle as far as the window allows.
    const QRect toggleRect(toggle->mapTo(&w, QPoint(0, 0)), toggle->size());
    QVERIFY(panelRect.top() > toggleRect.bottom());
    QVERIFY(panelRect.right() >= toggleRect.left());
    // The period typed there is taken.
    edit->setText("7");
    toggle->click();
    QVERIFY(!panel->isVisible());
    QCOMPARE(appContext().refreshPeriod, 7);
    QCOMPARE(QSettings(appContext().settings->filePath(), QSettings::IniFormat).value("Refresh/Period").toInt(), 7);
}

// Columns fit titles and contents on load: the date-time and the address whole, the name column
// taking what is left instead of the last column.
void TestLayout::gridsFitTheirContents()
{
    prepareDatabase(WorkMode::FullStack, 3, 5);
    TMainForm w({"vesotrek", "-0"});
    QCOMPARE(w.runStartup(), TMainForm::StartupResult::Ready);
    w.show();
    w.resize(1400, 800);
    w.pageControl()->setCurrentPage(w.reportsPage());
    loadJournal(500);
    QCoreApplication::processEvents();

    const auto checkGrid = [&](const char *name, int nameColumn, QList<int> wholeColumns) {
        auto *grid = w.findChild<QTableView *>(name);
        QVERIFY(grid);
        QTRY_VERIFY(grid->isVisible());
        QHeaderView *header = grid->horizontalHeader();
        int total = 0;
        for (int c = 0; c < header->count(); ++c) {
            if (grid->isColumnHidden(c))
                continue;
            total += header->sectionSize(c);
            QVERIFY2(header->sectionSize(c) >= header->sectionSizeHint(c),
                     qPrintable(QStringLiteral("%1: title of column %2 cut").arg(name).arg(c)));
        }
        for (int c : wholeColumns)
            QVERIFY2(header->sectionSize(c) >= contentWidth(*grid, c),
                     qPrintable(QStringLiteral("%1: content of column %2 cut").arg(name).arg(c)));
        // The name column, not the last one, takes the spare width: the grid is filled.
        QVERIFY(!header->stretchLastSection());
        QVERIFY(header->sectionSize(nameColumn) >= contentWidth(*grid, nameColumn));
        QVERIFY2(total >= grid->viewport()->width() - 1,
                 qPrintable(QStringLiteral("%1: %2 of %3 px filled").arg(name).arg(total).arg(grid->viewport()->width())));
        int last = header->count() - 1;
        while (last >= 0 && header->isSectionHidden(header->logicalIndex(last)))
            --last;
        const int lastColumn = header->logicalIndex(last);
        if (lastColumn != nameColumn)
            QVERIFY2(header->sectionSize(lastColumn)
                         <= qMax(header->sectionSizeHint(lastColumn), contentWidth(*grid, lastColumn)),
                     qPrintable(QStringLiteral("%1: the last column stretched").arg(name)));
    };
    const auto field = [](const QAbstractItemModel *model, const char *name) {
        for (int c = 0; c < model->columnCount(); ++c)
            if (columnFieldName(model, c) == QLatin1String(name))
                return c;
        return -1;
    };
    auto *scalesModel = w.findChild<QTableView *>("ReportScalesSelectGrid")->model();
    checkGrid("ReportRegsGrid", JournalGridModel::PackName, {JournalGridModel::DateTime, JournalGridModel::OperatorName});
    checkGrid("ReportScalesSelectGrid", field(scalesModel, "name"),
              {field(scalesModel, "connection"), field(scalesModel, "lastRegsDate")});
    w.pageControl()->setCurrentPage(w.scalesPage());
    auto *registerModel = w.findChild<QTableView *>("ScalesGrid")->model();
    checkGrid("ScalesGrid", field(registerModel, "name"), {field(registerModel, "connection")});
    w.pageControl()->setCurrentPage(w.goodsPage());
    checkGrid("GoodsGrid", 2, {1});
}

// The selector of a scale's goods showed every goods at once, as high as the screen.
void TestLayout::goodsSelectorListsTwentyLines()
{
    prepareDatabase(WorkMode::UploadGoods, 1, 120);
    TMainForm w({"vesotrek", "-1"});
    QCOMPARE(w.runStartup(), TMainForm::StartupResult::Ready);
    w.show();
    w.pageControl()->setCurrentPage(w.scalesPage());
    auto *selector = w.findChild<QComboBox *>("SelectGoodsBox");
    QTRY_COMPARE(selector->count(), 121);
    QCOMPARE(selector->maxVisibleItems(), 20);
    selector->showPopup();
    QAbstractItemView *list = selector->view();
    QTRY_VERIFY(list->isVisible());
    const int row = list->sizeHintForRow(0);
    QVERIFY(row > 0);
    const int shownRows = list->viewport()->height() / row;
    QVERIFY2(shownRows <= 20 && shownRows >= 15, qPrintable(QString::number(shownRows)));
    selector->hidePopup();
}

void TestLayout::placementFitsTheScreen_data()
{
    QTest::addColumn<bool>("saved");
    QTest::addColumn<QRect>("savedRect");
    QTest::addColumn<bool>("savedMaximized");
    QTest::addColumn<QRect>("available");
    QTest::addColumn<QRect>("rect");
    QTest::addColumn<bool>("maximized");
    const QRect hd(0, 0, 1920, 1040);
    const QRect laptop(0, 0, 1366, 738);
    const QRect small(0, 0, 1000, 560);
    const QRect none;
    QTest::newRow("fresh, large screen: preferred size, centred")
        << false << none << false << hd << QRect(320, 120, 1280, 800) << false;
    QTest::newRow("fresh, laptop: nine tenths of the area")
        << false << none << false << laptop << QRect(68, 37, 1229, 664) << false;
    QTest::newRow("fresh, screen below the minimum: maximised")
        << false << none << false << small << QRect(0, 0, 1024, 600) << true;
    QTest::newRow("saved, fits: kept") << true << QRect(100, 50, 1100, 700) << false << hd << QRect(100, 50, 1100, 700)
                                       << false;
    QTest::newRow("saved maximised") << true << QRect(100, 50, 1100, 700) << true << hd << QRect(100, 50, 1100, 700)
                                     << true;
    QTest::newRow("saved on a larger screen: bounded and moved in")
        << true << QRect(1500, 600, 1800, 1000) << false << laptop << QRect(0, 0, 1366, 738) << false;
    QTest::newRow("saved beyond the right edge: moved in")
        << true << QRect(1800, 900, 1100, 650) << false << hd << QRect(820, 390, 1100, 650) << false;
    QTest::newRow("saved below the minimum: the minimum")
        << true << QRect(10, 10, 300, 200) << false << hd << QRect(10, 10, 1024, 600) << false;
    QTest::newRow("second screen at the left") << true << QRect(-1500, 100, 1100, 650) << false
                                               << QRect(-1920, 0, 1920, 1040) << QRect(-1500, 100, 1100, 650) << false;
}

void TestLayout::placementFitsTheScreen()
{
    QFETCH(bool, saved);
    QFETCH(QRect, savedRect);
    QFETCH(bool, savedMaximized);
    QFETCH(QRect, available);
    QFETCH(QRect, rect);
    QFETCH(bool, maximized);
    std::optional<WindowPlacement> previous;
    if (saved)
        previous = WindowPlacement{savedRect, savedMaximized};
    const WindowPlacement placement = initialWindowPlacement(previous, available, QSize(1024, 600));
    QCOMPARE(placement.rect, rect);
    QCOMPARE(placement.maximized, maximized);
}

// The window opened at 1024 x 600 every time. Now each work mode reopens where it was closed,
// kept in its own Settings.ini beside the keys that were there.
void TestLayout::placementIsKeptPerWorkMode()
{
    const QRect screen(0, 0, 1920, 1040);
    {
        TMainForm w({"vesotrek", "-1"});
        QCOMPARE(w.runStartup(), TMainForm::StartupResult::Ready);
        w.restorePlacement(screen);
        QCOMPARE(w.size(), QSize(1280, 800));
        w.show();
        w.setGeometry(200, 100, 1111, 666);
        w.close();
    }
    const QString ini = dataFolderFor(WorkMode::UploadGoods) + "Settings.ini";
    {
        QSettings settings(ini, QSettings::IniFormat);
        QCOMPARE(settings.value("Global/EnableLog").toInt(), 1);
        QCOMPARE(settings.value("Window/Width").toInt(), 1111);
        QCOMPARE(settings.value("Window/Height").toInt(), 666);
        QCOMPARE(settings.value("Window/Maximized").toInt(), 0);
    }
    {
        TMainForm w({"vesotrek", "-1"});
        QCOMPARE(w.runStartup(), TMainForm::StartupResult::Ready);
        w.restorePlacement(screen);
        QCOMPARE(w.geometry(), QRect(200, 100, 1111, 666));
        QVERIFY(!(w.windowState() & Qt::WindowMaximized));
    }
    {
        // Another mode keeps its own.
        TMainForm w({"vesotrek", "-4"});
        QCOMPARE(w.runStartup(), TMainForm::StartupResult::Ready);
        w.restorePlacement(screen);
        QCOMPARE(w.size(), QSize(1280, 800));
    }
    {
        // A damaged value gives the default placement, not a broken window.
        QSettings settings(ini, QSettings::IniFormat);
        settings.setValue("Window/Width", "wide");
        settings.sync();
    }
    TMainForm w({"vesotrek", "-1"});
    QCOMPARE(w.runStartup(), TMainForm::StartupResult::Ready);
    w.restorePlacement(screen);
    QCOMPARE(w.size(), QSize(1280, 800));
}

// Mode 0 has a help document of its own: an index whose links reach every other document.
void TestLayout::helpIndexListsEveryDocument()
{
    const QString programDir = QFileInfo(QStringLiteral(VESOTREK_APP_PATH)).absolutePath();
    const QString index = helpDocumentPath(WorkMode::FullStack, programDir);
    QVERIFY2(!index.isEmpty(), "no help index beside the program");
    QFile file(index);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QString html = QString::fromUtf8(file.readAll());
    QSet<QString> linked;
    for (const QRegularExpressionMatch &m : QRegularExpression(QStringLiteral("href=\"([^\"]+)\"")).globalMatch(html))
        linked << m.captured(1);
    for (int m = 1; m <= 6; ++m) {
        const QString document = helpDocumentPath(static_cast<WorkMode>(m), programDir);
        QVERIFY(!document.isEmpty());
        QVERIFY2(linked.contains(QFileInfo(document).fileName()), qPrintable(QFileInfo(document).fileName()));
    }
    for (const QString &link : std::as_const(linked))
        QVERIFY2(QFileInfo::exists(QFileInfo(index).dir().filePath(link)), qPrintable(link));
}

// A help button that silently did nothing (mode 0 had no document): a missing document is said.
void TestLayout::missingHelpDocumentIsSaid()
{
    TMainForm w({"vesotrek", "-0"});
    QCOMPARE(w.runStartup(), TMainForm::StartupResult::Ready);
    // The test program's folder holds no help documents.
    QVERIFY(TMainForm::helpDocumentPath(WorkMode::FullStack).isEmpty());
    w.showHelp();
    const QList<MessageBox::Shown> shown = MessageBox::takeShown();
    QCOMPARE(shown.size(), 1);
    QCOMPARE(shown.first().kind, MessageBox::Error);
    QCOMPARE(shown.first().caption, QStringLiteral("Справка"));
}

QTEST_MAIN(TestLayout)
#include "tst_layout.moc"
