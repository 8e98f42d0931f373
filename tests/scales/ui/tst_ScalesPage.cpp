// The scales page: editor, title tick box, deletion, selector and the connection check, driven
// on the page alone (over a stand-in for the window) against simulated scales on loopback.
#include "FakePageHost.h"
#include "SimScale.h"
#include "TestSupport.h"
#include "TypeText.h"

#include "base/ui/MessageBox.h"
#include "base/ui/Spinner.h"
#include "db/Database.h"
#include "scales/ScalesRegister.h"
#include "scales/ui/ScalesEditPanel.h"
#include "scales/ui/ScalesPage.h"
#include "scales/ScalesRegisterNotifier.h"
#include "scales/ui/ScalesTableModel.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSqlQuery>
#include <QTableView>
#include <QTest>
#include <QSet>
#include <QTimer>
#include <QToolButton>

class TestScalesPage : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<TempAppData> m_tmp;
    std::unique_ptr<PageTestDatabase> m_db;
    std::unique_ptr<FakePageHost> m_host;
    ScalesPage *m_page = nullptr;

    // Starts the page as the window does in a work mode with no scale registered yet, where the
    // scales page is the one shown first.
    void openWindow(const QString &mode)
    {
        m_tmp = std::make_unique<TempAppData>();
        const WorkMode workMode = workModeFromArguments({QStringLiteral("vesotrek"), mode});
        m_db = std::make_unique<PageTestDatabase>(workMode);
        m_host = std::make_unique<FakePageHost>();
        m_page = m_host->addPage(new ScalesPage(m_host.get()));
        m_page->startup();
        m_page->applyWorkMode(workMode);
        m_page->pageEntered();
        // Set only after the page has been started, given its mode and entered, so the tests run
        // with the page fully started.
        appContext().startupDone = true;
        m_host->window()->show();
        // checkConnectionShowsBusyAndKeepsPainting replaces these timeouts with a longer second
        // value before it runs its probe.
        m_page->setProbeTimeouts({2000, 1500});
    }

    // Looks a control up by object name anywhere in the window; qFatal stops the whole run rather
    // than returning null, so a renamed control fails at once instead of crashing later on a null
    // pointer.
    template <typename T>
    T *child(const QString &name)
    {
        T *w = m_host->window()->findChild<T *>(name);
        if (!w)
            qFatal("no control %s", qPrintable(name));
        return w;
    }

    QTableView *grid() { return child<QTableView>("ScalesGrid"); }
    ScalesEditPanel *editor() { return m_page->editPanel(); }
    // Searches only inside the editor and, unlike child, may return null.
    QLineEdit *edit(const char *name) { return editor()->findChild<QLineEdit *>(name); }

    // Rows stored behind the page's back, then shown (as another page's write would be).
    qint64 addRow(const QString &connection, const QString &name, const QString &activeGoods = QString())
    {
        // The "address:port" text is split into its two parts; the returned id is what tests later
        // pass to ScalesRegister::read.
        const qint64 id = ScalesRegister::save(Db::mainConnection(), 0, ConnectionAddress(connection),
                                               ConnectionPort(connection), name, activeGoods);
        // The count is taken before the notification so the wait can check for exactly one new
        // row, not just any reload.
        const int before = m_page->scalesModel()->rowCount();
        ScalesRegisterNotifier::registerChanged();
        // On timeout this only warns, so the test goes on and its own comparisons report the
        // difference.
        if (!QTest::qWaitFor([&] { return m_page->scalesModel()->rowCount() == before + 1; }))
            qWarning("the grid did not show the new row");
        return id;
    }

    void clickCell(int row, const QString &field)
    {
        // The field name is turned into a model column, and visualRect gives the cell's place in
        // viewport coordinates, so the click lands on the right cell even when columns are hidden
        // or moved.
        const QModelIndex index = m_page->scalesModel()->index(row, m_page->scalesModel()->fieldColumn(field));
        QTest::mouseClick(grid()->viewport(), Qt::LeftButton, {}, grid()->visualRect(index).center());
    }

