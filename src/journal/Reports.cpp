/*
 * Builds the operator, goods and express reports into their SQLite tables from the journal rows in
 * reportTable and the operator and goods lists. Each report reads its list into a code index, then
 * scans reportTable in id order, feeding one Walk per code (or per operator and goods-limit pair)
 * with the row's date, weight and limits. Then, in one transaction, it deletes the old report
 * rows, inserts one row per walk that met registrations, and commits. The operator and goods
 * reports share makeSummary and differ only in the SQL of SummaryQueries; they return totals for
 * footerTexts, while the express report returns nothing and writes zero working times.
 */
#include "journal/Reports.h"

#include "base/ChunkedProgress.h"
#include "journal/JournalText.h"
#include "db/SqliteRaw.h"

#include <QCoreApplication>

#include <charconv>
#include <cstdlib>
#include <string>
#include <unordered_map>
#include <vector>

using SqliteRaw::Statement;

namespace {

// Transparent hash: with std::equal_to<> it lets IndexByText::find take a string_view straight
// from a statement, with no std::string built per row.
struct StringHash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};
using IndexByText = std::unordered_map<std::string, int, StringHash, std::equal_to<>>;

// The journal walk of one set of registrations, fed row by row in import order. Rows before the
// first dated row are passed over (when no row has a date, only the last one is classified);
// working time adds up the gaps of at most 60 seconds between dated rows.
struct Walk {
    // n and sum cover every row, down and up only the rows classified, and t is the date the next
    // gap is measured from.
    qint64 n = 0;
    qint64 sum = 0;
    qint64 work = 0;
    qint64 down = 0;
    qint64 up = 0;
    ReportMoment t = 0;
    bool dated = false;
    bool lastDown = false;
    bool lastUp = false;

    // A row is under when weight < minGr and over when weight > maxGr, both only when maxGr is
    // nonzero. Gaps are taken only when timed, so untimed walks keep work at 0. Example, timed
    // rows dated 100, 130, 250: 130-100 = 30 is added, 250-130 = 120 is over 60 and skipped, yet t
    // moves on to 250.
    void add(ReportMoment d, qint64 weight, qint64 minGr, qint64 maxGr, bool timed)
    {
        ++n;
        sum += weight;
        const bool isDown = maxGr != 0 && weight < minGr;
        const bool isUp = maxGr != 0 && weight > maxGr;
        if (!dated) {
            if (d == 0) {
                lastDown = isDown;
                lastUp = isUp;
                return;
            }
            dated = true;
            t = d;
        } else if (timed && d != 0) {
            // The absolute gap, so a date earlier than the last one still adds its distance when
            // within 60.
            const qint64 gap = std::llabs(d - t);
            if (gap <= 60)
                work += gap;
            t = d;
        }
        down += isDown;
        up += isUp;
    }
    // For a walk that never met a dated row, classifies its last row and marks the walk dated, so
    // a second call adds nothing. Call it after the last add and before reading down and up.
    void finish()
    {
        if (!dated && n > 0) {
            down += lastDown;
            up += lastUp;
            dated = true; // finished once
            lastDown = lastUp = false;
        }
    }
    qint64 average() const { return n == 0 ? 0 : roundHalfEven(double(sum) / double(n)); }
};

struct ReportLine {
    QString code;
    QString name;
    int walk = -1; // index into the walks, -1: no registrations
};

// Reads the list rows (code, name) in id order; non-empty codes only, each code once with its
// first name. Fills the code index with the line numbers.
std::vector<ReportLine> readListCodes(sqlite3 *raw, const char *sql, IndexByText &index)
{
    std::vector<ReportLine> lines;
    Statement list(raw, sql);
    while (list.next()) {
        const std::string_view code = list.text(0);
        // Empty codes are left out; a repeated code keeps the first row's name and line, so all
        // its journal rows go to one walk.
        if (code.empty() || index.find(code) != index.end())
            continue;
        index.emplace(std::string(code), int(lines.size()));
        lines.push_back({QString::fromUtf8(code.data(), qsizetype(code.size())),
                         QString::fromUtf8(list.text(1).data(), qsizetype(list.text(1).size())), -1});
    }
    return lines;
}

