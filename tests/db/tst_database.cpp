// Creation, the column upgrade, the version check and the start-up emptying of the database.
#include "TestSupport.h"

#include "base/AppContext.h"
#include "base/Clock.h"
#include "base/Log.h"
#include "db/Database.h"
#include "db/Workspace.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlQuery>
#include <QTest>

namespace {
// Opens a second SQLite connection under its own name, so a test can prepare or inspect the file
// directly instead of going through Db's main connection. The caller removes the name afterwards:
// cleanup does this for "raw", and the lock test does it for "other".
QSqlDatabase openRaw(const QString &path, const QString &name = "raw")
{
    QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", name);
    db.setDatabaseName(path);
    db.open();
    return db;
}

// A statement that must succeed. qFatal aborts the whole test run, so a failed preparation step
// stops everything instead of producing comparisons on a half-built file.
void run(const QSqlDatabase &db, const QString &sql)
{
    QSqlQuery query(db);
    if (!query.exec(sql))
        qFatal("%s failed", qPrintable(sql));
}

// Lists only type 'table' entries and sorts them by name, so the result can be compared directly
// with the sorted list built from Db::tables().
QStringList tableNames(const QSqlDatabase &db)
{
    QStringList names;
    QSqlQuery query("SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name", db);
    while (query.next())
        names << query.value(0).toString();
    return names;
}

// Gives the first column of the first row, or an invalid QVariant when there is no row. In that
// case toInt() reads 0 and toString() reads empty.
QVariant scalar(const QSqlDatabase &db, const QString &sql)
{
    QSqlQuery query(sql, db);
    return query.next() ? query.value(0) : QVariant();
}
} // namespace

class TestDatabase : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void freshFolderGetsTwelveTablesAndOneVersionRow();
    void createStatementsAreExact();
    void columnExistsIgnoresLatinCase();
    void reportTableWithoutTaskQuantityIsUpgradedKeepingRows();
    void otherVersionIsRebuiltAndKeptAsBackup_data();
    void otherVersionIsRebuiltAndKeptAsBackup();
    void onlyTheFirstVersionRowCounts();
    void journalAndReportsEmptiedRegsListsKept();
    void lockedFileIsKeptAndReported_data();
    void lockedFileIsKeptAndReported();
    void damagedFileIsMovedAsideAndRebuilt_data();
    void damagedFileIsMovedAsideAndRebuilt();
    void workspaceFreshOrContinued_data();
    void workspaceFreshOrContinued();

private:
    // Recreated in init and reset last in cleanup, after every connection and setting that points
    // into the folder has been let go, so each test starts from an empty folder.
    std::unique_ptr<TempAppData> m_tmp;
    QString m_folder;
};

void TestDatabase::init()
{
    m_tmp = std::make_unique<TempAppData>();
    // The trailing slash matters because file names are appended straight to it, as in m_folder +
    // "Vesotrek.db".
    m_folder = m_tmp->root() + "/";
}

void TestDatabase::cleanup()
{
    // The main connection and the "raw" name are released before the folder goes, so no open
    // handle stays on its files. The fixed time source and the settings are dropped so the next
    // test does not inherit them.
    Db::closeMainConnection();
    QSqlDatabase::removeDatabase("raw");
    Clock::setNowSource({});
    appContext().settings.reset();
    Log::configure(QString(), true);
    m_tmp.reset();
}

void TestDatabase::freshFolderGetsTwelveTablesAndOneVersionRow()
{
    // An empty string from connectAndCheckVersion means no backup was made. The test then requires
    // the real tables to equal the declared list, twelve names in all.
    Db::CreateDatabase(m_folder);
    QCOMPARE(Db::connectAndCheckVersion(m_folder), QString()); // nothing worth keeping
    const QSqlDatabase db = Db::mainConnection();
    QStringList expected;
    for (const auto &table : Db::tables())
        expected << table.name;
    expected.sort();
    QCOMPARE(tableNames(db), expected);
    QCOMPARE(expected.size(), 12);
    QCOMPARE(scalar(db, "SELECT COUNT(*) FROM systemSettings").toInt(), 1);
    // Concatenating name and value checks in one read both the only settings row and its exact
    // value.
    QCOMPARE(scalar(db, "SELECT paramName || '=' || paramValue FROM systemSettings").toString(),
             QString("baseVersion=2"));
    for (const auto &table : Db::tables())
        if (QLatin1String(table.name) != QLatin1String("systemSettings"))
            QCOMPARE(Db::countRows(db, table.name), 0);
    // Creating a new file must not leave any backup beside it.
    QCOMPARE(QDir(m_folder).entryList({"*.bak"}, QDir::Files), QStringList());
}

