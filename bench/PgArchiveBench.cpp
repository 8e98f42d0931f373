// The shared archive on a PostgreSQL server of the benchmark's own (started as the tests start
// theirs, kept in the build folder between runs with the year of rows it holds):
// - archive_pg_load_1m: one million rows loaded the way the outbox sends them (COPY into the
//   staging table, INSERT … SELECT … ON CONFLICT DO NOTHING, summaries in the same transaction),
//   in rows per second, beside the first 100 000 of the same rows inserted through the driver's
//   per-row prepared statements in one transaction (rows only, no summaries: a yardstick that
//   does less; a tenth of the rows, because at its rate the whole million takes many minutes on
//   a busy machine; both are rates, and their ratio is printed);
// - archive_pg_mb_per_million: the server's size of those rows, summaries and indexes;
// - archive_pg_stats_goods_year: one goods' statistics over a year of 10 million rows, from the
//   summaries; archive_pg_shift_view: the rows of one shift (8 hours, every scale) out of that year;
// - archive_pg_catchup_week: a workstation that was offline for a week of 20 lines (6 million
//   rows in its Archive.db, written once into the build folder) sends its outbox to an empty
//   shared archive, as `vesotrek-cli archive sync` does.
#include "Bench.h"

#include "archive/ArchiveOutbox.h"
#include "archive/EmbeddedArchive.h"
#include "archive/PgArchive.h"
#include "base/ui/ProgressPanel.h"
#include "db/PgConnection.h"
#include "db/Statement.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <cstdio>

#include <sqlite3.h>

using namespace Archive;

namespace {

constexpr int kScales = 20;
constexpr qint64 kYearRows = 10'000'000;

ReportMoment momentOf(const QDate &date)
{
    return QDate(1899, 12, 30).daysTo(date) * 86400;
}

// The benchmark's server: started (or found running) in the build folder, fsync on.
struct BenchServer {
    QString host;
    QTemporaryDir passwordDir;

    bool start()
    {
        const QString folder = QStringLiteral(VESOTREK_BENCH_PG_DIR);
        QProcess script;
        script.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        script.start(QStringLiteral("bash"), {QStringLiteral(VESOTREK_PG_SERVER_SCRIPT), QStringLiteral("start"),
                                              folder, QStringLiteral("--durable"), QStringLiteral("--keep")});
        if (!script.waitForFinished(300000) || script.exitCode() != 0) {
            std::fprintf(stderr, "the benchmark's PostgreSQL server did not start\n");
            return false;
        }
        QFile hostFile(folder + QStringLiteral("/host"));
        if (!hostFile.open(QIODevice::ReadOnly))
            return false;
        host = QString::fromUtf8(hostFile.readAll()).trimmed();
        QFile pass(passwordDir.filePath(QStringLiteral("pgpass")));
        if (!pass.open(QIODevice::WriteOnly))
            return false;
        pass.write("*:*:*:vesotrek:test-password\n");
        pass.close();
        pass.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
        qputenv("PGPASSFILE", QFile::encodeName(pass.fileName()));
        return true;
    }
    void stop()
    {
        QProcess::execute(QStringLiteral("bash"), {QStringLiteral(VESOTREK_PG_SERVER_SCRIPT), QStringLiteral("stop"),
                                                   QStringLiteral(VESOTREK_BENCH_PG_DIR)});
    }
    // Creates the database when missing (dropping it first when `fresh`).
    bool database(const QString &name, bool fresh)
    {
        bool ok = true;
        {
            QSqlDatabase admin = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), QStringLiteral("bench-admin"));
            admin.setHostName(host);
            admin.setUserName(QStringLiteral("vesotrek_admin"));
            admin.setDatabaseName(QStringLiteral("postgres"));
            ok = admin.open();
            QSqlQuery query(admin);
            if (ok && fresh)
                query.exec(QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(name));
            if (ok && Db::scalar(admin, QStringLiteral("SELECT count(*) FROM pg_database WHERE datname = ?"), {name}) == 0)
                ok = query.exec(QStringLiteral("CREATE DATABASE %1 OWNER vesotrek").arg(name));
        }
        QSqlDatabase::removeDatabase(QStringLiteral("bench-admin"));
        return ok;
    }
    Pg::ServerSettings settings(const QString &database) const
    {
        Pg::ServerSettings s;
        s.host = host;
        s.database = database;
        s.user = QStringLiteral("vesotrek");
        return s;
    }
};

