// The goods page driven as a user drives it: editor, key filters, the checks' box, search,
// sorting, deletion with its question, and the state of the controls after each step.
#include "CataloguePageTest.h"

#include "base/ui/Mnemonic.h"
#include "catalogue/Goods.h"
#include "catalogue/ui/GoodsPage.h"
#include "catalogue/ui/OperatorsPage.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QSqlQuery>

using namespace CataloguePageTest;

namespace {

// Caption expected on every box raised by a failed save in the goods editor; only
// addThroughKeyFiltersAndChecks compares against it.
const QString kInputCaption = QStringLiteral("Ошибка ввода данных");

// Stores each list as one goods row through Goods::insert with an id of 0. Positions past the end
// of a list come back from QStringList::value as null strings, so {"1", "Сыр"} leaves the three
// weights empty.
void storeGoods(const QSqlDatabase &db, const QList<QStringList> &rows)
{
    // Positions 0 to 4 fill the five text fields of GoodsRow in order; the tests read the name and
    // the three weights back by these positions.
    for (const QStringList &r : rows)
        Goods::insert(db, GoodsRow{0, r.value(0), r.value(1), r.value(2), r.value(3), r.value(4)});
}

} // namespace

class TestGoodsPage : public QObject
{
    Q_OBJECT

private slots:
    // Drains boxes recorded before the test starts, so each takeShown in a test sees only what
    // that test caused.
    void init() { MessageBox::takeShown(); }
    void cleanup()
    {
        // Every answer queued with setNextAnswer must have been used up by the end of the test.
        QCOMPARE(MessageBox::pendingAnswers(), 0);
        // Clears the record so its boxes cannot reach the next test.
        MessageBox::takeShown();
    }

    // QtTest runs these private slots in declaration order, each wrapped in init and cleanup.
    void emptyCatalogueDisablesGridAndDelete();
    void addThroughKeyFiltersAndChecks();
    void editOwnCodeAndCancel();
    void deleteAskedYesAndNo();
    void searchLimitAndPageEntry();
    void titleClickSorts();
    void catalogueReplacedFromOutside();
};

// With nothing stored, only the add button is live. Dropping the goods table then shows that a
// database error surfaces as one Error box.
void TestGoodsPage::emptyCatalogueDisablesGridAndDelete()
{
    // Declared before the window, so it outlives it: locals are destroyed in reverse order.
    TempAppData tmp;
    auto w = startWindow();
    // Stops the test before any dereference if the window failed to start.
    QVERIFY(w);
    // The enabled state is read only after the goods page is made current.
    w->pageControl()->setCurrentPage(w->goodsPage());
    QVERIFY(!child<QTableView>(w.get(), "GoodsGrid")->isEnabled());
    QVERIFY(!child<QAbstractButton>(w.get(), "DeleteGoodsButton")->isEnabled());
    QVERIFY(!child<QLineEdit>(w.get(), "SearchGoodsEdit")->isEnabled());
    QVERIFY(child<QAbstractButton>(w.get(), "AddGoodsButton")->isEnabled());
    // The spreadsheet buttons are there for the import and export.
    QCOMPARE(plainCaption(child<QAbstractButton>(w.get(), "SaveGoodsListButton")), QStringLiteral("Сохранить в Excel"));
    QCOMPARE(plainCaption(child<QAbstractButton>(w.get(), "LoadGoodsListButton")), QStringLiteral("Загрузить из Excel"));
    QCOMPARE(child<QAbstractButton>(w.get(), "DeleteGoodsButton")->toolTip(), QStringLiteral("Удалить выбранный товар"));

    // A database failure ends the action with its own text instead of escaping the event loop.
    QVERIFY(QSqlQuery(Db::mainConnection()).exec(QStringLiteral("DROP TABLE packTable")));
    // The Ok is queued before the click because the error box is raised and answered within click
    // itself; takeShown reads it right after.
    MessageBox::setNextAnswer(MessageBox::Ok);
    click(w.get(), "AddGoodsButton");
    const QList<MessageBox::Shown> shown = MessageBox::takeShown();
    QCOMPARE(shown.size(), 1);
    QCOMPARE(shown[0].kind, MessageBox::Error);
    // The text must name the dropped table. QVERIFY2 prints the whole text if it does not.
    QVERIFY2(shown[0].text.contains(QStringLiteral("packTable")), qPrintable(shown[0].text));
    // The failure ends the add before the editor opens.
    QVERIFY(!child<QWidget>(w.get(), "GoodsEditPanel")->isVisible());
}

