// The command line answered before any window exists, the no-display refusal, and where the
// program finds its help documents in a build tree and once installed.
#include "TestSupport.h"

#include "base/BuildInfo.h"
#include "base/CommandLine.h"
#include "base/WorkMode.h"
#include "base/Version.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

class TestCommandLine : public QObject
{
    Q_OBJECT
private slots:
    void request_data();
    void request();
    void helpNamesEveryModeAndOption();
    void missingDisplay_data();
    void missingDisplay();
    void programAnswersWithoutDisplay_data();
    void programAnswersWithoutDisplay();
    void programWithoutDisplayExitsWithOneLine();
};

void TestCommandLine::request_data()
{
    // Only an exact "--help" or "--version" after the program name changes the request, and it
    // does so at any position; case and short forms do not count, and the program name itself is
    // never read as an option.
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("request");
    const int run = int(CommandLineRequest::Run), help = int(CommandLineRequest::Help),
              version = int(CommandLineRequest::Version);
    QTest::newRow("none") << QStringList{"vesotrek"} << run;
    QTest::newRow("mode") << QStringList{"vesotrek", "-2"} << run;
    QTest::newRow("help") << QStringList{"vesotrek", "--help"} << help;
    QTest::newRow("version") << QStringList{"vesotrek", "--version"} << version;
    QTest::newRow("help after mode") << QStringList{"vesotrek", "-2", "--help"} << help;
    // Anything else keeps its old meaning: an unknown first argument is mode 1.
    QTest::newRow("short -h") << QStringList{"vesotrek", "-h"} << run;
    QTest::newRow("-help") << QStringList{"vesotrek", "-help"} << run;
    QTest::newRow("upper case") << QStringList{"vesotrek", "--HELP"} << run;
    QTest::newRow("program named --help") << QStringList{"--help"} << run;
}

void TestCommandLine::request()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, request);
    QCOMPARE(int(commandLineRequest(arguments)), request);
}

void TestCommandLine::helpNamesEveryModeAndOption()
{
    const QString text = commandLineHelpText(QStringLiteral("vesotrek"));
    for (int mode = 0; mode <= 6; ++mode) {
        const WorkModeInfo &info = workModeInfo(static_cast<WorkMode>(mode));
        // Every mode, 0 to 6, must appear on its own line as two spaces, its argument, two spaces
        // and its folder name.
        QVERIFY2(text.contains(QStringLiteral("  %1  %2").arg(QLatin1String(info.argument), QLatin1String(info.folder))),
                 info.argument);
    }
    QVERIFY(text.contains(QStringLiteral("--help")));
    QVERIFY(text.contains(QStringLiteral("--version")));
    QVERIFY(text.contains(GetVersionText()));
    // The version text's first line is "vesotrek" and the version, and the build date follows
    // somewhere after it.
    QVERIFY(commandLineVersionText().startsWith(QStringLiteral("vesotrek ") + GetVersionText() + QLatin1Char('\n')));
    QVERIFY(commandLineVersionText().contains(buildDateText()));
}

void TestCommandLine::missingDisplay_data()
{
    QTest::addColumn<QStringList>("environment");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("refused");
    QTest::newRow("nothing") << QStringList{} << QStringList{"vesotrek"} << true;
    QTest::newRow("empty DISPLAY") << QStringList{"DISPLAY="} << QStringList{"vesotrek", "-1"} << true;
    QTest::newRow("X11") << QStringList{"DISPLAY=:0"} << QStringList{"vesotrek"} << false;
    QTest::newRow("Wayland") << QStringList{"WAYLAND_DISPLAY=wayland-0"} << QStringList{"vesotrek"} << false;
    QTest::newRow("platform variable") << QStringList{"QT_QPA_PLATFORM=offscreen"} << QStringList{"vesotrek"} << false;
    QTest::newRow("platform argument") << QStringList{} << QStringList{"vesotrek", "-1", "-platform", "offscreen"}
                                       << false;
    QTest::newRow("platform argument, two dashes")
        << QStringList{} << QStringList{"vesotrek", "--platform", "vnc"} << false;
}

void TestCommandLine::missingDisplay()
{
    QFETCH(QStringList, environment);
    QFETCH(QStringList, arguments);
    QFETCH(bool, refused);
    QProcessEnvironment env;
    // Each pair is split at its first '=', so "DISPLAY=" sets DISPLAY to empty, which still counts
    // as no display.
    for (const QString &pair : std::as_const(environment))
        env.insert(pair.section('=', 0, 0), pair.section('=', 1));
    const QString reason = missingDisplayReason(arguments, env);
    QCOMPARE(!reason.isEmpty(), refused);
    // Whatever reason is given must fit on one line.
    QVERIFY(!reason.contains('\n'));
}

namespace {
// The three variables are removed, so the child process has neither an X11 nor a Wayland display
// and no forced Qt platform.
QProcessEnvironment withoutDisplay()
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("DISPLAY");
    env.remove("WAYLAND_DISPLAY");
    env.remove("QT_QPA_PLATFORM");
    return env;
}
} // namespace

void TestCommandLine::programAnswersWithoutDisplay_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("expected");
    QTest::newRow("--help") << QStringList{"--help"} << "  -5  ScalesStatus";
    QTest::newRow("--version") << QStringList{"--version"} << "vesotrek " + GetVersionText() + "\n";
    QTest::newRow("mode, then --version") << QStringList{"-3", "--version"} << "vesotrek " + GetVersionText() + "\n";
}

void TestCommandLine::programAnswersWithoutDisplay()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, expected);
    TempAppData appData;
    QProcess process;
    process.setProcessEnvironment(withoutDisplay());
    // The real program is started as a child process and given up to 20 seconds to finish.
    process.start(VESOTREK_APP_PATH, arguments);
    QVERIFY(process.waitForFinished(20000));
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 0);
    QVERIFY(QString::fromUtf8(process.readAllStandardOutput()).contains(expected));
    QVERIFY(process.readAllStandardError().isEmpty());
    // Nothing was started: no data folder was made.
    QVERIFY(QDir(appData.root()).isEmpty());
}

void TestCommandLine::programWithoutDisplayExitsWithOneLine()
{
    TempAppData appData;
    QProcess process;
    QProcessEnvironment env = withoutDisplay();
    // The child's data root is the temporary folder, so the emptiness check below would see any
    // folder it made.
    env.insert("LocalAppData", appData.root());
    process.setProcessEnvironment(env);
    process.start(VESOTREK_APP_PATH, {"-2"});
    QVERIFY(process.waitForFinished(20000));
    // Qt's own way out is an abort (a crash, exit code 134 in a shell).
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    // The refusal must be a normal exit with the program's own code, exactly one newline-ended
    // line on stderr and nothing on stdout.
    QCOMPARE(process.exitCode(), NoDisplayExitCode);
    const QByteArray error = process.readAllStandardError();
    QCOMPARE(error.count('\n'), 1);
    QVERIFY(error.endsWith('\n'));
    QVERIFY(process.readAllStandardOutput().isEmpty());
    QVERIFY(QDir(appData.root()).isEmpty());
}

QTEST_GUILESS_MAIN(TestCommandLine)
#include "tst_commandline.moc"
