#pragma once

#include <QSqlDatabase>
#include <QString>

#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <vector>

// The journal's view order, the one the grid shows and the workbook and JSON exports and the
// express report follow: by scale code (texts compared byte by byte), then the scale's own
// record number, then the row's id, so that rows with equal keys keep the order they were stored
// in and every reader of the journal meets its rows in the same order.
namespace JournalOrder {

// The order as an ORDER BY clause over reportTable, and the same order backwards.
inline constexpr const char *kOrderBy = "scalesCode, number, id";
inline constexpr const char *kReversedOrderBy = "scalesCode DESC, number DESC, id DESC";

// The journal's row ids in view order. Throws VesotrekError when the journal cannot be read.
std::vector<qint64> idsInViewOrder(const QSqlDatabase &db);

// The date-times of the first and the last registration in view order; empty texts for an empty
// journal. Throws VesotrekError when the journal cannot be read.
struct Ends {
    QString first;
    QString last;
};
Ends datetimeEnds(const QSqlDatabase &db);

} // namespace JournalOrder

// The same order worked out from a cheap pass over the three key columns, so that the journal
// can be read in the table's own order (by id) and still be written out in the view's order.
//
// The view order is cut into runs: stretches whose rows also follow one another in id order.
// A journal downloaded scale by scale is one run per scale (or a single run when the scales came
// in code order); registrations of several scales mixed row by row give one run per scale. Each
// row of the table belongs to exactly one run, and the runs laid end to end give the view order.
struct JournalRuns {
    int64_t rows() const { return int64_t(runOfRow.size()); }
    int runCount() const { return int(rowsPerRun.size()); }
    // Rows of the table from a run's first row to its last, in id order, summed over the runs:
    // what reading the journal run by run visits.
    int64_t rowsSpanned() const;
    int64_t idOf(int64_t place) const { return idOfRow.empty() ? firstId + place : idOfRow[size_t(place)]; }
    // The place in id order of the row with this id; -1 when there is none. `hint` is where to
    // look first: rows asked for in id order are found at once.
    int64_t placeOf(int64_t id, int64_t hint) const;

    std::vector<uint32_t> runOfRow;                   // by the row's place in id order
    std::vector<int64_t> rowsPerRun;                  // by run, in view order
    std::vector<int64_t> firstRowOfRun, lastRowOfRun; // by run: places in id order
    int64_t lastRow = -1;                             // place in id order of the row the view shows last

    // Ids by place. Most journals have no gaps in their ids; those keep only the first id.
    int64_t firstId = 0;
    std::vector<int64_t> idOfRow; // empty while the ids have no gaps
};

// Nothing when the order cannot be worked out this way and the caller must let SQLite sort:
// a key of a kind whose order is not plain (a scalesCode that is a number or bytes, a number that
// is a fraction or a text), or more than maxRuns runs. Throws VesotrekError when the table cannot
// be read. The caller keeps one read transaction open across this pass and its own reading, so
// that both see the same rows.
std::optional<JournalRuns> journalViewRuns(sqlite3 *db, int maxRuns);
