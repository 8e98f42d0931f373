/*
 * Tests the operator, goods and express reports and the text and date helpers they rely on. A
 * literal method serves as reference: one query per list row, then a walk over its registrations
 * in id order that classifies weights and adds up working time. The fast reports must produce the
 * same rows and totals as this method, both on hand-made journals and on 100 random journals drawn
 * from a fixed seed. The store fixture writes registrations and fills the goods and operator lists
 * the way the import does, so the reports see realistic lists.
 */
#include "JournalTestDb.h"

#include "journal/JournalText.h"
#include "journal/ReportCaption.h"
#include "journal/Reports.h"
#include "journal/ReportColumns.h"
#include "journal/SummaryReport.h"
#include "base/Error.h"

#include <QDateTime>
#include <QRandomGenerator>
#include <QtTest>

#include <set>

namespace {

// ---- The reports done literally: one query per list row, the walk row by row. ------------------
// The fast reports must give exactly these rows.

struct Row {
    // One registration as the walk needs it: the raw date text, the weight and the limit pair in
    // grams.
    QString datetime;
    qint64 weight, minGr, maxGr;
};

// Results of one walk: registrations under minGr, registrations over maxGr, and working seconds.
struct LiteralWalk {
    qint64 down = 0, up = 0, work = 0;
};

// The walk starts at the first row with a readable date, and rows before it are neither classified
// nor timed. When no date reads, only the last row is classified. From there each row is
// classified. When timed, each later readable date adds its gap to work if the gap is 60 s or
// less, and a longer gap adds nothing but still moves the reference time. Example: 10:00:00,
// 10:00:30, 10:05:00, 10:05:20 gives 30 + 20 = 50 s.
LiteralWalk literalWalk(const QVector<Row> &s, bool timed)
{
    LiteralWalk r;
    // The summary reports read dates with ReadReportDateTime and the express report with
    // ParseReportDateTime. The two accept different texts; dotted dates, for example, are read
    // only by the second.
    auto date = [&](int k) { return timed ? ReadReportDateTime(s[k].datetime) : ParseReportDateTime(s[k].datetime); };
    auto classify = [&](int k) {
        // A maxGr of 0 means the row has no limits, so it is counted neither under nor over even
        // when its weight is below minGr.
        if (s[k].maxGr != 0) {
            if (s[k].weight < s[k].minGr)
                ++r.down;
            if (s[k].weight > s[k].maxGr)
                ++r.up;
        }
    };
    int i = 0;
    // s[0] is read unconditionally, so callers must skip empty sets before walking.
    qint64 t = date(0);
    while (t == 0 && i + 1 < s.size())
        t = date(++i);
    classify(i);
    for (++i; i < s.size(); ++i) {
        if (timed) {
            const qint64 d = date(i);
            if (d != 0) {
                // The absolute difference means a time going backwards also counts as a gap.
                const qint64 g = qAbs(d - t);
                if (g <= 60)
                    r.work += g;
                t = d;
            }
        }
        classify(i);
    }
    return r;
}

// Returns the matching rows in id order, and fills sum and avg from one SQL aggregate over the
// same filter. The values are bound in order, so they must match the ? marks of where from left to
// right.
QVector<Row> selectSet(QSqlDatabase db, const QString &where, const QVariantList &values, qint64 &sum, double &avg)
{
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT datetime, weightGr, minGr, maxGr FROM reportTable WHERE ") + where
              + QStringLiteral(" ORDER BY id"));
    for (const QVariant &v : values)
        q.addBindValue(v);
    q.exec();
    QVector<Row> rows;
    while (q.next())
        rows.push_back({q.value(0).toString(), q.value(1).toLongLong(), q.value(2).toLongLong(), q.value(3).toLongLong()});
    QSqlQuery agg(db);
    agg.prepare(QStringLiteral("SELECT SUM(weightGr), AVG(weightGr) FROM reportTable WHERE ") + where);
    for (const QVariant &v : values)
        agg.addBindValue(v);
    agg.exec();
    agg.next();
    sum = agg.value(0).toLongLong();
    avg = agg.value(1).toDouble();
    return rows;
}

// Returns the code of the lowest-id row with that name, or an empty text when nobody has the name.
// Callers treat empty as no filter, which is how "<Все>" comes to mean everyone.
QString firstCode(QSqlDatabase db, const QString &table, const QString &name)
{
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT code FROM %1 WHERE name = ? ORDER BY id").arg(table));
    q.addBindValue(name);
    q.exec();
    return q.next() ? q.value(0).toString() : QString();
}