private slots:
    // Drains any messages left by an earlier test so each test starts with an empty record.
    void init() { MessageBox::takeShown(); }
    void cleanup()
    {
        // Every answer queued with setNextAnswer must have been used; a leftover means a dialog
        // the test expected never appeared.
        QCOMPARE(MessageBox::pendingAnswers(), 0);
        // Torn down in the reverse order of creation: host and page, then the database, then the
        // temporary data.
        m_host.reset();
        m_db.reset();
        m_tmp.reset();
    }

    // QtTest runs these private slots in declaration order, each between init and cleanup.
    void addSavesAndProbes();
    void keyFiltersOfTheEdits();
    void saveWithProblemsKeepsTheEditorOpen();
    void editResetsActiveGoods();
    void cancelStoresNothing();
    void titleCheckBoxTicksAllOrNone();
    void deleteSeveralRows();
    void deleteOneAsksWithConnectionAndName();
    void checkConnectionShowsBusyAndKeepsPainting();
    void selectGoodsBoxStoresTheChoice();
    void activeGoodsColumnPerMode();
};

void TestScalesPage::addSavesAndProbes()
{
    openWindow("-1");
    // A simulated scale on loopback that answers with code 0; start can fail, and errorText then
    // explains why.
    SimScale sim({"--code", "0"});
    QVERIFY2(sim.start(), qPrintable(sim.errorText()));
    // An empty register: only "Добавить" and "Найти" make sense.
    QVERIFY(!child<QToolButton>("DeleteScalesButton")->isEnabled());
    QVERIFY(!child<QToolButton>("SaveToScalesButton")->isEnabled());
    QVERIFY(child<QToolButton>("SaveToScalesButton")->toolTip() == "Выгрузить товары и операторов в весы");

    QTest::mouseClick(child<QToolButton>("AddScalesButton"), Qt::LeftButton);
    QVERIFY(editor()->isVisible());
    QCOMPARE(editor()->findChild<QLabel *>("ScalesEditHeaderPanel")->text(), QStringLiteral("Добавить весы"));
    // The add editor fills in port 5001 before the user types anything.
    QCOMPARE(edit("ScalesIpPortEdit")->text(), QStringLiteral("5001"));
    // Add stays disabled while the editor is open, so only one edit runs at a time.
    QVERIFY(!child<QToolButton>("AddScalesButton")->isEnabled());
    typeText(edit("ScalesIpAddressEdit"), sim.address());
    typeText(edit("ScalesNameEdit"), "Линия 1");
    QTest::mouseClick(editor()->findChild<QPushButton *>("SaveScalesButton"), Qt::LeftButton);

    QVERIFY(!editor()->isVisible());
    const auto rows = ScalesRegister::rows(Db::mainConnection());
    QCOMPARE(rows.size(), 1);
    QCOMPARE(rows[0].connection, sim.connection());
    QCOMPARE(rows[0].name, QStringLiteral("Линия 1"));
    // A new row starts unticked in both columns, and its active goods is "<Все>".
    QCOMPARE(rows[0].used, 0);
    QCOMPARE(rows[0].usedForRegs, 0);
    QCOMPARE(rows[0].activeGoods, QStringLiteral("<Все>"));
    // Saving also probes the scale, so the online state and code come from the simulator's answer.
    QCOMPARE(rows[0].isOnline, QStringLiteral("В сети"));
    QCOMPARE(rows[0].scalesCode, QStringLiteral("-")); // the scale said 0
    QCOMPARE(m_page->scalesModel()->rowCount(), 1);
    QVERIFY(grid()->isEnabled());
    QVERIFY(child<QToolButton>("DeleteScalesButton")->isEnabled());
    QVERIFY(child<QToolButton>("SaveToScalesButton")->isEnabled());
    // With one row the empty picture is hidden and the grid and its buttons are enabled.
    QVERIFY(!child<QLabel>("ScalesGridEmptyPicture")->isVisible());
    QVERIFY(MessageBox::takeShown().isEmpty());
}

void TestScalesPage::keyFiltersOfTheEdits()
{
    openWindow("-1");
    // Called directly rather than clicked, since this test is about the edits and not the button.
    m_page->AddScalesButtonClick();
    QLineEdit *address = edit("ScalesIpAddressEdit");
    // Worked example: from "12a.3:4-5" the letters, colon and dash are dropped, leaving "12.345".
    typeText(address, "12a.3:4-5");
    QCOMPARE(address->text(), QStringLiteral("12.345"));
    QLineEdit *port = edit("ScalesIpPortEdit");
    // Letters are dropped here too, leaving the five digits "65536".
    typeText(port, "6x5a536");
    QCOMPARE(port->text(), QStringLiteral("65536")); // the limit is five characters
    QLineEdit *name = edit("ScalesNameEdit");
    // Seventy characters are typed, but only 64 are kept.
    typeText(name, QString(70, 'n'));
    QCOMPARE(name->text().size(), 64);
    QTest::keyClick(name, Qt::Key_Backspace);
    QCOMPARE(name->text().size(), 63);
    // Closes the editor so the test does not end with it still open.
    m_page->editPanel()->cancel();
}

