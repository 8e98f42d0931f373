// Discovery by UDP broadcast: reply parsing, broadcast addresses, search passes over injected
// interfaces whose "broadcast" addresses are loopback addresses, the tLog.txt lines, the merge
// into the register, and an end-to-end search between two network namespaces made by the test.
#include "ScalesTestDb.h"

#include "base/Clock.h"
#include "base/Log.h"
#include "scales/SearchingScales.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QNetworkDatagram>
#include <QProcess>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QUdpSocket>

#include <unistd.h>

namespace {

// A scale's discovery side on a loopback address: answers every request with its reply, from
// its own port and, when asked, from a second port of the same address. It can send junk first.
class LoopbackResponder : public QObject
{
public:
    // The datagram sent back for each accepted request.
    QByteArray answer;
    // Sent, in order, before the answer on every accepted request.
    QList<QByteArray> junkFirst;
    // Counts only datagrams that exactly match the request text.
    int requests = 0;

    // Port 0: any free port. With a second port, the answer also comes from another port of
    // the same address, as from a second scale behind one address.
    bool bind(const QString &address, quint16 port, bool answerFromSecondPort = false)
    {
        // Replies are sent from the readyRead handler, so they go out only while this thread
        // processes events, as keepEventsFlowing does during a search.
        connect(&m_socket, &QUdpSocket::readyRead, this, [this] { onReadyRead(); });
        if (!m_socket.bind(QHostAddress(address), port))
            return false;
        // The second socket is bound only on request. Its bound state later decides whether it
        // also answers.
        if (answerFromSecondPort && !m_second.bind(QHostAddress(address), 0))
            return false;
        return true;
    }
    quint16 port() const { return m_socket.localPort(); }
    quint16 secondPort() const { return m_second.localPort(); }

private:
    // Drains every pending datagram. Anything other than the exact request is neither counted nor
    // answered, and each reply goes back to the sender's address and port.
    void onReadyRead()
    {
        while (m_socket.hasPendingDatagrams()) {
            const QNetworkDatagram request = m_socket.receiveDatagram();
            if (request.data() != QByteArrayLiteral("requestLintor"))
                continue;
            ++requests;
            for (const QByteArray &junk : std::as_const(junkFirst))
                m_socket.writeDatagram(junk, request.senderAddress(), quint16(request.senderPort()));
            m_socket.writeDatagram(answer, request.senderAddress(), quint16(request.senderPort()));
            // m_second is never read from; when bound, it only sends the same answer from its own
            // port.
            if (m_second.state() == QAbstractSocket::BoundState)
                m_second.writeDatagram(answer, request.senderAddress(), quint16(request.senderPort()));
        }
    }
    QUdpSocket m_socket;
    QUdpSocket m_second;
};

// Progress callback for RunScalesSearch. It pumps this thread's events for up to 5 ms so the
// in-process responders can answer, then sleeps 2 ms.
void keepEventsFlowing(const QString &)
{
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    QThread::msleep(2);
}

// The log lines written since the log was emptied, without their date-and-time prefix.
QStringList searchLogMessages(const QDateTime &fixedNow)
{
    // A missing log file gives an empty list.
    QFile file(Log::searchLogPath());
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // A line formatted with an empty message, minus its last two bytes, is the bare date-and-time
    // prefix every line is expected to start with.
    const QByteArray prefix = Log::formatLine(fixedNow, QString()).chopped(2);
    QStringList messages;
    for (QByteArray line : file.readAll().split('\n')) {
        if (line.isEmpty())
            continue;
        // Every line must end in CR before its LF and start with the prefix for fixedNow. The
        // first line that does not replaces the whole result with one 'malformed line' entry, so
        // the comparison fails and shows that line.
        if (!line.endsWith('\r') || !line.startsWith(prefix))
            return {QStringLiteral("malformed line: ") + QString::fromUtf8(line)};
        // Drops the prefix, then the trailing CR.
        messages << QString::fromUtf8(line.mid(prefix.size()).chopped(1));
    }
    return messages;
}

// "net:[inode]" of a process's network namespace; empty when it cannot be read.
QByteArray netNamespaceOf(const char *pid)
{
    // readlink does not add a terminator. The buffer is zeroed, the read leaves room for one byte,
    // and the result is built from the exact length returned.
    char target[128] = {};
    const QByteArray path = QByteArray("/proc/") + pid + "/ns/net";
    const ssize_t length = readlink(path.constData(), target, sizeof target - 1);
    // An error (-1) or an empty link gives an empty array.
    return length > 0 ? QByteArray(target, int(length)) : QByteArray();
}

bool runIp(const QStringList &arguments)
{
    QProcess ip;
    ip.start(QStringLiteral("ip"), arguments);
    // True only if ip finished within 10 seconds, exited normally and returned 0.
    return ip.waitForFinished(10000) && ip.exitStatus() == QProcess::NormalExit && ip.exitCode() == 0;
}

// Children are started by the namespace test inside a namespace of its own; a child that finds
// itself in the test's own namespace (the machine's network) does nothing.
bool insideOwnNamespace()
{
    const QByteArray mine = netNamespaceOf("self");
    const QByteArray parent = qgetenv("VESOTREK_PARENT_NETNS");
    // An unreadable own namespace or a missing parent value counts as being in the test's own
    // namespace. Such a child refuses to run rather than broadcast on the machine's network.
    return mine.isEmpty() || parent.isEmpty() || mine == parent;
}

// Child entry point, picked by main from VESOTREK_DISCOVERY_CHILD. It returns 3 when refused, 4
// when the responder cannot bind and 2 for an unknown role.
int runChild(const QByteArray &role, int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (insideOwnNamespace()) {
        fprintf(stderr, "refusing to run discovery outside a test network namespace\n");
        return 3;
    }
    if (role == "responder") {
        // A scale with id 15 answering on the discovery port.
        QUdpSocket socket;
        // Binds the discovery port on every IPv4 address of the namespace, so it hears broadcasts
        // arriving on the veth end.
        if (!socket.bind(QHostAddress::AnyIPv4, Udp::kPort))
            return 4;
        // Printed only after the bind succeeds. The parent waits for this line before starting the
        // search.
        printf("READY\n");
        fflush(stdout);
        QElapsedTimer alive;
        alive.start();
        // Polls in 200 ms steps for at most 60 seconds. The parent normally kills it sooner.
        while (alive.elapsed() < 60000) {
            if (!socket.waitForReadyRead(200))
                continue;
            while (socket.hasPendingDatagrams()) {
                const QNetworkDatagram request = socket.receiveDatagram();
                if (request.data() == QByteArrayLiteral("requestLintor"))
                    socket.writeDatagram(QByteArrayLiteral("responseLintor:15"), request.senderAddress(),
                                         quint16(request.senderPort()));
            }
        }
        return 0;
    }
    if (role == "search") {
        // Writes the search log into the folder chosen by the parent, which reads tLog.txt from
        // there.
        Log::configure(qEnvironmentVariable("VESOTREK_CHILD_LOG_FOLDER"), true);
        // Default config, so the real interfaces, port and timings are used. The callback only
        // sleeps, since the scale answers from another process.
        const SearchResult found = RunScalesSearch(SearchConfig{}, [](const QString &) { QThread::msleep(5); });
        // addresses and ids are parallel lists, printed as one FOUND line per entry.
        for (int i = 0; i < found.addresses.size(); ++i)
            printf("FOUND %s %s\n", qPrintable(found.addresses[i]), qPrintable(found.ids[i]));
        return 0;
    }
    return 2;
}

} // namespace