// Rows of `kScales` lines from `start`, one registration per line every `step` seconds, goods
// changing every hour among 500 codes, weights around a nominal of 1000 g.
class RowMaker
{
public:
    RowMaker(ReportMoment start, int step) : m_start(start), m_step(step), m_random(20261214) {}
    ArchivedRow row(qint64 i)
    {
        const int scale = int(i % kScales);
        const qint64 tick = i / kScales;
        const ReportMoment at = m_start + tick * m_step + scale;
        ArchivedRow r;
        r.key = {QString::number(100 + scale), qint32(tick + 1), at};
        r.number = qint32(tick + 1);
        r.operatorCode = QString::number(scale % 7 + 1);
        r.operatorName = QStringLiteral("Оператор %1").arg(scale % 7 + 1);
        r.taskNumber = QStringLiteral("T%1").arg(scale);
        r.taskQuantity = 500;
        const int goods = int((at / 3600 + scale * 37) % 500);
        r.packCode = QStringLiteral("G%1").arg(1000 + goods);
        r.packName = QStringLiteral("Товар %1").arg(1000 + goods);
        r.weightGr = 985 + int(m_random.bounded(40));
        r.minGr = 990;
        r.maxGr = 1030;
        r.tareGr = 15;
        return r;
    }

private:
    ReportMoment m_start;
    int m_step;
    QRandomGenerator m_random;
};

void loadRows(PgArchive &archive, RowMaker &maker, qint64 first, qint64 count, qint64 batch)
{
    for (qint64 start = first; start < first + count; start += batch) {
        auto append = archive.beginAppend({QStringLiteral("bench"), QStringLiteral("bench"), QStringLiteral("bench")});
        for (qint64 i = start; i < std::min(first + count, start + batch); ++i)
            addArchivedRow(*append, maker.row(i));
        append->commit();
    }
}

double perRowYardstick(const Pg::ServerSettings &settings, qint64 rows)
{
    QSqlDatabase db = Pg::open(settings, QStringLiteral("bench-per-row"));
    double seconds = 0;
    {
        RowMaker maker(momentOf(QDate(2026, 1, 5)), 10);
        QElapsedTimer timer;
        timer.start();
        db.transaction();
        QSqlQuery insert(db);
        insert.prepare(QStringLiteral(
            "INSERT INTO archive_rows (scales_code, reg_id, weighed_at, number, operator_code, operator_name, "
            "task_number, task_quantity, pack_code, pack_name, weight_gr, min_gr, max_gr, tare_gr, load_id) "
            "VALUES (?, ?, '1899-12-30'::timestamp + ? * interval '1 second', ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 0) "
            "ON CONFLICT DO NOTHING"));
        // The driver's batch: one list per column, which it sends as one statement per row.
        constexpr qint64 kBatch = 10000;
        for (qint64 start = 0; start < rows; start += kBatch) {
            QVariantList columns[14];
            for (qint64 i = start; i < std::min(rows, start + kBatch); ++i) {
                const ArchivedRow r = maker.row(i);
                columns[0] << r.key.scalesCode;
                columns[1] << r.key.regId;
                columns[2] << r.key.moment;
                columns[3] << r.number;
                columns[4] << r.operatorCode;
                columns[5] << r.operatorName;
                columns[6] << r.taskNumber;
                columns[7] << r.taskQuantity;
                columns[8] << r.packCode;
                columns[9] << r.packName;
                columns[10] << r.weightGr;
                columns[11] << r.minGr;
                columns[12] << r.maxGr;
                columns[13] << r.tareGr;
            }
            for (const QVariantList &column : columns)
                insert.addBindValue(column);
            if (!insert.execBatch()) {
                std::fprintf(stderr, "per-row insert failed: %s\n", qPrintable(insert.lastError().text()));
                break;
            }
        }
        db.commit();
        seconds = double(timer.nsecsElapsed()) / 1e9;
    }
    db = QSqlDatabase();
    Pg::close(QStringLiteral("bench-per-row"));
    return seconds;
}

