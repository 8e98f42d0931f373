// The catalogue core without a window: the editors' checks, uniqueness, limits, search, sorting,
// deletion and the scales page's selector lines.
#include "catalogue/Goods.h"
#include "catalogue/KeyRules.h"
#include "catalogue/Operators.h"
#include "catalogue/SelectGoods.h"
#include "catalogue/Tasks.h"
#include "db/Database.h"

#include <QSqlQuery>
#include <QTest>

// QTest::addColumn and QFETCH can carry only types known to QMetaType, and the data-driven tests
// below pass whole rows and key rules as column values.
Q_DECLARE_METATYPE(GoodsRow)
Q_DECLARE_METATYPE(OperatorRow)
Q_DECLARE_METATYPE(TaskRow)
Q_DECLARE_METATYPE(KeyRule)

namespace {

// Builds an unsaved GoodsRow with id 0, with the fields in the order id, code, name, minGr, maxGr,
// tareGr. The weights default to the text "0", so a case that only sets code and name passes the
// weight checks and gets back "0", "0", "0".
GoodsRow goods(const QString &code, const QString &name, const QString &minGr = QStringLiteral("0"),
               const QString &maxGr = QStringLiteral("0"), const QString &tareGr = QStringLiteral("0"))
{
    return GoodsRow{0, code, name, minGr, maxGr, tareGr};
}

// Unlike goods(), the weights here default to empty strings, and the pack name is also empty
// unless given.
TaskRow task(const QString &number, const QString &quantity, const QString &packCode, const QString &packName = QString(),
             const QString &minGr = QString(), const QString &maxGr = QString(), const QString &tareGr = QString())
{
    return TaskRow{0, number, quantity, packCode, packName, minGr, maxGr, tareGr};
}

// Keeps the order in which the rows came back, so comparing the result checks sorting as well as
// which rows matched.
QStringList codesOf(const QList<GoodsRow> &list)
{
    QStringList codes;
    for (const GoodsRow &g : list)
        codes << g.code;
    return codes;
}

} // namespace

// QTest calls init before each test function and each data row, and cleanup after it, so every
// case starts from empty tables reached through m_db.
class TestCatalogue : public QObject
{
    Q_OBJECT

    QSqlDatabase m_db;

private slots:
    void init();
    void cleanup();

    void goodsValidation_data();
    void goodsValidation();
    void goodsUniquenessExcludesEditedRow();
    void goodsStoredAsValidated();
    void goodsLimitCountsAllRowsWhateverTheSearch();
    void goodsSearch_data();
    void goodsSearch();
    void sortingComparesByCharacterCode();
    void deleteSeveralRows();

    void operatorValidation_data();
    void operatorValidation();
    void operatorUniquenessExcludesEditedRow();
    void operatorLimit();
    void pinIsMaskedWithoutItsLength();

    void taskValidation_data();
    void taskValidation();
    void taskQuantityStoredAsInteger();

    void selectorEntries();
    void deletedTaskLeavesScaleSelectionAlone();

    void keyRules_data();
    void keyRules();

    void questions();
};

// Opens an in-memory SQLite database under a fixed connection name and creates every table listed
// by Db::tables(). If any create statement fails, the test stops at that statement.
void TestCatalogue::init()
{
    m_db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("catalogue-test"));
    // Each open of ":memory:" gives a new empty database, so rows inserted by one case never reach
    // the next.
    m_db.setDatabaseName(QStringLiteral(":memory:"));
    QVERIFY(m_db.open());
    QSqlQuery query(m_db);
    for (const auto &table : Db::tables())
        QVERIFY(query.exec(QLatin1String(table.createStatement)));
}

// The order matters: Qt warns that a connection is still in use if removeDatabase runs while a
// QSqlDatabase handle to it is alive. m_db is therefore closed and reset before the name is
// removed.
void TestCatalogue::cleanup()
{
    m_db.close();
    m_db = QSqlDatabase();
    QSqlDatabase::removeDatabase(QStringLiteral("catalogue-test"));
}

