// Start-up with a large journal left in the database from the last run.
#include "Bench.h"

#include "base/DataFolder.h"
#include "db/Database.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QVariant>

namespace {

// Inserts all rows inside one explicit BEGIN/COMMIT, so the 500 000 inserts commit once rather
// than one by one. Each value cycles with i. For i = 305 the row gets second "05", scales "2",
// operator "6", pack "1305", weightGr 505 and weightKg "0,505". taskNumber is bound as an empty
// string, and the limits and tare are fixed literals.
void fillJournal(const QSqlDatabase &db, int rows)
{
    QSqlQuery begin(db);
    begin.exec("BEGIN");
    QSqlQuery insert(db);
    insert.prepare(
        "INSERT INTO reportTable (regId, number, datetime, scalesCode, operatorCode, operatorName, "
        "taskNumber, taskQuantity, packCode, packName, weightGr, minGr, maxGr, tareGr, weightKg, "
        "minKg, maxKg, tareKg) VALUES (?, ?, ?, ?, ?, ?, ?, 0, ?, ?, ?, 490, 510, 10, ?, '0,490', '0,510', '0,010')");
    for (int i = 0; i < rows; ++i) {
        insert.addBindValue(i + 1);
        insert.addBindValue(i + 1);
        insert.addBindValue(QStringLiteral("2024-03-01 08:00:%1").arg(i % 60, 2, 10, QLatin1Char('0')));
        insert.addBindValue(QString::number(1 + i % 4));
        insert.addBindValue(QString::number(1 + i % 300));
        insert.addBindValue(QStringLiteral("Оператор %1").arg(1 + i % 300));
        insert.addBindValue(QString());
        insert.addBindValue(QString::number(1000 + i % 500));
        insert.addBindValue(QStringLiteral("Товар %1").arg(i % 500));
        insert.addBindValue(480 + i % 40);
        insert.addBindValue(QStringLiteral("0,%1").arg(480 + i % 40));
        insert.exec();
    }
    QSqlQuery commit(db);
    commit.exec("COMMIT");
}

// Times the built application as a separate process. LocalAppData in its environment points at the
// temporary root, so it opens the journal filled here, and it runs on the offscreen platform.
double timeOneStart(const QString &root)
{
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("LocalAppData", root);
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("VESOTREK_QUIT_AFTER_START", "1");
    process.setProcessEnvironment(env);
    QElapsedTimer timer;
    timer.start();
    process.start(VESOTREK_APP_PATH, {"-2"});
    // The result of the wait is not checked, so a run longer than 120 s is reported as roughly 120
    // s.
    process.waitForFinished(120000);
    return timer.nsecsElapsed() / 1e9;
}

} // namespace

VESOTREK_BENCHMARK("startup_500k", [] {
    QTemporaryDir dir;
    // Must be set before dataFolderFor, which resolves the data folder under the temporary
    // directory. That same root is later passed to the child.
    qputenv("LocalAppData", QFile::encodeName(dir.path()));
    const QString folder = dataFolderFor(WorkMode::DownloadJournal);
    ensureDataFolder(folder);
    Db::CreateDatabase(folder);
    Db::connectAndCheckVersion(folder);
    fillJournal(Db::mainConnection(), 500000);
    // Closed before the child starts, so every row is committed and this process holds no
    // connection while it is timed.
    Db::closeMainConnection();
    // The process is timed from its start to its end: start-up, the window shown, and shut-down.
    const double seconds = timeOneStart(dir.path());
    Bench::report("startup_500k", seconds, "s");
    // Unset so later benchmarks in this process do not resolve folders under the temporary
    // directory, which is deleted when the lambda ends.
    qunsetenv("LocalAppData");
});
