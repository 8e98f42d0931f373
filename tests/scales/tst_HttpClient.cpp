/*
 * Tests HttpClient against a simulated scale started on loopback, where each test passes the
 * simulator options that make one endpoint answer late, trickle, cut the connection, send an
 * oversized body or return a chosen status. The test then checks which HttpError, status and body
 * the client reports. Other tests check event handling while the client waits: timers still fire,
 * input is discarded and quitting the application cancels the request. The remaining tests feed
 * the chunk-size parser a table of lines, and use a raw socket listener with a full accept queue
 * to force a connect time-out.
 */
#include "scales/HttpClient.h"

#include "SimScale.h"
#include "TestSupport.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTest>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <QTimer>

// The client against the simulated scale on loopback: what each way of failing turns into.
class TestHttpClient : public QObject
{
    Q_OBJECT

private:
    // Joins the parts with no separator, so the path must start with a slash, as every caller's
    // path does.
    static QUrl url(const SimScale &sim, const QString &path)
    {
        return QUrl(QStringLiteral("http://") + sim.connection() + path);
    }

private slots:
    // QtTest runs each private slot as a test; a slot ending in _data supplies the rows for the
    // slot of the same name.
    void getAnswer();
    void statusOutside2xxIsAnAnswer();
    void refused();
    void silentScaleHitsReadTimeout();
    void connectionClosedMidAnswer();
    void oversizedBody();
    void deleteRequest();
    void multipartPostSendsTheFileWithABareBoundary();
    void eventsKeepRunningWhileWaiting();
    void userInputDroppedWhileWaiting();
    void slowAnswerIsNotAConnectTimeout();
    void connectTimeout();
    void hugeAnswerFailsWithMemoryKeptLow();
    void tricklingScaleEndsAtTheDeadline();
    void quittingApplicationCancelsTheRequest();
    void oneRequestOnTheWirePerCall_data();
    void oneRequestOnTheWirePerCall();
    void chunkSizes_data();
    void chunkSizes();
};

// The probe's 1 MB limit against a 100 MB answer: refused as too large, never held in memory.
void TestHttpClient::hugeAnswerFailsWithMemoryKeptLow()
{
    // 100,000,000 bytes is about 97,656 KB, far above both the 1 MB limit and the 20 MB growth
    // allowed below.
    SimScale sim({"--oversize-for", "get_scalesInfo=100000000"});
    QVERIFY2(sim.start(), qPrintable(sim.errorText()));
    const qint64 before = peakMemoryKb();
    QVERIFY(before > 0);
    // The simulator takes a moment to make up such an answer.
    HttpClient client(2000, 10000);
    // 1024 * 1024 = 1,048,576 bytes.
    client.setMaxBodySize(1024 * 1024);
    const HttpResponse r = client.get(url(sim, "/get_scalesInfo"));
    QCOMPARE(r.error, HttpError::TooLarge);
    QVERIFY(r.body.isEmpty());
    const qint64 grown = peakMemoryKb() - before;
    // Measures growth of the peak rather than the current size, so a body held briefly and then
    // freed would still fail this check.
    QVERIFY2(grown < 20 * 1024, qPrintable(QStringLiteral("peak memory grew by %1 KB").arg(grown)));
}

// A byte every 100 ms keeps the read time-out from firing; the deadline ends the request.
void TestHttpClient::tricklingScaleEndsAtTheDeadline()
{
    SimScale sim({"--drip-for", "get_scalesInfo=100"});
    QVERIFY2(sim.start(), qPrintable(sim.errorText()));
    HttpClient client(500, 500);
    // Pins the deadline derived from a 500 ms connect and 500 ms read time-out at 2000 ms, well
    // under the trickle's total time.
    QCOMPARE(client.deadline(), 2000);
    QElapsedTimer elapsed;
    elapsed.start();
    const HttpResponse r = client.get(url(sim, "/get_scalesInfo"));
    QCOMPARE(r.error, HttpError::Deadline);
    QVERIFY(!r.succeeded());
    // The whole answer would take about 20 s; a generous bound tells a deadline from none.
    QVERIFY2(elapsed.elapsed() < 10000, qPrintable(QString::number(elapsed.elapsed())));
}

