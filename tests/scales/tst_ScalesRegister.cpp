/*
 * Tests the scales register against a real database created in a temporary folder. The areas
 * covered are address and port validation, saving and editing rows, the two tick columns, probing
 * scales through the simulator and storing what they answer, change notices to the grids, and
 * copying rows from another mode's register. One connection serves the whole run, and the scales
 * table is emptied before each test, including before each data row. Rows set up with plain SQL
 * bypass the register and its notices. Several tests install SQLite triggers that abort writes, to
 * check that refusals are thrown and leave data unchanged.
 */
#include "scales/ScalesRegister.h"

#include "SimScale.h"
#include "TestSupport.h"
#include "base/Error.h"
#include "db/Database.h"
#include "scales/ScalesRegisterCopy.h"
#include "scales/ScalesRegisterNotifier.h"

#include <QSignalSpy>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

#include <functional>

// The register's rules without a window: validation, storing, probing.
class TestScalesRegister : public QObject
{
    Q_OBJECT

private:
    // Holds the database folder for the whole run, so it must outlive the connection.
    QTemporaryDir m_dir;
    // Opened in initTestCase and dropped in cleanupTestCase before the main connection is closed.
    QSqlDatabase m_db;

    // Inserts a row with both ticks set through plain SQL. This skips validation and raises no
    // change notice, which the notice test depends on. It returns 0 when the insert fails, which
    // callers check with "> 0".
    qint64 addRow(const QString &connection, const QString &name = QString(), const QString &code = QString())
    {
        QSqlQuery q(m_db);
        q.prepare("INSERT INTO scales (used, usedForRegs, connection, name, scalesCode) VALUES (1, 1, ?, ?, ?)");
        q.addBindValue(connection);
        q.addBindValue(name);
        q.addBindValue(code);
        if (!q.exec())
            return 0;
        return q.lastInsertId().toLongLong();
    }

private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();

    void ipAddress_data();
    void ipAddress();
    void connectionParts();
    void addressPrefixRule();
    void validation_data();
    void validation();
    void keyFilters();
    void saveAddAndEdit();
    void deleteAndTick();
    void probeResultStored_data();
    void probeResultStored();
    void checkScalesConnectionProbesEveryRow();
    void writesTellTheGridsOncePerAction();
    void copyFromAnotherMode_data();
    void copyFromAnotherMode();
    void copyRollsBackWhenAWriteIsRefused();
};

void TestScalesRegister::initTestCase()
{
    QVERIFY(m_dir.isValid());
    const QString folder = m_dir.path() + '/';
    // The folder is passed with a trailing slash, matching how the other mode's folder is built
    // later.
    Db::CreateDatabase(folder);
    m_db = Db::openMainConnection(folder);
    QVERIFY(m_db.isOpen());
}

void TestScalesRegister::init()
{
    // Runs before every test and every data row, so row counts and taken addresses never leak
    // between them.
    QSqlQuery(m_db).exec("DELETE FROM scales");
}

void TestScalesRegister::cleanupTestCase()
{
    // The handle is released first, so nothing still holds the main connection when it closes.
    m_db = QSqlDatabase();
    Db::closeMainConnection();
}

void TestScalesRegister::ipAddress_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    QTest::newRow("plain") << "127.0.1.20" << true;
    // Leading zeros are allowed in any number, as long as each part's value stays within 0 to 255:
    // "0000255" passes and "256" fails.
    QTest::newRow("leading zeros") << "010.1.1.1" << true;
    QTest::newRow("zeros") << "0.0.0.0" << true;
    QTest::newRow("255") << "255.255.255.255" << true;
    QTest::newRow("long zero run") << "0000255.1.1.1" << true;
    QTest::newRow("three parts") << "1.2.3" << false;
    QTest::newRow("five parts") << "1.2.3.4.5" << false;
    QTest::newRow("leading stop") << ".1.2.3" << false;
    QTest::newRow("256") << "1.2.3.256" << false;
    QTest::newRow("trailing stop") << "1.2.3." << false;
    QTest::newRow("empty part") << "1..2.3" << false;
    QTest::newRow("empty") << "" << false;
    QTest::newRow("letters") << "1.2.3.a" << false;
    // Each part must be plain ASCII digits. Signs, blanks and non-Latin digits fail even where a
    // number parser would accept them.
    QTest::newRow("sign") << "1.2.3.+4" << false;
    QTest::newRow("blank") << "1.2.3. 4" << false;
    // A part too large for any small integer is refused rather than wrapped.
    QTest::newRow("huge part") << "1.2.3.99999999999" << false;
    QTest::newRow("with port") << "1.2.3.4:5001" << false;
    QTest::newRow("arabic-indic digits") << QString::fromUtf16(u"1.2.3.\u0664") << false;
}