// Columns: the row to validate, whether validate gets the id of the stored "A1" row, the expected
// error lines in order, and the three weights as validate hands them back.
void TestCatalogue::goodsValidation_data()
{
    QTest::addColumn<GoodsRow>("input");
    QTest::addColumn<bool>("editOwnRow"); // edit the row stored with code "A1"
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QStringList>("weightsPutBack");

    const QString line = QStringLiteral("- Максимальный вес меньше минимального.");
    // Empty weight fields are not errors; validate puts "0" in their place.
    QTest::newRow("empty weights become 0")
        << goods("N1", "Молоко", "", "", "") << false << QStringList() << QStringList{"0", "0", "0"};
    // Weights that fail the comparison are still handed back exactly as typed.
    QTest::newRow("min 10 max 5") << goods("N1", "x", "10", "5", "1") << false << QStringList{line}
                                  << QStringList{"10", "5", "1"};
    QTest::newRow("equal limits pass") << goods("N1", "x", "5", "5", "") << false << QStringList()
                                       << QStringList{"5", "5", "0"};
    // 2147483648 is one above the largest int, 2147483647. The line for a rejected field repeats
    // the typed value, and the empty maximum still becomes "0".
    QTest::newRow("minimum above int range")
        << goods("N1", "x", "2147483648", "", "0") << false << QStringList{"- Минимальный вес, г: 2147483648"}
        << QStringList{"2147483648", "0", "0"};
    QTest::newRow("int range top is fine") << goods("N1", "x", "2147483647", "2147483647", "2147483647") << false
                                           << QStringList() << QStringList{"2147483647", "2147483647", "2147483647"};
    // The comparison line appears only when both limits are valid numbers. Here "1x" suppresses
    // it, and the empty-code line comes before the weight lines.
    QTest::newRow("empty code and bad maximum, no comparison line")
        << goods("", "x", "10", "1x", "") << false
        << QStringList{"- Код товара: параметр не может быть пустым.", "- Максимальный вес, г: 1x"}
        << QStringList{"10", "1x", "0"};
    // Each weight gets its own line, in the order minimum, maximum, tare. The value is echoed
    // verbatim, so " 7" produces two spaces after the colon.
    QTest::newRow("signs and blanks are not digits")
        << goods("N1", "x", "-5", " 7", "+1") << false
        << QStringList{"- Минимальный вес, г: -5", "- Максимальный вес, г:  7", "- Вес тары, г: +1"}
        << QStringList{"-5", " 7", "+1"};
    // goodsValidation stores "A1" before validating. Without the edited row's id, the same code
    // counts as taken.
    QTest::newRow("code of another row")
        << goods("A1", "x") << false
        << QStringList{"- Товар с таким кодом уже существует в базе. Введите другой код товара."}
        << QStringList{"0", "0", "0"};
    QTest::newRow("own code when editing")
        << goods("A1", "renamed") << true << QStringList() << QStringList{"0", "0", "0"};
    // Codes are compared as text, so "007" does not clash with the stored "7", and "a1" does not
    // clash with "A1".
    QTest::newRow("007 differs from 7") << goods("007", "x") << false << QStringList() << QStringList{"0", "0", "0"};
    QTest::newRow("code case matters") << goods("a1", "x") << false << QStringList() << QStringList{"0", "0", "0"};
}

void TestCatalogue::goodsValidation()
{
    QFETCH(GoodsRow, input);
    QFETCH(bool, editOwnRow);
    QFETCH(QStringList, lines);
    QFETCH(QStringList, weightsPutBack);

    // Each data row gets its own fresh database, so these two inserts run before every case. ownId
    // is passed only when the case edits its own row; 0 excludes nothing.
    const qint64 ownId = Goods::insert(m_db, goods("A1", "Сыр"));
    Goods::insert(m_db, goods("7", "Кефир"));
    const Goods::Validation v = Goods::validate(m_db, input, editOwnRow ? ownId : 0);
    QCOMPARE(v.lines, lines);
    // v.goods is the normalised row, with empty weights already replaced, and not the input as
    // typed.
    QCOMPARE((QStringList{v.goods.minGr, v.goods.maxGr, v.goods.tareGr}), weightsPutBack);
    QCOMPARE(v.ok(), lines.isEmpty());
}

