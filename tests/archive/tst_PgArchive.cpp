// The shared archive on a real PostgreSQL server (the suite's own): what a load adds and what it
// refuses to add twice, summaries that equal the rows they sum, the readers' filters, gaps and
// retention by whole months, and two workstations loading overlapping periods at the same moment.
#include "archive/PgArchive.h"
#include "db/Statement.h"
#include "journal/Statistics.h"

#include "TestPgServer.h"

#include <QCoreApplication>
#include <QProcess>
#include <QRandomGenerator>
#include <QSqlQuery>
#include <QTest>

#include <map>
#include <tuple>

using namespace Archive;

namespace {

// 5 March 2024 00:00 as a moment.
const ReportMoment kMarch5 = QDate(1899, 12, 30).daysTo(QDate(2024, 3, 5)) * 86400;

// Builds a registration whose limits are 990..1030 g, so the default weight of 1000 lies inside
// them. Its number equals regId. The operator name holds a tab, so the row comparisons after a
// read also cover a field with a control character.
ArchivedRow makeRow(const QString &scale, qint32 regId, ReportMoment moment, qint32 weight = 1000,
                    const QString &goods = QStringLiteral("1043"))
{
    ArchivedRow row;
    // The key is scale, registration id and moment. A row sent again with this key and the same
    // content counts as a duplicate. A row with this key and a different weight counts as a
    // conflict.
    row.key = {scale, regId, moment};
    row.number = regId;
    row.operatorCode = QStringLiteral("7");
    row.operatorName = QStringLiteral("Иванова\tА.");
    row.taskNumber = QStringLiteral("T-1");
    row.taskQuantity = 100;
    row.packCode = goods;
    row.packName = QStringLiteral("Гречка 1 кг");
    row.weightGr = weight;
    row.minGr = 990;
    row.maxGr = 1030;
    row.tareGr = 12;
    return row;
}

// Only the host varies between calls. The tests read it back through conflicts(), hosts() and the
// host filter.
Workstation workstation(const QString &host)
{
    return {host, QStringLiteral("tester"), QStringLiteral("DownloadJournal")};
}

// Sends all rows in one append with a single commit. It returns that append's counts, so each call
// reports only its own added rows, duplicates and conflicts.
AppendCounts load(PgArchive &archive, const std::vector<ArchivedRow> &rows, const QString &host = QStringLiteral("ws1"))
{
    auto append = archive.beginAppend(workstation(host));
    for (const ArchivedRow &row : rows)
        addArchivedRow(*append, row);
    append->commit();
    return append->counts();
}

// Collects rows in the order the archive yields them. Returning true from the callback asks for
// the next row; returning false stops the read early.
std::vector<ArchivedRow> allRows(PgArchive &archive, const RowFilter &filter = {})
{
    std::vector<ArchivedRow> rows;
    SilentProgress progress;
    archive.forEachRow(
        filter,
        [&](const ArchivedRow &row) {
            rows.push_back(row);
            return true;
        },
        progress);
    return rows;
}

// The summaries computed here from the rows, by the rule stated once more in plain words: per
// goods code and limits, scale and hour; a row without goods code only counts; one with no weight
// counts apart; deviations from the nominal in force (0 without one); T1/T2 in tenths of a gram.
using SummaryKey = std::tuple<QString, qint32, qint32, QString, qint64>;
// The map is ordered by the tuple (goods, min, max, scale, hour). Rows with and without a goods
// code therefore never share a summary, and within a coded summary, count counts only weighed
// rows.
std::map<SummaryKey, HourSummary> summariesFromRows(const std::vector<ArchivedRow> &rows,
                                                    const std::map<QString, qint64> &nominals)
{
    std::map<SummaryKey, HourSummary> result;
    for (const ArchivedRow &row : rows) {
        // Moments are seconds, so integer division gives the hour. kMarch5 is a whole number of
        // days, so kMarch5 + 10 and kMarch5 + 20 fall in the same hour.
        const qint64 hour = row.key.moment / 3600;
        HourSummary &s = result[{row.packCode, row.minGr, row.maxGr, row.key.scalesCode, hour}];
        s.packCode = row.packCode;
        // The name is taken from the first row of the group.
        if (s.packName.isEmpty())
            s.packName = row.packName;
        s.minGr = row.minGr;
        s.maxGr = row.maxGr;
        s.scalesCode = row.key.scalesCode;
        s.hour = hour;
        if (row.packCode.isEmpty()) {
            ++s.count;
            continue;
        }
        // A zero weight counts in withoutWeight, but not in count, min, max or the sums.
        if (row.weightGr <= 0) {
            ++s.withoutWeight;
            continue;
        }
        const auto nominal = nominals.find(row.packCode);
        // Without a nominal, qn is 0, so d is the raw weight and nominalGr keeps its default.
        const qint64 qn = nominal == nominals.end() ? 0 : nominal->second;
        if (nominal != nominals.end())
            s.nominalGr = qn;
        const qint64 d = row.weightGr - qn;
        // count is still 0 only for the first weighed row, which sets both min and max.
        s.min = s.count == 0 ? row.weightGr : std::min(s.min, row.weightGr);
        s.max = s.count == 0 ? row.weightGr : std::max(s.max, row.weightGr);
        ++s.count;
        s.sumDeviation += d;
        // For example, 1020 g against a nominal of 1000 gives d = 20 and d² = 400, both summed as
        // qint64.
        s.sumSquaredDeviation += d * d;
        // maxGr of 0 means no limits, so such rows count neither below min nor above max.
        if (row.maxGr != 0) {
            s.belowMin += row.weightGr < row.minGr;
            s.aboveMax += row.weightGr > row.maxGr;
        }
        if (nominal != nominals.end()) {
            s.giveAway += d > 0 ? d : 0;
            // The tolerable negative error is in tenths of a gram, so weight and nominal are
            // multiplied by 10 before comparing. T2 uses twice the error. Each bool adds 0 or 1.
            if (const auto tne = TolerableNegativeErrorTenths(qn)) {
                s.belowT1 += row.weightGr * 10LL < qn * 10 - *tne;
                s.belowT2 += row.weightGr * 10LL < qn * 10 - 2 * *tne;
            }
        }
    }
    return result;
}

// Puts every compared field on one line, so a failed QCOMPARE of two lists shows which field
// differs.
QString summaryText(const HourSummary &s)
{
    return s.packName
           + QStringLiteral(" %1/%2-%3/%4/h%5 n=%6 Σd=%7 Σd²=%8 %9..%10 <min %11 >max %12 <T1 %13 <T2 %14 ga %15 ww %16")
                 .arg(s.packCode)
                 .arg(s.minGr)
                 .arg(s.maxGr)
                 .arg(s.scalesCode)
                 .arg(s.hour)
                 .arg(s.count)
                 .arg(s.sumDeviation)
                 .arg(s.sumSquaredDeviation)
                 .arg(s.min)
                 .arg(s.max)
                 .arg(s.belowMin)
                 .arg(s.aboveMax)
                 .arg(s.belowT1)
                 .arg(s.belowT2)
                 .arg(s.giveAway)
                 .arg(s.withoutWeight);
}

// Iterating the map yields the texts sorted by the summary key.
QStringList texts(const std::map<SummaryKey, HourSummary> &summaries)
{
    QStringList list;
    for (const auto &[key, s] : summaries)
        list << summaryText(s);
    return list;
}

// Re-keys the archive's summaries by the same tuple as summariesFromRows, so the order the archive
// returns them in does not affect the comparison. A repeated key keeps the last summary.
QStringList texts(const std::vector<HourSummary> &summaries)
{
    std::map<SummaryKey, HourSummary> sorted;
    for (const HourSummary &s : summaries)
        sorted[{s.packCode, s.minGr, s.maxGr, s.scalesCode, s.hour}] = s;
    return texts(sorted);
}

// A random journal over a few days: three scales, four goods (one without code), weights around
// the nominal with some zero and some far off, whole hours and months crossed.
std::vector<ArchivedRow> randomJournal(quint32 seed, int count, ReportMoment start)
{
    // A fixed seed makes the same journal on every run.
    QRandomGenerator random(seed);
    std::vector<ArchivedRow> rows;
    const QStringList goods{QStringLiteral("1043"), QStringLiteral("2001"), QStringLiteral("77"), QString()};
    std::map<QString, qint32> regIds;
    ReportMoment at = start;
    for (int i = 0; i < count; ++i) {
        // Scale codes are "10", "11" and "12".
        const QString scale = QString::number(10 + random.bounded(3));
        // Each step adds 1..399 s, so the moments strictly increase. For example, 3000 rows at
        // about 200 s each span roughly a week, so a start on 28 February 2024 runs into March.
        at += random.bounded(1, 400);
        // One row in twenty has no weight; the rest weigh 960..1049 g.
        const qint32 weight = random.bounded(20) == 0 ? 0 : 960 + random.bounded(90);
        // Registration ids count from 1 per scale, so every key is distinct.
        ArchivedRow row = makeRow(scale, ++regIds[scale], at, weight, goods[random.bounded(goods.size())]);
        if (random.bounded(4) == 0)
            row.maxGr = 0; // no limits
        rows.push_back(row);
    }
    return rows;
}

} // namespace

