// The goods, operators and tasks pages driven as a user drives them. The behaviours the three
// share (one page shape over three catalogues) run as tables over the three; what only one
// catalogue has (the goods search, the masked PIN, a task's quantity) has a test of its own.
#include "CataloguePageTest.h"

#include "base/ui/Mnemonic.h"
#include "catalogue/Goods.h"
#include "catalogue/Operators.h"
#include "catalogue/SelectGoods.h"
#include "catalogue/Tasks.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QSqlQuery>

using namespace CataloguePageTest;

namespace {

// Fills one catalogue with `rows` through startWindow's prefill, so the rows are already in the
// database when the window under test starts, and then moves to that catalogue's page. It returns
// null when the window never gets exposed, so every caller checks the result with QVERIFY before
// touching it. With no rows given, the page opens on an empty catalogue.
std::unique_ptr<CatalogueWindow> startOn(Which which, const QList<QStringList> &rows = {})
{
    auto w = startWindow([&](const QSqlDatabase &db) {
        // prefill gets a const reference, but transaction() and commit() are non-const, so a copy
        // of the handle is taken. A copy of a QSqlDatabase refers to the same connection.
        QSqlDatabase writable = db;
        writable.transaction(); // filling only; quicker than one commit per row
        // The inserts go through `db`, which is the same connection as `writable`, so they fall
        // inside the transaction opened just above.
        storeRows(db, which, rows);
        writable.commit();
    });
    // The page is switched only when the window came up; a null result is handed back unchanged
    // for the caller's QVERIFY.
    if (w)
        w->pageControl()->setCurrentPage(pageOf(w.get(), which));
    // The caller owns the window; its destructor commits the pages' pending edits when the test
    // ends.
    return w;
}

// Reads the header's "text" property through QWidget rather than casting to QLabel, so any header
// widget that has a text property will do. The result is compared with the add or edit header of
// PageNames.
QString headerText(const CatalogueWindow *w, const PageNames &names)
{
    return child<QWidget>(w, names.header)->property("text").toString();
}

// The caption of every box that reports failed input checks, whichever catalogue raised it.
const QString kInputCaption = QStringLiteral("Ошибка ввода данных");

// Builds the whole text of the input-check box for a single problem line: the fixed opening line,
// the problem, then the fixed closing line, joined by newlines. For example, "- X" gives "Данные
// введены неверно:\n- X\nИсправьте ошибки и повторите сохранение данных.". A box with several
// problems is spelled out in full in operatorsKeyFiltersAndChecks.
QString inputError(const QString &line)
{
    return QStringLiteral("Данные введены неверно:\n") + line
           + QStringLiteral("\nИсправьте ошибки и повторите сохранение данных.");
}

} // namespace

// Each test starts its own window over a fresh TempAppData, so nothing carries over from one test
// to the next. The _data functions give one row per catalogue that shares the behaviour under
// test.
class TestCataloguePages : public QObject
{
    Q_OBJECT

private slots:
    // Throws away any boxes left recorded, so that each test sees only the boxes it caused itself.
    void init() { MessageBox::takeShown(); }
    void cleanup()
    {
        // Each answer queued with setNextAnswer must have been taken by a box. A count above 0
        // means a box the test expected never appeared.
        QCOMPARE(MessageBox::pendingAnswers(), 0);
        MessageBox::takeShown();
    }

    // The shared behaviours. Each one runs over the rows its _data function adds, and those rows
    // are chosen with Which.
    void emptyCatalogue_data();
    void emptyCatalogue();
    void addedRowIsStored_data();
    void addedRowIsStored();
    void takenKeyIsRefused_data();
    void takenKeyIsRefused();
    void editOpensTheRow_data();
    void editOpensTheRow();
    void deleteAsksFirst_data();
    void deleteAsksFirst();
    void titleClick_data();
    void titleClick();
    void limitRefusesTheEditor_data();
    void limitRefusesTheEditor();
    void databaseFailureIsShown_data();
    void databaseFailureIsShown();
    void catalogueReplacedFromOutside_data();
    void catalogueReplacedFromOutside();

    // The behaviours that only one catalogue has, each started on that catalogue alone.
    void goodsKeyFiltersAndChecks();
    void goodsEditKeepsItsOwnCode();
    void goodsSearch();
    void operatorsKeyFiltersAndChecks();
    void operatorsPinMaskedInGridRealInEditor();
    void tasksKeyFiltersAndChecks();
    void tasksDeleteLeavesTheScalesChoice();
    void tasksSelectAllReachesEveryTask();
};

// The delete button's tooltip differs for each catalogue, so it comes in as a column of the table.
void TestCataloguePages::emptyCatalogue_data()
{
    QTest::addColumn<Which>("which");
    QTest::addColumn<QString>("deleteHint");
    QTest::newRow("goods") << Which::Goods << QStringLiteral("Удалить выбранный товар");
    QTest::newRow("operators") << Which::Operators << QStringLiteral("Удалить выбранного оператора");
    QTest::newRow("tasks") << Which::Tasks << QStringLiteral("Удалить выбранное задание");
}

// An empty catalogue: nothing to choose, delete or search; adding and the spreadsheet buttons are there.
void TestCataloguePages::emptyCatalogue()
{
    QFETCH(Which, which);
    QFETCH(QString, deleteHint);
    const PageNames names = namesOf(which);
    TempAppData tmp;
    auto w = startOn(which);
    QVERIFY(w);
    // With no rows the grid itself is disabled, so there is no row to choose at all.
    QVERIFY(!child<QTableView>(w.get(), names.grid)->isEnabled());
    QVERIFY(!child<QAbstractButton>(w.get(), names.deleteButton)->isEnabled());
    QVERIFY(child<QAbstractButton>(w.get(), names.addButton)->isEnabled());
    // Only the goods page has a search; for the others names.search is null and the check is
    // skipped.
    if (names.search)
        QVERIFY(!child<QLineEdit>(w.get(), names.search)->isEnabled());
    // plainCaption compares the caption with its mnemonic marker left out, so "Сохранить в Excel"
    // matches whatever letter carries the mnemonic.
    QCOMPARE(plainCaption(child<QAbstractButton>(w.get(), names.saveListButton)), QStringLiteral("Сохранить в Excel"));
    QCOMPARE(plainCaption(child<QAbstractButton>(w.get(), names.loadListButton)), QStringLiteral("Загрузить из Excel"));
    QCOMPARE(child<QAbstractButton>(w.get(), names.deleteButton)->toolTip(), deleteHint);
}

