// Status polling: the answer readers and the mode rule, the poll worker's outcomes, and whole
// cycles against fake scales on loopback (online, empty and error answers, silent scales, the
// periodic refresh, a refresh during a cycle, a row deleted while its request runs).
#include "FakeHttpScale.h"
#include "ScalesTestDb.h"
#include "SimScale.h"
#include "TestSupport.h"

#include "base/AppContext.h"
#include "scales/HttpThread.h"
#include "scales/StatusPoll.h"

#include <QElapsedTimer>
#include <QFile>
#include <QSignalSpy>
#include <QTest>

namespace {
// The isOnline texts the poller writes to the scales table; kOnline is the value for a scale that
// answered and kOffline the value for one that did not. Rows are checked against these two
// constants.
const QString kOnline = QStringLiteral("В сети");
const QString kOffline = QStringLiteral("Не в сети");

// A status answer that carries every field the reader takes. It serves as input to ReadScalesInfo
// and as the body the fake scales send, so the chunked test can compare the reassembled bytes with
// it directly.
const QByteArray kFullAnswer = "{\"scalesCode\":\"12\",\"mode\":1,\"taskNumber\":\"T-7\",\"taskQuantity\":50,"
                               "\"quantity\":20,\"packCode\":\"0042\",\"packName\":\"Сахар\",\"operatorCode\":\"3\","
                               "\"operatorName\":\"Иванова\"}";

// Runs a worker to its end and gives it back.
std::unique_ptr<TEquipmentPollThread> runWorker(const QString &connection, const QString &request, int timeoutMs,
                                                bool usePost = false)
{
    // The time-out is passed as quint32. With usePost set, the request text goes out as a POST
    // body rather than as the path.
    auto thread = std::make_unique<TEquipmentPollThread>(connection, request, quint32(timeoutMs), usePost);
    thread->start();
    // The fake scales live on this thread's event loop.
    QElapsedTimer elapsed;
    elapsed.start();
    // The loop pumps events instead of blocking on the thread, because a blocking wait would stop
    // the fake scales from ever answering. The 10 s cap only keeps a hung worker from hanging the
    // run, so callers that depend on completion verify isFinished themselves.
    while (!thread->isFinished() && elapsed.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return thread;
}
} // namespace

// Each test builds its own fake scales, simulator or ScalesTestDb on a fixed loopback address, and
// waits on the poller's cycleFinished signal or the worker's end instead of fixed sleeps.
class TestStatusPoll : public QObject
{
    Q_OBJECT
private slots:
    void init()
    {
        // These flags live in the shared app context and outlive a single test. timerCycle and the
        // cycle tests set or check them, so a test that fails midway must not leave them set for
        // the next one.
        appContext().statusRefreshBusy = false;
        appContext().statusRefreshPaused = false;
    }

    // The mode rule as this table shows it. 0, 1, true and false give 0 or 1 with their text, and
    // 2 keeps 2 with empty text. A string, a fraction, null, a negative number or a value past 32
    // bits gives -1 and "-". A missing mode leaves 0 and empty text. taskQuantity counts only as a
    // number, taskNumber only as a string, while scalesCode also takes a number.
    void readers_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("modeStr");
        QTest::addColumn<QString>("taskNumber");
        QTest::addColumn<int>("taskQuantity");
        QTest::addColumn<QString>("scalesCode");