// The third argument is the id of the row to leave out of the check. Passing a's own id hides "A",
// b's id does not, and 0 leaves every row in.
void TestCatalogue::goodsUniquenessExcludesEditedRow()
{
    const qint64 a = Goods::insert(m_db, goods("A", "a"));
    const qint64 b = Goods::insert(m_db, goods("B", "b"));
    QVERIFY(!Goods::GoodsCodeExists(m_db, QStringLiteral("A"), a));
    QVERIFY(Goods::GoodsCodeExists(m_db, QStringLiteral("A"), b));
    QVERIFY(Goods::GoodsCodeExists(m_db, QStringLiteral("A"), 0));
    QVERIFY(!Goods::GoodsCodeExists(m_db, QStringLiteral("C"), 0));
    // A code that looks like SQL is just a value.
    QVERIFY(!Goods::GoodsCodeExists(m_db, QStringLiteral("' OR 1=1 --"), 0));
    // A database error counts as no duplicate.
    QSqlQuery(m_db).exec(QStringLiteral("DROP TABLE packTable"));
    QVERIFY(!Goods::GoodsCodeExists(m_db, QStringLiteral("A"), 0));
}

// A validated row is stored with isDefault 0, a lower-cased copy of the name ("Молоко ПАСТ."
// becomes "молоко паст."), and weights kept as text, which typeof(minGr) confirms.
void TestCatalogue::goodsStoredAsValidated()
{
    const Goods::Validation v = Goods::validate(m_db, goods("12", "Молоко ПАСТ.", "", "", ""), 0);
    QVERIFY(v.ok());
    const qint64 id = Goods::insert(m_db, v.goods);
    QSqlQuery query(m_db);
    QVERIFY(query.exec(QStringLiteral("SELECT isDefault, code, name, nameLowerCase, minGr, maxGr, tareGr, "
                                      "typeof(minGr) FROM packTable")));
    QVERIFY(query.next());
    // Column 2, the name as typed, is not compared here; the read after update covers it.
    QCOMPARE(query.value(0).toInt(), 0);
    QCOMPARE(query.value(1).toString(), QStringLiteral("12"));
    QCOMPARE(query.value(3).toString(), QStringLiteral("молоко паст."));
    QCOMPARE(query.value(4).toString(), QStringLiteral("0"));
    QCOMPARE(query.value(5).toString(), QStringLiteral("0"));
    QCOMPARE(query.value(6).toString(), QStringLiteral("0"));
    QCOMPARE(query.value(7).toString(), QStringLiteral("text"));

    // read is dereferenced directly, so the row must exist. The copy is changed and written back
    // by id through update.
    GoodsRow changed = *Goods::read(m_db, id);
    changed.name = QStringLiteral("Кефир");
    Goods::update(m_db, changed);
    QCOMPARE(Goods::read(m_db, id)->name, QStringLiteral("Кефир"));
    // After the rename, an upper-case Cyrillic search finds the new name, and count shows that
    // update added no second row.
    QCOMPARE(Goods::rows(m_db, {QStringLiteral("КЕФ"), CatalogueSort::Stored}).size(), 1);
    QCOMPARE(Goods::count(m_db), 1);
}

// kLimit - 1 rows are inserted, three of them named "Редкий". The limit is still not reached. It
// is reached by the next insert, even though a search then shows only three rows, so the limit
// counts the whole table.
void TestCatalogue::goodsLimitCountsAllRowsWhateverTheSearch()
{
    for (int i = 0; i < Goods::kLimit - 1; ++i)
        Goods::insert(m_db, goods(QString::number(i),
                                  i < 3 ? QStringLiteral("Редкий %1").arg(i) : QStringLiteral("Товар %1").arg(i)));
    QVERIFY(!Goods::limitReached(m_db));
    Goods::insert(m_db, goods(QStringLiteral("last"), QStringLiteral("Товар")));
    QCOMPARE(Goods::rows(m_db, {QStringLiteral("редкий"), CatalogueSort::Stored}).size(), 3);
    QVERIFY(Goods::limitReached(m_db));
}

