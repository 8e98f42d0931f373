// The workstation's archive: identity and conflicts, summaries equal to rows, gaps, retention and
// what a damaged, locked or failing archive does to the working journal.

#include "../journal/JournalTestDb.h"
#include "archive/ArchiveStatistics.h"
#include "archive/EmbeddedArchive.h"
#include "archive/SummaryMath.h"
#include "journal/JournalImport.h"
#include "journal/Statistics.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QTest>

#include <sqlite3.h>

using namespace Archive;

namespace {

// One registration as the test writes it into a journal file. Scale, regId, number and datetime
// must be given; every other field defaults to goods 101 at 500 g between limits of 490 and 510,
// weighed by operator 1.
struct Reg {
    QString scale;
    int regId;
    int number;
    QString datetime;
    int weight = 500;
    QString pack = QStringLiteral("101");
    int minGr = 490;
    int maxGr = 510;
    QString operatorCode = QStringLiteral("1");
};

// Builds one row of the journal's "reportTable" array. Task number 7, quantity 100 and tare 10 are
// the same for every row. The goods and operator names are made from their codes, so goods 101
// becomes "Товар 101" and operator 1 becomes "Оператор 1"; reimportAddsNothing checks the second
// of these in the archive.
QJsonObject toJson(const Reg &r)
{
    QJsonObject o;
    o.insert(QStringLiteral("id"), r.regId);
    o.insert(QStringLiteral("number"), r.number);
    o.insert(QStringLiteral("datetime"), r.datetime);
    o.insert(QStringLiteral("scalesCode"), r.scale);
    o.insert(QStringLiteral("taskNumber"), QStringLiteral("7"));
    o.insert(QStringLiteral("taskQuantity"), 100);
    o.insert(QStringLiteral("packCode"), r.pack);
    o.insert(QStringLiteral("packName"), QString(QStringLiteral("Товар ") + r.pack));
    o.insert(QStringLiteral("operatorCode"), r.operatorCode);
    o.insert(QStringLiteral("operatorName"), QString(QStringLiteral("Оператор ") + r.operatorCode));
    o.insert(QStringLiteral("weightGr"), r.weight);
    o.insert(QStringLiteral("minGr"), r.minGr);
    o.insert(QStringLiteral("maxGr"), r.maxGr);
    o.insert(QStringLiteral("tareGr"), 10);
    return o;
}

// Writes all the rows as one compact JSON object under "reportTable". If the file cannot be
// opened, QVERIFY records the failure and leaves only this helper.
void writeJournal(const QString &path, const QList<Reg> &regs)
{
    QJsonArray rows;
    for (const Reg &r : regs)
        rows.append(toJson(r));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(QJsonDocument(QJsonObject{{QStringLiteral("reportTable"), rows}}).toJson(QJsonDocument::Compact));
}

// A journal folder and an archive folder side by side, and the import that fills both.
struct ArchiveFixture {
    JournalTestDb journal;
    QTemporaryDir archiveDir;
    std::unique_ptr<JournalArchive> archive;
    // Counts the imports, so each one writes its own file: file1.json, then file2.json and so on.
    int files = 0;

    // The Russian user format is set before the archive is opened. Of the opening, only the
    // archive is kept.
    ArchiveFixture()
    {
        setUserFormat(russianFormat());
        archive = openEmbeddedArchive(folder()).archive;
    }
    // Ends in a slash, so file names such as Archive.db are appended to it directly.
    QString folder() const { return archiveDir.path() + QStringLiteral("/Archive/"); }

    // Each call writes a new journal file and opens an append with the identity host, user, test;
    // identity checks for that host on the kept conflict. It then imports the file into the
    // working journal with the append fed alongside. The counts returned belong to this one import
    // only.
    AppendCounts import(const QList<Reg> &regs)
    {
        const QString path = journal.folder + QStringLiteral("file%1.json").arg(++files);
        writeJournal(path, regs);
        auto append = archive->beginAppend({QStringLiteral("host"), QStringLiteral("user"), QStringLiteral("test")});
        SilentProgress progress;
        ImportJournalFiles(journal.db, {path}, progress, append.get());
        return append->counts();
    }
    // Collects every archived row that passes the filter. The callback returns true for each row,
    // so the walk goes on to the last one.
    QList<ArchivedRow> rows(const RowFilter &filter = {})
    {
        QList<ArchivedRow> result;
        SilentProgress progress;
        archive->forEachRow(
            filter,
            [&](const ArchivedRow &row) {
                result << row;
                return true;
            },
            progress);
        return result;
    }
};

} // namespace