        QTest::newRow("mode 0") << QByteArray("{\"mode\":0}") << 0 << "Автономный"
                                << "" << 0 << "";
        QTest::newRow("mode 1") << QByteArray("{\"mode\":1}") << 1 << "По заданию"
                                << "" << 0 << "";
        QTest::newRow("mode true") << QByteArray("{\"mode\":true}") << 1 << "По заданию"
                                   << "" << 0 << "";
        QTest::newRow("mode false") << QByteArray("{\"mode\":false}") << 0 << "Автономный"
                                    << "" << 0 << "";
        QTest::newRow("mode 2") << QByteArray("{\"mode\":2}") << 2 << ""
                                << "" << 0 << "";
        QTest::newRow("mode \"1\"") << QByteArray("{\"mode\":\"1\"}") << -1 << "-"
                                    << "" << 0 << "";
        QTest::newRow("mode 1.5") << QByteArray("{\"mode\":1.5}") << -1 << "-"
                                  << "" << 0 << "";
        QTest::newRow("mode null") << QByteArray("{\"mode\":null}") << -1 << "-"
                                   << "" << 0 << "";
        QTest::newRow("mode -1") << QByteArray("{\"mode\":-1}") << -1 << "-"
                                 << "" << 0 << "";
        QTest::newRow("mode out of range") << QByteArray("{\"mode\":4294967296}") << -1 << "-"
                                           << "" << 0 << "";
        QTest::newRow("no mode") << QByteArray("{\"quantity\":3}") << 0 << ""
                                 << "" << 0 << "";
        QTest::newRow("taskQuantity as text") << QByteArray("{\"taskQuantity\":\"5\"}") << 0 << ""
                                              << "" << 0 << "";
        QTest::newRow("taskQuantity as number") << QByteArray("{\"taskQuantity\":5}") << 0 << ""
                                                << "" << 5 << "";
        QTest::newRow("taskNumber as number") << QByteArray("{\"taskNumber\":17}") << 0 << ""
                                              << "" << 0 << "";
        QTest::newRow("taskNumber as text") << QByteArray("{\"taskNumber\":\"17\"}") << 0 << ""
                                            << "17" << 0 << "";
        QTest::newRow("scalesCode as number") << QByteArray("{\"scalesCode\":15}") << 0 << ""
                                              << "" << 0 << "15";
        QTest::newRow("scalesCode with quote") << QByteArray("{\"scalesCode\":\"a\\\"b\"}") << 0 << ""
                                               << "" << 0 << "a\\b";
        // With duplicate keys, the last occurrence decides, for mode (0 then true gives 1) and for
        // taskNumber ("A" then "B" gives "B").
        QTest::newRow("later pair wins") << QByteArray(
            "{\"mode\":0,\"taskNumber\":\"A\",\"mode\":true,\"taskNumber\":\"B\"}")
                                         << 1 << "По заданию"
                                         << "B" << 0 << "";
        // A body that is not JSON, and a JSON array instead of an object, both leave every field
        // at its default.
        QTest::newRow("not JSON") << QByteArray("<html>ok</html>") << 0 << ""
                                  << "" << 0 << "";
        QTest::newRow("array") << QByteArray("[{\"mode\":1}]") << 0 << ""
                               << "" << 0 << "";
    }
    // packName never appears in these bodies, so it must stay a null QString. This shows that the
    // reader only writes the fields it actually found.
    void readers()
    {
        QFETCH(QByteArray, body);
        ScalesRow info;
        ReadScalesInfo(body, info);
        QTEST(info.mode, "mode");
        QTEST(info.modeStr, "modeStr");
        QTEST(info.taskNumber, "taskNumber");
        QTEST(info.taskQuantity, "taskQuantity");
        QTEST(info.scalesCode, "scalesCode");
        QCOMPARE(info.packName, QString());
    }

    // This covers the fields the table leaves out (quantity, packCode, operator code and name) and
    // shows that non-ASCII text survives as UTF-8.
    void fullAnswer()
    {
        ScalesRow info;
        ReadScalesInfo(kFullAnswer, info);
        QCOMPARE(info.scalesCode, QStringLiteral("12"));
        QCOMPARE(info.taskNumber, QStringLiteral("T-7"));
        QCOMPARE(info.taskQuantity, 50);
        QCOMPARE(info.quantity, 20);
        QCOMPARE(info.packCode, QStringLiteral("0042"));
        QCOMPARE(info.packName, QStringLiteral("Сахар"));
        QCOMPARE(info.operatorCode, QStringLiteral("3"));
        QCOMPARE(info.operatorName, QStringLiteral("Иванова"));
    }

    // A leading slash is added only when it is missing, and an empty request gives "/". For a POST
    // the path is always "/" because the request text is the body.
    void requestPath()
    {
        QCOMPARE(TEquipmentPollThread::requestPath(QStringLiteral("get_scalesInfo"), false),
                 QStringLiteral("/get_scalesInfo"));
        QCOMPARE(TEquipmentPollThread::requestPath(QStringLiteral("/get_scalesInfo"), false),
                 QStringLiteral("/get_scalesInfo"));
        QCOMPARE(TEquipmentPollThread::requestPath(QString(), false), QStringLiteral("/"));
        QCOMPARE(TEquipmentPollThread::requestPath(QStringLiteral("body"), true), QStringLiteral("/"));
    }

