// The status page on its own, over a stand-in for the window: start-up settings, the grid's
// columns and a cycle's results, the settings panel writing the period, operations waiting for a
// timer-started cycle, and "Найти" over an injected interface list on loopback. (The window's
// shut-down waiting for a cycle is the window's own test.)
#include "FakeHttpScale.h"
#include "FakePageHost.h"
#include "SimScale.h"
#include "TestSupport.h"

#include "base/AppContext.h"
#include "base/DataFolder.h"
#include "base/Log.h"
#include "base/ui/MessageBox.h"
#include "db/Database.h"
#include "scales/SearchingScales.h"
#include "scales/StatusPoll.h"
#include "scales/ui/ScalesEditPanel.h"
#include "scales/ui/ScalesPage.h"
#include "scales/ui/ScalesTableModel.h"
#include "scales/ui/StatusPage.h"

#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QSqlQuery>
#include <QTableView>
#include <QTest>
#include <QToolButton>

namespace {
const QString kOnline = QStringLiteral("В сети");

// A data folder of a mode prepared before start-up: register rows and the refresh period.
void prepare(int mode, const QStringList &connections, int period = -1)
{
    const QString folder = dataFolderFor(static_cast<WorkMode>(mode));
    ensureDataFolder(folder);
    if (period >= 0) {
        QFile ini(folder + QStringLiteral("Settings.ini"));
        QVERIFY(ini.open(QIODevice::WriteOnly));
        ini.write("[Refresh]\r\nPeriod=" + QByteArray::number(period) + "\r\n");
    }
    if (connections.isEmpty())
        return;
    Db::CreateDatabase(folder);
    Db::connectAndCheckVersion(folder);
    for (const QString &connection : connections) {
        QSqlQuery query(Db::mainConnection());
        query.prepare(QStringLiteral("INSERT INTO scales (used, usedForRegs, connection, name, isOnline) "
                                     "VALUES (0, 0, ?, 'Линия', 'Не в сети')"));
        query.addBindValue(connection);
        QVERIFY(query.exec());
    }
    Db::closeMainConnection();
}

int registerCount()
{
    return Db::countRows(Db::mainConnection(), QStringLiteral("scales"));
}

// The status grid's cell of a register field in a row.
QModelIndex cell(const QTableView *grid, int row, const QString &field)
{
    const auto *model = qobject_cast<const ScalesTableModel *>(grid->model());
    return model ? model->index(row, model->fieldColumn(field)) : QModelIndex();
}

// A page started as the window's start-up starts it in a work mode: the status page is entered
// (and polls at once) where it is the page shown first, in the status mode.
template <typename P>
class PageWindow
{
public:
    explicit PageWindow(int mode) : m_db(static_cast<WorkMode>(mode))
    {
        m_page = m_host.addPage(new P(&m_host));
        m_page->startup();
        m_page->applyWorkMode(static_cast<WorkMode>(mode));
        if (static_cast<WorkMode>(mode) == WorkMode::ScalesStatus || std::is_same_v<P, ScalesPage>)
            m_page->pageEntered();
        appContext().startupDone = true;
        m_host.window()->show();
    }
    template <typename T>
    T *findChild(const QString &name) const
    {
        return m_host.window()->findChild<T *>(name);
    }
    P *page() const { return m_page; }
    FakePageHost &host() { return m_host; }

private:
    PageTestDatabase m_db;
    FakePageHost m_host;
    P *m_page = nullptr;
};
} // namespace

class TestStatusPage : public QObject
{
    Q_OBJECT
private slots:
    void init()
    {
        MessageBox::setTestMode(true);
        m_tmp = std::make_unique<TempAppData>();
    }
    void cleanup()
    {
        QCOMPARE(MessageBox::pendingAnswers(), 0);
        MessageBox::takeShown();
        Discovery::setInterfaceSource({});
        Discovery::setOwnAddressSource({});
        Discovery::setDefaultConfig({});
        AppContext &ctx = appContext();
        ctx.startupDone = false;
        ctx.statusRefreshBusy = false;
        ctx.statusRefreshPaused = false;
        ctx.refreshPeriod = 0;
        m_tmp.reset();
    }

