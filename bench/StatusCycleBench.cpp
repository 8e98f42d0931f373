// One status poll cycle over 250 simulated scales on loopback, in the real window (work mode 5),
// with the longest pause of the window's event loop during the cycle as the measure of how
// responsive it stayed.
#include "Bench.h"

#include "base/AppContext.h"
#include "base/DataFolder.h"
#include "shell/MainForm.h"
#include "db/Database.h"
#include "scales/StatusPoll.h"
#include "scales/ui/StatusPage.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTimer>
#include <QVariant>

#include <algorithm>
#include <cstdio>

namespace {

constexpr int kScales = 250;

// Starts the simulator over that range without UDP. It reads standard output until "READY"
// appears, 20 s pass or the process stops. It returns false when no simulator path was built in.
bool startFleet(QProcess &fleet)
{
    const QString program = QStringLiteral(VESOTREK_SCALE_SIM_PATH);
    if (program.isEmpty())
        return false;
    fleet.start(program,
                {QStringLiteral("--fleet"), QStringLiteral("127.0.1.1-127.0.1.250"), QStringLiteral("--no-udp")});
    if (!fleet.waitForStarted(10000))
        return false;
    QByteArray out;
    QElapsedTimer waited;
    waited.start();
    // Output is collected across reads, because "READY" may arrive split or after other text.
    while (!out.contains("READY") && waited.elapsed() < 20000 && fleet.state() == QProcess::Running) {
        fleet.waitForReadyRead(200);
        out += fleet.readAllStandardOutput();
    }
    return out.contains("READY");
}

// Runs one cycle from the refresh to its end; gives its seconds and the longest event-loop gap.
std::pair<double, double> timeOneCycle(StatusPage *page)
{
    StatusPoller *poller = page->poller();
    QEventLoop loop;
    // The local loop ends when the poller reports the cycle finished.
    QObject::connect(poller, &StatusPoller::cycleFinished, &loop, &QEventLoop::quit);
    QElapsedTimer sinceTick;
    double longestGapMs = 0;
    QTimer ticker;
    // The 2 ms ticker records the time since its last tick. A tick arriving after 40 ms means the
    // event loop was blocked about 40 ms, and the largest such gap is kept.
    ticker.setInterval(2);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        longestGapMs = std::max(longestGapMs, sinceTick.nsecsElapsed() / 1e6);
        sinceTick.restart();
    });
    QElapsedTimer cycle;
    cycle.start();
    // Started before the refresh click, so time blocked inside the click handler itself counts as
    // a gap.
    sinceTick.start();
    ticker.start();
    QElapsedTimer click;
    click.start();
    page->ScalesStatusRefreshButtonClick();
    if (qEnvironmentVariableIsSet("VESOTREK_BENCH_DETAIL"))
        std::fprintf(stderr, "  the refresh itself: %.1f ms\n", click.nsecsElapsed() / 1e6);
    // The loop is entered only while a cycle is running. A cycle that already ended has emitted
    // its signal, so exec would then never return.
    if (poller->cycleRunning())
        loop.exec();
    const double seconds = cycle.nsecsElapsed() / 1e9;
    ticker.stop();
    return {seconds, longestGapMs};
}

void runStatusCycleBench()
{
    QProcess fleet;
    if (!startFleet(fleet)) {
        std::fprintf(stderr, "status_cycle_250: the simulated fleet did not start\n");
        return;
    }
    QTemporaryDir dir;
    // Saved so it can be restored after the window is gone.
    const QByteArray previous = qgetenv("LocalAppData");
    qputenv("LocalAppData", QFile::encodeName(dir.path()));
    const QString folder = dataFolderFor(WorkMode::ScalesStatus);
    ensureDataFolder(folder);
    Db::CreateDatabase(folder);
    Db::connectAndCheckVersion(folder);
    {
        QSqlQuery insert(Db::mainConnection());
        // Each scale is inserted unused and marked with the offline status text, at
        // 127.0.1.i:5001.
        insert.prepare(QStringLiteral("INSERT INTO scales (used, usedForRegs, connection, name, isOnline) "
                                      "VALUES (0, 0, ?, ?, 'Не в сети')"));
        for (int i = 1; i <= kScales; ++i) {
            insert.addBindValue(QStringLiteral("127.0.1.%1:5001").arg(i));
            insert.addBindValue(QStringLiteral("Линия %1").arg(i));
            insert.exec();
        }
    }
    // Closed before the window starts up and opens the database itself.
    Db::closeMainConnection();
    {
        TMainForm window({QStringLiteral("vesotrek"), QStringLiteral("-5")});
        window.runStartup();
        window.show();
        StatusPage *page = window.statusPage();
        // The start-up cycle warms the connections' first use up.
        QElapsedTimer warm;
        warm.start();
        // Lets the start-up cycle finish for up to 30 s, handling events in 10 ms slices, so the
        // timed cycles do not overlap it.
        while (page->poller()->cycleRunning() && warm.elapsed() < 30000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);

        std::vector<double> seconds;
        double worstGap = 0;
        for (int run = 0; run < 3; ++run) {
            const auto [s, gap] = timeOneCycle(page);
            std::fprintf(stderr, "  cycle %d: %.3f s, longest pause %.1f ms\n", run + 1, s, gap);
            seconds.push_back(s);
            worstGap = std::max(worstGap, gap);
        }
        // With three runs, seconds[1] after sorting is the median: 1.2, 0.9 and 1.0 report 1.0.
        std::sort(seconds.begin(), seconds.end());
        const int online = [] {
            QSqlQuery q(QStringLiteral("SELECT COUNT(*) FROM scales WHERE isOnline = 'В сети'"), Db::mainConnection());
            // Returns -1 when the count query yields no row.
            return q.next() ? q.value(0).toInt() : -1;
        }();
        // Only warns; the figures are still reported when some scales did not answer.
        if (online != kScales)
            std::fprintf(stderr, "status_cycle_250: only %d of %d scales answered\n", online, kScales);
        Bench::report("status_cycle_250", seconds[1], "s");
        Bench::report("status_cycle_250_longest_pause", worstGap, "ms");
        window.close();
    }
    fleet.kill();
    fleet.waitForFinished(5000);
    qputenv("LocalAppData", previous);
    // Cleared because this window ran its start-up in the shared app context, which later
    // benchmarks in this process see.
    appContext().startupDone = false;
}

} // namespace

VESOTREK_BENCHMARK("status_cycle_250", runStatusCycleBench);
