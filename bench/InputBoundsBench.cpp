// Hostile inputs on the command line, the path a nightly job waits for: workbooks that unpack to
// far more than they hold, a sheet declaring the whole sheet, and a scale that sends its journal a
// byte at a time. Each run is a child process measured by /usr/bin/time, so its peak memory is
// its own and not the benchmark's. Beside the workbooks stands a plain journal workbook imported
// the same way; beside the dribbling scale, the deadline it is given.
#include "Bench.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextStream>

#include <algorithm>
#include <cstdio>

namespace {

const QString kFixtures = QStringLiteral(VESOTREK_FIXTURES "/spreadsheets");

struct ChildRun {
    bool ran = false;
    int code = -1;
    double wall = 0, processor = 0, peakMb = 0;
    QString err;
};

// Runs the command-line tool under /usr/bin/time with its own LocalAppData.
ChildRun runCli(const QString &appData, const QStringList &args, int timeoutMs = 600000)
{
    QTemporaryDir scratch;
    const QString timing = scratch.filePath(QStringLiteral("time.txt"));
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("LocalAppData"), appData);
    process.setProcessEnvironment(env);
    process.start(QStringLiteral("/usr/bin/time"),
                  QStringList{QStringLiteral("-f"), QStringLiteral("%e %U %S %M"), QStringLiteral("-o"), timing,
                              QStringLiteral(VESOTREK_CLI_PATH)}
                      + args);
    ChildRun run;
    if (!process.waitForStarted() || !process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished();
        run.err = QStringLiteral("did not finish");
        return run;
    }
    run.code = process.exitCode();
    run.err = QString::fromUtf8(process.readAllStandardError()).trimmed();
    QFile file(timing);
    if (!file.open(QIODevice::ReadOnly))
        return run;
    // The last line: earlier ones are time's own notes ("Command exited with non-zero status").
    const QStringList lines = QString::fromUtf8(file.readAll()).trimmed().split(QLatin1Char('\n'));
    const QStringList fields = lines.last().split(QLatin1Char(' '));
    if (fields.size() != 4)
        return run;
    run.ran = true;
    run.wall = fields[0].toDouble();
    run.processor = fields[1].toDouble() + fields[2].toDouble();
    run.peakMb = fields[3].toDouble() / 1024.0;
    return run;
}

void reportRun(const std::string &name, const ChildRun &run)
{
    Bench::report(name.c_str(), run.wall, "s");
    Bench::report((name + "_cpu").c_str(), run.processor, "s");
    Bench::report((name + "_peak").c_str(), run.peakMb, "MB");
}

QString firstLine(const QString &text)
{
    return text.section(QLatin1Char('\n'), 0, 0).left(200);
}

// The bombs at the sizes the hostile files had: one payload of `bytes` each, made by the
// fixtures' own generator (bombs.py SIZE FOLDER).
bool makeBombs(qint64 bytes, const QString &folder)
{
    QProcess python;
    python.setWorkingDirectory(kFixtures);
    python.start(QStringLiteral("/usr/bin/python3"),
                 {kFixtures + QStringLiteral("/bombs.py"), QString::number(bytes), folder});
    if (!python.waitForFinished(1800000) || python.exitCode() != 0) {
        std::fprintf(stderr, "bombs.py failed: %s\n", python.readAllStandardError().constData());
        return false;
    }
    return true;
}

