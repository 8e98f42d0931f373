// The workstation's archive on the user's paths, each figure beside a yardstick of the same run:
// - appending journal-500k during its import, beside the same import without the archive;
// - statistics of one goods over a year, and of every goods over a month, from the summaries,
//   beside the same figures computed from the archived rows;
// - the journal view of one shift of that year (the rows laid out as a journal), beside reading
//   the same rows alone;
// - the archive's size per million rows.
// The year (about 10.5 million rows of twelve lines) is written once into the build folder,
// "bench-data/archive-year/", through the archive's own append, and reused by later runs.

#include "Bench.h"
#include "Journal500k.h"

#include "archive/ArchiveJournalView.h"
#include "archive/ArchiveStatistics.h"
#include "archive/EmbeddedArchive.h"
#include "archive/SummaryMath.h"
#include "archive/WorkstationArchive.h"
#include "base/ui/ProgressPanel.h"
#include "db/Database.h"
#include "journal/JournalImport.h"
#include "journal/Registration.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstdio>

namespace {

using namespace Archive;

struct BenchDb {
    QTemporaryDir dir;
    QString folder;
    QSqlDatabase db;
    BenchDb()
    {
        folder = dir.path() + QLatin1Char('/');
        Db::CreateDatabase(folder);
        db = Db::openMainConnection(folder);
    }
    ~BenchDb()
    {
        db = QSqlDatabase();
        Db::closeMainConnection();
    }
};

void runAppendBenchmark()
{
    Bench::WindowProgress window;
    QTemporaryDir pagesDir;
    const QString pages = pagesDir.path() + QLatin1Char('/');
    const int files = Journal500k::writeJournalPages(pages);
    double plain = 0, archived = 0;
    // Twice each, alternating, the better of each kept: the machine is shared and noisy.
    for (int round = 0; round < 2; ++round) {
        {
            BenchDb journal;
            const Bench::Stopwatch watch;
            ImportDownloadedJournals(journal.db, pages, qint64(files) * 500, window.panel());
            const double wall = watch.wall();
            plain = round ? std::min(plain, wall) : wall;
        }
        {
            BenchDb journal;
            QTemporaryDir archiveDir;
            EmbeddedOpening opening = openEmbeddedArchive(archiveDir.path() + QStringLiteral("/Archive/"));
            const Bench::Stopwatch watch;
            auto append = opening.archive->beginAppend(thisWorkstation(QStringLiteral("bench")));
            ImportDownloadedJournals(journal.db, pages, qint64(files) * 500, window.panel(), append.get());
            const double wall = watch.wall();
            archived = round ? std::min(archived, wall) : wall;
            std::fprintf(stderr, "  archived %lld rows\n", static_cast<long long>(append->counts().added));
        }
    }
    Bench::report("import_500k_plain", plain, "s");
    Bench::report("archive_append_500k", archived, "s");
    Bench::report("archive_append_500k_vs_import", archived / plain, "x");
}

VESOTREK_BENCHMARK("archive_append", [] { runAppendBenchmark(); });

// ---- The year --------------------------------------------------------------------------------

constexpr int kLines = 12;
constexpr int kGoods = 200;
const QDate kYearStart(2025, 1, 1);

QString yearFolder()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/bench-data/archive-year/");
}