// Operator report (byOperator) or goods report, literally. A code listed twice in regsPackTable
// is reported once, under its first name.
QStringList literalSummary(QSqlDatabase db, const QString &chosenName, bool byOperator, ReportTotals &totals)
{
    // The operator report lists goods and filters by operator. The goods report lists operators
    // and filters by goods, so every table and column swaps roles.
    const QString listTable = byOperator ? QStringLiteral("regsPackTable") : QStringLiteral("regsOperatorTable");
    const QString otherTable = byOperator ? QStringLiteral("regsOperatorTable") : QStringLiteral("regsPackTable");
    const QString keyColumn = byOperator ? QStringLiteral("packCode") : QStringLiteral("operatorCode");
    const QString filterColumn = byOperator ? QStringLiteral("operatorCode") : QStringLiteral("packCode");
    const QString chosen = firstCode(db, otherTable, chosenName);
    QStringList out;
    totals = {};
    auto addRow = [&](const QString &code, const QString &name, const QString &where, QVariantList values) {
        // The chosen code is bound last, matching the " AND filter = ?" appended after where.
        if (!chosen.isEmpty()) {
            values << chosen;
        }
        qint64 sum = 0;
        double avg = 0;
        const QString fullWhere =
            where + (chosen.isEmpty() ? QString() : QStringLiteral(" AND ") + filterColumn + QStringLiteral(" = ?"));
        const QVector<Row> s = selectSet(db, fullWhere, values, sum, avg);
        if (s.isEmpty())
            return;
        const LiteralWalk w = literalWalk(s, true);
        const qint64 n = s.size();
        // Seconds per registration are rounded half to even: 50 s over 4 rows is 12.5, which gives
        // 12 and then "0,2" minutes.
        const qint64 spr = roundHalfEven(double(w.work) / double(n));
        out << QStringList{code,
                           name,
                           GramsToKgText(sum),
                           QString::number(n),
                           GramsToKgText(roundHalfEven(avg)),
                           PercentText(w.down, n),
                           PercentText(w.up, n),
                           HoursText(w.work),
                           MinutesPerRegText(spr)}
                   .join(QLatin1Char('|'));
        totals.totalWeight += sum;
        totals.totalQty += n;
        totals.totalWorkTime += w.work;
    };
    QSqlQuery list(db);
    list.exec(QStringLiteral("SELECT code, name FROM %1 ORDER BY id").arg(listTable));
    QSet<QString> seen;
    while (list.next()) {
        const QString code = list.value(0).toString();
        // Empty codes are left to the final row. A repeated code is reported only under its first
        // list row's name.
        if (code.isEmpty() || seen.contains(code))
            continue;
        seen.insert(code);
        addRow(code, list.value(1).toString(), keyColumn + QStringLiteral(" = ?"), {code});
    }
    // A last row with empty code and name gathers registrations whose key is empty or NULL. When
    // no registration matches, addRow drops it.
    addRow(QString(), QString(),
           QStringLiteral("(") + keyColumn + QStringLiteral(" = '' OR ") + keyColumn + QStringLiteral(" IS NULL)"), {});
    return out;
}

// Literal express report with one row per operator list row and goods list row. Each goods row
// carries one limit pair, so registrations filter on the code and on that pair. The walk is
// untimed, the hours and minutes columns are always "0", and the task column is empty.
QStringList literalExpress(QSqlDatabase db)
{
    QStringList out;
    QSqlQuery ops(db);
    ops.exec(QStringLiteral("SELECT code, name FROM regsOperatorTable ORDER BY id"));
    while (ops.next()) {
        QSqlQuery packs(db);
        packs.exec(QStringLiteral("SELECT code, name, minGr, maxGr FROM regsPackTable ORDER BY id"));
        while (packs.next()) {
            // The lists hold limits as text, which is how store writes them, so the text is
            // converted to numbers for binding and for the kilogram texts.
            const qint64 minGr = packs.value(2).toString().toLongLong();
            const qint64 maxGr = packs.value(3).toString().toLongLong();
            qint64 sum = 0;
            double avg = 0;
            const QVector<Row> s =
                selectSet(db, QStringLiteral("operatorCode = ? AND packCode = ? AND minGr = ? AND maxGr = ?"),
                          {ops.value(0).toString(), packs.value(0).toString(), minGr, maxGr}, sum, avg);
            if (s.isEmpty())
                continue;
            const LiteralWalk w = literalWalk(s, false);
            const qint64 n = s.size();
            out << QStringList{ops.value(0).toString(),
                               ops.value(1).toString(),
                               QString(),
                               packs.value(0).toString(),
                               packs.value(1).toString(),
                               GramsToKgText(minGr),
                               GramsToKgText(maxGr),
                               GramsToKgText(sum),
                               QString::number(n),
                               GramsToKgText(roundHalfEven(avg)),
                               QString::number(w.down),
                               QString::number(w.up),
                               PercentText(w.down, n),
                               PercentText(w.up, n),
                               QStringLiteral("0"),
                               QStringLiteral("0")}
                       .join(QLatin1Char('|'));
        }
    }
    return out;
}