// goodsSearch inserts five fixed rows; the expected codes are listed in stored order.
void TestCatalogue::goodsSearch_data()
{
    QTest::addColumn<QString>("search");
    QTest::addColumn<QStringList>("codes");
    QTest::newRow("empty shows all") << QString() << QStringList{"1", "2", "3", "4", "5"};
    // Upper-case "МОЛ" matches both "Молоко" and "молочный", and a match may start anywhere in the
    // name.
    QTest::newRow("upper case finds lower") << QStringLiteral("МОЛ") << QStringList{"1", "2"};
    QTest::newRow("middle of the name") << QStringLiteral("оло") << QStringList{"1", "2"};
    QTest::newRow("percent is literal") << QStringLiteral("5%") << QStringList{"3"};
    // If "_" were a wildcard, "a_b" would also match "O'Neil axb" (code 5). Likewise a lone "%"
    // would match every row instead of only "Сметана 5%".
    QTest::newRow("underscore is literal") << QStringLiteral("a_b") << QStringList{"4"};
    QTest::newRow("lone percent") << QStringLiteral("%") << QStringList{"3"};
    // An apostrophe in the search text is matched as an ordinary character.
    QTest::newRow("quote") << QStringLiteral("o'n") << QStringList{"5"};
    QTest::newRow("nothing") << QStringLiteral("хлеб") << QStringList();
}

void TestCatalogue::goodsSearch()
{
    QFETCH(QString, search);
    QFETCH(QStringList, codes);
    Goods::insert(m_db, goods("1", "Молоко"));
    Goods::insert(m_db, goods("2", "Йогурт молочный, упаковка"));
    Goods::insert(m_db, goods("3", "Сметана 5%"));
    Goods::insert(m_db, goods("4", "a_b"));
    Goods::insert(m_db, goods("5", "O'Neil axb"));
    QCOMPARE(codesOf(Goods::rows(m_db, {search, CatalogueSort::Stored})), codes);
}

// Stored order is insertion order. The other two orders compare character codes, not the alphabet
// or numeric value.
void TestCatalogue::sortingComparesByCharacterCode()
{
    Goods::insert(m_db, goods("9", "б"));
    Goods::insert(m_db, goods("10", "Б"));
    Goods::insert(m_db, goods("A", "а"));
    Goods::insert(m_db, goods("a", "Я"));
    QCOMPARE(codesOf(Goods::rows(m_db, {QString(), CatalogueSort::Stored})), (QStringList{"9", "10", "A", "a"}));
    // "10" comes before "9" because '1' (0x31) is below '9' (0x39). "A" (0x41) comes before "a"
    // (0x61).
    QCOMPARE(codesOf(Goods::rows(m_db, {QString(), CatalogueSort::Code})), (QStringList{"10", "9", "A", "a"}));
    // Capital Cyrillic letters come before small ones by character code.
    QCOMPARE(codesOf(Goods::rows(m_db, {QString(), CatalogueSort::Name})), (QStringList{"10", "a", "A", "9"}));

    // Operator codes also sort as text, so code "10" comes before "9" here too. The fields are id,
    // code, name, PIN.
    Operators::insert(m_db, {0, QStringLiteral("9"), QStringLiteral("Петров"), QStringLiteral("1")});
    Operators::insert(m_db, {0, QStringLiteral("10"), QStringLiteral("Иванов"), QStringLiteral("2")});
    QStringList ops;
    for (const OperatorRow &op : Operators::rows(m_db, CatalogueSort::Code))
        ops << op.code;
    QCOMPARE(ops, (QStringList{"10", "9"}));
}

// remove takes a list of ids. rows(m_db) with no query returns every row in stored order. An empty
// id list deletes nothing.
void TestCatalogue::deleteSeveralRows()
{
    QList<qint64> ids;
    for (int i = 0; i < 5; ++i)
        ids << Goods::insert(m_db, goods(QString::number(i), QStringLiteral("g")));
    Goods::remove(m_db, {ids[1], ids[3]});
    QCOMPARE(codesOf(Goods::rows(m_db)), (QStringList{"0", "2", "4"}));
    Goods::remove(m_db, {ids[0]});
    QCOMPARE(codesOf(Goods::rows(m_db)), (QStringList{"2", "4"}));
    Goods::remove(m_db, {});
    QCOMPARE(Goods::count(m_db), 2);

    // More rows than one statement may bind at once.
    QList<qint64> many;
    for (int i = 0; i < 1200; ++i)
        many << Tasks::insert(m_db, task(QString::number(i), "1", "c"));
    // The first 1199 of 1200 tasks are removed. The only survivor must be the last one, number
    // "1199", so the removal must neither skip nor overrun any id.
    Tasks::remove(m_db, many.mid(0, 1199));
    QCOMPARE(Tasks::count(m_db), 1);
    QCOMPARE(Tasks::rows(m_db).constFirst().number, QStringLiteral("1199"));
}

