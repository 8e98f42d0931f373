// The keyboard of the three catalogue pages: Enter on a grid row opens the editor as a double
// click does, Enter saves and Escape cancels in the editor, Delete asks the delete button's own
// question, and the toolbar captions carry mnemonics that do not clash on a page.
#include "CataloguePageTest.h"

#include "base/ui/Mnemonic.h"
#include "catalogue/Goods.h"
#include "catalogue/Operators.h"
#include "catalogue/Tasks.h"

#include <QApplication>
#include <QKeySequence>
#include <QLabel>

using namespace CataloguePageTest;

namespace {

// Three rows named Первый, Второй, Третий in each catalogue.
void fillCatalogues(const QSqlDatabase &db)
{
    const QStringList names{QStringLiteral("Первый"), QStringLiteral("Второй"), QStringLiteral("Третий")};
    for (int i = 0; i < names.size(); ++i) {
        const QString code = QString::number(i + 1);
        Goods::insert(db, GoodsRow{0, code, names[i], QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("0")});
        Operators::insert(db, OperatorRow{0, code, names[i], QString::number(1000 + i)});
        Tasks::insert(db, TaskRow{0, code, QStringLiteral("10"), code, names[i], QStringLiteral("1"),
                                  QStringLiteral("2"), QStringLiteral("0")});
    }
}

void addPageRows()
{
    QTest::addColumn<Which>("which");
}

void replaceText(QLineEdit *edit, const QString &text)
{
    edit->setFocus();
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Backspace);
    type(edit, text);
}

} // namespace

class TestCatalogueKeys : public QObject
{
    Q_OBJECT

private slots:
    void init() { MessageBox::takeShown(); }
    void cleanup()
    {
        QCOMPARE(MessageBox::pendingAnswers(), 0);
        MessageBox::takeShown();
    }

    void enterOpensSavesEscapeCancels_data();
    void enterOpensSavesEscapeCancels();
    void enterOnAFocusedEditorButtonPressesIt();
    void deleteKeyAsksTheButtonsQuestion_data();
    void deleteKeyAsksTheButtonsQuestion();
    void mnemonicsOpenTheEditorAndDoNotClash_data();
    void mnemonicsOpenTheEditorAndDoNotClash();
};

void TestCatalogueKeys::enterOpensSavesEscapeCancels_data()
{
    QTest::addColumn<Which>("which");
    QTest::addColumn<int>("key");
    QTest::addColumn<bool>("saved");
    for (const auto &[which, name] : {std::pair{Which::Goods, "goods"}, std::pair{Which::Operators, "operators"},
                                      std::pair{Which::Tasks, "tasks"}}) {
        QTest::addRow("%s, Enter saves", name) << which << int(Qt::Key_Return) << true;
        QTest::addRow("%s, keypad Enter saves", name) << which << int(Qt::Key_Enter) << true;
        QTest::addRow("%s, Escape cancels", name) << which << int(Qt::Key_Escape) << false;
    }
}

// Before: Enter on a grid row did nothing, and Enter or Escape in the editor left it open.
void TestCatalogueKeys::enterOpensSavesEscapeCancels()
{
    QFETCH(Which, which);
    QFETCH(int, key);
    QFETCH(bool, saved);
    const PageNames names = namesOf(which);
    TempAppData tmp;
    auto w = startWindow(fillCatalogues);
    QVERIFY(w);
    w->pageControl()->setCurrentPage(pageOf(w.get(), which));
    auto *grid = child<QTableView>(w.get(), names.grid);
    auto *panel = child<QWidget>(w.get(), names.panel);

    clickRow(grid, 1);
    QVERIFY(grid->hasFocus());
    QTest::keyClick(grid, Qt::Key_Return);
    QVERIFY(panel->isVisible());
    QVERIFY(!grid->isEnabled());
    QCOMPARE(child<QLabel>(w.get(), names.header)->text(), names.editHeader);
    auto *nameEdit = child<QLineEdit>(w.get(), names.nameEdit);
    QCOMPARE(nameEdit->text(), QStringLiteral("Второй"));

    replaceText(nameEdit, QStringLiteral("Новый"));
    QTest::keyClick(nameEdit, Qt::Key(key), key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier);
    QVERIFY(MessageBox::takeShown().isEmpty()); // no problems box: the input is sound
    QVERIFY(!panel->isVisible());
    QVERIFY(grid->isEnabled());
    QCOMPARE(column(grid, names.nameColumn),
             (QStringList{QStringLiteral("Первый"), saved ? QStringLiteral("Новый") : QStringLiteral("Второй"),
                          QStringLiteral("Третий")}));
}