void TestScalesRegister::ipAddress()
{
    QFETCH(QString, text);
    QFETCH(bool, valid);
    QCOMPARE(IsValidIpAddress(text), valid);
}

void TestScalesRegister::connectionParts()
{
    // The port is everything after the first colon, so "a:b:c" has the port "b:c". Without a colon
    // the port is empty and the whole text is the address.
    QCOMPARE(ConnectionAddress("127.0.0.5:5001"), QStringLiteral("127.0.0.5"));
    QCOMPARE(ConnectionPort("127.0.0.5:5001"), QStringLiteral("5001"));
    QCOMPARE(ConnectionAddress("127.0.0.5"), QStringLiteral("127.0.0.5"));
    QCOMPARE(ConnectionPort("127.0.0.5"), QString());
    QCOMPARE(ConnectionPort("a:b:c"), QStringLiteral("b:c"));
}

// An address is taken only by a row registered at exactly that address, with any port.
void TestScalesRegister::addressPrefixRule()
{
    const qint64 id = addRow("127.0.0.10:5001");
    QVERIFY(id > 0);
    QVERIFY(!ScalesRegister::addressExists(m_db, "127.0.0.1", 0));
    QVERIFY(ScalesRegister::addressExists(m_db, "127.0.0.10", 0));
    QVERIFY(!ScalesRegister::addressExists(m_db, "127.0.0.10", id)); // the edited row itself
    QVERIFY(!ScalesRegister::addressExists(m_db, "127.0.0", 0));
    QVERIFY(!ScalesRegister::addressExists(m_db, "127.0.0.1_", 0)); // no wildcard matching
    QVERIFY(!ScalesRegister::addressExists(m_db, "127.0.0.1%", 0));
    // A database error counts as "not in use".
    QVERIFY(!ScalesRegister::addressExists(QSqlDatabase(), "127.0.0.10", 0));
}

void TestScalesRegister::validation_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("port");
    QTest::addColumn<QStringList>("problems");
    // The expected messages are exact texts. ValidateScalesInput returns them in field order,
    // address before port.
    const QString emptyAddress = "- IP-адрес: параметр не может быть пустым.";
    const QString badAddress = "- IP-адрес: параметр задан неверно.";
    const QString taken = "- IP-адрес: такой IP-адрес уже существует в базе. Введите другой IP-адрес.";
    const QString emptyPort = "- Порт: параметр не может быть пустым.";
    const QString bigPort = "- Порт: параметр задан неверно (значение не должно превышать 65535).";
    QTest::newRow("good") << "127.0.0.1"
                          << "5001" << QStringList();
    QTest::newRow("both empty") << ""
                                << "" << QStringList{emptyAddress, emptyPort};
    QTest::newRow("bad address, big port") << "1.2.3"
                                           << "65536" << QStringList{badAddress, bigPort};
    // The address is taken by the row that validation() adds before each data row, even though the
    // port differs.
    QTest::newRow("taken") << "127.0.0.10"
                           << "6000" << QStringList{taken};
    // Ports 0 through 65535 pass and leading zeros are ignored; 65536 is the first value refused.
    QTest::newRow("port 0") << "127.0.0.9"
                            << "0" << QStringList();
    QTest::newRow("port 65535") << "127.0.0.9"
                                << "65535" << QStringList();
    QTest::newRow("port 65536") << "127.0.0.9"
                                << "65536" << QStringList{bigPort};
    QTest::newRow("port with leading zeros") << "127.0.0.9"
                                             << "05001" << QStringList();
    // Non-digit port text gets the same message as a port that is too large.
    QTest::newRow("pasted port text") << "127.0.0.9"
                                      << "50a1" << QStringList{bigPort};
}

