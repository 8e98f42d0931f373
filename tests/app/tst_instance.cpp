// One process per work mode, tested with real processes of the program.
#include "TestSupport.h"

#include "app/DataFolder.h"
#include "app/InstanceLock.h"

#include <QProcess>
#include <QTest>

#include <csignal>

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
    process.setProcessEnvironment(env);
    process.start(VESOTREK_APP_PATH, {mode});
    QVERIFY(process.waitForStarted());
}

void TestInstance::sameModeRefusedOtherModeAccepted()
{
    TempAppData tmp;
    QProcess holder;
    startHolder(holder, "-1", tmp);
    const QString folder = dataFolderFor(WorkMode::UploadGoods);
    // Wait until the running program holds its lock.
    QTRY_VERIFY_WITH_TIMEOUT(InstanceLock().isAlreadyRunning(folder, "GoodsUpload"), 20000);

    // A second program of the same mode shows the message and ends without touching the folder.
    QProcess second;
    QProcessEnvironment env = holder.processEnvironment();
    env.insert("VESOTREK_TEST", "1");
    second.setProcessEnvironment(env);
    const QDateTime settingsBefore = QFileInfo(folder + "Settings.ini").lastModified();
    second.start(VESOTREK_APP_PATH, {"-1"});
    QVERIFY(second.waitForFinished(20000));
    QCOMPARE(second.exitCode(), 1);
    QVERIFY(second.readAllStandardError().contains("Программа уже запущена"));
    QCOMPARE(QFileInfo(folder + "Settings.ini").lastModified(), settingsBefore);

    // Another mode starts normally beside it.
    QProcess other;
    env.insert("VESOTREK_QUIT_AFTER_START", "1");
    other.setProcessEnvironment(env);
    other.start(VESOTREK_APP_PATH, {"-4"});
    QVERIFY(other.waitForFinished(20000));
    QCOMPARE(other.exitCode(), 0);

    holder.kill();
    holder.waitForFinished();
}

void TestInstance::lockOfAKilledProcessIsReleased()
{
    TempAppData tmp;
    QProcess holder;
    startHolder(holder, "-6", tmp);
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