// Code of the first row whose name equals name, or an empty QString when none does, in which case
// makeSummary scans the whole journal unfiltered.
QString firstCodeOfName(sqlite3 *raw, const char *sql, const QString &name)
{
    Statement query(raw, sql);
    query.bind(1, name);
    if (!query.next())
        return QString();
    const std::string_view code = query.text(0);
    return QString::fromUtf8(code.data(), qsizetype(code.size()));
}

// The operator and goods reports differ only in which column keys the rows and which filters.
struct SummaryQueries {
    const char *listSql;         // code, name of the list in id order
    const char *chosenCodeSql;   // code of the first list row of a name (the other list)
    const char *scanAllSql;      // key, datetime, weightGr, minGr, maxGr in id order
    const char *scanFilteredSql; // the same with "filter column = ?1"
    const char *deleteSql;
    const char *insertSql;
    const char *progressText;
};

// The chosen name picks the other list's code that filters the scan. The returned totals cover
// every written line, the no-code line included, and the report table is rewritten only after the
// whole scan.
ReportTotals makeSummary(const QSqlDatabase &db, const QString &chosenName, Progress &progress,
                         const SummaryQueries &queries)
{
    sqlite3 *raw = SqliteRaw::handle(db);
    ReportTotals totals;

    IndexByText index;
    std::vector<ReportLine> lines = readListCodes(raw, queries.listSql, index);
    const QString chosenCode = firstCodeOfName(raw, queries.chosenCodeSql, chosenName);

    {
        // The list is read a second time only to count its rows, empty and repeated codes
        // included, as the bar's total.
        Statement count(raw, queries.listSql);
        qint64 listRows = 0;
        while (count.next())
            ++listRows;
        ChunkedProgress bar(progress, listRows, QString::fromUtf8(queries.progressText));

        std::vector<Walk> walks(lines.size());
        // Rows whose key is empty go here; written last as a line with no code or name.
        Walk noCode;
        const std::string &timeSep = userFormat().timeSeparator.toStdString();
        Statement scan(raw, chosenCode.isEmpty() ? queries.scanAllSql : queries.scanFilteredSql);
        if (!chosenCode.isEmpty())
            scan.bind(1, chosenCode);
        qint64 rowCount = 0;
        while (scan.next()) {
            const std::string_view key = scan.text(0);
            Walk *walk = &noCode;
            if (!key.empty()) {
                const auto it = index.find(key);
                // A key that is not in the list drops the row from the report and from the totals.
                if (it == index.end())
                    continue;
                walk = &walks[size_t(it->second)];
            }
            // Every row is timed here, so gaps between dates add working time; the dates are read
            // with the user's time separator.
            walk->add(ReadReportDateTime(scan.text(1), timeSep), scan.integer(2), scan.integer(3), scan.integer(4), true);
            // The bar advances only after the scan, so the scan signals progress itself every
            // 65536 rows.
            if (++rowCount % 65536 == 0)
                progress.keepAlive();
        }

        // Deletion and inserts share one transaction, so the old report rows are replaced in a
        // single commit.
        SqliteRaw::Transaction transaction(raw);
        SqliteRaw::exec(raw, queries.deleteSql);
        Statement insert(raw, queries.insertSql);
        // Called only for walks with n > 0, so no division below has a zero count; finish() comes
        // first so down and up include an undated walk's last row.
        auto write = [&](const QString &code, const QString &name, Walk &walk) {
            walk.finish();
            const qint64 n = walk.n;
            insert.bind(1, code);
            insert.bind(2, name);
            insert.bind(3, GramsToKgText(walk.sum));
            insert.bind(4, QString::number(n));
            insert.bind(5, GramsToKgText(walk.average()));
            insert.bind(6, PercentText(walk.down, n));
            insert.bind(7, PercentText(walk.up, n));
            insert.bind(8, HoursText(walk.work));
            // Working time per registration, work over n before rounding: 90 over 4 gives 22.5.
            insert.bind(9, MinutesPerRegText(roundHalfEven(double(walk.work) / double(n))));
            insert.run();
            totals.totalWeight += walk.sum;
            totals.totalQty += n;
            totals.totalWorkTime += walk.work;
        };
        // Lines are written in list id order; lines that met no registrations get no row.
        for (size_t i = 0; i < lines.size(); ++i) {
            if (walks[i].n > 0)
                write(lines[i].code, lines[i].name, walks[i]);
        }
        // The bar stands for the list rows; codes listed twice were reported once.
        bar.advance(listRows);
        if (noCode.n > 0)
            write(QString(), QString(), noCode);
        transaction.commit();
    }
    // The inner block has ended, so the bar, statements and transaction are destroyed before the
    // progress is hidden.
    progress.hideProgressLater();
    return totals;
}

} // namespace