void TestScalesRegister::validation()
{
    QFETCH(QString, address);
    QFETCH(QString, port);
    QFETCH(QStringList, problems);
    // This row is added again for each data row; init() empties the table in between, so no
    // duplicates build up.
    addRow("127.0.0.10:5001");
    // Id 0 stands for a new row, so no row is excused from the address check.
    const QStringList got = ValidateScalesInput(m_db, address, port, 0);
    QCOMPARE(got, problems);
    if (!problems.isEmpty()) {
        // The combined text puts a fixed header line before the problems and a fixed closing line
        // after them, one problem per line.
        const QString text = ScalesInputErrorText(got);
        QVERIFY(text.startsWith("Данные введены неверно:\n" + problems.first() + "\n"));
        QVERIFY(text.endsWith(problems.last() + "\nИсправьте ошибки и повторите сохранение данных."));
    }
}

void TestScalesRegister::keyFilters()
{
    // Only digits and the dot are accepted, so a colon, and with it a port, cannot be typed into
    // the address field.
    QVERIFY(AcceptAddressKey('7'));
    QVERIFY(AcceptAddressKey('.'));
    QVERIFY(!AcceptAddressKey('a'));
    QVERIFY(!AcceptAddressKey(':'));
    QVERIFY(AcceptPortKey("", '5'));
    QVERIFY(!AcceptPortKey("", 'x'));
    QVERIFY(AcceptPortKey("6553", '9')); // the text typed so far is what counts
    // Refused because the existing text, 65536, is already over 65535. Above, "6553" plus '9'
    // passes even though 65539 would be too large.
    QVERIFY(!AcceptPortKey("65536", '1'));
    // A name holds at most 64 characters: a 64th may be added to 63, but a 65th is refused.
    QVERIFY(AcceptNameKey(QString(63, 'a'), 'b'));
    QVERIFY(!AcceptNameKey(QString(64, 'a'), 'b'));
}

void TestScalesRegister::saveAddAndEdit()
{
    // Id 0 adds a new row and returns its id. The new row starts with both ticks cleared and its
    // active goods as given.
    const qint64 id = ScalesRegister::save(m_db, 0, "010.1.1.1", "5001", "Линия 1", "<Все>");
    QVERIFY(id > 0);
    auto row = ScalesRegister::read(m_db, id);
    QVERIFY(row);
    QCOMPARE(row->connection, QStringLiteral("010.1.1.1:5001")); // stored as typed
    QCOMPARE(row->name, QStringLiteral("Линия 1"));
    QCOMPARE(row->used, 0);
    QCOMPARE(row->usedForRegs, 0);
    QCOMPARE(row->activeGoods, QStringLiteral("<Все>"));

    // The tick is set first so the edit below can show that it survives.
    ScalesRegister::setTicked(m_db, id, ScalesTick::Upload, true);
    // Saving with an existing id returns that same id and updates the row in place rather than
    // adding one.
    QCOMPARE(ScalesRegister::save(m_db, id, "127.0.1.2", "6000", "Линия 2", "[1] Сыр"), id);
    row = ScalesRegister::read(m_db, id);
    QCOMPARE(row->connection, QStringLiteral("127.0.1.2:6000"));
    QCOMPARE(row->activeGoods, QStringLiteral("[1] Сыр"));
    QCOMPARE(row->used, 1); // editing keeps the flags
    QCOMPARE(ScalesRegister::rows(m_db).size(), 1);

    // Values reach SQL as bound parameters: quotes are plain text.
    const qint64 quoted = ScalesRegister::save(m_db, 0, "1.1.1.1", "1", "it's \"x\"); DROP TABLE scales; --", "");
    QCOMPARE(ScalesRegister::read(m_db, quoted)->name, QStringLiteral("it's \"x\"); DROP TABLE scales; --"));
}

