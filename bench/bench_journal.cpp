// Journal import and reports over journal-500k on the window's path (its progress panel on an
// offscreen window), each beside a fair yardstick measured in the same run at full size:
// - the import beside the store's floor (the same rows inserted by prepared statements in one
//   transaction, nothing parsed) plus the parser's floor (simdjson over the same pages, every
//   field read);
// - each report beside one pass over the journal that reads the columns it reads, in its order.

#include "Bench.h"
#include "Journal500k.h"

#include "base/ui/ProgressPanel.h"
#include "db/Database.h"
#include "db/SqliteRaw.h"
#include "journal/JournalImport.h"
#include "journal/Reports.h"

#include <QTemporaryDir>

#include <simdjson.h>

#include <cstdio>

namespace {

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

// The parser's floor: every page read from its file and walked by simdjson, every field of every
// registration read as the number or the text it holds. Gives a checksum so nothing is skipped.
quint64 parseEveryField(const QStringList &pages)
{
    simdjson::ondemand::parser parser;
    quint64 checksum = 0;
    for (const QString &page : pages) {
        simdjson::padded_string json;
        if (simdjson::padded_string::load(page.toStdString()).get(json) != simdjson::SUCCESS)
            continue;
        simdjson::ondemand::document doc;
        simdjson::ondemand::object root;
        if (parser.iterate(json).get(doc) != simdjson::SUCCESS || doc.get_object().get(root) != simdjson::SUCCESS)
            continue;
        for (auto member : root) {
            simdjson::ondemand::array registrations;
            if (member.value().get_array().get(registrations) != simdjson::SUCCESS)
                continue;
            for (auto element : registrations) {
                simdjson::ondemand::object reg;
                if (element.get_object().get(reg) != simdjson::SUCCESS)
                    continue;
                for (auto field : reg) {
                    std::string_view key;
                    if (field.unescaped_key().get(key) != simdjson::SUCCESS)
                        break;
                    checksum += key.size();
                    simdjson::ondemand::value value;
                    if (field.value().get(value) != simdjson::SUCCESS)
                        break;
                    simdjson::ondemand::json_type type;
                    if (value.type().get(type) != simdjson::SUCCESS)
                        break;
                    if (type == simdjson::ondemand::json_type::number) {
                        int64_t number = 0;
                        if (value.get_int64().get(number) == simdjson::SUCCESS)
                            checksum += quint64(number);
                    } else {
                        std::string_view text;
                        if (value.get_string().get(text) == simdjson::SUCCESS)
                            checksum += text.size();
                    }
                }
            }
        }
    }
    return checksum;
}

// The reports' floor: one pass over the journal in id order reading the given columns.
quint64 scanJournal(const QSqlDatabase &db, const char *sql)
{
    SqliteRaw::Statement rows(SqliteRaw::handle(db), sql);
    quint64 checksum = 0;
    const int columns = sqlite3_column_count(rows.get());
    while (rows.next()) {
        for (int c = 0; c < columns; ++c) {
            if (sqlite3_column_type(rows.get(), c) == SQLITE_INTEGER)
                checksum += quint64(rows.integer(c));
            else
                checksum += rows.text(c).size();
        }
    }
    return checksum;
}

void timedReport(const char *name, const std::function<void()> &report, const QSqlDatabase &db, const char *floorSql,
                 bool withYardsticks)
{
    const Bench::Stopwatch watch;
    report();
    const double wall = watch.wall();
    watch.report(name);
    if (!withYardsticks)
        return;
    const Bench::Stopwatch scan;
    const quint64 checksum = scanJournal(db, floorSql);
    const double scanWall = scan.wall();
    std::fprintf(stderr, "%s: one pass over the journal %.3f s (checksum %llu)\n", name, scanWall,
                 static_cast<unsigned long long>(checksum));
    Bench::reportRatio(name, "scan", wall / scanWall);
}

void runJournalBenchmarks(bool withYardsticks)
{
    Bench::WindowProgress window;
    ProgressPanel &progress = window.panel();
    BenchDb full;
    const int files = Journal500k::writeJournalPages(full.folder);
    const QStringList pages = journalFilesOf(full.folder);

    double importWall = 0;
    {
        const Bench::Stopwatch watch;
        const ImportResult imported = ImportDownloadedJournals(full.db, full.folder, qint64(files) * 500, progress);
        importWall = watch.wall();
        watch.report("import_500k");
        std::fprintf(stderr, "imported %lld registrations from %d files\n", imported.stored, files);
    }
    if (withYardsticks) {
        // The pages are the same files, still in the page cache for both.
        const Bench::Stopwatch parse;
        const quint64 checksum = parseEveryField(pages);
        const double parseWall = parse.wall();
        parse.report("parser_floor_500k");
        std::fprintf(stderr, "parser floor checksum %llu\n", static_cast<unsigned long long>(checksum));
        Journal500k::Seconds storeSeconds;
        {
            QTemporaryDir storeDir;
            const QString storeFolder = storeDir.path() + QLatin1Char('/');
            Db::CreateDatabase(storeFolder);
            QSqlDatabase store = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("store-floor"));
            store.setDatabaseName(storeFolder + QLatin1String(Db::kFileName));
            if (store.open())
                storeSeconds = Journal500k::storeFloor(store);
            store.close();
            store = QSqlDatabase();
            QSqlDatabase::removeDatabase(QStringLiteral("store-floor"));
        }
        Bench::report("store_floor_500k", storeSeconds.wall, "s");
        Bench::report("store_floor_500k_cpu", storeSeconds.processor, "s");
        Bench::reportRatio("import_500k", "floor", importWall / (parseWall + storeSeconds.wall));
    }

    timedReport(
        "report_operator_all", [&] { MakeOperatorReport(full.db, QStringLiteral("<Все>"), progress); }, full.db,
        "SELECT packCode, datetime, weightGr, minGr, maxGr FROM reportTable ORDER BY id", withYardsticks);
    timedReport(
        "report_goods_all", [&] { MakeGoodsReport(full.db, QStringLiteral("<Все>"), progress); }, full.db,
        "SELECT operatorCode, datetime, weightGr, minGr, maxGr FROM reportTable ORDER BY id", withYardsticks);
    timedReport(
        "report_express", [&] { MakeExpressReport(full.db, progress); }, full.db,
        "SELECT operatorCode, packCode, datetime, weightGr, minGr, maxGr FROM reportTable ORDER BY id", withYardsticks);
    std::fprintf(stderr, "peak resident so far %.0f MB\n", Bench::peakResidentMb());
}

} // namespace

// "journal": the figures and their ratios to the yardsticks; "journal_fast": the figures alone.
VESOTREK_BENCHMARK("journal", [] { runJournalBenchmarks(true); });
VESOTREK_BENCHMARK("journal_fast", [] { runJournalBenchmarks(false); });