// `typed` alternates edit names and texts. `columns` is the SQL column list given to
// tableRowTexts, and `stored` is the single row expected back, with its fields joined by '|'.
void TestCataloguePages::addedRowIsStored_data()
{
    QTest::addColumn<Which>("which");
    QTest::addColumn<QString>("addHeader");
    QTest::addColumn<QStringList>("typed"); // edit name, text, edit name, text, ...
    QTest::addColumn<QString>("columns");
    QTest::addColumn<QString>("stored");
    // Only the maximum weight is typed here, so the empty minimum and tare weights are stored as
    // 0, which gives "7|Кефир|0|5|0".
    QTest::newRow("goods") << Which::Goods << QStringLiteral("Добавить товар")
                           << QStringList{"GoodsCodeEdit", "7", "GoodsNameEdit", "Кефир", "GoodsMaxWeightEdit", "5"}
                           << QStringLiteral("code, name, minGr, maxGr, tareGr") << QStringLiteral("7|Кефир|0|5|0");
    // The code "07" is stored with its leading zero, and the quote in "O'Neil" is stored as it was
    // typed.
    QTest::newRow("operators") << Which::Operators << QStringLiteral("Добавить оператора")
                               << QStringList{"OperatorCodeEdit", "07", "OperatorNameEdit", "O'Neil",
                                              "OperatorPinEdit",  "55"}
                               << QStringLiteral("code, name, pin") << QStringLiteral("07|O'Neil|55");
    // The tasks header ends with a space, just as namesOf has it. An empty quantity and empty
    // weights become 0, while the empty goods name stays empty: "T1|0|c||0|0|0".
    QTest::newRow("tasks") << Which::Tasks << QStringLiteral("Создать задание ")
                           << QStringList{"TaskNumberEdit", "T1", "TaskGoodsCodeEdit", "c"}
                           << QStringLiteral("number, quantity, packCode, packName, minGr, maxGr, tareGr")
                           << QStringLiteral("T1|0|c||0|0|0");
}

// "Добавить" opens the editor centred on the disabled grid; a saved row is stored as checked
// (empty numbers as 0) and becomes the grid's first row.
void TestCataloguePages::addedRowIsStored()
{
    QFETCH(Which, which);
    QFETCH(QString, addHeader);
    QFETCH(QStringList, typed);
    QFETCH(QString, columns);
    QFETCH(QString, stored);
    const PageNames names = namesOf(which);
    TempAppData tmp;
    auto w = startOn(which);
    QVERIFY(w);
    CataloguePage *page = pageOf(w.get(), which);
    auto *grid = child<QTableView>(w.get(), names.grid);
    auto *panel = child<QWidget>(w.get(), names.panel);
    QVERIFY(!panel->isVisible());

    // click first checks that the button exists and is enabled, and only then sends the mouse
    // click.
    click(w.get(), names.addButton);
    QVERIFY(panel->isVisible());
    QVERIFY(!grid->isEnabled());
    QCOMPARE(headerText(w.get(), names), addHeader);
    QCOMPARE(page->editorMode(), EditorMode::Add);
    // The panel's geometry is in its parent's coordinates, so the grid's centre is mapped into the
    // page to compare the two. One pixel of slack allows for rounding when the sizes are odd.
    const QPoint gridCentre = grid->mapTo(page, grid->rect().center());
    QVERIFY(qAbs(panel->geometry().center().x() - gridCentre.x()) <= 1);
    QVERIFY(qAbs(panel->geometry().center().y() - gridCentre.y()) <= 1);

    // The loop steps over name and text pairs; `i + 1 < size` stops it from reading past a list of
    // odd length.
    for (int i = 0; i + 1 < typed.size(); i += 2)
        type(child<QLineEdit>(w.get(), qPrintable(typed[i])), typed[i + 1]);
    click(w.get(), names.saveButton);
    // No box at all means the checks passed. No answer was queued, so cleanup would also catch a
    // box that expected one.
    QCOMPARE(MessageBox::takeShown().size(), 0);
    QVERIFY(!panel->isVisible());
    QVERIFY(grid->isEnabled());
    QVERIFY(child<QAbstractButton>(w.get(), names.deleteButton)->isEnabled());
    // The saved row becomes the grid's current row, and in an empty catalogue that row is row 0.
    QCOMPARE(grid->currentIndex().row(), 0);
    // The table holds exactly the one row typed in, stored after the checks and the zero fill.
    QCOMPARE(tableRowTexts(Db::mainConnection(), names.table, columns), QStringList{stored});
}

// `existing` is stored before the window starts, and `typed` then enters a new row that collides
// with it on the catalogue's key.
void TestCataloguePages::takenKeyIsRefused_data()
{
    QTest::addColumn<Which>("which");
    QTest::addColumn<QStringList>("existing");
    QTest::addColumn<QStringList>("typed");
    QTest::addColumn<QString>("problem");
    QTest::newRow("goods code") << Which::Goods << QStringList{"7", "Кефир", "1", "2", "0"}
                                << QStringList{"GoodsCodeEdit", "7", "GoodsNameEdit", "Молоко"}
                                << QStringLiteral(
                                       "- Товар с таким кодом уже существует в базе. Введите другой код товара.");
    // The codes "07" and "7" count as different, as operatorsKeyFiltersAndChecks shows, so the
    // only problem here is the PIN both rows share.
    QTest::newRow("operator PIN") << Which::Operators << QStringList{"07", "O'Neil", "1234567890"}
                                  << QStringList{"OperatorCodeEdit", "7",         "OperatorNameEdit", "Ivanov",
                                                 "OperatorPinEdit",  "1234567890"}
                                  << QStringLiteral("- PIN-код: такой PIN-код уже существует в базе, требуется изменить.");
    // The task number "O'Neil" is the key, and it is taken here; the quote in it must not upset
    // the lookup.
    QTest::newRow("task number") << Which::Tasks << QStringList{"O'Neil", "0", "c", "", "0", "0", "0"}
                                 << QStringList{"TaskNumberEdit", "O'Neil", "TaskGoodsCodeEdit", "c"}
                                 << QStringLiteral(
                                        "- Задание с таким номером уже существует в базе. Введите другой номер задания.");
}

// A key another row holds is named in the checks' box; the editor stays open, and cancel stores nothing.
void TestCataloguePages::takenKeyIsRefused()
{
    QFETCH(Which, which);
    QFETCH(QStringList, existing);
    QFETCH(QStringList, typed);
    QFETCH(QString, problem);
    const PageNames names = namesOf(which);
    TempAppData tmp;
    // `{existing}` wraps the single row in a list of rows for startOn.
    auto w = startOn(which, {existing});
    QVERIFY(w);
    click(w.get(), names.addButton);
    for (int i = 0; i + 1 < typed.size(); i += 2)
        type(child<QLineEdit>(w.get(), qPrintable(typed[i])), typed[i + 1]);
    // The answer for the error box; the box closes with Ok and the editor stays in place.
    MessageBox::setNextAnswer(MessageBox::Ok);
    click(w.get(), names.saveButton);
    const QList<MessageBox::Shown> shown = MessageBox::takeShown();
    QCOMPARE(shown.size(), 1);
    QCOMPARE(shown[0].kind, MessageBox::Error);
    QCOMPARE(shown[0].caption, kInputCaption);
    QCOMPARE(shown[0].text, inputError(problem));
    QVERIFY(child<QWidget>(w.get(), names.panel)->isVisible());
    click(w.get(), names.cancelButton);
    QVERIFY(!child<QWidget>(w.get(), names.panel)->isVisible());
    QVERIFY(child<QTableView>(w.get(), names.grid)->isEnabled());
    // Only the prefilled row exists, since neither the refused save nor the cancel stored
    // anything.
    QCOMPARE(rowCount(which), 1);
}