// The columns are in the order the literal rows are joined, so the rows read from the report
// tables can be compared as strings.
const QString kSummaryColumns = QStringLiteral("packCode, packName, sumWeight, quantity, averageWeight, "
                                               "percentDownweight, percentUpweight, sumHours, minutesPerReg");
const QString kGoodsColumns = QStringLiteral("operatorCode, operatorName, sumWeight, quantity, averageWeight, "
                                             "percentDownweight, percentUpweight, sumHours, minutesPerReg");
// store never sets taskNumber, so COALESCE turns its NULL into the empty text the literal row
// writes in that place.
const QString kExpressColumns =
    QStringLiteral("operatorCode, operatorName, COALESCE(taskNumber, ''), packCode, packName, "
                   "minWeightKg, maxWeightKg, sumWeight, quantity, averageWeight, qtyDownweight, "
                   "qtyUpweight, percentDownweight, percentUpweight, sumHours, minutesPerReg");

// ---- Journal fixtures -----------------------------------------------------------------------------

struct Reg {
    // One registration as the tests spell it: operator code and name, goods code and name, date
    // text, weight and limits.
    QString op, opName, pack, packName, datetime;
    qint64 weight, minGr, maxGr;
};

// Stores registrations and keeps the two lists as the import does (first name wins).
void store(JournalTestDb &t, const QVector<Reg> &regs)
{
    t.db.transaction();
    for (const Reg &r : regs) {
        t.exec(QStringLiteral("INSERT INTO reportTable (operatorCode, operatorName, packCode, packName, datetime, weightGr, "
                              "minGr, maxGr) VALUES (?, ?, ?, ?, ?, ?, ?, ?)"),
               {r.op, r.opName, r.pack, r.packName, r.datetime, r.weight, r.minGr, r.maxGr});
        QSqlQuery q(t.db);
        q.prepare(QStringLiteral("SELECT COUNT(*) FROM regsPackTable WHERE code = ? AND minGr = ? AND maxGr = ?"));
        q.addBindValue(r.pack);
        q.addBindValue(QString::number(r.minGr));
        q.addBindValue(QString::number(r.maxGr));
        q.exec();
        q.next();
        if (q.value(0).toInt() == 0)
            t.exec(QStringLiteral("INSERT INTO regsPackTable (isDefault, code, name, nameLowerCase, minGr, maxGr, tareGr) "
                                  "VALUES (0, ?, ?, ?, ?, ?, '0')"),
                   {r.pack, r.packName, r.packName.toLower(), QString::number(r.minGr), QString::number(r.maxGr)});
        q.prepare(QStringLiteral("SELECT COUNT(*) FROM regsOperatorTable WHERE code = ?"));
        q.addBindValue(r.op);
        q.exec();
        q.next();
        if (q.value(0).toInt() == 0)
            t.exec(QStringLiteral("INSERT INTO regsOperatorTable (code, name, pin) VALUES (?, ?, '0')"),
                   {r.op, r.opName});
    }
    t.db.commit();
}

// Random journal of up to 59 registrations, meant to reach the edge cases. It includes one name
// held by two codes, empty codes, a code with two limit pairs, zero and equal limits, a maxGr of 0
// with a non-zero minGr, unreadable or partial date texts, and weights of 470..540 around the
// limits.
QVector<Reg> randomJournal(QRandomGenerator &rng)
{
    struct Op {
        const char *code, *name;
    };
    static const Op ops[] = {{"1", "Иванов"}, {"2", "Петров"}, {"", "Без кода"}, {"3", "Иванов"}, {"a", "Сидоров"}};
    struct Pack {
        const char *code, *name;
        qint64 minGr, maxGr;
    };
    static const Pack packs[] = {{"A1", "Сахар", 490, 510},  {"A1", "Сахар 2", 480, 520}, {"B2", "Соль", 0, 0},
                                 {"", "Без кода", 490, 520}, {"C3", "Мука", 500, 500},    {"D4", "Крупа", 600, 0},
                                 {"B2", "Соль", 490, 510}};
    QVector<Reg> regs;
    // bounded(0, 60) returns 0..59, so empty journals are drawn as well.
    const int n = rng.bounded(0, 60);
    QDateTime at(QDate(2024, 3, 5), QTime(10, 0, 0));
    for (int i = 0; i < n; ++i) {
        const Op &op = ops[rng.bounded(int(std::size(ops)))];
        const Pack &pack = packs[rng.bounded(int(std::size(packs)))];
        const int gapKind = rng.bounded(10);
        // Gaps are 0..34 s seven times in ten, 55..65 s (around the 60 s cut-off) twice, and
        // 100..399 s once.
        at = at.addSecs(gapKind < 7 ? rng.bounded(0, 35) : gapKind < 9 ? rng.bounded(55, 66) : rng.bounded(100, 400));
        QString dt;
        // Seven of the twelve draws give the full ISO form. The others give garbage, the dotted
        // form, ISO without seconds, empty, or slashes.
        switch (rng.bounded(12)) {
        case 0:
            dt = QStringLiteral("bad");
            break;
        case 1:
            dt = at.toString(QStringLiteral("dd.MM.yyyy HH:mm:ss"));
            break;
        case 2:
            dt = at.toString(QStringLiteral("yyyy-MM-dd HH:mm"));
            break;
        case 3:
            dt = QString();
            break;
        case 4:
            dt = at.toString(QStringLiteral("yyyy/MM/dd HH:mm:ss"));
            break;
        default:
            dt = at.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
            break;
        }
        // Sometimes a goods code comes with another name than the first one met.
        const QString packName = rng.bounded(5) == 0 ? QStringLiteral("Другое имя") : QString::fromUtf8(pack.name);
        regs.push_back({QString::fromUtf8(op.code), QString::fromUtf8(op.name), QString::fromUtf8(pack.code), packName,
                        dt, rng.bounded(470, 541), pack.minGr, pack.maxGr});
    }
    return regs;
}