void runWorkbookBombsBench()
{
    QTemporaryDir appData, bombs, comments;
    std::fprintf(stderr, "  making the 1 GiB bombs...\n");
    if (!makeBombs(qint64(1) << 30, bombs.path()) || !makeBombs(qint64(64) << 20, comments.path()))
        return;
    const auto import = [&](const QString &path) {
        return runCli(appData.path(), {QStringLiteral("import"), path, QStringLiteral("--mode"), QStringLiteral("3"),
                                       QStringLiteral("--quiet")});
    };
    // The yardstick: a journal workbook that is what it says it is, through the same command.
    const ChildRun plain = import(kFixtures + QStringLiteral("/journal_valid.xlsx"));
    if (!plain.ran || plain.code != 0) {
        std::fprintf(stderr, "the plain workbook was not imported (%d): %s\n", plain.code, qPrintable(plain.err));
        return;
    }
    reportRun("import_plain_workbook", plain);

    struct Case {
        const char *name;
        QString path;
    };
    const QList<Case> cases{
        {"bomb_cell_1g", bombs.filePath(QStringLiteral("bomb_cell.xlsx"))},
        {"bomb_blanks_1g", bombs.filePath(QStringLiteral("bomb_blanks.xlsx"))},
        {"bomb_attribute_1g", bombs.filePath(QStringLiteral("bomb_attribute.xlsx"))},
        {"bomb_comment_1g", bombs.filePath(QStringLiteral("bomb_comment.xlsx"))},
        {"bomb_comment_64m", comments.filePath(QStringLiteral("bomb_comment.xlsx"))},
        {"bomb_forged_size", kFixtures + QStringLiteral("/bomb_forged_size.xlsx")},
        {"wide_dimension", kFixtures + QStringLiteral("/wide_dimension.xlsx")},
    };
    for (const Case &c : cases) {
        const ChildRun run = import(c.path);
        if (!run.ran) {
            std::fprintf(stderr, "%s: %s\n", c.name, qPrintable(run.err));
            continue;
        }
        std::fprintf(stderr, "  %s (%.1f KB): exit %d, %s\n", c.name, QFileInfo(c.path).size() / 1024.0, run.code,
                     qPrintable(firstLine(run.err)));
        reportRun(c.name, run);
        Bench::reportRatio((std::string(c.name) + "_peak").c_str(), "plain_workbook", run.peakMb / plain.peakMb);
        Bench::reportRatio((std::string(c.name) + "_cpu").c_str(), "plain_workbook",
                           run.processor / std::max(plain.processor, 0.01));
    }
}

// A scale that sends each journal page a byte every 20 ms, with a deadline of 5 s per scale.
void runDribblingScaleBench()
{
    constexpr int kDeadlineSeconds = 5;
    QTemporaryDir appData;
    QProcess sim;
    struct Stop {
        QProcess &process;
        ~Stop()
        {
            process.kill();
            process.waitForFinished();
        }
    } stop{sim};
    const QString address = QStringLiteral("127.0.0.213");
    sim.start(QStringLiteral(VESOTREK_SCALE_SIM_PATH),
              {QStringLiteral("--address"), address, QStringLiteral("--port"), QStringLiteral("5001"),
               QStringLiteral("--no-udp"), QStringLiteral("--journal"), QStringLiteral("700"),
               QStringLiteral("--drip-for"), QStringLiteral("get_reportTable=20")});
    sim.waitForStarted(10000);
    QByteArray out;
    QElapsedTimer waited;
    waited.start();
    while (!out.contains("READY") && waited.elapsed() < 20000 && sim.state() == QProcess::Running) {
        sim.waitForReadyRead(200);
        out += sim.readAllStandardOutput();
    }
    if (!out.contains("READY")) {
        std::fprintf(stderr, "the simulated scale did not start\n");
        return;
    }
    const ChildRun added = runCli(appData.path(), {QStringLiteral("scales"), QStringLiteral("add"), address,
                                                   QStringLiteral("--mode"), QStringLiteral("0")});
    if (added.code != 0) {
        std::fprintf(stderr, "scales add failed: %s\n", qPrintable(added.err));
        return;
    }
    // The download's own settings file, in the mode's data folder the tool just made.
    const QStringList folders =
        QDir(appData.path() + QStringLiteral("/Lintor/Vesotrek")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &folder : folders) {
        QFile ini(appData.path() + QStringLiteral("/Lintor/Vesotrek/") + folder + QStringLiteral("/Settings.ini"));
        if (!ini.open(QIODevice::Append))
            continue;
        QTextStream(&ini) << "\n[Download]\nScaleDeadlineSeconds=" << kDeadlineSeconds << "\n";
    }
    const ChildRun run = runCli(appData.path(), {QStringLiteral("download"), QStringLiteral("--from"),
                                                 QStringLiteral("2024-03-01 00:00:00"), QStringLiteral("--to"),
                                                 QStringLiteral("2024-03-31 00:00:00"), QStringLiteral("--scales"),
                                                 QStringLiteral("all"), QStringLiteral("--mode"), QStringLiteral("0")});
    std::fprintf(stderr, "  download: exit %d, %s\n", run.code, qPrintable(firstLine(run.err)));
    if (!run.ran || !run.err.contains(QStringLiteral("ScaleDeadlineSeconds"))) {
        std::fprintf(stderr, "the dribbling scale was not given up at its deadline\n");
        return;
    }
    reportRun("download_dribbling_scale", run);
    Bench::reportRatio("download_dribbling_scale", "deadline", run.wall / kDeadlineSeconds);
}

} // namespace

VESOTREK_BENCHMARK("workbook_bombs", runWorkbookBombsBench);
VESOTREK_BENCHMARK("download_dribbling_scale", runDribblingScaleBench);