    // Any HTTP status completes the request; a silent scale times out; a refused one fails.
    void workerOutcomes()
    {
        // Any HTTP status counts as Answered, and the worker exposes the status code, reason
        // phrase and body. requests.value(0) yields an empty array when nothing was recorded, so
        // the prefix checks fail instead of crashing.
        FakeHttpScale notFound;
        notFound.code = 404;
        notFound.reason = "Not Found";
        notFound.body = "missing";
        QVERIFY(notFound.listen(QStringLiteral("127.0.0.61")));
        auto t = runWorker(notFound.connection(), QStringLiteral("get_scalesInfo"), 3000);
        QCOMPARE(t->Status(), int(TEquipmentPollThread::Answered));
        QCOMPARE(t->ResponseCode(), 404);
        QCOMPARE(t->ResponseText(), QStringLiteral("Not Found"));
        QCOMPARE(t->ResponseStr(), QStringLiteral("missing"));
        QVERIFY(notFound.requests.value(0).startsWith("GET /get_scalesInfo HTTP/1.1\r\n"));
        QVERIFY(notFound.requests.value(0).contains("Content-Type: text/plain; charset=utf-8\r\n"));

        // A chunked transfer must be joined back into the exact original body.
        FakeHttpScale chunked;
        chunked.chunked = true;
        chunked.body = kFullAnswer;
        QVERIFY(chunked.listen(QStringLiteral("127.0.0.61")));
        t = runWorker(chunked.connection(), QStringLiteral("get_scalesInfo"), 3000);
        QCOMPARE(t->Status(), int(TEquipmentPollThread::Answered));
        QCOMPARE(t->ResponseStr().toUtf8(), kFullAnswer);

        FakeHttpScale post;
        post.body = "{}";
        QVERIFY(post.listen(QStringLiteral("127.0.0.61")));
        // Cyrillic request text sent as a POST body; only the request line's method and path are
        // checked.
        t = runWorker(post.connection(), QStringLiteral("тело"), 3000, true);
        QCOMPARE(t->Status(), int(TEquipmentPollThread::Answered));
        QVERIFY(post.requests.value(0).startsWith("POST / HTTP/1.1\r\n"));

        FakeHttpScale silent;
        silent.silent = true;
        QVERIFY(silent.listen(QStringLiteral("127.0.0.61")));
        // With a 300 ms time-out and a scale that never replies, the outcome must be TimedOut
        // rather than Failed.
        t = runWorker(silent.connection(), QStringLiteral("get_scalesInfo"), 300);
        QCOMPARE(t->Status(), int(TEquipmentPollThread::TimedOut));

        // Nothing listens on this port of a fresh address: the connection is refused.
        t = runWorker(QStringLiteral("127.0.0.69:1"), QStringLiteral("get_scalesInfo"), 3000);
        QCOMPARE(t->Status(), int(TEquipmentPollThread::Failed));
        // An unparsable address may fail at once or only after the time-out, depending on where
        // resolution stops, so either status is accepted.
        t = runWorker(QStringLiteral("not an address"), QStringLiteral("get_scalesInfo"), 300);
        QVERIFY(t->Status() == TEquipmentPollThread::Failed || t->Status() == TEquipmentPollThread::TimedOut);
    }