// Closing the last window quits the application from inside a waiting request: the request
// ends at once instead of holding the process until the scale is done.
void TestHttpClient::quittingApplicationCancelsTheRequest()
{
    SimScale sim({"--drip-for", "get_scalesInfo=1000"});
    QVERIFY2(sim.start(), qPrintable(sim.errorText()));
    HttpClient client(5000, 5000);
    HttpResponse r;
    // The request runs inside the event loop started below, because quit() only means something to
    // a running loop.
    QTimer::singleShot(0, [&] {
        QTimer::singleShot(300, [] { QCoreApplication::quit(); });
        r = client.get(url(sim, "/get_scalesInfo"));
        // Makes sure exec() returns once get() is back, whatever the earlier quit() did to the
        // loops.
        QCoreApplication::exit(0);
    });
    QElapsedTimer elapsed;
    elapsed.start();
    QCoreApplication::exec();
    QCOMPARE(r.error, HttpError::Cancelled);
    // At one byte per 1000 ms, finishing the answer would take far longer than 5000 ms, so a pass
    // shows the cancel cut it short.
    QVERIFY2(elapsed.elapsed() < 5000, qPrintable(QString::number(elapsed.elapsed())));
}

void TestHttpClient::oneRequestOnTheWirePerCall_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("method");
    QTest::addColumn<QString>("endpoint");
    // Two faults times three methods gives six rows, named for example "--drop-for GET".
    for (const char *fault : {"--drop-for", "--close-for"}) {
        QTest::addRow("%s GET", fault) << fault << "GET"
                                       << "get_scalesInfo";
        QTest::addRow("%s DELETE", fault) << fault << "DELETE"
                                          << "clear_packTable";
        QTest::addRow("%s POST", fault) << fault << "POST"
                                        << "set_packTable";
    }
}

// A connection cut before or during the answer fails the call; nothing is sent again unseen, so
// each call the upload logs is one request at the scale.
void TestHttpClient::oneRequestOnTheWirePerCall()
{
    QFETCH(QString, fault);
    QFETCH(QString, method);
    QFETCH(QString, endpoint);
    // Here the fault option takes the bare endpoint, with no "=value" part.
    SimScale sim({fault, endpoint});
    QVERIFY2(sim.start(), qPrintable(sim.errorText()));
    HttpClient client(1000, 1000);
    HttpResponse r;
    if (method == "GET")
        r = client.get(url(sim, "/" + endpoint));
    else if (method == "DELETE")
        r = client.deleteResource(url(sim, "/" + endpoint));
    else
        r = client.postMultipart(url(sim, "/" + endpoint), {{"upload", "packTable1.json", "application/json", "[]"}});
    QVERIFY(!r.succeeded());
    QCOMPARE(r.error, HttpError::Closed);
    // Exactly one logged request proves the client made no silent retry after the cut.
    QCOMPARE(sim.requestLog().size(), 1);
}

void TestHttpClient::chunkSizes_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<qint64>("room");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<qint64>("size");
    // 0x1a = 26.
    QTest::newRow("hex") << QByteArray("1a") << qint64(100) << true << qint64(26);
    // Anything after ';' is ignored, and upper-case digits parse: 0xFF = 255.
    QTest::newRow("upper case, extension") << QByteArray("FF;name=value") << qint64(1000) << true << qint64(255);
    QTest::newRow("blanks") << QByteArray(" 10 ") << qint64(100) << true << qint64(16);
    // A size equal to the room fits, even when both are zero.
    QTest::newRow("zero") << QByteArray("0") << qint64(0) << true << qint64(0);
    // 0x65 = 101 exceeds room 100; on a size failure parsed is set to room + 1, here 101.
    QTest::newRow("beyond room") << QByteArray("65") << qint64(100) << false << qint64(101);
    // Overflow past 64 bits also reports room + 1, here 2, rather than a wrapped value.
    QTest::newRow("beyond 64 bits") << QByteArray("fffffffffffffffffffffff0") << qint64(1) << false << qint64(2);
    // 0x8000000000000000 would be negative as qint64; it is rejected and reports (1 << 20) + 1.
    QTest::newRow("sign bit") << QByteArray("8000000000000000") << qint64(1 << 20) << false << qint64((1 << 20) + 1);
    // Malformed lines report -1 instead of room + 1.
    QTest::newRow("negative") << QByteArray("-5") << qint64(100) << false << qint64(-1);
    QTest::newRow("empty") << QByteArray("") << qint64(100) << false << qint64(-1);
    QTest::newRow("not hex") << QByteArray("1g") << qint64(100) << false << qint64(-1);
}