// Lets QList<Reg> serve as a column type in identity_data.
Q_DECLARE_METATYPE(Reg)

class TestEmbeddedArchive : public QObject
{
    Q_OBJECT

private slots:
    // Each slot ending in _data fills the table of rows for the slot of the same name.
    void identity_data();
    void identity();
    void reimportAddsNothing();
    void summariesEqualRows();
    void gaps_data();
    void gaps();
    void retention_data();
    void retention();
    void damagedFileMovedAside();
    void lockedFileLeftUntouched();
    void failedAppendLeavesBothAsTheyWere();
};

// Two imports, one after the other: what the second adds, and which conflicts are kept.
void TestEmbeddedArchive::identity_data()
{
    QTest::addColumn<QList<Reg>>("second");
    QTest::addColumn<int>("added");
    QTest::addColumn<int>("duplicates");
    QTest::addColumn<int>("conflicts");
    QTest::addColumn<int>("rows");
    // The registration archived by the first import: scale 7, id 1, number 1, at 08:00:00.
    const Reg first{QStringLiteral("7"), 1, 1, QStringLiteral("2024-03-05 08:00:00")};
    Reg heavier = first;
    heavier.weight = 505;
    Reg otherTime = first;
    otherTime.datetime = QStringLiteral("2024-03-05 08:00:01");
    Reg otherScale = first;
    otherScale.scale = QStringLiteral("8");
    Reg otherGoods = first;
    otherGoods.pack = QStringLiteral("102");
    // The same row again is only a duplicate: nothing is added and the archive still holds one
    // row.
    QTest::newRow("same row again") << QList<Reg>{first} << 0 << 1 << 0 << 1;
    // Both copies in the second import count against the row already archived, so duplicates is 2,
    // not 1 duplicate plus 1 added.
    QTest::newRow("same row twice in one import") << QList<Reg>{first, first} << 0 << 2 << 0 << 1;
    // The same scale, id and time with another weight is a conflict, not a new row, so the row
    // count stays 1.
    QTest::newRow("other weight: a conflict") << QList<Reg>{heavier} << 0 << 0 << 1 << 1;
    QTest::newRow("other goods: a conflict") << QList<Reg>{otherGoods} << 0 << 0 << 1 << 1;
    // The time is part of the identity, so one second later with the same id is a second row.
    QTest::newRow("same id, other time: new") << QList<Reg>{otherTime} << 1 << 0 << 0 << 2;
    // The scale is part of the identity too.
    QTest::newRow("same id and time, other scale: new") << QList<Reg>{otherScale} << 1 << 0 << 0 << 2;
    // Mixed input is counted row by row: first is a duplicate and otherTime is added.
    QTest::newRow("overlapping period") << QList<Reg>{first, otherTime} << 1 << 1 << 0 << 2;
}

void TestEmbeddedArchive::identity()
{
    QFETCH(QList<Reg>, second);
    QFETCH(int, added);
    QFETCH(int, duplicates);
    QFETCH(int, conflicts);
    QFETCH(int, rows);
    ArchiveFixture f;
    const Reg first{QStringLiteral("7"), 1, 1, QStringLiteral("2024-03-05 08:00:00")};
    // The first import into an empty archive adds exactly the one row.
    QCOMPARE(f.import({first}).added, qint64(1));
    const AppendCounts counts = f.import(second);
    QCOMPARE(counts.added, qint64(added));
    QCOMPARE(counts.duplicates, qint64(duplicates));
    QCOMPARE(counts.conflicts, qint64(conflicts));
    const QList<ArchivedRow> archived = f.rows();
    QCOMPARE(archived.size(), rows);
    // The archived row is never written over; the other values are kept apart, once.
    QCOMPARE(archived.first().weightGr, 500);
    QCOMPARE(archived.first().packCode, QStringLiteral("101"));
    // Importing the same second list again must not store its conflict twice: kept.size() must
    // still equal the count from one import.
    f.import(second);
    const std::vector<Conflict> kept = f.archive->conflicts({});
    QCOMPARE(int(kept.size()), conflicts);
    if (conflicts) {
        QCOMPARE(kept.front().archived.weightGr, 500);
        // The kept conflict holds the incoming values apart from the archived ones, and the two
        // differ.
        QVERIFY(!(kept.front().incoming == kept.front().archived));
        QCOMPARE(kept.front().host, QStringLiteral("host"));
    }
    // The archive's status row count agrees with the number of rows the walk returned.
    QCOMPARE(f.archive->status().rows, qint64(rows));
}

