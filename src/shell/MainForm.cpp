#include "shell/MainForm.h"

#include "archive/WorkstationArchive.h"
#include "archive/ui/ArchivePage.h"
#include "audit/AuditTrail.h"
#include "audit/ui/AuditPage.h"
#include "base/AppContext.h"
#include "base/Clock.h"
#include "base/DataFolder.h"
#include "base/Error.h"
#include "base/InstallPaths.h"
#include "base/Log.h"
#include "base/Version.h"
#include "base/ui/MessageBox.h"
#include "base/ui/Page.h"
#include "shell/AboutDialog.h"
#include "shell/PageControl.h"
#include "shell/WindowPlacement.h"
#include "base/ui/ProgressPanel.h"
#include "base/ui/Spinner.h"
#include "catalogue/ui/CataloguePages.h"
#include "db/Database.h"
#include "db/Workspace.h"
#include "journal/ui/ExpressPage.h"
#include "journal/ui/ReportsPage.h"
#include "sheet/ui/SpreadsheetUi.h"
#include "scales/ui/ScalesPage.h"
#include "scales/ScalesRegister.h"
#include "scales/StatusPoll.h"
#include "scales/ui/StatusPage.h"

#include <QApplication>
#include <QCloseEvent>
#include <QElapsedTimer>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QScreen>
#include <QStyle>
#include <QTabBar>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

TMainForm::TMainForm(const QStringList &arguments, QWidget *parent) : QMainWindow(parent), m_arguments(arguments)
{
    setObjectName(QStringLiteral("MainForm"));
    SpreadsheetUi::installOpener(this);
    buildWindow();
}

TMainForm::~TMainForm()
{
    shutdown();
    // The pages' views hold the connection; they go first so it can be removed cleanly.
    delete takeCentralWidget();
    Db::closeMainConnection();
    Archive::closeWorkstationArchive();
}