void TestHttpClient::chunkSizes()
{
    QFETCH(QByteArray, line);
    QFETCH(qint64, room);
    QFETCH(bool, ok);
    QFETCH(qint64, size);
    // The non-zero start value shows whether the parser writes the output on every path.
    qint64 parsed = 12345;
    QCOMPARE(httpParseChunkSize(line, room, parsed), ok);
    QCOMPARE(parsed, size);
}

void TestHttpClient::getAnswer()
{
    // "--code 12" comes back as scalesCode "12" in the body checked below.
    SimScale sim({"--code", "12"});
    QVERIFY2(sim.start(), qPrintable(sim.errorText()));
    HttpClient client;
    const HttpResponse r = client.get(url(sim, "/get_scalesInfo"), {{"Accept", "application/json"}});
    QCOMPARE(r.error, HttpError::None);
    QCOMPARE(r.statusCode, 200);
    QCOMPARE(r.statusText, QStringLiteral("OK"));
    QVERIFY(r.succeeded());
    QVERIFY(r.body.contains("\"scalesCode\":\"12\""));
    // The client keeps the last status, so it can be read after the call as well.
    QCOMPARE(client.lastStatusCode(), 200);
}

void TestHttpClient::statusOutside2xxIsAnAnswer()
{
    SimScale sim({"--status-for", "get_scalesInfo=404", "--status-for", "get_reportTable=503"});
    QVERIFY2(sim.start(), qPrintable(sim.errorText()));
    HttpClient client;
    HttpResponse r = client.get(url(sim, "/get_scalesInfo"));
    // A 404 is still a transport success: error stays None, and only succeeded() reflects the
    // status.
    QCOMPARE(r.error, HttpError::None);
    QCOMPARE(r.statusCode, 404);
    QCOMPARE(r.statusText, QStringLiteral("Not Found"));
    QVERIFY(!r.succeeded());
    r = client.get(url(sim, "/get_reportTable?offset=0&count=500"));
    QCOMPARE(r.statusCode, 503);
    QVERIFY(!r.succeeded());
    // A journal page that is not the last one: a 2xx other than 200.
    SimScale journal({"--journal", "3"});
    QVERIFY2(journal.start(), qPrintable(journal.errorText()));
    r = client.get(url(journal, "/get_reportTable?offset=0&count=2"));
    // Two of three journal entries gives a partial page, answered with 206, which succeeded()
    // accepts as 2xx.
    QCOMPARE(r.statusCode, 206);
    QVERIFY(r.succeeded());
}

void TestHttpClient::refused()
{
    HttpClient client(500, 500);
    const HttpResponse r = client.get(QUrl("http://" + SimScale::unusedAddress() + ":5001/get_scalesInfo"));
    QCOMPARE(r.error, HttpError::Refused);
    // With no answer there is no status, so statusCode stays 0.
    QCOMPARE(r.statusCode, 0);
    QVERIFY(!r.succeeded());
    QVERIFY(r.body.isEmpty());
}

void TestHttpClient::silentScaleHitsReadTimeout()
{
    SimScale sim({"--delay-for", "get_scalesInfo=20000"});
    QVERIFY2(sim.start(), qPrintable(sim.errorText()));
    // Connecting succeeds at once, so only the 300 ms read time-out can end the 20 s silence.
    HttpClient client(2000, 300);
    const HttpResponse r = client.get(url(sim, "/get_scalesInfo"));
    QCOMPARE(r.error, HttpError::ReadTimeout);
    QVERIFY(!r.succeeded());
}

