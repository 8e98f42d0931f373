// The reports page from the keyboard: the scales list opens the scales editor on Enter and asks
// before deleting on Delete, the period's date fields open their calendar, a cleared date stops
// the download before any scale is asked, and the page's mnemonics do not clash.
#include "FakePageHost.h"
#include "SimScale.h"
#include "TestSupport.h"

#include "base/AppContext.h"
#include "base/Clock.h"
#include "base/ui/DateField.h"
#include "base/ui/MessageBox.h"
#include "base/ui/Mnemonic.h"
#include "db/Database.h"
#include "journal/ui/ExpressPage.h"
#include "journal/ui/ReportsPage.h"
#include "scales/ScalesRegister.h"
#include "scales/ui/ScalesEditPanel.h"
#include "scales/ui/ScalesTableModel.h"

#include <QApplication>
#include <QCalendarWidget>
#include <QLineEdit>
#include <QDir>
#include <QFrame>
#include <QKeySequence>
#include <QLabel>
#include <QPushButton>
#include <QSqlQuery>
#include <QTableView>
#include <QTest>
#include <QToolButton>

class TestReportsKeys : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<PageOnHost<ReportsPage>> m_window;
    FakePageHost *m_host = nullptr;
    ReportsPage *m_page = nullptr;

    void openWindow()
    {
        m_window = std::make_unique<PageOnHost<ReportsPage>>(WorkMode::FullStack);
        m_host = &m_window->host();
        m_page = m_window->page();
        m_page->setProbeTimeouts({1000, 1000});
    }

    template <typename T>
    T *child(const QString &name)
    {
        return m_window->child<T>(name);
    }

    void addScales(const QString &connection, const QString &name, int usedForRegs)
    {
        const qint64 id = ScalesRegister::save(Db::mainConnection(), 0, ConnectionAddress(connection),
                                               ConnectionPort(connection), name, {});
        QSqlQuery q(Db::mainConnection());
        q.prepare(QStringLiteral("UPDATE scales SET usedForRegs = ? WHERE id = ?"));
        q.addBindValue(usedForRegs);
        q.addBindValue(id);
        QVERIFY(q.exec());
    }

    void enterReports()
    {
        m_host->enterPage(m_page);
        QTRY_VERIFY(m_page->scalesModel()->rowCount() == Db::countRows(Db::mainConnection(), QStringLiteral("scales")));
        QTRY_VERIFY(child<QTableView>(QStringLiteral("ReportScalesSelectGrid"))->isEnabled());
    }

    void clickRow(int row, Qt::KeyboardModifiers modifiers = {})
    {
        auto *grid = child<QTableView>(QStringLiteral("ReportScalesSelectGrid"));
        const QModelIndex index = m_page->scalesModel()->index(row, m_page->scalesModel()->fieldColumn("name"));
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, modifiers, grid->visualRect(index).center());
    }

private slots:
    void init() { MessageBox::takeShown(); }
    void cleanup()
    {
        QCOMPARE(MessageBox::pendingAnswers(), 0);
        Clock::setNowSource({});
        m_page = nullptr;
        m_host = nullptr;
        m_window.reset();
    }

    void enterEditsDeleteAsks();
    void dateFieldsOpenTheirCalendar();
    void clearedDateStopsTheDownload_data();
    void clearedDateStopsTheDownload();
    void mnemonicsDoNotClash();
};