void TestScalesPage::saveWithProblemsKeepsTheEditorOpen()
{
    openWindow("-1");
    m_page->AddScalesButtonClick();
    // typeText replaces the text, so both fields end up empty, including the port the editor
    // filled in.
    typeText(edit("ScalesIpAddressEdit"), "");
    typeText(edit("ScalesIpPortEdit"), "");
    // Queued for the error box; cleanup checks that it was used.
    MessageBox::setNextAnswer(MessageBox::Ok);
    QTest::mouseClick(editor()->findChild<QPushButton *>("SaveScalesButton"), Qt::LeftButton);
    const auto shown = MessageBox::takeShown();
    QCOMPARE(shown.size(), 1);
    QCOMPARE(shown[0].kind, MessageBox::Error);
    QCOMPARE(shown[0].caption, QStringLiteral("Ошибка ввода данных"));
    // Both problems are listed in one message, the address before the port.
    QCOMPARE(shown[0].text, QStringLiteral("Данные введены неверно:\n"
                                           "- IP-адрес: параметр не может быть пустым.\n"
                                           "- Порт: параметр не может быть пустым.\n"
                                           "Исправьте ошибки и повторите сохранение данных."));
    QVERIFY(editor()->isVisible());
    QVERIFY(ScalesRegister::rows(Db::mainConnection()).isEmpty());
    editor()->cancel();
}

void TestScalesPage::editResetsActiveGoods()
{
    openWindow("-1");
    // A product is added, then the selector is reloaded so "[5] Сыр" becomes a valid choice for
    // the row below.
    QSqlQuery(Db::mainConnection()).exec("INSERT INTO packTable (code, name) VALUES ('5', 'Сыр')");
    m_page->refreshSelectGoodsBox();
    SimScale sim({"--code", "7"});
    QVERIFY2(sim.start(), qPrintable(sim.errorText()));
    const qint64 id = addRow(sim.connection(), "Старое имя", "[5] Сыр");

    const QModelIndex cell = m_page->scalesModel()->index(0, m_page->scalesModel()->fieldColumn("name"));
    // The single click makes the cell current, and the double click then opens the editor on that
    // row.
    QTest::mouseClick(grid()->viewport(), Qt::LeftButton, {}, grid()->visualRect(cell).center());
    QTest::mouseDClick(grid()->viewport(), Qt::LeftButton, {}, grid()->visualRect(cell).center());
    QVERIFY(editor()->isVisible());
    QCOMPARE(editor()->findChild<QLabel *>("ScalesEditHeaderPanel")->text(), QStringLiteral("Изменить весы"));
    QCOMPARE(edit("ScalesIpAddressEdit")->text(), sim.address());
    QCOMPARE(edit("ScalesIpPortEdit")->text(), QStringLiteral("5001"));
    QCOMPARE(edit("ScalesNameEdit")->text(), QStringLiteral("Старое имя"));
    typeText(edit("ScalesNameEdit"), "Новое имя");
    // The row itself does not count as a duplicate of its own address.
    QVERIFY(editor()->save());
    const auto row = ScalesRegister::read(Db::mainConnection(), id);
    QCOMPARE(row->name, QStringLiteral("Новое имя"));
    // Editing the row reset its active goods to "<Все>" even though it was stored as "[5] Сыр";
    // the code comes from probing the simulator again on save.
    QCOMPARE(row->activeGoods, QStringLiteral("<Все>"));
    QCOMPARE(row->scalesCode, QStringLiteral("7"));
    // Still one row, so the edit changed the existing row rather than adding one.
    QCOMPARE(ScalesRegister::rows(Db::mainConnection()).size(), 1);
}

void TestScalesPage::cancelStoresNothing()
{
    openWindow("-1");
    m_page->AddScalesButtonClick();
    typeText(edit("ScalesIpAddressEdit"), "127.0.0.1");
    QTest::mouseClick(editor()->findChild<QPushButton *>("CancelScalesButton"), Qt::LeftButton);
    QVERIFY(!editor()->isVisible());
    QVERIFY(ScalesRegister::rows(Db::mainConnection()).isEmpty());
    QVERIFY(child<QToolButton>("AddScalesButton")->isEnabled());
    // Cancelling leaves the page as it was: an empty register keeps the grid disabled.
    QVERIFY(!grid()->isEnabled()); // still nothing to show
    QVERIFY(child<QLabel>("ScalesGridEmptyPicture")->isVisible());
}