void TMainForm::buildWindow()
{
    setMinimumSize(kDesignMinimumSize);
    resize(kDesignMinimumSize);
    QFont font(QStringLiteral("Tahoma"), 8);
    setFont(font);

    auto *central = new QWidget(this);
    auto *layout = new QVBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    m_pageControl = new PageControl(central);
    m_pageControl->tabBar()->setStyleSheet(QStringLiteral("QTabBar::tab:selected { font-weight: bold; }"));
    layout->addWidget(m_pageControl);
    setCentralWidget(central);

    m_spinner = new Spinner(central);

    const QStyle *st = style();
    m_scales = new ScalesPage(this);
    m_tasks = makeTasksPage(this);
    m_reports = new ReportsPage(this);
    m_archive = new ArchivePage(this);
    m_goods = makeGoodsPage(this);
    m_operators = makeOperatorsPage(this);
    m_express = new ExpressPage(this);
    m_status = new StatusPage(this);
    m_audit = new AuditPage(this);
    m_pageControl->addPage(m_scales, QStringLiteral("Весы"), st->standardIcon(QStyle::SP_ComputerIcon));
    m_pageControl->addPage(m_tasks, QStringLiteral("Задания"), st->standardIcon(QStyle::SP_FileDialogDetailedView));
    m_pageControl->addPage(m_reports, QStringLiteral("Отчеты"), st->standardIcon(QStyle::SP_FileDialogContentsView));
    m_pageControl->addPage(m_archive, QStringLiteral("Архив"), st->standardIcon(QStyle::SP_DriveHDIcon));
    m_pageControl->addPage(m_goods, QStringLiteral("Товары"), st->standardIcon(QStyle::SP_DirIcon));
    m_pageControl->addPage(m_operators, QStringLiteral("Операторы"), st->standardIcon(QStyle::SP_DirHomeIcon));
    m_pageControl->addPage(m_express, QStringLiteral("Экспресс"), st->standardIcon(QStyle::SP_FileIcon));
    m_pageControl->addPage(m_status, QStringLiteral("Статус"), st->standardIcon(QStyle::SP_DriveNetIcon));
    m_pageControl->addPage(m_audit, QStringLiteral("Журнал действий"), st->standardIcon(QStyle::SP_FileDialogInfoView));
    // The pages' own help buttons offer the About box too: the help panel is hidden in modes 2, 3, 5.
    for (const char *name : {"RzToolButton4", "RzToolButton5", "ScalesStatusHelpButton"})
        if (auto *button = findChild<QToolButton *>(QLatin1String(name)))
            AboutDialog::addToHelpButton(button);
    // Before start-up changes anything, the status page is the one shown.
    m_pageControl->setCurrentPage(m_status);

    m_progress = new ProgressPanel(m_pageControl, central);

    // The help panel has its own room at the right end of the tab row: it never lies over a tab,
    // a grid or a button of the page below.
    m_helpPanel = new QWidget(central);
    m_helpPanel->setObjectName(QStringLiteral("HelpPanel"));
    m_helpPanel->setAccessibleName(QStringLiteral("Справка"));
    auto *helpLayout = new QVBoxLayout(m_helpPanel);
    helpLayout->setContentsMargins(2, 1, 4, 1);
    m_helpButton = new QToolButton(m_helpPanel);
    m_helpButton->setObjectName(QStringLiteral("HelpButton"));
    m_helpButton->setText(QStringLiteral("Справка"));
    m_helpButton->setToolTip(QStringLiteral("Справка"));
    m_helpButton->setIcon(st->standardIcon(QStyle::SP_DialogHelpButton));
    m_helpButton->setIconSize(QSize(16, 16));
    m_helpButton->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_helpButton->setAutoRaise(true);
    helpLayout->addWidget(m_helpButton);
    m_pageControl->setCornerWidget(m_helpPanel);
    connect(m_helpButton, &QToolButton::clicked, this, &TMainForm::showHelp);
    AboutDialog::addToHelpButton(m_helpButton);

    m_startupTimer.setObjectName(QStringLiteral("StartupTimer"));
    m_startupTimer.setInterval(100);
    connect(&m_startupTimer, &QTimer::timeout, this, [this] {
        m_startupTimer.stop();
        m_pageControl->show();
        m_pageControl->setCurrentPage(m_reports);
    });

    connect(m_pageControl, &PageControl::currentPageChanged, this, &TMainForm::onPageChanged);

    // A page whose layout changes (a longer counter or title, controls shown or hidden) may need
    // a wider window: the least size follows, once the changes of the moment are all made.
    m_minimumSizeLater.setSingleShot(true);
    m_minimumSizeLater.setInterval(0);
    connect(&m_minimumSizeLater, &QTimer::timeout, this, &TMainForm::enforceMinimumSize);
    m_modePages = m_pageControl->pages();
    for (Page *page : std::as_const(m_modePages))
        page->installEventFilter(this);
    enforceMinimumSize();
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

TMainForm::StartupResult TMainForm::runStartup()
{
    AppContext &ctx = appContext();
    // The spinner is hidden until a wait needs it.
    m_spinner->stopAndHide();
    m_mode = workModeFromArguments(m_arguments);
    ctx.mode = m_mode;
    const WorkModeInfo &info = workModeInfo(m_mode);
    try {
        ctx.dataFolder = dataFolderFor(m_mode);
        if (!ensureDataFolder(ctx.dataFolder))
            throw VesotrekError(QStringLiteral("Не удалось создать папку данных %1").arg(ctx.dataFolder));
        // The application's name also names the instance lock below.
        QGuiApplication::setApplicationDisplayName(QLatin1String(info.instanceName));
        // One process per work mode: two would share one data folder and one database.
        if (m_instanceLock.isAlreadyRunning(ctx.dataFolder, QLatin1String(info.instanceName))) {
            MessageBox::error(this, QStringLiteral("Ошибка запуска программы"), QStringLiteral("Программа уже запущена"));
            return StartupResult::AlreadyRunning;
        }
        // Settings, logs emptied, and the database: missing tables, connection, clean-up and the
        // version check; a rebuilt file's predecessor is kept, and the user hears of a damaged
        // one once the window is up.
        const Db::StartupDatabase database = openWorkspace(m_mode, ctx.dataFolder, WorkspaceStart::Fresh);
        if (!database.backup.isEmpty())
            qInfo("The old database was moved aside to %s", qPrintable(database.backup));
        if (const QString note = database.userMessage(); !note.isEmpty())
            QTimer::singleShot(0, this, [this, note] { MessageBox::error(this, Db::kDamagedDatabaseCaption, note); });
        // The archive is held to the same rules as the database: a damaged file is moved aside and
        // said so, a locked one is named and left alone, and the window does not start.
        if (Archive::modeImportsJournals(m_mode)) {
            const Archive::ArchiveStartup archive = Archive::openWorkstationArchive(Clock::now().date(), *m_progress);
            if (!archive.message.isEmpty())
                QTimer::singleShot(0, this, [this, note = archive.message] {
                    MessageBox::error(this, QStringLiteral("Архив"), note);
                });
            if (archive.purged && archive.purged->rows > 0)
                WriteLog(Archive::purgeText(*archive.purged));
        }
        // The audit trail lives in the workstation's archive; the window works on without it,
        // and says so, when that file cannot be used.
        try {
            Audit::openWorkstationTrail(workModeNumber(m_mode));
        } catch (const VesotrekError &error) {
            const QString text = error.text() + QStringLiteral("\n\nДействия этого сеанса не попадут в журнал действий.");
            QTimer::singleShot(0, this,
                               [this, text] { MessageBox::error(this, QStringLiteral("Журнал действий"), text); });
        }
        // Each page opens its tables and sets up its controls, now that the database is open.
        for (Page *page : m_pageControl->pages())
            page->startup();
        // The work mode's tabs and active page: with no scale registered the register comes first.
        const bool scalesRegistered = ScalesRegister::count(Db::mainConnection()) > 0;
        applyWorkModePages(scalesRegistered);
        setWindowTitle(mainWindowCaption(info.captionPart, GetVersionText()));
    } catch (const Archive::ArchiveUnavailable &error) {
        MessageBox::error(this, QStringLiteral("Ошибка запуска программы"), error.text());
        return StartupResult::Stopped;
    } catch (const Db::DatabaseUnavailable &error) {
        // A file another program holds (or the disk cannot read) is left alone: nothing runs.
        MessageBox::error(this, QStringLiteral("Ошибка запуска программы"), error.text());
        return StartupResult::Stopped;
    } catch (const VesotrekError &error) {
        MessageBox::error(this, QStringLiteral("Ошибка"), error.text());
        return StartupResult::Failed;
    } catch (const std::exception &error) {
        MessageBox::error(this, QStringLiteral("Ошибка"), QString::fromLocal8Bit(error.what()));
        return StartupResult::Failed;
    }
    // From here on the pages may talk to scales and the shut-down saves their edits.
    ctx.startupDone = true;
    return StartupResult::Ready;
}

void TMainForm::applyWorkModePages(bool scalesRegistered)
{
    // Hidden in every mode: the express page's tab.
    for (Page *page : m_pageControl->pages())
        m_pageControl->setTabVisible(page, false);

    QList<Page *> tabs;
    Page *active = m_scales;
    switch (m_mode) {
    case WorkMode::FullStack:
        tabs = {m_scales, m_tasks, m_reports, m_archive, m_goods, m_operators, m_status, m_audit};
        active = scalesRegistered ? static_cast<Page *>(m_status) : m_scales;
        break;
    case WorkMode::UploadGoods:
        tabs = {m_scales, m_goods, m_audit};
        active = scalesRegistered ? static_cast<Page *>(m_goods) : m_scales;
        break;
    case WorkMode::DownloadJournal:
        // The page control stays hidden until the start-up timer shows the reports page.
        m_pageControl->hide();
        active = nullptr;
        break;
    case WorkMode::MakeReport:
        active = m_express;
        break;
    case WorkMode::UploadTask:
        tabs = {m_scales, m_tasks, m_audit};
        active = scalesRegistered ? static_cast<Page *>(m_tasks) : m_scales;
        break;
    case WorkMode::ScalesStatus:
        active = m_status;
        break;
    case WorkMode::UploadOperators:
        tabs = {m_scales, m_operators, m_audit};
        active = scalesRegistered ? static_cast<Page *>(m_operators) : m_scales;
        break;
    }
    for (Page *page : std::as_const(tabs))
        m_pageControl->setTabVisible(page, true);
    m_helpPanelInMode =
        m_mode != WorkMode::DownloadJournal && m_mode != WorkMode::MakeReport && m_mode != WorkMode::ScalesStatus;
    for (Page *page : m_pageControl->pages())
        page->applyWorkMode(m_mode);
    // The pages the mode can show decide how small the window may be.
    m_modePages = tabs;
    if (m_mode == WorkMode::DownloadJournal)
        m_modePages << m_reports;
    if (active && !m_modePages.contains(active))
        m_modePages << active;
    // A page not shown yet keeps the sizes its controls had when they were made: start-up has
    // changed captions and hidden controls since, so every size is asked afresh once.
    for (Page *page : std::as_const(m_modePages))
        for (QWidget *widget : page->findChildren<QWidget *>())
            widget->updateGeometry();
    enforceMinimumSize();
    // The status page is the one shown before start-up; when it stays the active page it is
    // entered all the same, so its first poll cycle starts (and with it the periodic refresh).
    if (active && m_pageControl->currentPage() == active)
        active->pageEntered();
    else if (active)
        m_pageControl->setCurrentPage(active);
    updateHelpPanel();
}

void TMainForm::updateHelpPanel()
{
    // One "Справка" per page: the reports, express and status pages carry their own in their
    // tool bars, so there the window's button steps aside.
    const Page *current = m_pageControl->currentPage();
    const bool pageHasOwn = current == m_reports || current == m_express || current == m_status;
    m_helpPanel->setVisible(m_helpPanelInMode && !pageHasOwn);
}

void TMainForm::enforceMinimumSize()
{
    // Each page's layout knows the room its captions, counters and titles need; the window
    // takes the largest of the mode's pages, and never less than the design minimum.
    QSize pages;
    for (Page *page : std::as_const(m_modePages))
        pages = pages.expandedTo(page->minimumSizeHint());
    // The tab row shows every tab whole beside the help button.
    const QSize tabs = m_pageControl->tabBar()->sizeHint();
    const QSize help = m_helpPanel->sizeHint();
    const int width = qMax(pages.width(), tabs.width() + help.width());
    const int height = pages.height() + qMax(tabs.height(), help.height());
    setMinimumSize(kDesignMinimumSize.expandedTo(QSize(width, height)));
}

void TMainForm::onPageChanged(Page *previous, Page *current)
{
    if (previous)
        previous->commitPendingEdits();
    updateHelpPanel();
    // The page now shown has laid itself out afresh.
    m_minimumSizeLater.start();
    if (current)
        current->pageEntered();
}

bool TMainForm::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::LayoutRequest && m_modePages.contains(qobject_cast<Page *>(watched)))
        m_minimumSizeLater.start();
    return QMainWindow::eventFilter(watched, event);
}

