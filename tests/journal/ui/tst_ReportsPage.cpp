// The reports and express pages driven on their own (over a stand-in for the window): ticks, deletion, the download
// from simulated scales on loopback, the journal with its weight colours, the report sub-pages,
// saving, and opening a journal file from the express page's file list.
#include "FakePageHost.h"
#include "SimScale.h"
#include "TestSupport.h"

#include "base/AppContext.h"
#include "base/ui/MessageBox.h"
#include "db/Database.h"
#include "journal/JournalNotifier.h"
#include "journal/JournalText.h"
#include "journal/ui/ExpressPage.h"
#include "journal/ui/JournalGridModel.h"
#include "journal/ui/ReportsPage.h"
#include "output/JsonExport.h"
#include "sheet/Spreadsheet.h"
#include "scales/ScalesRegister.h"
#include "scales/ui/ScalesTableModel.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QGroupBox>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QSettings>
#include <QDir>
#include <QStackedWidget>
#include <QTableView>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeEdit>
#include <QToolButton>
#include <QAccessible>

// Each test rebuilds everything it uses: temporary application data, a database for the chosen
// work mode, and a host window holding both pages. cleanup removes them again, so no scale,
// journal row or queued dialog answer carries over from one test to the next.
class TestReportsPage : public QObject
{
    Q_OBJECT

private:
    // Kept across openWindow calls within one test, so a test can create it first and put a
    // settings file in place before the pages start; cleanup resets it last.
    std::unique_ptr<TempAppData> m_tmp;
    std::unique_ptr<PageTestDatabase> m_db;
    // cleanup resets this first, then the database, then the temporary data: the reverse of the
    // order openWindow builds them in.
    std::unique_ptr<FakePageHost> m_host;
    // Raw pointers handed back by addPage. This class does not own them, and they are only valid
    // while m_host lives.
    ReportsPage *m_page = nullptr;
    ExpressPage *m_express = nullptr;

    // Starts the two journal pages as the window's start-up does; the express page is the one
    // shown first in the express mode. A journal opened there reaches the reports page only
    // through the journal's notifier.
    void openWindow(const QString &mode = QStringLiteral("-0"))
    {
        // Only created when the test has not made it already; expressModeOpensTheLastFolder does,
        // so it can write a settings file the express page reads at start-up.
        if (!m_tmp)
            m_tmp = std::make_unique<TempAppData>();
        // The mode is parsed from an argument list shaped like a command line: a program name,
        // then the flag the test passes (default "-0").
        const WorkMode workMode = workModeFromArguments({QStringLiteral("vesotrek"), mode});
        // Replaces the database a previous openWindow in the same test may have made, so each call
        // starts from fresh tables.
        m_db = std::make_unique<PageTestDatabase>(workMode);
        m_host = std::make_unique<FakePageHost>();
        m_page = m_host->addPage(new ReportsPage(m_host.get()));
        m_express = m_host->addPage(new ExpressPage(m_host.get()));
        // Every page's startup runs before any page's applyWorkMode. Both loops walk the two pages
        // in the same order, and keeping them as two loops keeps that split.
        for (Page *page : {static_cast<Page *>(m_page), static_cast<Page *>(m_express)})
            page->startup();
        for (Page *page : {static_cast<Page *>(m_page), static_cast<Page *>(m_express)})
            page->applyWorkMode(workMode);
        // Only the MakeReport mode enters a page here, the express one. In every other mode no
        // page is entered until a test calls enterReports or enterPage.
        if (workMode == WorkMode::MakeReport)
            m_host->enterPage(m_express);
        // Start-up is marked done in the shared application context only after both pages are
        // started and set to the mode.
        appContext().startupDone = true;
        m_host->window()->show();
        // Set after the page is built and before any test enters it, so the first probe, which
        // runs when the reports page is entered, already uses these values.
        m_page->setProbeTimeouts({1000, 2000});
    }

    template <typename T>
    T *child(const QString &name)
    {
        // Searches the whole host window, so a name can belong to either page.
        T *w = m_host->window()->findChild<T *>(name);
        // A missing control aborts the whole run instead of returning null. Callers can then chain
        // calls on the result with no null check, at the cost of skipping the tests that remain.
        if (!w)
            qFatal("no control %s", qPrintable(name));
        return w;
    }

    // Registers a scale through ScalesRegister::save, splitting "address:port" with
    // ConnectionAddress and ConnectionPort. It then sets the tick with a direct UPDATE on the
    // returned id; the default 0 leaves the scale unticked.
    qint64 addScales(const QString &connection, const QString &name, int usedForRegs = 0)
    {
        const qint64 id = ScalesRegister::save(Db::mainConnection(), 0, ConnectionAddress(connection),
                                               ConnectionPort(connection), name, {});
        QSqlQuery q(Db::mainConnection());
        q.prepare(QStringLiteral("UPDATE scales SET usedForRegs = ? WHERE id = ?"));
        q.addBindValue(usedForRegs);
        q.addBindValue(id);
        q.exec();
        return id;
    }

    // Shows the reports page (its list reloads and the scales are probed).
    void enterReports()
    {
        // Entering the page reloads the scales list and probes the scales asynchronously.
        m_host->enterPage(m_page);
        // QTRY keeps processing events until the model has one row per row of the scales table;
        // only then does a test read rows by index.
        QTRY_VERIFY(m_page->scalesModel()->rowCount() == Db::countRows(Db::mainConnection(), QStringLiteral("scales")));
    }

