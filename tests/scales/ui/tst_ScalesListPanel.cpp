// The scales list shared by the scales, reports and status pages, on a bare page over a test
// database: the title tick box and a row's own tick write the panel's own tick column only (the
// status list has none), deletion asks first, a reload keeps what the user chose, and a refused
// write is shown to the user.
#include "FakePageHost.h"
#include "SimScale.h"
#include "TestSupport.h"

#include "base/ui/MessageBox.h"
#include "db/Database.h"
#include "scales/ScalesRegister.h"
#include "scales/ui/ScalesListPanel.h"
#include "scales/ui/ScalesTableModel.h"

#include <QCheckBox>
#include <QHeaderView>
#include <QLabel>
#include <QSqlQuery>
#include <QTableView>
#include <QTest>
#include <QVBoxLayout>

Q_DECLARE_METATYPE(ScalesTick)

class TestScalesListPanel : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<TempAppData> m_tmp;
    std::unique_ptr<PageTestDatabase> m_db;
    std::unique_ptr<FakePageHost> m_host;
    ScalesListPanel *m_panel = nullptr;

    // A page with nothing on it but the list, over three registered rows.
    void openPanel(std::optional<ScalesTick> tick)
    {
        m_tmp = std::make_unique<TempAppData>();
        m_db = std::make_unique<PageTestDatabase>(WorkMode::UploadGoods);
        int port = 5001;
        for (const char *name : {"a", "b", "c"})
            QVERIFY(ScalesRegister::save(Db::mainConnection(), 0, QStringLiteral("127.0.0.1"), QString::number(port++),
                                         QString::fromLatin1(name), QString())
                    > 0);
        m_host = std::make_unique<FakePageHost>();
        Page *page = m_host->addPage(new Page(m_host.get(), QStringLiteral("ListSheet")));
        ScalesListLook look;
        look.tick = tick;
        look.gridName = QStringLiteral("ListGrid");
        look.emptyPictureName = QStringLiteral("ListEmptyPicture");
        look.emptyText = QStringLiteral("Список весов пуст");
        look.titleCheckName = QStringLiteral("ListTitleCheckBox");
        look.columns = {{QStringLiteral("isOnline"), QStringLiteral("В сети")},
                        {QStringLiteral("name"), QStringLiteral("Наименование")},
                        {QStringLiteral("connection"), QStringLiteral("Соединение")}};
        look.centredTick = tick == ScalesTick::Upload;
        m_panel = new ScalesListPanel(look, page, m_host.get());
        auto *layout = new QVBoxLayout(page);
        layout->addWidget(m_panel);
        m_panel->startup();
        m_host->window()->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_host->window()));
    }

    // The ticks of both columns, row by row in the order of id.
    QList<QPair<int, int>> ticks() const
    {
        QList<QPair<int, int>> result;
        for (const ScalesRow &row : ScalesRegister::rows(Db::mainConnection()))
            result << qMakePair(row.used, row.usedForRegs);
        return result;
    }
    static QPair<int, int> tickIn(ScalesTick tick, int value)
    {
        return tick == ScalesTick::Upload ? qMakePair(value, 0) : qMakePair(0, value);
    }
    static QList<QPair<int, int>> allTicks(ScalesTick tick, int value) { return {3, tickIn(tick, value)}; }
    void refuseUpdates()
    {
        QVERIFY(QSqlQuery(Db::mainConnection())
                    .exec("CREATE TRIGGER refuse BEFORE UPDATE ON scales BEGIN SELECT RAISE(ABORT, 'refused'); END"));
    }
    void clickTitle()
    {
        QCheckBox *box = m_panel->titleCheckBox();
        QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(box->width() / 2, box->height() / 2));
    }

private slots:
    void init() { MessageBox::takeShown(); }
    void cleanup()
    {
        QCOMPARE(MessageBox::pendingAnswers(), 0);
        m_panel = nullptr;
        m_host.reset();
        m_db.reset();
        m_tmp.reset();
    }

    void titleBoxTicksItsOwnColumn_data();
    void titleBoxTicksItsOwnColumn();
    void rowTickRefusedIsShown_data() { titleBoxTicksItsOwnColumn_data(); }
    void rowTickRefusedIsShown();
    void deleteAsksAndDeletesTheSelectedRows_data() { titleBoxTicksItsOwnColumn_data(); }
    void deleteAsksAndDeletesTheSelectedRows();
    void listWithoutTick();
    void reloadKeepsChoice();
    void connectionCheckRefusalIsShown();
};