void TestScalesPage::titleCheckBoxTicksAllOrNone()
{
    openWindow("-1");
    // An address where nothing answers, so probing these rows ends quickly instead of waiting for
    // a reply.
    const QString refused = SimScale::unusedAddress();
    addRow(refused + ":5001", "a");
    addRow(refused + ":5002", "b");
    addRow(refused + ":5003", "c");
    auto *box = child<QCheckBox>("ScalesTitleCheckBox");
    // The title box sits on the grid's horizontal header rather than in the page layout.
    QCOMPARE(box->parentWidget(), grid()->horizontalHeader());
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(box->width() / 2, box->height() / 2));
    for (const ScalesRow &row : ScalesRegister::rows(Db::mainConnection()))
        QCOMPARE(row.used, 1);
    // Row 1 shows as checked after the write, so the grid was reloaded from the register.
    const QModelIndex used = m_page->scalesModel()->index(1, m_page->scalesModel()->fieldColumn("used"));
    QCOMPARE(used.data(Qt::CheckStateRole).toInt(), int(Qt::Checked));
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(box->width() / 2, box->height() / 2));
    for (const ScalesRow &row : ScalesRegister::rows(Db::mainConnection()))
        QCOMPARE(row.used, 0);

    // A database that refuses the ticks: the user is told, the rows stay as they were.
    QSqlQuery(Db::mainConnection())
        .exec("CREATE TRIGGER refuse BEFORE UPDATE ON scales BEGIN SELECT RAISE(ABORT, 'refused'); END");
    // Queued for the error box that the refused write brings up.
    MessageBox::setNextAnswer(MessageBox::Ok);
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(box->width() / 2, box->height() / 2));
    const auto shown = MessageBox::takeShown();
    QCOMPARE(shown.size(), 1);
    QCOMPARE(shown[0].kind, MessageBox::Error);
    QVERIFY2(shown[0].text.contains("refused"), qPrintable(shown[0].text));
    for (const ScalesRow &row : ScalesRegister::rows(Db::mainConnection()))
        QCOMPARE(row.used, 0);
    // The trigger is dropped so the row ticks below can be stored again.
    QSqlQuery(Db::mainConnection()).exec("DROP TRIGGER refuse");
    // Unchecked directly so the box agrees with the stored zeros before the single-row clicks.
    box->setChecked(false);

    // One row's own tick, in the middle of its cell; the cursor stays where it was.
    clickCell(2, "name");
    clickCell(1, "used");
    const auto rows = ScalesRegister::rows(Db::mainConnection());
    QCOMPARE(rows[0].used, 0);
    QCOMPARE(rows[1].used, 1);
    QCOMPARE(rows[2].used, 0);
    QCOMPARE(used.data(Qt::CheckStateRole).toInt(), int(Qt::Checked));
    QCOMPARE(grid()->currentIndex().row(), 2);
    QVERIFY(!editor()->isVisible());
    // A second click on the same tick clears it in the register.
    clickCell(1, "used");
    QCOMPARE(ScalesRegister::rows(Db::mainConnection())[1].used, 0);
}

void TestScalesPage::deleteSeveralRows()
{
    openWindow("-1");
    const QString refused = SimScale::unusedAddress();
    addRow(refused + ":1", "a");
    const qint64 b = addRow(refused + ":2", "b");
    addRow(refused + ":3", "c");
    // Row 0 is selected by a plain click, and a Ctrl+click adds row 2, leaving row 1 in between
    // unselected.
    clickCell(0, "name");
    QTest::mouseClick(
        grid()->viewport(), Qt::LeftButton, Qt::ControlModifier,
        grid()->visualRect(m_page->scalesModel()->index(2, m_page->scalesModel()->fieldColumn("name"))).center());
    MessageBox::setNextAnswer(MessageBox::Yes);
    QTest::mouseClick(child<QToolButton>("DeleteScalesButton"), Qt::LeftButton);
    const auto shown = MessageBox::takeShown();
    QCOMPARE(shown.size(), 1);
    QCOMPARE(shown[0].kind, MessageBox::Question);
    QCOMPARE(shown[0].caption, QStringLiteral("Удаление весов из списка"));
    QCOMPARE(shown[0].text, QStringLiteral("Удалить выбранные 2 весы?"));
    const auto rows = ScalesRegister::rows(Db::mainConnection());
    QCOMPARE(rows.size(), 1);
    // Only the unselected middle row remains.
    QCOMPARE(rows[0].id, b);
    QCOMPARE(m_page->scalesModel()->rowCount(), 1);
    QVERIFY(child<QToolButton>("AddScalesButton")->isEnabled());
}