    QList<int> ticks()
    {
        QList<int> out;
        QSqlQuery q(Db::mainConnection());
        // Ordered by id, so a result such as {1, 1, 1} is compared position by position against
        // the rows in id order.
        q.exec(QStringLiteral("SELECT usedForRegs FROM scales ORDER BY id"));
        while (q.next())
            out << q.value(0).toInt();
        return out;
    }

    // Writes one journal row straight into reportTable. regId and number both get `number`, the
    // time is fixed at 2024-03-05 10:00:00, and operator, task, pack code and tare are constant.
    // Only the scale code, weights, limits and pack name vary.
    void addJournalRow(const QString &scalesCode, int number, int weightGr, int minGr, int maxGr,
                       const QString &packName = QStringLiteral("Сахар"))
    {
        QSqlQuery q(Db::mainConnection());
        q.prepare(QStringLiteral("INSERT INTO reportTable (regId, number, datetime, scalesCode, operatorCode, "
                                 "operatorName, taskNumber, taskQuantity, packCode, packName, weightGr, minGr, maxGr, "
                                 "tareGr, weightKg, minKg, maxKg, tareKg) VALUES (?, ?, ?, ?, '7', 'Иванов', 'T1', 10, "
                                 "'A1', ?, ?, ?, ?, 5, ?, ?, ?, '0,005')"));
        // The eleven values fill the eleven placeholders in order: regId, number, datetime,
        // scalesCode, packName, the three gram values, then their GramsToKgText forms for
        // weightKg, minKg and maxKg.
        for (const QVariant &v :
             QVariantList{number, number, QStringLiteral("2024-03-05 10:00:00"), scalesCode, packName, weightGr, minGr,
                          maxGr, GramsToKgText(weightGr), GramsToKgText(minGr), GramsToKgText(maxGr)})
            q.addBindValue(v);
        // On failure QVERIFY returns from this helper only. The test is still marked failed, but
        // the caller's remaining lines run.
        QVERIFY(q.exec());
    }

    // Double-clicks an item of the express page's file list, as the user does.
    void doubleClickInFileList(const QString &path)
    {
        ExpressPage *express = m_express;
        // The express page is entered before its folder is opened, as the user would reach it.
        m_host->enterPage(express);
        // The list is pointed at the folder holding the file. A file system model fills in
        // asynchronously, so the item may not exist yet.
        express->openFolder(QFileInfo(path).absolutePath());
        auto *list = child<QListView>(QStringLiteral("FileList"));
        // Looks for at most one item whose full path equals `path` exactly, and returns an invalid
        // index while there is none.
        const auto find = [list, path] {
            const QModelIndexList found = list->model()->match(list->model()->index(0, 0),
                                                               QFileSystemModel::FilePathRole, path, 1, Qt::MatchExactly);
            return found.isEmpty() ? QModelIndex() : found.first();
        };
        QModelIndex index;
        // Waits until the item exists and is laid out with a non-empty rectangle; the assignment
        // inside the condition keeps the found index for the clicks below.
        QTRY_VERIFY((index = find()).isValid() && list->visualRect(index).isValid() && !list->visualRect(index).isEmpty());
        const QPoint at = list->visualRect(index).center();
        // A single click first, then a double click at the same point, the sequence a user's mouse
        // produces.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, at);
    }

private slots:
    void initTestCase()
    {
        // Comma as decimal separator, colon between time parts and HH:mm:ss as time format, set
        // once for all tests. The time edit's display format in defaultPeriodAndDateKeys and the
        // expected period titles and texts rely on them.
        UserFormat format{QStringLiteral(","), QStringLiteral(":"), QStringLiteral("HH:mm:ss")};
        setUserFormat(format);
        // The Russian locale is set here too, before any window is built.
        setUserLocale(QLocale(QLocale::Russian, QLocale::Russia));
    }
    void init()
    {
        // Drops messages recorded by earlier tests, so each test counts only the ones it causes;
        // the next line does the same for shown workbooks.
        MessageBox::takeShown();
        Spreadsheet::takeShownWorkbooks();
    }
    void cleanup()
    {
        // Every answer or file name a test queued must have been used up. One left over means the
        // dialog the test expected never came.
        QCOMPARE(MessageBox::pendingAnswers(), 0);
        QCOMPARE(FileDialog::pendingFileNames(), 0);
        // Host first, then database, then temporary data: the reverse of the build order.
        m_host.reset();
        m_db.reset();
        m_tmp.reset();
    }

    // At start-up the period is today 00:00:00 to tomorrow 00:00:00, and typed keys do not
    // change a date (dates come from the calendar only).
    void defaultPeriodAndDateKeys()
    {
        openWindow();
        // Taken from the system date, the same source the page's default period is compared
        // against here.
        const QDate today = QDate::currentDate();
        QCOMPARE(m_page->periodStart(), QDateTime(today, QTime(0, 0)));
        QCOMPARE(m_page->periodEnd(), QDateTime(today.addDays(1), QTime(0, 0)));
        QCOMPARE(child<QTimeEdit>(QStringLiteral("ReportScalesStartTimeEdit"))->displayFormat(),
                 QStringLiteral("HH:mm:ss"));
        auto *start = child<QDateEdit>(QStringLiteral("ReportScalesStartDateEdit"));
        QVERIFY(start->calendarPopup());
        start->setFocus();
        // Typing digits and then Up would move a plain date edit; the date must still be today
        // afterwards.
        QTest::keyClicks(start, QStringLiteral("01"));
        QTest::keyClick(start, Qt::Key_Up);
        QCOMPARE(start->date(), today);
    }