void TestScalesListPanel::titleBoxTicksItsOwnColumn_data()
{
    QTest::addColumn<ScalesTick>("tick");
    QTest::newRow("upload (used)") << ScalesTick::Upload;
    QTest::newRow("journal (usedForRegs)") << ScalesTick::Journal;
}

void TestScalesListPanel::titleBoxTicksItsOwnColumn()
{
    QFETCH(ScalesTick, tick);
    openPanel(tick);
    QCOMPARE(m_panel->tickField(), tick == ScalesTick::Upload ? QStringLiteral("used") : QStringLiteral("usedForRegs"));
    QCOMPARE(m_panel->titleCheckBox()->parentWidget(), m_panel->grid()->horizontalHeader());
    QVERIFY(m_panel->titleCheckBox()->isVisible());

    clickTitle();
    QCOMPARE(ticks(), allTicks(tick, 1));
    const QModelIndex cell = m_panel->model()->index(2, m_panel->model()->fieldColumn(m_panel->tickField()));
    QCOMPARE(cell.data(Qt::CheckStateRole).toInt(), int(Qt::Checked));
    clickTitle();
    QCOMPARE(ticks(), allTicks(tick, 0));
    QCOMPARE(cell.data(Qt::CheckStateRole).toInt(), int(Qt::Unchecked));
    QVERIFY(MessageBox::takeShown().isEmpty());

    // A database that refuses: the user is told with the database's text, the rows stay.
    refuseUpdates();
    clickTitle();
    const auto shown = MessageBox::takeShown();
    QCOMPARE(shown.size(), 1);
    QCOMPARE(shown[0].kind, MessageBox::Error);
    QVERIFY2(shown[0].text.contains("refused"), qPrintable(shown[0].text));
    QCOMPARE(ticks(), allTicks(tick, 0));
}

void TestScalesListPanel::rowTickRefusedIsShown()
{
    QFETCH(ScalesTick, tick);
    openPanel(tick);
    ScalesTableModel *model = m_panel->model();
    const QModelIndex cell = model->index(1, model->fieldColumn(m_panel->tickField()));

    // A row's own tick goes to the register in the panel's column.
    QVERIFY(model->setData(cell, Qt::Checked, Qt::CheckStateRole));
    QCOMPARE(ticks(), (QList<QPair<int, int>>{tickIn(tick, 0), tickIn(tick, 1), tickIn(tick, 0)}));
    QCOMPARE(cell.data(Qt::CheckStateRole).toInt(), int(Qt::Checked));

    refuseUpdates();
    QVERIFY(!model->setData(cell, Qt::Unchecked, Qt::CheckStateRole));
    const auto shown = MessageBox::takeShown();
    QCOMPARE(shown.size(), 1);
    QCOMPARE(shown[0].kind, MessageBox::Error);
    QVERIFY2(shown[0].text.contains("refused"), qPrintable(shown[0].text));
    QCOMPARE(ticks()[1], tickIn(tick, 1));
    QCOMPARE(cell.data(Qt::CheckStateRole).toInt(), int(Qt::Checked));
}

