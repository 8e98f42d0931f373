/*
 * Keeps an empty date as a marker date at the field's minimum, shown as a blank through the
 * special value text, and converts it to and from a null QDate in date() and setDate(). Any input
 * that could edit or step the date is swallowed: on the inner line edit through an event filter,
 * and on the field through its own overrides. Left clicks, F4 and Alt+Down go to showCalendar(),
 * which builds the popup once in makePopup() and places it by the field. The calendar's clicks and
 * the two buttons all end in choose(), which sets the date, closes the popup and returns the
 * focus.
 */
#include "base/ui/DateField.h"

#include "base/Clock.h"

#include <QCalendarWidget>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>
#include <QWheelEvent>

namespace {

// The stand-in of an empty field: one day below the first day the calendar offers.
const QDate kEmptyStandIn(1752, 9, 14);

// The popup: Escape closes it as a click elsewhere does; Enter on one of its buttons presses it.
class CalendarPopup : public QFrame
{
public:
    // Qt::Popup makes Qt close the frame on a click outside it, and the owner as parent makes the
    // popup go with the field.
    explicit CalendarPopup(QWidget *owner) : QFrame(owner, Qt::Popup)
    {
        setObjectName(QStringLiteral("DateFieldPopup"));
        setAccessibleName(QStringLiteral("Календарь"));
        setFrameShape(QFrame::StyledPanel);
        setFrameShadow(QFrame::Raised);
    }

protected:
    void keyPressEvent(QKeyEvent *event) override
    {
        if (event->key() == Qt::Key_Escape) {
            close();
            return;
        }
        if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
            // Keys reach the frame only when the focused child left them unused, as a push button
            // does with Enter here.
            if (auto *button = qobject_cast<QPushButton *>(focusWidget())) {
                button->click();
                return;
            }
        }
        QFrame::keyPressEvent(event);
    }
};

} // namespace

DateField::DateField(QWidget *parent) : QDateEdit(parent)
{
    // The drop-down look of a field with a calendar; the calendar itself is ours (below).
    setCalendarPopup(true);
    // The marker date becomes the minimum, so QDateEdit accepts it and shows the special value
    // text in its place.
    setMinimumDate(kEmptyStandIn);
    // A single blank rather than an empty text, since QAbstractSpinBox treats an empty special
    // value text as having none.
    setSpecialValueText(QStringLiteral(" "));
    setContextMenuPolicy(Qt::NoContextMenu); // its "step" entries would change the date
    // Clicks and keys land on the inner edit first.
    lineEdit()->installEventFilter(this);
    // Read-only, so typed text cannot change the date even if a key got past the filter.
    lineEdit()->setReadOnly(true);
}

QDate DateField::date() const
{
    const QDate shown = QDateEdit::date();
    // Example: with the marker shown, date() gives QDate(), so the caller sees isNull() as true.
    return shown == kEmptyStandIn ? QDate() : shown;
}

void DateField::setDate(const QDate &date)
{
    // Any date on or before the marker, and any invalid date, empties the field; a later date is
    // set as given.
    QDateEdit::setDate(date.isValid() && date > kEmptyStandIn ? date : kEmptyStandIn);
}

bool DateField::isEmpty() const
{
    return QDateEdit::date() == kEmptyStandIn;
}

void DateField::clear()
{
    setDate(QDate());
}

void DateField::makePopup()
{
    // The popup and its children are made once and then reused; the accessors below call this, so
    // callers can reach them before the calendar was ever opened.
    if (m_popup)
        return;
    m_popup = new CalendarPopup(this);
    auto *layout = new QVBoxLayout(m_popup);
    layout->setContentsMargins(4, 4, 4, 4);
    m_calendar = new QCalendarWidget(m_popup);
    m_calendar->setObjectName(QStringLiteral("DateFieldCalendar"));
    // The accessible name is copied once, at creation; a later rename of the field does not reach
    // the calendar.
    m_calendar->setAccessibleName(accessibleName());
    // One day past the marker, so the calendar can never choose the date that means empty.
    m_calendar->setMinimumDate(kEmptyStandIn.addDays(1));
    m_calendar->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
    layout->addWidget(m_calendar);
    auto *buttons = new QHBoxLayout;
    m_today = new QPushButton(QStringLiteral("Сегодня"), m_popup);
    m_today->setObjectName(QStringLiteral("DateFieldTodayButton"));
    m_clear = new QPushButton(QStringLiteral("Очистить"), m_popup);
    m_clear->setObjectName(QStringLiteral("DateFieldClearButton"));
    buttons->addWidget(m_today);
    buttons->addStretch();
    buttons->addWidget(m_clear);
    layout->addLayout(buttons);

    // A single click and an activation (a double click or Enter on a day) both choose the day.
    connect(m_calendar, &QCalendarWidget::clicked, this, &DateField::choose);
    connect(m_calendar, &QCalendarWidget::activated, this, &DateField::choose);
    connect(m_today, &QPushButton::clicked, this, [this] { choose(Clock::now().date()); });
    // Clearing goes through choose() with a null date, which setDate() turns into the marker.
    connect(m_clear, &QPushButton::clicked, this, [this] { choose(QDate()); });
}