void TestHttpClient::connectionClosedMidAnswer()
{
    SimScale sim({"--close-for", "get_reportTable"});
    QVERIFY2(sim.start(), qPrintable(sim.errorText()));
    HttpClient client;
    const HttpResponse r = client.get(url(sim, "/get_reportTable"));
    // A cut-off page must not pass for a whole one.
    QCOMPARE(r.error, HttpError::Closed);
    QVERIFY(!r.succeeded());
}

void TestHttpClient::oversizedBody()
{
    SimScale sim({"--oversize-for", "get_scalesInfo=300000"});
    QVERIFY2(sim.start(), qPrintable(sim.errorText()));
    HttpClient client;
    // 300,000 > 100,000, so the first call fails; the same client then passes once the limit is
    // raised, so the limit is read per call.
    client.setMaxBodySize(100000);
    HttpResponse r = client.get(url(sim, "/get_scalesInfo"));
    QCOMPARE(r.error, HttpError::TooLarge);
    QVERIFY(!r.succeeded());
    client.setMaxBodySize(1000000);
    r = client.get(url(sim, "/get_scalesInfo"));
    QVERIFY(r.succeeded());
    QCOMPARE(r.body.size(), 300000);
}

void TestHttpClient::deleteRequest()
{
    SimScale sim;
    QVERIFY2(sim.start(), qPrintable(sim.errorText()));
    HttpClient client;
    const HttpResponse r = client.deleteResource(url(sim, "/clear_taskTable"));
    QVERIFY(r.succeeded());
    // The simulator logs each request as "METHOD /path".
    QCOMPARE(sim.requestLog(), QStringList{"DELETE /clear_taskTable"});
}

void TestHttpClient::multipartPostSendsTheFileWithABareBoundary()
{
    SimScale sim;
    QVERIFY2(sim.start(), qPrintable(sim.errorText()));
    HttpClient client(2000, 30000);
    // Non-ASCII bytes and a CRLF inside the file check that the part is sent byte for byte.
    QByteArray content = "{\"packTable\":[{\"code\":\"1\",\"name\":\"\xD0\xA1\xD1\x8B\xD1\x80\"}]}\r\n";
    content += QByteArray(100000, ' '); // larger than one socket write
    const HttpResponse r =
        client.postMultipart(url(sim, "/set_packTable"), {{"upload", "packTable1.json", "application/json", content}});
    QVERIFY(r.succeeded());
    const auto files = sim.postedFiles();
    QCOMPARE(files.size(), 1);
    QCOMPARE(files[0].first, QStringLiteral("packTable1.json"));
    // Compares the whole 100 KB file as received, not just its size.
    QCOMPARE(files[0].second, content);
    const QStringList log = sim.requestLog();
    QCOMPARE(log.size(), 1);
    QVERIFY2(log[0].contains("part=upload filename=packTable1.json type=application/json"), qPrintable(log[0]));
    // The boundary must follow "boundary=" unquoted.
    QVERIFY2(log[0].contains("content-type=multipart/form-data; boundary=") && !log[0].contains("boundary=\""),
             qPrintable(log[0]));
}

// While a request waits, timers still fire: this is what keeps the busy animation turning.
void TestHttpClient::eventsKeepRunningWhileWaiting()
{
    SimScale sim({"--delay-for", "get_scalesInfo=600"});
    QVERIFY2(sim.start(), qPrintable(sim.errorText()));
    int ticks = 0;
    QTimer timer;
    connect(&timer, &QTimer::timeout, [&] { ++ticks; });
    // At 20 ms a tick, a 600 ms wait allows about 30 ticks; at least 2 shows the loop was not
    // blocked.
    timer.start(20);
    HttpClient client;
    QVERIFY(client.get(url(sim, "/get_scalesInfo")).succeeded());
    QVERIFY(ticks >= 2);
}

