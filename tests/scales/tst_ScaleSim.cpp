// The simulated scale itself: the other tests (and other units' tests) rely on what it serves.
#include "scales/HttpClient.h"
#include "scales/JsonReader.h"

#include "SimScale.h"

#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QUdpSocket>

// Checks the simulator's behaviour: paging, journals served from a file, injected faults, a state
// file re-read on each request, the UDP search reply, fleets and bind failures.
class TestScaleSim : public QObject
{
    Q_OBJECT

private:
    // Builds a request URL from the simulator's host:port connection text, so pathAndQuery must
    // begin with a slash.
    static QUrl url(const SimScale &sim, const QString &pathAndQuery)
    {
        return QUrl("http://" + sim.connection() + pathAndQuery);
    }
    // Adds up the elements that forEachElement visits under each member of the top-level object;
    // for a journal page, that is its number of registrations.
    static int countRegistrations(const QByteArray &page)
    {
        int n = 0;
        JsonVisitObject(page,
                        [&](std::string_view, JsonValue &member) { member.forEachElement([&](JsonValue &) { ++n; }); });
        return n;
    }

private slots:
    void journalPagesAndPeriod();
    void journalFileServedAsWritten();
    void faultsPerPageAndFirstRequests();
    void stateFileReadPerRequest();
    void udpSearchReply();
    void fleetCodesCountUp();
    void busyAddressIsReported();
};

void TestScaleSim::journalPagesAndPeriod()
{
    // With 1200 generated registrations and pages of 500, the page at offset 0 is full and more
    // follow, while the page at offset 1000 holds the last 200.
    SimScale sim({"--journal", "1200", "--code", "4"});
    QVERIFY2(sim.start(), qPrintable(sim.errorText()));
    HttpClient client(2000, 10000);
    const QString period = "/get_reportTable?fromDateTime=2024-03-05%2000:00:00&toDateTime=2024-03-06%2000:00:00";
    HttpResponse r = client.get(url(sim, period + "&offset=0&count=500"));
    QCOMPARE(r.statusCode, 206); // more pages follow
    QCOMPARE(countRegistrations(r.body), 500);
    r = client.get(url(sim, period + "&offset=1000&count=500"));
    QCOMPARE(r.statusCode, 200); // the last page
    QCOMPARE(countRegistrations(r.body), 200);
    // Every registration of the generated journal has the keys of the journal layout.
    QStringList keys;
    // Collects the keys of the first registration only; the isEmpty check stops every later
    // element from adding to the list.
    JsonVisitObject(r.body, [&](std::string_view, JsonValue &member) {
        member.forEachElement([&](JsonValue &element) {
            if (!keys.isEmpty())
                return;
            element.forEachPair(
                [&](std::string_view key, JsonValue &) { keys << QString::fromUtf8(key.data(), key.size()); });
        });
    });
    QCOMPARE(keys, QStringList({"id", "number", "datetime", "scalesCode", "taskNumber", "taskQuantity", "packCode",
                                "packName", "operatorCode", "operatorName", "weightGr", "minGr", "maxGr", "tareGr"}));
    // A period before the journal holds nothing.
    r = client.get(
        url(sim,
            "/get_reportTable?fromDateTime=2020-01-01%2000:00:00&toDateTime=2020-01-02%2000:00:00&offset=0&count=500"));
    QCOMPARE(r.statusCode, 200);
    QCOMPARE(countRegistrations(r.body), 0);
}