class TestPgArchive : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void loadsEachRegistrationOnce();
    void droppedFileAndAbandonedLoadLeaveNothing();
    void undoLastCommitTakesBackExactlyThatLoad();
    void summariesEqualTheRows();
    void readersFilterByPeriodScaleGoodsWorkstationAndSite();
    void gapsPerScale();
    void retentionDropsWholeMonthsAndNothingNewer();
    void twoWorkstationsLoadOverlappingPeriodsAtOnce();
    void lostServerMidLoadLeavesNothingThenLoadsOnce();

private:
    // Host of the shared server, set once for the whole suite.
    QString m_host;
    // A fresh database for each test, so counts and summaries start from nothing.
    std::unique_ptr<TestPgDatabase> m_database;
    std::unique_ptr<PgArchive> m_archive;
};

void TestPgArchive::initTestCase()
{
    const TestPgServer server = TestPgServer::shared();
    QVERIFY2(server.ok(), qPrintable(server.error()));
    m_host = server.host();
}

void TestPgArchive::init()
{
    m_database = std::make_unique<TestPgDatabase>(m_host);
    QVERIFY2(m_database->ok(), qPrintable(m_database->error()));
    m_archive = openPgArchive(m_database->settings(), QStringLiteral("Цех 1"));
}

void TestPgArchive::cleanup()
{
    // The archive is released before the database it is connected to.
    m_archive.reset();
    m_database.reset();
}