// Each case runs against one stored operator with code "7" and PIN "1111".
void TestCatalogue::operatorValidation_data()
{
    QTest::addColumn<OperatorRow>("input");
    QTest::addColumn<bool>("editOwnRow"); // edit the operator stored with code 7, PIN 1111
    QTest::addColumn<QStringList>("lines");
    const QString codeTaken =
        QStringLiteral("- Код оператора: оператор с таким кодом уже существует в базе. Введите другой код.");
    const QString pinTaken = QStringLiteral("- PIN-код: такой PIN-код уже существует в базе, требуется изменить.");
    // A default OperatorRow is empty in every field. The lines come in the order code, name, PIN.
    QTest::newRow("all empty, in order") << OperatorRow{} << false
                                         << QStringList{"- Код оператора: параметр не может быть пустым.",
                                                        "- ФИО оператора: параметр не может быть пустым.",
                                                        "- PIN-код: параметр не может быть пустым."};
    QTest::newRow("007 beside 7") << OperatorRow{0, "007", "Б", "2222"} << false << QStringList();
    QTest::newRow("own row unchanged") << OperatorRow{0, "7", "А", "1111"} << true << QStringList();
    // PIN uniqueness is checked across all operators, separately from the code: a new code does
    // not make a taken PIN acceptable.
    QTest::newRow("PIN of another operator") << OperatorRow{0, "8", "Б", "1111"} << false << QStringList{pinTaken};
    // With both taken, the code line comes before the PIN line.
    QTest::newRow("code and PIN taken") << OperatorRow{0, "7", "Б", "1111"} << false << QStringList{codeTaken, pinTaken};
    QTest::newRow("O'Neil") << OperatorRow{0, "9", "O'Neil", "3333"} << false << QStringList();
}

void TestCatalogue::operatorValidation()
{
    QFETCH(OperatorRow, input);
    QFETCH(bool, editOwnRow);
    QFETCH(QStringList, lines);
    const qint64 own = Operators::insert(m_db, {0, QStringLiteral("7"), QStringLiteral("А"), QStringLiteral("1111")});
    QCOMPARE(Operators::validate(m_db, input, editOwnRow ? own : 0).lines, lines);
}

// PINs are only compared with PINs: "1" is operator a's code, yet OperatorPinExists("1") is false.
void TestCatalogue::operatorUniquenessExcludesEditedRow()
{
    const qint64 a = Operators::insert(m_db, {0, QStringLiteral("1"), QStringLiteral("A"), QStringLiteral("0001")});
    const qint64 b = Operators::insert(m_db, {0, QStringLiteral("2"), QStringLiteral("B"), QStringLiteral("0002")});
    QVERIFY(!Operators::OperatorPinExists(m_db, QStringLiteral("0001"), a));
    QVERIFY(Operators::OperatorPinExists(m_db, QStringLiteral("0001"), b));
    QVERIFY(!Operators::OperatorPinExists(m_db, QStringLiteral("1"), b));
    QVERIFY(Operators::OperatorCodeExists(m_db, QStringLiteral("2"), a));
    // The stored PIN is the real one.
    QCOMPARE(Operators::read(m_db, a)->pin, QStringLiteral("0001"));
}

// The PINs 1000 + i keep every PIN distinct. Removing any one operator takes the table below the
// limit again.
void TestCatalogue::operatorLimit()
{
    for (int i = 0; i < Operators::kLimit; ++i)
        Operators::insert(m_db, {0, QString::number(i), QStringLiteral("op"), QString::number(1000 + i)});
    QVERIFY(Operators::limitReached(m_db));
    Operators::remove(m_db, {Operators::rows(m_db).constFirst().id});
    QVERIFY(!Operators::limitReached(m_db));
}

// A one-digit PIN and a ten-digit PIN mask to the same text, and the mask contains none of the
// PIN's digits. Only an empty PIN gives an empty result.
void TestCatalogue::pinIsMaskedWithoutItsLength()
{
    QCOMPARE(Operators::maskedPin(QStringLiteral("1")), Operators::maskedPin(QStringLiteral("1234567890")));
    QVERIFY(!Operators::maskedPin(QStringLiteral("1234")).contains(QLatin1Char('1')));
    QCOMPARE(Operators::maskedPin(QString()), QString());
}