    // Pressing the title box with three scales ticks all three; pressing again unticks them.
    void titleCheckBoxTicksAllThenNone()
    {
        openWindow();
        addScales(SimScale::unusedAddress() + QStringLiteral(":5001"), QStringLiteral("Первые"));
        // Only the second of the three scales is ticked, so the title box starts unchecked.
        addScales(SimScale::unusedAddress() + QStringLiteral(":5001"), QStringLiteral("Вторые"), 1);
        addScales(SimScale::unusedAddress() + QStringLiteral(":5001"), QStringLiteral("Третьи"));
        enterReports();
        auto *title = child<QCheckBox>(QStringLiteral("ReportTitleCheckBox"));
        QTRY_VERIFY(title->isEnabled());
        QVERIFY(!title->isChecked());
        // Clicks near the left edge at half the height rather than at the widget's centre. With
        // one scale of three ticked, this first press ticks all of them; it does not untick the
        // one.
        QTest::mouseClick(title, Qt::LeftButton, {}, QPoint(5, title->height() / 2));
        QCOMPARE(ticks(), (QList<int>{1, 1, 1}));
        QVERIFY(title->isChecked());
        // The change must reach the list's model as well as the table: row 0's tick column reports
        // Checked through CheckStateRole.
        QCOMPARE(m_page->scalesModel()
                     ->data(m_page->scalesModel()->index(0, m_page->scalesModel()->fieldColumn(
                                                                QStringLiteral("usedForRegs"))),
                            Qt::CheckStateRole)
                     .toInt(),
                 int(Qt::Checked));
        // The same press with all three ticked unticks all three.
        QTest::mouseClick(title, Qt::LeftButton, {}, QPoint(5, title->height() / 2));
        QCOMPARE(ticks(), (QList<int>{0, 0, 0}));
        QVERIFY(!title->isChecked());
    }

    // Two selected rows: one question naming the count, both rows gone on Yes.
    void deleteTwoSelectedScales()
    {
        openWindow();
        addScales(SimScale::unusedAddress() + QStringLiteral(":5001"), QStringLiteral("Первые"));
        addScales(SimScale::unusedAddress() + QStringLiteral(":5001"), QStringLiteral("Вторые"));
        // The third scale's connection is kept so the surviving row can be identified after the
        // deletion.
        const QString kept = SimScale::unusedAddress() + QStringLiteral(":5001");
        addScales(kept, QStringLiteral("Третьи"));
        enterReports();
        auto *grid = child<QTableView>(QStringLiteral("ReportScalesSelectGrid"));
        QTRY_VERIFY(grid->isEnabled());
        grid->selectRow(0);
        // Adds row 1 to the selection made by selectRow(0), so two whole rows are selected.
        grid->selectionModel()->select(m_page->scalesModel()->index(1, 0),
                                       QItemSelectionModel::Select | QItemSelectionModel::Rows);
        MessageBox::setNextAnswer(MessageBox::Yes);
        child<QToolButton>(QStringLiteral("ReportDeleteScalesButton"))->click();
        const QList<MessageBox::Shown> shown = MessageBox::takeShown();
        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown.first().caption, QStringLiteral("Удаление весов из списка"));
        // One question for two rows, naming the count of 2 rather than each scale.
        QCOMPARE(shown.first().text, QStringLiteral("Удалить выбранные 2 весы?"));
        QCOMPARE(Db::countRows(Db::mainConnection(), QStringLiteral("scales")), 1);
        // The one row left in the model is the third scale, matched by its connection.
        QCOMPARE(m_page->scalesModel()->textAt(0, QStringLiteral("connection")), kept);