    void startupPeriod_data()
    {
        QTest::addColumn<int>("period");
        QTest::newRow("off") << 0;
        QTest::newRow("five seconds") << 5;
    }
    // Start-up: "Обновить" only while the period is 0, the edit shows the period, the timer's
    // interval follows it.
    void startupPeriod()
    {
        QFETCH(int, period);
        prepare(0, {}, period);
        PageWindow<StatusPage> w(0);
        auto *refresh = w.findChild<QToolButton>("ScalesStatusRefreshButton");
        QVERIFY(refresh);
        QCOMPARE(refresh->isEnabled(), period == 0);
        QCOMPARE(w.findChild<QLineEdit>("SettingsRefreshTimeEdit")->text(), QString::number(period));
        QCOMPARE(w.page()->poller()->RefreshScalesStatusTimer()->interval(), period * 1000);
    }

    // Mode 5 opens on the status page and polls at once; the grid shows the twelve columns and
    // what the scale answered.
    void cycleFillsGrid()
    {
        SimScale scale(
            {QStringLiteral("--mode"), QStringLiteral("0"), QStringLiteral("--pack-name"), QStringLiteral("Сахар")});
        QVERIFY2(scale.start(), qPrintable(scale.errorText()));
        prepare(5, {scale.connection()});
        PageWindow<StatusPage> w(5);
        auto *grid = w.findChild<QTableView>("ScalesStatusGrid");
        QVERIFY(grid);
        QStringList titles;
        const QHeaderView *header = grid->horizontalHeader();
        for (int visual = 0; visual < header->count(); ++visual) {
            const int column = header->logicalIndex(visual);
            if (!grid->isColumnHidden(column))
                titles << grid->model()->headerData(column, Qt::Horizontal).toString();
        }
        QCOMPARE(titles, (QStringList{"В сети", "Наименование", "Код весов", "Соединение", "Режим фасовки",
                                      "Код задания", "Кол-во упаковок в задании", "Выполнено фасовок", "Код товара",
                                      "Наименование товара", "Код оператора", "Имя оператора"}));
        QTRY_VERIFY_WITH_TIMEOUT(!w.page()->poller()->cycleRunning(), 10000);
        QTRY_COMPARE(cell(grid, 0, "modeStr").data().toString(), QStringLiteral("Автономный"));
        QCOMPARE(cell(grid, 0, "packName").data().toString(), QStringLiteral("Сахар"));
        QCOMPARE(cell(grid, 0, "isOnline").data(Qt::ToolTipRole).toString(), kOnline);
        // The dot is drawn centred in its cell, as in the other register grids.
        QVERIFY(qobject_cast<ScalesOnlineDelegate *>(grid->itemDelegateForColumn(cell(grid, 0, "isOnline").column())));
    }

    // The settings panel stores the period in Settings.ini, disables "Обновить" and starts the
    // timer; 0 turns it all back.
    void settingsPanelWritesPeriod()
    {
        prepare(0, {});
        PageWindow<StatusPage> w(0);
        // The status page need not be shown for its panel to work.
        auto *toggle = w.findChild<QToolButton>("ScalesStatusSettingsRefreshButton");
        auto *panel = w.findChild<QWidget>("SettingsRefreshPanel");
        auto *edit = w.findChild<QLineEdit>("SettingsRefreshTimeEdit");
        auto *refresh = w.findChild<QToolButton>("ScalesStatusRefreshButton");
        QTimer *timer = w.page()->poller()->RefreshScalesStatusTimer();
        toggle->setChecked(true);
        QVERIFY(!panel->isHidden());
        QCOMPARE(panel->y(), w.findChild<QWidget>("ScalesStatusMenuPanel")->height() + 5);
        edit->setText(QStringLiteral("5"));
        toggle->setChecked(false);
        QVERIFY(panel->isHidden());
        QSettings ini(appContext().dataFile(QStringLiteral("Settings.ini")), QSettings::IniFormat);
        QCOMPARE(ini.value(QStringLiteral("Refresh/Period")).toInt(), 5);
        QCOMPARE(appContext().refreshPeriod, 5);
        QVERIFY(!refresh->isEnabled());
        QVERIFY(timer->isActive());
        QCOMPARE(timer->interval(), 5000);

        toggle->setChecked(true);
        edit->setText(QStringLiteral("0"));
        toggle->setChecked(false);
        ini.sync();
        QCOMPARE(ini.value(QStringLiteral("Refresh/Period")).toInt(), 0);
        QVERIFY(refresh->isEnabled());
        QVERIFY(!timer->isActive());
    }