    // A scale that answers with 100 MB: the request fails as a broken one, and the answer never
    // sits in memory.
    void hugeAnswerFailsWithMemoryKeptLow()
    {
        // SimScale is driven by command-line options. Here it answers get_scalesInfo with
        // 100000000 bytes and runs without UDP.
        SimScale sim(
            {QStringLiteral("--no-udp"), QStringLiteral("--oversize-for"), QStringLiteral("get_scalesInfo=100000000")});
        QVERIFY2(sim.start(), qPrintable(sim.errorText()));
        // The baseline is taken after the simulator starts, so only the worker's reading counts
        // toward growth. The 20 MB limit is a fifth of the answer's size.
        const qint64 before = peakMemoryKb();
        QVERIFY(before > 0);
        // The simulator takes a moment to make up such an answer.
        auto t = runWorker(sim.connection(), QStringLiteral("get_scalesInfo"), 8000);
        // runWorker gives up after 10 s without stopping the thread, so completion must be checked
        // before its status means anything.
        QVERIFY(t->isFinished());
        QCOMPARE(t->Status(), int(TEquipmentPollThread::Failed));
        QVERIFY(t->ResponseStr().isEmpty());
        const qint64 grown = peakMemoryKb() - before;
        QVERIFY2(grown < 20 * 1024, qPrintable(QStringLiteral("peak memory grew by %1 KB").arg(grown)));
    }

    // A chunked answer whose chunk sizes would overflow, or run past the limit, fails cleanly.
    void hugeChunkSizeFails()
    {
        FakeHttpScale scale;
        // The first chunk size has 24 hex digits, more than a 64-bit counter can hold, followed by
        // a valid terminating chunk. The body must stay empty and the status must be Failed.
        scale.rawAnswer = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"
                          "fffffffffffffffffffffff0\r\nabc\r\n0\r\n\r\n";
        QVERIFY(scale.listen(QStringLiteral("127.0.0.61")));
        auto t = runWorker(scale.connection(), QStringLiteral("get_scalesInfo"), 3000);
        QCOMPARE(t->Status(), int(TEquipmentPollThread::Failed));
        QVERIFY(t->ResponseStr().isEmpty());
    }

    // A scale that sends a byte every 100 ms is never silent for long; the deadline (connect
    // plus three read time-outs) still ends the request.
    void tricklingScaleEndsAtTheDeadline()
    {
        // A byte arrives every 100 ms while the read time-out is 500 ms, so a per-read time-out
        // alone would never fire. TimedOut can only come from the overall deadline.
        SimScale sim({QStringLiteral("--no-udp"), QStringLiteral("--drip-for"), QStringLiteral("get_scalesInfo=100")});
        QVERIFY2(sim.start(), qPrintable(sim.errorText()));
        auto t = runWorker(sim.connection(), QStringLiteral("get_scalesInfo"), 500);
        QVERIFY(t->isFinished());
        QCOMPARE(t->Status(), int(TEquipmentPollThread::TimedOut));
    }

    // Closing the window: requests cut short end at once, write nothing, and the poller's end does
    // not wait for the scales.
    void cutShortRequestsEndTheCycleAtOnce()
    {
        ScalesTestDb t;
        // With one byte per 1000 ms and a 20000 ms request time-out, no request can end on its own
        // within this test. Only cancelling or destroying the poller ends it in time.
        SimScale sim({QStringLiteral("--no-udp"), QStringLiteral("--drip-for"), QStringLiteral("get_scalesInfo=1000")});
        QVERIFY2(sim.start(), qPrintable(sim.errorText()));
        t.addRow({{"connection", sim.connection()}, {"isOnline", kOnline}, {"scalesCode", "9"}});
        auto poller = std::make_unique<StatusPoller>();
        poller->setDatabase([&t] { return t.db(); });
        poller->setRequestTimeout(20000);
        QSignalSpy finished(poller.get(), &StatusPoller::cycleFinished);
        poller->ScalesStatusRefresh();
        // Waiting for the simulator to log the request makes sure the cancel hits a request that
        // is already on the wire.
        QTRY_COMPARE_WITH_TIMEOUT(sim.requestLog().size(), 1, 5000);
        poller->cancelRequests();
        QVERIFY(finished.wait(5000));
        // Cancelled requests write nothing at all, not even the offline mark, so the row keeps
        // kOnline and scalesCode 9.
        QCOMPARE(t.row(sim.connection()).value("isOnline").toString(), kOnline);
        QCOMPARE(t.row(sim.connection()).value("scalesCode").toString(), QStringLiteral("9"));

        // A poller destroyed in the middle of a cycle does not wait out its requests.
        poller->ScalesStatusRefresh();
        QTRY_COMPARE_WITH_TIMEOUT(sim.requestLog().size(), 2, 5000);
        QElapsedTimer elapsed;
        elapsed.start();
        // Destruction must return well under 5 s even though the request's own time-out is 20 s.
        poller.reset();
        QVERIFY2(elapsed.elapsed() < 5000, qPrintable(QString::number(elapsed.elapsed())));
    }

