// The status page's grid from the keyboard: Enter on a row opens the scales editor on it as a
// double click does, Escape closes it, Delete asks what "Удалить" asks.
#include "FakePageHost.h"
#include "SimScale.h"
#include "TestSupport.h"

#include "base/AppContext.h"
#include "base/ui/MessageBox.h"
#include "db/Database.h"
#include "scales/ScalesRegister.h"
#include "scales/ui/ScalesEditPanel.h"
#include "scales/ui/ScalesTableModel.h"
#include "scales/ui/StatusPage.h"

#include <QLabel>
#include <QLineEdit>
#include <QTableView>
#include <QTest>
#include <QToolButton>

// Qt Test fixture: each private slot is run as a test, with init before and cleanup after each
// one.
class TestStatusKeys : public QObject
{
    Q_OBJECT

private slots:
    // Drops any message boxes recorded earlier, so a test sees only the boxes its own steps
    // showed.
    void init() { MessageBox::takeShown(); }
    void cleanup()
    {
        // Every answer queued with setNextAnswer must have been used by a box; one left over means
        // an expected question never appeared.
        QCOMPARE(MessageBox::pendingAnswers(), 0);
        // The shared context outlives each test, so the flags the test or the page set are put
        // back here.
        AppContext &ctx = appContext();
        ctx.startupDone = false;
        ctx.statusRefreshBusy = false;
        ctx.statusRefreshPaused = false;
    }

    void enterEditsDeleteAsks();
};

void TestStatusKeys::enterEditsDeleteAsks()
{
    TempAppData tmp;
    PageTestDatabase db(WorkMode::ScalesStatus);
    for (const QString &name : {QStringLiteral("Первые"), QStringLiteral("Вторые")})
        ScalesRegister::save(Db::mainConnection(), 0, SimScale::unusedAddress(), QStringLiteral("5001"), name, {});
    FakePageHost host;
    StatusPage *page = host.addPage(new StatusPage(&host));
    page->startup();
    page->applyWorkMode(WorkMode::ScalesStatus);
    appContext().startupDone = true;
    host.window()->show();
    QVERIFY(QTest::qWaitForWindowExposed(host.window()));

    auto *grid = host.window()->findChild<QTableView *>(QStringLiteral("ScalesStatusGrid"));
    QVERIFY(grid);
    // QTRY_COMPARE retries until the count matches or times out, so the grid may fill after the
    // page is shown.
    QTRY_COMPARE(grid->model()->rowCount(), 2);
    const int nameColumn = qobject_cast<ScalesTableModel *>(grid->model())->fieldColumn(QStringLiteral("name"));
    // Clicks the name cell of the given row to make it current, which is the row Enter and Delete
    // then act on.
    const auto clickRow = [grid, nameColumn](int row) {
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {},
                          grid->visualRect(grid->model()->index(row, nameColumn)).center());
    };
    ScalesEditPanel *editor = page->editPanel();

    clickRow(1);
    QTest::keyClick(grid, Qt::Key_Return);
    QTRY_VERIFY(editor->isVisible());
    QCOMPARE(editor->findChild<QLabel *>("ScalesEditHeaderPanel")->text(), QStringLiteral("Изменить весы"));
    QCOMPARE(editor->findChild<QLineEdit *>("ScalesNameEdit")->text(), QStringLiteral("Вторые"));
    QTest::keyClick(editor->findChild<QLineEdit *>("ScalesNameEdit"), Qt::Key_Escape);
    // Escape must hide the editor at once, while the grid's re-enabling is waited for with QTRY.
    QVERIFY(!editor->isVisible());
    QTRY_VERIFY(grid->isEnabled());

    auto *remove = host.window()->findChild<QToolButton *>(QStringLiteral("ScalesStatusDeleteButton"));
    clickRow(1);
    // "No" keeps both rows, so row 1 is still there for the Delete-key step.
    MessageBox::setNextAnswer(MessageBox::No);
    QTest::mouseClick(remove, Qt::LeftButton);
    const QList<MessageBox::Shown> byButton = MessageBox::takeShown();
    QCOMPARE(byButton.size(), 1);
    QTRY_VERIFY(grid->isEnabled());
    clickRow(1);
    MessageBox::setNextAnswer(MessageBox::Yes);
    QTest::keyClick(grid, Qt::Key_Delete);
    const QList<MessageBox::Shown> byKey = MessageBox::takeShown();
    QCOMPARE(byKey.size(), 1);
    QCOMPARE(byKey[0].kind, MessageBox::Question);
    // Delete must show the same question caption and text as the button.
    QCOMPARE(byKey[0].caption, byButton[0].caption);
    QCOMPARE(byKey[0].text, byButton[0].text);
    // Answering "Yes" removes row 1 ("Вторые"), so only "Первые" is left.
    QTRY_COMPARE(ScalesRegister::rows(Db::mainConnection()).size(), 1);
    QCOMPARE(ScalesRegister::rows(Db::mainConnection()).value(0).name, QStringLiteral("Первые"));
}

QTEST_MAIN(TestStatusKeys)
#include "tst_StatusKeys.moc"