// `column` is the grid model column that shows the changed field, and `shown` is that column's
// texts after the save.
void TestCataloguePages::editOpensTheRow_data()
{
    QTest::addColumn<Which>("which");
    QTest::addColumn<QList<QStringList>>("rows");
    QTest::addColumn<QString>("editHeader");
    QTest::addColumn<QString>("changedEdit");
    QTest::addColumn<QString>("newText");
    QTest::addColumn<int>("column");
    QTest::addColumn<QStringList>("shown");
    // The second goods row has empty weights, which makes it a row with no numbers stored.
    QTest::newRow("goods") << Which::Goods
                           << QList<QStringList>{{"1", "Сыр", "10", "20", "1"}, {"2", "Творог", "", "", ""}}
                           << QStringLiteral("Изменить товар") << QStringLiteral("GoodsNameEdit")
                           << QStringLiteral("Сыр твёрдый") << 2 << QStringList{"Сыр твёрдый", "Творог"};
    QTest::newRow("operators") << Which::Operators
                               << QList<QStringList>{{"9", "Петров", "1"}, {"10", "Иванов", "9876543210"}}
                               << QStringLiteral("Изменить оператора") << QStringLiteral("OperatorNameEdit")
                               << QStringLiteral("Петров А.") << 2 << QStringList{"Петров А.", "Иванов"};
    // The task number of row 0 changes from "12" to "012". The two count as different texts, and
    // the row's own key must not count as taken.
    QTest::newRow("tasks") << Which::Tasks
                           << QList<QStringList>{{"12", "40", "5", "Сыр", "1", "2", "0"},
                                                 {"T5", "7", "6", "Творог", "1", "2", "0"}}
                           << QStringLiteral("Изменить задание") << QStringLiteral("TaskNumberEdit")
                           << QStringLiteral("012") << 1 << QStringList{"012", "T5"};
}

// A double click opens the row in the editor; a changed field is stored in place (its own key
// passes the checks); cancel leaves the row as it was.
void TestCataloguePages::editOpensTheRow()
{
    QFETCH(Which, which);
    QFETCH(QList<QStringList>, rows);
    QFETCH(QString, editHeader);
    QFETCH(QString, changedEdit);
    QFETCH(QString, newText);
    QFETCH(int, column);
    QFETCH(QStringList, shown);
    const PageNames names = namesOf(which);
    TempAppData tmp;
    auto w = startOn(which, rows);
    QVERIFY(w);
    auto *grid = child<QTableView>(w.get(), names.grid);
    auto *panel = child<QWidget>(w.get(), names.panel);

    doubleClickRow(grid, 0);
    QVERIFY(panel->isVisible());
    QCOMPARE(pageOf(w.get(), which)->editorMode(), EditorMode::Edit);
    QCOMPARE(headerText(w.get(), names), editHeader);
    // `edits` follows the field order that storeRows also uses, so the i-th edit must show the
    // i-th stored text of row 0. For the goods that means "1", "Сыр", "10", "20", "1".
    const QStringList edits = namesOf(which).edits;
    for (int i = 0; i < edits.size(); ++i)
        QCOMPARE(child<QLineEdit>(w.get(), qPrintable(edits[i]))->text(), rows[0].value(i));
    auto *edit = child<QLineEdit>(w.get(), qPrintable(changedEdit));
    // The edit is cleared before typing, so the key filter sees the new text start from an empty
    // edit.
    edit->clear();
    type(edit, newText);
    click(w.get(), names.saveButton);
    QCOMPARE(MessageBox::takeShown().size(), 0);
    QVERIFY(!panel->isVisible());
    QCOMPARE(CataloguePageTest::column(grid, column), shown);
    // The row count is unchanged, because an edit replaces the row instead of adding one.
    QCOMPARE(rowCount(which), rows.size());

    // The same edit widget is used again for the second row, since the editor keeps its fields and
    // only refills them.
    doubleClickRow(grid, 1);
    edit->clear();
    type(edit, QStringLiteral("x"));
    click(w.get(), names.cancelButton);
    QVERIFY(!panel->isVisible());
    QVERIFY(grid->isEnabled());
    // After the cancel the column reads exactly as it did after the save, so the "x" was never
    // stored.
    QCOMPARE(CataloguePageTest::column(grid, column), shown);
}

// The goods rows give only a code and a name; storeRows fills the missing fields with empty
// strings through QStringList::value.
void TestCataloguePages::deleteAsksFirst_data()
{
    QTest::addColumn<Which>("which");
    QTest::addColumn<QList<QStringList>>("rows");
    QTest::addColumn<QString>("oneCaption");
    QTest::addColumn<QString>("oneQuestion");
    QTest::addColumn<QString>("severalCaption");
    QTest::addColumn<QString>("severalQuestion");
    // For the goods, the one-row and several-row captions are the same; for the operators they
    // differ.
    QTest::newRow("goods") << Which::Goods
                           << QList<QStringList>{{"1", "Сыр"}, {"2", "Творог"}, {"3", "Кефир"}, {"4", "Масло"}}
                           << QStringLiteral("Удаление товаров из списка")
                           << QStringLiteral("Удалить товар?\n\nКод: 2\nНаименование: Творог")
                           << QStringLiteral("Удаление товаров из списка")
                           << QStringLiteral("Удалить выбранные 3 товаров?");
    QTest::newRow("operators") << Which::Operators
                               << QList<QStringList>{{"1", "Оператор 0", "5000"},
                                                     {"2", "Оператор 1", "5001"},
                                                     {"3", "Оператор 2", "5002"},
                                                     {"4", "Оператор 3", "5003"}}
                               << QStringLiteral("Удаление оператора из списка")
                               << QStringLiteral("Удалить оператора?\n\nКод: 2\nНаименование: Оператор 1")
                               << QStringLiteral("Удаление операторов из списка")
                               << QStringLiteral("Удалить выбранные 3 операторов?");
    QTest::newRow("tasks")
        << Which::Tasks
        << QList<QStringList>{{"12", "40", "5", "Сыр", "1", "2", "0"},
                              {"T5", "7", "6", "Творог", "1", "2", "0"},
                              {"T6", "8", "6", "Масло", "1", "2", "0"},
                              {"T7", "9", "6", "Кефир", "1", "2", "0"}}
        << QStringLiteral("Удаление заданий из списка")
        << QStringLiteral("Удалить задание?\n\nНомер задания: T5\nКол-во упаковок: 7\nНаименование товара: Творог")
        << QStringLiteral("Удаление заданий из списка") << QStringLiteral("Удалить выбранные 3 заданий?");
}