void TMainForm::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    m_wasShown = true;
    if (m_mode == WorkMode::DownloadJournal && !m_startupTimerUsed && appContext().startupDone) {
        m_startupTimerUsed = true;
        m_startupTimer.start();
    }
}

void TMainForm::restorePlacement()
{
    std::optional<WindowPlacement> saved;
    if (const AppSettings *settings = appContext().settings.get())
        if (const auto geometry = settings->windowGeometry())
            saved = WindowPlacement{geometry->rect, geometry->maximized};
    // The screen the saved window was on, when it is still there; else the main screen.
    const QScreen *screen = saved ? QGuiApplication::screenAt(saved->rect.center()) : nullptr;
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    restorePlacement(screen ? screen->availableGeometry() : QRect());
}

void TMainForm::restorePlacement(const QRect &available)
{
    std::optional<WindowPlacement> saved;
    if (const AppSettings *settings = appContext().settings.get())
        if (const auto geometry = settings->windowGeometry())
            saved = WindowPlacement{geometry->rect, geometry->maximized};
    const WindowPlacement placement = initialWindowPlacement(saved, available, minimumSize());
    setGeometry(placement.rect);
    if (placement.maximized)
        setWindowState(windowState() | Qt::WindowMaximized);
}

void TMainForm::savePlacement()
{
    AppSettings *settings = appContext().settings.get();
    if (!settings || !m_wasShown)
        return;
    // The normal geometry, so a maximised window comes back maximised over its normal size.
    const QRect normal = normalGeometry().isValid() ? normalGeometry() : geometry();
    settings->setWindowGeometry({normal, isMaximized()});
}

