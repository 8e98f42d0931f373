#include "base/ui/TabOrder.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QEvent>
#include <QPointer>

namespace TabOrder {

namespace {

void releaseTab(QObject *object)
{
    if (auto *grid = qobject_cast<QAbstractItemView *>(object))
        grid->setTabKeyNavigation(false);
}

// Every widget is polished once before it is first shown or measured: a grid made at any time
// is set up there, with no page or dialog having to remember it.
class TabReleaser : public QObject
{
public:
    explicit TabReleaser(QObject *parent) : QObject(parent) {}

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Polish)
            releaseTab(watched);
        return false;
    }
};

// A control Tab stops at; the edit inside a date or time field hands its focus to the field.
bool takesTab(const QWidget *widget)
{
    return (widget->focusPolicy() & Qt::TabFocus) == Qt::TabFocus && !widget->focusProxy();
}

// The area itself when it takes the focus, then its controls in the order Tab visits them now.
QList<QWidget *> controlsOf(QWidget *area)
{
    QList<QWidget *> controls;
    if (takesTab(area))
        controls << area;
    for (QWidget *w = area->nextInFocusChain(); w != area; w = w->nextInFocusChain())
        if (area->isAncestorOf(w) && takesTab(w))
            controls << w;
    return controls;
}

} // namespace

void letTabLeaveGrids()
{
    static QPointer<TabReleaser> installed;
    auto *app = qobject_cast<QApplication *>(QCoreApplication::instance());
    if (!app || installed)
        return;
    installed = new TabReleaser(app);
    app->installEventFilter(installed);
    for (QWidget *widget : QApplication::allWidgets())
        releaseTab(widget);
}

void runThrough(const QList<QWidget *> &areas)
{
    QList<QWidget *> order;
    for (QWidget *area : areas)
        order += controlsOf(area);
    for (qsizetype i = 1; i < order.size(); ++i)
        QWidget::setTabOrder(order.at(i - 1), order.at(i));
}

} // namespace TabOrder