void TestPgArchive::loadsEachRegistrationOnce()
{
    const std::vector<ArchivedRow> rows{makeRow("12", 1, kMarch5 + 10), makeRow("12", 2, kMarch5 + 20),
                                        makeRow("13", 1, kMarch5 + 10)};
    AppendCounts counts = load(*m_archive, rows);
    QCOMPARE(counts.added, 3);
    // Expected order: rows[0] (scale 12, +10 s), rows[2] (scale 13, +10 s), rows[1] (+20 s).
    QCOMPARE(allRows(*m_archive), (std::vector<ArchivedRow>{rows[0], rows[2], rows[1]})); // time, scale, id

    // The same period again, from another workstation: nothing twice.
    counts = load(*m_archive, rows, QStringLiteral("ws2"));
    QCOMPARE(counts.added, 0);
    QCOMPARE(counts.duplicates, 3);
    QCOMPARE(m_archive->countRows({}), 3);

    // Same identity, other weight: kept apart, the archived row stays; sent again, kept once.
    ArchivedRow changed = rows[1];
    // The second pass sends the same two rows again. The changed row still counts as a conflict,
    // but registration 3 is now a duplicate, and conflicts() still lists it once.
    changed.weightGr = 1500;
    for (int i = 0; i < 2; ++i) {
        counts = load(*m_archive, {changed, makeRow("12", 3, kMarch5 + 30)});
        QCOMPARE(counts.conflicts, 1);
        QCOMPARE(counts.added, i == 0 ? 1 : 0);
    }
    const std::vector<Conflict> conflicts = m_archive->conflicts({});
    QCOMPARE(conflicts.size(), size_t(1));
    QCOMPARE(conflicts[0].archived, rows[1]);
    QCOMPARE(conflicts[0].incoming, changed);
    // The conflict is credited to ws1, the default host of load.
    QCOMPARE(conflicts[0].host, QStringLiteral("ws1"));
    // Four rows: the three original ones plus registration 3. The changed weight never replaced
    // rows[1].
    QCOMPARE(m_archive->countRows({}), 4);
    QCOMPARE(m_archive->status().conflicts, 1);
    QCOMPARE(m_archive->hosts(), QStringList({"ws1", "ws2"}));
    QCOMPARE(m_archive->sites(), QStringList({"Цех 1"}));
}

