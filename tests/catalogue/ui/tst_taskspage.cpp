// The tasks page driven as a user drives it: editor and key filters, the checks' box, quantity
// stored as a number, deletion with its question, and the scales' chosen entries left alone.
#include "CataloguePageTest.h"

#include "catalogue/SelectGoods.h"
#include "catalogue/Tasks.h"
#include "catalogue/ui/TasksPage.h"

#include <QSqlQuery>

using namespace CataloguePageTest;

// Runs the tasks page in three slots, each between init's drain and cleanup's check of queued
// answers.
class TestTasksPage : public QObject
{
    Q_OBJECT

private slots:
    // Drains earlier boxes so each test sees only its own.
    void init() { MessageBox::takeShown(); }
    void cleanup()
    {
        // Fails if an answer queued with setNextAnswer was never taken by a box.
        QCOMPARE(MessageBox::pendingAnswers(), 0);
        MessageBox::takeShown();
    }

    void addThroughKeyFiltersAndChecks();
    void editAndDelete();
    void selectAllReachesEveryTask();
};

// The page starts with no tasks. The test covers the key filters, two refused saves, one stored
// task whose quantity is checked as an SQLite integer, and a refused duplicate number.
void TestTasksPage::addThroughKeyFiltersAndChecks()
{
    TempAppData tmp;
    auto w = startWindow();
    QVERIFY(w);
    w->pageControl()->setCurrentPage(w->tasksPage());
    auto *grid = child<QTableView>(w.get(), "TaskGrid");
    auto *panel = child<QWidget>(w.get(), "TaskEditPanel");
    QVERIFY(!grid->isEnabled());
    QVERIFY(!child<QAbstractButton>(w.get(), "TaskDeleteButton")->isEnabled());

    click(w.get(), "TaskAddButton");
    QVERIFY(panel->isVisible());
    QCOMPARE(child<QWidget>(w.get(), "TaskEditHeaderPanel")->property("text").toString(),
             QStringLiteral("Создать задание "));

    auto *number = child<QLineEdit>(w.get(), "TaskNumberEdit");
    auto *quantity = child<QLineEdit>(w.get(), "TaskQuantityEdit");
    auto *code = child<QLineEdit>(w.get(), "TaskGoodsCodeEdit");
    auto *name = child<QLineEdit>(w.get(), "TaskGoodsNameEdit");
    auto *minW = child<QLineEdit>(w.get(), "TaskMinWeightEdit");
    auto *maxW = child<QLineEdit>(w.get(), "TaskMaxWeightEdit");
    auto *tare = child<QLineEdit>(w.get(), "TaskTareWeightEdit");

    type(number, QStringLiteral("O'Neil 1234567890123")); // 16 characters at most
    // "O'Neil " is 7 characters, so only 9 digits fit before the cap of 16.
    QCOMPARE(number->text(), QStringLiteral("O'Neil 123456789"));
    number->clear();
    type(number, QStringLiteral("O'Neil"));
    type(quantity, QStringLiteral("x"));
    // The quantity edit refuses a letter and stays empty.
    QCOMPARE(quantity->text(), QString());
    type(minW, QStringLiteral("50"));
    type(maxW, QStringLiteral("10"));
    type(tare, QStringLiteral("12345678901"));
    // Eleven digits typed into tare; ten stay.
    QCOMPARE(tare->text(), QStringLiteral("1234567890"));

    // Goods code missing: the max/min comparison waits until the other lines are gone.
    MessageBox::setNextAnswer(MessageBox::Ok);
    // The goods name and quantity are empty too, but neither yields a line; only the missing goods
    // code does.
    click(w.get(), "TaskSaveButton");
    QList<MessageBox::Shown> shown = MessageBox::takeShown();
    QCOMPARE(shown.size(), 1);
    QCOMPARE(shown[0].caption, QStringLiteral("Ошибка ввода данных"));
    QCOMPARE(shown[0].text, QStringLiteral("Данные введены неверно:\n"
                                           "- Код товара: параметр не может быть пустым.\n"
                                           "Исправьте ошибки и повторите сохранение данных."));
    // The empty quantity is put back as "0" even though the save failed.
    QCOMPARE(quantity->text(), QStringLiteral("0"));

    // A code absent from the goods catalogue is accepted: the next save reports only the weights.
    type(code, QStringLiteral("NOT-IN-CATALOGUE"));
    MessageBox::setNextAnswer(MessageBox::Ok);
    click(w.get(), "TaskSaveButton");
    QCOMPARE(MessageBox::takeShown().value(0).text, QStringLiteral("Данные введены неверно:\n"
                                                                   "- Максимальный вес меньше минимального.\n"
                                                                   "Исправьте ошибки и повторите сохранение данных."));
    maxW->selectAll();
    // 60 is not below min 50, so the save passes.
    type(maxW, QStringLiteral("60"));
    type(name, QStringLiteral("Сыр"));
    click(w.get(), "TaskSaveButton");
    QCOMPARE(MessageBox::takeShown().size(), 0);
    QVERIFY(!panel->isVisible());
    QVERIFY(grid->isEnabled());
    QVERIFY(child<QAbstractButton>(w.get(), "TaskDeleteButton")->isEnabled());

    QSqlQuery query(Db::mainConnection());
    // typeof is SQLite's function; "integer" shows the quantity went in as a number, not as the
    // text "0".
    QVERIFY(query.exec(QStringLiteral("SELECT number, quantity, typeof(quantity), packCode FROM taskTable")));
    QVERIFY(query.next());
    QCOMPARE(query.value(0).toString(), QStringLiteral("O'Neil"));
    QCOMPARE(query.value(1).toInt(), 0);
    QCOMPARE(query.value(2).toString(), QStringLiteral("integer"));
    QCOMPARE(query.value(3).toString(), QStringLiteral("NOT-IN-CATALOGUE"));

    // The same number again is refused; 012 beside 12 is not the same number.
    click(w.get(), "TaskAddButton");
    type(number, QStringLiteral("O'Neil"));
    // A goods code is filled so that the duplicate number is the only line.
    type(code, QStringLiteral("c"));
    MessageBox::setNextAnswer(MessageBox::Ok);
    click(w.get(), "TaskSaveButton");
    QCOMPARE(MessageBox::takeShown().value(0).text,
             QStringLiteral("Данные введены неверно:\n"
                            "- Задание с таким номером уже существует в базе. Введите другой номер задания.\n"
                            "Исправьте ошибки и повторите сохранение данных."));
    click(w.get(), "TaskCancelButton");
    QVERIFY(!panel->isVisible());
    // Cancel after the refusal leaves the one stored task.
    QCOMPARE(Tasks::count(Db::mainConnection()), 1);
}

