// The date field of the period: its date comes from its calendar only. F4, Alt+Down or a click
// open the calendar; a day, "Сегодня" (the program's clock) or "Очистить" (an empty field) close
// it with the choice; Escape closes it with the date unchanged; typed keys and the wheel change
// nothing.
#include "base/Clock.h"
#include "base/ui/DateField.h"

#include <QApplication>
#include <QCalendarWidget>
#include <QFrame>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>
#include <QWheelEvent>

namespace {
const QDate kShown(2024, 3, 5);
const QDate kToday(2031, 5, 17);
} // namespace

class TestDateField : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<QWidget> m_window;
    DateField *m_field = nullptr;
    QLineEdit *m_next = nullptr;

private slots:
    void init()
    {
        Clock::setNowSource([] { return QDateTime(kToday, QTime(15, 30)); });
        m_window = std::make_unique<QWidget>();
        auto *layout = new QVBoxLayout(m_window.get());
        m_field = new DateField(m_window.get());
        m_field->setObjectName(QStringLiteral("ReportScalesStartDateEdit"));
        m_field->setDisplayFormat(QStringLiteral("dd.MM.yyyy"));
        m_field->setDate(kShown);
        m_next = new QLineEdit(m_window.get());
        layout->addWidget(m_field);
        layout->addWidget(m_next);
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
        m_field->setFocus();
    }
    void cleanup()
    {
        m_window.reset();
        Clock::setNowSource({});
    }

    void keysThatOpenTheCalendar_data();
    void keysThatOpenTheCalendar();
    void typedKeysAndTheWheelChangeNothing_data();
    void typedKeysAndTheWheelChangeNothing();
    void todayAndClear();
    void aDayChosenOrEscape();
    void aClickOpensTheCalendar();
};

void TestDateField::keysThatOpenTheCalendar_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::newRow("F4") << int(Qt::Key_F4) << int(Qt::NoModifier);
    QTest::newRow("Alt+Down") << int(Qt::Key_Down) << int(Qt::AltModifier);
}

// Before, Alt+Down moved the date one day back instead of opening the calendar.
void TestDateField::keysThatOpenTheCalendar()
{
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QTest::keyClick(m_field, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    QFrame *popup = m_field->calendarFrame();
    QTRY_VERIFY(popup->isVisible());
    QCOMPARE(m_field->calendar()->selectedDate(), kShown);
    QCOMPARE(m_field->date(), kShown);
    QCOMPARE(m_field->todayButton()->text(), QStringLiteral("Сегодня"));
    QCOMPARE(m_field->clearButton()->text(), QStringLiteral("Очистить"));
}

void TestDateField::typedKeysAndTheWheelChangeNothing_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::newRow("digit") << int(Qt::Key_1) << int(Qt::NoModifier);
    QTest::newRow("Up") << int(Qt::Key_Up) << int(Qt::NoModifier);
    QTest::newRow("Down") << int(Qt::Key_Down) << int(Qt::NoModifier);
    QTest::newRow("PageUp") << int(Qt::Key_PageUp) << int(Qt::NoModifier);
    QTest::newRow("Delete") << int(Qt::Key_Delete) << int(Qt::NoModifier);
    QTest::newRow("Backspace") << int(Qt::Key_Backspace) << int(Qt::NoModifier);
    QTest::newRow("Alt+Up") << int(Qt::Key_Up) << int(Qt::AltModifier);
}

void TestDateField::typedKeysAndTheWheelChangeNothing()
{
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QTest::keyClick(m_field, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    QCOMPARE(m_field->date(), kShown);
    QCOMPARE(m_field->text(), QStringLiteral("05.03.2024"));
    QVERIFY(!m_field->calendarFrame()->isVisible());

    const QPointF at(m_field->width() / 2.0, m_field->height() / 2.0);
    QWheelEvent wheel(at, m_field->mapToGlobal(at), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(m_field, &wheel);
    QCOMPARE(m_field->date(), kShown);

    // Tab still moves on.
    QTest::keyClick(m_field, Qt::Key_Tab);
    QVERIFY(m_next->hasFocus());
}

// "Сегодня" takes today from the program's clock; "Очистить" leaves the field empty, read as a
// null date; an empty field opens its calendar on today.
void TestDateField::todayAndClear()
{
    QTest::keyClick(m_field, Qt::Key_F4);
    QTRY_VERIFY(m_field->calendarFrame()->isVisible());
    QTest::mouseClick(m_field->todayButton(), Qt::LeftButton);
    QCOMPARE(m_field->date(), kToday);
    QVERIFY(!m_field->calendarFrame()->isVisible());
    QVERIFY(m_field->hasFocus());

    QTest::keyClick(m_field, Qt::Key_F4);
    QTRY_VERIFY(m_field->calendarFrame()->isVisible());
    QTest::mouseClick(m_field->clearButton(), Qt::LeftButton);
    QVERIFY(!m_field->calendarFrame()->isVisible());
    QVERIFY(m_field->isEmpty());
    QVERIFY(m_field->date().isNull());
    QCOMPARE(m_field->text().trimmed(), QString());

    QTest::keyClick(m_field, Qt::Key_Down, Qt::AltModifier);
    QTRY_VERIFY(m_field->calendarFrame()->isVisible());
    QCOMPARE(m_field->calendar()->selectedDate(), kToday);
    QTest::keyClick(m_field->calendar(), Qt::Key_Escape);
    QVERIFY(m_field->isEmpty());

    // A date set again shows again.
    m_field->setDate(kShown);
    QCOMPARE(m_field->text(), QStringLiteral("05.03.2024"));
}

void TestDateField::aDayChosenOrEscape()
{
    QTest::keyClick(m_field, Qt::Key_F4);
    QTRY_VERIFY(m_field->calendarFrame()->isVisible());
    QCalendarWidget *calendar = m_field->calendar();
    QTRY_VERIFY(calendar->hasFocus() || calendar->isAncestorOf(QApplication::focusWidget()));
    // Walking the days with the arrows chooses nothing yet; Escape leaves the date as it was.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Right);
    QCOMPARE(calendar->selectedDate(), kShown.addDays(1));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    QVERIFY(!m_field->calendarFrame()->isVisible());
    QCOMPARE(m_field->date(), kShown);

    // Enter on a day chooses it.
    QTest::keyClick(m_field, Qt::Key_F4);
    QTRY_VERIFY(m_field->calendarFrame()->isVisible());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Left);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    QVERIFY(!m_field->calendarFrame()->isVisible());
    QCOMPARE(m_field->date(), kShown.addDays(-1));
}

void TestDateField::aClickOpensTheCalendar()
{
    m_next->setFocus();
    QTest::mouseClick(m_field, Qt::LeftButton, {}, QPoint(10, m_field->height() / 2));
    QTRY_VERIFY(m_field->calendarFrame()->isVisible());
    QCOMPARE(m_field->date(), kShown);
}

QTEST_MAIN(TestDateField)
#include "tst_DateField.moc"