// Twelve lines around the clock for a year: each line packs one goods a shift (of 200, with two
// limit pairs), a registration every 25 to 49 seconds, an operator a shift; now and then a lost
// registration, so the gaps have something to find.
void writeYear(const QString &folder)
{
    std::fprintf(stderr, "  writing the year's archive into %s (once)\n", qPrintable(folder));
    QDir(folder).removeRecursively();
    EmbeddedOpening opening = openEmbeddedArchive(folder);
    JournalArchive &archive = *opening.archive;
    SilentProgress quiet;
    for (int g = 0; g < kGoods; ++g)
        archive.setNominal(QStringLiteral("G%1").arg(1000 + g), 250 + 50 * (g % 10), quiet);
    quint32 state = 2463534242u;
    auto next = [&state](quint32 range) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state % range;
    };
    TRegistration reg;
    const ReportMoment start = QDate(1899, 12, 30).daysTo(kYearStart) * 86400;
    const ReportMoment end = QDate(1899, 12, 30).daysTo(kYearStart.addYears(1)) * 86400;
    qint64 total = 0;
    // A month per append, as a month of nightly downloads would be.
    for (ReportMoment month = start; month < end; month += 30 * 86400) {
        auto append = archive.beginAppend(thisWorkstation(QStringLiteral("bench")));
        const ReportMoment monthEnd = std::min(end, month + 30 * 86400);
        for (int line = 0; line < kLines; ++line) {
            ClearRegistration(reg);
            reg.scalesCode = std::to_string(line + 1);
            append->beginFile();
            ReportMoment at = month + next(60);
            qint32 number = qint32((at - start) / 38) + 1;
            while (at < monthEnd) {
                const qint64 shift = (at - 6 * 3600) / (8 * 3600);
                quint32 pick = quint32(shift * 7919 + line * 104729);
                pick ^= pick >> 13;
                const int goods = int(pick % kGoods);
                const int limits = int(pick / kGoods % 2);
                const int minGr = 250 + 50 * (goods % 10) - 5 + limits * 2;
                reg.regId = number;
                reg.number = number;
                reg.date = journalDateText(at);
                reg.packCode = "G" + std::to_string(1000 + goods);
                reg.packName = "Товар " + std::to_string(1000 + goods);
                reg.operatorCode = std::to_string(1 + (shift + line) % 50);
                reg.operatorName = "Оператор " + reg.operatorCode;
                reg.taskNumber = std::to_string(shift);
                reg.taskQuantity = 1000;
                reg.minGr = minGr;
                reg.maxGr = minGr + 30;
                reg.weightGr = minGr - 8 + qint32(next(40));
                reg.tareGr = 10;
                append->add(reg);
                ++total;
                at += 25 + next(25);
                number += next(5000) == 0 ? 2 : 1;
            }
            append->endFile();
        }
        append->commit();
    }
    QFile marker(folder + QStringLiteral("complete"));
    if (marker.open(QIODevice::WriteOnly))
        marker.write(QByteArray::number(total));
    std::fprintf(stderr, "  %lld rows written\n", static_cast<long long>(total));
}

ReportMoment momentOfDay(const QDate &day, int hour = 0)
{
    return QDate(1899, 12, 30).daysTo(day) * 86400 + hour * 3600;
}

// The yardstick of the statistics: the same summaries made from the archived rows.
double statisticsFromRows(JournalArchive &archive, const RowFilter &filter, const StatisticsOptions &options,
                          StatisticsResult &result)
{
    const Bench::Stopwatch watch;
    const std::map<QString, qint64> nominals = archive.nominals();
    std::map<std::tuple<QString, qint32, qint32, QString, qint64>, HourSummary> sums;
    SilentProgress quiet;
    archive.forEachRow(
        filter,
        [&](const ArchivedRow &row) {
            HourSummary &s = sums[{row.packCode, row.minGr, row.maxGr, row.key.scalesCode, row.key.moment / 3600}];
            if (s.count == 0 && s.withoutWeight == 0) {
                s.packCode = row.packCode;
                s.minGr = row.minGr;
                s.maxGr = row.maxGr;
                s.scalesCode = row.key.scalesCode;
                s.hour = row.key.moment / 3600;
                const auto n = nominals.find(row.packCode);
                if (n != nominals.end())
                    s.nominalGr = n->second;
            }
            addToSummary(s, !row.packCode.isEmpty(), row.weightGr, summaryNominal(s.nominalGr));
            return true;
        },
        quiet);
    std::vector<HourSummary> list;
    for (auto &[key, s] : sums)
        list.push_back(s);
    result = StatisticsFromSummaries(list, options);
    return watch.wall();
}

