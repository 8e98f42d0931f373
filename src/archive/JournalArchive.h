#pragma once

#include "base/Error.h"
#include "base/Progress.h"
#include "journal/JournalText.h"
#include "journal/RegistrationSink.h"

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

// The long-term archive of weighing registrations: every row any journal import brings in is
// kept here for months (the working journal holds one import only). One interface, two
// backends: the workstation's embedded SQLite file "Archive.db" (the default) and a shared
// PostgreSQL server.
//
// Terms used throughout:
// - A registration is identified by its scale's code, its id in the scale and its date and time
//   (RegistrationKey). The same identity arriving again adds nothing; arriving with other
//   values it is kept apart as a conflict, and the archived row stays as it was.
// - Times are ReportMoment: whole seconds since 30 December 1899 00:00, the journal's wall-clock
//   time with no time zone (as the scales write it). An hour is moment / 3600.
// - A period is half-open, [from, to); 0 at either end means open on that side.
// - Goods are a code and a limit pair, as the statistics group them.
namespace Archive {

inline constexpr int kDefaultRetentionMonths = 24;
inline constexpr int kMinimumRetentionMonths = 12;

// Who archived a load: the workstation's host name, the operating-system user and the work mode.
struct Workstation {
    QString host;
    QString user;
    QString mode;
};
// This workstation, this user, the given mode's folder name.
Workstation thisWorkstation(const QString &mode);

struct RegistrationKey {
    QString scalesCode;
    qint32 regId = 0;
    ReportMoment moment = 0;
    friend bool operator==(const RegistrationKey &, const RegistrationKey &) = default;
};

// One archived registration, texts as the journal had them.
struct ArchivedRow {
    RegistrationKey key;
    qint32 number = 0; // the scale's running number
    QString operatorCode;
    QString operatorName;
    QString taskNumber;
    qint32 taskQuantity = 0;
    QString packCode;
    QString packName;
    qint32 weightGr = 0;
    qint32 minGr = 0;
    qint32 maxGr = 0;
    qint32 tareGr = 0;
    friend bool operator==(const ArchivedRow &, const ArchivedRow &) = default;
};

// Which rows a query takes; empty lists take every scale / every goods code.
struct RowFilter {
    ReportMoment from = 0;
    ReportMoment to = 0;
    QStringList scales; // scale codes
    QStringList goods;  // goods codes
    QString host;       // only the loads of one workstation; empty: all (the shared archive)
};

// What one import's append did, for the message after the import.
struct AppendCounts {
    qint64 added = 0;      // new registrations archived
    qint64 duplicates = 0; // already archived with the same values: nothing added
    qint64 conflicts = 0;  // already archived with other values: kept as conflicts
};

// The rows of one import on their way into the archive. It is the import's RegistrationSink:
// nothing is visible to readers before commit(); destroyed before commit(), it leaves the archive
// exactly as it was. A registration whose identity is already archived is counted as a duplicate
// or a conflict, never written over. The per-hour summaries of the rows added are updated in the
// same transaction as the rows.
class Append : public RegistrationSink
{
public:
    // What has been committed by this append so far.
    virtual AppendCounts counts() const = 0;
};

// A row that came in with the identity of an archived one but other values.
struct Conflict {
    ArchivedRow archived;
    ArchivedRow incoming;
    QString host;     // the workstation that brought the incoming row
    QDateTime seenAt; // when it came in (local time)
};

// Per goods (code and limits), scale and hour: what the statistics need, summed exactly. Qn is
// the nominal quantity in force for the goods when the summary was (re)computed; without one, Qn
// is 0 and the sums are of the weights themselves. T1 and T2 follow from Qn (empty when Qn is
// outside the table of tolerable errors).
struct HourSummary {
    QString packCode;
    QString packName; // the first name archived for the code and limits (filled by queries)
    qint32 minGr = 0;
    qint32 maxGr = 0;
    QString scalesCode;
    qint64 hour = 0; // ReportMoment / 3600
    std::optional<qint64> nominalGr;
    qint64 count = 0;
    qint64 sumDeviation = 0;        // Σ (x − Qn), grams
    qint64 sumSquaredDeviation = 0; // Σ (x − Qn)², grams²
    qint32 min = 0;
    qint32 max = 0;
    qint64 belowMin = 0; // x < minGr, where maxGr is not 0
    qint64 aboveMax = 0; // x > maxGr, where maxGr is not 0
    qint64 belowT1 = 0;  // with a nominal inside the table
    qint64 belowT2 = 0;
    qint64 giveAway = 0; // Σ (x − Qn) over x > Qn, with a nominal
    // Left out of every figure above, as the statistics leave them out: registrations of this
    // goods with no weight (zero or negative). A summary with an empty goods code only counts.
    qint64 withoutWeight = 0;
};

// Missing running numbers of one scale: numbers after `before` up to those before `after` were
// never archived. A number lower than the one before it starts the scale's count anew and is no
// gap.
struct NumberGap {
    QString scalesCode;
    qint32 firstMissing = 0;
    qint32 lastMissing = 0;
    ReportMoment before = 0; // the time of the last registration before the gap
    ReportMoment after = 0;  // the time of the first registration after it
    qint64 missing() const { return qint64(lastMissing) - firstMissing + 1; }
};

// What a purge removed (and what it kept: nothing on or after `cutoff`).
struct PurgeResult {
    ReportMoment cutoff = 0;
    qint64 rows = 0;
    qint64 summaries = 0;
    qint64 conflicts = 0;
    ReportMoment oldestRemoved = 0;
    ReportMoment newestRemoved = 0;
};

struct ArchiveStatus {
    QString backend;  // "SQLite" or "PostgreSQL"
    QString location; // the file, or the server and database
    qint64 rows = 0;
    qint64 conflicts = 0;
    qint64 bytes = 0; // on disk, when known; -1 otherwise
    ReportMoment first = 0;
    ReportMoment last = 0;
    QStringList scales;
    int retentionMonths = kDefaultRetentionMonths;
    QDate lastPurge; // invalid: never purged
};

// The first moment retention keeps: `months` whole months before the start of `today`
// (never fewer than kMinimumRetentionMonths).
ReportMoment retentionCutoff(int months, const QDate &today);
// A months setting as stored (anything unreadable or below the minimum gives the minimum, or the
// default when absent).
int clampRetentionMonths(int months);

// Thrown when the archive cannot be used now (locked by another program, an unreadable disk, a
// server that does not answer); the text names the archive. Nothing in it was changed.
class ArchiveUnavailable : public VesotrekError
{
public:
    using VesotrekError::VesotrekError;
};

// Every call throws VesotrekError (ArchiveUnavailable as said above) and then leaves the archive
// as it was. Calls are made from one thread at a time.
class JournalArchive
{
public:
    virtual ~JournalArchive() = default;

