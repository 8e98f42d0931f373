// Work modes, the data folder, settings, logs and the caption.
#include "TestSupport.h"

#include "base/AppSettings.h"
#include "base/Clock.h"
#include "base/DataFolder.h"
#include "base/Log.h"
#include "base/UserFormat.h"
#include "base/UserTime.h"
#include "base/Version.h"
#include "base/WorkMode.h"

#include <QFile>
#include <QLocale>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

class TestApp : public QObject
{
    Q_OBJECT
private slots:
    void workModeFromArguments_data();
    void workModeFromArguments();
    void dataFolderHasThreeLevelsUnderLocalAppData();
    void settingsDefaultsAndEnableLogWriteBack();
    void settingsKeepsExistingValues();
    void logLineFormatAndSwitch();
    void userTimeHasNoZone_data();
    void userTimeHasNoZone();
    void keptUserFormatIsCheckedOnReading();
    void caption();
};

void TestApp::workModeFromArguments_data()
{
    // Only the first argument after the program name counts, and only an exact "-0" to "-6" picks
    // a mode; "-7", "1", " -2" and "-x" all fall back to mode 1.
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("instance");
    QTest::newRow("none") << QStringList{"vesotrek"} << 1 << "GoodsUpload";
    QTest::newRow("-0") << QStringList{"vesotrek", "-0"} << 0 << "FullStack";
    QTest::newRow("-1") << QStringList{"vesotrek", "-1"} << 1 << "GoodsUpload";
    QTest::newRow("-2") << QStringList{"vesotrek", "-2"} << 2 << "ReportDownload";
    QTest::newRow("-3") << QStringList{"vesotrek", "-3"} << 3 << "ExpressReport";
    QTest::newRow("-4") << QStringList{"vesotrek", "-4"} << 4 << "TaskUpload";
    QTest::newRow("-5") << QStringList{"vesotrek", "-5"} << 5 << "ScalesStatus";
    QTest::newRow("-6") << QStringList{"vesotrek", "-6"} << 6 << "OperatorsUpload";
    QTest::newRow("-7") << QStringList{"vesotrek", "-7"} << 1 << "GoodsUpload";
    QTest::newRow("1 without dash") << QStringList{"vesotrek", "1"} << 1 << "GoodsUpload";
    QTest::newRow("padded") << QStringList{"vesotrek", " -2"} << 1 << "GoodsUpload";
    QTest::newRow("only first counts") << QStringList{"vesotrek", "-x", "-2"} << 1 << "GoodsUpload";
    QTest::newRow("second ignored") << QStringList{"vesotrek", "-4", "-2"} << 4 << "TaskUpload";
}

void TestApp::workModeFromArguments()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, mode);
    QFETCH(QString, instance);
    // The call needs the `::` qualifier, because the slot has the same name as the free function
    // and would otherwise hide it.
    const WorkMode result = ::workModeFromArguments(arguments);
    QCOMPARE(workModeNumber(result), mode);
    QCOMPARE(QLatin1String(workModeInfo(result).instanceName), instance);
}

void TestApp::dataFolderHasThreeLevelsUnderLocalAppData()
{
    TempAppData tmp;
    // dataFolderFor only computes the path; the folder appears only after ensureDataFolder, which
    // the checks on either side of it confirm.
    const QString folder = dataFolderFor(WorkMode::UploadTask);
    QCOMPARE(folder, tmp.root() + "/Lintor/Vesotrek/UploadTask/");
    QVERIFY(!QFile::exists(folder));
    QVERIFY(ensureDataFolder(folder));
    QVERIFY(QFileInfo(folder).isDir());
}

void TestApp::settingsDefaultsAndEnableLogWriteBack()
{
    TempAppData tmp;
    const QString path = tmp.root() + "/Settings.ini";
    AppSettings settings(path);
    QCOMPARE(settings.refreshPeriod(), 0);
    QCOMPARE(settings.lastPath(), QString());
    // On a fresh file, reading EnableLog returns 1 and writes that value back, while the other
    // defaults are not written.
    QCOMPARE(settings.enableLogReadOrInitialise(), 1);
    // The file holds only [Global] EnableLog=1 after a first start.
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(QString::fromUtf8(file.readAll()).trimmed(), QStringLiteral("[Global]\nEnableLog=1"));
}