// Three tasks are stored, and one scale holds T5's entry as its active goods. The test covers an
// edit of the number, a No then a Yes on deleting T5, and a delete of the rest through selectAll.
void TestTasksPage::editAndDelete()
{
    TempAppData tmp;
    auto w = startWindow([](const QSqlDatabase &db) {
        Tasks::insert(db, TaskRow{0, "12", "40", "5", "Сыр", "1", "2", "0"});
        Tasks::insert(db, TaskRow{0, "T5", "7", "6", "Творог", "1", "2", "0"});
        Tasks::insert(db, TaskRow{0, "T6", "8", "6", "Масло", "1", "2", "0"});
        QSqlQuery scale(db);
        // A scales row whose activeGoods holds T5's entry, in the form the selector is checked
        // against after the delete.
        scale.prepare(QStringLiteral("INSERT INTO scales (connection, activeGoods) VALUES ('127.0.0.1:5001', ?)"));
        scale.addBindValue(QStringLiteral("[T5, 7 уп.] Творог"));
        scale.exec();
    });
    QVERIFY(w);
    w->pageControl()->setCurrentPage(w->tasksPage());
    auto *grid = child<QTableView>(w.get(), "TaskGrid");
    QCOMPARE(column(grid, 1), (QStringList{"12", "T5", "T6"}));
    // No title sorts.
    clickTitle(grid, 1);
    // A title click leaves the stored order.
    QCOMPARE(column(grid, 1), (QStringList{"12", "T5", "T6"}));

    doubleClickRow(grid, 0);
    QCOMPARE(child<QWidget>(w.get(), "TaskEditHeaderPanel")->property("text").toString(),
             QStringLiteral("Изменить задание"));
    auto *number = child<QLineEdit>(w.get(), "TaskNumberEdit");
    QCOMPARE(number->text(), QStringLiteral("12"));
    QCOMPARE(child<QLineEdit>(w.get(), "TaskQuantityEdit")->text(), QStringLiteral("40"));
    number->clear();
    // "012" replaces "12" on the same row and passes.
    type(number, QStringLiteral("012"));
    click(w.get(), "TaskSaveButton");
    QCOMPARE(MessageBox::takeShown().size(), 0);
    QCOMPARE(column(grid, 1), (QStringList{"012", "T5", "T6"}));

    clickRow(grid, 1);
    MessageBox::setNextAnswer(MessageBox::No);
    click(w.get(), "TaskDeleteButton");
    QList<MessageBox::Shown> shown = MessageBox::takeShown();
    QCOMPARE(shown.value(0).kind, MessageBox::Question);
    QCOMPARE(shown.value(0).caption, QStringLiteral("Удаление заданий из списка"));
    QCOMPARE(shown.value(0).text,
             QStringLiteral("Удалить задание?\n\nНомер задания: T5\nКол-во упаковок: 7\nНаименование товара: Творог"));
    // The No left all three tasks.
    QCOMPARE(Tasks::count(Db::mainConnection()), 3);

    MessageBox::setNextAnswer(MessageBox::Yes);
    click(w.get(), "TaskDeleteButton");
    MessageBox::takeShown();
    // Only T5 is removed.
    QCOMPARE(column(grid, 1), (QStringList{"012", "T6"}));
    // The scale keeps the entry it had chosen; the selector no longer offers it.
    QSqlQuery query(Db::mainConnection());
    QVERIFY(query.exec(QStringLiteral("SELECT activeGoods FROM scales")) && query.next());
    QCOMPARE(query.value(0).toString(), QStringLiteral("[T5, 7 уп.] Творог"));
    QVERIFY(!SelectGoods::selectGoodsBoxEntries(Db::mainConnection(), WorkMode::UploadTask)
                 ->contains(QStringLiteral("[T5, 7 уп.] Творог")));

    // Selects through the view's own call; selectAllReachesEveryTask goes through the key instead.
    grid->selectAll();
    MessageBox::setNextAnswer(MessageBox::Yes);
    click(w.get(), "TaskDeleteButton");
    // The count in the text is 2, the rows left.
    QCOMPARE(MessageBox::takeShown().value(0).text, QStringLiteral("Удалить выбранные 2 заданий?"));
    QCOMPARE(Tasks::count(Db::mainConnection()), 0);
    QVERIFY(!grid->isEnabled());
    // With no tasks left, the grid and the delete button are disabled.
    QVERIFY(!child<QAbstractButton>(w.get(), "TaskDeleteButton")->isEnabled());
}