void TestPgArchive::droppedFileAndAbandonedLoadLeaveNothing()
{
    {
        auto append = m_archive->beginAppend(workstation("ws1"));
        // Rows are grouped by file. dropFile discards only the rows since the latest beginFile, so
        // registration 1 survives and registration 2 does not.
        append->beginFile();
        addArchivedRow(*append, makeRow("12", 1, kMarch5));
        append->beginFile();
        addArchivedRow(*append, makeRow("12", 2, kMarch5 + 1));
        append->dropFile(); // the second file was found broken half-way
        append->commit();
        QCOMPARE(append->counts().added, 1);
        // Rows after the last commit go with the append.
        addArchivedRow(*append, makeRow("12", 3, kMarch5 + 2));
    }
    // Registration 3 was never committed, so only the one row from the commit remains.
    QCOMPARE(m_archive->countRows({}), 1);
    QCOMPARE(m_archive->summaries({}).size(), size_t(1));
    QCOMPARE(m_archive->summaries({})[0].count, 1);
}

void TestPgArchive::undoLastCommitTakesBackExactlyThatLoad()
{
    load(*m_archive, {makeRow("12", 1, kMarch5 + 10, 1000)});
    const QStringList before = texts(m_archive->summaries({}));
    auto append = m_archive->beginAppend(workstation("ws1"));
    // This registration falls in the same hour as registration 1, so that hour's summary changes
    // when it is added.
    addArchivedRow(*append, makeRow("12", 2, kMarch5 + 20, 1020)); // the same hour's summary
    addArchivedRow(*append, makeRow("12", 1, kMarch5 + 10, 1000)); // a duplicate stays
    append->commit();
    QCOMPARE(m_archive->countRows({}), 2);
    // Undo takes back only registration 2, which this commit added. The duplicate was not added by
    // it, so it stays, and the hour's summary returns to its earlier text.
    append->undoLastCommit();
    QCOMPARE(append->counts().added, 0);
    QCOMPARE(m_archive->countRows({}), 1);
    QCOMPARE(texts(m_archive->summaries({})), before);
}

void TestPgArchive::summariesEqualTheRows()
{
    SilentProgress progress;
    // Only goods 1043 has a nominal before loading, so its summaries carry deviations from 1000 g.
    m_archive->setNominal(QStringLiteral("1043"), 1000, progress);
    const std::vector<ArchivedRow> journal =
        randomJournal(20240305, 3000, QDate(1899, 12, 30).daysTo(QDate(2024, 2, 28)) * 86400);
    // Three loads that overlap, so duplicates must not count twice in a summary.
    load(*m_archive, std::vector<ArchivedRow>(journal.begin(), journal.begin() + 1500));
    load(*m_archive, std::vector<ArchivedRow>(journal.begin() + 1000, journal.begin() + 2500), QStringLiteral("ws2"));
    load(*m_archive, std::vector<ArchivedRow>(journal.begin() + 2000, journal.end()));
    QCOMPARE(m_archive->countRows({}), qint64(journal.size()));
    // The expected summaries are computed with the nominals the server reports, so both sides use
    // the same nominals.
    QCOMPARE(texts(m_archive->summaries({})), texts(summariesFromRows(journal, m_archive->nominals())));

    // A change of nominal recomputes its goods; a removed one leaves plain weights.
    m_archive->setNominal(QStringLiteral("2001"), 1010, progress);
    // std::nullopt removes the nominal of 1043, leaving 2001 as the only one.
    m_archive->setNominal(QStringLiteral("1043"), std::nullopt, progress);
    QCOMPARE(m_archive->nominals(), (std::map<QString, qint64>{{QStringLiteral("2001"), 1010}}));
    QCOMPARE(texts(m_archive->summaries({})), texts(summariesFromRows(journal, m_archive->nominals())));

    // One workstation's share: summed from its rows.
    RowFilter second;
    second.host = QStringLiteral("ws2");
    // Rows 1000..1499 were already added by ws1 and counted as duplicates for ws2, so ws2's share
    // is rows 1500..2499 only.
    std::vector<ArchivedRow> secondRows(journal.begin() + 1500, journal.begin() + 2500);
    QCOMPARE(texts(m_archive->summaries(second)), texts(summariesFromRows(secondRows, m_archive->nominals())));
}

