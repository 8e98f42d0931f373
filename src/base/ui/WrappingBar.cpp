#include "base/ui/WrappingBar.h"

#include <QBoxLayout>
#include <QResizeEvent>

namespace {
constexpr int kGroupGap = 12; // between the groups standing in one row
constexpr int kRowGap = 2;    // between the rows
} // namespace

WrappingBar::WrappingBar(QWidget *parent) : QWidget(parent)
{
    m_rows = new QBoxLayout(QBoxLayout::LeftToRight, this);
    m_rows->setContentsMargins(4, 2, 4, 2);
    m_rows->setSpacing(kGroupGap);
    m_leading = new QHBoxLayout;
    m_trailing = new QHBoxLayout;
    m_rows->addLayout(m_leading);
    m_rows->addLayout(m_trailing, 1);
}

bool WrappingBar::inOneRow() const
{
    return m_rows->direction() == QBoxLayout::LeftToRight;
}

int WrappingBar::oneRowWidth() const
{
    const QMargins margins = m_rows->contentsMargins();
    return margins.left() + m_leading->minimumSize().width() + kGroupGap + m_trailing->minimumSize().width()
           + margins.right();
}

QSize WrappingBar::minimumSizeHint() const
{
    // The width of the wider group (the bar wraps below the width of both); the height of the
    // rows as they stand now.
    const QMargins margins = m_rows->contentsMargins();
    const int width =
        margins.left() + qMax(m_leading->minimumSize().width(), m_trailing->minimumSize().width()) + margins.right();
    return QSize(width, m_rows->minimumSize().height());
}

void WrappingBar::arrange(int width)
{
    const QBoxLayout::Direction wanted = width >= oneRowWidth() ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom;
    if (m_rows->direction() == wanted)
        return;
    m_rows->setDirection(wanted);
    m_rows->setSpacing(wanted == QBoxLayout::LeftToRight ? kGroupGap : kRowGap);
    // The height changes with the number of rows.
    updateGeometry();
}

void WrappingBar::resizeEvent(QResizeEvent *event)
{
    arrange(event->size().width());
    QWidget::resizeEvent(event);
}

bool WrappingBar::event(QEvent *event)
{
    // A control shown or hidden changes what one row needs at the same width.
    if (event->type() == QEvent::LayoutRequest)
        arrange(width());
    return QWidget::event(event);
}
