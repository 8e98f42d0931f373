#pragma once

#include <QSqlDatabase>
#include <QString>

// What the journal export benchmarks share: the 500 000-row journal in a database of a temporary
// folder, and a child process that runs only the export, so its peak memory is measured alone.
namespace JournalExportBench {

inline constexpr int kRows = 500000;

QSqlDatabase openBenchDatabase(const QString &folder, const QString &connection);

// 500 000 registrations from 4 scales, 300 operators and 500 goods, one to ninety seconds apart.
void fillJournal(const QSqlDatabase &db);

struct ChildResult {
    bool ok = false;
    double seconds = 0;   // what the child measured around the export alone
    double peakMb = 0;    // the child's maximum resident size
};

// Builds the journal in a fresh folder, runs `vesotrek-bench <childName>` with the folder in
// VESOTREK_BENCH_FOLDER, and reads back its time and its peak resident memory.
ChildResult runExportInChild(const char *childName);

// In the child: the folder handed over by the parent (empty when run on its own).
QString childFolder();
// In the child: hands the seconds back to the parent.
void reportChildSeconds(const QString &folder, double seconds);

} // namespace JournalExportBench