// Each case runs against stored tasks numbered "12" and "O'Neil". The last column is the quantity
// as validate hands it back.
void TestCatalogue::taskValidation_data()
{
    QTest::addColumn<TaskRow>("input");
    QTest::addColumn<bool>("editOwnRow"); // edit the task stored with number 12
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QString>("quantityPutBack");
    const QString taken =
        QStringLiteral("- Задание с таким номером уже существует в базе. Введите другой номер задания.");
    QTest::newRow("012 beside 12") << task("012", "5", "c") << false << QStringList() << "5";
    QTest::newRow("12 again") << task("12", "5", "c") << false << QStringList{taken} << "5";
    QTest::newRow("own number") << task("12", "5", "c") << true << QStringList() << "5";
    // A number containing an apostrophe is still found as a duplicate. An empty quantity comes
    // back as "0" even when the case fails.
    QTest::newRow("O'Neil twice") << task("O'Neil", "", "c") << false << QStringList{taken} << "0";
    QTest::newRow("A-1 with blanks") << task("A-1 x", "1", "c") << false << QStringList() << "1";
    // The pack code "zz" is not a goods code, yet no line appears: task validation does not look
    // the code up in the goods table.
    QTest::newRow("empty quantity is 0") << task("1", "", "zz", "") << false << QStringList() << "0";
    QTest::newRow("all empty") << task("", "", "") << false
                               << QStringList{"- Номер задания: параметр не может быть пустым.",
                                              "- Код товара: параметр не может быть пустым."}
                               << "0";
    // The quantity is over the int range, and that alone suppresses the comparison line, although
    // the minimum 9 is above the maximum 1.
    QTest::newRow("quantity too big, no comparison line")
        << task("1", "3000000000", "c", "", "9", "1") << false << QStringList{"- Количество упаковок: 3000000000"}
        << "3000000000";
    // A bad tare does not suppress the comparison; the comparison line comes before the tare line.
    QTest::newRow("min above max") << task("1", "1", "c", "", "9", "1", "x") << false
                                   << QStringList{"- Максимальный вес меньше минимального.", "- Вес тары, г: x"} << "1";
}

void TestCatalogue::taskValidation()
{
    QFETCH(TaskRow, input);
    QFETCH(bool, editOwnRow);
    QFETCH(QStringList, lines);
    QFETCH(QString, quantityPutBack);
    const qint64 own12 = Tasks::insert(m_db, task("12", "40", "c"));
    Tasks::insert(m_db, task("O'Neil", "1", "c"));
    const Tasks::Validation v = Tasks::validate(m_db, input, editOwnRow ? own12 : 0);
    QCOMPARE(v.lines, lines);
    QCOMPARE(v.task.quantity, quantityPutBack);
}

// The quantity "007" is stored as the integer 7 and read back as "7". The empty weights are stored
// as the text "0". A NULL quantity in the table reads back as an empty string.
void TestCatalogue::taskQuantityStoredAsInteger()
{
    const Tasks::Validation v = Tasks::validate(m_db, task("T1", "007", "NOT-IN-GOODS", "Сыр", "", "", ""), 0);
    QVERIFY(v.ok());
    const qint64 id = Tasks::insert(m_db, v.task);
    QSqlQuery query(m_db);
    QVERIFY(query.exec(QStringLiteral("SELECT quantity, typeof(quantity), minGr, typeof(minGr) FROM taskTable")));
    QVERIFY(query.next());
    QCOMPARE(query.value(0).toInt(), 7);
    QCOMPARE(query.value(1).toString(), QStringLiteral("integer"));
    QCOMPARE(query.value(2).toString(), QStringLiteral("0"));
    QCOMPARE(query.value(3).toString(), QStringLiteral("text"));
    QCOMPARE(Tasks::read(m_db, id)->quantity, QStringLiteral("7"));
    QVERIFY(query.exec(QStringLiteral("UPDATE taskTable SET quantity = NULL")));
    QCOMPARE(Tasks::read(m_db, id)->quantity, QString());
}