void TestDatabase::createStatementsAreExact()
{
    Db::CreateDatabase(m_folder);
    QSqlDatabase db = openRaw(m_folder + "Vesotrek.db");
    // The stored CREATE text is compared verbatim, so any change in spacing, case or column order
    // in operatorTable fails here.
    QCOMPARE(scalar(db, "SELECT sql FROM sqlite_master WHERE name = 'operatorTable'").toString(),
             QString("CREATE TABLE operatorTable (id INTEGER PRIMARY KEY, code TEXT, name TEXT, pin TEXT)"));
    QCOMPARE(scalar(db, "SELECT COUNT(*) FROM sqlite_master WHERE type = 'index'").toInt(), 0);
    QCOMPARE(scalar(db, "SELECT COUNT(*) FROM pragma_table_info('scales')").toInt(), 20);
    // 19 columns means the 18 of the old layout built in the upgrade test plus taskQuantity.
    QCOMPARE(scalar(db, "SELECT COUNT(*) FROM pragma_table_info('reportTable')").toInt(), 19);
    db.close();
}

void TestDatabase::columnExistsIgnoresLatinCase()
{
    Db::CreateDatabase(m_folder);
    QSqlDatabase db = openRaw(m_folder + "Vesotrek.db");
    // Both spellings must match the column taskQuantity. A prefix of the name must not match, and
    // an unknown table gives false rather than an error.
    QVERIFY(Db::ColumnExists(db, "reportTable", "TASKQUANTITY"));
    QVERIFY(Db::ColumnExists(db, "reportTable", "taskquantity"));
    QVERIFY(!Db::ColumnExists(db, "reportTable", "taskQuantit"));
    QVERIFY(!Db::ColumnExists(db, "noSuchTable", "id"));
    db.close();
}

void TestDatabase::reportTableWithoutTaskQuantityIsUpgradedKeepingRows()
{
    {
        QSqlDatabase db = openRaw(m_folder + "Vesotrek.db");
        // The old 18-column layout without taskQuantity, with one row, which CreateDatabase must
        // then upgrade in place.
        run(db,
            "CREATE TABLE reportTable (id INTEGER PRIMARY KEY, regId INTEGER, number INTEGER, datetime TEXT, scalesCode TEXT, operatorCode TEXT, operatorName TEXT, taskNumber TEXT, packCode TEXT, packName TEXT, weightGr INTEGER, minGr INTEGER, maxGr INTEGER, tareGr INTEGER, weightKg TEXT, minKg TEXT, maxKg TEXT, tareKg TEXT)");
        run(db, "INSERT INTO reportTable (regId, number, packCode) VALUES (7, 1, '0012')");
        db.close();
    }
    // The inner scope has already destroyed the QSqlDatabase copy, so the name can be removed
    // without a live handle and reused by openRaw below.
    QSqlDatabase::removeDatabase("raw");
    Db::CreateDatabase(m_folder);
    QSqlDatabase db = openRaw(m_folder + "Vesotrek.db");
    QVERIFY(Db::ColumnExists(db, "reportTable", "taskQuantity"));
    // The new column comes last and existing rows read 0.
    QCOMPARE(scalar(db, "SELECT name FROM pragma_table_info('reportTable') ORDER BY cid DESC LIMIT 1").toString(),
             QString("taskQuantity"));
    // The result "0012:0" shows that the old row survived, with its leading zeros kept as text,
    // and that its new column reads 0.
    QCOMPARE(scalar(db, "SELECT packCode || ':' || taskQuantity FROM reportTable").toString(), QString("0012:0"));
    db.close();
}