    // "Удалить" waits for the running timer cycle, then asks about the selected rows and deletes
    // them; the answers of that cycle do not bring the rows back.
    void deleteWaitsForTimerCycle()
    {
        FakeHttpScale slow, quick;
        slow.body = "{\"mode\":1}";
        slow.delayMs = 500;
        quick.body = "{\"mode\":0}";
        QVERIFY(slow.listen(QStringLiteral("127.0.0.91")));
        QVERIFY(quick.listen(QStringLiteral("127.0.0.92")));
        prepare(5, {slow.connection(), quick.connection()});
        PageWindow<StatusPage> w(5);
        StatusPoller *poller = w.page()->poller();
        QTRY_VERIFY_WITH_TIMEOUT(!poller->cycleRunning(), 10000);

        poller->timerStep();
        QVERIFY(appContext().statusRefreshBusy);
        auto *grid = w.findChild<QTableView>("ScalesStatusGrid");
        grid->selectAll();
        MessageBox::setNextAnswer(MessageBox::Yes);
        QTest::mouseClick(w.findChild<QToolButton>("ScalesStatusDeleteButton"), Qt::LeftButton);

        QVERIFY(!appContext().statusRefreshBusy);
        QVERIFY(!appContext().statusRefreshPaused);
        QCOMPARE(poller->requestsInFlight(), 0);
        const auto shown = MessageBox::takeShown();
        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown.first().caption, QStringLiteral("Удаление весов из списка"));
        QCOMPARE(shown.first().text, QStringLiteral("Удалить выбранные 2 весы?"));
        QCOMPARE(registerCount(), 0);
        QVERIFY(!w.findChild<QToolButton>("ScalesStatusDeleteButton")->isEnabled());
        QVERIFY(!w.findChild<QToolButton>("ScalesStatusRefreshButton")->isEnabled());
        QVERIFY(!grid->isEnabled());
        QVERIFY(w.findChild<QToolButton>("ScalesStatusSearchButton")->isEnabled());
    }

    // One row asked about by connection and name; "Нет" keeps it.
    void deleteOneAnsweredNo()
    {
        prepare(5, {QStringLiteral("127.0.0.93:1")});
        PageWindow<StatusPage> w(5);
        QTRY_VERIFY_WITH_TIMEOUT(!w.page()->poller()->cycleRunning(), 10000);
        auto *grid = w.findChild<QTableView>("ScalesStatusGrid");
        grid->selectRow(0);
        MessageBox::setNextAnswer(MessageBox::No);
        QTest::mouseClick(w.findChild<QToolButton>("ScalesStatusDeleteButton"), Qt::LeftButton);
        const auto shown = MessageBox::takeShown();
        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown.first().text, QStringLiteral("Удалить весы?\n\nПодключение: 127.0.0.93:1\nНаименование: Линия"));
        QCOMPARE(registerCount(), 1);
        QVERIFY(grid->isEnabled());
        QVERIFY(w.findChild<QToolButton>("ScalesStatusDeleteButton")->isEnabled());
    }

    // "Найти" on the status page over an injected subnet whose broadcast address is the
    // simulated scale's loopback address: the scale is added and polled.
    void searchAddsAndPolls()
    {
        SimScale scale({QStringLiteral("--code"), QStringLiteral("21")}, QStringLiteral("127.0.5.87"));
        if (!scale.start())
            QSKIP("127.0.5.87:5001 is taken on this machine; skipped");
        Discovery::setInterfaceSource([] {
            return QList<NetInterface>{{QStringLiteral("127.0.5.85"), QStringLiteral("255.255.255.252")}};
        });
        Discovery::setOwnAddressSource([] { return QStringLiteral("127.0.5.85"); });
        Discovery::setDefaultConfig(SearchConfig{0, 5001, 300, 1});
        prepare(5, {});
        PageWindow<StatusPage> w(5);
        QTest::mouseClick(w.findChild<QToolButton>("ScalesStatusSearchButton"), Qt::LeftButton);
        QCOMPARE(registerCount(), 1);
        QSqlQuery q(QStringLiteral("SELECT connection, name, scalesCode, used, usedForRegs FROM scales"),
                    Db::mainConnection());
        QVERIFY(q.next());
        QCOMPARE(q.value(0).toString(), QStringLiteral("127.0.5.87:5001"));
        QCOMPARE(q.value(1).toString(), QStringLiteral("Новые весы"));
        QCOMPARE(q.value(2).toString(), QStringLiteral("21"));
        QVERIFY(w.findChild<QLabel>("ScalesStatusOperationLabel")->isHidden());
        QVERIFY(!appContext().statusRefreshPaused);
        // The search ends with a poll cycle.
        QVERIFY(w.page()->poller()->cycleRunning() || w.page()->poller()->requestsInFlight() == 0);
        QTRY_VERIFY_WITH_TIMEOUT(!w.page()->poller()->cycleRunning(), 10000);
        auto *grid = w.findChild<QTableView>("ScalesStatusGrid");
        QTRY_COMPARE(cell(grid, 0, "isOnline").data(Qt::ToolTipRole).toString(), kOnline);
        QVERIFY(grid->isEnabled());
        QFile log(Log::searchLogPath());
        QVERIFY(log.open(QIODevice::ReadOnly));
        QVERIFY(log.readAll().contains("Add scales IP: 127.0.5.87:5001"));
    }

    // "Добавить" on the status page opens the shared scales editor over this page; saving adds
    // the row, probes it and gives the page back.
    void addThroughEditor()
    {
        SimScale scale;
        QVERIFY2(scale.start(), qPrintable(scale.errorText()));
        prepare(5, {});
        PageWindow<StatusPage> w(5);
        QTest::mouseClick(w.findChild<QToolButton>("ScalesStatusAddButton"), Qt::LeftButton);
        ScalesEditPanel *editor = w.page()->editPanel();
        QVERIFY(!editor->isHidden());
        QCOMPARE(editor->parentWidget(), static_cast<QWidget *>(w.page()));
        QVERIFY(appContext().statusRefreshPaused);
        QVERIFY(!w.findChild<QToolButton>("ScalesStatusSearchButton")->isEnabled());
        editor->findChild<QLineEdit *>("ScalesIpAddressEdit")->setText(scale.address());
        editor->findChild<QLineEdit *>("ScalesNameEdit")->setText(QStringLiteral("Линия 5"));
        QVERIFY(editor->save());
        QVERIFY(editor->isHidden());
        QVERIFY(!appContext().statusRefreshPaused);
        QVERIFY(w.findChild<QToolButton>("ScalesStatusSearchButton")->isEnabled());
        QCOMPARE(registerCount(), 1);
        auto *grid = w.findChild<QTableView>("ScalesStatusGrid");
        QTRY_COMPARE(grid->model()->rowCount(), 1);
        QCOMPARE(cell(grid, 0, "name").data().toString(), QStringLiteral("Линия 5"));
        QCOMPARE(cell(grid, 0, "isOnline").data(Qt::ToolTipRole).toString(), kOnline);
    }

    // "Найти" on the scales page: a scale with an id is added unselected for both uses.
    void searchOnScalesPage()
    {
        SimScale scale({QStringLiteral("--code"), QStringLiteral("33")}, QStringLiteral("127.0.5.91"));
        if (!scale.start())
            QSKIP("127.0.5.91:5001 is taken on this machine; skipped");
        Discovery::setInterfaceSource([] {
            return QList<NetInterface>{{QStringLiteral("127.0.5.89"), QStringLiteral("255.255.255.252")}};
        });
        Discovery::setOwnAddressSource([] { return QStringLiteral("127.0.5.89"); });
        Discovery::setDefaultConfig(SearchConfig{0, 5001, 300, 1});
        prepare(1, {});
        PageWindow<ScalesPage> w(1);
        QTest::mouseClick(w.findChild<QToolButton>("SearchScalesButton"), Qt::LeftButton);
        QSqlQuery q(QStringLiteral("SELECT connection, scalesCode, used, usedForRegs, isOnline, activeGoods FROM scales"),
                    Db::mainConnection());
        QVERIFY(q.next());
        QCOMPARE(q.value(0).toString(), QStringLiteral("127.0.5.91:5001"));
        QCOMPARE(q.value(1).toString(), QStringLiteral("33"));
        QCOMPARE(q.value(2).toInt(), 0);
        QCOMPARE(q.value(3).toInt(), 0);
        QCOMPARE(q.value(4).toString(), kOnline);
        QCOMPARE(q.value(5).toString(), w.page()->firstSelectorEntry());
        QVERIFY(!q.next());
        QVERIFY(w.page()->scalesGrid()->isEnabled());
        QVERIFY(w.findChild<QToolButton>("SearchScalesButton")->isEnabled());
    }

private:
    std::unique_ptr<TempAppData> m_tmp;
};

QTEST_MAIN(TestStatusPage)
#include "tst_StatusPage.moc"