// Names are made from the codes, and the limits default to 490..520.
Reg reg(const QString &op, const QString &pack, const QString &dt, qint64 w, qint64 minGr = 490, qint64 maxGr = 520)
{
    return {op, QStringLiteral("Оператор ") + op, pack, QStringLiteral("Товар ") + pack, dt, w, minGr, maxGr};
}

} // namespace

class tst_JournalReports : public QObject
{
    Q_OBJECT

private slots:
    // Russian format before each test, because several tests switch it.
    void init() { setUserFormat(russianFormat()); }
    void cleanupTestCase() { resetUserFormat(); }

    // Zero-padded three-digit grams: 5 becomes "0,005". The int64 minimum still prints one sign
    // and the full quotient, "-9223372036854775,808".
    void kilogramText_data()
    {
        QTest::addColumn<qint64>("grams");
        QTest::addColumn<QString>("separator");
        QTest::addColumn<QString>("text");
        QTest::newRow("1500") << qint64(1500) << ","
                              << "1,500";
        QTest::newRow("5") << qint64(5) << ","
                           << "0,005";
        QTest::newRow("0") << qint64(0) << ","
                           << "0,000";
        QTest::newRow("12345678") << qint64(12345678) << ","
                                  << "12345,678";
        QTest::newRow("full stop") << qint64(1234) << "."
                                   << "1.234";
        // The sign is written once, before the quotient.
        QTest::newRow("-1500") << qint64(-1500) << ","
                               << "-1,500";
        QTest::newRow("-50") << qint64(-50) << ","
                             << "-0,050";
        QTest::newRow("above 32 bits") << qint64(3000000000123) << ","
                                       << "3000000000,123";
        QTest::newRow("int64 min") << std::numeric_limits<qint64>::min() << ","
                                   << "-9223372036854775,808";
    }
    void kilogramText()
    {
        QFETCH(qint64, grams);
        QFETCH(QString, separator);
        QFETCH(QString, text);
        // The first part of the format is the decimal separator GramsToKgText writes.
        setUserFormat({separator, QStringLiteral(":"), QStringLiteral("HH:mm:ss")});
        QCOMPARE(GramsToKgText(grams), text);
    }

    // Percents keep at most two decimals and drop trailing zeros: 1/8 gives "12,5", 1/3 gives
    // "33,33" and 2/3 rounds to "66,67". Hours always keep two decimals: 50 s is 0.0139 h, giving
    // "0,01", and 5400 s gives "1,50". 12 s per registration gives "0,2" minutes.
    void percentAndHourTexts()
    {
        QCOMPARE(PercentText(0, 3), QStringLiteral("0"));
        QCOMPARE(PercentText(1, 2), QStringLiteral("50"));
        QCOMPARE(PercentText(1, 8), QStringLiteral("12,5"));
        QCOMPARE(PercentText(1, 3), QStringLiteral("33,33"));
        QCOMPARE(PercentText(2, 3), QStringLiteral("66,67"));
        QCOMPARE(PercentText(3, 3), QStringLiteral("100"));
        QCOMPARE(MinutesPerRegText(12), QStringLiteral("0,2"));
        QCOMPARE(HoursText(50), QStringLiteral("0,01"));
        QCOMPARE(HoursText(5400), QStringLiteral("1,50"));
        setUserFormat(fullStopFormat());
        QCOMPARE(PercentText(1, 3), QStringLiteral("33.33"));
    }

