/*
 * Runs ProbeScales against a simulated scale and checks two things: the boolean it returns and the
 * scale code it writes back. Each data row either passes simulator switches or supplies a literal
 * info body, which probe() writes to a temporary file and hands over with --info-body. The output
 * string starts non-empty, so rows that expect an empty code prove the old value is cleared,
 * including when the probe fails. Two further tests cover an address with no listener and
 * connection texts that cannot be parsed.
 */
#include "scales/ScalesProbe.h"

#include "SimScale.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

class TestProbeScales : public QObject
{
    Q_OBJECT

private slots:
    void probe_data();
    void probe();
    void refused();
    void malformedConnection();
};

void TestProbeScales::probe_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QByteArray>("infoBody"); // when set, the scale answers exactly this
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("code");

    QTest::newRow("answering") << QStringList{"--code", "12"} << QByteArray() << true << "12";
    QTest::newRow("code 0 as it is") << QStringList{"--code", "0"} << QByteArray() << true << "0";
    QTest::newRow("no scalesCode") << QStringList{"--no-code"} << QByteArray() << true << "";
    QTest::newRow("numeric code") << QStringList() << QByteArray(R"({"mode":1,"scalesCode":7})") << true << "7";
    // With a duplicated key the first pair wins, so "4" is never reported.
    QTest::newRow("first pair counts") << QStringList() << QByteArray(R"({"scalesCode":"3","scalesCode":"4"})") << true
                                       << "3";
    QTest::newRow("quotes stripped, escapes kept")
        << QStringList() << QByteArray(R"({"scalesCode":"a\"b\\c"})") << true << R"(a\b\c)";
    // Error statuses count as no answer and still leave the code empty.
    QTest::newRow("404") << QStringList{"--status-for", "get_scalesInfo=404"} << QByteArray() << false << "";
    QTest::newRow("500") << QStringList{"--status-for", "get_scalesInfo=500"} << QByteArray() << false << "";
    // A 204 counts as an answer even though it carries no code.
    QTest::newRow("204 is an answer") << QStringList{"--status-for", "get_scalesInfo=204"} << QByteArray() << true << "";
    // The answer is delayed, so the probe must give up and return false.
    QTest::newRow("silent") << QStringList{"--delay-for", "get_scalesInfo=20000"} << QByteArray() << false << "";
    // A 200 whose body is not JSON, or is cut-off JSON, still counts as an answer but yields no
    // code, so the partial "5" below is not taken.
    QTest::newRow("non-JSON 200") << QStringList{"--non-json-for", "get_scalesInfo"} << QByteArray() << true << "";
    QTest::newRow("broken JSON 200") << QStringList() << QByteArray(R"({"scalesCode":"5",)") << true << "";
    // A connection closed mid-answer, or an oversized body, fails the probe.
    QTest::newRow("cut off") << QStringList{"--close-for", "get_scalesInfo"} << QByteArray() << false << "";
    QTest::newRow("oversized") << QStringList{"--oversize-for", "get_scalesInfo=3000000"} << QByteArray() << false << "";
}

void TestProbeScales::probe()
{
    QFETCH(QStringList, args);
    QFETCH(QByteArray, infoBody);
    QFETCH(bool, ok);
    QFETCH(QString, code);

    QTemporaryDir dir;
    // QByteArray() is null, so only rows that give a body write the file; the others rely on
    // switches alone.
    if (!infoBody.isNull()) {
        QFile file(dir.filePath("info.json"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(infoBody);
        args << "--info-body" << file.fileName();
    }
    SimScale sim(args);
    QVERIFY2(sim.start(), qPrintable(sim.errorText()));
    QString got = "stale";
    QCOMPARE(ProbeScales(sim.connection(), got, {2000, 1500}), ok);
    QCOMPARE(got, code);
}

void TestProbeScales::refused()
{
    QString code = "stale";
    // With no listener the probe fails, and the stale text is still emptied.
    QVERIFY(!ProbeScales(SimScale::unusedAddress() + ":5001", code));
    QVERIFY(code.isEmpty());
}

void TestProbeScales::malformedConnection()
{
    QString code;
    // Each of these fails: an empty text, a text with no address before the colon, and a
    // non-numeric port.
    QVERIFY(!ProbeScales("", code));
    QVERIFY(!ProbeScales(":5001", code));
    QVERIFY(!ProbeScales("127.0.0.1:port", code));
}

QTEST_GUILESS_MAIN(TestProbeScales)
#include "tst_ProbeScales.moc"
