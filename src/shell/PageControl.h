#pragma once

#include <QWidget>

class QStackedWidget;
class QTabBar;
class Page;

// The pages of the main window. A page's tab can be hidden while the page stays the one shown,
// so the tab bar lists only the visible tabs and a stack shows the current page.
class PageControl : public QWidget
{
    Q_OBJECT
public:
    explicit PageControl(QWidget *parent);

    void addPage(Page *page, const QString &caption, const QIcon &icon);
    void setTabVisible(Page *page, bool visible);
    bool isTabVisible(Page *page) const;
    void setCurrentPage(Page *page);
    Page *currentPage() const;
    QList<Page *> pages() const { return m_pages; }
    QTabBar *tabBar() const { return m_tabBar; }

signals:
    void currentPageChanged(Page *previous, Page *current);

private:
    void rebuildTabs();

    struct TabInfo {
        QString caption;
        QIcon icon;
        bool visible = true;
    };
    QList<Page *> m_pages;
    QList<TabInfo> m_tabs;
    QList<Page *> m_tabPages; // page behind each tab of the bar
    QTabBar *m_tabBar;
    QStackedWidget *m_stack;
    bool m_rebuilding = false;
};
