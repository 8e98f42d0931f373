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
    // The page of the next (step 1) or previous (step -1) visible tab, round the row; nothing
    // without tabs. Ctrl+Tab and Ctrl+PgDown go forward, Ctrl+Shift+Tab and Ctrl+PgUp back.
    void showNeighbourPage(int step);
    QList<Page *> pages() const { return m_pages; }
    QTabBar *tabBar() const { return m_tabBar; }
    // A widget of the window's own at the right end of the tab row (the help panel). It takes
    // its own room there, so it never lies over a tab or over a page.
    void setCornerWidget(QWidget *widget);
    QWidget *cornerWidget() const { return m_corner; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

signals:
    void currentPageChanged(Page *previous, Page *current);

private:
    void rebuildTabs();
    void updateTabRow();

    struct TabInfo {
        QString caption;
        QIcon icon;
        bool visible = true;
    };
    QList<Page *> m_pages;
    QList<TabInfo> m_tabs;
    QList<Page *> m_tabPages; // page behind each tab of the bar
    QWidget *m_tabRow;
    QTabBar *m_tabBar;
    QWidget *m_corner = nullptr;
    QStackedWidget *m_stack;
    bool m_rebuilding = false;
};
