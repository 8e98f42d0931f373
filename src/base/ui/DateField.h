#pragma once

#include <QDateEdit>

class QCalendarWidget;
class QFrame;
class QPushButton;

// A date field whose date is chosen from its calendar only: typed keys, the wheel and the step
// arrows leave it as it is. A click on the field, F4 or Alt+Down open the calendar under it; there a
// click (or Enter) on a day chooses it, "Сегодня" chooses today (the program's clock), "Очистить"
// empties the field, and Escape or a click elsewhere closes the calendar with the date unchanged.
//
// An empty field reads as a null date through this class. The field keeps a stand-in date below
// every date the calendar offers, shown as a blank, so QDateEdit::date() of an empty field gives
// that stand-in, never a chosen day.
class DateField : public QDateEdit
{
    Q_OBJECT
public:
    explicit DateField(QWidget *parent = nullptr);

    // The date shown; a null QDate when the field is empty (hides QDateEdit::date).
    QDate date() const;
    // A null date empties the field (hides QDateEdit::setDate, which ignores a null date).
    void setDate(const QDate &date);
    bool isEmpty() const;
    void clear() override;

    // Opens the calendar on the shown date (today when the field is empty).
    void showCalendar();
    // The calendar's popup, its calendar and its two buttons (made on first use).
    QFrame *calendarFrame();
    QCalendarWidget *calendar();
    QPushButton *todayButton();
    QPushButton *clearButton();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    bool focusNextPrevChild(bool next) override;
    StepEnabled stepEnabled() const override;

private:
    void makePopup();
    void choose(const QDate &date);
    // True when the key was one of the field's own: F4 or Alt+Down open the calendar, anything
    // that would type or step is dropped. Tab and Shift+Tab move the focus as anywhere else.
    bool handleKey(QKeyEvent *event);

    QFrame *m_popup = nullptr;
    QCalendarWidget *m_calendar = nullptr;
    QPushButton *m_today = nullptr;
    QPushButton *m_clear = nullptr;
};