// Downloading the same period twice: the working journal holds the last import, the archive
// every registration once.
void TestEmbeddedArchive::reimportAddsNothing()
{
    // Builds 300 registrations on scale 3, one every 7 seconds from 08:00, with id and number
    // equal, so there are no gaps.
    ArchiveFixture f;
    QList<Reg> regs;
    for (int i = 1; i <= 300; ++i)
        regs << Reg{QStringLiteral("3"), i, i,
                    QDateTime(QDate(2024, 3, 5), QTime(8, 0)).addSecs(i * 7).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))};
    // The first import covers ids 1 to 200.
    QCOMPARE(f.import(regs.mid(0, 200)).added, qint64(200));
    // The second import covers ids 101 to 300. Ids 101 to 200 are duplicates and 201 to 300 are
    // new: 100 of each.
    const AppendCounts again = f.import(regs.mid(100));
    QCOMPARE(again.added, qint64(100));
    QCOMPARE(again.duplicates, qint64(100));
    // The working journal holds only the 200 rows of the last file, not 300.
    QCOMPARE(f.journal.rows(QStringLiteral("reportTable"), QStringLiteral("regId")).size(), 200);
    const QList<ArchivedRow> archived = f.rows();
    QCOMPARE(archived.size(), 300);
    // The walk returns the archived rows in id order here, ids 1 to 300.
    for (int i = 0; i < archived.size(); ++i)
        QCOMPARE(archived[i].key.regId, i + 1);
    QCOMPARE(archived[5].operatorName, QStringLiteral("Оператор 1"));
    QCOMPARE(archived[5].taskNumber, QStringLiteral("7"));
    QVERIFY(f.archive->gaps({}).empty());
}