// One stored row with code 7 gives the first save a code to collide with. The editor's key filters
// are checked field by field, then two failing saves and one passing save are made.
void TestGoodsPage::addThroughKeyFiltersAndChecks()
{
    TempAppData tmp;
    auto w = startWindow([](const QSqlDatabase &db) { storeGoods(db, {{"7", "Кефир", "1", "2", "0"}}); });
    QVERIFY(w);
    w->pageControl()->setCurrentPage(w->goodsPage());
    auto *grid = child<QTableView>(w.get(), "GoodsGrid");
    auto *panel = child<QWidget>(w.get(), "GoodsEditPanel");
    QVERIFY(grid->isEnabled());
    QVERIFY(!panel->isVisible());

    click(w.get(), "AddGoodsButton");
    QVERIFY(panel->isVisible());
    // While the editor is open the grid is disabled.
    QVERIFY(!grid->isEnabled());
    QCOMPARE(child<QWidget>(w.get(), "GoodsEditHeaderPanel")->property("text").toString(),
             QStringLiteral("Добавить товар"));
    QCOMPARE(w->goodsPage()->editorMode(), EditorMode::Add);
    // Centred on the grid.
    const QPoint gridCentre = grid->mapTo(w->goodsPage(), grid->rect().center());
    // One pixel of slack on each axis, because QRect::center halves with integer division, so an
    // odd width or height rounds down.
    QVERIFY(qAbs(panel->geometry().center().x() - gridCentre.x()) <= 1);
    QVERIFY(qAbs(panel->geometry().center().y() - gridCentre.y()) <= 1);

    auto *code = child<QLineEdit>(w.get(), "GoodsCodeEdit");
    auto *name = child<QLineEdit>(w.get(), "GoodsNameEdit");
    auto *minW = child<QLineEdit>(w.get(), "GoodsMinWeightEdit");
    auto *maxW = child<QLineEdit>(w.get(), "GoodsMaxWeightEdit");
    auto *tare = child<QLineEdit>(w.get(), "GoodsTareEdit");

    // 19 characters are typed, and only the first 16, "0123456789abcdef", stay.
    type(code, QStringLiteral("0123456789abcdefXYZ")); // 16 characters at most
    QCOMPARE(code->text(), QStringLiteral("0123456789abcdef"));
    // The length cap stops only growth; Backspace at 16 still removes one.
    QTest::keyClick(code, Qt::Key_Backspace);
    QCOMPARE(code->text(), QStringLiteral("0123456789abcde"));
    code->clear();
    type(code, QStringLiteral("7")); // the code of the stored row
    type(name, QStringLiteral("Молоко 3,2%"));
    // '-', 'a' and ' ' are refused one key at a time, so "1-0a 0" leaves "100".
    type(minW, QStringLiteral("1-0a 0")); // only digits go in
    QCOMPARE(minW->text(), QStringLiteral("100"));
    // 12 digits typed; only the first 10 stay.
    type(maxW, QStringLiteral("123456789012")); // ten digits at most
    QCOMPARE(maxW->text(), QStringLiteral("1234567890"));
    maxW->selectAll();
    // The edit is full at 10, but a key over a selection replaces it, leaving "5".
    type(maxW, QStringLiteral("5")); // typing over a selection is allowed
    QCOMPARE(maxW->text(), QStringLiteral("5"));

    // A paste from the keyboard keeps to the same rules.
    QGuiApplication::clipboard()->setText(QStringLiteral("1a-2 3"));
    tare->setFocus();
    // The digits of "1a-2 3" survive the paste: "123".
    QTest::keySequence(tare, QKeySequence::Paste);
    QCOMPARE(tare->text(), QStringLiteral("123"));
    QGuiApplication::clipboard()->setText(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZ"));
    // A clipboard with no digit adds nothing and leaves the old text as it was.
    QTest::keySequence(tare, QKeySequence::Paste);
    QCOMPARE(tare->text(), QStringLiteral("123"));
    QTest::keySequence(code, QKeySequence::Paste);
    // The code edit already holds "7", so the paste adds only the first 15 letters before the cap
    // of 16: "7" plus A to O.
    QCOMPARE(code->text(), QStringLiteral("7ABCDEFGHIJKLMNO"));
    code->setText(QStringLiteral("7"));
    // Tare is emptied so the save can show an empty weight turned into 0.
    tare->clear();

    // Code taken and max < min: the comparison line is left out while another problem exists.
    MessageBox::setNextAnswer(MessageBox::Ok);
    // Code 7 is taken and max 5 is below min 100, but only the code line appears.
    click(w.get(), "SaveGoodsButton");
    QList<MessageBox::Shown> shown = MessageBox::takeShown();
    QCOMPARE(shown.size(), 1);
    QCOMPARE(shown[0].kind, MessageBox::Error);
    QCOMPARE(shown[0].caption, kInputCaption);
    QCOMPARE(shown[0].text, QStringLiteral("Данные введены неверно:\n"
                                           "- Товар с таким кодом уже существует в базе. Введите другой код товара.\n"
                                           "Исправьте ошибки и повторите сохранение данных."));
    QVERIFY(panel->isVisible());
    QCOMPARE(tare->text(), QStringLiteral("0")); // an empty weight is put back as 0
    // The refused save stored nothing.
    QCOMPARE(Goods::count(Db::mainConnection()), 1);

    code->clear();
    // "007" is not "7", so the code now passes and the deferred max-below-min line appears alone.
    type(code, QStringLiteral("007"));
    MessageBox::setNextAnswer(MessageBox::Ok);
    click(w.get(), "SaveGoodsButton");
    shown = MessageBox::takeShown();
    QCOMPARE(shown.size(), 1);
    QCOMPARE(shown[0].text, QStringLiteral("Данные введены неверно:\n"
                                           "- Максимальный вес меньше минимального.\n"
                                           "Исправьте ошибки и повторите сохранение данных."));

    maxW->selectAll();
    // 250 is not below min 100, so this save passes and raises no box.
    type(maxW, QStringLiteral("250"));
    click(w.get(), "SaveGoodsButton");
    QCOMPARE(MessageBox::takeShown().size(), 0);
    QVERIFY(!panel->isVisible());
    QVERIFY(grid->isEnabled());
    QVERIFY(child<QAbstractButton>(w.get(), "DeleteGoodsButton")->isEnabled());
    // Column 1 holds the code. The new row follows the stored one.
    QCOMPARE(column(grid, 1), (QStringList{"7", "007"}));
    QCOMPARE(grid->currentIndex().row(), 0);
    // Reads the second row of Goods::rows as the one just added.
    const GoodsRow stored = Goods::rows(Db::mainConnection()).at(1);
    QCOMPARE(stored.name, QStringLiteral("Молоко 3,2%"));
    // The tare put back as "0" on the failed save is what gets stored.
    QCOMPARE((QStringList{stored.minGr, stored.maxGr, stored.tareGr}), (QStringList{"100", "250", "0"}));
}

// Editing a row keeps its own code acceptable, but taking another row's code is refused. Cancel
// then discards the edit.
void TestGoodsPage::editOwnCodeAndCancel()
{
    TempAppData tmp;
    auto w = startWindow([](const QSqlDatabase &db) {
        storeGoods(db, {{"1", "Сыр", "10", "20", "1"}, {"2", "Творог", "", "", ""}});
    });
    QVERIFY(w);
    w->pageControl()->setCurrentPage(w->goodsPage());
    auto *grid = child<QTableView>(w.get(), "GoodsGrid");
    auto *panel = child<QWidget>(w.get(), "GoodsEditPanel");
    auto *name = child<QLineEdit>(w.get(), "GoodsNameEdit");

    // A double-click opens the editor in Edit mode, filled from that row.
    doubleClickRow(grid, 0);
    QVERIFY(panel->isVisible());
    QCOMPARE(w->goodsPage()->editorMode(), EditorMode::Edit);
    QCOMPARE(child<QWidget>(w.get(), "GoodsEditHeaderPanel")->property("text").toString(),
             QStringLiteral("Изменить товар"));
    QCOMPARE(child<QLineEdit>(w.get(), "GoodsCodeEdit")->text(), QStringLiteral("1"));
    QCOMPARE(child<QLineEdit>(w.get(), "GoodsMaxWeightEdit")->text(), QStringLiteral("20"));
    name->clear();
    type(name, QStringLiteral("Сыр твёрдый"));
    click(w.get(), "SaveGoodsButton"); // its own code passes
    QCOMPARE(MessageBox::takeShown().size(), 0);
    // Column 2, the name, shows the saved edit at once.
    QCOMPARE(column(grid, 2), (QStringList{"Сыр твёрдый", "Творог"}));

    // A NULL weight opens as an empty edit; cancel stores nothing.
    doubleClickRow(grid, 1);
    // Row 1 was stored with empty weights, and its minimum opens empty, not as 0.
    QCOMPARE(child<QLineEdit>(w.get(), "GoodsMinWeightEdit")->text(), QString());
    auto *code = child<QLineEdit>(w.get(), "GoodsCodeEdit");
    code->clear();
    type(code, QStringLiteral("1")); // the other row's code
    MessageBox::setNextAnswer(MessageBox::Ok);
    click(w.get(), "SaveGoodsButton");
    // QList::value(0) yields an empty Shown if no box appeared, so a missing box fails the
    // comparison instead of reading out of range.
    QCOMPARE(MessageBox::takeShown().value(0).text,
             QStringLiteral("Данные введены неверно:\n"
                            "- Товар с таким кодом уже существует в базе. Введите другой код товара.\n"
                            "Исправьте ошибки и повторите сохранение данных."));
    // Cancel after a refused save closes the editor, and the grid keeps row 1 under code 2.
    click(w.get(), "CancelGoodsButton");
    QVERIFY(!panel->isVisible());
    QVERIFY(grid->isEnabled());
    QCOMPARE(column(grid, 1), (QStringList{"1", "2"}));
}

// Answering No to the question deletes nothing. Answering Yes to the question for a Ctrl-click
// selection of three rows deletes them all. Deleting the last row disables the grid, the delete
// button and the search edit.
void TestGoodsPage::deleteAskedYesAndNo()
{
    TempAppData tmp;
    auto w = startWindow([](const QSqlDatabase &db) {
        storeGoods(db, {{"1", "Сыр"}, {"2", "Творог"}, {"3", "Кефир"}, {"4", "Масло"}});
    });
    QVERIFY(w);
    w->pageControl()->setCurrentPage(w->goodsPage());
    auto *grid = child<QTableView>(w.get(), "GoodsGrid");

    // With one row selected, the question names its code and name.
    clickRow(grid, 1);
    MessageBox::setNextAnswer(MessageBox::No);
    click(w.get(), "DeleteGoodsButton");
    QList<MessageBox::Shown> shown = MessageBox::takeShown();
    QCOMPARE(shown.size(), 1);
    QCOMPARE(shown[0].kind, MessageBox::Question);
    QCOMPARE(shown[0].caption, QStringLiteral("Удаление товаров из списка"));
    QCOMPARE(shown[0].text, QStringLiteral("Удалить товар?\n\nКод: 2\nНаименование: Творог"));
    QCOMPARE(Goods::count(Db::mainConnection()), 4);

    clickRow(grid, 0);
    // Ctrl keeps rows 0 and 2 selected while adding the next, so rows 0, 2 and 3 (codes 1, 3, 4)
    // are selected.
    clickRow(grid, 2, Qt::ControlModifier);
    clickRow(grid, 3, Qt::ControlModifier);
    MessageBox::setNextAnswer(MessageBox::Yes);
    click(w.get(), "DeleteGoodsButton");
    // With more than one row, the question gives only the count.
    QCOMPARE(MessageBox::takeShown().value(0).text, QStringLiteral("Удалить выбранные 3 товаров?"));
    QCOMPARE(column(grid, 1), QStringList{"2"});
    QVERIFY(grid->isEnabled());

    // The last row: grid, delete button and search go dark.
    MessageBox::setNextAnswer(MessageBox::Yes);
    // No row is clicked first; the delete still reaches the one remaining row, as the count of 0
    // shows.
    click(w.get(), "DeleteGoodsButton");
    // The text of this question is not checked; taking the record keeps cleanup's slate clear.
    MessageBox::takeShown();
    QCOMPARE(Goods::count(Db::mainConnection()), 0);
    QVERIFY(!grid->isEnabled());
    QVERIFY(!child<QAbstractButton>(w.get(), "DeleteGoodsButton")->isEnabled());
    QVERIFY(!child<QLineEdit>(w.get(), "SearchGoodsEdit")->isEnabled());
}

// The catalogue is filled to Goods::kLimit, which the refusal text gives as 500. The test then
// checks the search filter, the limit check, literal wildcard characters, clearing on page entry,
// and the search length cap.
void TestGoodsPage::searchLimitAndPageEntry()
{
    TempAppData tmp;
    auto w = startWindow([](const QSqlDatabase &db) {
        QList<QStringList> rows;
        // i % 200 == 7 holds for i = 7, 207 and 407 below 500, so exactly three names start with
        // "Молоко".
        for (int i = 0; i < Goods::kLimit; ++i)
            rows << QStringList{QString::number(i),
                                i % 200 == 7 ? QStringLiteral("Молоко %1").arg(i) : QStringLiteral("Хлеб %1").arg(i)};
        // QSqlDatabase::transaction is not const, so a non-const copy of the same connection
        // handle is used to wrap the inserts.
        QSqlDatabase writable = db;
        writable.transaction(); // filling only; quicker than one commit per row
        storeGoods(db, rows);
        writable.commit();
    });
    QVERIFY(w);
    w->pageControl()->setCurrentPage(w->goodsPage());
    auto *grid = child<QTableView>(w.get(), "GoodsGrid");
    auto *search = child<QLineEdit>(w.get(), "SearchGoodsEdit");
    QVERIFY(search->isEnabled());

    // The upper-case "МОЛ" finds the three "Молоко" rows, so the match ignores case in Cyrillic,
    // and the rows keep code order 7, 207, 407.
    type(search, QStringLiteral("МОЛ"));
    QCOMPARE(column(grid, 2), (QStringList{"Молоко 7", "Молоко 207", "Молоко 407"}));

    // All 500 rows count, whatever the search shows.
    MessageBox::setNextAnswer(MessageBox::Ok);
    // Add is refused while only three rows are shown, because the stored count, not the filtered
    // one, is compared with the limit.
    click(w.get(), "AddGoodsButton");
    const QList<MessageBox::Shown> shown = MessageBox::takeShown();
    QCOMPARE(shown.size(), 1);
    QCOMPARE(shown[0].kind, MessageBox::Error);
    QCOMPARE(shown[0].caption, QStringLiteral("Достигнут лимит товаров в справочнике"));
    QCOMPARE(shown[0].text, QStringLiteral("Невозможно добавить в справочник более 500 товаров"));
    QVERIFY(!child<QWidget>(w.get(), "GoodsEditPanel")->isVisible());
    // The refusal leaves the search text in place.
    QCOMPARE(search->text(), QStringLiteral("МОЛ"));

    // Per-cent and underscore are plain characters.
    search->clear();
    type(search, QStringLiteral("%"));
    // No name contains '%'. If it acted as a wildcard, all 500 names would match.
    QCOMPARE(grid->model()->rowCount(), 0);

    // Leaving and entering the page clears the search.
    w->pageControl()->setCurrentPage(w->operatorsPage());
    // Leaving for the operators page and coming back empties the search.
    w->pageControl()->setCurrentPage(w->goodsPage());
    QCOMPARE(search->text(), QString());
    // More than the three filtered rows means the filter is gone.
    QVERIFY(grid->model()->rowCount() > 3);

    // The search edit holds 32 characters at most.
    type(search, QString(40, QLatin1Char('x')));
    // 40 characters are typed, and 32 stay.
    QCOMPARE(search->text().size(), 32);
}

// Codes 9, 10 and 100 with names Б, А and В let text order and stored order differ in both
// columns.
void TestGoodsPage::titleClickSorts()
{
    TempAppData tmp;
    auto w = startWindow([](const QSqlDatabase &db) { storeGoods(db, {{"9", "Б"}, {"10", "А"}, {"100", "В"}}); });
    QVERIFY(w);
    w->pageControl()->setCurrentPage(w->goodsPage());
    auto *grid = child<QTableView>(w.get(), "GoodsGrid");
    // Titles whole; the widths of the loaded rows stay while the rows are only sorted.
    QVERIFY(grid->columnWidth(1) >= grid->horizontalHeader()->sectionSizeHint(1));
    const int nameWidth = grid->columnWidth(2);
    QVERIFY(nameWidth >= grid->horizontalHeader()->sectionSizeHint(2));
    // Column 0 is hidden, so the visible columns start at 1.
    QVERIFY(grid->isColumnHidden(0));

    clickTitle(grid, 1);
    // The codes sort as text: "10" < "100" < "9".
    QCOMPARE(column(grid, 1), (QStringList{"10", "100", "9"}));
    QVERIFY(grid->horizontalHeader()->isSortIndicatorShown());
    clickTitle(grid, 1);
    QCOMPARE(column(grid, 1), (QStringList{"9", "10", "100"}));
    // A second click on the same title brings back the stored order and hides the indicator,
    // rather than reversing the sort.
    QVERIFY(!grid->horizontalHeader()->isSortIndicatorShown());
    clickTitle(grid, 2);
    QCOMPARE(column(grid, 2), (QStringList{"А", "Б", "В"}));
    clickTitle(grid, 3); // weights do not sort
    // Column 3 holds a weight. Clicking it leaves the name order from the previous click.
    QCOMPARE(column(grid, 2), (QStringList{"А", "Б", "В"}));
    // Widths survive the new query.
    QCOMPARE(grid->columnWidth(2), nameWidth);
}

// Emptying the table and calling catalogueReplaced disables the grid and the delete button, hides
// the find panel and clears the search. Refilling the table and calling it again brings the
// controls back and selects row 0.
void TestGoodsPage::catalogueReplacedFromOutside()
{
    // What an import does once it has rewritten the table.
    TempAppData tmp;
    auto w = startWindow([](const QSqlDatabase &db) { storeGoods(db, {{"1", "Сыр"}}); });
    QVERIFY(w);
    w->pageControl()->setCurrentPage(w->goodsPage());
    auto *grid = child<QTableView>(w.get(), "GoodsGrid");
    auto *search = child<QLineEdit>(w.get(), "SearchGoodsEdit");
    // The search is set before the replacement so the test can see that the replacement clears it.
    type(search, QStringLiteral("сыр"));

    const QSqlDatabase db = Db::mainConnection();
    // The table is changed without the page knowing; only catalogueReplaced makes the page look
    // again.
    QVERIFY(QSqlQuery(db).exec(QStringLiteral("DELETE FROM packTable")));
    w->goodsPage()->catalogueReplaced();
    QVERIFY(!grid->isEnabled());
    QVERIFY(!child<QAbstractButton>(w.get(), "DeleteGoodsButton")->isEnabled());
    // With no rows, the whole find panel is hidden, not just disabled.
    QVERIFY(!child<QWidget>(w.get(), "GoodsFindPanel")->isVisible());
    QCOMPARE(search->text(), QString());

    storeGoods(db, {{"2", "Хлеб"}, {"3", "Масло"}});
    w->goodsPage()->catalogueReplaced();
    QVERIFY(grid->isEnabled());
    QVERIFY(child<QAbstractButton>(w.get(), "DeleteGoodsButton")->isEnabled());
    QVERIFY(child<QWidget>(w.get(), "GoodsFindPanel")->isVisible());
    QVERIFY(search->isEnabled());
    QCOMPARE(column(grid, 1), (QStringList{"2", "3"}));
    // After a reload the current row is the first one.
    QCOMPARE(grid->currentIndex().row(), 0);
}

QTEST_MAIN(TestGoodsPage)
#include "tst_goodspage.moc"