void TestScalesRegister::deleteAndTick()
{
    const qint64 a = addRow("1.1.1.1:1");
    const qint64 b = addRow("1.1.1.2:1");
    const qint64 c = addRow("1.1.1.3:1");
    // Upload ticks live in the column used and journal ticks in usedForRegs; each setAllTicked
    // call changes one column for every row.
    ScalesRegister::setAllTicked(m_db, ScalesTick::Upload, false);
    for (const ScalesRow &row : ScalesRegister::rows(m_db))
        QCOMPARE(row.used, 0);
    ScalesRegister::setAllTicked(m_db, ScalesTick::Upload, true);
    for (const ScalesRow &row : ScalesRegister::rows(m_db))
        QCOMPARE(row.used, 1);
    // The journal's ticks are a column of their own.
    ScalesRegister::setAllTicked(m_db, ScalesTick::Journal, false);
    for (const ScalesRow &row : ScalesRegister::rows(m_db))
        QCOMPARE(std::pair(row.used, row.usedForRegs), std::pair(1, 0));
    ScalesRegister::setAllTicked(m_db, ScalesTick::Journal, true);
    for (const ScalesRow &row : ScalesRegister::rows(m_db))
        QCOMPARE(std::pair(row.used, row.usedForRegs), std::pair(1, 1));
    // The download tick is a row's own and leaves the upload tick alone.
    ScalesRegister::setTicked(m_db, a, ScalesTick::Journal, false);
    for (const ScalesRow &row : ScalesRegister::rows(m_db))
        QCOMPARE(std::pair(row.used, row.usedForRegs), std::pair(1, row.id == a ? 0 : 1));
    ScalesRegister::setAllTicked(m_db, ScalesTick::Journal, true);
    // remove takes several ids in one call; only b should remain.
    ScalesRegister::remove(m_db, {a, c});
    const auto rows = ScalesRegister::rows(m_db);
    QCOMPARE(rows.size(), 1);
    QCOMPARE(rows[0].id, b);

    // A refused write is reported with the database's text, not only logged.
    QSqlQuery(m_db).exec("CREATE TRIGGER refuse_update BEFORE UPDATE ON scales BEGIN SELECT RAISE(ABORT, 'refused'); END");
    QSqlQuery(m_db).exec("CREATE TRIGGER refuse_delete BEFORE DELETE ON scales BEGIN SELECT RAISE(ABORT, 'refused'); END");
    // Returns the thrown error's text, or the marker "<accepted>" when the write went through, so
    // a write that does not throw fails the contains check.
    const auto refusal = [](const std::function<void()> &write) {
        try {
            write();
        } catch (const VesotrekError &error) {
            return error.text();
        }
        return QStringLiteral("<accepted>");
    };
    QVERIFY(refusal([&] { ScalesRegister::setAllTicked(m_db, ScalesTick::Journal, false); }).contains("refused"));
    QVERIFY(refusal([&] { ScalesRegister::setTicked(m_db, b, ScalesTick::Upload, false); }).contains("refused"));
    QVERIFY(refusal([&] { ScalesRegister::setTicked(m_db, b, ScalesTick::Journal, false); }).contains("refused"));
    // Setting a journal tick that is already set still issues an update, so it is refused too.
    QVERIFY(refusal([&] { ScalesRegister::setTicked(m_db, b, ScalesTick::Journal, true); }).contains("refused"));
    QVERIFY(refusal([&] { ScalesRegister::save(m_db, b, "1.1.1.9", "1", "x", ""); }).contains("refused"));
    QVERIFY(refusal([&] { ScalesRegister::setActiveGoods(m_db, b, "x"); }).contains("refused"));
    QVERIFY(refusal([&] { ScalesRegister::remove(m_db, {b}); }).contains("refused"));
    // Storing a probe result is also an update and is refused the same way.
    QVERIFY(refusal([&] { ScalesRegister::storeProbeResult(m_db, b, true, "5"); }).contains("refused"));
    // The connection check still probes every row before it reports the refusal.
    const qint64 d = addRow(SimScale::unusedAddress() + ":5002", "d", "old");
    int probed = 0;
    QVERIFY(refusal([&] {
                ScalesRegister::checkConnections(m_db, {2000, 1500}, [&] { ++probed; });
            }).contains("refused"));
    // The step callback ran for both rows before the refusal was thrown.
    QCOMPARE(probed, 2);
    QSqlQuery(m_db).exec("DROP TRIGGER refuse_update");
    QSqlQuery(m_db).exec("DROP TRIGGER refuse_delete");
    // d is removed only after the triggers are dropped, which leaves b alone.
    ScalesRegister::remove(m_db, {d});
    QCOMPARE(ScalesRegister::rows(m_db).size(), 1);
}