QFrame *DateField::calendarFrame()
{
    makePopup();
    return m_popup;
}

QCalendarWidget *DateField::calendar()
{
    makePopup();
    return m_calendar;
}

QPushButton *DateField::todayButton()
{
    makePopup();
    return m_today;
}

QPushButton *DateField::clearButton()
{
    makePopup();
    return m_clear;
}

void DateField::showCalendar()
{
    if (!isEnabled())
        return;
    makePopup();
    // A second request while the popup is open does nothing, so the day the user moved to is kept.
    if (m_popup->isVisible())
        return;
    const QDate shown = date();
    // An empty field opens on today's month rather than on the marker's.
    m_calendar->setSelectedDate(shown.isValid() ? shown : Clock::now().date());
    m_popup->adjustSize();
    // Under the field, kept on its screen: above the field when there is no room under it.
    QPoint at = mapToGlobal(QPoint(0, height()));
    if (const QScreen *screen = this->screen()) {
        const QRect room = screen->availableGeometry();
        const QSize size = m_popup->size();
        // Example: a field whose top is at y 900, with height 25, on a screen whose available
        // bottom is 1079 asks for 925 + 250 = 1175 for a 250-high popup, which is past the bottom.
        // Since 900 − 250 = 650 is on screen, the popup goes up to 650. When neither position
        // fits, it stays below.
        if (at.y() + size.height() > room.bottom() && mapToGlobal(QPoint(0, 0)).y() - size.height() >= room.top())
            at.setY(mapToGlobal(QPoint(0, 0)).y() - size.height());
        // The x is clamped so the popup's right edge stays on the screen. qMax keeps the upper
        // bound at least room.left(), so a popup wider than the screen starts at the left edge
        // instead of giving qBound a reversed range.
        at.setX(qBound(room.left(), at.x(), qMax(room.left(), room.right() - size.width())));
    }
    m_popup->move(at);
    m_popup->show();
    // Focus on the calendar lets the arrow keys move the day at once.
    m_calendar->setFocus();
}

void DateField::choose(const QDate &date)
{
    setDate(date);
    if (m_popup)
        m_popup->close();
    setFocus();
}

bool DateField::handleKey(QKeyEvent *event)
{
    const int key = event->key();
    if (key == Qt::Key_Tab || key == Qt::Key_Backtab) {
        // Tab without Shift moves forward; Shift+Tab arrives as Backtab and moves back.
        focusNextPrevChild(key == Qt::Key_Tab && !(event->modifiers() & Qt::ShiftModifier));
        return true;
    }
    const bool alt = event->modifiers() & Qt::AltModifier;
    if (key == Qt::Key_F4 || (alt && key == Qt::Key_Down))
        showCalendar();
    // Every other key is consumed, whether or not it opened the calendar, so nothing reaches the
    // spin box's typing or stepping.
    return true;
}

bool DateField::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == lineEdit()) {
        switch (event->type()) {
        case QEvent::KeyPress:
            return handleKey(static_cast<QKeyEvent *>(event));
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
            // Only the left button opens the calendar, but every press and double click is
            // consumed, so the inner edit never places a cursor or selects text.
            if (static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton) {
                setFocus(Qt::MouseFocusReason);
                showCalendar();
            }
            return true;
        case QEvent::Wheel:
            // The wheel would step the date; it is dropped here and in wheelEvent().
            return true;
        default:
            break;
        }
    }
    return QDateEdit::eventFilter(watched, event);
}

void DateField::keyPressEvent(QKeyEvent *event)
{
    // handleKey() claims every key, so the base handler is never reached from here.
    if (!handleKey(event))
        QDateEdit::keyPressEvent(event);
}

void DateField::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton) {
        setFocus(Qt::MouseFocusReason);
        showCalendar();
    }
    // The event is accepted for any button so that it does not travel on to the parent.
    event->accept();
}

void DateField::mouseDoubleClickEvent(QMouseEvent *event)
{
    event->accept();
}

void DateField::wheelEvent(QWheelEvent *event)
{
    event->accept();
}

// Calls QWidget's version directly, past QAbstractSpinBox and QDateEdit, so Tab never moves
// between date sections.
bool DateField::focusNextPrevChild(bool next)
{
    // Tab leaves the field: there are no day, month and year parts to walk through.
    return QWidget::focusNextPrevChild(next);
}

QAbstractSpinBox::StepEnabled DateField::stepEnabled() const
{
    // QAbstractSpinBox asks this before any step, so neither arrows nor stepping keys change the
    // date.
    return StepNone;
}