void TestDatabase::otherVersionIsRebuiltAndKeptAsBackup_data()
{
    // Each row is a version value that is not exactly '2': the value 1, a '2' with a trailing
    // blank (so no trimming is expected), NULL, or no row at all. All four must cause a rebuild.
    QTest::addColumn<QString>("versionRowSql");
    QTest::newRow("version 1") << "INSERT INTO systemSettings (paramName, paramValue) VALUES ('baseVersion', '1')";
    QTest::newRow("version 2 with a blank")
        << "INSERT INTO systemSettings (paramName, paramValue) VALUES ('baseVersion', '2 ')";
    QTest::newRow("NULL value") << "INSERT INTO systemSettings (paramName, paramValue) VALUES ('baseVersion', NULL)";
    QTest::newRow("no version row") << QString();
}

void TestDatabase::otherVersionIsRebuiltAndKeptAsBackup()
{
    QFETCH(QString, versionRowSql);
    Db::CreateDatabase(m_folder);
    {
        QSqlDatabase db = openRaw(m_folder + "Vesotrek.db");
        if (!versionRowSql.isEmpty())
            run(db, versionRowSql);
        // One goods row, so the test can show that the backup still holds it while the rebuilt
        // file does not.
        run(db, "INSERT INTO packTable (code, name) VALUES ('1', 'Молоко')");
        db.close();
    }
    QSqlDatabase::removeDatabase("raw");
    // A fixed clock of 2024-03-01 08:00:00 gives the backup suffix ".20240301-080000.bak", that is
    // date, hyphen, then hours, minutes and seconds.
    Clock::setNowSource([] { return QDateTime(QDate(2024, 3, 1), QTime(8, 0, 0)); });

    const QString backup = Db::connectAndCheckVersion(m_folder);
    QCOMPARE(backup, m_folder + "Vesotrek.db.20240301-080000.bak");
    const QSqlDatabase db = Db::mainConnection();
    // The rebuilt file is empty apart from its single version row, which reads "2".
    QCOMPARE(Db::countRows(db, "packTable"), 0);
    QCOMPARE(Db::readSchemaVersion(db), QString("2"));
    QCOMPARE(Db::countRows(db, "systemSettings"), 1);

    // The shop's old catalogue is still there, beside the new file.
    QSqlDatabase old = openRaw(backup);
    QCOMPARE(scalar(old, "SELECT name FROM packTable").toString(), QString("Молоко"));
    old.close();
}

void TestDatabase::onlyTheFirstVersionRowCounts()
{
    // CreateDatabase already wrote baseVersion=2. The later rows 'other', a second '2' and a '1'
    // must not cause a rebuild; the empty backup path and the surviving packTable row (count 1)
    // confirm this.
    Db::CreateDatabase(m_folder);
    {
        QSqlDatabase db = openRaw(m_folder + "Vesotrek.db");
        run(db, "INSERT INTO systemSettings (paramName, paramValue) VALUES ('other', '1')");
        run(db, "INSERT INTO systemSettings (paramName, paramValue) VALUES ('baseVersion', '2')");
        run(db, "INSERT INTO systemSettings (paramName, paramValue) VALUES ('baseVersion', '1')");
        run(db, "INSERT INTO packTable (code) VALUES ('1')");
        db.close();
    }
    QSqlDatabase::removeDatabase("raw");
    QCOMPARE(Db::connectAndCheckVersion(m_folder), QString());
    QCOMPARE(Db::countRows(Db::mainConnection(), "packTable"), 1);
}

void TestDatabase::journalAndReportsEmptiedRegsListsKept()
{
    Db::CreateDatabase(m_folder);
    Db::connectAndCheckVersion(m_folder);
    QSqlDatabase db = Db::mainConnection();
    // Inserting only id is enough to give every listed table one row before the second start-up.
    for (const char *table : {"reportTable", "reportScales", "reportOperators", "reportGoods", "regsPackTable",
                              "regsOperatorTable", "reportExpressTable", "packTable"})
        run(db, QString("INSERT INTO %1 (id) VALUES (1)").arg(table));
    // The main connection is closed so the second CreateDatabase and connectAndCheckVersion run as
    // a new start-up would.
    Db::closeMainConnection();

    Db::CreateDatabase(m_folder);
    Db::connectAndCheckVersion(m_folder);
    db = Db::mainConnection();
    for (const char *table : {"reportTable", "reportScales", "reportOperators", "reportGoods"})
        QCOMPARE(Db::countRows(db, table), 0);
    // The four report tables must come back empty. The registry lists, the express table and the
    // goods must keep their one row.
    for (const char *table : {"regsPackTable", "regsOperatorTable", "reportExpressTable", "packTable"})
        QCOMPARE(Db::countRows(db, table), 1);
}