namespace {

// Per-summary figures recomputed from the archive's rows with the same rule.
std::map<std::tuple<QString, qint32, qint32, QString, qint64>, HourSummary> summariesFromRows(ArchiveFixture &f)
{
    // Recomputes the summaries from the stored rows. A goods without a nominal gets
    // summaryNominal(nullopt).
    const std::map<QString, qint64> nominals = f.archive->nominals();
    std::map<std::tuple<QString, qint32, qint32, QString, qint64>, HourSummary> sums;
    for (const ArchivedRow &row : f.rows()) {
        const auto n = nominals.find(row.packCode);
        const SummaryNominal nominal =
            summaryNominal(n == nominals.end() ? std::nullopt : std::optional<qint64>(n->second));
        // The key mirrors a stored summary: goods, limits, scale and the hour moment / 3600. For
        // example, moments 7200 to 10799 all fall into hour 2. Rows whose limits changed fall into
        // a separate summary.
        HourSummary &s = sums[{row.packCode, row.minGr, row.maxGr, row.key.scalesCode, row.key.moment / 3600}];
        s.packCode = row.packCode;
        s.minGr = row.minGr;
        s.maxGr = row.maxGr;
        // A row counts as having a goods code only when its packCode is not empty.
        addToSummary(s, !row.packCode.isEmpty(), row.weightGr, nominal);
    }
    return sums;
}

// Each stored summary must match a recomputed one with the same key, and the two maps must be the
// same size. Min and max are compared only when there are rows with a goods code.
void compareSummaries(ArchiveFixture &f)
{
    const auto expected = summariesFromRows(f);
    const std::vector<HourSummary> stored = f.archive->summaries({});
    QCOMPARE(stored.size(), expected.size());
    for (const HourSummary &s : stored) {
        const auto it = expected.find({s.packCode, s.minGr, s.maxGr, s.scalesCode, s.hour});
        QVERIFY(it != expected.end());
        const HourSummary &e = it->second;
        QCOMPARE(s.count, e.count);
        QCOMPARE(s.withoutWeight, e.withoutWeight);
        QCOMPARE(s.sumDeviation, e.sumDeviation);
        QCOMPARE(s.sumSquaredDeviation, e.sumSquaredDeviation);
        if (e.count && !s.packCode.isEmpty()) {
            QCOMPARE(s.min, e.min);
            QCOMPARE(s.max, e.max);
        }
        QCOMPARE(s.belowMin, e.belowMin);
        QCOMPARE(s.aboveMax, e.aboveMax);
        QCOMPARE(s.belowT1, e.belowT1);
        QCOMPARE(s.belowT2, e.belowT2);
        QCOMPARE(s.giveAway, e.giveAway);
    }
}

// Every cell the statistics grid shows, from the summaries and from the working journal's rows.
void compareStatistics(ArchiveFixture &f, const NominalMap &nominals)
{
    // Checks each of the five groupings. Failed rows come first in every grouping except Goods.
    for (StatisticsGrouping grouping :
         {StatisticsGrouping::Goods, StatisticsGrouping::GoodsAndScale, StatisticsGrouping::GoodsAndHour,
          StatisticsGrouping::GoodsAndShift, StatisticsGrouping::GoodsAndDay}) {
        StatisticsOptions options;
        options.grouping = grouping;
        options.failedFirst = grouping != StatisticsGrouping::Goods;
        SilentProgress progress;
        // The same figures come two ways: from the working journal's rows with the given nominals,
        // and from the archive's summaries alone. Totals, then every cell, must agree.
        const StatisticsResult rows = ComputeStatistics(f.journal.db, nominals, options, progress);
        const StatisticsResult sums = StatisticsFromSummaries(f.archive->summaries({}), options);
        QCOMPARE(sums.total, rows.total);
        QCOMPARE(sums.withoutCode, rows.withoutCode);
        QCOMPARE(sums.withoutWeight, rows.withoutWeight);
        QCOMPARE(sums.goods.size(), rows.goods.size());
        QCOMPARE(sums.rows.size(), rows.rows.size());
        for (size_t i = 0; i < rows.rows.size(); ++i) {
            QCOMPARE(sums.rows[i].groupText, rows.rows[i].groupText);
            for (int column = 0; column < StatisticsColumnCount(); ++column) {
                if (column == 1)
                    continue; // the name: the journal's lists name goods differently
                const QVariant a = StatisticsCell(sums, sums.rows[i], column);
                const QVariant b = StatisticsCell(rows, rows.rows[i], column);
                if (a != b)
                    QFAIL(qPrintable(QStringLiteral("grouping %1, row %2, column %3: %4 from summaries, %5 from rows")
                                         .arg(int(grouping))
                                         .arg(i)
                                         .arg(StatisticsColumnTitle(column), a.toString(), b.toString())));
            }
        }
    }
}

} // namespace

// A random journal: several scales and goods, limits that change, weights around the limits
// (some zero or negative), rows without goods code, dates across hours, shifts and days.
void TestEmbeddedArchive::summariesEqualRows()
{
    ArchiveFixture f;
    // A fixed seed gives the same journal on every run.
    QRandomGenerator random(20240305);
    QList<Reg> regs;
    QDateTime when(QDate(2024, 3, 5), QTime(4, 0));
    for (int i = 1; i <= 4000; ++i) {
        // bounded excludes its upper end, so steps are 1 to 119 seconds. Over 4000 rows this runs
        // for days from 04:00, crossing hours, shifts and days.
        when = when.addSecs(random.bounded(1, 120));
        // Scales 1 to 3.
        Reg r{QStringLiteral("%1").arg(random.bounded(1, 4)), i, i, when.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))};
        const int goods = random.bounded(0, 5);
        // Goods 0 to 4 become codes 101 to 105. Only goods 4 loses its code, one time in ten.
        r.pack = goods == 4 && random.bounded(0, 10) == 0 ? QString() : QString::number(101 + goods);
        // The limits depend on the goods and sometimes move up by 5 g. Goods 1 has 200..230 or
        // 205..235, and its weights run from 180 to 249, so there are rows below, inside and above
        // the limits.
        r.minGr = 100 * (goods + 1) + (random.bounded(0, 3) == 0 ? 5 : 0);
        r.maxGr = r.minGr + 30;
        r.weight = r.minGr - 20 + random.bounded(0, 70);
        // Goods 3 (code 104) is given zero limits after its weight has been drawn.
        if (goods == 3)
            r.minGr = r.maxGr = 0; // a goods without limits
        // About one row in 200 weighs -1 to -49 g.
        if (random.bounded(0, 200) == 0)
            r.weight = -random.bounded(1, 50);
        regs << r;
    }
    // Nominals: inside the table, one outside it, one goods without.
    NominalMap nominals{{QStringLiteral("101"), 100}, {QStringLiteral("102"), 200}, {QStringLiteral("104"), 3}};
    SilentProgress progress;
    // The nominals are stored in the archive before the import, so the import summarises with
    // them.
    for (const auto &[code, grams] : nominals)
        f.archive->setNominal(code, grams, progress);
    f.import(regs);
    compareSummaries(f);
    compareStatistics(f, nominals);

    // A change of nominal recomputes the summaries of that goods, and only the figures change.
    nominals[QStringLiteral("103")] = 305;
    nominals.erase(QStringLiteral("101"));
    f.archive->setNominal(QStringLiteral("103"), 305, progress);
    f.archive->setNominal(QStringLiteral("101"), std::nullopt, progress);
    compareSummaries(f);
    compareStatistics(f, nominals);
    // Changing nominals leaves the row count as it was.
    QCOMPARE(f.archive->status().rows, qint64(4000));
}