    // One cycle over scales that answer in every way: rows of 204 and 404 answers stay as they
    // were until the cycle ends and then go offline; a non-JSON 200 empties the status columns.
    void cycleOutcomes()
    {
        // Five fake scales on separate addresses, each with its own answer, plus a sixth row whose
        // port 1 has no listener, so the connection is refused.
        ScalesTestDb t;
        FakeHttpScale good, empty, missing, html, slow;
        good.body = kFullAnswer;
        empty.code = 204;
        empty.reason = "No Content";
        missing.code = 404;
        missing.reason = "Not Found";
        html.body = "<html>busy</html>";
        slow.body = "{\"mode\":0}";
        slow.delayMs = 700;
        QVERIFY(good.listen(QStringLiteral("127.0.0.71")));
        QVERIFY(empty.listen(QStringLiteral("127.0.0.72")));
        QVERIFY(missing.listen(QStringLiteral("127.0.0.73")));
        QVERIFY(html.listen(QStringLiteral("127.0.0.74")));
        QVERIFY(slow.listen(QStringLiteral("127.0.0.75")));
        // Every row starts filled, so each check can tell which columns a status write overwrote
        // and which it kept; name is never a status column.
        const QVariantMap filled{{"isOnline", kOnline}, {"scalesCode", "9"},  {"modeStr", "Автономный"},
                                 {"taskNumber", "old"}, {"packName", "Соль"}, {"quantity", 4},
                                 {"name", "Линия"}};
        for (FakeHttpScale *scale : {&good, &empty, &missing, &html, &slow}) {
            QVariantMap row = filled;
            row.insert(QStringLiteral("connection"), scale->connection());
            t.addRow(row);
        }
        t.addRow({{"connection", "127.0.0.79:1"}, {"isOnline", kOnline}});

        StatusPoller poller;
        poller.setDatabase([&t] { return t.db(); });
        QSignalSpy finished(&poller, &StatusPoller::cycleFinished);
        poller.ScalesStatusRefresh();
        // ScalesStatusRefresh starts the cycle synchronously. When it returns, the cycle is
        // running and all six rows are listed in PolledScales.
        QVERIFY(poller.cycleRunning());
        QCOMPARE(poller.PolledScales().size(), 6);

        // All but the slow scale have been handled; the cycle has not ended.
        QTRY_COMPARE_WITH_TIMEOUT(poller.requestsInFlight(), 1, 5000);
        QCOMPARE(finished.count(), 0);
        for (FakeHttpScale *scale : {&empty, &missing}) {
            const QVariantMap row = t.row(scale->connection());
            QCOMPARE(row["isOnline"].toString(), kOnline);
            QCOMPARE(row["taskNumber"].toString(), QStringLiteral("old"));
        }
        QCOMPARE(t.row(QStringLiteral("127.0.0.79:1"))["isOnline"].toString(), kOnline);

        QVERIFY(finished.wait(5000));
        QVERIFY(!poller.cycleRunning());
        // The busy flag is released together with the cycle's end.
        QVERIFY(!appContext().statusRefreshBusy);

        QVariantMap row = t.row(good.connection());
        QCOMPARE(row["isOnline"].toString(), kOnline);
        QCOMPARE(row["scalesCode"].toString(), QStringLiteral("12"));
        QCOMPARE(row["mode"].toInt(), 1);
        QCOMPARE(row["modeStr"].toString(), QStringLiteral("По заданию"));
        QCOMPARE(row["taskNumber"].toString(), QStringLiteral("T-7"));
        QCOMPARE(row["taskQuantity"].toInt(), 50);
        QCOMPARE(row["quantity"].toInt(), 20);
        QCOMPARE(row["packName"].toString(), QStringLiteral("Сахар"));
        QCOMPARE(row["operatorName"].toString(), QStringLiteral("Иванова"));
        QCOMPARE(row["name"].toString(), QStringLiteral("Линия"));

        // The offline mark changes only isOnline; taskNumber and scalesCode keep their old values.
        for (FakeHttpScale *scale : {&empty, &missing}) {
            row = t.row(scale->connection());
            QCOMPARE(row["isOnline"].toString(), kOffline);
            QCOMPARE(row["taskNumber"].toString(), QStringLiteral("old"));
            QCOMPARE(row["scalesCode"].toString(), QStringLiteral("9"));
        }
        QCOMPARE(t.row(QStringLiteral("127.0.0.79:1"))["isOnline"].toString(), kOffline);

        // A 200 answer that is not JSON keeps the scale online but clears the status columns to
        // empty text and quantity 0, leaving name alone.
        row = t.row(html.connection());
        QCOMPARE(row["isOnline"].toString(), kOnline);
        QCOMPARE(row["scalesCode"].toString(), QString());
        QCOMPARE(row["modeStr"].toString(), QString());
        QCOMPARE(row["taskNumber"].toString(), QString());
        QCOMPARE(row["packName"].toString(), QString());
        QCOMPARE(row["quantity"].toInt(), 0);
        QCOMPARE(row["name"].toString(), QStringLiteral("Линия"));

        QCOMPARE(t.row(slow.connection())["modeStr"].toString(), QStringLiteral("Автономный"));
        // One cycle produces exactly one cycleFinished, with no extra signal from the late slow
        // answer.
        QCOMPARE(finished.count(), 1);
    }

