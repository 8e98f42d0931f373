#pragma once

// A stand-in for the main window in page tests: a plain window with the real spinner and
// progress panel, settable answers for the rest, and a record of what the page asked for. A
// page built over it runs without the main window, its page control or the other pages.
#include "base/ui/Page.h"
#include "base/ui/PageHost.h"
#include "base/ui/ProgressPanel.h"
#include "base/ui/Spinner.h"

#include <QList>
#include <QStackedLayout>
#include <QWidget>

#include <memory>

class FakePageHost : public PageHost
{
public:
    FakePageHost() : m_window(std::make_unique<QWidget>())
    {
        m_window->resize(1024, 600);
        m_stack = new QStackedLayout(m_window.get());
        m_spinner = new Spinner(m_window.get());
        m_spinner->hide();
        m_progress = new ProgressPanel(m_window.get(), m_window.get());
    }
    ~FakePageHost() override
    {
        // The pages go before the window's spinner and panel they may still point to.
        for (Page *page : std::as_const(m_pages))
            delete page;
    }

    // Puts a page into the window, one page shown at a time as in the main window's page
    // control; the host owns it. The first page added is the one shown.
    template <typename P>
    P *addPage(P *page)
    {
        m_stack->addWidget(page);
        m_pages << page;
        return page;
    }
    // Shows a page the way a click on its tab does: the page left saves its pending edits, the
    // page shown is entered.
    void enterPage(Page *page)
    {
        if (auto *previous = qobject_cast<Page *>(m_stack->currentWidget()); previous && previous != page)
            previous->commitPendingEdits();
        m_stack->setCurrentWidget(page);
        page->pageEntered();
    }
    QWidget *window() const { return m_window.get(); }
    ProgressPanel *progressPanel() const { return m_progress; }

    Spinner *spinner() override { return m_spinner; }
    Progress &progress() override { return *m_progress; }
    void showHelp() override { ++helpRequests; }
    void showPage(Page *page) override
    {
        shownPage = page;
        if (m_pages.contains(page) && m_stack->currentWidget() != page)
            enterPage(page);
    }
    void commitAllPendingEdits() override
    {
        ++commitRequests;
        for (Page *page : std::as_const(m_pages))
            page->commitPendingEdits();
    }

    // What the page asked for.
    int helpRequests = 0;
    int commitRequests = 0;
    Page *shownPage = nullptr;

private:
    std::unique_ptr<QWidget> m_window;
    QStackedLayout *m_stack = nullptr;
    QList<Page *> m_pages;
    Spinner *m_spinner = nullptr;
    ProgressPanel *m_progress = nullptr;
};

#include "base/AppContext.h"
#include "base/DataFolder.h"
#include "db/Database.h"
#include "db/Workspace.h"

// What the window's start-up does before its pages start: the work mode's data folder (under
// the test's temporary app data), its settings, logs and database. Pages then start themselves
// with startup(), applyWorkMode() and, for the page shown first, pageEntered().
class PageTestDatabase
{
public:
    explicit PageTestDatabase(WorkMode mode)
    {
        const QString folder = dataFolderFor(mode);
        ensureDataFolder(folder);
        openWorkspace(mode, folder, WorkspaceStart::Fresh);
    }
    ~PageTestDatabase()
    {
        AppContext &ctx = appContext();
        ctx.startupDone = false;
        ctx.statusRefreshPaused = false;
        Db::closeMainConnection();
    }
    PageTestDatabase(const PageTestDatabase &) = delete;
    PageTestDatabase &operator=(const PageTestDatabase &) = delete;
};

#include "TestSupport.h"

// One page started on a fake host over a fresh temporary data folder and test database, as the
// window starts it in a work mode; its controls are found by object name.
template <typename P>
class PageOnHost
{
public:
    explicit PageOnHost(WorkMode mode) : m_db(mode)
    {
        m_page = m_host.addPage(new P(&m_host));
        m_page->startup();
        m_page->applyWorkMode(mode);
        appContext().startupDone = true;
        m_host.window()->show();
    }
    PageOnHost(const PageOnHost &) = delete;
    PageOnHost &operator=(const PageOnHost &) = delete;

    P *page() const { return m_page; }
    FakePageHost &host() { return m_host; }
    // A control of the window; a test that names one the window lacks stops at once.
    template <typename T>
    T *child(const QString &name)
    {
        T *w = m_host.window()->findChild<T *>(name);
        if (!w)
            qFatal("no control %s", qPrintable(name));
        return w;
    }

private:
    TempAppData m_tmp; // first: the database lives in its folder
    PageTestDatabase m_db;
    FakePageHost m_host;
    P *m_page = nullptr;
};
