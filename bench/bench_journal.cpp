// Journal import and reports over journal-500k, with the literal method (one auto-committed
// statement per row, one query per list row or pair over the unindexed journal) as baseline.

#include "Bench.h"
#include "Journal500k.h"

#include "db/Database.h"
#include "journal/JournalImport.h"
#include "journal/JournalText.h"
#include "journal/Reports.h"
#include "scales/JsonReader.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QVariant>

#include <cstdio>
#include <sys/resource.h>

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

double seconds(QElapsedTimer &timer) { return double(timer.nsecsElapsed()) / 1e9; }

double cpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// The literal import of one file: every registration an auto-committed INSERT plus the two count
// queries of the lists.
qint64 literalImportFile(QSqlDatabase db, const QString &path)
{
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    const QByteArray utf8 = file.readAll();
    qint64 count = 0;
    JsonVisitObject(utf8, [&](std::string_view, JsonValue &array) {
        array.forEachElement([&](JsonValue &element) {
            QVariantMap reg;
            element.forEachPair([&](std::string_view key, JsonValue &v) {
                const QString k = QString::fromUtf8(key.data(), qsizetype(key.size()));
                if (v.kind() == JsonKind::Number)
                    reg[k] = v.integer(0);
                else
                    reg[k] = v.quotedText();
            });
            QSqlQuery insert(db);
            insert.prepare(QStringLiteral(
                "INSERT INTO reportTable (regId, number, datetime, scalesCode, taskNumber, taskQuantity, packCode, "
                "packName, operatorCode, operatorName, weightGr, minGr, maxGr, tareGr, weightKg, minKg, maxKg, tareKg) "
                "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"));
            for (const char *key : {"id", "number", "datetime", "scalesCode", "taskNumber", "taskQuantity", "packCode",
                                    "packName", "operatorCode", "operatorName", "weightGr", "minGr", "maxGr", "tareGr"})
                insert.addBindValue(reg.value(QString::fromLatin1(key)));
            for (const char *key : {"weightGr", "minGr", "maxGr", "tareGr"})
                insert.addBindValue(GramsToKgText(reg.value(QString::fromLatin1(key)).toInt()));
            insert.exec();
            QSqlQuery countPack(db);
            countPack.prepare(QStringLiteral("SELECT COUNT(*) FROM regsPackTable WHERE code = ? AND minGr = ? AND maxGr = ?"));
            countPack.addBindValue(reg.value(QStringLiteral("packCode")));
            countPack.addBindValue(reg.value(QStringLiteral("minGr")).toString());
            countPack.addBindValue(reg.value(QStringLiteral("maxGr")).toString());
            countPack.exec();
            countPack.next();
            if (countPack.value(0).toInt() == 0) {
                QSqlQuery add(db);
                add.prepare(QStringLiteral("INSERT INTO regsPackTable (isDefault, code, name, minGr, maxGr) VALUES (0, ?, ?, ?, ?)"));
                add.addBindValue(reg.value(QStringLiteral("packCode")));
                add.addBindValue(reg.value(QStringLiteral("packName")));
                add.addBindValue(reg.value(QStringLiteral("minGr")).toString());
                add.addBindValue(reg.value(QStringLiteral("maxGr")).toString());
                add.exec();
            }
            QSqlQuery countOp(db);
            countOp.prepare(QStringLiteral("SELECT COUNT(*) FROM regsOperatorTable WHERE code = ?"));
            countOp.addBindValue(reg.value(QStringLiteral("operatorCode")));
            countOp.exec();
            countOp.next();
            if (countOp.value(0).toInt() == 0) {
                QSqlQuery add(db);
                add.prepare(QStringLiteral("INSERT INTO regsOperatorTable (code, name, pin) VALUES (?, ?, '0')"));
                add.addBindValue(reg.value(QStringLiteral("operatorCode")));
                add.addBindValue(reg.value(QStringLiteral("operatorName")));
                add.exec();
            }
            ++count;
        });
    });
    return count;
}

// One literal set: the rows in id order walked one by one, then SUM and AVG, then an
// auto-committed INSERT of the report row.
void literalSet(QSqlDatabase db, const QString &where, const QVariantList &values, const char *table)
{
    QSqlQuery rows(db);
    rows.prepare(QStringLiteral("SELECT * FROM reportTable WHERE ") + where + QStringLiteral(" ORDER BY id"));
    for (const QVariant &v : values)
        rows.addBindValue(v);
    rows.exec();
    qint64 n = 0, work = 0, t = 0;
    while (rows.next()) {
        const qint64 d = ReadReportDateTime(rows.value(QStringLiteral("datetime")).toString());
        if (d != 0 && t != 0 && qAbs(d - t) <= 60)
            work += qAbs(d - t);
        if (d != 0)
            t = d;
        ++n;
    }
    if (n == 0)
        return;
    QSqlQuery agg(db);
    agg.prepare(QStringLiteral("SELECT SUM(weightGr), AVG(weightGr) FROM reportTable WHERE ") + where);
    for (const QVariant &v : values)
        agg.addBindValue(v);
    agg.exec();
    agg.next();
    QSqlQuery insert(db);
    insert.prepare(QStringLiteral("INSERT INTO %1 (sumWeight, quantity) VALUES (?, ?)").arg(QString::fromLatin1(table)));
    insert.addBindValue(GramsToKgText(agg.value(0).toLongLong()));
    insert.addBindValue(QString::number(n));
    insert.exec();
}