// Goods entries read "[code] name", or just the name when the code is empty, and always start with
// "<Все>". Task entries read "[number, quantity уп.] name", or just the name when the number is
// empty. Modes that have no selector return no value at all.
void TestCatalogue::selectorEntries()
{
    Goods::insert(m_db, goods("12", "Сыр"));
    Goods::insert(m_db, goods("", "Без кода"));
    Goods::insert(m_db, goods("3", "Молоко"));
    Tasks::insert(m_db, task("T5", "40", "12", "Сыр"));
    // With an empty number, the entry is only "Без номера"; the quantity 3 and pack code 1 do not
    // appear.
    Tasks::insert(m_db, task("", "3", "1", "Без номера"));

    for (WorkMode goodsMode : {WorkMode::UploadGoods, WorkMode::FullStack})
        QCOMPARE(SelectGoods::selectGoodsBoxEntries(m_db, goodsMode).value(),
                 (QStringList{"<Все>", "[12] Сыр", "Без кода", "[3] Молоко"}));
    QCOMPARE(SelectGoods::selectGoodsBoxEntries(m_db, WorkMode::UploadTask).value(),
             (QStringList{"[T5, 40 уп.] Сыр", "Без номера"}));
    for (WorkMode other :
         {WorkMode::DownloadJournal, WorkMode::MakeReport, WorkMode::ScalesStatus, WorkMode::UploadOperators})
        QVERIFY(!SelectGoods::selectGoodsBoxEntries(m_db, other).has_value());

    QSqlQuery(m_db).exec(QStringLiteral("DELETE FROM packTable"));
    QSqlQuery(m_db).exec(QStringLiteral("DELETE FROM taskTable"));
    // An empty goods table still yields the "<Все>" line, while an empty task table yields an
    // empty list, not a missing value.
    QCOMPARE(SelectGoods::selectGoodsBoxEntries(m_db, WorkMode::UploadGoods).value(), QStringList{"<Все>"});
    QCOMPARE(SelectGoods::selectGoodsBoxEntries(m_db, WorkMode::UploadTask).value(), QStringList());
}

// The scales table keeps the selected entry as its text. Deleting task T5 drops it from the
// selector but leaves the stored activeGoods text unchanged.
void TestCatalogue::deletedTaskLeavesScaleSelectionAlone()
{
    const qint64 t5 = Tasks::insert(m_db, task("T5", "40", "12", "Сыр"));
    Tasks::insert(m_db, task("T6", "1", "12", "Сыр"));
    const QString entry = QStringLiteral("[T5, 40 уп.] Сыр");
    QVERIFY(SelectGoods::selectGoodsBoxEntries(m_db, WorkMode::UploadTask)->contains(entry));
    QSqlQuery insert(m_db);
    insert.prepare(QStringLiteral("INSERT INTO scales (connection, activeGoods) VALUES ('127.0.0.1:5001', ?)"));
    insert.addBindValue(entry);
    QVERIFY(insert.exec());

    Tasks::remove(m_db, {t5});
    QCOMPARE(SelectGoods::selectGoodsBoxEntries(m_db, WorkMode::UploadTask).value(), QStringList{"[T6, 1 уп.] Сыр"});
    QSqlQuery query(m_db);
    QVERIFY(query.exec(QStringLiteral("SELECT activeGoods FROM scales")));
    QVERIFY(query.next());
    QCOMPARE(query.value(0).toString(), entry);
}

