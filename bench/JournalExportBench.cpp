/*
 * Sets up the journal export benchmarks and runs each export in a child process. The parent
 * creates a database in a temporary folder, fills the 500 000-row journal, then starts this same
 * executable under the child's benchmark name, passing the folder in an environment variable. The
 * child finds the folder with childFolder, runs its export and writes its figures to elapsed.txt
 * with reportChildSeconds. The parent waits for the child with wait4, reads that file into a
 * ChildResult, and calls afterChild before the temporary folder is deleted.
 */
#include "JournalExportBench.h"

#include "Bench.h"

#include "db/Database.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QDateTime>
#include <QFile>
#include <QRandomGenerator>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTimeZone>
#include <QVariant>

#include <algorithm>
#include <cstdio>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

// Declared so spawnChild can hand the parent's whole environment to the child, with the folder
// variable added.
extern char **environ;

namespace JournalExportBench {

QSqlDatabase openBenchDatabase(const QString &folder, const QString &connection)
{
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
    // Uses Db::kFileName, so this opens the same file that Db::CreateDatabase made in that folder.
    db.setDatabaseName(folder + QLatin1String(Db::kFileName));
    if (!db.open())
        qFatal("cannot open the benchmark database");
    return db;
}

void fillJournal(const QSqlDatabase &db)
{
    QSqlDatabase conn = db;
    // A fixed seed makes every run write the same rows, so timings can be compared across runs.
    QRandomGenerator random(20240301);
    // All 500 000 inserts share one transaction, committed only after the last row.
    conn.transaction();
    QSqlQuery insert(conn);
    insert.prepare(QStringLiteral(
        "INSERT INTO reportTable (regId, number, datetime, scalesCode, operatorCode, operatorName, taskNumber, "
        "taskQuantity, packCode, packName, weightGr, minGr, maxGr, tareGr, weightKg, minKg, maxKg, tareKg) "
        "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"));
    // UTC: a local date-time would look the time zone up for every row.
    QDateTime moment(QDate(2024, 3, 1), QTime(8, 0), QTimeZone::utc());
    for (int i = 0; i < kRows; ++i) {
        const int scale = i % 4;
        const int op = int(random.bounded(300));
        const int goods = int(random.bounded(500));
        // For goods 7: minGr 407 and maxGr 437 (odd goods get 10 more). The weight runs from 392
        // to 441, so some rows fall outside their limits.
        const int minGr = 400 + goods;
        const int maxGr = minGr + 20 + (goods % 2) * 10;
        const int weight = minGr - 15 + int(random.bounded(50));
        // bounded(90) gives 0 to 89, so each row comes 1 to 90 seconds after the one before.
        moment = moment.addSecs(1 + random.bounded(90));
        // number is i / 4 + 1, so rows 0 to 3 (one per scale) all get 1. Codes are zero-padded:
        // scale 3 becomes "0004" and goods 7 becomes "000008".
        const QVariantList values{i + 1,
                                  i / 4 + 1,
                                  moment.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")),
                                  QStringLiteral("%1").arg(scale + 1, 4, 10, QLatin1Char('0')),
                                  QString::number(op + 1),
                                  QStringLiteral("Оператор номер %1").arg(op + 1),
                                  QStringLiteral("T-%1").arg(goods % 40),
                                  100 + goods % 7,
                                  QStringLiteral("%1").arg(goods + 1, 6, 10, QLatin1Char('0')),
                                  QStringLiteral("Товар фасованный номер %1").arg(goods + 1),
                                  weight,
                                  minGr,
                                  maxGr,
                                  5,
                                  QString(),
                                  QString(),
                                  QString(),
                                  QString()};
        // Values bind by position, so the list order must match the 18 columns of the INSERT.
        for (int v = 0; v < values.size(); ++v)
            insert.bindValue(v, values.at(v));
        if (!insert.exec())
            qFatal("insert failed: %s", qPrintable(insert.lastError().text()));
    }
    conn.commit();
}

QString childFolder()
{
    return qEnvironmentVariable("VESOTREK_BENCH_FOLDER");
}

void reportChildSeconds(const QString &folder, double seconds, double cpuSeconds, double privatePeakMb)
{
    // Four space-separated numbers, in the order runExportInChild splits them. If the file cannot
    // be opened, nothing is written and the parent reports a failed child.
    QFile out(folder + QStringLiteral("elapsed.txt"));
    if (out.open(QIODevice::WriteOnly))
        out.write(QByteArray::number(seconds, 'f', 3) + ' ' + QByteArray::number(cpuSeconds, 'f', 3) + ' '
                  + QByteArray::number(Bench::peakResidentMb(), 'f', 1) + ' '
                  + QByteArray::number(privatePeakMb, 'f', 1));
}

double plainBufferedWrite(const QString &folder, const QByteArray &bytes, bool durable)
{
    const QByteArray path = QFile::encodeName(folder + QStringLiteral("plain-write.bin"));
    // Removes any leftover file first. The timer starts before fopen, so creating the file is
    // counted.
    QFile::remove(QString::fromLocal8Bit(path));
    QElapsedTimer timer;
    timer.start();
    FILE *file = std::fopen(path.constData(), "wb");
    if (!file)
        return 0;
    constexpr qsizetype kPiece = 64 * 1024;
    // Writes 64 KB pieces with a shorter last one: 150 000 bytes go out as 65 536, 65 536 and 18
    // 928.
    for (qsizetype at = 0; at < bytes.size(); at += kPiece)
        std::fwrite(bytes.constData() + at, 1, size_t(std::min(kPiece, bytes.size() - at)), file);
    if (durable) {
        // fflush hands the stdio buffer to the kernel first; otherwise fsync would miss the
        // buffered tail.
        std::fflush(file);
        ::fsync(::fileno(file));
    }
    std::fclose(file);
    const double seconds = timer.nsecsElapsed() / 1e9;
    // The removal happens after the timing, so it is not measured.
    QFile::remove(QString::fromLocal8Bit(path));
    return seconds;
}

int spawnChild(const char *childName, const QString &folder, rusage *usage)
{
    const QByteArray program = QFile::encodeName(QCoreApplication::applicationFilePath());
    const QByteArray folderVar = "VESOTREK_BENCH_FOLDER=" + QFile::encodeName(folder);
    std::vector<char *> env;
    for (char **e = environ; *e; ++e)
        env.push_back(*e);
    env.push_back(const_cast<char *>(folderVar.constData()));
    env.push_back(nullptr);
    // argv[1] is the benchmark name that the child executable runs.
    char *argv[] = {const_cast<char *>(program.constData()), const_cast<char *>(childName), nullptr};
    pid_t pid = 0;
    if (posix_spawn(&pid, program.constData(), nullptr, nullptr, argv, env.data()) != 0)
        qFatal("cannot start the child benchmark");
    int status = 0;
    // Blocks until the child exits and fills usage with the child's own resource use.
    wait4(pid, &status, 0, usage);
    return status;
}

ChildResult runExportInChild(const char *childName, const std::function<void(const QString &folder)> &afterChild)
{
    ChildResult result;
    QTemporaryDir dir;
    const QString folder = dir.path() + QLatin1Char('/');
    Db::CreateDatabase(folder);
    {
        QSqlDatabase db = openBenchDatabase(folder, QStringLiteral("bench-parent"));
        fillJournal(db);
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("bench-parent"));

    rusage usage{};
    const int status = spawnChild(childName, folder, &usage);
    QFile elapsed(folder + QStringLiteral("elapsed.txt"));
    // A crashed child, a non-zero exit or a missing elapsed.txt each give ok false.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || !elapsed.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "the export child %s failed\n", childName);
        return result;
    }
    std::fprintf(stderr, "%s: the whole child %.1f s user, %.1f s system\n", childName,
                 usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6,
                 usage.ru_stime.tv_sec + usage.ru_stime.tv_usec / 1e6);
    const QList<QByteArray> times = elapsed.readAll().split(' ');
    result.ok = true;
    // A missing field reads as 0, because value() returns an empty array for it.
    result.seconds = times.value(0).toDouble();
    result.cpuSeconds = times.value(1).toDouble();
    result.peakMb = times.value(2).toDouble(); // the child's own peak, not wait4's (see peakResidentMb)
    result.privatePeakMb = times.value(3).toDouble();
    // Runs while dir still exists; the folder is deleted only when this function returns.
    if (afterChild)
        afterChild(folder);
    return result;
}

} // namespace JournalExportBench