class TestDiscovery : public QObject
{
    Q_OBJECT
private slots:
    // Each case gets a fresh log folder, and both logs are emptied so searchLogMessages sees only
    // this case's lines. The clock is fixed so every log prefix is known.
    void init()
    {
        m_logDir = std::make_unique<QTemporaryDir>();
        Log::configure(m_logDir->path() + QLatin1Char('/'), true);
        Log::truncateBoth();
        m_now = QDateTime(QDate(2026, 3, 4), QTime(10, 20, 30));
        Clock::setNowSource([this] { return m_now; });
    }
    // Removes the injected interface, address and clock sources and the log folder, so later cases
    // do not see them.
    void cleanup()
    {
        Discovery::setInterfaceSource({});
        Discovery::setOwnAddressSource({});
        Clock::setNowSource({});
        Log::configure(QString(), true);
    }

    // Only the exact, case-sensitive prefix 'responseLintor:', colon included, is accepted.
    // Whatever follows is the id, possibly empty, with each byte taken as one Latin-1 character,
    // so 0xE9 becomes é.
    void parseReply_data()
    {
        QTest::addColumn<QByteArray>("datagram");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<QString>("id");
        QTest::newRow("prefix and 15") << QByteArray("responseLintor:15") << true << QStringLiteral("15");
        QTest::newRow("prefix alone") << QByteArray("responseLintor:") << true << QString();
        QTest::newRow("bytes kept one per character")
            << QByteArray("responseLintor:\xe9 7") << true << QStringLiteral(u"\u00e9 7");
        QTest::newRow("shorter than the prefix") << QByteArray("responseLint") << false << QString();
        QTest::newRow("prefix without colon") << QByteArray("responseLintor") << false << QString();
        QTest::newRow("the request looped back") << QByteArray("requestLintor") << false << QString();
        QTest::newRow("other prefix") << QByteArray("ResponseLintor:15") << false << QString();
        QTest::newRow("empty") << QByteArray() << false << QString();
    }
    void parseReply()
    {
        QFETCH(QByteArray, datagram);
        QFETCH(bool, accepted);
        QFETCH(QString, id);
        // The reply's address joins the sender's IP and port as ip:port.
        const auto reply = ParseUdpReply(datagram, QStringLiteral("127.0.0.20"), 5001);
        QCOMPARE(reply.has_value(), accepted);
        if (accepted) {
            QCOMPARE(reply->address, QStringLiteral("127.0.0.20:5001"));
            QCOMPARE(reply->id, id);
        }
    }