namespace {
// Takes every event posted to it, counting key presses and User events separately.
class KeyCounter : public QObject
{
public:
    int keys = 0;
    int others = 0;
    bool event(QEvent *e) override
    {
        if (e->type() == QEvent::KeyPress)
            ++keys;
        else if (e->type() == QEvent::User)
            ++others;
        // Returns true for every event, so nothing passes on to QObject's handling.
        return true;
    }
};
} // namespace

// Input that arrives during a request is dropped, not replayed after it.
void TestHttpClient::userInputDroppedWhileWaiting()
{
    SimScale sim({"--delay-for", "get_scalesInfo=1500"});
    QVERIFY2(sim.start(), qPrintable(sim.errorText()));
    KeyCounter counter;
    // Posted 50 ms into a 1500 ms wait, so both events arrive while the request is pending.
    QTimer::singleShot(50, [&] {
        QCoreApplication::postEvent(&counter, new QEvent(QEvent::KeyPress));
        QCoreApplication::postEvent(&counter, new QEvent(QEvent::User));
    });
    HttpClient client;
    QVERIFY(client.get(url(sim, "/get_scalesInfo")).succeeded());
    // Delivers anything still queued; keys at 0 then shows the key press was discarded, not
    // deferred, while the User event got through.
    QCoreApplication::processEvents();
    QCOMPARE(counter.others, 1);
    QCOMPARE(counter.keys, 0);
    // Outside a request input flows again.
    QCoreApplication::postEvent(&counter, new QEvent(QEvent::KeyPress));
    QCoreApplication::processEvents();
    QCOMPARE(counter.keys, 1);
}

// The connect time-out covers getting the request out, not the scale's time to answer.
void TestHttpClient::slowAnswerIsNotAConnectTimeout()
{
    SimScale sim({"--delay-for", "get_scalesInfo=2500"});
    QVERIFY2(sim.start(), qPrintable(sim.errorText()));
    // 1000 ms connect < 2500 ms delay < 5000 ms read, so only a read-time-out reading of the wait
    // passes.
    HttpClient client(1000, 5000);
    const HttpResponse r = client.get(url(sim, "/get_scalesInfo"));
    QCOMPARE(r.error, HttpError::None);
    QVERIFY(r.succeeded());
}

// A listener whose accept queue is full drops new connection attempts, so connecting hangs.
void TestHttpClient::connectTimeout()
{
    const QByteArray address = SimScale::freshAddress().toLatin1();
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    QVERIFY(listener >= 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(5001);
    ::inet_pton(AF_INET, address.constData(), &sa.sin_addr);
    QVERIFY(::bind(listener, reinterpret_cast<sockaddr *>(&sa), sizeof sa) == 0);
    // A backlog of 0 makes the accept queue as small as the kernel allows.
    QVERIFY(::listen(listener, 0) == 0);
    std::vector<int> fillers;
    for (int i = 0; i < 4; ++i) {
        // Non-blocking so each connect returns at once instead of hanging on the full queue.
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        ::connect(fd, reinterpret_cast<sockaddr *>(&sa), sizeof sa);
        fillers.push_back(fd);
    }
    HttpClient client(300, 300);
    const HttpResponse r = client.get(QUrl("http://" + QString::fromLatin1(address) + ":5001/get_scalesInfo"));
    // Closes the sockets before any check that could end the test early.
    for (int fd : fillers)
        ::close(fd);
    ::close(listener);
    // If the kernel finished the handshake anyway, the wait ends as a read time-out, and the test
    // cannot show a connect time-out.
    if (r.error == HttpError::ReadTimeout)
        QSKIP("this kernel completed the connection despite the full queue");
    QCOMPARE(r.error, HttpError::ConnectTimeout);
    QVERIFY(!r.succeeded());
}

// Builds main with a QCoreApplication, which the tests need for exec() and processEvents().
QTEST_GUILESS_MAIN(TestHttpClient)
#include "tst_HttpClient.moc"
