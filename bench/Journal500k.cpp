/*
 * Builds one fixed synthetic journal of weighings from a Shape and hands it over three ways: as
 * JSON report-table pages in a folder, as rows in reportTable through Qt SQL, and through raw
 * SQLite statements timed as a floor for storing. Every entry point calls generate with its Shape,
 * and the fixed seed makes each call yield identical registrations, so the pages, the filled
 * tables and the floor all hold the same data. Besides each journal row, the table paths write one
 * regsPackTable row per distinct goods and limit pair, and one regsOperatorTable row per distinct
 * operator.
 */
#include "Journal500k.h"

#include "Bench.h"

#include "db/SqliteRaw.h"
#include "journal/JournalText.h"

#include <QDateTime>
#include <QFile>
#include <QSqlQuery>
#include <QTimeZone>
#include <QVariant>

#include <random>
#include <set>
#include <string>
#include <vector>

namespace Journal500k {

namespace {

// scale, op and goods are zero-based indices, turned into codes and names by the helpers below;
// pair selects one of two limit pairs.
struct GenReg {
    int id, number, scale, op, goods, pair, weight, minGr, maxGr, tare;
    std::string datetime;
};

// Registrations in page order: each scale's registrations are consecutive, its clock runs on.
std::vector<GenReg> generate(const Shape &shape)
{
    // A fixed seed, so the same Shape always gives the same registrations on every call and every
    // run.
    std::mt19937 rng(500000);
    std::vector<GenReg> regs;
    regs.reserve(size_t(shape.registrations));
    // Integer division, with the remainder going to the last scale: 10 registrations over 3 scales
    // give 3, 3 and 4.
    const int perScale = shape.registrations / shape.scales;
    const qint64 start = QDateTime(QDate(2024, 3, 5), QTime(6, 0), QTimeZone::utc()).toSecsSinceEpoch();
    for (int s = 0; s < shape.scales; ++s) {
        // Each scale's clock restarts at the same start, so times climb within a scale but overlap
        // across scales.
        qint64 at = start;
        const int count = s == shape.scales - 1 ? shape.registrations - perScale * s : perScale;
        for (int i = 0; i < count; ++i) {
            // Steps of 1 to 90 seconds, so one scale's times strictly increase and never repeat.
            at += 1 + int(rng() % 90);
            GenReg r{};
            // id and number restart at 1 for each scale, so they are unique only together with the
            // scale.
            r.id = i + 1;
            r.number = i + 1;
            r.scale = s;
            r.op = int(rng() % unsigned(shape.operators));
            r.goods = int(rng() % unsigned(shape.goods));
            r.pair = int(rng() % 2);
            // Pair 0 gives limits of 490 to 510 g and pair 1 gives 480 to 520 g.
            r.minGr = r.pair == 0 ? 490 : 480;
            r.maxGr = r.pair == 0 ? 510 : 520;
            // rng() % 61 is 0 to 60, so weights run from 470 to 530 g and land both inside and
            // outside either pair.
            r.weight = 470 + int(rng() % 61);
            r.tare = 15;
            r.datetime = QDateTime::fromSecsSinceEpoch(at, QTimeZone::utc())
                             .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))
                             .toStdString();
            regs.push_back(std::move(r));
        }
    }
    return regs;
}

// Goods index 42 gives code "G1042" and name "Товар № 43"; operator index 7 gives code "107" and
// name "Оператор 8".
std::string goodsCode(int g)
{
    return "G" + std::to_string(1000 + g);
}
std::string goodsName(int g)
{
    return "Товар № " + std::to_string(g + 1);
}
std::string operatorCode(int o)
{
    return std::to_string(100 + o);
}
std::string operatorName(int o)
{
    return "Оператор " + std::to_string(o + 1);
}

} // namespace