    // An empty register ends the cycle at once and leaves the busy flag clear, so shut-down and
    // the page's operations never wait.
    void emptyRegister()
    {
        ScalesTestDb t;
        StatusPoller poller;
        poller.setDatabase([&t] { return t.db(); });
        // The refresh period is in seconds (timerCycle shows 7 becoming a 7000 ms interval).
        poller.setRefreshPeriod(5);
        QSignalSpy finished(&poller, &StatusPoller::cycleFinished);
        // With no rows, timerStep finishes the cycle before it returns: the signal count is
        // already 1 without any waiting, and the timer is running again.
        poller.timerStep();
        QCOMPARE(finished.count(), 1);
        QVERIFY(!appContext().statusRefreshBusy);
        QVERIFY(!poller.cycleRunning());
        QVERIFY(poller.RefreshScalesStatusTimer()->isActive());
    }

    // Period 0: the timer is never running, whatever enables it.
    void periodZeroNeverStarts()
    {
        ScalesTestDb t;
        StatusPoller poller;
        poller.setDatabase([&t] { return t.db(); });
        // Setting the period, enabling the timer and running a cycle's end, which would normally
        // re-enable it, must all leave the timer stopped for 0 and for negative periods.
        poller.setRefreshPeriod(0);
        poller.enableTimer();
        QVERIFY(!poller.RefreshScalesStatusTimer()->isActive());
        poller.ScalesStatusRefresh();
        QVERIFY(!poller.RefreshScalesStatusTimer()->isActive());
        poller.setRefreshPeriod(-3);
        poller.enableTimer();
        QVERIFY(!poller.RefreshScalesStatusTimer()->isActive());
    }

    // The timer step: held off while paused, else it disables the timer, holds the busy flag
    // through the cycle and the cycle's end enables the timer again.
    void timerCycle()
    {
        ScalesTestDb t;
        FakeHttpScale scale;
        scale.body = "{\"mode\":1}";
        scale.delayMs = 200;
        QVERIFY(scale.listen(QStringLiteral("127.0.0.81")));
        t.addRow({{"connection", scale.connection()}, {"isOnline", kOffline}});
        StatusPoller poller;
        poller.setDatabase([&t] { return t.db(); });
        poller.setRefreshPeriod(7);
        poller.enableTimer();
        QCOMPARE(poller.RefreshScalesStatusTimer()->interval(), 7000);

        // While paused, timerStep starts nothing and leaves the timer running as it was.
        appContext().statusRefreshPaused = true;
        poller.timerStep();
        QVERIFY(!poller.cycleRunning());
        QVERIFY(poller.RefreshScalesStatusTimer()->isActive());
        QVERIFY(!appContext().statusRefreshBusy);

        appContext().statusRefreshPaused = false;
        QSignalSpy finished(&poller, &StatusPoller::cycleFinished);
        // Unpaused, the step sets the busy flag and stops the timer for the length of the cycle.
        poller.timerStep();
        QVERIFY(appContext().statusRefreshBusy);
        QVERIFY(!poller.RefreshScalesStatusTimer()->isActive());
        QVERIFY(finished.wait(5000));
        QVERIFY(!appContext().statusRefreshBusy);
        QVERIFY(poller.RefreshScalesStatusTimer()->isActive());
        // Over 6000 ms left of a 7000 ms interval shows the timer was restarted at the cycle's
        // end, not resumed.
        QCOMPARE(poller.RefreshScalesStatusTimer()->remainingTime() > 6000, true);
        QCOMPARE(t.row(scale.connection())["isOnline"].toString(), kOnline);
    }