void TestPgArchive::readersFilterByPeriodScaleGoodsWorkstationAndSite()
{
    load(*m_archive, {makeRow("12", 1, kMarch5 + 3600, 1000, "1043"), makeRow("13", 1, kMarch5 + 7200, 1000, "2001")});
    // A second archive on the same database, with site "Склад". Its row at 03:00 is loaded by ws2.
    auto other = openPgArchive(m_database->settings(), QStringLiteral("Склад"), QStringLiteral("other-site"));
    load(*other, {makeRow("12", 2, kMarch5 + 10800)}, QStringLiteral("ws2"));

    // Each case gives the registration ids of scale 12 expected in read order, and the count
    // countRows must return.
    struct Case {
        const char *name;
        RowFilter filter;
        QList<qint32> regIdsOfScale12;
        qint64 count;
    };
    RowFilter period;
    period.from = kMarch5 + 3600;
    period.to = kMarch5 + 7200; // half-open: the row at 02:00 is out
    RowFilter scale;
    scale.scales = {QStringLiteral("13")};
    RowFilter goods;
    goods.goods = {QStringLiteral("1043"), QStringLiteral("2001")};
    RowFilter host;
    host.host = QStringLiteral("ws2");
    RowFilter site;
    site.site = QStringLiteral("Цех 1");
    // The goods filter keeps all three rows, because the third row defaults to goods 1043. The
    // host filter sees only the other site's row, and the site filter sees only the first load's
    // two rows.
    const Case cases[] = {{"all", {}, {1, 2}, 3},      {"period", period, {1}, 1}, {"scale", scale, {}, 1},
                          {"goods", goods, {1, 2}, 3}, {"host", host, {2}, 1},     {"site", site, {1}, 2}};
    for (const Case &c : cases) {
        QList<qint32> regIds;
        ReportMoment previous = 0;
        for (const ArchivedRow &row : allRows(*m_archive, c.filter)) {
            QVERIFY2(row.key.moment >= previous, c.name); // in time order
            previous = row.key.moment;
            if (row.key.scalesCode == QLatin1String("12"))
                regIds << row.key.regId;
        }
        QVERIFY2(regIds == c.regIdsOfScale12, c.name);
        QVERIFY2(m_archive->countRows(c.filter) == c.count, c.name);
    }
    // Stopping a read half-way leaves the connection usable.
    int visited = 0;
    SilentProgress progress;
    m_archive->forEachRow(
        {}, [&](const ArchivedRow &) { return ++visited < 1; }, progress);
    QCOMPARE(visited, 1);
    QCOMPARE(m_archive->countRows({}), 3);
}

void TestPgArchive::gapsPerScale()
{
    std::vector<ArchivedRow> rows;
    auto add = [&](const char *scale, qint32 number, ReportMoment at) {
        // regId is unique by position, while number is set separately, so gaps come from the
        // numbers, not the ids.
        ArchivedRow row = makeRow(scale, qint32(rows.size() + 1), at);
        row.number = number;
        rows.push_back(row);
    };
    add("12", 1, kMarch5 + 1);
    add("12", 2, kMarch5 + 2);
    add("12", 6, kMarch5 + 3); // 3..5 missing
    add("12", 1, kMarch5 + 4); // restarted: no gap
    add("12", 2, kMarch5 + 5);
    add("13", 10, kMarch5 + 1);
    add("13", 12, kMarch5 + 9); // 11 missing
    load(*m_archive, rows);
    const std::vector<NumberGap> gaps = m_archive->gaps({});
    QCOMPARE(gaps.size(), size_t(2));
    QCOMPARE(gaps[0].scalesCode, QStringLiteral("12"));
    QCOMPARE(gaps[0].firstMissing, 3);
    QCOMPARE(gaps[0].lastMissing, 5);
    // before and after are the moments of the rows on either side of the gap: number 2 at +2 s and
    // number 6 at +3 s.
    QCOMPARE(gaps[0].before, kMarch5 + 2);
    QCOMPARE(gaps[0].after, kMarch5 + 3);
    // Gaps come back ordered by scale; scale 13 misses only number 11.
    QCOMPARE(gaps[1].scalesCode, QStringLiteral("13"));
    QCOMPARE(gaps[1].missing(), 1);
}