int writeJournalPages(const QString &dataFolder, const Shape &shape)
{
    const std::vector<GenReg> regs = generate(shape);
    int files = 0;
    std::string page;
    size_t i = 0;
    // A page ends when it reaches pageSize or the scale changes, so no page mixes scales: with
    // pageSize 500, a scale of 1200 registrations gives pages of 500, 500 and 200.
    while (i < regs.size()) {
        const int scale = regs[i].scale;
        page.assign("{\"reportTable\":[");
        int inPage = 0;
        for (; i < regs.size() && regs[i].scale == scale && inPage < shape.pageSize; ++i, ++inPage) {
            const GenReg &r = regs[i];
            if (inPage)
                page += ',';
            // The JSON is built by concatenation without escaping; the generated codes, names and
            // dates contain no quotes or backslashes.
            page += "{\"id\":" + std::to_string(r.id) + ",\"number\":" + std::to_string(r.number) + ",\"datetime\":\""
                    + r.datetime + "\",\"scalesCode\":\"" + std::to_string(r.scale + 1)
                    + "\",\"taskNumber\":\"\",\"taskQuantity\":0,\"packCode\":\"" + goodsCode(r.goods)
                    + "\",\"packName\":\"" + goodsName(r.goods) + "\",\"operatorCode\":\"" + operatorCode(r.op)
                    + "\",\"operatorName\":\"" + operatorName(r.op) + "\",\"weightGr\":" + std::to_string(r.weight)
                    + ",\"minGr\":" + std::to_string(r.minGr) + ",\"maxGr\":" + std::to_string(r.maxGr)
                    + ",\"tareGr\":" + std::to_string(r.tare) + "}";
        }
        page += "]}";
        // Numbering from 100000 keeps every name at six digits, so files sort in the order written
        // for up to 900000 pages.
        QFile file(dataFolder + QStringLiteral("reportTable%1.json").arg(100000 + files));
        file.open(QIODevice::WriteOnly);
        file.write(page.data(), qint64(page.size()));
        ++files;
    }
    // The caller gets the page count, not the registration count.
    return files;
}

void fillJournalTables(const QSqlDatabase &db, const Shape &shape)
{
    const std::vector<GenReg> regs = generate(shape);
    QSqlDatabase conn = db;
    QSqlQuery q(conn);
    // The three tables are emptied before the transaction opens, so whatever they held is replaced
    // by the generated journal.
    q.exec(QStringLiteral("DELETE FROM reportTable"));
    q.exec(QStringLiteral("DELETE FROM regsPackTable"));
    q.exec(QStringLiteral("DELETE FROM regsOperatorTable"));
    conn.transaction();
    QSqlQuery insert(conn);
    insert.prepare(QStringLiteral(
        "INSERT INTO reportTable (regId, number, datetime, scalesCode, taskNumber, taskQuantity, packCode, packName, "
        "operatorCode, operatorName, weightGr, minGr, maxGr, tareGr, weightKg, minKg, maxKg, tareKg) "
        "VALUES (?, ?, ?, ?, '', 0, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"));
    QSqlQuery pack(conn);
    pack.prepare(QStringLiteral("INSERT INTO regsPackTable (isDefault, code, name, nameLowerCase, minGr, maxGr, tareGr) "
                                "VALUES (0, ?, ?, ?, ?, ?, ?)"));
    QSqlQuery op(conn);
    op.prepare(QStringLiteral("INSERT INTO regsOperatorTable (code, name, pin) VALUES (?, ?, '0')"));
    // Sets of goods-and-pair keys and of operator indices that are already written, so each
    // dictionary row goes in only once.
    std::set<std::pair<int, int>> packs;
    std::set<int> ops;
    for (const GenReg &r : regs) {
        const QString pc = QString::fromStdString(goodsCode(r.goods));
        const QString pn = QString::fromStdString(goodsName(r.goods));
        const QString oc = QString::fromStdString(operatorCode(r.op));
        const QString on = QString::fromStdString(operatorName(r.op));
        // Sixteen values in placeholder order; taskNumber and taskQuantity are literals in the SQL
        // and take no binding.
        const QVariantList values{r.id,
                                  r.number,
                                  QString::fromStdString(r.datetime),
                                  QString::number(r.scale + 1),
                                  pc,
                                  pn,
                                  oc,
                                  on,
                                  r.weight,
                                  r.minGr,
                                  r.maxGr,
                                  r.tare,
                                  GramsToKgText(r.weight),
                                  GramsToKgText(r.minGr),
                                  GramsToKgText(r.maxGr),
                                  GramsToKgText(r.tare)};
        for (int i = 0; i < values.size(); ++i)
            insert.bindValue(i, values[i]);
        insert.exec();
        // A goods met with both limit pairs gets two pack rows, each holding the limits of the
        // registration that first used that pair.
        if (packs.insert({r.goods, r.pair}).second) {
            pack.bindValue(0, pc);
            pack.bindValue(1, pn);
            pack.bindValue(2, pn.toLower());
            pack.bindValue(3, QString::number(r.minGr));
            pack.bindValue(4, QString::number(r.maxGr));
            pack.bindValue(5, QString::number(r.tare));
            pack.exec();
        }
        if (ops.insert(r.op).second) {
            op.bindValue(0, oc);
            op.bindValue(1, on);
            op.exec();
        }
    }
    // All the inserts commit together.
    conn.commit();
}