void TestScalesRegister::probeResultStored_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<bool>("answered");
    QTest::addColumn<QString>("online");
    QTest::addColumn<QString>("code"); // stored code; was "old"
    QTest::newRow("answering") << QStringList{"--code", "12"} << true << kScalesOnline << "12";
    // A code of 0 is stored as "-" and a missing code as empty text. A probe that fails keeps the
    // old code and marks the row offline.
    QTest::newRow("code 0") << QStringList{"--code", "0"} << true << kScalesOnline << "-";
    QTest::newRow("no code") << QStringList{"--no-code"} << true << kScalesOnline << "";
    QTest::newRow("404 keeps the code") << QStringList{"--status-for", "get_scalesInfo=404"} << false << kScalesOffline
                                        << "old";
    QTest::newRow("silent") << QStringList{"--delay-for", "get_scalesInfo=20000"} << false << kScalesOffline << "old";
    // A non-JSON 200 counts as online, and the stored code is cleared.
    QTest::newRow("non-JSON 200") << QStringList{"--non-json-for", "get_scalesInfo"} << true << kScalesOnline << "";
}

void TestScalesRegister::probeResultStored()
{
    QFETCH(QStringList, args);
    QFETCH(bool, answered);
    QFETCH(QString, online);
    QFETCH(QString, code);
    SimScale sim(args);
    QVERIFY2(sim.start(), qPrintable(sim.errorText()));
    // The row is seeded with the code "old", so each data row shows whether the probe replaced it.
    const qint64 id = addRow(sim.connection(), "x", "old");
    QCOMPARE(ScalesRegister::probeAndStore(m_db, id, sim.connection(), {2000, 1500}), answered);
    const auto row = ScalesRegister::read(m_db, id);
    QCOMPARE(row->isOnline, online);
    QCOMPARE(row->scalesCode, code);
}

void TestScalesRegister::checkScalesConnectionProbesEveryRow()
{
    SimScale first({"--code", "3"});
    SimScale second({"--code", "0"});
    QVERIFY2(first.start(), qPrintable(first.errorText()));
    QVERIFY2(second.start(), qPrintable(second.errorText()));
    const qint64 a = addRow(first.connection(), "a", "old");
    // b cannot be reached, so it is marked offline and keeps "old", while a and c are updated.
    const qint64 b = addRow(SimScale::unusedAddress() + ":5001", "b", "old"); // refused
    const qint64 c = addRow(second.connection(), "c", "old");
    int steps = 0;
    // The result is the number of rows probed, 3, not the number that answered, 2. The callback
    // runs once per row.
    QCOMPARE(ScalesRegister::checkConnections(m_db, {2000, 1500}, [&] { ++steps; }), 3);
    QCOMPARE(steps, 3);
    QCOMPARE(ScalesRegister::read(m_db, a)->isOnline, kScalesOnline);
    QCOMPARE(ScalesRegister::read(m_db, a)->scalesCode, QStringLiteral("3"));
    QCOMPARE(ScalesRegister::read(m_db, b)->isOnline, kScalesOffline);
    QCOMPARE(ScalesRegister::read(m_db, b)->scalesCode, QStringLiteral("old"));
    QCOMPARE(ScalesRegister::read(m_db, c)->scalesCode, QStringLiteral("-"));
    // The first scale saw exactly one request, so each row is probed once.
    QCOMPARE(first.requestLog(), QStringList{"GET /get_scalesInfo"});
}

