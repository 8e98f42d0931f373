// The one statement helper: values are bound, not spliced, and every failure reaches the caller
// as VesotrekError with the database's own words (a helper that swallowed one would let an
// action report success after nothing was stored).
#include "base/Error.h"
#include "db/Database.h"
#include "db/Statement.h"

#include <QSqlQuery>
#include <QTest>

class TestStatement : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void bindsValuesAndReadsRows();
    void failureThrowsTheDatabaseMessage_data();
    void failureThrowsTheDatabaseMessage();
    void displayCountIsMinusOneWhenTheTableCannotBeRead();

private:
    // A fresh in-memory SQLite database: init() runs before every test function and cleanup()
    // after, so no test sees another's rows.
    QSqlDatabase m_db;
};

void TestStatement::init()
{
    m_db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("statement"));
    m_db.setDatabaseName(QStringLiteral(":memory:"));
    QVERIFY(m_db.open());
    QVERIFY(QSqlQuery(m_db).exec(QStringLiteral("CREATE TABLE t (id INTEGER PRIMARY KEY, name TEXT UNIQUE)")));
}

void TestStatement::cleanup()
{
    m_db.close();
    // Releases the copy held here so removeDatabase finds the connection no longer in use.
    m_db = QSqlDatabase();
    QSqlDatabase::removeDatabase(QStringLiteral("statement"));
}

void TestStatement::bindsValuesAndReadsRows()
{
    // The text holds quotes, a closing parenthesis and a second statement. Bound as a value, it
    // must be stored as it stands, and the DELETE must never run.
    const QString quoted = QStringLiteral("it's \"x\"); DELETE FROM t; --");
    // insert returns the new row's id: 1 for the first row and 2 for the second.
    QCOMPARE(Db::insert(m_db, QStringLiteral("INSERT INTO t (name) VALUES (?)"), {QStringLiteral("a")}), qint64(1));
    QCOMPARE(Db::insert(m_db, QStringLiteral("INSERT INTO t (name) VALUES (?)"), {quoted}), qint64(2));
    // Two rows means the DELETE inside the quoted text was not executed.
    QCOMPARE(Db::rowCount(m_db, QStringLiteral("t")), 2);
    QCOMPARE(Db::scalar(m_db, QStringLiteral("SELECT id FROM t WHERE name = ?"), {quoted}), qint64(2));
    // When no row matches, scalar gives 0.
    QCOMPARE(Db::scalar(m_db, QStringLiteral("SELECT id FROM t WHERE name = ?"), {QStringLiteral("none")}), qint64(0));

    // The query may feed a grid's model, which needs to move back and forth.
    QSqlQuery rows = Db::run(m_db, QStringLiteral("SELECT name FROM t ORDER BY id"));
    // Db::run must hand back a scrollable query, checked by jumping to the last row and back to
    // the first.
    QVERIFY(!rows.isForwardOnly());
    QVERIFY(rows.last());
    QCOMPARE(rows.value(0).toString(), quoted);
    QVERIFY(rows.first());
    QCOMPARE(rows.value(0).toString(), QStringLiteral("a"));
}

void TestStatement::failureThrowsTheDatabaseMessage_data()
{
    QTest::addColumn<int>("call");
    QTest::addColumn<QString>("words");
    QTest::newRow("run: no such table") << 0 << QStringLiteral("no such table");
    QTest::newRow("insert: unique value taken") << 1 << QStringLiteral("UNIQUE");
    QTest::newRow("exec of a prepared query") << 2 << QStringLiteral("UNIQUE");
    QTest::newRow("exec of a text") << 3 << QStringLiteral("no such table");
    QTest::newRow("rowCount") << 4 << QStringLiteral("no such table");
}

void TestStatement::failureThrowsTheDatabaseMessage()
{
    QFETCH(int, call);
    QFETCH(QString, words);
    // Seeding 'a' makes every later insert of 'a' break the UNIQUE constraint, which cases 1 and 2
    // rely on.
    QVERIFY(QSqlQuery(m_db).exec(QStringLiteral("INSERT INTO t (name) VALUES ('a')")));
    QString message;
    try {
        // The query is built inside the try block for cases 2 and 3, which pass it to Db::exec.
        QSqlQuery query(m_db);
        switch (call) {
        case 0:
            Db::run(m_db, QStringLiteral("SELECT * FROM missing WHERE id = ?"), {1});
            break;
        case 1:
            Db::insert(m_db, QStringLiteral("INSERT INTO t (name) VALUES (?)"), {QStringLiteral("a")});
            break;
        case 2:
            query.prepare(QStringLiteral("INSERT INTO t (name) VALUES (?)"));
            query.addBindValue(QStringLiteral("a"));
            Db::exec(query);
            break;
        case 3:
            Db::exec(query, QStringLiteral("DELETE FROM missing"));
            break;
        default:
            Db::rowCount(m_db, QStringLiteral("missing"));
            break;
        }
        QFAIL("no exception");
    } catch (const VesotrekError &error) {
        message = error.text();
    }
    QVERIFY2(message.contains(words), qPrintable(message));
    // After any of the failures, the table still holds only the seeded row.
    QCOMPARE(Db::rowCount(m_db, QStringLiteral("t")), 1);
}

void TestStatement::displayCountIsMinusOneWhenTheTableCannotBeRead()
{
    // countRows answers -1 for a table it cannot read, where rowCount throws (case 4 above).
    QCOMPARE(Db::countRows(m_db, QStringLiteral("t")), 0);
    QCOMPARE(Db::countRows(m_db, QStringLiteral("missing")), -1);
}

QTEST_GUILESS_MAIN(TestStatement)
#include "tst_Statement.moc"
