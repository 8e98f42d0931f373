#pragma once

#include <QString>

#include <functional>
#include <vector>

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
double peakResidentMb();

struct Registrar {
    Registrar(const char *name, std::function<void()> run) { registry().push_back({name, std::move(run)}); }
};

} // namespace Bench

#define VESOTREK_BENCH_CAT2(a, b) a##b
#define VESOTREK_BENCH_CAT(a, b) VESOTREK_BENCH_CAT2(a, b)
#define VESOTREK_BENCHMARK(name, body) \
    static Bench::Registrar VESOTREK_BENCH_CAT(benchRegistrar, __LINE__)(name, body)