namespace {
// A database of this version holding one goods row, as a shop's file would.
void makeShopFile(const QString &folder, int extraRows = 0)
{
    // Builds or opens the folder's database in the current version, the same way the program
    // starts.
    Db::openAtStartup(folder);
    {
        QSqlDatabase db = Db::mainConnection();
        run(db, "INSERT INTO packTable (code, name) VALUES ('1', 'Молоко')");
        // All extra rows go into one transaction so thousands of inserts stay fast. Each name is
        // 200 copies of one letter, cycling a to z; for example, i = 27 gives 'b'.
        run(db, "BEGIN");
        for (int i = 0; i < extraRows; ++i)
            run(db, QString("INSERT INTO operatorTable (code, name, pin) VALUES ('%1', '%2', '%1')")
                        .arg(i)
                        .arg(QString(200, QChar('a' + i % 26))));
        run(db, "COMMIT");
    }
    // Closed so the caller finds the file at rest, with nothing holding it.
    Db::closeMainConnection();
}

QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    // An unreadable or missing file gives an empty array, so a comparison still runs instead of
    // failing to open.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}
} // namespace

void TestDatabase::lockedFileIsKeptAndReported_data()
{
    QTest::addColumn<QString>("lockStatement");
    // BEGIN EXCLUSIVE keeps both readers and writers out. BEGIN IMMEDIATE takes SQLite's reserved
    // lock, which only keeps other writers out.
    QTest::newRow("exclusive") << "BEGIN EXCLUSIVE";
    QTest::newRow("writing") << "BEGIN IMMEDIATE";
}

// Another program holding the file must not make start-up take the file for one of another
// version: the file stays byte for byte, the error names it, and no backup appears.
void TestDatabase::lockedFileIsKeptAndReported()
{
    QFETCH(QString, lockStatement);
    makeShopFile(m_folder);
    const QString path = m_folder + "Vesotrek.db";
    const QByteArray before = fileBytes(path);
    {
        // This uses its own name, "other", so the "raw" name stays free and this handle can be
        // removed on its own afterwards.
        QSqlDatabase other = openRaw(path, "other");
        run(other, lockStatement);
        run(other, "SELECT COUNT(*) FROM packTable");
        QString error;
        // If openAtStartup does not throw, error stays empty and the contains checks below fail.
        try {
            Db::openAtStartup(m_folder);
        } catch (const Db::DatabaseUnavailable &e) {
            error = e.text();
        }
        // The path is compared in native form, as the message shows it to the user.
        QVERIFY2(error.contains(QDir::toNativeSeparators(path)), qPrintable(error));
        QVERIFY(error.contains("занят другой программой"));
        QVERIFY(!Db::mainConnection().isOpen());
        QCOMPARE(fileBytes(path), before);
        QCOMPARE(QDir(m_folder).entryList({"*.bak"}, QDir::Files), QStringList());
        // Rolling back releases the lock before the handle closes. The name is removed once the
        // scope has destroyed the QSqlDatabase copy.
        run(other, "ROLLBACK");
        other.close();
    }
    QSqlDatabase::removeDatabase("other");

    // Once the other program lets go, the shop's data are all there.
    QCOMPARE(Db::openAtStartup(m_folder).outcome, Db::StartupDatabase::Outcome::Kept);
    QCOMPARE(scalar(Db::mainConnection(), "SELECT name FROM packTable").toString(), QString("Молоко"));
}

void TestDatabase::damagedFileIsMovedAsideAndRebuilt_data()
{
    QTest::addColumn<QString>("damage");
    // "junk" replaces the file with text. "half" and "tail" cut pages off a valid file. "header"
    // keeps only the first 100 bytes, which is the size of SQLite's file header.
    QTest::newRow("not a database") << "junk";
    QTest::newRow("cut in half") << "half";
    QTest::newRow("last pages cut") << "tail";
    QTest::newRow("header only") << "header";
}

