// One process per work mode, tested with real processes of the program.
#include "TestSupport.h"

#include "base/DataFolder.h"
#include "base/InstanceLock.h"

#include <QProcess>
#include <QScopeGuard>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTest>

#include <csignal>

namespace {
bool hasVersionRow(const QString &folder)
{
    bool found = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "peek");
        db.setDatabaseName(folder + "Vesotrek.db");
        db.setConnectOptions("QSQLITE_OPEN_READONLY;QSQLITE_BUSY_TIMEOUT=0");
        if (QFile::exists(folder + "Vesotrek.db") && db.open()) {
            QSqlQuery query("SELECT COUNT(*) FROM systemSettings", db);
            found = query.next() && query.value(0).toInt() == 1;
            db.close();
        }
    }
    QSqlDatabase::removeDatabase("peek");
    return found;
}
} // namespace

class TestInstance : public QObject
{
    Q_OBJECT
private slots:
    void sameModeRefusedOtherModeAccepted();
    void lockOfAKilledProcessIsReleased();

private:
    void startHolder(QProcess &process, const QString &mode, const TempAppData &tmp);
};

void TestInstance::startHolder(QProcess &process, const QString &mode, const TempAppData &tmp)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("LocalAppData", tmp.root());
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("VESOTREK_TEST", "1"); // a box would be answered, never left waiting
    process.setProcessEnvironment(env);
    process.start(VESOTREK_APP_PATH, {mode});
    QVERIFY(process.waitForStarted());
}

void TestInstance::sameModeRefusedOtherModeAccepted()
{
    TempAppData tmp;
    QProcess holder;
    startHolder(holder, "-1", tmp);
    const auto stopHolder = qScopeGuard([&] {
        holder.kill();
        holder.waitForFinished();
    });
    const QString folder = dataFolderFor(WorkMode::UploadGoods);
    // Wait until the running program holds its lock.
    QTRY_VERIFY_WITH_TIMEOUT(InstanceLock().isAlreadyRunning(folder, "GoodsUpload"), 20000);

    // A second program of the same mode shows the message and ends without touching the folder.
    QProcess second;
    QProcessEnvironment env = holder.processEnvironment();
    env.insert("VESOTREK_TEST", "1");
    second.setProcessEnvironment(env);
    // Once the holder has finished its start-up (its logs emptied long before the version row is
    // written), a mark in its log shows whether the second program touched the folder.
    QTRY_VERIFY_WITH_TIMEOUT(hasVersionRow(folder), 20000);
    {
        QFile log(folder + "Log.txt");
        QVERIFY(log.open(QIODevice::WriteOnly));
        log.write("mark");
    }
    second.start(VESOTREK_APP_PATH, {"-1"});
    QVERIFY(second.waitForFinished(20000));
    QCOMPARE(second.exitCode(), 1);
    QVERIFY(second.readAllStandardError().contains("Программа уже запущена"));
    QFile log(folder + "Log.txt");
    QVERIFY(log.open(QIODevice::ReadOnly));
    QCOMPARE(log.readAll(), QByteArray("mark"));

    // Another mode starts normally beside it.
    QProcess other;
    env.insert("VESOTREK_QUIT_AFTER_START", "1");
    other.setProcessEnvironment(env);
    other.start(VESOTREK_APP_PATH, {"-4"});
    QVERIFY(other.waitForFinished(20000));
    QCOMPARE(other.exitCode(), 0);
}

void TestInstance::lockOfAKilledProcessIsReleased()
{
    TempAppData tmp;
    QProcess holder;
    startHolder(holder, "-6", tmp);
    const auto stopHolder = qScopeGuard([&] {
        holder.kill();
        holder.waitForFinished();
    });
    const QString folder = dataFolderFor(WorkMode::UploadOperators);
    QTRY_VERIFY_WITH_TIMEOUT(InstanceLock().isAlreadyRunning(folder, "OperatorsUpload"), 20000);
    ::kill(pid_t(holder.processId()), SIGKILL);
    QVERIFY(holder.waitForFinished());
    InstanceLock lock;
    QVERIFY(!lock.isAlreadyRunning(folder, "OperatorsUpload"));
    // While this process holds it, a second holder is refused.
    QVERIFY(InstanceLock().isAlreadyRunning(folder, "OperatorsUpload"));
}

QTEST_GUILESS_MAIN(TestInstance)
#include "tst_instance.moc"