void TestPgArchive::retentionDropsWholeMonthsAndNothingNewer()
{
    // Retention 12 months on 15 March 2025: the cutoff is 15 March 2024 00:00.
    auto at = [](int y, int m, int d, int seconds = 0) {
        // Uses the same epoch of 30 December 1899 as kMarch5, in seconds.
        return QDate(1899, 12, 30).daysTo(QDate(y, m, d)) * 86400 + seconds;
    };
    load(*m_archive, {makeRow("12", 1, at(2024, 1, 31, 86399)), makeRow("12", 2, at(2024, 2, 10)),
                      makeRow("12", 3, at(2024, 3, 14, 86399)), makeRow("12", 4, at(2024, 3, 15)),
                      makeRow("12", 5, at(2025, 3, 1))});
    // The request for 3 months is answered with kMinimumRetentionMonths, and the purge below uses
    // the cutoff given in the comment above.
    QCOMPARE(m_archive->setRetentionMonths(3), kMinimumRetentionMonths);
    SilentProgress progress;
    const PurgeResult result = m_archive->purge(QDate(2025, 3, 15), progress);
    QCOMPARE(result.cutoff, at(2024, 3, 15));
    // Three rows lie before the cutoff (31 January, 10 February, 14 March 23:59:59). The row at
    // exactly 15 March 00:00 is kept.
    QCOMPARE(result.rows, 3);
    QCOMPARE(result.oldestRemoved, at(2024, 1, 31, 86399));
    QCOMPARE(result.newestRemoved, at(2024, 3, 14, 86399));
    QList<qint32> kept;
    for (const ArchivedRow &row : allRows(*m_archive))
        kept << row.key.regId;
    QCOMPARE(kept, QList<qint32>({4, 5}));
    QCOMPARE(m_archive->lastPurgeDay(), QDate(2025, 3, 15));
    // January and February went as whole partitions; March stays.
    QSqlQuery partitions =
        Db::run(m_database->admin(), QStringLiteral("SELECT string_agg(relname, ',' ORDER BY relname) FROM pg_class "
                                                    "WHERE relkind = 'r' AND relname LIKE 'archive_rows_2%'"));
    partitions.next();
    // The March 2024 partition stays even though its 14 March row was removed; only months wholly
    // before the cutoff lose their table.
    QCOMPARE(partitions.value(0).toString(), QStringLiteral("archive_rows_202403,archive_rows_202503"));
    // Summaries after the purge equal those computed from the rows that remain.
    QCOMPARE(texts(m_archive->summaries({})), texts(summariesFromRows(allRows(*m_archive), {})));
}

namespace {

// The rows one of the two workstations loads: scale 12's registrations from `first` on, in
// batches of 500 committed one by one, as an outbox sends them.
std::vector<ArchivedRow> workstationRows(int first, int count)
{
    std::vector<ArchivedRow> rows;
    for (int i = first; i < first + count; ++i)
        rows.push_back(makeRow(QStringLiteral("12"), i, kMarch5 + i * 7, 950 + i % 100));
    return rows;
}

// Runs in a child process: loads rows [first, first + count) into the database and exits.
int childLoad(const QStringList &arguments)
{
    Pg::ServerSettings settings;
    // Arguments: 2 is the host, 3 the database, 4 the first registration, 5 the count and 6 the
    // workstation name.
    settings.host = arguments.value(2);
    settings.database = arguments.value(3);
    settings.user = QStringLiteral("vesotrek");
    try {
        auto archive = openPgArchive(settings, QStringLiteral("site"), QStringLiteral("child"));
        const std::vector<ArchivedRow> rows = workstationRows(arguments.value(4).toInt(), arguments.value(5).toInt());
        // Each batch of 500 is its own append and commit, so 6000 rows make 12 transactions.
        for (size_t start = 0; start < rows.size(); start += 500) {
            auto append = archive->beginAppend(workstation(arguments.value(6)));
            for (size_t i = start; i < std::min(rows.size(), start + 500); ++i)
                addArchivedRow(*append, rows[i]);
            append->commit();
        }
    } catch (const VesotrekError &error) {
        qWarning("%s", qPrintable(error.text()));
        // Any archive error is printed and ends the child with exit code 1, which the parent
        // checks.
        return 1;
    }
    return 0;
}

} // namespace