// Footer of the two summary reports: a label, the total weight in kg, the total quantity and the
// total working hours.
ReportFooter footerTexts(const ReportTotals &totals)
{
    return {QStringLiteral("Итого:"), GramsToKgText(totals.totalWeight), QString::number(totals.totalQty),
            HoursText(totals.totalWorkTime)};
}

// Lines are the goods of regsPackTable, keyed by packCode; the chosen name is an operator's and
// filters by operatorCode.
ReportTotals MakeOperatorReport(const QSqlDatabase &db, const QString &chosenOperatorName, Progress &progress)
{
    static const SummaryQueries queries{
        "SELECT code, name FROM regsPackTable ORDER BY id",
        "SELECT code FROM regsOperatorTable WHERE name = ?1 ORDER BY id LIMIT 1",
        "SELECT packCode, datetime, weightGr, minGr, maxGr FROM reportTable ORDER BY id",
        "SELECT packCode, datetime, weightGr, minGr, maxGr FROM reportTable WHERE operatorCode = ?1 ORDER BY id",
        "DELETE FROM reportOperators",
        "INSERT INTO reportOperators (packCode, packName, sumWeight, quantity, averageWeight, percentDownweight, "
        "percentUpweight, sumHours, minutesPerReg) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)",
        "Формирование отчета по оператору...",
    };
    return makeSummary(db, chosenOperatorName, progress, queries);
}

// The reverse of the operator report: lines are operators keyed by operatorCode, and a goods name
// filters by packCode.
ReportTotals MakeGoodsReport(const QSqlDatabase &db, const QString &chosenGoodsName, Progress &progress)
{
    static const SummaryQueries queries{
        "SELECT code, name FROM regsOperatorTable ORDER BY id",
        "SELECT code FROM regsPackTable WHERE name = ?1 ORDER BY id LIMIT 1",
        "SELECT operatorCode, datetime, weightGr, minGr, maxGr FROM reportTable ORDER BY id",
        "SELECT operatorCode, datetime, weightGr, minGr, maxGr FROM reportTable WHERE packCode = ?1 ORDER BY id",
        "DELETE FROM reportGoods",
        "INSERT INTO reportGoods (operatorCode, operatorName, sumWeight, quantity, averageWeight, percentDownweight, "
        "percentUpweight, sumHours, minutesPerReg) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)",
        "Формирование отчета по товару...",
    };
    return makeSummary(db, chosenGoodsName, progress, queries);
}