        // The last one deleted: the list, the period panel and the buttons go out of reach.
        MessageBox::setNextAnswer(MessageBox::Yes);
        child<QToolButton>(QStringLiteral("ReportDeleteScalesButton"))->click();
        // With a single row, the question takes a different form: it names the scale's connection
        // instead of a count.
        QVERIFY(MessageBox::takeShown().first().text.startsWith(QStringLiteral("Удалить весы?\n\nПодключение: ") + kept));
        QCOMPARE(Db::countRows(Db::mainConnection(), QStringLiteral("scales")), 0);
        // With no scales left, the list, the period panel and the delete button are all disabled.
        QVERIFY(!grid->isEnabled());
        QVERIFY(!child<QWidget>(QStringLiteral("ReportLoadPanel"))->isEnabled());
        QVERIFY(!child<QToolButton>(QStringLiteral("ReportDeleteScalesButton"))->isEnabled());
    }

    void downloadWithoutTickedScalesShowsTheMessage()
    {
        openWindow();
        addScales(SimScale::unusedAddress() + QStringLiteral(":5001"), QStringLiteral("Первые"));
        enterReports();
        // The only scale added is unticked (the default 0), so pressing the enabled button must
        // give the error instead of a download.
        QTRY_VERIFY(child<QPushButton>(QStringLiteral("DownloadReportButton"))->isEnabled());
        child<QPushButton>(QStringLiteral("DownloadReportButton"))->click();
        const QList<MessageBox::Shown> shown = MessageBox::takeShown();
        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown.first().kind, MessageBox::Error);
        QCOMPARE(shown.first().caption, QStringLiteral("Ошибка"));
        QCOMPARE(shown.first().text, QStringLiteral("Ни одни весы не выбраны. Выберите весы и повторите попытку."));
    }

    // A scale that answers with no rows for the period: said in a message, not only by a zero
    // in a greyed-out bar. A scale that does not answer shows that in the list instead.
    void emptyDownloadIsSaidInWords_data()
    {
        // True: the simulator answers but holds no rows for the period. False: an unused address
        // that never answers.
        QTest::addColumn<bool>("answering");
        QTest::newRow("scale without rows for the period") << true;
        QTest::newRow("silent scale") << false;
    }
    void emptyDownloadIsSaidInWords()
    {
        QFETCH(bool, answering);
        openWindow();
        // The simulator serves the rows of the fixture journal under code 12.
        SimScale sim({"--code", "12", "--journal-file", fixturePath(QStringLiteral("journal/four_registrations.json"))});
        QVERIFY2(sim.start(), qPrintable(sim.errorText()));
        addScales(answering ? sim.connection() : SimScale::unusedAddress() + QStringLiteral(":5001"),
                  QStringLiteral("Линия 1"), 1);
        enterReports();
        QTRY_VERIFY(child<QPushButton>(QStringLiteral("DownloadReportButton"))->isEnabled());
        // The journal holds 5 March 2024; the period is another day.
        m_page->setPeriod(QDateTime(QDate(2024, 3, 7), QTime(0, 0)), QDateTime(QDate(2024, 3, 8), QTime(0, 0)));
        // The answer is queued only when the information message is expected. Queuing it for the
        // silent scale would leave an unused answer, and cleanup would fail.
        if (answering)
            MessageBox::setNextAnswer(MessageBox::Ok);

        child<QPushButton>(QStringLiteral("DownloadReportButton"))->click();

        const QList<MessageBox::Shown> shown = MessageBox::takeShown();
        if (answering) {
            QCOMPARE(shown.size(), 1);
            QCOMPARE(shown.first().kind, MessageBox::Information);
            QCOMPARE(shown.first().caption, QStringLiteral("Выгрузка журнала"));
            QCOMPARE(shown.first().text, QStringLiteral("За выбранный период в весах нет записей"));
        } else {
            // A scale that does not answer produces no message box at all.
            QVERIFY(shown.isEmpty());
        }
        auto *counter = child<QLabel>(QStringLiteral("RecordCountLabel"));
        // Either way, the counter reads zero and the journal grid is empty.
        QCOMPARE(counter->text(), QStringLiteral("Выгружено записей: 0"));
        QCOMPARE(m_page->journalModel()->rowCount(), 0);
    }

    // Labels whose text is the information are read out by their text, not by their purpose.
    void informationLabelsAreReadByTheirText()
    {
        openWindow();
        addJournalRow(QStringLiteral("1"), 1, 505, 490, 510);
        // The row is announced through the journal notifier, not on the page directly, and the
        // page updates its counter from that notice.
        JournalNotifier::journalImported();
        auto *counter = child<QLabel>(QStringLiteral("RecordCountLabel"));
        // QTRY because the counter may change only after events are processed.
        QTRY_COMPARE(counter->text(), QStringLiteral("Выгружено записей: 1"));
        QAccessibleInterface *a = QAccessible::queryAccessibleInterface(counter);
        QVERIFY(a);
        // The accessible name is the label's own changing text; the description keeps the label's
        // fixed purpose.
        QCOMPARE(a->text(QAccessible::Name), counter->text());
        QCOMPARE(a->text(QAccessible::Description), QStringLiteral("Количество записей"));

        auto *path = child<QLabel>(QStringLiteral("PathLabel"));
        // Opening a folder on the express page sets the path label; its accessible name is the
        // folder in native separators.
        m_express->openFolder(m_tmp->root());
        QCOMPARE(QAccessible::queryAccessibleInterface(path)->text(QAccessible::Name),
                 QDir::toNativeSeparators(m_tmp->root()));
    }

    // A download from a simulated scale: the journal shown with its caption, counter and
    // buttons; the selectors refilled with "<Все>" chosen; the report sub-pages in turn.
    void downloadShowsTheJournalAndTheReports()
    {
        openWindow();
        SimScale sim({"--code", "12", "--journal-file", fixturePath(QStringLiteral("journal/four_registrations.json"))});
        QVERIFY2(sim.start(), qPrintable(sim.errorText()));
        // The first scale is the simulator and is ticked. The second is ticked too but sits at an
        // unused address, so the download meets one scale that answers and one that stays silent.
        addScales(sim.connection(), QStringLiteral("Линия 1"), 1);
        addScales(SimScale::unusedAddress() + QStringLiteral(":5001"), QStringLiteral("Выключенные"), 1);
        enterReports();
        QTRY_VERIFY(child<QPushButton>(QStringLiteral("DownloadReportButton"))->isEnabled());
        // Before any download, the sub-page buttons panel is disabled.
        QVERIFY(!child<QWidget>(QStringLiteral("ReportRegsSheetButtonsPanel"))->isEnabled());
        m_page->setPeriod(QDateTime(QDate(2024, 3, 5), QTime(0, 0)), QDateTime(QDate(2024, 3, 6), QTime(0, 0)));

        child<QPushButton>(QStringLiteral("DownloadReportButton"))->click();

        // A download that got rows from one scale shows no message, even though the other scale
        // was silent.
        QCOMPARE(MessageBox::takeShown().size(), 0);
        QCOMPARE(child<QGroupBox>(QStringLiteral("ReportByRegsBox"))->title(),
                 QStringLiteral("Журнал взвешиваний за период: 05.03.2024 00:00:00 - 06.03.2024 00:00:00"));
        QCOMPARE(child<QLabel>(QStringLiteral("RecordCountLabel"))->text(), QStringLiteral("Выгружено записей: 4"));
        // Every control listed must be enabled once there is a journal; the failure message names
        // the one that is not.
        for (const char *name :
             {"ReportRegsSheetButtonsPanel", "ReportSaveToExcelButton", "ReportSaveToJsonButton",
              "ReportMakeExpressButton", "ReportGotoOperatorsButton", "ReportGotoGoodsButton", "ReportRegsGrid"})
            QVERIFY2(child<QWidget>(QString::fromLatin1(name))->isEnabled(), name);
        QVERIFY(child<QPushButton>(QStringLiteral("ReportGotoRegsButton"))->isChecked());
        QCOMPARE(m_page->currentSubPage(), ReportsPage::RegsSheet);

        // The scale that answered is online with its status; the silent one is not.
        QCOMPARE(m_page->scalesModel()->textAt(0, QStringLiteral("isOnline")), QStringLiteral("В сети"));
        // Row 0 is the answering scale and row 1 the silent one.
        QCOMPARE(m_page->scalesModel()->textAt(0, QStringLiteral("regsStatus")), QStringLiteral("OK"));
        QCOMPARE(m_page->scalesModel()->textAt(1, QStringLiteral("isOnline")), QStringLiteral("Не в сети"));

        // Rows by scalesCode, then number; the hidden id columns stay hidden.
        JournalGridModel *journal = m_page->journalModel();
        // The four fixture registrations come back sorted by scale code and then number, giving
        // the sequence 1 to 4.
        QCOMPARE(journal->rowCount(), 4);
        QStringList numbers;
        for (int r = 0; r < 4; ++r)
            numbers << journal->index(r, JournalGridModel::Number).data().toString();
        QCOMPARE(numbers, (QStringList{"1", "2", "3", "4"}));
        auto *regsGrid = child<QTableView>(QStringLiteral("ReportRegsGrid"));
        // The id columns stay hidden in the grid while still present in the model.
        QVERIFY(regsGrid->isColumnHidden(JournalGridModel::Id));
        QVERIFY(regsGrid->isColumnHidden(JournalGridModel::RegId));
        QCOMPARE(journal->headerData(JournalGridModel::WeightKg, Qt::Horizontal).toString(), QStringLiteral("Вес, кг"));

        // Selectors refilled from the journal's lists, "<Все>" chosen.
        auto *operators = child<QComboBox>(QStringLiteral("ReportSelectOperatorBox"));
        auto *goods = child<QComboBox>(QStringLiteral("ReportSelectGoodsBox"));
        QCOMPARE(operators->currentText(), QStringLiteral("<Все>"));
        // The count includes the "<Все>" item, so 3 means two operators in the journal and 4 on
        // the next check means three goods. operatorSelectorWithoutOperators shows "<Все>" alone
        // as a count of 1.
        QCOMPARE(operators->count(), 3);
        QCOMPARE(goods->currentText(), QStringLiteral("<Все>"));
        QCOMPARE(goods->count(), 4);

        // The operator report, then one operator chosen.
        child<QPushButton>(QStringLiteral("ReportGotoOperatorsButton"))->click();
        QCOMPARE(m_page->currentSubPage(), ReportsPage::OperatorsSheet);
        auto *operatorGrid = child<QTableView>(QStringLiteral("ReportOperatorGrid"));
        // Three rows with column 7 hidden. The footer holds its label in column 1 and the total of
        // 4 registrations in column 3.
        QCOMPARE(operatorGrid->model()->rowCount(), 3);
        QVERIFY(operatorGrid->isColumnHidden(7));
        auto *footer = child<QTableWidget>(QStringLiteral("ReportOperatorFooter"));
        QCOMPARE(footer->item(0, 1)->text(), QStringLiteral("Итого:"));
        QCOMPARE(footer->item(0, 3)->text(), QStringLiteral("4"));
        QCOMPARE(child<QGroupBox>(QStringLiteral("ReportByOperatorBox"))->title(),
                 QStringLiteral("Отчет по операторам за период: 05.03.2024 - 06.03.2024"));
        // Choosing one operator narrows the report to 2 rows, and the footer total follows, to 2.
        operators->setCurrentIndex(operators->findText(QStringLiteral("Петров")));
        QCOMPARE(operatorGrid->model()->rowCount(), 2);
        QCOMPARE(footer->item(0, 3)->text(), QStringLiteral("2"));

        // The goods report.
        child<QPushButton>(QStringLiteral("ReportGotoGoodsButton"))->click();
        // Switching sub-pages moves the checked state between the goto buttons, so only the shown
        // sub-page's button is checked.
        QCOMPARE(m_page->currentSubPage(), ReportsPage::GoodsSheet);
        QVERIFY(child<QPushButton>(QStringLiteral("ReportGotoGoodsButton"))->isChecked());
        QVERIFY(!child<QPushButton>(QStringLiteral("ReportGotoRegsButton"))->isChecked());
        QCOMPARE(child<QTableView>(QStringLiteral("ReportGoodsGrid"))->model()->rowCount(), 2);

        // Back to the journal.
        child<QPushButton>(QStringLiteral("ReportGotoRegsButton"))->click();
        QCOMPARE(m_page->currentSubPage(), ReportsPage::RegsSheet);

        // A second download refills the selectors and chooses "<Все>" again.
        child<QPushButton>(QStringLiteral("DownloadReportButton"))->click();
        // A second download resets the selector to "<Все>", so the operator report is back to all
        // 3 rows.
        QCOMPARE(operators->currentText(), QStringLiteral("<Все>"));
        child<QPushButton>(QStringLiteral("ReportGotoOperatorsButton"))->click();
        QCOMPARE(operatorGrid->model()->rowCount(), 3);
    }

    // The "Вес, кг" cell of each row by its grams; other cells keep the grid's colours.
    void weightColours_data()
    {
        QTest::addColumn<int>("weight");
        QTest::addColumn<int>("minGr");
        QTest::addColumn<int>("maxGr");
        QTest::addColumn<QColor>("colour");
        // Rows in order: 505 inside 490–510; 480 under; 515 over. Weight 5 with both limits 0 gets
        // the "over" colour, so a zero upper limit is not treated as unlimited. 490 with both
        // limits 490 counts as within, so both bounds are inclusive.
        QTest::newRow("within") << 505 << 490 << 510 << QColor(192, 220, 192);
        QTest::newRow("under") << 480 << 490 << 510 << QColor(216, 232, 240);
        QTest::newRow("over") << 515 << 490 << 510 << QColor(252, 224, 216);
        QTest::newRow("no upper limit") << 5 << 0 << 0 << QColor(252, 224, 216);
        QTest::newRow("on the limits") << 490 << 490 << 490 << QColor(192, 220, 192);
    }
    void weightColours()
    {
        QFETCH(int, weight);
        QFETCH(int, minGr);
        QFETCH(int, maxGr);
        QFETCH(QColor, colour);
        openWindow();
        addJournalRow(QStringLiteral("1"), 1, weight, minGr, maxGr);
        // Called on the page directly, without the notifier, so the model reloads at once and the
        // check below needs no waiting.
        m_page->journalImported();
        JournalGridModel *journal = m_page->journalModel();
        QCOMPARE(journal->index(0, JournalGridModel::WeightKg).data(Qt::BackgroundRole).value<QColor>(), colour);
        // Only the background varies; the text of the weight cell is black in every case.
        QCOMPARE(journal->index(0, JournalGridModel::WeightKg).data(Qt::ForegroundRole).value<QColor>(),
                 QColor(Qt::black));
        // Cells other than the weight cell return no background, leaving the grid's own colours.
        QVERIFY(!journal->index(0, JournalGridModel::MinKg).data(Qt::BackgroundRole).isValid());
    }

    // The grid reads a large journal in blocks and keeps only a few of them.
    void journalLoadsLazily()
    {
        openWindow();
        // All 5000 inserts run in one transaction.
        QSqlQuery(Db::mainConnection()).exec(QStringLiteral("BEGIN"));
        for (int i = 0; i < 5000; ++i)
            addJournalRow(QString::number(i % 3), 5000 - i, 500, 490, 510);
        QSqlQuery(Db::mainConnection()).exec(QStringLiteral("COMMIT"));
        m_page->journalImported();
        JournalGridModel *journal = m_page->journalModel();
        QCOMPARE(journal->rowCount(), 5000);
        // The first row after sorting has the smallest code, "0", although it was not inserted
        // first.
        QCOMPARE(journal->index(0, JournalGridModel::ScalesCode).data().toString(), QStringLiteral("0"));
        for (int r = 0; r < 5000; r += 100)
            journal->index(r, JournalGridModel::Number).data();
        // However many blocks were read, no more than kBlocksHeld may be held at once.
        QVERIFY(journal->blocksHeld() <= JournalGridModel::kBlocksHeld);
        // Last row: the largest number of scale "2" (row i = 2 was stored with number 4998).
        QCOMPARE(journal->index(4999, JournalGridModel::ScalesCode).data().toString(), QStringLiteral("2"));
        // The highest number stored with code "2" is 4998, from i = 2, so the last sorted row is
        // code "2" with that number.
        QCOMPARE(journal->index(4999, JournalGridModel::Number).data().toString(), QStringLiteral("4998"));
    }

    // After an import without operators the selector holds only "<Все>", nothing chosen; the
    // operator report then chooses it itself.
    void operatorSelectorWithoutOperators()
    {
        openWindow();
        // An import with an empty journal still refills the selector, leaving "<Все>" alone with
        // no current index.
        m_page->journalImported();
        auto *operators = child<QComboBox>(QStringLiteral("ReportSelectOperatorBox"));
        QCOMPARE(operators->count(), 1);
        QCOMPARE(operators->currentIndex(), -1);
        // Opening the operator report chooses "<Все>" itself.
        m_page->ReportGotoOperatorsButtonClick();
        QCOMPARE(operators->currentText(), QStringLiteral("<Все>"));
        // The JSON save stays disabled with no rows.
        QVERIFY(!child<QPushButton>(QStringLiteral("ReportSaveToJsonButton"))->isEnabled());
    }

    // The save buttons write the journal of the sub-page shown; an existing file is replaced; a
    // folder without write access gives the message and no file.
    void saveJournalAsJson()
    {
        openWindow();
        addJournalRow(QStringLiteral("1"), 1, 505, 490, 510);
        m_page->journalImported();
        m_page->ReportGotoRegsButtonClick();
        QTemporaryDir dir;
        const QString path = dir.path() + QStringLiteral("/journal.json");
        QFile old(path);
        QVERIFY(old.open(QIODevice::WriteOnly));
        // A file of 5000 'x' bytes sits at the target first. The checks below only pass if it is
        // replaced rather than appended to or partly overwritten.
        old.write(QByteArray(5000, 'x'));
        old.close();
        FileDialog::setNextFileName(path);
        child<QPushButton>(QStringLiteral("ReportSaveToJsonButton"))->click();
        QCOMPARE(MessageBox::takeShown().size(), 0);
        QFile saved(path);
        QVERIFY(saved.open(QIODevice::ReadOnly));
        const QByteArray bytes = saved.readAll();
        // The saved file begins with the reportTable object, uses two-space indents and CRLF line
        // ends, and puts scalesCode first.
        QVERIFY(bytes.startsWith("{\r\n  \"reportTable\": [\r\n    {\r\n      \"scalesCode\": \"1\",\r\n"));
        QVERIFY(bytes.endsWith("    }\r\n  ]\r\n}\r\n"));

        // Cancelled: nothing happens.
        FileDialog::setNextFileName(QString());
        // An empty name from the file dialog counts as cancelled: no message, and the saved file
        // is left as it is.
        child<QPushButton>(QStringLiteral("ReportSaveToJsonButton"))->click();
        QCOMPARE(MessageBox::takeShown().size(), 0);

        // A path under a regular file cannot be written, not even by root.
        FileDialog::setNextFileName(path + QStringLiteral("/under-a-file.json"));
        // A path below an existing regular file cannot be created by anyone, so the error path
        // runs whatever the account's rights.
        child<QPushButton>(QStringLiteral("ReportSaveToJsonButton"))->click();
        const QList<MessageBox::Shown> shown = MessageBox::takeShown();
        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown.first().kind, MessageBox::Error);
        // The failure shows exactly one error, with the save-error caption and the no-access text.
        QCOMPARE(shown.first().caption, QStringLiteral("Ошибка сохранения файла"));
        QCOMPARE(shown.first().text, QStringLiteral("Невозможно сохранить файл в эту папку: нет доступа. Попробуйте "
                                                    "выбрать другую папку для сохранения файла."));
    }

    // The spreadsheet button saves the report of the sub-page shown as a workbook at the chosen path.
    void saveReportsAsWorkbooks()
    {
        openWindow();
        addJournalRow(QStringLiteral("1"), 1, 505, 490, 510);
        // A pack row and an operator row whose codes, 'A1' and '7', match the journal row that
        // addJournalRow wrote.
        QSqlQuery(Db::mainConnection())
            .exec(QStringLiteral("INSERT INTO regsPackTable (isDefault, code, name, nameLowerCase, minGr, maxGr, tareGr) "
                                 "VALUES (0, 'A1', 'Сахар', 'сахар', '490', '510', '5')"));
        QSqlQuery(Db::mainConnection())
            .exec(QStringLiteral("INSERT INTO regsOperatorTable (code, name, pin) VALUES ('7', 'Иванов', '0')"));
        m_page->journalImported();
        QTemporaryDir dir;
        const QStringList names{QStringLiteral("journal.xlsx"), QStringLiteral("operators.xlsx"),
                                QStringLiteral("goods.xlsx")};
        // Each save uses the sub-page shown at that moment and the file name queued just before
        // it: journal, then operators, then goods.
        m_page->ReportGotoRegsButtonClick();
        FileDialog::setNextFileName(dir.filePath(names[0]));
        child<QPushButton>(QStringLiteral("ReportSaveToExcelButton"))->click();
        child<QPushButton>(QStringLiteral("ReportGotoOperatorsButton"))->click();
        FileDialog::setNextFileName(dir.filePath(names[1]));
        child<QPushButton>(QStringLiteral("ReportSaveToExcelButton"))->click();
        child<QPushButton>(QStringLiteral("ReportGotoGoodsButton"))->click();
        FileDialog::setNextFileName(dir.filePath(names[2]));
        child<QPushButton>(QStringLiteral("ReportSaveToExcelButton"))->click();
        QCOMPARE(MessageBox::takeShown().size(), 0);
        // Each of the three workbooks must exist and be non-empty; the failure message names the
        // missing one. Only the journal workbook is reported as shown.
        for (const QString &name : names)
            QVERIFY2(QFileInfo(dir.filePath(name)).size() > 0, qPrintable(name));
        // The journal workbook is shown once saved; the report workbooks are only saved.
        QCOMPARE(Spreadsheet::takeShownWorkbooks(), QStringList{dir.filePath(names[0])});
    }

    // In the journal-download mode the sub-page buttons and their gaps are hidden.
    void downloadModeHidesTheSubPageButtons()
    {
        openWindow(QStringLiteral("-2"));
        // In the "-2" mode, the three goto buttons and the spacers between them are hidden.
        for (const char *name : {"ReportGotoRegsButton", "ReportGotoGoodsButton", "ReportGotoOperatorsButton",
                                 "RzSpacer22", "RzSpacer25", "RzSpacer26"})
            QVERIFY2(child<QWidget>(QString::fromLatin1(name))->isHidden(), name);
        // The express-report button and the workbook save button stay visible in that mode.
        QVERIFY(!child<QWidget>(QStringLiteral("ReportMakeExpressButton"))->isHidden());
        QVERIFY(!child<QWidget>(QStringLiteral("ReportSaveToExcelButton"))->isHidden());
    }

    // The extension is compared exactly: data.JSON imports nothing and makes no report.
    void upperCaseExtensionImportsNothing()
    {
        openWindow(QStringLiteral("-3"));
        QTemporaryDir dir;
        const QString path = dir.path() + QStringLiteral("/data.JSON");
        // The fixture copied under an upper-case .JSON extension.
        QVERIFY(QFile::copy(fixturePath(QStringLiteral("journal/four_registrations.json")), path));
        doubleClickInFileList(path);
        // The remembered last path changes to the file's folder, with a trailing separator in
        // native form, which shows the double click reached the page.
        QTRY_COMPARE(appContext().settings->lastPath(), QDir::toNativeSeparators(dir.path() + QLatin1Char('/')));
        // Even so, the file is not imported: no rows, no workbook shown, and no message.
        QCOMPARE(Db::countRows(Db::mainConnection(), QStringLiteral("reportTable")), 0);
        QVERIFY(Spreadsheet::takeShownWorkbooks().isEmpty());
        QCOMPARE(MessageBox::takeShown().size(), 0);
    }

    // The journal saved as JSON, opened from the file list: the same registrations in every
    // exported field, and the express workbook shown.
    void exportedJournalReopensThroughTheExpressPage()
    {
        openWindow();
        // This pack name holds quotes, a backslash and non-ASCII characters, to check they survive
        // the round trip through the saved JSON.
        addJournalRow(QStringLiteral("0002"), 2, 505, 490, 510, QStringLiteral("Сахар \"Экстра\" \\ ✓ №1"));
        addJournalRow(QStringLiteral("0001"), 7, 480, 490, 510, QStringLiteral("Мука"));
        addJournalRow(QStringLiteral("0002"), 1, 515, 490, 510, QStringLiteral("Соль"));
        m_page->journalImported();
        QTemporaryDir dir;
        const QString path = dir.path() + QStringLiteral("/saved.json");
        FileDialog::setNextFileName(path);
        // Called directly with the JSON format and the journal kind, using the queued file name.
        m_page->SaveReport(SaveFormat::Json, ReportKind::Journal);
        QVERIFY(QFileInfo::exists(path));

        // The thirteen fields compared, read as text and ordered by scale code and regId, so the
        // order of insertion does not matter.
        const QString fields = QStringLiteral("scalesCode, regId, datetime, operatorCode, operatorName, taskNumber, "
                                              "taskQuantity, packCode, packName, weightGr, minGr, maxGr, tareGr");
        auto journalRows = [&] {
            QList<QVariantList> rows;
            QSqlQuery q(Db::mainConnection());
            q.exec(QStringLiteral("SELECT ") + fields + QStringLiteral(" FROM reportTable ORDER BY scalesCode, regId"));
            while (q.next()) {
                QVariantList row;
                for (int c = 0; c < q.record().count(); ++c)
                    row << q.value(c).toString();
                rows << row;
            }
            return rows;
        };
        const QList<QVariantList> before = journalRows();
        // The table is emptied, so the three rows that come back can only come from the saved
        // file.
        QSqlQuery(Db::mainConnection()).exec(QStringLiteral("DELETE FROM reportTable"));

        doubleClickInFileList(path);
        // QTRY, since the import after the double click may finish later.
        QTRY_COMPARE(Db::countRows(Db::mainConnection(), QStringLiteral("reportTable")), 3);
        QCOMPARE(journalRows(), before);
        const QStringList shown = Spreadsheet::takeShownWorkbooks();
        QCOMPARE(shown.size(), 1);
        // Opening the file from the express page also builds and shows one workbook.
        QVERIFY(shown.first().endsWith(QStringLiteral(".xlsx")));
        QVERIFY(Db::countRows(Db::mainConnection(), QStringLiteral("reportExpressTable")) > 0);
        // One goods code with one limit pair: "<Все>" and its name.
        QCOMPARE(child<QComboBox>(QStringLiteral("ReportSelectGoodsBox"))->count(), 2);
        // addJournalRow always writes pack code 'A1' with limits 490–510, so the three pack names
        // above still count as one goods entry, giving a selector count of 2 with "<Все>".
        QCOMPARE(MessageBox::takeShown().size(), 0);
    }

    // The express mode opens its list in the folder remembered from the last run.
    void expressModeOpensTheLastFolder()
    {
        // Created before openWindow, which then keeps it, so the settings file below lies in the
        // data the pages read.
        m_tmp = std::make_unique<TempAppData>();
        QTemporaryDir dir;
        {
            // The data folder for mode 3 is made and a LastPath entry with a trailing slash is
            // written to its Settings.ini. The inner scope ends the QSettings object, which writes
            // the file before the pages start.
            QDir().mkpath(m_tmp->dataFolder(3));
            QSettings ini(m_tmp->dataFolder(3) + QStringLiteral("Settings.ini"), QSettings::IniFormat);
            ini.setValue(QStringLiteral("Settings/LastPath"), QString(dir.path() + QLatin1Char('/')));
        }
        openWindow(QStringLiteral("-3"));
        // The folder comes back cleaned, without the trailing slash; the label shows the same path
        // in native separators.
        QCOMPARE(m_express->currentFolder(), QDir::cleanPath(dir.path()));
        QCOMPARE(child<QLabel>(QStringLiteral("PathLabel"))->text(),
                 QDir::toNativeSeparators(QDir::cleanPath(dir.path())));
    }
};

// Creates the application object and runs every private slot as a test, with init and cleanup
// around each one.
QTEST_MAIN(TestReportsPage)
#include "tst_ReportsPage.moc"