// Enter on a row of the scales list opens the scales editor on it; Escape closes it; Delete asks
// what "Удалить" asks.
void TestReportsKeys::enterEditsDeleteAsks()
{
    openWindow();
    addScales(SimScale::unusedAddress() + QStringLiteral(":5001"), QStringLiteral("Первые"), 0);
    addScales(SimScale::unusedAddress() + QStringLiteral(":5002"), QStringLiteral("Вторые"), 0);
    enterReports();
    auto *grid = child<QTableView>(QStringLiteral("ReportScalesSelectGrid"));
    ScalesEditPanel *editor = m_page->findChild<ScalesEditPanel *>();
    QVERIFY(editor);

    clickRow(1);
    QTest::keyClick(grid, Qt::Key_Return);
    QVERIFY(editor->isVisible());
    QCOMPARE(editor->findChild<QLabel *>("ScalesEditHeaderPanel")->text(), QStringLiteral("Изменить весы"));
    QCOMPARE(editor->findChild<QLineEdit *>("ScalesNameEdit")->text(), QStringLiteral("Вторые"));
    QTest::keyClick(editor->findChild<QLineEdit *>("ScalesNameEdit"), Qt::Key_Escape);
    QVERIFY(!editor->isVisible());
    QTRY_VERIFY(grid->isEnabled());

    clickRow(1);
    MessageBox::setNextAnswer(MessageBox::No);
    QTest::mouseClick(child<QToolButton>(QStringLiteral("ReportDeleteScalesButton")), Qt::LeftButton);
    const QList<MessageBox::Shown> byButton = MessageBox::takeShown();
    QCOMPARE(byButton.size(), 1);
    clickRow(1);
    MessageBox::setNextAnswer(MessageBox::Yes);
    QTest::keyClick(grid, Qt::Key_Delete);
    const QList<MessageBox::Shown> byKey = MessageBox::takeShown();
    QCOMPARE(byKey.size(), 1);
    QCOMPARE(byKey[0].kind, MessageBox::Question);
    QCOMPARE(byKey[0].caption, byButton[0].caption);
    QCOMPARE(byKey[0].text, byButton[0].text);
    QCOMPARE(ScalesRegister::rows(Db::mainConnection()).size(), 1);
    QCOMPARE(ScalesRegister::rows(Db::mainConnection()).value(0).name, QStringLiteral("Первые"));
}

// Both date fields of the period open their calendar on F4 and on Alt+Down (which used to move
// the date a day back), and "Сегодня" takes today from the program's clock.
void TestReportsKeys::dateFieldsOpenTheirCalendar()
{
    openWindow();
    // The period panel works once a scale is registered.
    addScales(SimScale::unusedAddress() + QStringLiteral(":5001"), QStringLiteral("Весы"), 0);
    enterReports();
    const QDate today = Clock::now().date();
    for (const QString &name : {QStringLiteral("ReportScalesStartDateEdit"), QStringLiteral("ReportScalesEndDateEdit")}) {
        auto *field = child<DateField>(name);
        const QDate before = field->date();
        QVERIFY(before.isValid());
        field->setFocus();
        QTest::keyClick(field, Qt::Key_Down, Qt::AltModifier);
        QTRY_VERIFY(field->calendarFrame()->isVisible());
        QCOMPARE(field->date(), before);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        QVERIFY(!field->calendarFrame()->isVisible());
        QTest::keyClick(field, Qt::Key_F4);
        QTRY_VERIFY(field->calendarFrame()->isVisible());
        QCOMPARE(field->calendar()->selectedDate(), before);
        Clock::setNowSource([today] { return QDateTime(today.addDays(40), QTime(9, 0)); });
        QTest::mouseClick(field->todayButton(), Qt::LeftButton);
        QCOMPARE(field->date(), today.addDays(40));
        Clock::setNowSource({});
    }
    QCOMPARE(m_page->periodStart(), QDateTime(today.addDays(40), QTime(0, 0)));
    QCOMPARE(m_page->periodEnd(), QDateTime(today.addDays(40), QTime(0, 0)));
}

void TestReportsKeys::clearedDateStopsTheDownload_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("text");
    QTest::newRow("start") << QStringLiteral("ReportScalesStartDateEdit")
                           << QStringLiteral(
                                  "Не выбрана дата начала периода. Выберите дату в календаре и повторите попытку.");
    QTest::newRow("end") << QStringLiteral("ReportScalesEndDateEdit")
                         << QStringLiteral(
                                "Не выбрана дата конца периода. Выберите дату в календаре и повторите попытку.");
}