    // Starts the append of one import's rows, recorded as loaded by `from`.
    virtual std::unique_ptr<Append> beginAppend(const Workstation &from) = 0;

    // Rows of the filter in the order of time, then scale code, then id in the scale; `visit`
    // returns false to stop. Progress keeps the window alive on long reads.
    virtual void forEachRow(const RowFilter &filter, const std::function<bool(const ArchivedRow &)> &visit,
                            Progress &progress) = 0;
    virtual qint64 countRows(const RowFilter &filter) = 0;

    // Summaries of the hours that start inside the filter's period (a period that does not
    // begin or end on a whole hour is widened to whole hours), of its scales and goods.
    virtual std::vector<HourSummary> summaries(const RowFilter &filter) = 0;

    // Conflicts of the filter (by the archived row's time), oldest first.
    virtual std::vector<Conflict> conflicts(const RowFilter &filter) = 0;

    // Gaps of the filter's scales inside its period, per scale in time order.
    virtual std::vector<NumberGap> gaps(const RowFilter &filter) = 0;

    // Nominal quantities in grams by goods code, as the summaries use them. Setting one (an empty
    // value removes it) recomputes the summaries of that goods code in the same transaction.
    virtual std::map<QString, qint64> nominals() = 0;
    virtual void setNominal(const QString &goodsCode, std::optional<qint64> nominalGr, Progress &progress) = 0;

    // How many months rows are kept, kept in the archive itself (the modes share it). Setting it
    // clamps the value (clampRetentionMonths) and returns what was stored.
    virtual int retentionMonths() = 0;
    virtual int setRetentionMonths(int months) = 0;

    // Removes every row, summary and conflict before retentionCutoff(retentionMonths(), today)
    // and records the day as purged. Nothing on or after the cutoff is touched.
    virtual PurgeResult purge(const QDate &today, Progress &progress) = 0;
    // The day of the last purge (invalid: never), so that start-up purges once a day.
    virtual QDate lastPurgeDay() = 0;

    virtual ArchiveStatus status() = 0;
};

} // namespace Archive