Seconds storeFloor(const QSqlDatabase &db, const Shape &shape)
{
    const std::vector<GenReg> regs = generate(shape);
    sqlite3 *raw = SqliteRaw::handle(db);
    SqliteRaw::exec(raw, "DELETE FROM reportTable");
    SqliteRaw::exec(raw, "DELETE FROM regsPackTable");
    SqliteRaw::exec(raw, "DELETE FROM regsOperatorTable");

    // Every text as stored, made before the clock starts.
    struct Texts {
        std::string scale, goodsCode, goodsName, opCode, opName, weightKg, minKg, maxKg, tareKg;
    };
    // Built in the same order as regs, so texts[i] belongs to regs[i].
    std::vector<Texts> texts;
    texts.reserve(regs.size());
    for (const GenReg &r : regs)
        texts.push_back({std::to_string(r.scale + 1), goodsCode(r.goods), goodsName(r.goods), operatorCode(r.op),
                         operatorName(r.op), GramsToKgText(r.weight).toStdString(), GramsToKgText(r.minGr).toStdString(),
                         GramsToKgText(r.maxGr).toStdString(), GramsToKgText(r.tare).toStdString()});
    std::set<std::pair<int, int>> packs;
    std::set<int> ops;

    // The timing covers only BEGIN through COMMIT; generation, deletion and text conversion stay
    // outside it.
    const Bench::Stopwatch watch;
    SqliteRaw::exec(raw, "BEGIN");
    {
        // The numbered placeholders fill the same columns in the same order as the Qt path in
        // fillJournalTables.
        SqliteRaw::Statement insert(
            raw,
            "INSERT INTO reportTable (regId, number, datetime, scalesCode, taskNumber, taskQuantity, packCode, packName, "
            "operatorCode, operatorName, weightGr, minGr, maxGr, tareGr, weightKg, minKg, maxKg, tareKg) "
            "VALUES (?1, ?2, ?3, ?4, '', 0, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16)");
        SqliteRaw::Statement pack(raw,
                                  "INSERT INTO regsPackTable (isDefault, code, name, nameLowerCase, minGr, maxGr, tareGr) "
                                  "VALUES (0, ?1, ?2, ?3, ?4, ?5, ?6)");
        SqliteRaw::Statement op(raw, "INSERT INTO regsOperatorTable (code, name, pin) VALUES (?1, ?2, '0')");
        for (size_t i = 0; i < regs.size(); ++i) {
            const GenReg &r = regs[i];
            const Texts &t = texts[i];
            insert.bind(1, qint64(r.id));
            insert.bind(2, qint64(r.number));
            insert.bindStatic(3, r.datetime);
            insert.bindStatic(4, t.scale);
            insert.bindStatic(5, t.goodsCode);
            insert.bindStatic(6, t.goodsName);
            insert.bindStatic(7, t.opCode);
            insert.bindStatic(8, t.opName);
            insert.bind(9, qint64(r.weight));
            insert.bind(10, qint64(r.minGr));
            insert.bind(11, qint64(r.maxGr));
            insert.bind(12, qint64(r.tare));
            insert.bindStatic(13, t.weightKg);
            insert.bindStatic(14, t.minKg);
            insert.bindStatic(15, t.maxKg);
            insert.bindStatic(16, t.tareKg);
            insert.run();
            // The same first-appearance rule as fillJournalTables, here with the limits and tare
            // bound as integers.
            if (packs.insert({r.goods, r.pair}).second) {
                pack.bindStatic(1, t.goodsCode);
                pack.bindStatic(2, t.goodsName);
                pack.bindStatic(3, t.goodsName);
                pack.bind(4, qint64(r.minGr));
                pack.bind(5, qint64(r.maxGr));
                pack.bind(6, qint64(r.tare));
                pack.run();
            }
            if (ops.insert(r.op).second) {
                op.bindStatic(1, t.opCode);
                op.bindStatic(2, t.opName);
                op.run();
            }
        }
    }
    // The statements leave scope at the closing brace above, before COMMIT runs.
    SqliteRaw::exec(raw, "COMMIT");
    // Returns the wall and processor seconds of the timed span.
    return {watch.wall(), watch.processor()};
}

} // namespace Journal500k