void TestTasksPage::selectAllReachesEveryTask()
{
    // More tasks than a grid fetches at once: selecting all must still mean all of them.
    TempAppData tmp;
    auto w = startWindow([](const QSqlDatabase &db) {
        QSqlDatabase writable = db;
        writable.transaction(); // filling only
        // Numbers 0 to 699, stored in one transaction through a non-const copy of the handle.
        for (int i = 0; i < 700; ++i)
            Tasks::insert(db, TaskRow{0, QString::number(i), "1", "c", "n", "0", "0", "0"});
        writable.commit();
    });
    QVERIFY(w);
    w->pageControl()->setCurrentPage(w->tasksPage());
    auto *grid = child<QTableView>(w.get(), "TaskGrid");
    grid->setFocus();
    // Ctrl+A goes through the view's key handling, with focus set first so the key reaches it.
    QTest::keySequence(grid, QKeySequence::SelectAll);
    MessageBox::setNextAnswer(MessageBox::Yes);
    click(w.get(), "TaskDeleteButton");
    // The question counts all 700, and all 700 are deleted.
    QCOMPARE(MessageBox::takeShown().value(0).text, QStringLiteral("Удалить выбранные 700 заданий?"));
    QCOMPARE(Tasks::count(Db::mainConnection()), 0);
}

QTEST_MAIN(TestTasksPage)
#include "tst_taskspage.moc"
