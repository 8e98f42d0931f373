#pragma once

// The "journal-500k" workload: registrations from several scales in journal pages of 500, with
// operators and goods (two limit pairs each), text date-times one to ninety seconds apart.
// Used by the import, report, export and start-up benchmarks.

#include <QSqlDatabase>
#include <QString>

namespace Journal500k {

struct Shape {
    int registrations = 500000;
    int pageSize = 500;
    int scales = 4;
    int operators = 300;
    int goods = 500; // each with two limit pairs
};

// Writes the journal pages "reportTable<n>.json" (UTF-8, no byte-order mark) into a data folder
// ending with '/'. Returns the number of files written.
int writeJournalPages(const QString &dataFolder, const Shape &shape = {});

// Fills reportTable, regsPackTable and regsOperatorTable directly with the same registrations,
// as an import of those pages leaves them (the tables are emptied first).
void fillJournalTables(const QSqlDatabase &db, const Shape &shape = {});

// The store's floor: the same rows as an import of the pages leaves (journal and lists), already
// in memory as the texts and numbers stored, inserted by prepared statements in one transaction
// into the emptied tables of db. Nothing is parsed. Gives the wall and processor seconds of the
// inserts and the commit alone.
struct Seconds {
    double wall = 0;
    double processor = 0;
};
Seconds storeFloor(const QSqlDatabase &db, const Shape &shape = {});

} // namespace Journal500k