// The grids reload on the register's notice: every write raises it, an action's writes are told
// once under the name of whoever acted, and a refused write changes nothing and tells nothing.
void TestScalesRegister::writesTellTheGridsOncePerAction()
{
    QSignalSpy told(ScalesRegisterNotifier::instance(), &ScalesRegisterNotifier::changed);
    // Each changed signal carries the acting object as its first argument. This helper drains the
    // spy and returns those objects in order.
    const auto sources = [&told] {
        QList<QObject *> list;
        for (const QList<QVariant> &signal : std::as_const(told))
            list << signal.at(0).value<QObject *>();
        told.clear();
        return list;
    };
    // A write made outside any batch is told at once, with a null source.
    const qint64 a = ScalesRegister::save(m_db, 0, "127.0.1.1", "5001", "a", "");
    QCOMPARE(sources(), QList<QObject *>{nullptr});

    // These objects are only compared by address, as the sources that notices carry.
    QObject page, poller;
    {
        // Writes inside this batch are held back and told once, when the batch ends.
        ScalesRegisterNotifier::Batch batch(&page);
        const qint64 b = ScalesRegister::save(m_db, 0, "127.0.1.2", "5001", "b", "");
        ScalesRegister::setAllTicked(m_db, ScalesTick::Upload, true);
        {
            // The unit's own batch inside the page's adds to it.
            ScalesRegisterNotifier::Batch inner;
            ScalesRegister::remove(m_db, {a, b});
        }
        {
            // Another writer finishing meanwhile is told at once, under its own name.
            ScalesRegisterNotifier::Batch other(&poller);
            ScalesRegister::markAllOffline(m_db);
        }
        // While the page's batch is open, only the poller's notice has gone out.
        QCOMPARE(sources(), QList<QObject *>{&poller});
    }
    // Ending the page's batch gives one notice that covers its save, the tick change and the inner
    // remove.
    QCOMPARE(sources(), QList<QObject *>{&page});

    {
        ScalesRegisterNotifier::Batch batch(&page);
        // A read inside a batch writes nothing, so the batch ends without a notice.
        QVERIFY(ScalesRegister::read(m_db, 12345) == std::nullopt);
    }
    QCOMPARE(sources(), QList<QObject *>{});

    const qint64 c = addRow("1.1.1.3:1");
    QSqlQuery(m_db).exec("CREATE TRIGGER refuse_update BEFORE UPDATE ON scales BEGIN SELECT RAISE(ABORT, 'refused'); END");
    // The refused update throws, and no notice follows it.
    QVERIFY_THROWS_EXCEPTION(VesotrekError, ScalesRegister::setActiveGoods(m_db, c, "x"));
    QSqlQuery(m_db).exec("DROP TRIGGER refuse_update");
    QCOMPARE(sources(), QList<QObject *>{});

    // The connection check of several rows is one notice.
    addRow(SimScale::unusedAddress() + ":5002");
    // No callback is given here. The two rows, c and the new one, are probed but told as a single
    // notice with a null source.
    ScalesRegister::checkConnections(m_db, {2000, 1500});
    QCOMPARE(sources(), QList<QObject *>{nullptr});
}

// Another mode's register: read from its own file without touching it, its rows copied unless
// their address (any port) is already here.
void TestScalesRegister::copyFromAnotherMode_data()
{
    // Each data row gives the connections already here, whether the other folder has a database,
    // the expected copied and skipped counts, and the connections afterwards in table order.
    QTest::addColumn<QStringList>("present"); // this register's connections
    QTest::addColumn<bool>("otherExists");
    QTest::addColumn<int>("copied");
    QTest::addColumn<int>("skipped");
    QTest::addColumn<QStringList>("after");
    const QString a = "127.0.1.11:5001", b = "127.0.1.12:5001";
    QTest::newRow("none present") << QStringList() << true << 2 << 0 << QStringList{a, b};
    QTest::newRow("some present, other port")
        << QStringList{"127.0.1.11:6000"} << true << 1 << 1 << QStringList{"127.0.1.11:6000", b};
    QTest::newRow("all present") << QStringList{b, a} << true << 0 << 2 << QStringList{b, a};
    QTest::newRow("prefix of a present address")
        << QStringList{"127.0.1.111:5001"} << true << 2 << 0 << QStringList{"127.0.1.111:5001", a, b};
    // With no database in the other folder, reading throws and this register stays as it was.
    QTest::newRow("other mode's database missing") << QStringList{b} << false << 0 << 0 << QStringList{b};
}

