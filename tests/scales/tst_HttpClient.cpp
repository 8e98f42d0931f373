#include "scales/HttpClient.h"

#include "SimScale.h"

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
    static QUrl url(const SimScale &sim, const QString &path)
    {
        return QUrl(QStringLiteral("http://") + sim.connection() + path);
    }

private slots:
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
};

void TestHttpClient::getAnswer()
{
    SimScale sim({"--code", "12"});
    QVERIFY2(sim.start(), qPrintable(sim.errorText()));
    HttpClient client;
    const HttpResponse r = client.get(url(sim, "/get_scalesInfo"), {{"Accept", "application/json"}});
    QCOMPARE(r.error, HttpError::None);
    QCOMPARE(r.statusCode, 200);
    QCOMPARE(r.statusText, QStringLiteral("OK"));
    QVERIFY(r.succeeded());
    QVERIFY(r.body.contains("\"scalesCode\":\"12\""));
    QCOMPARE(client.lastStatusCode(), 200);
}

void TestHttpClient::statusOutside2xxIsAnAnswer()
{
    SimScale sim({"--status-for", "get_scalesInfo=404", "--status-for", "get_reportTable=503"});
    QVERIFY2(sim.start(), qPrintable(sim.errorText()));
    HttpClient client;
    HttpResponse r = client.get(url(sim, "/get_scalesInfo"));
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
    QCOMPARE(r.statusCode, 206);
    QVERIFY(r.succeeded());
}

void TestHttpClient::refused()
{
    HttpClient client(500, 500);
    const HttpResponse r = client.get(QUrl("http://" + SimScale::unusedAddress() + ":5001/get_scalesInfo"));
    QCOMPARE(r.error, HttpError::Refused);
    QCOMPARE(r.statusCode, 0);
    QVERIFY(!r.succeeded());
    QVERIFY(r.body.isEmpty());
}

void TestHttpClient::silentScaleHitsReadTimeout()
{
    SimScale sim({"--delay-for", "get_scalesInfo=20000"});
    QVERIFY2(sim.start(), qPrintable(sim.errorText()));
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
    QCOMPARE(sim.requestLog(), QStringList{"DELETE /clear_taskTable"});
}

void TestHttpClient::multipartPostSendsTheFileWithABareBoundary()
{
    SimScale sim;
    QVERIFY2(sim.start(), qPrintable(sim.errorText()));
    HttpClient client(2000, 30000);
    QByteArray content = "{\"packTable\":[{\"code\":\"1\",\"name\":\"\xD0\xA1\xD1\x8B\xD1\x80\"}]}\r\n";
    content += QByteArray(100000, ' ');  // larger than one socket write
    const HttpResponse r = client.postMultipart(url(sim, "/set_packTable"),
                                                {{"upload", "packTable1.json", "application/json", content}});
    QVERIFY(r.succeeded());
    const auto files = sim.postedFiles();
    QCOMPARE(files.size(), 1);
    QCOMPARE(files[0].first, QStringLiteral("packTable1.json"));
    QCOMPARE(files[0].second, content);
    const QStringList log = sim.requestLog();
    QCOMPARE(log.size(), 1);
    QVERIFY2(log[0].contains("part=upload filename=packTable1.json type=application/json"), qPrintable(log[0]));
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
    timer.start(20);
    HttpClient client;
    QVERIFY(client.get(url(sim, "/get_scalesInfo")).succeeded());
    QVERIFY(ticks >= 2);
}

namespace {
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
    QTimer::singleShot(50, [&] {
        QCoreApplication::postEvent(&counter, new QEvent(QEvent::KeyPress));
        QCoreApplication::postEvent(&counter, new QEvent(QEvent::User));
    });
    HttpClient client;
    QVERIFY(client.get(url(sim, "/get_scalesInfo")).succeeded());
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
    QVERIFY(::listen(listener, 0) == 0);
    std::vector<int> fillers;
    for (int i = 0; i < 4; ++i) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        ::connect(fd, reinterpret_cast<sockaddr *>(&sa), sizeof sa);
        fillers.push_back(fd);
    }
    HttpClient client(300, 300);
    const HttpResponse r = client.get(QUrl("http://" + QString::fromLatin1(address) + ":5001/get_scalesInfo"));
    for (int fd : fillers)
        ::close(fd);
    ::close(listener);
    if (r.error == HttpError::ReadTimeout)
        QSKIP("this kernel completed the connection despite the full queue");
    QCOMPARE(r.error, HttpError::ConnectTimeout);
    QVERIFY(!r.succeeded());
}

QTEST_GUILESS_MAIN(TestHttpClient)
#include "tst_HttpClient.moc"