// One row is named in the question, several are counted; "Нет" keeps them. With the last row
// gone the grid, the delete button and the search go out of reach.
void TestCataloguePages::deleteAsksFirst()
{
    QFETCH(Which, which);
    QFETCH(QList<QStringList>, rows);
    QFETCH(QString, oneCaption);
    QFETCH(QString, oneQuestion);
    QFETCH(QString, severalCaption);
    QFETCH(QString, severalQuestion);
    const PageNames names = namesOf(which);
    TempAppData tmp;
    auto w = startOn(which, rows);
    QVERIFY(w);
    auto *grid = child<QTableView>(w.get(), names.grid);

    // Row 1 is the second stored row, so the question names code 2 (or task number T5).
    clickRow(grid, 1);
    MessageBox::setNextAnswer(MessageBox::No);
    click(w.get(), names.deleteButton);
    QList<MessageBox::Shown> shown = MessageBox::takeShown();
    QCOMPARE(shown.size(), 1);
    QCOMPARE(shown[0].kind, MessageBox::Question);
    QCOMPARE(shown[0].caption, oneCaption);
    QCOMPARE(shown[0].text, oneQuestion);
    // After "Нет" every stored row is still there.
    QCOMPARE(rowCount(which), rows.size());

    // Shift extends from the row clicked, Ctrl adds one.
    clickRow(grid, 2);
    // The click on row 2 with Shift on row 3 chooses rows 2 and 3, and Ctrl on row 0 adds it. That
    // makes the three rows the question counts, and leaves row 1.
    clickRow(grid, 3, Qt::ShiftModifier);
    clickRow(grid, 0, Qt::ControlModifier);
    MessageBox::setNextAnswer(MessageBox::Yes);
    click(w.get(), names.deleteButton);
    shown = MessageBox::takeShown();
    QCOMPARE(shown.value(0).caption, severalCaption);
    QCOMPARE(shown.value(0).text, severalQuestion);
    // Only row 1 remains, and column 1 shows its first field.
    QCOMPARE(CataloguePageTest::column(grid, 1), QStringList{rows[1].value(0)});
    QVERIFY(grid->isEnabled());

    // No row is clicked first. The delete acts on whatever the page has chosen after the last
    // delete, and that must be the single remaining row for the count to reach 0.
    MessageBox::setNextAnswer(MessageBox::Yes);
    click(w.get(), names.deleteButton);
    // The question is taken and its answer was Yes; only its text is not checked here.
    MessageBox::takeShown();
    QCOMPARE(rowCount(which), 0);
    QVERIFY(!grid->isEnabled());
    QVERIFY(!child<QAbstractButton>(w.get(), names.deleteButton)->isEnabled());
    if (names.search)
        QVERIFY(!child<QLineEdit>(w.get(), names.search)->isEnabled());
}

// The codes are stored in the order 9, 10, 100 and the names in the order Б, А, В, so a text sort
// changes both orders.
void TestCataloguePages::titleClick_data()
{
    QTest::addColumn<Which>("which");
    QTest::addColumn<QList<QStringList>>("rows");
    QTest::addColumn<bool>("sorts");
    // Only the code and the name are given; the other fields are stored empty.
    QTest::newRow("goods") << Which::Goods << QList<QStringList>{{"9", "Б"}, {"10", "А"}, {"100", "В"}} << true;
    QTest::newRow("operators") << Which::Operators
                               << QList<QStringList>{{"9", "Б", "1"}, {"10", "А", "2"}, {"100", "В", "3"}} << true;
    // The tasks row puts its number first, so column 1 holds the same 9, 10, 100; `sorts` is false
    // because the tasks keep their stored order.
    QTest::newRow("tasks") << Which::Tasks
                           << QList<QStringList>{{"9", "1", "c", "Б"}, {"10", "1", "c", "А"}, {"100", "1", "c", "В"}}
                           << false;
}

// A code or name title sorts by text ("10" before "9"), a second click goes back to the stored
// order, other titles do nothing; the tasks keep their stored order. Titles are shown whole and
// the widths of the loaded rows stay while the rows are only sorted.
void TestCataloguePages::titleClick()
{
    QFETCH(Which, which);
    QFETCH(QList<QStringList>, rows);
    QFETCH(bool, sorts);
    const PageNames names = namesOf(which);
    TempAppData tmp;
    auto w = startOn(which, rows);
    QVERIFY(w);
    auto *grid = child<QTableView>(w.get(), names.grid);
    // Column 0 of the model holds the id and stays hidden; the tests count columns from 1.
    QVERIFY(grid->isColumnHidden(0));
    // A width at least the header's size hint means the title is shown whole.
    QVERIFY(grid->columnWidth(1) >= grid->horizontalHeader()->sectionSizeHint(1));
    const int secondWidth = grid->columnWidth(2);
    QVERIFY(secondWidth >= grid->horizontalHeader()->sectionSizeHint(2));
    const QStringList stored{"9", "10", "100"};

    clickTitle(grid, 1);
    // Text order compares character by character, so "10" < "100" < "9".
    QCOMPARE(CataloguePageTest::column(grid, 1), (sorts ? QStringList{"10", "100", "9"} : stored));
    QCOMPARE(grid->horizontalHeader()->isSortIndicatorShown(), sorts);
    // The second click on the same title goes back to the stored order rather than sorting in
    // descending order, and it also drops the sort indicator.
    clickTitle(grid, 1);
    QCOMPARE(CataloguePageTest::column(grid, 1), stored);
    QVERIFY(!grid->horizontalHeader()->isSortIndicatorShown());
    if (!sorts)
        return;
    // The name column sorts А, Б, В.
    clickTitle(grid, 2);
    QCOMPARE(CataloguePageTest::column(grid, 2), (QStringList{"А", "Б", "В"}));
    // A title other than the code or the name leaves the order from the name sort as it was.
    clickTitle(grid, 3);
    QCOMPARE(CataloguePageTest::column(grid, 2), (QStringList{"А", "Б", "В"}));
    // The name column keeps the width it got when the rows were loaded, through every sort.
    QCOMPARE(grid->columnWidth(2), secondWidth);
}