qint64 archiveBytes(const QSqlDatabase &db)
{
    return Db::scalar(db, QStringLiteral("SELECT sum(pg_total_relation_size(c.oid))::bigint FROM pg_class c "
                                         "WHERE c.relkind = 'r' AND c.relname LIKE 'archive_%'"));
}

void runLoadBenchmark(BenchServer &server)
{
    constexpr qint64 kRows = 1'000'000;
    if (!server.database(QStringLiteral("bench_load"), true))
        return;
    const Pg::ServerSettings settings = server.settings(QStringLiteral("bench_load"));
    {
        auto archive = openPgArchive(settings, QStringLiteral("bench"));
        RowMaker maker(momentOf(QDate(2026, 1, 5)), 10);
        Bench::Stopwatch watch;
        // As the outbox sends a large backlog: 200 000 rows per transaction.
        loadRows(*archive, maker, 0, kRows, 200'000);
        const double seconds = watch.wall();
        Bench::report("archive_pg_load_1m", double(kRows) / seconds, "rows/s");
        watch.report("archive_pg_load_1m_time");
        {
            QSqlDatabase db = Pg::open(settings, QStringLiteral("bench-size"));
            Bench::report("archive_pg_mb_per_million", double(archiveBytes(db)) / 1e6 * (1e6 / double(kRows)), "MB");
        }
        Pg::close(QStringLiteral("bench-size"));

        // The yardstick into an emptied table of the same schema.
        {
            QSqlDatabase db = Pg::open(settings, QStringLiteral("bench-empty"));
            QSqlQuery(db).exec(QStringLiteral("TRUNCATE archive_rows"));
        }
        Pg::close(QStringLiteral("bench-empty"));
        constexpr qint64 kPerRowRows = 100'000;
        const double perRow = perRowYardstick(settings, kPerRowRows);
        const double perRowRate = double(kPerRowRows) / perRow;
        Bench::report("archive_pg_load_1m_per_row", perRowRate, "rows/s");
        Bench::reportRatio("archive_pg_load_1m", "per_row", (double(kRows) / seconds) / perRowRate);
    }
}

void runYearBenchmarks(BenchServer &server)
{
    if (!server.database(QStringLiteral("bench_year"), false))
        return;
    const Pg::ServerSettings settings = server.settings(QStringLiteral("bench_year"));
    auto archive = openPgArchive(settings, QStringLiteral("bench"), QStringLiteral("bench-year"));
    const ReportMoment yearStart = momentOf(QDate(2025, 1, 1));
    const ReportMoment yearEnd = momentOf(QDate(2026, 1, 1));
    // A year of 20 lines, one registration every 63 s each: 10 million rows, written once.
    const qint64 held = archive->countRows({});
    if (held < kYearRows) {
        std::fprintf(stderr, "writing the year of %lld rows into the benchmark's server (once)…\n", kYearRows);
        RowMaker maker(yearStart, 63);
        loadRows(*archive, maker, held, kYearRows - held, 500'000);
        QSqlDatabase db = Pg::open(settings, QStringLiteral("bench-vacuum"));
        QSqlQuery(db).exec(QStringLiteral("VACUUM ANALYZE archive_rows, archive_hours"));
        db = QSqlDatabase();
        Pg::close(QStringLiteral("bench-vacuum"));
    }

    // One goods over the year: the summaries of its hours, summed as the statistics sum them.
    RowFilter goods;
    goods.from = yearStart;
    goods.to = yearEnd;
    goods.goods = {QStringLiteral("G1043")};
    double best = 1e9;
    qint64 count = 0;
    for (int run = 0; run < 3; ++run) {
        Bench::Stopwatch watch;
        count = 0;
        for (const HourSummary &s : archive->summaries(goods))
            count += s.count;
        best = std::min(best, watch.wall());
    }
    std::fprintf(stderr, "one goods over the year: %lld registrations\n", count);
    Bench::report("archive_pg_stats_goods_year", best, "s");

    // The journal view of one shift: every scale, 8 hours in the middle of the year.
    RowFilter shift;
    shift.from = momentOf(QDate(2025, 6, 17)) + 6 * 3600;
    shift.to = shift.from + 8 * 3600;
    best = 1e9;
    qint64 rows = 0;
    for (int run = 0; run < 3; ++run) {
        Bench::Stopwatch watch;
        std::vector<ArchivedRow> view;
        SilentProgress progress;
        archive->forEachRow(
            shift,
            [&](const ArchivedRow &row) {
                view.push_back(row);
                return true;
            },
            progress);
        rows = qint64(view.size());
        best = std::min(best, watch.wall());
    }
    std::fprintf(stderr, "one shift: %lld rows\n", rows);
    Bench::report("archive_pg_shift_view", best, "s");
}

// A week of 20 lines in a workstation's Archive.db: one registration every 2 s per line, 6 million
// rows in 42 loads (two imports a day, as a morning and an evening download would make).
void fillWeekOutbox(const QString &folder)
{
    EmbeddedOpening opening = openEmbeddedArchive(folder + u'/');
    if (opening.archive->countRows({}) >= 6'000'000)
        return;
    std::fprintf(stderr, "writing a week of 6 million rows into %s (once)…\n", qPrintable(folder));
    const ReportMoment start = momentOf(QDate(2026, 11, 2));
    constexpr qint64 kRows = 6'000'000;
    constexpr qint64 kLoads = 42;
    TRegistration reg;
    RowMaker maker(start, 2);
    for (qint64 load = 0; load < kLoads; ++load) {
        auto append = opening.archive->beginAppend(
            {QStringLiteral("line-pc"), QStringLiteral("bench"), QStringLiteral("DownloadJournal")});
        for (qint64 i = load * kRows / kLoads; i < (load + 1) * kRows / kLoads; ++i) {
            const ArchivedRow row = maker.row(i);
            reg.regId = row.key.regId;
            reg.number = row.number;
            const QDateTime at = QDateTime(QDate(1899, 12, 30), QTime(0, 0)).addSecs(row.key.moment);
            reg.date = at.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")).toStdString();
            reg.scalesCode = row.key.scalesCode.toStdString();
            reg.taskNumber = row.taskNumber.toStdString();
            reg.taskQuantity = row.taskQuantity;
            reg.packCode = row.packCode.toStdString();
            reg.packName = row.packName.toStdString();
            reg.operatorCode = row.operatorCode.toStdString();
            reg.operatorName = row.operatorName.toStdString();
            reg.weightGr = row.weightGr;
            reg.minGr = row.minGr;
            reg.maxGr = row.maxGr;
            reg.tareGr = row.tareGr;
            append->add(reg);
        }
        append->commit();
    }
}

void runCatchUpBenchmark(BenchServer &server)
{
    const QString folder = QStringLiteral(VESOTREK_BENCH_PG_DIR) + QStringLiteral("/week-outbox");
    QDir().mkpath(folder);
    fillWeekOutbox(folder);
    if (!server.database(QStringLiteral("bench_catchup"), true))
        return;
    const Pg::ServerSettings settings = server.settings(QStringLiteral("bench_catchup"));
    auto archive = openPgArchive(settings, QStringLiteral("bench"), QStringLiteral("bench-catchup"));
    Outbox outbox(folder, settings.describe());
    {
        // The server is new: the workstation's mark for it starts from nothing.
        sqlite3 *db = nullptr;
        sqlite3_open(QFile::encodeName(QDir(folder).filePath(QLatin1String(kArchiveFileName))).constData(), &db);
        sqlite3_exec(db, "UPDATE outbox SET sentThrough = 0", nullptr, nullptr, nullptr);
        sqlite3_close(db);
    }
    const qint64 waiting = outbox.backlog().rows;
    Bench::WindowProgress window;
    Bench::Stopwatch watch;
    const OutboxSend sent =
        outbox.send(*archive, {QStringLiteral("line-pc"), QStringLiteral("bench"), QStringLiteral("DownloadJournal")},
                    window.panel());
    watch.report("archive_pg_catchup_week");
    std::fprintf(stderr, "caught up %lld of %lld rows in %lld loads\n", sent.counts.added, waiting, sent.loads);
}

void runPgArchiveBenchmarks()
{
    BenchServer server;
    if (!server.start())
        return;
    try {
        runLoadBenchmark(server);
        runYearBenchmarks(server);
        runCatchUpBenchmark(server);
    } catch (const VesotrekError &error) {
        std::fprintf(stderr, "archive_pg: %s\n", qPrintable(error.text()));
    }
    server.stop();
}

} // namespace

VESOTREK_BENCHMARK("archive_pg", runPgArchiveBenchmarks);