void TestScalesPage::deleteOneAsksWithConnectionAndName()
{
    openWindow("-1");
    const QString refused = SimScale::unusedAddress();
    addRow(refused + ":1", "a");
    addRow(refused + ":2", "b");
    clickCell(1, "name");
    // Answering No leaves both rows in place.
    MessageBox::setNextAnswer(MessageBox::No);
    m_page->DeleteScalesButtonClick();
    auto shown = MessageBox::takeShown();
    QCOMPARE(shown.size(), 1);
    // For a single row the question names its connection first, then its name.
    QCOMPARE(shown[0].text, "Удалить весы?\n\nПодключение: " + refused + ":2\nНаименование: b");
    QCOMPARE(ScalesRegister::rows(Db::mainConnection()).size(), 2);

    // Row 1 is clicked again so it is still the chosen row after the dialog closes.
    clickCell(1, "name");
    MessageBox::setNextAnswer(MessageBox::Yes);
    m_page->DeleteScalesButtonClick();
    MessageBox::takeShown();
    // Only one row is left, now at index 0.
    clickCell(0, "name");
    MessageBox::setNextAnswer(MessageBox::Yes);
    m_page->DeleteScalesButtonClick();
    MessageBox::takeShown();
    QVERIFY(ScalesRegister::rows(Db::mainConnection()).isEmpty());
    // Nothing left: the grid and its buttons rest, the picture shows.
    QVERIFY(!grid()->isEnabled());
    QVERIFY(!child<QToolButton>("DeleteScalesButton")->isEnabled());
    QVERIFY(!child<QToolButton>("RefreshScalesButton")->isEnabled());
    QVERIFY(child<QLabel>("ScalesGridEmptyPicture")->isVisible());
    // With no rows the goods selector stays hidden too.
    QVERIFY(!child<QComboBox>("SelectGoodsBox")->isVisible());
}

void TestScalesPage::checkConnectionShowsBusyAndKeepsPainting()
{
    openWindow("-1");
    // This scale delays its answer to get_scalesInfo by the given amount, so the check stays busy
    // long enough to be watched.
    SimScale slow({"--code", "21", "--delay-for", "get_scalesInfo=2000"});
    SimScale zero({"--code", "0"});
    QVERIFY2(slow.start(), qPrintable(slow.errorText()));
    QVERIFY2(zero.start(), qPrintable(zero.errorText()));
    const qint64 a = addRow(slow.connection(), "slow");
    const qint64 b = addRow(zero.connection(), "zero");
    const qint64 c = addRow(SimScale::unusedAddress() + ":5001", "gone");
    // Every row gets old values first, so the comparisons below can tell which ones the check
    // changed.
    QSqlQuery(Db::mainConnection()).exec("UPDATE scales SET scalesCode = 'old', isOnline = 'В сети'");
    clickCell(1, "name");
    m_page->setProbeTimeouts({2000, 5000});

    // Watched from a timer while the first probe waits: the window is alive and shows it is busy.
    bool busySeen = false;
    // Distinct spinner frames seen; two or more show that the animation moved forward during the
    // check.
    QSet<int> framesSeen;
    Spinner *spinner = m_host->spinner();
    QTimer sampler;
    // The timer fires only when the event loop runs; the click below returns only after the check
    // ends, so each sample shows the loop kept running during the probe.
    connect(&sampler, &QTimer::timeout, [&] {
        auto *label = child<QLabel>("OperationLabel");
        if (label->isVisible()) {
            busySeen = busySeen
                       || (label->text() == "Проверка связи с весами..." && spinner->isRunning() && !grid()->isEnabled()
                           && !child<QToolButton>("AddScalesButton")->isEnabled());
            framesSeen.insert(spinner->frame());
        }
    });
    sampler.start(20);
    QTest::mouseClick(child<QToolButton>("RefreshScalesButton"), Qt::LeftButton);
    sampler.stop();
    QVERIFY(busySeen);
    QVERIFY(framesSeen.size() >= 2); // the animation turned
    QVERIFY(!child<QLabel>("OperationLabel")->isVisible());
    QVERIFY(!spinner->isRunning());
    QVERIFY(grid()->isEnabled());
    // The slow scale stores its code 21, the zero answer is stored as "-", and the unreachable row
    // keeps "old" while being marked offline.
    QCOMPARE(ScalesRegister::read(Db::mainConnection(), a)->scalesCode, QStringLiteral("21"));
    QCOMPARE(ScalesRegister::read(Db::mainConnection(), b)->scalesCode, QStringLiteral("-"));
    QCOMPARE(ScalesRegister::read(Db::mainConnection(), c)->scalesCode, QStringLiteral("old"));
    QCOMPARE(ScalesRegister::read(Db::mainConnection(), c)->isOnline, QStringLiteral("Не в сети"));
    QCOMPARE(grid()->currentIndex().row(), 1); // the remembered row is current again
    // The grid shows what was stored.
    const QModelIndex online = m_page->scalesModel()->index(2, m_page->scalesModel()->fieldColumn("isOnline"));
    // The online column keeps its text under UserRole and has no display text.
    QCOMPARE(online.data(Qt::UserRole).toString(), QStringLiteral("Не в сети"));
    QCOMPARE(online.data(Qt::DisplayRole), QVariant());
}