void TestScalesRegister::copyFromAnotherMode()
{
    QFETCH(QStringList, present);
    QFETCH(bool, otherExists);
    QFETCH(int, copied);
    QFETCH(int, skipped);
    QFETCH(QStringList, after);
    for (const QString &connection : present)
        QVERIFY(addRow(connection, "Здешние", "3") > 0);

    QTemporaryDir otherDir;
    const QString otherFolder = otherDir.path() + '/';
    if (otherExists) {
        // Fills the other mode's database with three rows: two with ports, and one without a port,
        // which the copy counts as invalid.
        Db::CreateDatabase(otherFolder);
        QSqlDatabase other = QSqlDatabase::addDatabase("QSQLITE", "other-mode");
        other.setDatabaseName(otherFolder + "Vesotrek.db");
        QVERIFY(other.open());
        QSqlQuery q(other);
        QVERIFY(q.exec("INSERT INTO scales (used, connection, name, scalesCode, isOnline, lastDate, activeGoods) VALUES "
                       "(1, '127.0.1.11:5001', 'Линия 1', '7', 'В сети', '01.02.2026 10:00:00', '[5] Сыр'), "
                       "(1, '127.0.1.12:5001', 'Линия 2', '-', 'Не в сети', '', '<Все>'), "
                       "(0, '127.0.1.13', 'Без порта', '', '', '', '')"));
        // The connection is closed and its handle dropped before removeDatabase, so the file is
        // released before its bytes are read.
        other.close();
        other = QSqlDatabase();
        QSqlDatabase::removeDatabase("other-mode");
    }
    // A snapshot of the file taken before reading, so the untouched file can be compared against
    // it.
    const QByteArray otherBytes = otherExists ? [&] {
        QFile file(otherFolder + "Vesotrek.db");
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }() : QByteArray();

    QList<ScalesRow> chosen;
    try {
        // The second argument is the label that must appear in the error text when the folder has
        // no database.
        chosen = ReadRegisterAt(otherFolder, "-1 Загрузка товаров");
        QVERIFY(otherExists);
    } catch (const VesotrekError &error) {
        // Landing here is right only for the missing-database row. Its message must name the mode
        // and contain the fixed not-found phrase.
        QVERIFY2(!otherExists, qPrintable(error.text()));
        QVERIFY2(error.text().contains("-1 Загрузка товаров") && error.text().contains("не найдена"),
                 qPrintable(error.text()));
        QVERIFY(!QFile::exists(otherFolder + "Vesotrek.db")); // reading created nothing
        QCOMPARE(tableRowTexts(m_db, "scales", "connection"), after);
        return;
    }
    // All three rows are read, the portless one included; only the copy judges validity.
    QCOMPARE(chosen.size(), 3);
    // Copies into the upload-goods mode, giving every copied row "<Все>" as its active goods.
    const RegisterCopyOutcome outcome = CopyScalesRows(m_db, chosen, WorkMode::UploadGoods, "<Все>");
    QCOMPARE(outcome.copied, copied);
    QCOMPARE(outcome.skipped, skipped);
    QCOMPARE(outcome.invalid, 1); // the row without a port
    QCOMPARE(tableRowTexts(m_db, "scales", "connection"), after);
    // The other mode's file is as it was.
    QFile file(otherFolder + "Vesotrek.db");
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), otherBytes);

    // A copied row keeps what identifies the scale; ticks, status and the upload's date are this
    // mode's own.
    for (const ScalesRow &row : ScalesRegister::rows(m_db)) {
        if (present.contains(row.connection))
            continue;
        QCOMPARE(row.used, 0);
        QCOMPARE(row.usedForRegs, 0);
        QCOMPARE(row.activeGoods, QString("<Все>"));
        QVERIFY(row.isOnline.isEmpty());
        QVERIFY(row.lastDate.isEmpty());
        if (row.connection == "127.0.1.11:5001") {
            QCOMPARE(row.name, QString("Линия 1"));
            QCOMPARE(row.scalesCode, QString("7"));
        }
    }
    const QString summary = RegisterCopySummary(outcome);
    QVERIFY2(summary.startsWith(QString("Скопировано весов: %1.").arg(copied)), qPrintable(summary));
    // The skipped part of the summary appears only when at least one row was skipped.
    QCOMPARE(summary.contains(QString("Пропущено: %1 (адрес уже есть в списке).").arg(skipped)), skipped > 0);
}

// A write the database refuses part-way leaves the register as it was.
void TestScalesRegister::copyRollsBackWhenAWriteIsRefused()
{
    // This existing row shows that the rollback leaves earlier data intact.
    QVERIFY(addRow("127.0.1.20:5001") > 0);
    // The trigger aborts only the second of the two inserts, after the first has already gone
    // through.
    QSqlQuery(m_db).exec("CREATE TRIGGER refuseSecond BEFORE INSERT ON scales WHEN NEW.connection = '127.0.1.22:5001' "
                         "BEGIN SELECT RAISE(ABORT, 'refused'); END");
    ScalesRow first, second;
    first.connection = "127.0.1.21:5001";
    second.connection = "127.0.1.22:5001";
    // The refusal must be thrown to the caller.
    QVERIFY_THROWS_EXCEPTION(VesotrekError, CopyScalesRows(m_db, {first, second}, WorkMode::UploadTask, QString()));
    QSqlQuery(m_db).exec("DROP TRIGGER refuseSecond");
    // Only the row that was there before remains, so the first copied insert was undone too.
    QCOMPARE(tableRowTexts(m_db, "scales", "connection"), QStringList{"127.0.1.20:5001"});
}

QTEST_GUILESS_MAIN(TestScalesRegister)
#include "tst_ScalesRegister.moc"