void TestApp::settingsKeepsExistingValues()
{
    TempAppData tmp;
    const QString path = tmp.root() + "/Settings.ini";
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The file uses CRLF line ends and has [Refresh] before [Global], so values are read from
        // whatever file already exists.
        file.write("[Refresh]\r\nPeriod=5\r\n[Global]\r\nEnableLog=0\r\n");
    }
    AppSettings settings(path);
    QCOMPARE(settings.refreshPeriod(), 5);
    QCOMPARE(settings.enableLogReadOrInitialise(), 0);
    settings.setRefreshPeriod(7);
    // A second AppSettings reads the file anew, which shows that setRefreshPeriod already wrote 7
    // and left EnableLog=0 as it was.
    AppSettings reread(path);
    QCOMPARE(reread.refreshPeriod(), 7); // every write reaches the file at once
    QCOMPARE(reread.enableLogReadOrInitialise(), 0);
}

void TestApp::logLineFormatAndSwitch()
{
    TempAppData tmp;
    const QString folder = tmp.root() + "/";
    const QDateTime when(QDate(2024, 3, 1), QTime(8, 5, 9));
    // Fixing the clock makes the line written by WriteLog carry `when`, so it can be compared byte
    // for byte with `expected`.
    Clock::setNowSource([when] { return when; });
    // The locale's long time form ends with the zone on Linux ("08:05:09 UTC"); a log line for
    // people carries the time alone.
    const QLocale locale = QLocale::system();
    QVERIFY2(locale.timeFormat(QLocale::LongFormat).contains('t'),
             "the test needs a locale whose long form names the zone");
    // The expected line is the short date, a space, HH:mm:ss, a space, the text and CRLF, in
    // UTF-8.
    const QByteArray expected = (locale.toString(when.date(), QLocale::ShortFormat) + " "
                                 + locale.toString(when.time(), "HH:mm:ss") + " Загрузка\r\n")
                                    .toUtf8();
    QCOMPARE(Log::formatLine(when, "Загрузка"), expected);

    Log::configure(folder, false);
    // Both logs are emptied before writing, so each file holds only what this test writes.
    Log::truncateBoth();
    WriteLog("Загрузка");
    WriteSearchLog("Загрузка");
    QFile upload(folder + "Log.txt"), search(folder + "tLog.txt");
    QVERIFY(upload.open(QIODevice::ReadOnly));
    QVERIFY(search.open(QIODevice::ReadOnly));
    QCOMPARE(upload.readAll(), QByteArray()); // logging off: emptied, stays empty
    QCOMPARE(search.readAll(), expected);     // the search log is always written
    upload.close();

    Log::configure(folder, true);
    WriteLog("Загрузка");
    WriteLog("Загрузка");
    QVERIFY(upload.open(QIODevice::ReadOnly));
    QCOMPARE(upload.readAll(), expected + expected);
    // The clock and the log folder are reset, so later tests use the real time and write no log
    // here.
    Clock::setNowSource({});
    Log::configure(QString(), true);
}

void TestApp::userTimeHasNoZone_data()
{
    // The zone stands at the end, at the front, in brackets or after a comma, depending on the
    // locale; quoted text that holds a "t" is not a zone.
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("format");
    QTest::addColumn<QString>("text");
    QTest::newRow("C") << "C"
                       << "HH:mm:ss"
                       << "14 Dec 2026 08:09:59";
    QTest::newRow("ru_RU") << "ru_RU"
                           << "HH:mm:ss"
                           << "14.12.2026 08:09:59";
    QTest::newRow("en_US") << "en_US"
                           << "h:mm:ss AP"
                           << "12/14/26 8:09:59 AM";
    QTest::newRow("zh_CN front") << "zh_CN"
                                 << "HH:mm:ss"
                                 << "2026/12/14 08:09:59";
    QTest::newRow("es_ES brackets") << "es_ES"
                                    << "H:mm:ss"
                                    << "14/12/26 8:09:59";
    QTest::newRow("sq_AL comma") << "sq_AL"
                                 << "h:mm:ss AP"
                                 << "14.12.26 8:09:59 E PARADITES";
    QTest::newRow("bg_BG quoted") << "bg_BG"
                                  << "H:mm:ss 'ч'."
                                  << "14.12.26 г. 8:09:59 ч.";
    QTest::newRow("fi_FI dots") << "fi_FI"
                                << "H.mm.ss"
                                << "14.12.2026 8.09.59";
}