void TestEmbeddedArchive::gaps_data()
{
    // Each expected gap reads first-last missing number, then "@" and the minutes of the
    // registrations before and after it.
    QTest::addColumn<QList<int>>("numbers");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("none") << QList<int>{1, 2, 3, 4} << QStringList{};
    // Numbers 1, 2, 5, 6 come at minutes 1 to 4, so 3 to 4 are missing between minute 2 (number 2)
    // and minute 3 (number 5).
    QTest::newRow("one") << QList<int>{1, 2, 5, 6} << QStringList{QStringLiteral("3-4 @2-3")};
    // Numbers below the first one seen are not reported; only 11, between 10 and 12, is missing.
    QTest::newRow("at the start") << QList<int>{10, 12, 13} << QStringList{QStringLiteral("11-11 @1-2")};
    QTest::newRow("at the end") << QList<int>{1, 2, 3, 9} << QStringList{QStringLiteral("4-8 @3-4")};
    // A drop back to 1 is a restart, not a gap.
    QTest::newRow("numbers restart") << QList<int>{7, 8, 9, 1, 2} << QStringList{};
    // After the restart at 1, the jump to 3 leaves 2 missing between minutes 3 and 4.
    QTest::newRow("restart, then a gap") << QList<int>{8, 9, 1, 3} << QStringList{QStringLiteral("2-2 @3-4")};
    QTest::newRow("two gaps") << QList<int>{1, 3, 5}
                              << QStringList{QStringLiteral("2-2 @1-2"), QStringLiteral("4-4 @2-3")};
}

// Numbers in time order, one registration a minute; a gap names its numbers and the minutes of
// the registrations around it.
void TestEmbeddedArchive::gaps()
{
    // Scale 5 gets ids from 100 up, the listed numbers in order, and one registration each minute
    // after start.
    QFETCH(QList<int>, numbers);
    QFETCH(QStringList, expected);
    ArchiveFixture f;
    QList<Reg> regs;
    const QDateTime start(QDate(2024, 3, 5), QTime(8, 0));
    for (int i = 0; i < numbers.size(); ++i)
        regs << Reg{QStringLiteral("5"), 100 + i, numbers[i],
                    start.addSecs(60 * (i + 1)).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))};
    // Another scale without gaps in the same period.
    regs << Reg{QStringLiteral("6"), 1, 1, start.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))}
         << Reg{QStringLiteral("6"), 2, 2, start.addSecs(30).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))};
    f.import(regs);
    // The moment of start. (moment - base) / 60 turns a gap's surrounding registrations into the
    // minute numbers used in the table.
    const ReportMoment base = ParseReportDateTime(start.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
    QStringList found;
    for (const NumberGap &gap : f.archive->gaps({}))
        found << QStringLiteral("%1-%2 @%3-%4")
                     .arg(gap.firstMissing)
                     .arg(gap.lastMissing)
                     .arg((gap.before - base) / 60)
                     .arg((gap.after - base) / 60);
    QCOMPARE(found, expected);
    // The two rows of scale 6 are consecutive, so every gap found belongs to scale 5.
    for (const NumberGap &gap : f.archive->gaps({}))
        QCOMPARE(gap.scalesCode, QStringLiteral("5"));
}