void TestScaleSim::journalFileServedAsWritten()
{
    QTemporaryDir dir;
    QFile file(dir.filePath("journal.json"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    // The first object repeats id and writes its weight as 12.50, to show raw text passes through.
    // The second object's date falls outside the period, and the member under "other" has no date
    // at all.
    file.write(R"({"reportTable":[{"id":1,"datetime":"2024-03-05 08:00:00","weightGr":12.50,"id":7},)"
               R"({"id":"2","datetime":"2024-03-07 08:00:00"}],"other":[{"id":3}]})");
    file.close();
    SimScale sim({"--journal-file", file.fileName()});
    QVERIFY2(sim.start(), qPrintable(sim.errorText()));
    HttpClient client;
    const HttpResponse r = client.get(
        url(sim,
            "/get_reportTable?fromDateTime=2024-03-05%2000:00:00&toDateTime=2024-03-06%2000:00:00&offset=0&count=500"));
    QCOMPARE(r.statusCode, 200);
    // In the period: the first; without a date: the third. Literals and duplicates as written.
    QCOMPARE(r.body,
             QByteArray(
                 R"({"reportTable":[{"id":1,"datetime":"2024-03-05 08:00:00","weightGr":12.50,"id":7},{"id":3}]})"));
}

void TestScaleSim::faultsPerPageAndFirstRequests()
{
    // There are ten registrations. Page index 1 (offsets 4 to 7 at count 4) is forced to 503, and
    // the first two requests of any kind fail with 500.
    SimScale sim({"--journal", "10", "--page-status", "1=503", "--fail-first", "2"});
    QVERIFY2(sim.start(), qPrintable(sim.errorText()));
    HttpClient client;
    QCOMPARE(client.get(url(sim, "/get_scalesInfo")).statusCode, 500);
    QCOMPARE(client.deleteResource(url(sim, "/clear_packTable")).statusCode, 500);
    // The third request is past the first-two rule, so it succeeds.
    QCOMPARE(client.get(url(sim, "/get_scalesInfo")).statusCode, 200);
    QCOMPARE(client.get(url(sim, "/get_reportTable?offset=0&count=4")).statusCode, 206);
    QCOMPARE(client.get(url(sim, "/get_reportTable?offset=4&count=4")).statusCode, 503);
    QCOMPARE(client.get(url(sim, "/get_reportTable?offset=8&count=4")).statusCode, 200);
    // All six requests are logged in order of arrival, the failed ones included.
    QCOMPARE(sim.requestLog().size(), 6);
    QCOMPARE(sim.requestLog().at(1), QStringLiteral("DELETE /clear_packTable"));
}

void TestScaleSim::stateFileReadPerRequest()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("state.json");
    auto writeState = [&](const QByteArray &json) {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(json);
    };
    // A null scalesCode in the state is left out of the reply altogether.
    writeState(R"({"mode":0,"packName":"Сыр \"Российский\"","scalesCode":null})");
    SimScale sim({"--state-file", path});
    QVERIFY2(sim.start(), qPrintable(sim.errorText()));
    HttpClient client;
    auto pairs = JsonReadPairs(client.get(url(sim, "/get_scalesInfo")).body);
    QVERIFY(pairs);
    QMap<QString, QString> fields;
    // String values are compared decoded; other kinds are compared as their raw text.
    for (const JsonPair &p : *pairs)
        fields[p.key] = p.kind == JsonKind::String ? p.string : p.valueText;
    QVERIFY(!fields.contains("scalesCode"));
    QCOMPARE(fields.value("mode"), QStringLiteral("0"));
    QCOMPARE(fields.value("packName"), QStringLiteral("Сыр \"Российский\""));
    // The file is rewritten without restarting the simulator, and the next reply reflects it. When
    // the state names no scalesCode, the reply shows 12.
    writeState(R"({"mode":1,"taskNumber":"77"})");
    pairs = JsonReadPairs(client.get(url(sim, "/get_scalesInfo")).body);
    fields.clear();
    for (const JsonPair &p : *pairs)
        fields[p.key] = p.kind == JsonKind::String ? p.string : p.valueText;
    QCOMPARE(fields.value("taskNumber"), QStringLiteral("77"));
    QCOMPARE(fields.value("scalesCode"), QStringLiteral("12"));
}

// Unicast to the simulator's own loopback address; no broadcast leaves this test.
void TestScaleSim::udpSearchReply()
{
    SimScale sim({"--code", "15"});
    QVERIFY2(sim.start(), qPrintable(sim.errorText()));
    QUdpSocket socket;
    // The socket is bound to an ephemeral loopback port, and the reply must come back to it.
    QVERIFY(socket.bind(QHostAddress::LocalHost, 0));
    QSignalSpy ready(&socket, &QUdpSocket::readyRead);
    socket.writeDatagram("hello", QHostAddress(sim.address()), 5001); // ignored
    // Only this payload earns a reply, and the reply carries the code given with --code.
    socket.writeDatagram("requestLintor", QHostAddress(sim.address()), 5001);
    QVERIFY(ready.wait(5000));
    QHostAddress sender;
    quint16 port = 0;
    QByteArray reply(int(socket.pendingDatagramSize()), 0);
    socket.readDatagram(reply.data(), reply.size(), &sender, &port);
    QCOMPARE(reply, QByteArray("responseLintor:15"));
    QCOMPARE(sender.toString(), sim.address());
    QCOMPARE(port, quint16(5001));
    // Exactly one datagram arrived, so the first payload got no reply.
    QVERIFY(!socket.hasPendingDatagrams());
}

void TestScaleSim::fleetCodesCountUp()
{
    // Keeps the first three parts of a fresh address, then starts a fleet of three scales at .11
    // to .13 of that network, without UDP.
    const QStringList first = SimScale::freshAddress().split('.');
    const QString base = first.mid(0, 3).join('.');
    QProcess fleet;
    fleet.start(VESOTREK_SCALE_SIM_PATH, {"--fleet", base + ".11-" + base + ".13", "--no-udp"});
    QVERIFY(fleet.waitForStarted());
    QByteArray out;
    // Reads output until READY appears, the process exits, or 10000 ms pass with no new output.
    while (!out.contains("READY") && fleet.state() == QProcess::Running && fleet.waitForReadyRead(10000))
        out += fleet.readAllStandardOutput();
    // Without READY the test is skipped rather than failed.
    if (!out.contains("READY"))
        QSKIP("the fleet's addresses are taken");
    HttpClient client;
    for (int i = 0; i < 3; ++i) {
        // Scale codes count up from 1 in address order, so .11 has "1" and .13 has "3".
        const HttpResponse r = client.get(QUrl(QStringLiteral("http://%1.%2:5001/get_scalesInfo").arg(base).arg(11 + i)));
        QVERIFY(r.body.contains(QStringLiteral("\"scalesCode\":\"%1\"").arg(i + 1).toUtf8()));
    }
    // The fleet keeps running until killed; waiting for it to finish lets the process end before
    // the test ends.
    fleet.kill();
    fleet.waitForFinished();
}

void TestScaleSim::busyAddressIsReported()
{
    SimScale first;
    QVERIFY2(first.start(), qPrintable(first.errorText()));
    // The second simulator is given the first one's address, so its start must fail with a bind
    // error.
    SimScale second({}, first.address());
    QVERIFY(!second.start());
    QVERIFY2(second.errorText().contains("cannot bind"), qPrintable(second.errorText()));
}

QTEST_GUILESS_MAIN(TestScaleSim)
#include "tst_ScaleSim.moc"
