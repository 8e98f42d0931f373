// The operators page driven as a user drives it: editor and key filters, the checks' box, the
// masked PIN, the limit, sorting and deletion.
#include "CataloguePageTest.h"

#include "catalogue/Operators.h"
#include "catalogue/ui/OperatorsPage.h"

using namespace CataloguePageTest;

namespace {
// Stores each list as an operator row with id 0. Positions 0 to 2 fill OperatorRow's three text
// fields, read back by the tests as code, name and PIN.
void storeOperators(const QSqlDatabase &db, const QList<QStringList> &rows)
{
    for (const QStringList &r : rows)
        Operators::insert(db, OperatorRow{0, r.value(0), r.value(1), r.value(2)});
}
} // namespace

class TestOperatorsPage : public QObject
{
    Q_OBJECT

private slots:
    // Drains boxes left over from earlier, so this test counts only its own.
    void init() { MessageBox::takeShown(); }
    void cleanup()
    {
        // Every answer the test queued must have been taken by a box.
        QCOMPARE(MessageBox::pendingAnswers(), 0);
        MessageBox::takeShown();
    }

    void addThroughKeyFiltersAndChecks();
    void pinMaskedInGridRealInEditor();
    void limitAndDelete();
};

// The page starts with no operators. A save with every field empty lists one line per field in
// code, name, PIN order. After that come the key filters, a passing save, and a second add where
// the PIN is refused as a duplicate until it is changed.
void TestOperatorsPage::addThroughKeyFiltersAndChecks()
{
    TempAppData tmp;
    auto w = startWindow();
    QVERIFY(w);
    w->pageControl()->setCurrentPage(w->operatorsPage());
    auto *grid = child<QTableView>(w.get(), "OperatorsGrid");
    auto *panel = child<QWidget>(w.get(), "OperatorEditPanel");
    QVERIFY(!grid->isEnabled());
    QVERIFY(!child<QAbstractButton>(w.get(), "DeleteOperatorsButton")->isEnabled());
    // These only check that the list import and export buttons can be found.
    QVERIFY(child<QAbstractButton>(w.get(), "LoadOperatorsListButton"));
    QVERIFY(child<QAbstractButton>(w.get(), "SaveOperatorsListButton"));

    click(w.get(), "AddOperatorButton");
    QVERIFY(panel->isVisible());
    QCOMPARE(child<QWidget>(w.get(), "OperatorEditHeaderPanel")->property("text").toString(),
             QStringLiteral("Добавить оператора"));

    MessageBox::setNextAnswer(MessageBox::Ok);
    click(w.get(), "SaveOperatorButton");
    QList<MessageBox::Shown> shown = MessageBox::takeShown();
    QCOMPARE(shown.size(), 1);
    QCOMPARE(shown[0].caption, QStringLiteral("Ошибка ввода данных"));
    QCOMPARE(shown[0].text, QStringLiteral("Данные введены неверно:\n"
                                           "- Код оператора: параметр не может быть пустым.\n"
                                           "- ФИО оператора: параметр не может быть пустым.\n"
                                           "- PIN-код: параметр не может быть пустым.\n"
                                           "Исправьте ошибки и повторите сохранение данных."));
    QVERIFY(panel->isVisible());

    auto *code = child<QLineEdit>(w.get(), "OperatorCodeEdit");
    auto *name = child<QLineEdit>(w.get(), "OperatorNameEdit");
    auto *pin = child<QLineEdit>(w.get(), "OperatorPinEdit");
    // The code rule looks at the number before the new digit: an 11th digit still goes in.
    type(code, QStringLiteral("21474836469"));
    // All eleven digits of "21474836469" stay.
    QCOMPARE(code->text(), QStringLiteral("21474836469"));
    code->clear();
    type(code, QStringLiteral("2147483647") + QStringLiteral("1"));
    // 2147483647 is the largest 32-bit signed int. The '1' typed after it is refused, and the code
    // stays at ten digits.
    QCOMPARE(code->text(), QStringLiteral("2147483647"));
    code->clear();
    type(code, QStringLiteral("0x7"));
    // The 'x' is refused but the leading zero is kept, so the code is "07".
    QCOMPARE(code->text(), QStringLiteral("07"));
    // The name edit takes an apostrophe.
    type(name, QStringLiteral("O'Neil"));
    type(pin, QStringLiteral("12a34567890123"));
    // The letter is dropped and the digits stop at 10: "1234567890".
    QCOMPARE(pin->text(), QStringLiteral("1234567890"));
    click(w.get(), "SaveOperatorButton");
    QCOMPARE(MessageBox::takeShown().size(), 0);
    QVERIFY(!panel->isVisible());
    QVERIFY(grid->isEnabled());
    QVERIFY(child<QAbstractButton>(w.get(), "DeleteOperatorsButton")->isEnabled());

    // Code 7 beside 07 is fine; the same PIN is not.
    click(w.get(), "AddOperatorButton");
    // The editor reopens empty after the previous add.
    QCOMPARE(code->text(), QString());
    type(code, QStringLiteral("7"));
    type(name, QStringLiteral("Ivanov"));
    // Same PIN as the stored operator; codes "7" and "07" differ as text and raise no line.
    type(pin, QStringLiteral("1234567890"));
    MessageBox::setNextAnswer(MessageBox::Ok);
    click(w.get(), "SaveOperatorButton");
    QCOMPARE(MessageBox::takeShown().value(0).text,
             QStringLiteral("Данные введены неверно:\n"
                            "- PIN-код: такой PIN-код уже существует в базе, требуется изменить.\n"
                            "Исправьте ошибки и повторите сохранение данных."));
    pin->clear();
    type(pin, QStringLiteral("55"));
    click(w.get(), "SaveOperatorButton");
    QCOMPARE(MessageBox::takeShown().size(), 0);
    // Codes sort as text in the grid, so "07" comes before "7".
    QCOMPARE(column(grid, 1), (QStringList{"07", "7"}));
}