    // A refresh during a cycle: the new requests take the slots, the old answers still write
    // their rows, and the cycle ends once, when the new requests are done.
    void refreshDuringCycle()
    {
        ScalesTestDb t;
        FakeHttpScale scale;
        scale.body = "{\"quantity\":1}";
        // Both scales delay 300 ms. The second row is added only after the first request has
        // reached its scale, so only the second refresh sees it.
        scale.delayMs = 300;
        QVERIFY(scale.listen(QStringLiteral("127.0.0.82")));
        FakeHttpScale other;
        other.body = "{\"quantity\":2}";
        other.delayMs = 300;
        QVERIFY(other.listen(QStringLiteral("127.0.0.83")));
        t.addRow({{"connection", scale.connection()}, {"isOnline", kOffline}});
        StatusPoller poller;
        poller.setDatabase([&t] { return t.db(); });
        QSignalSpy finished(&poller, &StatusPoller::cycleFinished);
        poller.ScalesStatusRefresh();
        QTRY_COMPARE(scale.requests.size(), 1);
        t.addRow({{"connection", other.connection()}, {"isOnline", kOffline}});
        poller.ScalesStatusRefresh();
        // Three requests are in flight: the first refresh's request still running plus two new
        // ones. PolledScales now lists both rows.
        QCOMPARE(poller.requestsInFlight(), 3);
        QCOMPARE(poller.PolledScales().size(), 2);
        QVERIFY(finished.wait(5000));
        QCOMPARE(poller.requestsInFlight(), 0);
        // The extra wait gives a second cycleFinished, such as one from the old request, time to
        // show up; the count must stay 1.
        QTest::qWait(100);
        QCOMPARE(finished.count(), 1);
        // The first refresh's answer, arriving after the second refresh, still wrote its quantity.
        QCOMPARE(t.row(scale.connection())["quantity"].toInt(), 1);
        QCOMPARE(t.row(other.connection())["quantity"].toInt(), 2);
        QCOMPARE(t.row(other.connection())["isOnline"].toString(), kOnline);
    }

    // A row deleted while its request runs is not brought back by the answer.
    void deletedRowStaysDeleted()
    {
        ScalesTestDb t;
        FakeHttpScale scale;
        scale.body = kFullAnswer;
        scale.delayMs = 300;
        QVERIFY(scale.listen(QStringLiteral("127.0.0.84")));
        t.addRow({{"connection", scale.connection()}, {"isOnline", kOffline}});
        StatusPoller poller;
        poller.setDatabase([&t] { return t.db(); });
        QSignalSpy finished(&poller, &StatusPoller::cycleFinished);
        poller.ScalesStatusRefresh();
        QTRY_COMPARE(scale.requests.size(), 1);
        // The row is deleted while the 300 ms answer is pending. A count of 0 afterwards means
        // writing the answer does not insert a missing row.
        QSqlQuery(QStringLiteral("DELETE FROM scales"), t.db());
        QVERIFY(finished.wait(5000));
        QCOMPARE(t.count(), 0);
    }
};

// Runs the suite with a non-GUI application object, which provides the event loop the fake scales
// and the poller rely on.
QTEST_GUILESS_MAIN(TestStatusPoll)
#include "tst_StatusPoll.moc"
