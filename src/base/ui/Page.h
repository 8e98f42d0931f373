#pragma once

#include "base/WorkMode.h"

#include <QWidget>

class PageHost;

// One working area of the main window. The window calls these hooks; everything a page does
// beyond them lives in the page itself and in its subsystem's core.
class Page : public QWidget
{
    Q_OBJECT
public:
    Page(PageHost *host, const QString &objectName);

    // Start-up, once the database is open: open the page's tables and set up its controls.
    virtual void startup() {}
    // Start-up: the work mode's own settings for this page.
    virtual void applyWorkMode(WorkMode) {}
    // The page-change handler, when this page becomes the one shown.
    virtual void pageEntered() {}
    // A changed row not yet saved is saved (page change and shut-down).
    virtual void commitPendingEdits() {}
    // The page's search field, which Ctrl+F goes to; none on a page without one.
    virtual QWidget *searchField() const { return nullptr; }

protected:
    PageHost *host() const { return m_host; }

private:
    PageHost *m_host;
};