// accepts gets the rule, the text already in the field, whether part of it is selected, and the
// typed character. The cases probe each limit one character below and at its length.
void TestCatalogue::keyRules_data()
{
    QTest::addColumn<KeyRule>("rule");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("selection");
    QTest::addColumn<QChar>("typed");
    QTest::addColumn<bool>("accepted");
    const QString s16(16, QLatin1Char('x'));
    const QString s15(15, QLatin1Char('x'));
    QTest::newRow("code 15 + 1") << KeyRules::goodsCode << s15 << false << QChar('y') << true;
    QTest::newRow("code 16 full") << KeyRules::goodsCode << s16 << false << QChar('y') << false;
    // For a full code field a selection does not make room. For a full weight field, a selection
    // lets the digit replace it.
    QTest::newRow("code full, selection does not help") << KeyRules::goodsCode << s16 << true << QChar('y') << false;
    QTest::newRow("backspace always") << KeyRules::goodsCode << s16 << false << QChar('\b') << true;
    QTest::newRow("name 64") << KeyRules::goodsName << QString(64, QLatin1Char('x')) << false << QChar('y') << false;
    // The search field takes up to 32 characters, and "%" is an ordinary character there.
    QTest::newRow("search 31") << KeyRules::goodsSearch << QString(31, QLatin1Char('x')) << false << QChar('%') << true;
    QTest::newRow("search 32") << KeyRules::goodsSearch << QString(32, QLatin1Char('x')) << false << QChar('a') << false;
    QTest::newRow("weight letter") << KeyRules::weight << QString() << false << QChar('a') << false;
    QTest::newRow("weight minus") << KeyRules::weight << QString() << false << QChar('-') << false;
    QTest::newRow("weight 10 digits") << KeyRules::weight << QStringLiteral("1234567890") << false << QChar('1') << false;
    QTest::newRow("weight over selection")
        << KeyRules::weight << QStringLiteral("1234567890") << true << QChar('1') << true;
    QTest::newRow("weight 9 digits") << KeyRules::weight << QStringLiteral("123456789") << false << QChar('0') << true;
    // The check looks at the text already typed. Below 2147483647 a digit is accepted even as the
    // eleventh. At 2147483647, or with eleven digits already, it is refused.
    QTest::newRow("operator code below limit, 11th digit")
        << KeyRules::operatorCode << QStringLiteral("2147483646") << false << QChar('9') << true;
    QTest::newRow("operator code at limit")
        << KeyRules::operatorCode << QStringLiteral("2147483647") << false << QChar('0') << false;
    QTest::newRow("operator code 11 digits")
        << KeyRules::operatorCode << QStringLiteral("10000000000") << false << QChar('0') << false;
    QTest::newRow("operator code empty") << KeyRules::operatorCode << QString() << false << QChar('0') << true;
    QTest::newRow("operator code letter") << KeyRules::operatorCode << QString() << false << QChar('a') << false;
    // A PIN stops at ten digits even with a selection, unlike a weight.
    QTest::newRow("pin 10") << KeyRules::operatorPin << QStringLiteral("0000000000") << true << QChar('1') << false;
    QTest::newRow("pin letter") << KeyRules::operatorPin << QString() << false << QChar('x') << false;
    // Task numbers take any character, including an apostrophe.
    QTest::newRow("task number any char") << KeyRules::taskNumber << QStringLiteral("O") << false << QChar('\'') << true;
}

void TestCatalogue::keyRules()
{
    QFETCH(KeyRule, rule);
    QFETCH(QString, text);
    QFETCH(bool, selection);
    QFETCH(QChar, typed);
    QFETCH(bool, accepted);
    QCOMPARE(KeyRules::accepts(rule, text, selection, typed), accepted);
}

// Error lines are joined with newlines between a fixed header and footer. A "%1" in a name stays
// literal. A null code or quantity is shown as 0.
void TestCatalogue::questions()
{
    QCOMPARE(Catalogue::inputErrorText({QStringLiteral("- a"), QStringLiteral("- b")}),
             QStringLiteral("Данные введены неверно:\n- a\n- b\nИсправьте ошибки и повторите сохранение данных."));
    QCOMPARE(Goods::deleteOneQuestion(QStringLiteral("12"), QStringLiteral("Сыр %1")),
             QStringLiteral("Удалить товар?\n\nКод: 12\nНаименование: Сыр %1"));
    QCOMPARE(Operators::deleteOneQuestion(QVariant(), QStringLiteral("Иванов")),
             QStringLiteral("Удалить оператора?\n\nКод: 0\nНаименование: Иванов"));
    QCOMPARE(Tasks::deleteOneQuestion(QStringLiteral("T5"), QVariant(), QStringLiteral("Сыр")),
             QStringLiteral("Удалить задание?\n\nНомер задания: T5\nКол-во упаковок: 0\nНаименование товара: Сыр"));
    QCOMPARE(Tasks::deleteSeveralQuestion(3), QStringLiteral("Удалить выбранные 3 заданий?"));
}

// Runs the tests under QCoreApplication with no GUI. The .moc include is needed because the
// Q_OBJECT class is declared in this .cpp file.
QTEST_GUILESS_MAIN(TestCatalogue)
#include "tst_catalogue.moc"
