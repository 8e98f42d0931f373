// The journal's view order: the ids the grid lists, the ends the express report names, and the
// order worked out from the keys alone (what the JSON export writes by), all the same order.
#include "JournalTestDb.h"

#include "db/SqliteRaw.h"
#include "journal/JournalOrder.h"

namespace {

// Rows as (scalesCode, number), stored in the order listed, so row i gets id i + 1.
void storeKeys(JournalTestDb &t, const QVariantList &keys)
{
    for (int i = 0; i < keys.size(); ++i) {
        const QVariantList key = keys.at(i).toList();
        t.exec(QStringLiteral("INSERT INTO reportTable (scalesCode, number, datetime) VALUES (?, ?, ?)"),
               {key.at(0), key.at(1), QStringLiteral("2024-03-05 08:00:%1").arg(i, 2, 10, QLatin1Char('0'))});
    }
}

// The ids in the order the runs give: run after run, each run's rows in id order.
std::vector<qint64> idsOfRuns(const JournalRuns &runs)
{
    std::vector<qint64> ids;
    for (int run = 0; run < runs.runCount(); ++run)
        for (int64_t place = 0; place < runs.rows(); ++place)
            if (runs.runOfRow[size_t(place)] == uint32_t(run))
                ids.push_back(runs.idOf(place));
    return ids;
}

} // namespace

class TestJournalOrder : public QObject
{
    Q_OBJECT

private slots:
    void idsInViewOrder_data()
    {
        QTest::addColumn<QVariantList>("keys");
        QTest::addColumn<QList<qint64>>("expected");
        const auto key = [](const QVariant &code, const QVariant &number) {
            return QVariant(QVariantList{code, number});
        };
        const QVariant null;
        QTest::newRow("empty journal") << QVariantList{} << QList<qint64>{};
        QTest::newRow("scales mixed row by row")
            << QVariantList{key(QStringLiteral("2"), 1), key(QStringLiteral("1"), 1), key(QStringLiteral("2"), 2),
                            key(QStringLiteral("1"), 2)}
            << QList<qint64>{2, 4, 1, 3};
        // Equal keys keep the order they were stored in, whatever SQLite's sort would pick.
        QTest::newRow("ties by id") << QVariantList{key(QStringLiteral("1"), 5), key(QStringLiteral("1"), 5),
                                                    key(QStringLiteral("1"), 4), key(QStringLiteral("1"), 5)}
                                    << QList<qint64>{3, 1, 2, 4};
        // Codes are texts: "10" comes between "1" and "2"; a missing code or number comes first.
        QTest::newRow("texts, nulls, empty")
            << QVariantList{key(QStringLiteral("2"), 1), key(QStringLiteral("10"), 1),
                            key(QStringLiteral("1"), 1), key(null, 3),
                            key(QString(""), 1),         key(QStringLiteral("1"), null)}
            << QList<qint64>{4, 5, 6, 3, 2, 1};
    }
    void idsInViewOrder()
    {
        QFETCH(QVariantList, keys);
        QFETCH(QList<qint64>, expected);
        JournalTestDb t;
        storeKeys(t, keys);
        const std::vector<qint64> ids = JournalOrder::idsInViewOrder(t.db);
        QCOMPARE(QList<qint64>(ids.begin(), ids.end()), expected);

        // The order from the keys alone is the same order.
        const std::optional<JournalRuns> runs = journalViewRuns(SqliteRaw::handle(t.db), 512);
        QVERIFY(runs.has_value());
        QCOMPARE(idsOfRuns(*runs), ids);

        // The ends are the first and last rows of that order.
        const JournalOrder::Ends ends = JournalOrder::datetimeEnds(t.db);
        const auto datetimeOf = [&](qint64 id) {
            return QStringLiteral("2024-03-05 08:00:%1").arg(id - 1, 2, 10, QLatin1Char('0'));
        };
        QCOMPARE(ends.first, expected.isEmpty() ? QString() : datetimeOf(expected.first()));
        QCOMPARE(ends.last, expected.isEmpty() ? QString() : datetimeOf(expected.last()));
    }

    // A journal that cannot be read is an error, not an empty journal.
    void unreadableJournalThrows()
    {
        JournalTestDb t;
        t.exec(QStringLiteral("DROP TABLE reportTable"));
        QVERIFY_THROWS_EXCEPTION(VesotrekError, JournalOrder::idsInViewOrder(t.db));
        QVERIFY_THROWS_EXCEPTION(VesotrekError, JournalOrder::datetimeEnds(t.db));
    }
};

QTEST_GUILESS_MAIN(TestJournalOrder)
#include "tst_JournalOrder.moc"