void literalSummary(QSqlDatabase db, bool byOperator)
{
    QSqlQuery list(db);
    list.exec(byOperator ? QStringLiteral("SELECT code FROM regsPackTable ORDER BY id")
                         : QStringLiteral("SELECT code FROM regsOperatorTable ORDER BY id"));
    while (list.next())
        literalSet(db, byOperator ? QStringLiteral("packCode = ?") : QStringLiteral("operatorCode = ?"),
                   {list.value(0)}, byOperator ? "reportOperators" : "reportGoods");
}

// The literal express report for the first `operators` operator rows.
void literalExpress(QSqlDatabase db, int operators)
{
    QSqlQuery ops(db);
    ops.exec(QStringLiteral("SELECT code FROM regsOperatorTable ORDER BY id LIMIT %1").arg(operators));
    while (ops.next()) {
        QSqlQuery packs(db);
        packs.exec(QStringLiteral("SELECT code, minGr, maxGr FROM regsPackTable ORDER BY id"));
        while (packs.next())
            literalSet(db, QStringLiteral("operatorCode = ? AND packCode = ? AND minGr = ? AND maxGr = ?"),
                       {ops.value(0), packs.value(0), packs.value(1).toInt(), packs.value(2).toInt()}, "reportExpressTable");
    }
}

void runJournalBenchmarks(bool withLiteral)
{
    SilentProgress progress;
    BenchDb full;
    const int files = Journal500k::writeJournalPages(full.folder);

    QElapsedTimer timer;
    timer.start();
    const double cpu_import_500k = cpuSeconds();
    const ImportResult imported = ImportDownloadedJournals(full.db, full.folder, qint64(files) * 500, progress);
    std::fprintf(stderr, "import_500k: %.2f s of processor time\n", cpuSeconds() - cpu_import_500k);
    const double importSeconds = seconds(timer);
    Bench::report("import_500k", importSeconds, "s");
    std::fprintf(stderr, "imported %lld registrations from %d files\n", imported.stored, files);

    timer.restart();
    const double cpu_report_operator_all = cpuSeconds();
    MakeOperatorReport(full.db, QStringLiteral("<Все>"), progress);
    std::fprintf(stderr, "report_operator_all: %.2f s of processor time\n", cpuSeconds() - cpu_report_operator_all);
    const double operatorSeconds = seconds(timer);
    Bench::report("report_operator_all", operatorSeconds, "s");
    timer.restart();
    const double cpu_report_goods_all = cpuSeconds();
    MakeGoodsReport(full.db, QStringLiteral("<Все>"), progress);
    std::fprintf(stderr, "report_goods_all: %.2f s of processor time\n", cpuSeconds() - cpu_report_goods_all);
    const double goodsSeconds = seconds(timer);
    Bench::report("report_goods_all", goodsSeconds, "s");
    timer.restart();
    const double cpuBefore = cpuSeconds();
    MakeExpressReport(full.db, progress);
    const double expressSeconds = seconds(timer);
    std::fprintf(stderr, "report_express: %.2f s of processor time\n", cpuSeconds() - cpuBefore);
    Bench::report("report_express", expressSeconds, "s");
    const double rssMb = Bench::peakResidentMb();
    std::fprintf(stderr, "peak resident so far %.0f MB\n", rssMb);
    full.db = QSqlDatabase();
    Db::closeMainConnection();
    if (!withLiteral)
        return;

    // Literal import: per registration, on the first four pages.
    {
        BenchDb slice;
        const QStringList pages = journalFilesOf(full.folder).mid(0, 4);
        timer.restart();
        qint64 n = 0;
        for (const QString &page : pages)
            n += literalImportFile(slice.db, page);
        const double literalPerReg = seconds(timer) / double(n);
        Bench::report("import_500k_vs_literal", literalPerReg / (importSeconds / double(imported.stored)), "x");
    }

    // Literal operator and goods reports, both methods on a 20 000-registration journal.
    {
        BenchDb slice;
        Journal500k::Shape shape;
        shape.registrations = 20000;
        Journal500k::fillJournalTables(slice.db, shape);
        timer.restart();
        MakeOperatorReport(slice.db, QStringLiteral("<Все>"), progress);
        const double fastOperator = seconds(timer);
        timer.restart();
        literalSummary(slice.db, true);
        Bench::report("report_operator_all_vs_literal", seconds(timer) / fastOperator, "x");
        timer.restart();
        MakeGoodsReport(slice.db, QStringLiteral("<Все>"), progress);
        const double fastGoods = seconds(timer);
        timer.restart();
        literalSummary(slice.db, false);
        Bench::report("report_goods_all_vs_literal", seconds(timer) / fastGoods, "x");
    }

    // Literal express report on a 5 000-registration journal: 300 x 1000 queries would take many
    // minutes, so the first 10 operators are run and the time scaled to all 300.
    {
        BenchDb slice;
        Journal500k::Shape shape;
        shape.registrations = 5000;
        Journal500k::fillJournalTables(slice.db, shape);
        timer.restart();
        MakeExpressReport(slice.db, progress);
        const double fast = seconds(timer);
        timer.restart();
        literalExpress(slice.db, 10);
        const double literal = seconds(timer) * double(shape.operators) / 10.0;
        Bench::report("report_express_vs_literal", literal / fast, "x");
    }
}

} // namespace

// "journal": the figures and their ratios to the literal method (a few minutes);
// "journal_fast": the figures alone.
VESOTREK_BENCHMARK("journal", [] { runJournalBenchmarks(true); });
VESOTREK_BENCHMARK("journal_fast", [] { runJournalBenchmarks(false); });