void TestScalesListPanel::deleteAsksAndDeletesTheSelectedRows()
{
    QFETCH(ScalesTick, tick);
    openPanel(tick);
    QTableView *grid = m_panel->grid();
    ScalesTableModel *model = m_panel->model();
    const qint64 kept = model->idAt(1);

    // Nothing chosen: nothing is asked, nothing goes.
    grid->selectionModel()->clear();
    QVERIFY(!m_panel->deleteChosenRows());
    QVERIFY(MessageBox::takeShown().isEmpty());
    QCOMPARE(ScalesRegister::rows(Db::mainConnection()).size(), 3);

    // Two selected rows, answered "Нет": asked with the count, both stay.
    m_panel->selectRow(0);
    grid->selectionModel()->select(model->index(2, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    MessageBox::setNextAnswer(MessageBox::No);
    QVERIFY(!m_panel->deleteChosenRows());
    auto shown = MessageBox::takeShown();
    QCOMPARE(shown.size(), 1);
    QCOMPARE(shown[0].kind, MessageBox::Question);
    QCOMPARE(shown[0].caption, QStringLiteral("Удаление весов из списка"));
    QCOMPARE(shown[0].text, QStringLiteral("Удалить выбранные 2 весы?"));
    QCOMPARE(ScalesRegister::rows(Db::mainConnection()).size(), 3);

    // Answered "Да": the two selected rows go, the one between them stays.
    MessageBox::setNextAnswer(MessageBox::Yes);
    QVERIFY(m_panel->deleteChosenRows());
    MessageBox::takeShown();
    auto rows = ScalesRegister::rows(Db::mainConnection());
    QCOMPARE(rows.size(), 1);
    QCOMPARE(rows[0].id, kept);

    // One row: named by its connection and name.
    m_panel->reloadKeepingCurrent();
    m_panel->selectRow(0);
    MessageBox::setNextAnswer(MessageBox::Yes);
    QVERIFY(m_panel->deleteChosenRows());
    shown = MessageBox::takeShown();
    QCOMPARE(shown.size(), 1);
    QCOMPARE(shown[0].text, QStringLiteral("Удалить весы?\n\nПодключение: 127.0.0.1:5002\nНаименование: b"));
    QVERIFY(ScalesRegister::rows(Db::mainConnection()).isEmpty());
    m_panel->reloadKeepingCurrent();
    QVERIFY(!m_panel->hasRows());
    QVERIFY(m_panel->emptyPicture()->isVisible());
}

void TestScalesListPanel::listWithoutTick()
{
    openPanel(std::nullopt);
    QVERIFY(m_panel->tickField().isEmpty());
    QVERIFY(!m_panel->titleCheckBox()->isVisible());
    QStringList shown;
    const QHeaderView *header = m_panel->grid()->horizontalHeader();
    for (int visual = 0; visual < header->count(); ++visual) {
        const int column = header->logicalIndex(visual);
        if (!m_panel->grid()->isColumnHidden(column))
            shown << m_panel->model()->headerData(column, Qt::Horizontal).toString();
    }
    QCOMPARE(shown, (QStringList{"В сети", "Наименование", "Соединение"}));
    // No cell of the list can be ticked.
    for (int column = 0; column < m_panel->model()->columnCount(); ++column)
        QVERIFY(!(m_panel->model()->flags(m_panel->model()->index(0, column)) & Qt::ItemIsUserCheckable));
}

// The status list reloads several times a second while scales answer: the rows the user has
// selected and the current one stay chosen, and what changed is shown.
void TestScalesListPanel::reloadKeepsChoice()
{
    openPanel(std::nullopt);
    QTableView *grid = m_panel->grid();
    ScalesTableModel *model = m_panel->model();
    const qint64 first = model->idAt(0);
    const qint64 last = model->idAt(2);
    m_panel->selectRow(0);
    grid->selectionModel()->select(model->index(2, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    QVERIFY(m_panel->makeCurrent(last));

    QVERIFY(QSqlQuery(Db::mainConnection()).exec("UPDATE scales SET name = 'renamed' WHERE name = 'b'"));
    m_panel->reloadKeepingCurrent();
    QCOMPARE(model->textAt(1, QStringLiteral("name")), QStringLiteral("renamed"));
    QCOMPARE(m_panel->currentId(), last);
    QList<qint64> selected;
    for (const ChosenScales &row : m_panel->selectedScales())
        selected << row.id;
    QCOMPARE(selected, (QList<qint64>{first, last}));
    QVERIFY(!m_panel->makeCurrent(-1));
}

// A register that refuses the probe's outcome: every row is still probed, the user is told once,
// the list goes on.
void TestScalesListPanel::connectionCheckRefusalIsShown()
{
    openPanel(ScalesTick::Journal);
    // Addresses where nothing answers, so the probes end at once.
    QSqlQuery silent(Db::mainConnection());
    silent.prepare("UPDATE scales SET connection = :address || ':' || (5000 + id)");
    silent.bindValue(":address", SimScale::unusedAddress());
    QVERIFY(silent.exec());
    m_panel->reloadKeepingCurrent();
    refuseUpdates();
    m_panel->checkConnections({2000, 1500});
    const auto shown = MessageBox::takeShown();
    QCOMPARE(shown.size(), 1);
    QCOMPARE(shown[0].kind, MessageBox::Error);
    QVERIFY2(shown[0].text.contains("refused"), qPrintable(shown[0].text));
    QCOMPARE(m_panel->model()->rowCount(), 3);
    QCOMPARE(m_panel->grid()->currentIndex().row(), 0);
}

QTEST_MAIN(TestScalesListPanel)
#include "tst_ScalesListPanel.moc"