    // The summary reports' reader takes only year-first dashed dates. The express reader also
    // takes dotted dates. Neither takes slashes, impossible dates, hour 24, trailing text, a
    // millisecond number, an empty text or the zero point.
    void dateReadings_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("report");  // read by the operator and goods reports
        QTest::addColumn<bool>("express"); // read by the express report
        QTest::newRow("iso") << "2024-03-05 10:00:00" << true << true;
        QTest::newRow("iso no seconds") << "2024-03-05 10:00" << true << true;
        QTest::newRow("iso date only") << "2024-03-05" << true << true;
        QTest::newRow("dotted") << "05.03.2024 10:00:00" << false << true;
        QTest::newRow("dotted date only") << "05.03.2024" << false << true;
        QTest::newRow("slashes") << "2024/03/05 10:00:00" << false << false;
        QTest::newRow("month 13") << "2024-13-05 10:00:00" << false << false;
        QTest::newRow("29 February 2023") << "2023-02-29" << false << false;
        QTest::newRow("hour 24") << "2024-03-05 24:00:00" << false << false;
        QTest::newRow("trailing text") << "2024-03-05 10:00:00x" << false << false;
        QTest::newRow("milliseconds number") << "1709625600000" << false << false;
        QTest::newRow("empty") << "" << false << false;
        // The zero point of the day count reads as "no date".
        QTest::newRow("zero point") << "1899-12-30 00:00:00" << false << false;
    }
    void dateReadings()
    {
        QFETCH(QString, text);
        QFETCH(bool, report);
        QFETCH(bool, express);
        QCOMPARE(ReadReportDateTime(text) != 0, report);
        QCOMPARE(ParseReportDateTime(text) != 0, express);
    }

    // The summary reader follows the user's time format. With "HH.mm.ss", the dotted time reads
    // and the colon form gives 0. The difference 10 h 30 s = 36030 shows the value counts seconds.
    void reportDateUsesTimeSeparator()
    {
        setUserFormat({QStringLiteral(","), QStringLiteral("."), QStringLiteral("HH.mm.ss")});
        QVERIFY(ReadReportDateTime(QStringLiteral("2024-03-05 10.00.30")) != 0);
        QCOMPARE(ReadReportDateTime(QStringLiteral("2024-03-05 10:00:30")), 0);
        QCOMPARE(ReadReportDateTime(QStringLiteral("2024-03-05 10.00.30"))
                     - ReadReportDateTime(QStringLiteral("2024-03-05")),
                 36030);
    }

    // 50 s of work over four registrations (a 270 s pause), 12 s each, 0,2 minutes.
    void operatorReportWorkingTime()
    {
        JournalTestDb t;
        store(t, {reg("1", "A1", "2024-03-05 10:00:00", 500), reg("1", "A1", "2024-03-05 10:00:30", 500),
                  reg("1", "A1", "2024-03-05 10:05:00", 500), reg("1", "A1", "2024-03-05 10:05:20", 500)});
        SilentProgress progress;
        // "<Все>" is a name no operator has, so the report covers every operator.
        const ReportTotals totals = MakeOperatorReport(t.db, QStringLiteral("<Все>"), progress);
        QCOMPARE(t.rows(QStringLiteral("reportOperators"), kSummaryColumns),
                 QStringList{QStringLiteral("A1|Товар A1|2,000|4|0,500|0|0|0,01|0,2")});
        QCOMPARE(totals.totalWorkTime, 50);
        // The footer writes the totals as texts in the same formats as the rows.
        const ReportFooter footer = footerTexts(totals);
        QCOMPARE(footer.caption, QStringLiteral("Итого:"));
        QCOMPARE(footer.sumWeight, QStringLiteral("2,000"));
        QCOMPARE(footer.quantity, QStringLiteral("4"));
        QCOMPARE(footer.sumHours, QStringLiteral("0,01"));
    }

    void classificationAndTexts()
    {
        // A1 rows: 480 is under and 530 is over, so each is 1 of 3, or 33,33. The gaps of 10 + 10
        // = 20 s give "0,01" h, and 20/3 = 6.67 rounds to 7 s, which gives "0,12" min. The single
        // Z9 row has no gap, so its hours are "0,00".
        JournalTestDb t;
        // 480, 500, 530 within 490-520; a 400 g pack with maxGr 0 is never under-weight.
        store(t, {reg("1", "A1", "2024-03-05 10:00:00", 480), reg("1", "A1", "2024-03-05 10:00:10", 500),
                  reg("1", "A1", "2024-03-05 10:00:20", 530), reg("1", "Z9", "2024-03-05 10:00:30", 400, 490, 0)});
        SilentProgress progress;
        MakeOperatorReport(t.db, QStringLiteral("<Все>"), progress);
        QCOMPARE(t.rows(QStringLiteral("reportOperators"), kSummaryColumns),
                 (QStringList{QStringLiteral("A1|Товар A1|1,510|3|0,503|33,33|33,33|0,01|0,12"),
                              QStringLiteral("Z9|Товар Z9|0,400|1|0,400|0|0|0,00|0")}));
        MakeExpressReport(t.db, progress);
        // The express report shows counts as well as percents. The Z9 row's maxGr of 0 appears as
        // "0,000".
        QCOMPARE(t.rows(QStringLiteral("reportExpressTable"), kExpressColumns),
                 (QStringList{QStringLiteral("1|Оператор 1||A1|Товар A1|0,490|0,520|1,510|3|0,503|1|1|33,33|33,33|0|0"),
                              QStringLiteral("1|Оператор 1||Z9|Товар Z9|0,490|0,000|0,400|1|0,400|0|0|0|0|0|0")}));
    }

    void undatedRegistrations()
    {
        // A1 keeps quantity 3, but the unreadable first row (100 g) is not counted under. Its 5 s
        // of work over 3 rows rounds from 1.67 to 2 s, which gives "0,03" min.
        JournalTestDb t;
        // The under-weight first row has no readable date: it is passed over.
        store(t, {reg("1", "A1", "bad", 100), reg("1", "A1", "2024-03-05 10:00:00", 500),
                  reg("1", "A1", "2024-03-05 10:00:05", 500),
                  // No date at all: only the last registration (over-weight) is classified.
                  reg("1", "B2", "x", 100), reg("1", "B2", "", 900), reg("1", "B2", "2024/03/05", 600)});
        SilentProgress progress;
        MakeOperatorReport(t.db, QStringLiteral("<Все>"), progress);
        QCOMPARE(t.rows(QStringLiteral("reportOperators"),
                        QStringLiteral("packCode, quantity, percentDownweight, percentUpweight, sumHours, minutesPerReg")),
                 (QStringList{QStringLiteral("A1|3|0|0|0,00|0,03"), QStringLiteral("B2|3|0|33,33|0,00|0")}));
    }

    void emptyCodeRowLastAndBigSums()
    {
        JournalTestDb t;
        store(t, {reg("1", "", "2024-03-05 10:00:00", 2000000000), reg("1", "A1", "2024-03-05 10:00:10", 500),
                  reg("", "A1", "2024-03-05 10:00:20", 500), reg("1", "", "2024-03-05 10:00:30", 2000000000)});
        SilentProgress progress;
        const ReportTotals totals = MakeOperatorReport(t.db, QStringLiteral("<Все>"), progress);
        QCOMPARE(t.rows(QStringLiteral("reportOperators"),
                        QStringLiteral("packCode, packName, sumWeight, quantity, averageWeight")),
                 (QStringList{QStringLiteral("A1|Товар A1|1,000|2|0,500"),
                              QStringLiteral("||4000000,000|2|2000000,000")}));
        QCOMPARE(totals.totalWeight, qint64(4000001000));
        QCOMPARE(footerTexts(totals).sumWeight, QStringLiteral("4000001,000"));
        // In the goods report, operator 1 has three registrations and the empty operator code has
        // one.
        MakeGoodsReport(t.db, QStringLiteral("<Все>"), progress);
        QCOMPARE(t.rows(QStringLiteral("reportGoods"), QStringLiteral("operatorCode, operatorName, quantity")),
                 (QStringList{QStringLiteral("1|Оператор 1|3"), QStringLiteral("||1")}));
    }

    // The name "Иванов" belongs to codes 7 and 8. Only the first code, 7, is used, so just 7's A1
    // row is reported. "Соль" resolves to B2, which only operator 8 has.
    void chosenNameStandingTwiceUsesFirstCode()
    {
        JournalTestDb t;
        store(t, {{QStringLiteral("7"), QStringLiteral("Иванов"), QStringLiteral("A1"), QStringLiteral("Сахар"),
                   QString(), 500, 490, 510},
                  {QStringLiteral("8"), QStringLiteral("Иванов"), QStringLiteral("A1"), QStringLiteral("Сахар"),
                   QString(), 500, 490, 510},
                  {QStringLiteral("8"), QStringLiteral("Иванов"), QStringLiteral("B2"), QStringLiteral("Соль"),
                   QString(), 500, 490, 510}});
        SilentProgress progress;
        MakeOperatorReport(t.db, QStringLiteral("Иванов"), progress);
        QCOMPARE(t.rows(QStringLiteral("reportOperators"), QStringLiteral("packCode, quantity")),
                 QStringList{QStringLiteral("A1|1")});
        MakeGoodsReport(t.db, QStringLiteral("Соль"), progress);
        QCOMPARE(t.rows(QStringLiteral("reportGoods"), QStringLiteral("operatorCode, quantity")),
                 QStringList{QStringLiteral("8|1")});
        // A name nobody has means every operator.
        MakeOperatorReport(t.db, QStringLiteral("<Все>"), progress);
        QCOMPARE(t.rows(QStringLiteral("reportOperators"), QStringLiteral("packCode, quantity")),
                 (QStringList{QStringLiteral("A1|2"), QStringLiteral("B2|1")}));
    }

    void expressRowPerLimitPair()
    {
        // The same operator and goods with limits 490/510 and 480/520 make two express rows. The
        // dotted date row is read, so it counts toward quantity 2. The empty operator and goods
        // get their own row last.
        JournalTestDb t;
        store(t,
              {reg("1", "A1", "05.03.2024 10:00:00", 495, 490, 510), reg("1", "A1", "2024-03-05 10:00:00", 485, 480, 520),
               reg("1", "A1", "2024-03-05 10:00:00", 515, 490, 510), reg("", "", "2024-03-05 10:00:00", 515, 490, 510)});
        SilentProgress progress;
        MakeExpressReport(t.db, progress);
        QCOMPARE(t.rows(QStringLiteral("reportExpressTable"),
                        QStringLiteral("operatorCode, packCode, minWeightKg, maxWeightKg, quantity, qtyUpweight")),
                 (QStringList{QStringLiteral("1|A1|0,490|0,510|2|1"), QStringLiteral("1|A1|0,480|0,520|1|0"),
                              QStringLiteral("||0,490|0,510|1|1")}));
    }

    // The view titles the saved workbooks carry: times only for the journal, whatever the locale.
    void periodCaptions()
    {
        // The journal caption includes times and the report caption has dates only, as chosen by
        // the last argument.
        const QDate from(2024, 3, 5), to(2024, 3, 6);
        QCOMPARE(ReportPeriodCaption(QStringLiteral("Журнал взвешиваний"), from, QTime(8, 5, 9), to, QTime(0, 0), true),
                 QStringLiteral("Журнал взвешиваний за период: 05.03.2024 08:05:09 - 06.03.2024 00:00:00"));
        QCOMPARE(ReportPeriodCaption(QStringLiteral("Отчет по товарам"), from, QTime(8, 5, 9), to, QTime(0, 0), false),
                 QStringLiteral("Отчет по товарам за период: 05.03.2024 - 06.03.2024"));
    }

    // What the report views read: the choices in list order, the rows of the report made for a
    // choice with one column per title, and the hidden working-time columns found by name.
    void summaryReportAsViewed_data()
    {
        // The expected rows are code|name|quantity. Choices follow list order, so operator 2 and
        // B2 come first because they were stored first.
        QTest::addColumn<int>("report");
        QTest::addColumn<QString>("chosen");
        QTest::addColumn<QStringList>("choices");
        QTest::addColumn<QStringList>("rows");
        QTest::newRow("operators, all") << int(SummaryReport::Operators) << kAllChoice
                                        << QStringList{"Оператор 2", "Оператор 1"}
                                        << QStringList{"B2|Товар B2|2", "A1|Товар A1|1"};
        QTest::newRow("operators, one") << int(SummaryReport::Operators) << QStringLiteral("Оператор 1")
                                        << QStringList{"Оператор 2", "Оператор 1"} << QStringList{"B2|Товар B2|1"};
        QTest::newRow("goods, all") << int(SummaryReport::Goods) << kAllChoice << QStringList{"Товар B2", "Товар A1"}
                                    << QStringList{"2|Оператор 2|2", "1|Оператор 1|1"};
        QTest::newRow("goods, one") << int(SummaryReport::Goods) << QStringLiteral("Товар A1")
                                    << QStringList{"Товар B2", "Товар A1"} << QStringList{"2|Оператор 2|1"};
    }
    void summaryReportAsViewed()
    {
        QFETCH(int, report);
        QFETCH(QString, chosen);
        QFETCH(QStringList, choices);
        QFETCH(QStringList, rows);
        JournalTestDb t;
        store(t, {reg("2", "B2", "2024-03-05 10:00:00", 500), reg("1", "B2", "2024-03-05 10:00:10", 500),
                  reg("2", "A1", "2024-03-05 10:00:20", 500)});
        const SummaryReport summary = SummaryReport(report);
        QCOMPARE(SummaryReportChoices(t.db, summary), choices);
        SilentProgress progress;
        // A chosen name covers one registration here and "<Все>" covers all 3.
        QCOMPARE(MakeSummaryReport(t.db, summary, chosen, progress).totalQty, qint64(rows.size() == 1 ? 1 : 3));
        QSqlQuery q = SummaryReportRows(t.db, summary);
        // The rows query has one column per title of its report kind. Each hidden working-time
        // column must sit at or past kReportWorkbookColumns, outside the columns a workbook
        // writes.
        QCOMPARE(q.record().count(), ReportColumnTitles(summary == SummaryReport::Goods).size());
        for (const QString &hidden : SummaryReportHiddenColumns())
            QVERIFY2(q.record().indexOf(hidden) >= kReportWorkbookColumns, qPrintable(hidden));
        QStringList read;
        while (q.next())
            read << q.value(0).toString() + u'|' + q.value(1).toString() + u'|' + q.value(3).toString();
        QCOMPARE(read, rows);
    }

    // A list or report table that cannot be read is an error, not an empty selector or grid.
    void summaryReportFailuresAreRaised()
    {
        JournalTestDb t;
        // With the operator list and the goods report table gone, reading them must throw. The
        // goods choices read the goods list, which still exists but is empty, so they give an
        // empty list and do not throw.
        t.exec(QStringLiteral("DROP TABLE regsOperatorTable"));
        t.exec(QStringLiteral("DROP TABLE reportGoods"));
        QVERIFY_THROWS_EXCEPTION(VesotrekError, SummaryReportChoices(t.db, SummaryReport::Operators));
        QVERIFY_THROWS_EXCEPTION(VesotrekError, SummaryReportRows(t.db, SummaryReport::Goods));
        QCOMPARE(SummaryReportChoices(t.db, SummaryReport::Goods), QStringList());
    }

    void emptyJournalGivesEmptyReports()
    {
        JournalTestDb t;
        // A leftover row from an earlier report must be cleared even when the journal is empty.
        // The footer then shows zero texts.
        t.exec(QStringLiteral("INSERT INTO reportOperators (packCode) VALUES ('old')"));
        SilentProgress progress;
        const ReportTotals totals = MakeOperatorReport(t.db, QStringLiteral("<Все>"), progress);
        QCOMPARE(Db::countRows(t.db, QStringLiteral("reportOperators")), 0);
        QCOMPARE(footerTexts(totals).sumWeight, QStringLiteral("0,000"));
        QCOMPARE(footerTexts(totals).quantity, QStringLiteral("0"));
        MakeExpressReport(t.db, progress);
        QCOMPARE(Db::countRows(t.db, QStringLiteral("reportExpressTable")), 0);
    }

    // The one-pass reports against the literal method on random small journals.
    void sameAsLiteralOnRandomJournals()
    {
        // A fixed seed makes every round, and any failure, repeat exactly.
        QRandomGenerator rng(20241214);
        SilentProgress progress;
        JournalTestDb t;
        // Speed matters more than durability for these throw-away journals.
        t.exec(QStringLiteral("PRAGMA synchronous = OFF"));
        for (int round = 0; round < 100; ++round) {
            // Only the journal and the two lists are cleared between rounds, because each Make
            // call rewrites its own report table.
            for (const char *table : {"reportTable", "regsPackTable", "regsOperatorTable"})
                t.exec(QStringLiteral("DELETE FROM ") + QLatin1String(table));
            store(t, randomJournal(rng));
            // These names cover all operators, a name held by two codes, the empty-code operator,
            // and Петров, whose code 2 is unique.
            QStringList operatorNames{QStringLiteral("<Все>"), QStringLiteral("Иванов"), QStringLiteral("Петров"),
                                      QStringLiteral("Без кода"), QStringLiteral("Сидоров")};
            for (const QString &name : operatorNames) {
                ReportTotals expectedTotals;
                const QStringList expected = literalSummary(t.db, name, true, expectedTotals);
                const ReportTotals totals = MakeOperatorReport(t.db, name, progress);
                QCOMPARE(t.rows(QStringLiteral("reportOperators"), kSummaryColumns), expected);
                QCOMPARE(totals.totalWeight, expectedTotals.totalWeight);
                QCOMPARE(totals.totalQty, expectedTotals.totalQty);
                QCOMPARE(totals.totalWorkTime, expectedTotals.totalWorkTime);
            }
            // "Другое имя" is in the goods list only when it was the first name met for some code
            // and limit pair. Otherwise nobody has it and it means all goods.
            for (const QString &name : {QStringLiteral("<Все>"), QStringLiteral("Сахар"), QStringLiteral("Соль"),
                                        QStringLiteral("Другое имя"), QStringLiteral("Без кода")}) {
                ReportTotals expectedTotals;
                const QStringList expected = literalSummary(t.db, name, false, expectedTotals);
                const ReportTotals totals = MakeGoodsReport(t.db, name, progress);
                QCOMPARE(t.rows(QStringLiteral("reportGoods"), kGoodsColumns), expected);
                QCOMPARE(totals.totalWorkTime, expectedTotals.totalWorkTime);
            }
            MakeExpressReport(t.db, progress);
            QCOMPARE(t.rows(QStringLiteral("reportExpressTable"), kExpressColumns), literalExpress(t.db));
        }
    }
};

QTEST_GUILESS_MAIN(tst_JournalReports)
#include "tst_JournalReports.moc"