// One row for each operator list row and goods list row whose pair met journal rows with matching
// codes and limits; nothing is filtered, and working times are written as 0.
void MakeExpressReport(const QSqlDatabase &db, Progress &progress)
{
    sqlite3 *raw = SqliteRaw::handle(db);

    struct Operator {
        QString code, name;
        int key;
    };
    struct Pack {
        QString code, name;
        qint64 minGr, maxGr;
        int key;
    };
    // Operators: code -> operator key. Goods: code -> list of (limits, goods key).
    IndexByText operatorKeys;
    std::vector<Operator> operators;
    {
        Statement list(raw, "SELECT code, name FROM regsOperatorTable ORDER BY id");
        while (list.next()) {
            const std::string_view code = list.text(0);
            // Every list row is kept, repeated and empty codes too; a repeated code shares its
            // first row's key, so both rows report the same walk.
            auto it = operatorKeys.find(code);
            if (it == operatorKeys.end())
                it = operatorKeys.emplace(std::string(code), int(operatorKeys.size())).first;
            operators.push_back({QString::fromUtf8(code.data(), qsizetype(code.size())),
                                 QString::fromUtf8(list.text(1).data(), qsizetype(list.text(1).size())), it->second});
        }
    }
    struct Limits {
        qint64 minGr, maxGr;
        int key;
    };
    IndexByText packCodes;
    std::vector<std::vector<Limits>> limitsOfCode;
    std::vector<Pack> packs;
    int packKeyCount = 0;
    {
        Statement list(raw, "SELECT code, name, minGr, maxGr FROM regsPackTable ORDER BY id");
        while (list.next()) {
            const std::string_view code = list.text(0);
            // The limits are TEXT in the list; compared with the journal as numbers.
            const qint64 minGr = list.integer(2);
            const qint64 maxGr = list.integer(3);
            auto it = packCodes.find(code);
            if (it == packCodes.end()) {
                it = packCodes.emplace(std::string(code), int(limitsOfCode.size())).first;
                limitsOfCode.emplace_back();
            }
            std::vector<Limits> &limits = limitsOfCode[size_t(it->second)];
            // Goods keys are per distinct code and limit pair: rows A(100,200), A(100,200),
            // A(150,250), B(100,200) get keys 0, 0, 1, 2, and packKeyCount ends at 3.
            int key = -1;
            for (const Limits &l : limits)
                if (l.minGr == minGr && l.maxGr == maxGr)
                    key = l.key;
            if (key < 0) {
                key = packKeyCount++;
                limits.push_back({minGr, maxGr, key});
            }
            packs.push_back({QString::fromUtf8(code.data(), qsizetype(code.size())),
                             QString::fromUtf8(list.text(1).data(), qsizetype(list.text(1).size())), minGr, maxGr, key});
        }
    }

    ChunkedProgress bar(progress, qint64(operators.size()) * qint64(packs.size()),
                        QStringLiteral("Формирование экспресс-отчета..."));

    // The walk of each operator and goods limit pair met: a dense index when the pairs are few
    // enough (300 operators x 1000 limit pairs is 1.2 MB), a hash otherwise.
    const qint64 pairCount = qint64(operatorKeys.size()) * qint64(packKeyCount);
    // At the threshold the dense index holds 16 Mi ints, 64 MiB with 4-byte int; beyond it only
    // the pairs met take room.
    const bool dense = pairCount <= 16 * 1024 * 1024;
    std::vector<int> denseIndex(dense ? size_t(pairCount) : 0, -1);
    std::unordered_map<qint64, int> sparseIndex;
    std::vector<Walk> walks;
    // Returns the walk of a pair, making it when create is set; without create it gives nullptr
    // for a pair never met. A returned pointer holds only until the next creating call, since
    // walks may grow.
    auto walkOf = [&](qint64 pair, bool create) -> Walk * {
        int *slot = nullptr;
        if (dense) {
            slot = &denseIndex[size_t(pair)];
        } else {
            const auto it = sparseIndex.find(pair);
            if (it != sparseIndex.end())
                slot = &it->second;
            else if (create)
                slot = &sparseIndex.emplace(pair, -1).first->second;
        }
        if (!slot || (*slot < 0 && !create))
            return nullptr;
        if (*slot < 0) {
            *slot = int(walks.size());
            walks.emplace_back();
        }
        return &walks[size_t(*slot)];
    };
    {
        Statement scan(raw,
                       "SELECT operatorCode, packCode, minGr, maxGr, datetime, weightGr FROM reportTable ORDER BY id");
        qint64 rowCount = 0;
        while (scan.next()) {
            if (++rowCount % 65536 == 0)
                progress.keepAlive();
            // Journal rows whose operator or goods code is not in the lists are left out.
            const auto op = operatorKeys.find(scan.text(0));
            if (op == operatorKeys.end())
                continue;
            const auto code = packCodes.find(scan.text(1));
            if (code == packCodes.end())
                continue;
            const qint64 minGr = scan.integer(2);
            const qint64 maxGr = scan.integer(3);
            int packKey = -1;
            // The journal's limits must equal one of the list's limit pairs for that code, or the
            // row is left out.
            for (const Limits &l : limitsOfCode[size_t(code->second)])
                if (l.minGr == minGr && l.maxGr == maxGr)
                    packKey = l.key;
            if (packKey < 0)
                continue;
            // pair = operator key × packKeyCount + goods key, one number per pair: with 3 goods
            // keys, operator 2 and goods key 1 give 7. create is set, so the pointer is never
            // null.
            Walk &walk = *walkOf(qint64(op->second) * packKeyCount + packKey, true);
            // Untimed: only counts, weights and classification, which is why the insert writes '0'
            // for both working times.
            walk.add(ParseReportDateTime(scan.text(4)), scan.integer(5), minGr, maxGr, false);
        }
    }

    SqliteRaw::Transaction transaction(raw);
    SqliteRaw::exec(raw, "DELETE FROM reportExpressTable");
    Statement insert(raw,
                     "INSERT INTO reportExpressTable (operatorCode, operatorName, packCode, packName, minWeightKg, "
                     "maxWeightKg, sumWeight, quantity, averageWeight, qtyDownweight, percentDownweight, qtyUpweight, "
                     "percentUpweight, sumHours, minutesPerReg) "
                     "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, '0', '0')");
    // Up to a few hundred thousand rows: their texts are made as UTF-8 in reused buffers.
    const std::string separator = decimalSeparatorUtf8();
    // Four texts per goods row, made once: code, name, and the two limits in kg.
    std::vector<std::string> packTexts(packs.size() * 4);
    for (size_t i = 0; i < packs.size(); ++i) {
        packTexts[i * 4] = packs[i].code.toStdString();
        packTexts[i * 4 + 1] = packs[i].name.toStdString();
        appendGramsToKgText(packTexts[i * 4 + 2], qint32(packs[i].minGr), separator);
        appendGramsToKgText(packTexts[i * 4 + 3], qint32(packs[i].maxGr), separator);
    }
    std::string sumText, averageText, quantityText, downText, upText, downPercent, upPercent;
    auto number = [](std::string &out, qint64 value) {
        // 24 bytes hold any 64-bit value with its sign, which takes at most 20 characters.
        char buffer[24];
        out.assign(buffer, size_t(std::to_chars(buffer, buffer + sizeof buffer, value).ptr - buffer));
    };
    for (const Operator &op : operators) {
        const std::string opCode = op.code.toStdString();
        const std::string opName = op.name.toStdString();
        for (size_t i = 0; i < packs.size(); ++i) {
            // Pairs that met no journal row give nullptr and no report row.
            const Walk *found = walkOf(qint64(op.key) * packKeyCount + packs[i].key, false);
            if (!found)
                continue;
            Walk walk = *found; // a copy: a list row listed twice gets the same figures
            walk.finish();
            const qint64 n = walk.n;
            sumText.clear();
            appendGramsToKgText(sumText, walk.sum, separator);
            averageText.clear();
            appendGramsToKgText(averageText, walk.average(), separator);
            number(quantityText, n);
            number(downText, walk.down);
            number(upText, walk.up);
            downPercent.clear();
            // n is at least 1 for any walk found; 3 under of 8 gives 37.5.
            appendTwoDecimalsText(downPercent, double(walk.down) / double(n) * 100.0, separator);
            upPercent.clear();
            appendTwoDecimalsText(upPercent, double(walk.up) / double(n) * 100.0, separator);
            // Each bound text lives in a buffer that outlasts insert.run() and is rewritten only
            // after it.
            insert.bindStatic(1, opCode);
            insert.bindStatic(2, opName);
            insert.bindStatic(3, packTexts[i * 4]);
            insert.bindStatic(4, packTexts[i * 4 + 1]);
            insert.bindStatic(5, packTexts[i * 4 + 2]);
            insert.bindStatic(6, packTexts[i * 4 + 3]);
            insert.bindStatic(7, sumText);
            insert.bindStatic(8, quantityText);
            insert.bindStatic(9, averageText);
            insert.bindStatic(10, downText);
            insert.bindStatic(11, downPercent);
            insert.bindStatic(12, upText);
            insert.bindStatic(13, upPercent);
            insert.run();
        }
        // One step per goods row for each operator row, so the steps add up to the bar's total of
        // operators × goods.
        bar.advance(qint64(packs.size()));
    }
    transaction.commit();
    progress.hideProgressLater();
}