void TestApp::userTimeHasNoZone()
{
    QFETCH(QString, locale);
    QFETCH(QString, format);
    QFETCH(QString, text);
    const QLocale l(locale);
    // longTimeFormat drops the zone from the locale's long time form wherever it stands, but keeps
    // quoted text such as 'ч'.
    QCOMPARE(UserTime::longTimeFormat(l), format);
    QCOMPARE(UserTime::dateTimeText(QDateTime(QDate(2026, 12, 14), QTime(8, 9, 59)), l), text);

    // The format kept for the command-line tool gives the same texts as the locale it was read
    // from, once written and read back (quoted literals and commas included).
    const auto reset = qScopeGuard([] { resetUserFormat(); });
    QTemporaryDir dir;
    const QString kept = dir.filePath(QStringLiteral("UserFormat.ini"));
    QVERIFY(saveUserFormat(UserFormat::fromLocale(l), kept));
    const std::optional<UserFormat> loaded = loadUserFormat(kept);
    QVERIFY(loaded);
    QCOMPARE(*loaded, UserFormat::fromLocale(l));
    // After this, dateTimeText without a locale uses the loaded format and must give the same text
    // as the locale did.
    setUserFormat(*loaded);
    QCOMPARE(UserTime::dateTimeText(QDateTime(QDate(2026, 12, 14), QTime(8, 9, 59))), text);
}

// A kept format that is not whole, or not one this program wrote, is not followed.
void TestApp::keptUserFormatIsCheckedOnReading()
{
    QTemporaryDir dir;
    const QString kept = dir.filePath(QStringLiteral("UserFormat.ini"));
    // A missing file gives no format rather than a default one.
    QVERIFY(!loadUserFormat(kept)); // none kept yet
    QVERIFY(saveUserFormat(UserFormat::russian(), kept));
    QCOMPARE(loadUserFormat(kept)->decimalSeparator, QStringLiteral(","));
    // The lambda returns a value, so QVERIFY cannot be used inside it; a failed write stops the
    // run with qFatal instead.
    const auto writeAndLoad = [&](const QByteArray &text) {
        QFile file(kept);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            qFatal("cannot write %s", qPrintable(kept));
        file.write(text);
        file.close();
        return loadUserFormat(kept);
    };
    const QByteArray whole = "[UserFormat]\nDecimalSeparator=\",\"\nTimeSeparator=:\nLongTimeFormat=HH:mm:ss\n"
                             "ShortDateFormat=dd.MM.yyyy\nLocale=ru_RU\n";
    // The whole file is accepted; each variant below breaks one thing (no Locale, a digit as the
    // decimal separator, a 100-character time format, 64 KiB of trailing junk), and each must be
    // refused.
    QVERIFY(writeAndLoad(whole));
    QVERIFY(!writeAndLoad(QByteArray(whole).replace("Locale=ru_RU\n", "")));
    QVERIFY(!writeAndLoad(QByteArray(whole).replace("DecimalSeparator=\",\"", "DecimalSeparator=7")));
    QVERIFY(!writeAndLoad(QByteArray(whole).replace("HH:mm:ss", QByteArray(100, 'H'))));
    QVERIFY(!writeAndLoad(whole + QByteArray(64 * 1024, '#')));
    // Written again whole over a damaged copy.
    QVERIFY(saveUserFormat(UserFormat::russian(), kept));
    QCOMPARE(*loadUserFormat(kept), UserFormat::russian());
}

void TestApp::caption()
{
    // The version is shown in brackets after "v"; an empty version still leaves "(v)".
    QCOMPARE(mainWindowCaption(workModeInfo(WorkMode::UploadGoods).captionPart, "1.0.2.5"),
             QStringLiteral("ЛИНТОР: Весотрек - Загрузка товаров (v1.0.2.5)"));
    QCOMPARE(mainWindowCaption(workModeInfo(WorkMode::FullStack).captionPart, QString()),
             QStringLiteral("ЛИНТОР: Весотрек - Комплекс (v)"));
    // The version text has four parts, so it contains exactly three dots.
    QCOMPARE(GetVersionText().count('.'), 3);
}

QTEST_GUILESS_MAIN(TestApp)
#include "tst_app.moc"