// The grid shows a fixed mask for every PIN, while the editor shows the stored digits in plain
// text. Saving unchanged passes both uniqueness checks and keeps the real PIN.
void TestOperatorsPage::pinMaskedInGridRealInEditor()
{
    TempAppData tmp;
    auto w = startWindow([](const QSqlDatabase &db) {
        storeOperators(db, {{"9", "Петров", "1"}, {"10", "Иванов", "9876543210"}});
    });
    QVERIFY(w);
    w->pageControl()->setCurrentPage(w->operatorsPage());
    auto *grid = child<QTableView>(w.get(), "OperatorsGrid");
    QVERIFY(grid->isEnabled());
    // Titles whole, the name column the widest.
    QVERIFY(grid->columnWidth(1) >= grid->horizontalHeader()->sectionSizeHint(1));
    // The name column is at least as wide as the masked PIN column.
    QVERIFY(grid->columnWidth(2) >= grid->columnWidth(3));
    // The same fixed mask for a one-digit and a ten-digit PIN.
    QCOMPARE(column(grid, 3), (QStringList{"••••", "••••"}));

    clickTitle(grid, 1);
    // Text order puts "10" before "9".
    QCOMPARE(column(grid, 1), (QStringList{"10", "9"}));

    // After the sort, row 0 is code 10, so the editor shows its ten-digit PIN.
    doubleClickRow(grid, 0);
    QCOMPARE(child<QWidget>(w.get(), "OperatorEditHeaderPanel")->property("text").toString(),
             QStringLiteral("Изменить оператора"));
    auto *pin = child<QLineEdit>(w.get(), "OperatorPinEdit");
    QCOMPARE(pin->text(), QStringLiteral("9876543210"));
    QCOMPARE(pin->echoMode(), QLineEdit::Normal);
    // Saved unchanged: its own code and PIN pass; the stored PIN stays the real one.
    click(w.get(), "SaveOperatorButton");
    QCOMPARE(MessageBox::takeShown().size(), 0);
    const QList<OperatorRow> stored = Operators::rows(Db::mainConnection());
    // The second stored row is code 10; its PIN is still the digits, not the mask.
    QCOMPARE(stored.at(1).pin, QStringLiteral("9876543210"));

    doubleClickRow(grid, 0);
    click(w.get(), "CancelOperatorButton");
    QVERIFY(!child<QWidget>(w.get(), "OperatorEditPanel")->isVisible());
    // Cancel from an unchanged edit closes the panel and enables the grid again.
    QVERIFY(grid->isEnabled());
}