// A damaged file is neither deleted nor used: it is moved aside under the backup name, a new
// file is built, and the user is told where the old one went.
void TestDatabase::damagedFileIsMovedAsideAndRebuilt()
{
    QFETCH(QString, damage);
    const QString path = m_folder + "Vesotrek.db";
    // 3000 rows of about 200 bytes each push the file past 200000 bytes, so cutting off the last
    // 8192 bytes still leaves a large, partly valid file.
    makeShopFile(m_folder, 3000);
    QByteArray bytes = fileBytes(path);
    QVERIFY(bytes.size() > 200000);
    if (damage == "junk")
        bytes = QByteArray("This is a spreadsheet, not a database.\n").repeated(100);
    else if (damage == "half")
        bytes.truncate(bytes.size() / 2);
    else if (damage == "tail")
        bytes.truncate(bytes.size() - 8192);
    else
        bytes.truncate(100);
    {
        // The damaged bytes are written inside a scope, so the file is closed before openAtStartup
        // reads it.
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    }
    Clock::setNowSource([] { return QDateTime(QDate(2024, 3, 1), QTime(8, 0, 0)); });

    const Db::StartupDatabase result = Db::openAtStartup(m_folder);
    QCOMPARE(result.outcome, Db::StartupDatabase::Outcome::DamagedRebuilt);
    QCOMPARE(result.backup, m_folder + "Vesotrek.db.20240301-080000.bak");
    // The backup must hold exactly the damaged bytes, so the file was moved aside and not
    // rewritten.
    QCOMPARE(fileBytes(result.backup), bytes);
    QVERIFY(result.userMessage().contains(QDir::toNativeSeparators(result.backup)));
    const QSqlDatabase db = Db::mainConnection();
    QCOMPARE(Db::readSchemaVersion(db), QString("2"));
    // The goods row and the 3000 operator rows are gone from the new file.
    QCOMPARE(Db::countRows(db, "packTable"), 0);
    QCOMPARE(Db::countRows(db, "operatorTable"), 0);
}

// The window starts a work mode afresh (journal and logs emptied); the command-line tool goes on
// with what the last run left. Both read the folder's settings and write "EnableLog" when absent.
void TestDatabase::workspaceFreshOrContinued_data()
{
    // Columns: whether the second open continues, the expected reportTable row count, and the size
    // of Log.txt afterwards. Continuing keeps the single row and the 4 bytes of "last"; a fresh
    // start gives 0 and 0.
    QTest::addColumn<bool>("continued");
    QTest::addColumn<int>("journalRows");
    QTest::addColumn<qint64>("logBytes");
    QTest::newRow("fresh") << false << 0 << qint64(0);
    QTest::newRow("continue") << true << 1 << qint64(4);
}

void TestDatabase::workspaceFreshOrContinued()
{
    QFETCH(bool, continued);
    QFETCH(int, journalRows);
    QFETCH(qint64, logBytes);
    // The first open is always fresh; it is followed by one journal row and a written log, so the
    // second open has something to keep or clear.
    openWorkspace(WorkMode::DownloadJournal, m_folder, WorkspaceStart::Fresh);
    run(Db::mainConnection(), "INSERT INTO reportTable (id) VALUES (1)");
    Db::closeMainConnection();
    QFile log(m_folder + "Log.txt");
    QVERIFY(log.open(QIODevice::WriteOnly));
    log.write("last");
    log.close();
    // The context is reset to its default, so the second open must fill in mode, folder and
    // settings by itself for the checks below.
    appContext() = AppContext{};

    const Db::StartupDatabase database =
        openWorkspace(WorkMode::DownloadJournal, m_folder, continued ? WorkspaceStart::Continue : WorkspaceStart::Fresh);
    // Neither path makes a backup of an up-to-date file.
    QCOMPARE(database.backup, QString());
    QCOMPARE(appContext().mode, WorkMode::DownloadJournal);
    QCOMPARE(appContext().dataFolder, m_folder);
    QVERIFY(appContext().settings);
    QVERIFY(fileBytes(m_folder + "Settings.ini").contains("EnableLog"));
    QCOMPARE(Db::countRows(Db::mainConnection(), "reportTable"), journalRows);
    QCOMPARE(QFileInfo(m_folder + "Log.txt").size(), logBytes);
}

QTEST_GUILESS_MAIN(TestDatabase)
#include "tst_database.moc"