// A cleared date names no period (it used to go to the scale as an empty date in the request):
// the download says so and stops before any scale is asked or any journal file is touched; a date
// chosen again lets it go on.
void TestReportsKeys::clearedDateStopsTheDownload()
{
    QFETCH(QString, field);
    QFETCH(QString, text);
    openWindow();
    addScales(SimScale::unusedAddress() + QStringLiteral(":5001"), QStringLiteral("Весы"), 1);
    enterReports();
    const QString oldPage = appContext().dataFile(QStringLiteral("reportTable1.json"));
    {
        QFile file(oldPage);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("[]");
    }

    auto *date = child<DateField>(field);
    date->setFocus();
    QTest::keyClick(date, Qt::Key_F4);
    QTRY_VERIFY(date->calendarFrame()->isVisible());
    QTest::mouseClick(date->clearButton(), Qt::LeftButton);
    QVERIFY(date->date().isNull());

    MessageBox::setNextAnswer(MessageBox::Ok);
    QTest::mouseClick(child<QPushButton>(QStringLiteral("DownloadReportButton")), Qt::LeftButton);
    const QList<MessageBox::Shown> shown = MessageBox::takeShown();
    QCOMPARE(shown.size(), 1);
    QCOMPARE(shown[0].kind, MessageBox::Error);
    QCOMPARE(shown[0].caption, QStringLiteral("Ошибка"));
    QCOMPARE(shown[0].text, text);
    QVERIFY(QFile::exists(oldPage));
    QSqlQuery status(Db::mainConnection());
    QVERIFY(status.exec(QStringLiteral("SELECT COALESCE(regsStatus, '') FROM scales")) && status.next());
    QCOMPARE(status.value(0).toString(), QString()); // no scale was asked
    QVERIFY(child<QPushButton>(QStringLiteral("DownloadReportButton"))->isEnabled());

    // "Сегодня": the download goes on (here it finds no ticked scale).
    QVERIFY(QSqlQuery(Db::mainConnection()).exec(QStringLiteral("UPDATE scales SET usedForRegs = 0")));
    QTest::keyClick(date, Qt::Key_F4);
    QTRY_VERIFY(date->calendarFrame()->isVisible());
    QTest::mouseClick(date->todayButton(), Qt::LeftButton);
    MessageBox::setNextAnswer(MessageBox::Ok);
    QTest::mouseClick(child<QPushButton>(QStringLiteral("DownloadReportButton")), Qt::LeftButton);
    QCOMPARE(MessageBox::takeShown().value(0).text,
             QStringLiteral("Ни одни весы не выбраны. Выберите весы и повторите попытку."));
}

// No two buttons of the page share a mnemonic; the sub-page buttons keep their captions (the
// report boxes' titles are made from them).
void TestReportsKeys::mnemonicsDoNotClash()
{
    openWindow();
    QHash<QKeySequence, QString> seen;
    for (QAbstractButton *button : m_page->findChildren<QAbstractButton *>()) {
        const QKeySequence mnemonic = QKeySequence::mnemonic(button->text());
        if (mnemonic.isEmpty())
            continue;
        QVERIFY2(!seen.contains(mnemonic), qPrintable(seen.value(mnemonic) + " / " + button->objectName()));
        seen.insert(mnemonic, button->objectName());
    }
    QVERIFY(seen.size() >= 10);
    QCOMPARE(plainCaption(child<QPushButton>(QStringLiteral("ReportGotoRegsButton"))),
             QStringLiteral("Журнал взвешиваний"));
    QCOMPARE(plainCaption(child<QPushButton>(QStringLiteral("ReportSaveToExcelButton"))),
             QStringLiteral("Сохранить в файл Excel"));
    QCOMPARE(plainCaption(child<QPushButton>(QStringLiteral("ReportSaveToJsonButton"))),
             QStringLiteral("Сохранить в файл JSON"));
}

QTEST_MAIN(TestReportsKeys)
#include "tst_ReportsKeys.moc"