// A user who moved to "Отменить" with Tab and pressed Enter means "Отменить"; Enter on a code
// with a problem shows the problems and keeps the editor open.
void TestCatalogueKeys::enterOnAFocusedEditorButtonPressesIt()
{
    TempAppData tmp;
    auto w = startWindow(fillCatalogues);
    QVERIFY(w);
    w->pageControl()->setCurrentPage(w->goodsPage());
    auto *grid = child<QTableView>(w.get(), "GoodsGrid");
    auto *panel = child<QWidget>(w.get(), "GoodsEditPanel");
    clickRow(grid, 0);
    QTest::keyClick(grid, Qt::Key_Enter, Qt::KeypadModifier);
    QVERIFY(panel->isVisible());
    replaceText(child<QLineEdit>(w.get(), "GoodsNameEdit"), QStringLiteral("Другой"));
    auto *cancel = child<QAbstractButton>(w.get(), "CancelGoodsButton");
    cancel->setFocus();
    QTest::keyClick(cancel, Qt::Key_Return);
    QVERIFY(!panel->isVisible());
    QCOMPARE(column(grid, 2).value(0), QStringLiteral("Первый"));

    // The code of another row: the box of problems, the editor stays open with the input.
    clickRow(grid, 0);
    QTest::keyClick(grid, Qt::Key_Return);
    auto *code = child<QLineEdit>(w.get(), "GoodsCodeEdit");
    replaceText(code, QStringLiteral("2"));
    MessageBox::setNextAnswer(MessageBox::Ok);
    QTest::keyClick(code, Qt::Key_Return);
    const QList<MessageBox::Shown> shown = MessageBox::takeShown();
    QCOMPARE(shown.size(), 1);
    QCOMPARE(shown[0].caption, QStringLiteral("Ошибка ввода данных"));
    QVERIFY(panel->isVisible());
    QCOMPARE(code->text(), QStringLiteral("2"));
    QTest::keyClick(code, Qt::Key_Escape);
    QVERIFY(!panel->isVisible());
    QCOMPARE(column(grid, 1), (QStringList{"1", "2", "3"}));
}

void TestCatalogueKeys::deleteKeyAsksTheButtonsQuestion_data()
{
    addPageRows();
    QTest::newRow("goods") << Which::Goods;
    QTest::newRow("operators") << Which::Operators;
    QTest::newRow("tasks") << Which::Tasks;
}