void runYearBenchmarks()
{
    const QString folder = yearFolder();
    if (!QFile::exists(folder + QStringLiteral("complete")))
        writeYear(folder);
    EmbeddedOpening opening = openEmbeddedArchive(folder);
    JournalArchive &archive = *opening.archive;
    const ArchiveStatus status = archive.status();
    std::fprintf(stderr, "  the year: %lld rows, %s\n", static_cast<long long>(status.rows), qPrintable(status.location));
    Bench::report("archive_mb_per_million", double(status.bytes) / (1024.0 * 1024.0) / (double(status.rows) / 1e6), "MB");

    StatisticsOptions options;
    // One goods over the year, as the page asks it: the summaries read and made into the grid's rows.
    RowFilter goodsYear;
    goodsYear.from = momentOfDay(kYearStart);
    goodsYear.to = momentOfDay(kYearStart.addYears(1));
    goodsYear.goods = QStringList{QStringLiteral("G1042")};
    double best = 1e9;
    StatisticsResult fromSummaries;
    for (int i = 0; i < 3; ++i) {
        const Bench::Stopwatch watch;
        fromSummaries = StatisticsFromSummaries(archive.summaries(goodsYear), options);
        best = std::min(best, watch.wall());
    }
    Bench::report("archive_stats_goods_year", best, "s");
    StatisticsResult fromRows;
    const double rowsWall = statisticsFromRows(archive, goodsYear, options, fromRows);
    Bench::reportRatio("archive_stats_goods_year", "rows", best / rowsWall);
    std::fprintf(stderr, "  goods G1042: %lld registrations; from rows %.2f s; same figures: %s\n",
                 static_cast<long long>(fromSummaries.total), rowsWall,
                 fromSummaries.total == fromRows.total && fromSummaries.rows.size() == fromRows.rows.size() ? "yes"
                                                                                                            : "NO");

    // Every goods of one month, by goods and by shift (the batches).
    RowFilter month;
    month.from = momentOfDay(QDate(2025, 6, 1));
    month.to = momentOfDay(QDate(2025, 7, 1));
    best = 1e9;
    for (int i = 0; i < 3; ++i) {
        const Bench::Stopwatch watch;
        fromSummaries = StatisticsFromSummaries(archive.summaries(month), options);
        best = std::min(best, watch.wall());
    }
    Bench::report("archive_stats_month_all", best, "s");
    const double monthRows = statisticsFromRows(archive, month, options, fromRows);
    Bench::reportRatio("archive_stats_month_all", "rows", best / monthRows);
    StatisticsOptions batches;
    batches.grouping = StatisticsGrouping::GoodsAndShift;
    batches.failedFirst = true;
    {
        const Bench::Stopwatch watch;
        const StatisticsResult shifts = StatisticsFromSummaries(archive.summaries(month), batches);
        Bench::report("archive_stats_month_by_shift", watch.wall(), "s");
        std::fprintf(stderr, "  June: %zu goods, %zu shift batches\n", shifts.goods.size(), shifts.rows.size());
    }

    // The journal view of one shift: the rows read and laid out as a journal for the grid.
    RowFilter shift;
    shift.from = momentOfDay(QDate(2025, 9, 17), 14);
    shift.to = shift.from + 8 * 3600;
    QTemporaryDir viewDir;
    {
        ArchiveJournalView view(viewDir.path() + QLatin1Char('/'));
        SilentProgress quiet;
        best = 1e9;
        qint64 rows = 0;
        for (int i = 0; i < 3; ++i) {
            const Bench::Stopwatch watch;
            rows = view.fill(archive, shift, quiet);
            best = std::min(best, watch.wall());
        }
        Bench::report("archive_shift_view", best, "s");
        const Bench::Stopwatch read;
        qint64 readRows = 0;
        archive.forEachRow(
            shift, [&](const ArchivedRow &) { return ++readRows > 0; }, quiet);
        Bench::reportRatio("archive_shift_view", "read", best / read.wall());
        std::fprintf(stderr, "  shift view: %lld rows\n", static_cast<long long>(rows));
    }
}

VESOTREK_BENCHMARK("archive_year", [] { runYearBenchmarks(); });

} // namespace
