#pragma once

#include "base/InstanceLock.h"
#include "base/WorkMode.h"
#include "base/ui/PageHost.h"

#include <QMainWindow>
#include <QTimer>

class AuditPage;
class CataloguePage;
class ExpressPage;
class Page;
class PageControl;
class ProgressPanel;
class QToolButton;
class ArchivePage;
class ReportsPage;
class ScalesPage;
class Spinner;
class StatusPage;

// The main window: composes the pages, the progress panel, the spinner and the help command,
// runs start-up and shut-down and the page-change handler. The pages do their own work.
class TMainForm : public QMainWindow, public PageHost
{
    Q_OBJECT
public:
    explicit TMainForm(const QStringList &arguments, QWidget *parent = nullptr);
    ~TMainForm() override;

    enum class StartupResult { Ready, AlreadyRunning, Stopped, Failed };
    // The start-up sequence. AlreadyRunning, Stopped (the database file cannot be used now): the
    // message was shown and the process should end.
    // Failed: the error was shown and the window opens as far as it was set up.
    StartupResult runStartup();

    WorkMode workMode() const { return m_mode; }
    PageControl *pageControl() const { return m_pageControl; }
    ProgressPanel *progressPanel() const { return m_progress; }

    ScalesPage *scalesPage() const { return m_scales; }
    CataloguePage *tasksPage() const { return m_tasks; }
    ReportsPage *reportsPage() const { return m_reports; }
    CataloguePage *goodsPage() const { return m_goods; }
    CataloguePage *operatorsPage() const { return m_operators; }
    ExpressPage *expressPage() const { return m_express; }
    StatusPage *statusPage() const { return m_status; }
    AuditPage *auditPage() const { return m_audit; }

    // What the pages take from the window.
    Spinner *spinner() override { return m_spinner; }
    Progress &progress() override;
    // The help command: opens the work mode's help document beside the executable.
    void showHelp() override;
    void showPage(Page *page) override;
    void commitAllPendingEdits() override;

    static QString helpDocumentPath(WorkMode mode);

    // The smallest size at which every page of the work mode shows its captions, counters and
    // titles whole; the window cannot be made smaller.
    static constexpr QSize kDesignMinimumSize{1024, 600};
    // Opens the window where it was when it last closed in this work mode, or at a size that
    // fits the screen (the available area given, or that of the screen the window is on).
    void restorePlacement();
    void restorePlacement(const QRect &available);

protected:
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void buildWindow();
    void applyWorkModePages(bool scalesRegistered);
    void enforceMinimumSize();
    void updateHelpPanel();
    void savePlacement();
    void onPageChanged(Page *previous, Page *current);
    void shutdown();

    QStringList m_arguments;
    WorkMode m_mode = WorkMode::UploadGoods;
    InstanceLock m_instanceLock;
    PageControl *m_pageControl = nullptr;
    ProgressPanel *m_progress = nullptr;
    Spinner *m_spinner = nullptr;
    QWidget *m_helpPanel = nullptr;
    QToolButton *m_helpButton = nullptr;
    bool m_helpPanelInMode = false; // the work mode shows the window's own help button
    QList<Page *> m_modePages;      // the pages this work mode can show
    bool m_wasShown = false;
    QTimer m_minimumSizeLater;
    QTimer m_startupTimer; // mode 2: shows the reports page 100 ms after the window appears
    bool m_startupTimerUsed = false;
    bool m_shutDown = false;

    ScalesPage *m_scales = nullptr;
    CataloguePage *m_tasks = nullptr;
    ReportsPage *m_reports = nullptr;
    CataloguePage *m_goods = nullptr;
    CataloguePage *m_operators = nullptr;
    ArchivePage *m_archive = nullptr;
    ExpressPage *m_express = nullptr;
    StatusPage *m_status = nullptr;
    AuditPage *m_audit = nullptr;
};