// The tasks have no row here, so only the goods and the operators are tested against a limit.
void TestCataloguePages::limitRefusesTheEditor_data()
{
    QTest::addColumn<Which>("which");
    QTest::addColumn<int>("limit");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("text");
    QTest::newRow("goods") << Which::Goods << Goods::kLimit << QStringLiteral("Достигнут лимит товаров в справочнике")
                           << QStringLiteral("Невозможно добавить в справочник более 500 товаров");
    QTest::newRow("operators") << Which::Operators << Operators::kLimit
                               << QStringLiteral("Достигнут лимит операторов в справочнике")
                               << QStringLiteral("Невозможно добавить в справочник более 300 операторов");
}

// A full catalogue refuses the editor with its message; one row fewer and it opens again.
void TestCataloguePages::limitRefusesTheEditor()
{
    QFETCH(Which, which);
    QFETCH(int, limit);
    QFETCH(QString, caption);
    QFETCH(QString, text);
    const PageNames names = namesOf(which);
    // Exactly `limit` rows, each with a distinct code. The third field is the minimum weight for
    // the goods and the PIN for the operators.
    QList<QStringList> rows;
    for (int i = 0; i < limit; ++i)
        rows << QStringList{QString::number(i + 1), QStringLiteral("Строка %1").arg(i), QString::number(5000 + i)};
    TempAppData tmp;
    auto w = startOn(which, rows);
    QVERIFY(w);

    // The answer for the limit box.
    MessageBox::setNextAnswer(MessageBox::Ok);
    click(w.get(), names.addButton);
    const QList<MessageBox::Shown> shown = MessageBox::takeShown();
    QCOMPARE(shown.size(), 1);
    QCOMPARE(shown[0].kind, MessageBox::Error);
    QCOMPARE(shown[0].caption, caption);
    QCOMPARE(shown[0].text, text);
    // The editor stays closed after the refusal.
    QVERIFY(!child<QWidget>(w.get(), names.panel)->isVisible());

    // Deleting one row brings the catalogue below its limit.
    clickRow(child<QTableView>(w.get(), names.grid), 1);
    MessageBox::setNextAnswer(MessageBox::Yes);
    click(w.get(), names.deleteButton);
    MessageBox::takeShown();
    // With one row fewer, "Добавить" opens the editor with no box.
    click(w.get(), names.addButton);
    QCOMPARE(MessageBox::takeShown().size(), 0);
    QVERIFY(child<QWidget>(w.get(), names.panel)->isVisible());
}

// Only the goods and the operators are tested here, since each has an add that goes to the
// database first: the limit check seen above.
void TestCataloguePages::databaseFailureIsShown_data()
{
    QTest::addColumn<Which>("which");
    QTest::newRow("goods") << Which::Goods;
    QTest::newRow("operators") << Which::Operators;
}

// A database failure ends the action with its own text instead of escaping the event loop.
void TestCataloguePages::databaseFailureIsShown()
{
    QFETCH(Which, which);
    const PageNames names = namesOf(which);
    TempAppData tmp;
    auto w = startOn(which);
    QVERIFY(w);
    // The page's table is dropped while the page is running, so the next query the page runs
    // fails.
    QVERIFY(QSqlQuery(Db::mainConnection()).exec(QStringLiteral("DROP TABLE ") + namesOf(which).table));
    MessageBox::setNextAnswer(MessageBox::Ok);
    click(w.get(), names.addButton);
    const QList<MessageBox::Shown> shown = MessageBox::takeShown();
    QCOMPARE(shown.size(), 1);
    QCOMPARE(shown[0].kind, MessageBox::Error);
    // The box must name the table, and it takes that name from the database's own error text.
    // QVERIFY2 prints the whole text when the check fails.
    QVERIFY2(shown[0].text.contains(namesOf(which).table), qPrintable(shown[0].text));
    // The failed action does not open the editor.
    QVERIFY(!child<QWidget>(w.get(), names.panel)->isVisible());
}

// `after` holds two rows, which lets the test check their order and the current row.
void TestCataloguePages::catalogueReplacedFromOutside_data()
{
    QTest::addColumn<Which>("which");
    QTest::addColumn<QList<QStringList>>("before");
    QTest::addColumn<QList<QStringList>>("after");
    QTest::newRow("goods") << Which::Goods << QList<QStringList>{{"1", "Сыр"}}
                           << QList<QStringList>{{"2", "Хлеб"}, {"3", "Масло"}};
    QTest::newRow("operators") << Which::Operators << QList<QStringList>{{"1", "Иванов", "11"}}
                               << QList<QStringList>{{"2", "Петров", "22"}, {"3", "Сидоров", "33"}};
    QTest::newRow("tasks") << Which::Tasks << QList<QStringList>{{"1", "1", "c"}}
                           << QList<QStringList>{{"2", "1", "c"}, {"3", "1", "c"}};
}

// What an import does once it has rewritten the table: the page follows what the table holds,
// the search (where there is one) cleared and hidden with the rows.
void TestCataloguePages::catalogueReplacedFromOutside()
{
    QFETCH(Which, which);
    QFETCH(QList<QStringList>, before);
    QFETCH(QList<QStringList>, after);
    const PageNames names = namesOf(which);
    TempAppData tmp;
    auto w = startOn(which, before);
    QVERIFY(w);
    CataloguePage *page = pageOf(w.get(), which);
    auto *grid = child<QTableView>(w.get(), names.grid);
    // Only the goods have a search; for the others `search` stays null and the search checks are
    // skipped.
    QLineEdit *search = names.search ? child<QLineEdit>(w.get(), names.search) : nullptr;
    // Text is typed into the search first, so the test can check that the replacement clears it.
    if (search)
        type(search, QStringLiteral("сыр"));

    const QSqlDatabase db = Db::mainConnection();
    // The rows are removed behind the page's back; catalogueReplaced is the only notice the page
    // gets that it must read its table again.
    QVERIFY(QSqlQuery(db).exec(QStringLiteral("DELETE FROM ") + namesOf(which).table));
    page->catalogueReplaced();
    QVERIFY(!grid->isEnabled());
    QVERIFY(!child<QAbstractButton>(w.get(), names.deleteButton)->isEnabled());
    if (search) {
        // The whole find panel is hidden along with the rows, not only the edit.
        QVERIFY(!child<QWidget>(w.get(), "GoodsFindPanel")->isVisible());
        QCOMPARE(search->text(), QString());
    }

    // These rows go in without a transaction, one commit per row, which is fine for two rows.
    storeRows(db, which, after);
    page->catalogueReplaced();
    QVERIFY(grid->isEnabled());
    QVERIFY(child<QAbstractButton>(w.get(), names.deleteButton)->isEnabled());
    if (search) {
        QVERIFY(child<QWidget>(w.get(), "GoodsFindPanel")->isVisible());
        QVERIFY(search->isEnabled());
    }
    // The grid shows only the new rows, in the order they were stored, and none of the old one.
    QCOMPARE(CataloguePageTest::column(grid, 1), (QStringList{after[0].value(0), after[1].value(0)}));
    // The first row becomes current after the reload.
    QCOMPARE(grid->currentIndex().row(), 0);
}

