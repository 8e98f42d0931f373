/*
 * Shows pages in a stack under a tab row made of a separate QTabBar and a QStackedWidget, so a
 * page's tab can be hidden while the page stays in the stack and can still be made current.
 * m_pages and m_tabs are parallel lists holding every page and its caption, icon and visibility.
 * m_tabPages holds only the pages with visible tabs, in tab order, and rebuildTabs remakes it and
 * the bar after each change of visibility or current page. Tab clicks and the keyboard shortcuts
 * all go through setCurrentPage, which alone emits currentPageChanged(previous, current).
 */
#include "shell/PageControl.h"

#include "base/ui/Page.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QShortcut>
#include <QStackedWidget>
#include <QTabBar>
#include <QVBoxLayout>

PageControl::PageControl(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("PageControl"));
    setAccessibleName(QStringLiteral("Страницы"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // The tab row: the tabs at the left, the corner widget (when there is one) at the right.
    m_tabRow = new QWidget(this);
    m_tabRow->setObjectName(QStringLiteral("PageControlTabRow"));
    auto *row = new QHBoxLayout(m_tabRow);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    m_tabBar = new QTabBar(m_tabRow);
    m_tabBar->setObjectName(QStringLiteral("PageControlTabs"));
    m_tabBar->setDocumentMode(true);
    m_tabBar->setExpanding(false);
    // Bottom alignment keeps the tabs on the row's lower edge when the corner widget is taller;
    // the stretch after them pushes the corner widget to the right end.
    row->addWidget(m_tabBar, 0, Qt::AlignBottom);
    row->addStretch(1);
    m_stack = new QStackedWidget(this);
    layout->addWidget(m_tabRow);
    layout->addWidget(m_stack, 1);
    connect(m_tabBar, &QTabBar::currentChanged, this, [this](int index) {
        // While rebuildTabs removes and re-adds tabs the bar emits currentChanged on its own;
        // m_rebuilding drops those signals, which would otherwise switch pages. An empty bar
        // reports -1.
        if (!m_rebuilding && index >= 0 && index < m_tabPages.size())
            setCurrentPage(m_tabPages.at(index));
    });
    // The keys of every tabbed window, wherever the focus is in it.
    const auto addPageKey = [this](const QKeySequence &keys, int step) {
        auto *shortcut = new QShortcut(keys, this);
        // A QShortcut's default context is its window, so the keys work wherever the focus is in
        // it.
        connect(shortcut, &QShortcut::activated, this, [this, step] { showNeighbourPage(step); });
    };
    addPageKey(QKeySequence(Qt::CTRL | Qt::Key_Tab), 1);
    addPageKey(QKeySequence(Qt::CTRL | Qt::Key_PageDown), 1);
    // Shift+Tab arrives as Backtab; the shortcut map also tries it as Shift+Tab.
    addPageKey(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Tab), -1);
    addPageKey(QKeySequence(Qt::CTRL | Qt::Key_PageUp), -1);
}

void PageControl::showNeighbourPage(int step)
{
    const int count = int(m_tabPages.size());
    if (count == 0)
        return;
    const int current = int(m_tabPages.indexOf(currentPage()));
    // The steps wrap both ways: with three tabs, current 0 and step -1 give (-1 % 3 + 3) % 3 = 2.
    // A current page without a visible tab goes to the first tab.
    const int next = current < 0 ? 0 : ((current + step) % count + count) % count;
    setCurrentPage(m_tabPages.at(next));
}

void PageControl::addPage(Page *page, const QString &caption, const QIcon &icon)
{
    m_pages.append(page);
    // The entry sits at the same index as its page in m_pages; a new page's tab starts visible.
    m_tabs.append({caption, icon, true});
    m_stack->addWidget(page);
    rebuildTabs();
}

void PageControl::setTabVisible(Page *page, bool visible)
{
    const int index = int(m_pages.indexOf(page));
    // Unknown pages and calls that change nothing return without a rebuild.
    if (index < 0 || m_tabs[index].visible == visible)
        return;
    m_tabs[index].visible = visible;
    rebuildTabs();
}

bool PageControl::isTabVisible(Page *page) const
{
    const int index = int(m_pages.indexOf(page));
    return index >= 0 && m_tabs.at(index).visible;
}

void PageControl::setCurrentPage(Page *page)
{
    Page *previous = currentPage();
    // The same page or one never added emits nothing.
    if (page == previous || !m_pages.contains(page))
        return;
    m_stack->setCurrentWidget(page);
    // The rebuild moves the bar's selection to the new page when the change did not come from a
    // click.
    rebuildTabs();
    emit currentPageChanged(previous, page);
}

Page *PageControl::currentPage() const
{
    // Null while the stack is empty.
    return qobject_cast<Page *>(m_stack->currentWidget());
}

void PageControl::rebuildTabs()
{
    m_rebuilding = true;
    while (m_tabBar->count() > 0)
        m_tabBar->removeTab(0);
    m_tabPages.clear();
    for (int i = 0; i < m_pages.size(); ++i) {
        if (!m_tabs.at(i).visible)
            continue;
        m_tabBar->addTab(m_tabs.at(i).icon, m_tabs.at(i).caption);
        m_tabPages.append(m_pages.at(i));
    }
    // The bar's selection is set only when the current page has a visible tab.
    const int current = int(m_tabPages.indexOf(currentPage()));
    if (current >= 0)
        m_tabBar->setCurrentIndex(current);
    m_tabBar->setVisible(!m_tabPages.isEmpty());
    m_rebuilding = false;
    updateTabRow();
}

void PageControl::setCornerWidget(QWidget *widget)
{
    if (m_corner)
        m_corner->removeEventFilter(this);
    m_corner = widget;
    if (widget) {
        // Reparented into the tab row and added after the stretch, so it sits at the right end.
        widget->setParent(m_tabRow);
        static_cast<QHBoxLayout *>(m_tabRow->layout())->addWidget(widget);
        widget->installEventFilter(this);
    }
    updateTabRow();
}

void PageControl::updateTabRow()
{
    // Without tabs and without a corner widget the row takes no room at all.
    const bool corner = m_corner && !m_corner->isHidden();
    m_tabRow->setVisible(!m_tabPages.isEmpty() || corner);
}

bool PageControl::eventFilter(QObject *watched, QEvent *event)
{
    // ShowToParent and HideToParent come when the corner widget itself is shown or hidden, and
    // isHidden tests only that explicit state, so the row's visibility follows even while the
    // control is off screen.
    if (watched == m_corner && (event->type() == QEvent::ShowToParent || event->type() == QEvent::HideToParent))
        updateTabRow();
    return QWidget::eventFilter(watched, event);
}