QString TMainForm::helpDocumentPath(WorkMode mode)
{
    return ::helpDocumentPath(mode);
}

void TMainForm::showHelp()
{
    const QString path = helpDocumentPath(m_mode);
    // A help button that silently does nothing leaves the user guessing: say what is missing.
    if (path.isEmpty() || !QFileInfo::exists(path)) {
        MessageBox::error(this, QStringLiteral("Справка"), QStringLiteral("Не найден файл справки."));
        return;
    }
    if (!QDesktopServices::openUrl(QUrl::fromLocalFile(path)))
        MessageBox::error(this, QStringLiteral("Справка"),
                          QStringLiteral("Не удалось открыть файл справки %1.").arg(QDir::toNativeSeparators(path)));
}

Progress &TMainForm::progress()
{
    return *m_progress;
}

void TMainForm::showPage(Page *page)
{
    m_pageControl->setCurrentPage(page);
}

void TMainForm::commitAllPendingEdits()
{
    for (Page *page : m_pageControl->pages())
        page->commitPendingEdits();
}

void TMainForm::closeEvent(QCloseEvent *event)
{
    shutdown();
    event->accept();
}

void TMainForm::shutdown()
{
    if (m_shutDown)
        return;
    m_shutDown = true;
    AppContext &ctx = appContext();
    savePlacement();
    // No new status cycle; a running one delivers its results before the database closes. What
    // it still waits for after two seconds is cut short, whatever the scales do.
    ctx.statusRefreshPaused = true;
    if (ctx.statusRefreshBusy) {
        SpinnerGuard spinner(m_spinner, m_status->statusGrid());
        QElapsedTimer waited;
        waited.start();
        bool cut = false;
        while (ctx.statusRefreshBusy) {
            if (!cut && waited.elapsed() > 2000) {
                m_status->poller()->cancelRequests();
                cut = true;
            }
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
        }
    }
    if (ctx.startupDone)
        commitAllPendingEdits();
    Audit::closeTrail();
    Db::mainConnection().close();
    ctx.startupDone = false;
}