// ---- What one catalogue alone has ----------------------------------------------------------------

void TestCataloguePages::goodsKeyFiltersAndChecks()
{
    // One row with code 7 is stored, so typing 7 again collides with it.
    TempAppData tmp;
    auto w = startOn(Which::Goods, {{"7", "Кефир", "1", "2", "0"}});
    QVERIFY(w);
    auto *grid = child<QTableView>(w.get(), "GoodsGrid");
    auto *panel = child<QWidget>(w.get(), "GoodsEditPanel");
    click(w.get(), "AddGoodsButton");

    auto *code = child<QLineEdit>(w.get(), "GoodsCodeEdit");
    auto *name = child<QLineEdit>(w.get(), "GoodsNameEdit");
    auto *minW = child<QLineEdit>(w.get(), "GoodsMinWeightEdit");
    auto *maxW = child<QLineEdit>(w.get(), "GoodsMaxWeightEdit");
    auto *tare = child<QLineEdit>(w.get(), "GoodsTareEdit");

    type(code, QStringLiteral("0123456789abcdefXYZ")); // 16 characters at most
    QCOMPARE(code->text(), QStringLiteral("0123456789abcdef"));
    // Backspace is let through by the filter and removes the last character.
    QTest::keyClick(code, Qt::Key_Backspace);
    QCOMPARE(code->text(), QStringLiteral("0123456789abcde"));
    code->clear();
    type(code, QStringLiteral("7")); // the code of the stored row
    type(name, QStringLiteral("Молоко 3,2%"));
    // Only digits pass the weight filter: "1-0a 0" leaves "100".
    type(minW, QStringLiteral("1-0a 0")); // only digits go in
    QCOMPARE(minW->text(), QStringLiteral("100"));
    type(maxW, QStringLiteral("123456789012")); // ten digits at most
    QCOMPARE(maxW->text(), QStringLiteral("1234567890"));
    // Typing over a selection replaces it, and the ten-digit limit is not counted against the text
    // being replaced.
    maxW->selectAll();
    type(maxW, QStringLiteral("5")); // typing over a selection is allowed
    QCOMPARE(maxW->text(), QStringLiteral("5"));

    // A paste from the keyboard keeps to the same rules.
    QGuiApplication::clipboard()->setText(QStringLiteral("1a-2 3"));
    tare->setFocus();
    QTest::keySequence(tare, QKeySequence::Paste);
    QCOMPARE(tare->text(), QStringLiteral("123"));
    QGuiApplication::clipboard()->setText(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZ"));
    // A paste made only of letters adds nothing to the weight, so the tare stays "123".
    QTest::keySequence(tare, QKeySequence::Paste);
    QCOMPARE(tare->text(), QStringLiteral("123"));
    // The same letters pasted into the code, which already holds "7", fill it up to its 16
    // characters: "7" followed by A through O.
    QTest::keySequence(code, QKeySequence::Paste);
    QCOMPARE(code->text(), QStringLiteral("7ABCDEFGHIJKLMNO"));
    // The code is set back to the stored row's 7 and the tare is left empty, for the checks that
    // follow.
    code->setText(QStringLiteral("7"));
    tare->clear();

    // Code taken and max < min: the comparison line is left out while another problem exists.
    MessageBox::setNextAnswer(MessageBox::Ok);
    click(w.get(), "SaveGoodsButton");
    QCOMPARE(MessageBox::takeShown().value(0).text,
             inputError(QStringLiteral("- Товар с таким кодом уже существует в базе. Введите другой код товара.")));
    QVERIFY(panel->isVisible());
    QCOMPARE(tare->text(), QStringLiteral("0")); // an empty weight is put back as 0
    // The refused save stored nothing, so the table still holds the one row.
    QCOMPARE(Goods::count(Db::mainConnection()), 1);

    code->clear();
    // "007" and "7" are different texts, so the code problem goes away and only the weight
    // comparison is left.
    type(code, QStringLiteral("007"));
    MessageBox::setNextAnswer(MessageBox::Ok);
    click(w.get(), "SaveGoodsButton");
    QCOMPARE(MessageBox::takeShown().value(0).text,
             inputError(QStringLiteral("- Максимальный вес меньше минимального.")));

    maxW->selectAll();
    // The maximum is now 250, which is not below the minimum of 100, so the save passes.
    type(maxW, QStringLiteral("250"));
    click(w.get(), "SaveGoodsButton");
    QCOMPARE(MessageBox::takeShown().size(), 0);
    QCOMPARE(CataloguePageTest::column(grid, 1), (QStringList{"7", "007"}));
    // at(1) is the second stored row, the one just added.
    const GoodsRow stored = Goods::rows(Db::mainConnection()).at(1);
    QCOMPARE(stored.name, QStringLiteral("Молоко 3,2%"));
    QCOMPARE((QStringList{stored.minGr, stored.maxGr, stored.tareGr}), (QStringList{"100", "250", "0"}));
}

// A NULL weight opens as an empty edit; another row's code is refused on an edited row.
void TestCataloguePages::goodsEditKeepsItsOwnCode()
{
    // The second row is stored with empty weights; its editor must open them as empty edits, not
    // as 0.
    TempAppData tmp;
    auto w = startOn(Which::Goods, {{"1", "Сыр", "10", "20", "1"}, {"2", "Творог", "", "", ""}});
    QVERIFY(w);
    auto *grid = child<QTableView>(w.get(), "GoodsGrid");
    doubleClickRow(grid, 0);
    QCOMPARE(child<QLineEdit>(w.get(), "GoodsCodeEdit")->text(), QStringLiteral("1"));
    QCOMPARE(child<QLineEdit>(w.get(), "GoodsMaxWeightEdit")->text(), QStringLiteral("20"));
    // The first editor is closed before the next row is opened.
    click(w.get(), "CancelGoodsButton");

    doubleClickRow(grid, 1);
    QCOMPARE(child<QLineEdit>(w.get(), "GoodsMinWeightEdit")->text(), QString());
    auto *code = child<QLineEdit>(w.get(), "GoodsCodeEdit");
    code->clear();
    type(code, QStringLiteral("1")); // the other row's code
    MessageBox::setNextAnswer(MessageBox::Ok);
    click(w.get(), "SaveGoodsButton");
    QCOMPARE(MessageBox::takeShown().value(0).text,
             inputError(QStringLiteral("- Товар с таким кодом уже существует в базе. Введите другой код товара.")));
    click(w.get(), "CancelGoodsButton");
    // Both codes are unchanged after the refusal and the cancel.
    QCOMPARE(CataloguePageTest::column(grid, 1), (QStringList{"1", "2"}));
}

// Rows where i % 200 == 7 are named "Молоко", and all the others "Хлеб". For the 500 rows counted
// below, that gives rows 7, 207 and 407.
void TestCataloguePages::goodsSearch()
{
    QList<QStringList> rows;
    for (int i = 0; i < Goods::kLimit; ++i)
        rows << QStringList{QString::number(i),
                            i % 200 == 7 ? QStringLiteral("Молоко %1").arg(i) : QStringLiteral("Хлеб %1").arg(i)};
    TempAppData tmp;
    auto w = startOn(Which::Goods, rows);
    QVERIFY(w);
    auto *grid = child<QTableView>(w.get(), "GoodsGrid");
    auto *search = child<QLineEdit>(w.get(), "SearchGoodsEdit");
    QVERIFY(search->isEnabled());

    // The upper-case "МОЛ" matches "Молоко", so the search ignores case, Cyrillic letters
    // included.
    type(search, QStringLiteral("МОЛ"));
    // Column 2 holds the name, and only the three matching rows show.
    QCOMPARE(CataloguePageTest::column(grid, 2), (QStringList{"Молоко 7", "Молоко 207", "Молоко 407"}));

    // All 500 rows count, whatever the search shows; the search stays.
    MessageBox::setNextAnswer(MessageBox::Ok);
    click(w.get(), "AddGoodsButton");
    QCOMPARE(MessageBox::takeShown().value(0).caption, QStringLiteral("Достигнут лимит товаров в справочнике"));
    // The limit box leaves the search text and its filtered rows in place.
    QCOMPARE(search->text(), QStringLiteral("МОЛ"));

    // Per-cent and underscore are plain characters.
    search->clear();
    type(search, QStringLiteral("%"));
    // '%' finds no name at all. If it were taken as a LIKE wildcard, it would match every row.
    QCOMPARE(grid->model()->rowCount(), 0);

    // Leaving and entering the page clears the search.
    w->pageControl()->setCurrentPage(w->operatorsPage());
    w->pageControl()->setCurrentPage(w->goodsPage());
    QCOMPARE(search->text(), QString());
    // More than the three "Молоко" rows show again once the search is cleared.
    QVERIFY(grid->model()->rowCount() > 3);

    // The search edit holds 32 characters at most.
    type(search, QString(40, QLatin1Char('x')));
    // The 40 characters typed are cut to the edit's 32.
    QCOMPARE(search->text().size(), 32);
}

// Saving an empty editor lists one line for each empty field, in the order of the fields.
void TestCataloguePages::operatorsKeyFiltersAndChecks()
{
    TempAppData tmp;
    auto w = startOn(Which::Operators);
    QVERIFY(w);
    click(w.get(), "AddOperatorButton");
    MessageBox::setNextAnswer(MessageBox::Ok);
    click(w.get(), "SaveOperatorButton");
    QCOMPARE(MessageBox::takeShown().value(0).text, QStringLiteral("Данные введены неверно:\n"
                                                                   "- Код оператора: параметр не может быть пустым.\n"
                                                                   "- ФИО оператора: параметр не может быть пустым.\n"
                                                                   "- PIN-код: параметр не может быть пустым.\n"
                                                                   "Исправьте ошибки и повторите сохранение данных."));
    QVERIFY(child<QWidget>(w.get(), "OperatorEditPanel")->isVisible());

    auto *code = child<QLineEdit>(w.get(), "OperatorCodeEdit");
    auto *pin = child<QLineEdit>(w.get(), "OperatorPinEdit");
    // The code rule looks at the number before the new digit: an 11th digit still goes in.
    type(code, QStringLiteral("21474836469"));
    QCOMPARE(code->text(), QStringLiteral("21474836469"));
    code->clear();
    // Once the text already reads 2147483647, the next digit is refused.
    type(code, QStringLiteral("2147483647") + QStringLiteral("1"));
    QCOMPARE(code->text(), QStringLiteral("2147483647"));
    code->clear();
    // Non-digits are dropped and the leading zero stays: "0x7" leaves "07".
    type(code, QStringLiteral("0x7"));
    QCOMPARE(code->text(), QStringLiteral("07"));
    type(child<QLineEdit>(w.get(), "OperatorNameEdit"), QStringLiteral("O'Neil"));
    // The PIN takes digits only, ten of them at most: "12a34567890123" leaves "1234567890".
    type(pin, QStringLiteral("12a34567890123"));
    QCOMPARE(pin->text(), QStringLiteral("1234567890"));
    click(w.get(), "SaveOperatorButton");
    QCOMPARE(MessageBox::takeShown().size(), 0);

    // Code 7 beside 07 is fine.
    click(w.get(), "AddOperatorButton");
    // A new add opens with the fields cleared, including the code from the last save.
    QCOMPARE(code->text(), QString());
    type(code, QStringLiteral("7"));
    type(child<QLineEdit>(w.get(), "OperatorNameEdit"), QStringLiteral("Ivanov"));
    type(pin, QStringLiteral("55"));
    click(w.get(), "SaveOperatorButton");
    QCOMPARE(MessageBox::takeShown().size(), 0);
    // "07" and "7" are compared as text and count as different codes, so both are stored.
    QCOMPARE(CataloguePageTest::column(child<QTableView>(w.get(), "OperatorsGrid"), 1), (QStringList{"07", "7"}));
}

void TestCataloguePages::operatorsPinMaskedInGridRealInEditor()
{
    TempAppData tmp;
    // A one-digit PIN and a ten-digit PIN, to show that the mask does not give away the length.
    auto w = startOn(Which::Operators, {{"9", "Петров", "1"}, {"10", "Иванов", "9876543210"}});
    QVERIFY(w);
    auto *grid = child<QTableView>(w.get(), "OperatorsGrid");
    // The name column the widest; the same fixed mask for a one-digit and a ten-digit PIN.
    QVERIFY(grid->columnWidth(2) >= grid->columnWidth(3));
    QCOMPARE(CataloguePageTest::column(grid, 3), (QStringList{"••••", "••••"}));

    // Sorting by code puts "10" before "9", so row 0 is now Иванов with the ten-digit PIN. This
    // shows the editor finds the right row after a sort.
    clickTitle(grid, 1);
    doubleClickRow(grid, 0);
    auto *pin = child<QLineEdit>(w.get(), "OperatorPinEdit");
    QCOMPARE(pin->text(), QStringLiteral("9876543210"));
    // The editor shows the real PIN as plain text, while the grid shows only the mask.
    QCOMPARE(pin->echoMode(), QLineEdit::Normal);
    // Saved unchanged: its own code and PIN pass; the stored PIN stays the real one.
    click(w.get(), "SaveOperatorButton");
    QCOMPARE(MessageBox::takeShown().size(), 0);
    // at(1) is the second row in stored order, Иванов, and its PIN is stored in full, not as the
    // mask.
    QCOMPARE(Operators::rows(Db::mainConnection()).at(1).pin, QStringLiteral("9876543210"));
}

void TestCataloguePages::tasksKeyFiltersAndChecks()
{
    TempAppData tmp;
    auto w = startOn(Which::Tasks);
    QVERIFY(w);
    click(w.get(), "TaskAddButton");
    auto *number = child<QLineEdit>(w.get(), "TaskNumberEdit");
    auto *quantity = child<QLineEdit>(w.get(), "TaskQuantityEdit");
    auto *maxW = child<QLineEdit>(w.get(), "TaskMaxWeightEdit");
    auto *tare = child<QLineEdit>(w.get(), "TaskTareWeightEdit");

    // The first 16 characters are kept: "O'Neil 123456789".
    type(number, QStringLiteral("O'Neil 1234567890123")); // 16 characters at most
    QCOMPARE(number->text(), QStringLiteral("O'Neil 123456789"));
    number->clear();
    type(number, QStringLiteral("O'Neil"));
    // The quantity edit takes no letters.
    type(quantity, QStringLiteral("x"));
    QCOMPARE(quantity->text(), QString());
    type(child<QLineEdit>(w.get(), "TaskMinWeightEdit"), QStringLiteral("50"));
    type(maxW, QStringLiteral("10"));
    // Ten digits at most, so the eleventh is dropped.
    type(tare, QStringLiteral("12345678901"));
    QCOMPARE(tare->text(), QStringLiteral("1234567890"));

    // Goods code missing: the max/min comparison waits until the other lines are gone.
    MessageBox::setNextAnswer(MessageBox::Ok);
    click(w.get(), "TaskSaveButton");
    QCOMPARE(MessageBox::takeShown().value(0).text,
             inputError(QStringLiteral("- Код товара: параметр не может быть пустым.")));
    // The empty quantity is put back as 0 when the save is tried, even though the save is refused.
    QCOMPARE(quantity->text(), QStringLiteral("0"));

    // A goods code that no goods row has is accepted, and the weight comparison (max 10, min 50)
    // becomes the only problem left.
    type(child<QLineEdit>(w.get(), "TaskGoodsCodeEdit"), QStringLiteral("NOT-IN-CATALOGUE"));
    MessageBox::setNextAnswer(MessageBox::Ok);
    click(w.get(), "TaskSaveButton");
    QCOMPARE(MessageBox::takeShown().value(0).text,
             inputError(QStringLiteral("- Максимальный вес меньше минимального.")));
    // The maximum is now 60, which is not below the minimum of 50.
    maxW->selectAll();
    type(maxW, QStringLiteral("60"));
    type(child<QLineEdit>(w.get(), "TaskGoodsNameEdit"), QStringLiteral("Сыр"));
    click(w.get(), "TaskSaveButton");
    QCOMPARE(MessageBox::takeShown().size(), 0);

    // The quantity is stored as a number; a goods code need not be in the catalogue.
    QSqlQuery query(Db::mainConnection());
    // SQLite's typeof reports the storage class, so "integer" means the quantity was stored as a
    // number and not as text.
    QVERIFY(query.exec(QStringLiteral("SELECT number, quantity, typeof(quantity), packCode FROM taskTable")));
    QVERIFY(query.next());
    QCOMPARE(query.value(0).toString(), QStringLiteral("O'Neil"));
    QCOMPARE(query.value(1).toInt(), 0);
    QCOMPARE(query.value(2).toString(), QStringLiteral("integer"));
    QCOMPARE(query.value(3).toString(), QStringLiteral("NOT-IN-CATALOGUE"));
}

// The scale keeps the entry it had chosen; the selector no longer offers it.
void TestCataloguePages::tasksDeleteLeavesTheScalesChoice()
{
    TempAppData tmp;
    // The prefill stores two tasks and a scale row whose active entry is the text the selector
    // uses for task T5.
    auto w = startWindow([](const QSqlDatabase &db) {
        storeRows(db, Which::Tasks, {{"12", "40", "5", "Сыр", "1", "2", "0"}, {"T5", "7", "6", "Творог", "1", "2", "0"}});
        QSqlQuery scale(db);
        scale.prepare(QStringLiteral("INSERT INTO scales (connection, activeGoods) VALUES ('127.0.0.1:5001', ?)"));
        scale.addBindValue(QStringLiteral("[T5, 7 уп.] Творог"));
        scale.exec();
    });
    QVERIFY(w);
    w->pageControl()->setCurrentPage(w->tasksPage());
    // Row 1 is task T5, the one the scale has chosen.
    clickRow(child<QTableView>(w.get(), "TaskGrid"), 1);
    MessageBox::setNextAnswer(MessageBox::Yes);
    click(w.get(), "TaskDeleteButton");
    MessageBox::takeShown();
    QSqlQuery query(Db::mainConnection());
    QVERIFY(query.exec(QStringLiteral("SELECT activeGoods FROM scales")) && query.next());
    // Deleting the task leaves the scale's stored choice exactly as it was.
    QCOMPARE(query.value(0).toString(), QStringLiteral("[T5, 7 уп.] Творог"));
    // The selector's entries for the UploadTask mode no longer include the deleted task.
    QVERIFY(!SelectGoods::selectGoodsBoxEntries(Db::mainConnection(), WorkMode::UploadTask)
                 ->contains(QStringLiteral("[T5, 7 уп.] Творог")));
}

// More tasks than a grid fetches at once: selecting all must still mean all of them.
void TestCataloguePages::tasksSelectAllReachesEveryTask()
{
    QList<QStringList> rows;
    // 700 tasks, more than the grid fetches at once, so Select All has to cover rows that were
    // never fetched.
    for (int i = 0; i < 700; ++i)
        rows << QStringList{QString::number(i), "1", "c", "n", "0", "0", "0"};
    TempAppData tmp;
    auto w = startOn(Which::Tasks, rows);
    QVERIFY(w);
    auto *grid = child<QTableView>(w.get(), "TaskGrid");
    grid->setFocus();
    QTest::keySequence(grid, QKeySequence::SelectAll);
    MessageBox::setNextAnswer(MessageBox::Yes);
    click(w.get(), "TaskDeleteButton");
    // The question counts all 700 rows, not just the rows the grid had loaded.
    QCOMPARE(MessageBox::takeShown().value(0).text, QStringLiteral("Удалить выбранные 700 заданий?"));
    // Every task is gone from the table, fetched or not.
    QCOMPARE(Tasks::count(Db::mainConnection()), 0);
}

// QTEST_MAIN creates the application and runs the private slots. The moc include is needed because
// the Q_OBJECT class is declared in this .cpp.
QTEST_MAIN(TestCataloguePages)
#include "tst_CataloguePages.moc"
