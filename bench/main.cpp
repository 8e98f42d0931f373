/*
 * Runs registered benchmarks and supplies the helpers they measure with: a registry of named
 * entries, a printer for result lines, readers of peak memory, a wall and processor stopwatch, and
 * an on-screen progress window. main starts an offscreen Qt application and runs each entry whose
 * name is on the command line, or every entry when no names are given. When nothing ran, it lists
 * the known names and exits with 1. Results go to stdout as "BENCH name value unit" lines, and
 * progress notes go to stderr. PrivatePeak samples private memory on a thread of its own, from its
 * construction until its destruction.
 */
#include "Bench.h"

#include "base/ui/ProgressPanel.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QStringList>
#include <QWidget>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <sys/resource.h>

// A function-local static is built on the first call, so it exists whenever a registration reaches
// it, whatever order the files are initialised in.
std::vector<Bench::Entry> &Bench::registry()
{
    static std::vector<Entry> entries;
    return entries;
}

void Bench::report(const char *name, double value, const char *unit)
{
    // The flush puts each result through a pipe before the next benchmark starts, so a later crash
    // loses none of the results already printed.
    std::printf("BENCH %s %.3f %s\n", name, value, unit);
    std::fflush(stdout);
}

namespace {
// A "<field>: <n> kB" line of /proc/self/status; -1 where there is none.
long statusKb(const char *field)
{
    // The scanf format is built as "<field>: %ld kB", and its space matches any run of blanks:
    // "VmHWM:    52340 kB" gives 52340. The first matching line ends the scan, and kb stays -1
    // when the file cannot be opened or no line matches.
    long kb = -1;
    if (FILE *status = std::fopen("/proc/self/status", "r")) {
        const std::string format = std::string(field) + ": %ld kB";
        char line[256];
        while (std::fgets(line, sizeof line, status))
            if (std::sscanf(line, format.c_str(), &kb) == 1)
                break;
        std::fclose(status);
    }
    return kb;
}
} // namespace

double Bench::peakResidentMb()
{
    // The kernel's high-water mark is read first. ru_maxrss is the fallback when /proc gives
    // nothing, and Linux reports it in kilobytes too, so 52340 kB becomes about 51.1 MB either
    // way.
    if (const long kb = statusKb("VmHWM"); kb >= 0)
        return kb / 1024.0;
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024.0;
}

namespace {
long privateResidentKb()
{
    // A missing field counts as 0 rather than -1, so it can never lower the running maximum it is
    // compared against.
    return std::max(0L, statusKb("RssAnon"));
}
} // namespace

struct Bench::PrivatePeak::Sampler {
    std::atomic<bool> stop{false};
    std::atomic<long> peakKb{0};
    std::thread thread;
};

Bench::PrivatePeak::PrivatePeak() : m_sampler(std::make_unique<Sampler>())
{
    Sampler *sampler = m_sampler.get();
    // The first reading is taken before the thread starts, so mb() has a value even if the thread
    // has not yet run once.
    sampler->peakKb = privateResidentKb();
    // The lambda captures the Sampler, which the unique_ptr keeps at one address for the thread's
    // whole life. It samples once a millisecond, so a peak that lasts less than that can be
    // missed.
    sampler->thread = std::thread([sampler] {
        while (!sampler->stop) {
            sampler->peakKb = std::max(sampler->peakKb.load(), privateResidentKb());
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
}

Bench::PrivatePeak::~PrivatePeak()
{
    // The stop flag must be set before join, because the loop only ends when it sees the flag;
    // without it join would wait forever.
    m_sampler->stop = true;
    m_sampler->thread.join();
}

double Bench::PrivatePeak::mb() const
{
    // One last reading is taken here, so growth since the thread's latest sample is still counted.
    return std::max(m_sampler->peakKb.load(), privateResidentKb()) / 1024.0;
}

double Bench::processorSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    // The result is user plus system time for the whole process, so the sampler thread's work is
    // included.
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
           + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

namespace {
qint64 monotonicNs()
{
    // The clock starts on the first call and is shared by every stopwatch, so only differences
    // between readings mean anything.
    static QElapsedTimer clock = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return clock.nsecsElapsed();
}
} // namespace

Bench::Stopwatch::Stopwatch() : m_startNs(monotonicNs()), m_startCpu(processorSeconds()) {}
double Bench::Stopwatch::wall() const
{
    return double(monotonicNs() - m_startNs) / 1e9;
}
double Bench::Stopwatch::processor() const
{
    return processorSeconds() - m_startCpu;
}

void Bench::Stopwatch::report(const char *name) const
{
    // Both values are read before either is printed, so the printing is not part of the
    // measurement. For the name "load", the lines are "load" and "load_cpu".
    const double w = wall(), p = processor();
    Bench::report(name, w, "s");
    Bench::report((std::string(name) + "_cpu").c_str(), p, "s");
}

void Bench::reportRatio(const char *name, const char *yardstick, double ratio)
{
    // For example, name "fill", yardstick "baseline" and ratio 2.5 print "BENCH fill_vs_baseline
    // 2.500 x".
    Bench::report((std::string(name) + "_vs_" + yardstick).c_str(), ratio, "x");
}

Bench::WindowProgress::WindowProgress() : m_window(std::make_unique<QWidget>())
{
    // The page widget covers the whole window and becomes the panel's parent. processEvents lets
    // the window be shown before the timed work begins.
    m_window->resize(1024, 700);
    auto *pages = new QWidget(m_window.get());
    pages->setGeometry(0, 0, 1024, 700);
    m_panel = new ProgressPanel(pages, m_window.get());
    m_window->show();
    QCoreApplication::processEvents();
}

Bench::WindowProgress::~WindowProgress() = default;

int main(int argc, char *argv[])
{
    // The platform is chosen when QApplication is constructed, so the variable has to be set
    // first; offscreen lets the benchmarks run with no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("VESOTREK_TEST", "1");
    QApplication app(argc, argv);
    // Arguments after the program's own name are benchmark names; an empty list means all of them.
    QStringList wanted = QApplication::arguments().mid(1);
    int ran = 0;
    for (const Bench::Entry &entry : Bench::registry()) {
        if (!wanted.isEmpty() && !wanted.contains(QLatin1String(entry.name)))
            continue;
        std::fprintf(stderr, "running %s...\n", entry.name);
        entry.run();
        ++ran;
    }
    // The count is also 0 when the registry is empty; in that case the "known:" list comes out
    // empty.
    if (ran == 0) {
        std::fprintf(stderr, "no benchmark named:");
        for (const QString &name : wanted)
            std::fprintf(stderr, " %s", qPrintable(name));
        std::fprintf(stderr, "\nknown:");
        for (const Bench::Entry &entry : Bench::registry())
            std::fprintf(stderr, " %s", entry.name);
        std::fprintf(stderr, "\n");
        return 1;
    }
    return 0;
}
