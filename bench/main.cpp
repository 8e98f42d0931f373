#include "Bench.h"

#include <QApplication>
#include <QStringList>

#include <cstdio>
#include <sys/resource.h>

std::vector<Bench::Entry> &Bench::registry()
{
    static std::vector<Entry> entries;
    return entries;
}

void Bench::report(const char *name, double value, const char *unit)
{
    std::printf("BENCH %s %.3f %s\n", name, value, unit);
    std::fflush(stdout);
}

double Bench::peakResidentMb()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024.0;
}

int main(int argc, char *argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("VESOTREK_TEST", "1");
    QApplication app(argc, argv);
    QStringList wanted = QApplication::arguments().mid(1);
    int ran = 0;
    for (const Bench::Entry &entry : Bench::registry()) {
        if (!wanted.isEmpty() && !wanted.contains(QLatin1String(entry.name)))
            continue;
        std::fprintf(stderr, "running %s...\n", entry.name);
        entry.run();
        ++ran;
    }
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