void TestEmbeddedArchive::retention_data()
{
    // A setting of 0 gives the default of 24 months, and settings below 12 are raised to 12. With
    // a purge day of 2026-12-14, the cut-off is that day less the months kept: 24 gives
    // 2024-12-14, 12 gives 2025-12-14 and 36 gives 2023-12-14.
    QTest::addColumn<int>("setting");
    QTest::addColumn<int>("stored");
    QTest::addColumn<QString>("cutoff");
    QTest::newRow("default") << 0 << 24 << QStringLiteral("2024-12-14 00:00:00");
    QTest::newRow("below the least") << 6 << 12 << QStringLiteral("2025-12-14 00:00:00");
    QTest::newRow("the least") << 12 << 12 << QStringLiteral("2025-12-14 00:00:00");
    QTest::newRow("three years") << 36 << 36 << QStringLiteral("2023-12-14 00:00:00");
}

// The second before the cut-off goes, the cut-off itself stays; the purge says what it removed.
void TestEmbeddedArchive::retention()
{
    QFETCH(int, setting);
    QFETCH(int, stored);
    QFETCH(QString, cutoff);
    ArchiveFixture f;
    // setRetentionMonths returns the value it actually stored, and retentionMonths reads the same
    // value back.
    QCOMPARE(f.archive->setRetentionMonths(setting), stored);
    QCOMPARE(f.archive->retentionMonths(), stored);
    const QDateTime edge = QDateTime::fromString(cutoff, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    auto text = [](const QDateTime &t) { return t.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")); };
    // Two rows fall before the cut-off: 40 days before and one second before. Two are kept: one at
    // the cut-off, and one an hour after it on another scale.
    f.import({Reg{QStringLiteral("1"), 1, 1, text(edge.addDays(-40))},
              Reg{QStringLiteral("1"), 2, 2, text(edge.addSecs(-1))}, Reg{QStringLiteral("1"), 3, 3, text(edge)},
              Reg{QStringLiteral("2"), 1, 1, text(edge.addSecs(3600))}});
    // No purge has run yet, so there is no purge day.
    QVERIFY(!f.archive->lastPurgeDay().isValid());
    SilentProgress progress;
    const PurgeResult purged = f.archive->purge(QDate(2026, 12, 14), progress);
    QCOMPARE(purged.cutoff, ParseReportDateTime(cutoff));
    QCOMPARE(purged.rows, qint64(2));
    QCOMPARE(purged.oldestRemoved, ParseReportDateTime(text(edge.addDays(-40))));
    QCOMPARE(purged.newestRemoved, ParseReportDateTime(text(edge.addSecs(-1))));
    // The two removed rows lie in different hours, so two hour summaries go with them.
    QCOMPARE(purged.summaries, qint64(2));
    QCOMPARE(f.archive->lastPurgeDay(), QDate(2026, 12, 14));
    const QList<ArchivedRow> left = f.rows();
    QCOMPARE(left.size(), 2);
    // The earliest row left is the one exactly at the cut-off.
    QCOMPARE(left.first().key.moment, ParseReportDateTime(cutoff));
    QCOMPARE(f.archive->status().rows, qint64(2));
    // Nothing newer is ever removed: the same day again removes nothing.
    QCOMPARE(f.archive->purge(QDate(2026, 12, 14), progress).rows, qint64(0));
}

void TestEmbeddedArchive::damagedFileMovedAside()
{
    QTemporaryDir dir;
    const QString folder = dir.path() + QStringLiteral("/Archive/");
    QVERIFY(QDir().mkpath(folder));
    QFile file(folder + QStringLiteral("Archive.db"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    // Plain text repeated 200 times, so Archive.db exists but is not a database.
    file.write(QByteArray("this is no database, only a few words that once were one").repeated(200));
    file.close();
    // A damaged file does not stop the opening. The file is moved to the backup path, a new empty
    // archive is opened, and the message names the backup in native separators.
    EmbeddedOpening opening = openEmbeddedArchive(folder);
    QVERIFY(opening.archive);
    QVERIFY(!opening.backup.isEmpty());
    QVERIFY(QFile::exists(opening.backup));
    QVERIFY(opening.userMessage().contains(QDir::toNativeSeparators(opening.backup)));
    QCOMPARE(opening.archive->status().rows, 0);
}

// Another program holds the archive: it is named, and left exactly as it was.
void TestEmbeddedArchive::lockedFileLeftUntouched()
{
    ArchiveFixture f;
    f.import({Reg{QStringLiteral("1"), 1, 1, QStringLiteral("2024-03-05 08:00:00")}});
    // Closes the test's own archive, so only the other connection holds the file.
    f.archive.reset();
    const QString path = f.folder() + QStringLiteral("Archive.db");
    sqlite3 *other = nullptr;
    QCOMPARE(sqlite3_open(QFile::encodeName(path).constData(), &other), SQLITE_OK);
    // Exclusive locking mode with an exclusive transaction keeps every other connection out until
    // the rollback.
    QCOMPARE(sqlite3_exec(other, "PRAGMA locking_mode = EXCLUSIVE; BEGIN EXCLUSIVE", nullptr, nullptr, nullptr),
             SQLITE_OK);
    // The file's bytes before the failed opening, compared afterwards to prove nothing was
    // written.
    QByteArray before;
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        before = file.readAll();
    }
    try {
        // Opening a locked archive throws ArchiveUnavailable, and its text names the file's path.
        openEmbeddedArchive(f.folder());
        QFAIL("a locked archive was opened");
    } catch (const ArchiveUnavailable &error) {
        QVERIFY(error.text().contains(QDir::toNativeSeparators(path)));
    }
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), before);
    // The rollback and close release the lock. A fresh opening then sees the one row imported
    // before.
    sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(other);
    QCOMPARE(openEmbeddedArchive(f.folder()).archive->status().rows, qint64(1));
}

// The archive refuses a row half-way through an import: the journal keeps the import it had and
// the archive the rows it had.
void TestEmbeddedArchive::failedAppendLeavesBothAsTheyWere()
{
    ArchiveFixture f;
    QCOMPARE(f.import({Reg{QStringLiteral("1"), 1, 1, QStringLiteral("2024-03-05 08:00:00")}}).added, qint64(1));
    {
        // A trigger made through a second connection refuses any row weighing 777 g, as a full
        // disk would.
        sqlite3 *other = nullptr;
        QCOMPARE(sqlite3_open(QFile::encodeName(f.folder() + QStringLiteral("Archive.db")).constData(), &other),
                 SQLITE_OK);
        QCOMPARE(sqlite3_exec(other,
                              "CREATE TRIGGER refuse BEFORE INSERT ON rows WHEN NEW.weightGr = 777 "
                              "BEGIN SELECT RAISE(ABORT, 'disk full'); END",
                              nullptr, nullptr, nullptr),
                 SQLITE_OK);
        sqlite3_close(other);
    }
    QList<Reg> regs;
    // Ids 2 to 50 on scale 1, at 09:02 to 09:50.
    for (int i = 2; i <= 50; ++i)
        regs << Reg{QStringLiteral("1"), i, i, QStringLiteral("2024-03-05 09:%1:00").arg(i, 2, 10, QLatin1Char('0'))};
    // Index 30 is id 32, so about thirty rows are offered to the archive before the refusal.
    regs[30].weight = 777;
    const QString path = f.journal.folder + QStringLiteral("bad.json");
    writeJournal(path, regs);
    // An append with an empty identity; the counts are not checked here.
    auto append = f.archive->beginAppend({});
    SilentProgress progress;
    // The archive's refusal comes out of the import as a VesotrekError.
    QVERIFY_THROWS_EXCEPTION(VesotrekError, ImportJournalFiles(f.journal.db, {path}, progress, append.get()));
    // The working journal still holds only id 1, from the earlier import.
    QCOMPARE(f.journal.rows(QStringLiteral("reportTable"), QStringLiteral("regId")), QStringList{QStringLiteral("1")});
    QCOMPARE(f.rows().size(), 1);
    QCOMPARE(f.archive->status().rows, qint64(1));
}

// Runs the test slots under a non-GUI application object.
QTEST_GUILESS_MAIN(TestEmbeddedArchive)
#include "tst_EmbeddedArchive.moc"