// Filled to Operators::kLimit, given by the refusal as 300. Add is refused, a No keeps everything,
// and a Shift range delete removes two. The editor then opens again below the limit.
void TestOperatorsPage::limitAndDelete()
{
    TempAppData tmp;
    auto w = startWindow([](const QSqlDatabase &db) {
        QList<QStringList> rows;
        for (int i = 0; i < Operators::kLimit; ++i)
            rows << QStringList{QString::number(i + 1), QStringLiteral("Оператор %1").arg(i), QString::number(5000 + i)};
        // A non-const copy of the handle, because transaction is not const.
        QSqlDatabase writable = db;
        writable.transaction(); // filling only
        storeOperators(db, rows);
        writable.commit();
    });
    QVERIFY(w);
    w->pageControl()->setCurrentPage(w->operatorsPage());
    auto *grid = child<QTableView>(w.get(), "OperatorsGrid");

    MessageBox::setNextAnswer(MessageBox::Ok);
    click(w.get(), "AddOperatorButton");
    QList<MessageBox::Shown> shown = MessageBox::takeShown();
    QCOMPARE(shown.size(), 1);
    QCOMPARE(shown[0].caption, QStringLiteral("Достигнут лимит операторов в справочнике"));
    QCOMPARE(shown[0].text, QStringLiteral("Невозможно добавить в справочник более 300 операторов"));
    QVERIFY(!child<QWidget>(w.get(), "OperatorEditPanel")->isVisible());

    clickRow(grid, 1);
    MessageBox::setNextAnswer(MessageBox::No);
    click(w.get(), "DeleteOperatorsButton");
    shown = MessageBox::takeShown();
    QCOMPARE(shown.value(0).caption, QStringLiteral("Удаление оператора из списка"));
    // Row 1 is code 2, whose name carries 1, the offset set up in the filler.
    QCOMPARE(shown.value(0).text, QStringLiteral("Удалить оператора?\n\nКод: 2\nНаименование: Оператор 1"));
    QCOMPARE(Operators::count(Db::mainConnection()), 300);

    clickRow(grid, 1);
    // Shift extends from row 1 to row 2, selecting codes 2 and 3.
    clickRow(grid, 2, Qt::ShiftModifier);
    MessageBox::setNextAnswer(MessageBox::Yes);
    click(w.get(), "DeleteOperatorsButton");
    shown = MessageBox::takeShown();
    // The caption changes to the plural form when more than one row is selected.
    QCOMPARE(shown.value(0).caption, QStringLiteral("Удаление операторов из списка"));
    QCOMPARE(shown.value(0).text, QStringLiteral("Удалить выбранные 2 операторов?"));
    QCOMPARE(Operators::count(Db::mainConnection()), 298);
    // Codes 2 and 3 are gone, so the first three left are 1, 4 and 5.
    QCOMPARE(column(grid, 1).mid(0, 3), (QStringList{"1", "4", "5"}));

    // Below the limit again: the editor opens.
    click(w.get(), "AddOperatorButton");
    // At 298 operators the add raises no box.
    QCOMPARE(MessageBox::takeShown().size(), 0);
    QVERIFY(child<QWidget>(w.get(), "OperatorEditPanel")->isVisible());
}

QTEST_MAIN(TestOperatorsPage)
#include "tst_operatorspage.moc"