// Delete on the grid asks exactly what the delete button asks, for one row and for several, and
// deletes only on "Да". Before, Delete did nothing.
void TestCatalogueKeys::deleteKeyAsksTheButtonsQuestion()
{
    QFETCH(Which, which);
    const PageNames names = namesOf(which);
    TempAppData tmp;
    auto w = startWindow(fillCatalogues);
    QVERIFY(w);
    w->pageControl()->setCurrentPage(pageOf(w.get(), which));
    auto *grid = child<QTableView>(w.get(), names.grid);

    const auto askedBy = [&](const std::function<void()> &press) {
        MessageBox::setNextAnswer(MessageBox::No);
        press();
        const QList<MessageBox::Shown> shown = MessageBox::takeShown();
        return shown.size() == 1 ? shown[0] : MessageBox::Shown{MessageBox::Error, QString(), QString()};
    };
    const auto pressButton = [&] { click(w.get(), names.deleteButton); };
    const auto pressKey = [&] { QTest::keyClick(grid, Qt::Key_Delete); };

    for (const QList<int> &rows : {QList<int>{1}, QList<int>{0, 2}}) {
        clickRow(grid, rows[0]);
        for (int row : rows.mid(1))
            clickRow(grid, row, Qt::ControlModifier);
        const MessageBox::Shown byButton = askedBy(pressButton);
        QCOMPARE(byButton.kind, MessageBox::Question);
        // The button took the focus; the user goes back to the grid with the same rows chosen.
        grid->setFocus();
        const MessageBox::Shown byKey = askedBy(pressKey);
        QCOMPARE(byKey.kind, MessageBox::Question);
        QCOMPARE(byKey.caption, byButton.caption);
        QCOMPARE(byKey.text, byButton.text);
        QCOMPARE(grid->model()->rowCount(), 3);
    }

    clickRow(grid, 1);
    MessageBox::setNextAnswer(MessageBox::Yes);
    QTest::keyClick(grid, Qt::Key_Delete);
    QCOMPARE(MessageBox::takeShown().size(), 1);
    QCOMPARE(column(grid, names.nameColumn), (QStringList{QStringLiteral("Первый"), QStringLiteral("Третий")}));
}

void TestCatalogueKeys::mnemonicsOpenTheEditorAndDoNotClash_data()
{
    addPageRows();
    QTest::newRow("goods") << Which::Goods;
    QTest::newRow("operators") << Which::Operators;
    QTest::newRow("tasks") << Which::Tasks;
}

// Alt+Д presses "Добавить" (the caption reads "Добавить": the mnemonic is not shown as a
// character, nor read out), and no two buttons of a page share a mnemonic (a shared one would
// only move the focus between them).
void TestCatalogueKeys::mnemonicsOpenTheEditorAndDoNotClash()
{
    QFETCH(Which, which);
    const PageNames names = namesOf(which);
    TempAppData tmp;
    auto w = startWindow(fillCatalogues);
    QVERIFY(w);
    Page *page = pageOf(w.get(), which);
    w->pageControl()->setCurrentPage(page);
    w->window()->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(w->window()));

    QHash<QKeySequence, QString> seen;
    int withMnemonic = 0;
    for (QAbstractButton *button : page->findChildren<QAbstractButton *>()) {
        const QKeySequence mnemonic = QKeySequence::mnemonic(button->text());
        if (mnemonic.isEmpty())
            continue;
        ++withMnemonic;
        QVERIFY2(!seen.contains(mnemonic), qPrintable(seen.value(mnemonic) + " / " + button->objectName()));
        seen.insert(mnemonic, button->objectName());
        QVERIFY(!plainCaption(button).contains(QLatin1Char('&')));
    }
    QCOMPARE(withMnemonic, 4); // Удалить, Добавить, Сохранить в Excel, Загрузить из Excel

    auto *add = child<QAbstractButton>(w.get(), names.addButton);
    QCOMPARE(plainCaption(add), QStringLiteral("Добавить"));
    QCOMPARE(add->accessibleName(), QStringLiteral("Добавить"));
    child<QTableView>(w.get(), names.grid)->setFocus();
    // Alt and the letter as a Russian keyboard layout sends them.
    QTest::sendKeyEvent(QTest::Click, QApplication::focusWidget(), Qt::Key(QChar(u'Д').unicode()), QStringLiteral("д"),
                        Qt::AltModifier);
    // The button shows itself pressed for a moment, then clicks.
    QTRY_VERIFY(child<QWidget>(w.get(), names.panel)->isVisible());
    QCOMPARE(child<QLabel>(w.get(), names.header)->text(), names.addHeader);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    QVERIFY(!child<QWidget>(w.get(), names.panel)->isVisible());
}

QTEST_MAIN(TestCatalogueKeys)
#include "tst_CatalogueKeys.moc"