    void broadcastAddress_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("mask");
        QTest::addColumn<QString>("broadcast");
        QTest::newRow("/20") << "127.1.2.3"
                             << "255.255.240.0"
                             << "127.1.15.255";
        QTest::newRow("/24") << "127.168.1.20"
                             << "255.255.255.0"
                             << "127.168.1.255";
        QTest::newRow("host mask") << "127.16.5.4"
                                   << "255.255.255.255"
                                   << "127.16.5.4";
        QTest::newRow("no mask") << "127.16.5.4"
                                 << "0.0.0.0"
                                 << "255.255.255.255";
        QTest::newRow("not an address") << "127.16.5"
                                        << "255.255.255.0"
                                        << "";
        QTest::newRow("part above 255") << "127.1.2.300"
                                        << "255.255.255.0"
                                        << "";
    }
    void broadcastAddress()
    {
        QFETCH(QString, address);
        QFETCH(QString, mask);
        QFETCH(QString, broadcast);
        QCOMPARE(GetBroadcastAddress(address, mask), broadcast);
    }

    // The system list never offers loopback, which cannot broadcast anyway (read only; nothing
    // is sent).
    void systemListSkipsLoopback()
    {
        // Only reads the system's interface list. Each entry must be non-loopback and carry a
        // mask.
        for (const NetInterface &iface : Discovery::systemInterfaces()) {
            QVERIFY(!iface.address.startsWith(QLatin1String("127.")));
            QVERIFY(!iface.mask.isEmpty());
        }
    }

    // One pass, exactly as logged: a subnet with one scale, then a host-mask interface that is
    // logged but never sent to.
    void passLogLines()
    {
        LoopbackResponder scale;
        scale.answer = "responseLintor:15";
        QVERIFY(scale.bind(QStringLiteral("127.0.0.23"), 0));
        LoopbackResponder hostRoute;
        hostRoute.answer = "responseLintor:77";
        // Listens on the same port as the scale, so any request sent to the host-mask interface
        // would be counted.
        QVERIFY(hostRoute.bind(QStringLiteral("127.0.0.40"), scale.port()));

        Discovery::setInterfaceSource([] {
            return QList<NetInterface>{{QStringLiteral("127.0.0.20"), QStringLiteral("255.255.255.252")},
                                       {QStringLiteral("127.0.0.40"), QStringLiteral("255.255.255.255")}};
        });
        // The own address is not a responder's, so no reply is dropped as the computer's own.
        Discovery::setOwnAddressSource([] { return QStringLiteral("127.0.0.9"); });
        // The second field is the port requests are sent to. The last is the number of passes,
        // which passesCollectReplies shows by using 2 and getting every find twice.
        const SearchConfig config{0, scale.port(), 300, 1};
        const SearchResult found = RunScalesSearch(config, keepEventsFlowing);

        const QString address = QStringLiteral("127.0.0.23:%1").arg(scale.port());
        QCOMPARE(found.addresses, QStringList{address});
        QCOMPARE(found.ids, QStringList{QStringLiteral("15")});
        QCOMPARE(hostRoute.requests, 0);
        // Each interface logs its index and broadcast address. The UDP init, send, found and
        // destroy lines appear only for the /30 subnet; the host-mask interface stops after its
        // Broadcast line.
        const QStringList expected{
            QStringLiteral("Found 2 networks"),
            QStringLiteral("ifaces=0"),
            QStringLiteral("Broadcast=127.0.0.23"),
            QStringLiteral("UDP init completed"),
            QStringLiteral("UDP send completed: \"requestLintor\""),
            QStringLiteral("Scales found: 1"),
            QStringLiteral("UDP destroy completed"),
            QStringLiteral("ifaces=1"),
            QStringLiteral("Broadcast=127.0.0.40"),
            QStringLiteral("Search process completed"),
            QStringLiteral("NeedToSearch=True, TmpScalesList.Count=1"),
            QStringLiteral("Add scales IP: ") + address,
            QStringLiteral("Add scales ID: 15"),
            QStringLiteral("Search thread completed"),
        };
        QCOMPARE(searchLogMessages(m_now), expected);
    }

    // A computer whose own address is 127.0.0.1 searches nothing.
    void ownLoopbackAddressSkipsThePass()
    {
        LoopbackResponder scale;
        scale.answer = "responseLintor:15";
        QVERIFY(scale.bind(QStringLiteral("127.0.0.23"), 0));
        Discovery::setInterfaceSource([] {
            return QList<NetInterface>{{QStringLiteral("127.0.0.20"), QStringLiteral("255.255.255.252")}};
        });
        Discovery::setOwnAddressSource([] { return QStringLiteral("127.0.0.1"); });
        const SearchResult found = RunScalesSearch(SearchConfig{0, scale.port(), 300, 1}, keepEventsFlowing);
        QVERIFY(found.addresses.isEmpty());
        QCOMPARE(scale.requests, 0);
        QCOMPARE(searchLogMessages(m_now), (QStringList{QStringLiteral("Search process completed"),
                                                        QStringLiteral("NeedToSearch=True, TmpScalesList.Count=0"),
                                                        QStringLiteral("Search thread completed")}));
    }

    // Several subnets and passes: junk is ignored, two ports of one address are two scales, a
    // reply from the computer's own address is dropped, the passes append to the same lists.
    void passesCollectReplies()
    {
        // Its junk includes the request text itself and the prefix without a colon, all of which
        // the parser rejects before the real answer arrives.
        LoopbackResponder twoPorts;
        twoPorts.answer = "responseLintor:15";
        twoPorts.junkFirst = {"respon", "hello", "requestLintor", "responseLintor"};
        QVERIFY(twoPorts.bind(QStringLiteral("127.0.0.23"), 0, true));
        const quint16 port = twoPorts.port();
        LoopbackResponder noId;
        noId.answer = "responseLintor:";
        // Answers with an empty id, which is still kept as a find.
        QVERIFY(noId.bind(QStringLiteral("127.0.0.27"), port));
        LoopbackResponder own;
        own.answer = "responseLintor:99";
        // Sits on the computer's own address. It receives each pass's request, but its reply is
        // dropped.
        QVERIFY(own.bind(QStringLiteral("127.0.0.31"), port));

        Discovery::setInterfaceSource([] {
            // Three /30 subnets with broadcast addresses .23, .27 and .31, so each responder is
            // the broadcast address of exactly one subnet.
            return QList<NetInterface>{{QStringLiteral("127.0.0.21"), QStringLiteral("255.255.255.252")},
                                       {QStringLiteral("127.0.0.25"), QStringLiteral("255.255.255.252")},
                                       {QStringLiteral("127.0.0.29"), QStringLiteral("255.255.255.252")}};
        });
        Discovery::setOwnAddressSource([] { return QStringLiteral("127.0.0.31"); });
        const SearchResult found = RunScalesSearch(SearchConfig{0, port, 300, 2}, keepEventsFlowing);

        const QString first = QStringLiteral("127.0.0.23:%1").arg(port);
        const QString second = QStringLiteral("127.0.0.23:%1").arg(twoPorts.secondPort());
        const QString withoutId = QStringLiteral("127.0.0.27:%1").arg(port);
        // Reply order between responders is not fixed, so address=id pairs are sorted before
        // comparing. ids.value(i) gives an empty id if the lists differ in length.
        QStringList pairs;
        for (int i = 0; i < found.addresses.size(); ++i)
            pairs << found.addresses[i] + u'=' + found.ids.value(i);
        pairs.sort();
        QStringList expected{first + "=15", second + "=15", withoutId + "="};
        // Two passes append to the same lists, so each find appears twice.
        expected += expected;
        expected.sort();
        QCOMPARE(pairs, expected);
        // One request per pass reached the own-address responder.
        QCOMPARE(own.requests, 2);
    }

    // The value MergeFoundScales gives to usedForRegs on new rows without an id.
    void merge_data()
    {
        QTest::addColumn<int>("usedForRegsOfNewRows");
        QTest::newRow("scales page") << 0;
        QTest::newRow("reports or status page") << 1;
    }
    void merge()
    {
        QFETCH(int, usedForRegsOfNewRows);
        ScalesTestDb t;
        const QString kOnline = QStringLiteral("В сети"), kOffline = QStringLiteral("Не в сети");
        // Three registered rows: .5 is heard with id 15, .6 is never heard, and .11 is unused but
        // heard without an id.
        t.addRow({{"connection", "127.0.0.5:5001"},
                  {"name", "Линия 1"},
                  {"scalesCode", "7"},
                  {"used", 1},
                  {"usedForRegs", 1},
                  {"activeGoods", "[1] Сахар"},
                  {"isOnline", kOffline},
                  {"packName", "Сахар"}});
        t.addRow({{"connection", "127.0.0.6:5001"},
                  {"name", "Линия 2"},
                  {"scalesCode", "8"},
                  {"used", 1},
                  {"usedForRegs", 0},
                  {"activeGoods", "<Все>"},
                  {"isOnline", kOnline},
                  {"lastDate", "01.02.2026"}});
        t.addRow({{"connection", "127.0.0.11:5001"},
                  {"name", "Линия 3"},
                  {"scalesCode", "9"},
                  {"used", 0},
                  {"isOnline", kOffline}});

        SearchResult found;
        const auto add = [&found](const char *address, const char *id) {
            found.addresses << QString::fromLatin1(address);
            found.ids << QString::fromLatin1(id);
        };
        // Two passes' worth: every scale answers twice.
        for (int pass = 0; pass < 2; ++pass) {
            add("127.0.0.5:5001", "15"); // registered, with id
            add("127.0.0.8:5001", "");   // new, no id
            add("127.0.0.7:5001", "21"); // new, with id
            add("127.0.0.9:5001", "0");  // new, id 0
            add("127.0.0.11:5001", "");  // registered, no id
            add("127.0.0.10:5001", "3"); // one address,
            add("127.0.0.10:5002", "3"); // two ports
        }
        MergeFoundScales(t.db(), found, usedForRegsOfNewRows, QStringLiteral("<Все>"));

        // Five new rows: .7, .8, .9, .10:5001 and .10:5002. Repeats from the second pass add no
        // rows, and the two ports of .10 count as two scales.
        QCOMPARE(t.count(), 3 + 5);
        QVariantMap a = t.row("127.0.0.5:5001");
        QCOMPARE(a["isOnline"].toString(), kOnline);
        // Hearing an id replaces the stored code. Name, goods, pack and used are kept.
        QCOMPARE(a["scalesCode"].toString(), QStringLiteral("15"));
        QCOMPARE(a["name"].toString(), QStringLiteral("Линия 1"));
        QCOMPARE(a["activeGoods"].toString(), QStringLiteral("[1] Сахар"));
        QCOMPARE(a["packName"].toString(), QStringLiteral("Сахар"));
        QCOMPARE(a["used"].toInt(), 1);

        // Not heard: offline, all else unchanged.
        QVariantMap b = t.row("127.0.0.6:5001");
        QCOMPARE(b["isOnline"].toString(), kOffline);
        QCOMPARE(b["scalesCode"].toString(), QStringLiteral("8"));
        QCOMPARE(b["name"].toString(), QStringLiteral("Линия 2"));
        QCOMPARE(b["lastDate"].toString(), QStringLiteral("01.02.2026"));

        QVariantMap f = t.row("127.0.0.11:5001");
        QCOMPARE(f["isOnline"].toString(), kOnline);
        // A registered row heard without an id gets code '-'.
        QCOMPARE(f["scalesCode"].toString(), QStringLiteral("-"));
        QCOMPARE(f["name"].toString(), QStringLiteral("Линия 3"));

        // Every new row is named 'Новые весы', marked online and given the goods selector passed
        // to the merge.
        const auto checkNew = [&](const char *connection, const char *code, int used, int usedForRegs) {
            const auto list = t.rows(QString::fromLatin1(connection));
            QCOMPARE(list.size(), 1);
            const QVariantMap &row = list.first();
            QCOMPARE(row["name"].toString(), QStringLiteral("Новые весы"));
            QCOMPARE(row["scalesCode"].toString(), QString::fromLatin1(code));
            QCOMPARE(row["isOnline"].toString(), kOnline);
            QCOMPARE(row["used"].toInt(), used);
            QCOMPARE(row["usedForRegs"].toInt(), usedForRegs);
            QCOMPARE(row["activeGoods"].toString(), QStringLiteral("<Все>"));
        };
        // New rows with an id get used 0 and usedForRegs 0. Rows found with an empty id or id '0'
        // get used 1 and the caller's usedForRegs.
        checkNew("127.0.0.7:5001", "21", 0, 0);
        // Found again by the second pass, a scale without an id is an existing row: code "-".
        checkNew("127.0.0.8:5001", "-", 1, usedForRegsOfNewRows);
        checkNew("127.0.0.9:5001", "-", 1, usedForRegsOfNewRows);
        checkNew("127.0.0.10:5001", "3", 0, 0);
        checkNew("127.0.0.10:5002", "3", 0, 0);

        // Scales with an id are added before those without.
        QSqlQuery order(QStringLiteral("SELECT connection FROM scales WHERE id > 3 ORDER BY id"), t.db());
        QStringList added;
        while (order.next())
            added << order.value(0).toString();
        QCOMPARE(added, (QStringList{"127.0.0.7:5001", "127.0.0.10:5001", "127.0.0.10:5002", "127.0.0.8:5001",
                                     "127.0.0.9:5001"}));
    }

    // A search with no reply leaves every row offline; an empty register stays empty. A scale
    // heard once without an id is added with the id as received; with an empty selector the
    // new row's goods entry is empty.
    void mergeEdges()
    {
        // An empty register and an empty result leave the register empty.
        ScalesTestDb t;
        MergeFoundScales(t.db(), {}, 0, QString());
        QCOMPARE(t.count(), 0);
        t.addRow({{"connection", "127.0.0.5:5001"}, {"isOnline", QStringLiteral("В сети")}});
        // Every registered row not heard in the search is marked offline.
        MergeFoundScales(t.db(), {}, 0, QString());
        QCOMPARE(t.row("127.0.0.5:5001")["isOnline"].toString(), QStringLiteral("Не в сети"));

        // A SearchResult built from its two parallel lists: addresses, then ids.
        MergeFoundScales(t.db(), {{"127.0.0.8:5001", "127.0.0.9:5001"}, {"", "0"}}, 1, QString());
        QCOMPARE(t.row("127.0.0.8:5001")["scalesCode"].toString(), QString());
        QCOMPARE(t.row("127.0.0.9:5001")["scalesCode"].toString(), QStringLiteral("0"));
        QCOMPARE(t.row("127.0.0.8:5001")["used"].toInt(), 1);
        QCOMPARE(t.row("127.0.0.8:5001")["usedForRegs"].toInt(), 1);
        QCOMPARE(t.row("127.0.0.8:5001")["activeGoods"].toString(), QString());
        QCOMPARE(t.row("127.0.0.5:5001")["isOnline"].toString(), QStringLiteral("Не в сети"));
    }

    // Ten thousand senders answering one search add at most the cap of new rows, in one
    // transaction; the finds left out are counted for the message, and known rows are still
    // marked online whatever the cap.
    void mergeCapsNewRows()
    {
        // The cap is kMaxNewScalesPerSearch. Rows that are already known are still marked online.
        ScalesTestDb t;
        t.addRow({{"connection", "127.0.0.5:5001"}, {"isOnline", QStringLiteral("Не в сети")}});
        SearchResult found;
        for (int pass = 0; pass < 3; ++pass) {
            for (int i = 0; i < 10000; ++i) {
                // 10000 distinct addresses, 127.1.(i/250).(i%250); for example, i=9999 gives
                // 127.1.39.249. Odd i get the id i, and even i get none.
                found.addresses << QStringLiteral("127.1.%1.%2:5001").arg(i / 250).arg(i % 250);
                found.ids << (i % 2 ? QString::number(i) : QString());
            }
            // The known row is heard once per pass with id 5.
            found.addresses << QStringLiteral("127.0.0.5:5001");
            found.ids << QStringLiteral("5");
        }
        // Returns how many distinct new finds were left out: 10000 minus the cap. Repeats in later
        // passes are not counted again.
        QCOMPARE(MergeFoundScales(t.db(), found, 0, QString()), 10000 - kMaxNewScalesPerSearch);
        QCOMPARE(t.count(), 1 + kMaxNewScalesPerSearch);
        QCOMPARE(t.row("127.0.0.5:5001")["isOnline"].toString(), QStringLiteral("В сети"));
        // leftOutScalesText builds the user message for a left-out count and gives an empty string
        // for 0.
        QVERIFY(leftOutScalesText(9000).contains(QStringLiteral("не добавлено 9000")));
        QVERIFY(leftOutScalesText(0).isEmpty());
    }

    // End to end with the real interface list, port 5001 and the real timings: the search runs
    // in one network namespace, a scale answers in another, joined by a veth pair.
    void searchBetweenNamespaces()
    {
        // Creating network namespaces needs root, so the case is skipped otherwise.
        if (geteuid() != 0)
            QSKIP("needs root to create network namespaces (ip netns); skipped");
        if (QStandardPaths::findExecutable(QStringLiteral("ip")).isEmpty())
            QSKIP("the ip tool (iproute2) is not installed; skipped");
        // The process id in the names keeps parallel runs apart. The suffixes name the search and
        // scale namespaces and the two veth ends.
        const QString tag = QStringLiteral("vtd%1").arg(getpid());
        const QString nsSearch = tag + QStringLiteral("s"), nsScale = tag + QStringLiteral("c");
        // Deletes both namespaces on every exit from the case, including skips and failed checks.
        auto cleanup = qScopeGuard([&] {
            runIp({QStringLiteral("netns"), QStringLiteral("del"), nsSearch});
            runIp({QStringLiteral("netns"), QStringLiteral("del"), nsScale});
        });
        if (!runIp({QStringLiteral("netns"), QStringLiteral("add"), nsSearch})
            || !runIp({QStringLiteral("netns"), QStringLiteral("add"), nsScale}))
            QSKIP("cannot create network namespaces here (ip netns add failed); skipped");
        const QString vethSearch = tag + QStringLiteral("a"), vethScale = tag + QStringLiteral("b");
        const auto inNs = [](const QString &ns, QStringList args) {
            return runIp(QStringList{QStringLiteral("-n"), ns} + args);
        };
        QVERIFY(runIp({"link", "add", vethSearch, "netns", nsSearch, "type", "veth", "peer", "name", vethScale, "netns",
                       nsScale}));
        QVERIFY(inNs(nsSearch, {"addr", "add", "10.213.77.1/24", "dev", vethSearch}));
        QVERIFY(inNs(nsScale, {"addr", "add", "10.213.77.2/24", "dev", vethScale}));
        for (const auto &[ns, dev] : {std::pair{nsSearch, vethSearch}, std::pair{nsScale, vethScale}}) {
            // Brings up loopback and the veth end in each namespace.
            QVERIFY(inNs(ns, {"link", "set", "lo", "up"}));
            QVERIFY(inNs(ns, {"link", "set", dev, "up"}));
        }

        // The children are this same test binary. main picks their role from
        // VESOTREK_DISCOVERY_CHILD.
        const QString self = QCoreApplication::applicationFilePath();
        QTemporaryDir childLogs;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("VESOTREK_CHILD_LOG_FOLDER"), childLogs.path() + QLatin1Char('/'));
        // Passes the parent's namespace so each child can confirm it really runs in another one.
        env.insert(QStringLiteral("VESOTREK_PARENT_NETNS"), QString::fromLatin1(netNamespaceOf("self")));

        // The simulated scale when it is built, else this program's own small responder.
        QProcess scale;
        // Build-time path. When it is empty, this binary's own responder role stands in as the
        // scale.
        const QString simulator = QStringLiteral(VESOTREK_SCALE_SIM_PATH);
        if (!simulator.isEmpty()) {
            scale.start(QStringLiteral("ip"),
                        {QStringLiteral("netns"), QStringLiteral("exec"), nsScale, simulator,
                         QStringLiteral("--address"), QStringLiteral("10.213.77.2"), QStringLiteral("--udp-bind"),
                         QStringLiteral("0.0.0.0"), QStringLiteral("--id"), QStringLiteral("15")});
        } else {
            QProcessEnvironment scaleEnv = env;
            scaleEnv.insert(QStringLiteral("VESOTREK_DISCOVERY_CHILD"), QStringLiteral("responder"));
            scale.setProcessEnvironment(scaleEnv);
            scale.start(QStringLiteral("ip"), {QStringLiteral("netns"), QStringLiteral("exec"), nsScale, self});
        }
        QVERIFY(scale.waitForStarted(10000));
        QByteArray ready;
        QDeadlineTimer readyDeadline(10000);
        // Collects standard output for up to 10 seconds until READY appears. It stops early if the
        // scale process exits.
        while (!ready.contains("READY") && !readyDeadline.hasExpired() && scale.state() == QProcess::Running) {
            scale.waitForReadyRead(200);
            ready += scale.readAllStandardOutput();
        }
        // On failure, shows the scale's standard error.
        QVERIFY2(ready.contains("READY"), scale.readAllStandardError().constData());

        QProcess search;
        QProcessEnvironment searchEnv = env;
        searchEnv.insert(QStringLiteral("VESOTREK_DISCOVERY_CHILD"), QStringLiteral("search"));
        search.setProcessEnvironment(searchEnv);
        search.start(QStringLiteral("ip"), {QStringLiteral("netns"), QStringLiteral("exec"), nsSearch, self});
        // The search child gets up to 60 seconds.
        QVERIFY(search.waitForFinished(60000));
        QCOMPARE(search.exitCode(), 0);
        const QByteArray out = search.readAllStandardOutput();
        // The scale is stopped once the search is done, since the responder would otherwise wait
        // out its 60 seconds.
        scale.kill();
        scale.waitForFinished(5000);

        // Three passes over the one subnet find the scale three times.
        QCOMPARE(out, QByteArray("FOUND 10.213.77.2:5001 15\n").repeated(3));
        // The child's search log, written into the folder passed through
        // VESOTREK_CHILD_LOG_FOLDER.
        QFile log(childLogs.path() + QStringLiteral("/tLog.txt"));
        QVERIFY(log.open(QIODevice::ReadOnly));
        const QByteArray text = log.readAll();
        QVERIFY(text.contains("Found 1 networks"));
        // The /24 on the veth end gives the broadcast 10.213.77.255.
        QVERIFY(text.contains("Broadcast=10.213.77.255"));
        QCOMPARE(text.count("Add scales IP: 10.213.77.2:5001"), 3);
    }

private:
    // Replaced in each init, which deletes the previous case's log folder.
    std::unique_ptr<QTemporaryDir> m_logDir;
    QDateTime m_now;
};

// When VESOTREK_DISCOVERY_CHILD is set, the process runs only its child role and returns before
// any test setup; otherwise it runs the test cases.
int main(int argc, char **argv)
{
    const QByteArray child = qgetenv("VESOTREK_DISCOVERY_CHILD");
    if (!child.isEmpty())
        return runChild(child, argc, argv);
    QCoreApplication app(argc, argv);
    TestDiscovery test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_Discovery.moc"