void TestPgArchive::twoWorkstationsLoadOverlappingPeriodsAtOnce()
{
    // Two processes, as two workstations that downloaded the same scale: 0..5999 and 3000..8999.
    QProcess first;
    QProcess second;
    const QString self = QCoreApplication::applicationFilePath();
    const QString host = m_database->settings().host;
    first.setProcessChannelMode(QProcess::ForwardedChannels);
    second.setProcessChannelMode(QProcess::ForwardedChannels);
    // ws1 loads registrations 0..5999 and ws2 loads 3000..8999, so 3000..5999 are sent by both.
    first.start(self, {"--child-load", host, m_database->name(), "0", "6000", "ws1"});
    second.start(self, {"--child-load", host, m_database->name(), "3000", "6000", "ws2"});
    QVERIFY(first.waitForFinished(120000));
    QVERIFY(second.waitForFinished(120000));
    QCOMPARE(first.exitCode(), 0);
    QCOMPARE(second.exitCode(), 0);

    const std::vector<ArchivedRow> expected = workstationRows(0, 9000);
    QCOMPARE(allRows(*m_archive), expected); // each once, none lost, none changed
    QCOMPARE(m_archive->conflicts({}).size(), size_t(0));
    // Each overlapping registration is added by exactly one side and counted as a duplicate by the
    // other: 9000 added in total, 3000 duplicates.
    QCOMPARE(Db::scalar(m_database->admin(), QStringLiteral("SELECT sum(rows_added) FROM archive_loads")), 9000);
    QCOMPARE(Db::scalar(m_database->admin(), QStringLiteral("SELECT sum(duplicates) FROM archive_loads")), 3000);
    QCOMPARE(texts(m_archive->summaries({})), texts(summariesFromRows(expected, {})));
}

void TestPgArchive::lostServerMidLoadLeavesNothingThenLoadsOnce()
{
    // A server of this test's own: it is stopped while a load streams its rows.
    TestPgServer server = TestPgServer::startPrivate();
    QVERIFY2(server.ok(), qPrintable(server.error()));
    auto database = std::make_unique<TestPgDatabase>(server.host());
    QVERIFY2(database->ok(), qPrintable(database->error()));
    const std::vector<ArchivedRow> rows = workstationRows(0, 20000);
    {
        auto archive = openPgArchive(database->settings(), QString(), QStringLiteral("lost"));
        // These 100 rows are committed before the server goes away.
        load(*archive, std::vector<ArchivedRow>(rows.begin(), rows.begin() + 100));
        auto append = archive->beginAppend(workstation("ws1"));
        for (size_t i = 100; i < 15000; ++i)
            addArchivedRow(*append, rows[i]);
        // Rows 100..14999 are in the open append when the server stops.
        QVERIFY(server.stop());
        try {
            for (size_t i = 15000; i < rows.size(); ++i)
                addArchivedRow(*append, rows[i]);
            append->commit();
            QFAIL("a load to a stopped server was taken");
        } catch (const ArchiveUnavailable &error) {
            // The error is expected either while adding or at commit, and its text must name the
            // server settings.
            QVERIFY2(error.text().contains(database->settings().describe()), qPrintable(error.text()));
        }
        // After the loss, later reads on this archive object fail the same way.
        QVERIFY_THROWS_EXCEPTION(ArchiveUnavailable, archive->countRows({}));
    }
    QVERIFY(server.start());
    auto archive = openPgArchive(database->settings(), QString(), QStringLiteral("lost"));
    // Only the 100 committed rows survived; nothing from the broken append did.
    QCOMPARE(archive->countRows({}), 100);
    // Sent again whole, as the outbox does: every row once.
    const AppendCounts counts = load(*archive, rows);
    // 20000 rows sent again: 19900 added and 100 duplicates.
    QCOMPARE(counts.added, 19900);
    QCOMPARE(counts.duplicates, 100);
    QCOMPARE(allRows(*archive), rows);
    archive.reset();
    database.reset();
}

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    // The parent in twoWorkstationsLoadOverlappingPeriodsAtOnce starts this same executable with
    // --child-load. In that case main runs one load and exits instead of the tests.
    if (app.arguments().value(1) == QLatin1String("--child-load"))
        return childLoad(app.arguments());
    TestPgArchive test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_PgArchive.moc"
