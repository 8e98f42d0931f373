#pragma once

#include <QString>

#include <functional>
#include <memory>
#include <vector>

class QWidget;
class ProgressPanel;

// Benchmarks register themselves by name; `vesotrek-bench [name ...]` runs all or the named ones.
// Every figure is printed as "BENCH <name> <value> <unit>".
namespace Bench {

struct Entry {
    const char *name;
    std::function<void()> run;
};

std::vector<Entry> &registry();
void report(const char *name, double value, const char *unit);

// Peak resident memory of the process so far, in MB (for benchmarks run in a child process).
// The process's own high-water mark (VmHWM): getrusage and wait4 carry over the parent's peak
// into a child started by posix_spawn, which shares the parent's memory until it runs the program.
double peakResidentMb();

// The most private memory (anonymous pages: heap, stacks) the process held while it lived,
// sampled every millisecond on a thread of its own. Unlike the resident peak it leaves out file
// pages mapped into the process, such as a database read through a memory map, which are the
// system's page cache and shared with it.
class PrivatePeak
{
public:
    PrivatePeak();
    ~PrivatePeak();
    double mb() const;

private:
    struct Sampler;
    std::unique_ptr<Sampler> m_sampler;
};

// Processor time (user and system) of the process so far, in seconds.
double processorSeconds();

// Measures wall and processor time from its start.
class Stopwatch
{
public:
    Stopwatch();
    double wall() const;
    double processor() const;
    // Prints "BENCH <name> <wall> s" and "BENCH <name>_cpu <processor> s".
    void report(const char *name) const;

private:
    qint64 m_startNs;
    double m_startCpu;
};

// Prints "BENCH <name>_vs_<yardstick> <ratio> x".
void reportRatio(const char *name, const char *yardstick, double ratio);

// The window's own progress panel on an offscreen window: what the user watches while the
// program works, each step letting the window handle its events.
class WindowProgress
{
public:
    WindowProgress();
    ~WindowProgress();
    ProgressPanel &panel() { return *m_panel; }

private:
    std::unique_ptr<QWidget> m_window;
    ProgressPanel *m_panel;
};

struct Registrar {
    Registrar(const char *name, std::function<void()> run) { registry().push_back({name, std::move(run)}); }
};

} // namespace Bench

#define VESOTREK_BENCH_CAT2(a, b) a##b
#define VESOTREK_BENCH_CAT(a, b) VESOTREK_BENCH_CAT2(a, b)
#define VESOTREK_BENCHMARK(name, body) static Bench::Registrar VESOTREK_BENCH_CAT(benchRegistrar, __LINE__)(name, body)