void TestScalesPage::selectGoodsBoxStoresTheChoice()
{
    openWindow("-1");
    // The second product has an empty code.
    QSqlQuery(Db::mainConnection()).exec("INSERT INTO packTable (code, name) VALUES ('5', 'Сыр'), ('', 'Хлеб')");
    m_page->refreshSelectGoodsBox();
    auto *box = child<QComboBox>("SelectGoodsBox");
    // Three entries for the two products; the coded one is at index 1 as "[5] Сыр", and the
    // uncoded one appears under its bare name.
    QCOMPARE(box->count(), 3);
    QCOMPARE(box->itemText(1), QStringLiteral("[5] Сыр"));
    const QString refused = SimScale::unusedAddress();
    const qint64 a = addRow(refused + ":1", "a", "Хлеб");
    // This value matches no entry in the selector.
    addRow(refused + ":2", "b", "нет такого");

    QVERIFY(!box->isVisible());
    clickCell(0, "activeGoods");
    // The box appears only when an activeGoods cell becomes current; QTRY_VERIFY waits for that to
    // happen.
    QTRY_VERIFY(box->isVisible());
    QCOMPARE(box->currentText(), QStringLiteral("Хлеб"));
    const QRect cell = grid()->visualRect(grid()->currentIndex());
    // The box covers the current cell and extends one pixel further on each side.
    QCOMPARE(box->geometry(), QRect(cell.left() - 1, cell.top(), cell.width() + 2, cell.height()));
    box->activated(1); // as a user's pick emits it
    // Setting the index alone would not emit activated; the stored value comes from the signal
    // emitted above.
    box->setCurrentIndex(1);
    QCOMPARE(ScalesRegister::read(Db::mainConnection(), a)->activeGoods, QStringLiteral("[5] Сыр"));

    clickCell(1, "activeGoods");
    QCOMPARE(box->currentIndex(), -1); // no entry matches
    clickCell(1, "name");
    QVERIFY(!box->isVisible());
}

void TestScalesPage::activeGoodsColumnPerMode()
{
    // In this mode the activeGoods column is titled "Задание" and stays visible.
    openWindow("-4");
    auto *model = m_page->scalesModel();
    const int column = model->fieldColumn("activeGoods");
    QCOMPARE(model->headerData(column, Qt::Horizontal).toString(), QStringLiteral("Задание"));
    QVERIFY(!grid()->isColumnHidden(column));
    QSqlQuery(Db::mainConnection()).exec("INSERT INTO taskTable (number, quantity, packName) VALUES ('9', 40, 'Сыр')");
    m_page->refreshSelectGoodsBox();
    // A task entry shows its number and quantity with "уп." in brackets, followed by the pack
    // name.
    QCOMPARE(m_page->firstSelectorEntry(), QStringLiteral("[9, 40 уп.] Сыр"));
    // Tears down the first window and checks that no queued answers are left, so openWindow can
    // start again in another mode.
    cleanup();
    openWindow("-6");
    // In this mode the activeGoods column is hidden, and isOnline is shown second.
    QVERIFY(grid()->isColumnHidden(m_page->scalesModel()->fieldColumn("activeGoods")));
    QCOMPARE(grid()->horizontalHeader()->visualIndex(m_page->scalesModel()->fieldColumn("isOnline")), 1);
}

// Creates the application object and runs every private slot of TestScalesPage.
QTEST_MAIN(TestScalesPage)
#include "tst_ScalesPage.moc"
