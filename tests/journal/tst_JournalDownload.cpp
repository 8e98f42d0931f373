#include "TestDatabase.h"
#include "SimScale.h"

#include "base/Clock.h"
#include "base/UserFormat.h"
#include "journal/JournalDownload.h"

#include <QDir>
#include <QFile>
#include <QtTest>

namespace {

DownloadPeriod period()
{
    return {QDate(2024, 3, 1), QTime(8, 0, 0), QDate(2024, 3, 31), QTime(0, 0, 0)};
}

// Generous time-outs: a loaded machine must not turn an answering simulator into a silent
// scale. The silent scales of these tests sit on loopback addresses where nothing listens, so
// they are refused at once and never wait for a time-out.
DownloadOptions quickOptions()
{
    DownloadOptions options;
    options.connectTimeoutMs = 10000;
    options.readTimeoutMs = 20000;
    options.probe = {10000, 20000};
    return options;
}

qint64 addScale(TestDatabase &t, const QString &connection, const QString &code, int ticked = 1)
{
    t.exec(QStringLiteral(
               "INSERT INTO scales (usedForRegs, connection, scalesCode, isOnline, regsStatus) VALUES (?, ?, ?, '', '')"),
           {ticked, connection, code});
    QSqlQuery q(t.db);
    q.exec(QStringLiteral("SELECT MAX(id) FROM scales"));
    q.next();
    return q.value(0).toLongLong();
}

QStringList journalFileNames(const QString &folder)
{
    return QDir(folder).entryList({QStringLiteral("reportTable*")}, QDir::Files, QDir::Name);
}

QStringList pageOffsets(const SimScale &sim)
{
    QStringList offsets;
    for (const QString &line : sim.requestLog())
        if (line.contains(QStringLiteral("get_reportTable")))
            offsets << line.section(QStringLiteral("offset="), 1).section(QLatin1Char(' '), 0, 0);
    return offsets;
}

} // namespace

class tst_JournalDownload : public QObject
{
    Q_OBJECT

private slots:
    void init() { setUserFormat(russianFormat()); }
    void cleanup()
    {
        Clock::setTickSource({});
        Clock::setNowSource({});
    }
    void cleanupTestCase() { resetUserFormat(); }

    void periodText()
    {
        QCOMPARE(periodQueryText({QDate(2024, 3, 5), QTime(8, 0), QDate(2024, 3, 6), QTime(0, 0)}),
                 QStringLiteral("fromDateTime=2024-03-05%2008:00:00&toDateTime=2024-03-06%2000:00:00"));
    }

    // The period proposed when none is given is the program clock's day, whatever the hour.
    void defaultPeriodIsTheClocksDay()
    {
        Clock::setNowSource([] { return QDateTime(QDate(2024, 12, 31), QTime(23, 59, 59)); });
        const DownloadPeriod period = defaultReportPeriod();
        QCOMPARE(QDateTime(period.startDate, period.startTime), QDateTime(QDate(2024, 12, 31), QTime(0, 0)));
        QCOMPARE(QDateTime(period.endDate, period.endTime), QDateTime(QDate(2025, 1, 1), QTime(0, 0)));
    }

    // One scale with one page of 200, one scale that does not answer.
    void answeringAndSilentScale()
    {
        SimScale sim({QStringLiteral("--journal"), QStringLiteral("200"), QStringLiteral("--code"), QStringLiteral("12")});
        QVERIFY2(sim.start(), qPrintable(sim.errorText()));
        TestDatabase t;
        const qint64 good = addScale(t, sim.connection(), QStringLiteral("12"));
        const qint64 silent = addScale(t, SimScale::unusedAddress() + QStringLiteral(":5001"), QStringLiteral("3"));
        addScale(t, SimScale::unusedAddress() + QStringLiteral(":5001"), QStringLiteral("4"), 0);
        SilentProgress progress;
        // The hook between the steps sees the saved file and a journal not yet imported.
        int filesAtHook = -1;
        int rowsAtHook = -1;
        const DownloadOutcome outcome =
            DownloadAndImportJournals(t.db, t.folder, period(), progress, quickOptions(), [&] {
                filesAtHook = int(journalFileNames(t.folder).size());
                rowsAtHook = Db::countRows(t.db, QStringLiteral("reportTable"));
            });
        QCOMPARE(filesAtHook, 1);
        QCOMPARE(rowsAtHook, 0);
        QCOMPARE(outcome.estimate, 500);
        QCOMPARE(journalFileNames(t.folder).size(), 1);
        QCOMPARE(outcome.import.stored, 200);
        QCOMPARE(Db::countRows(t.db, QStringLiteral("reportTable")), 200);
        QCOMPARE(pageOffsets(sim), QStringList{QStringLiteral("0")});
        QVERIFY(sim.requestLog().join(QLatin1Char('\n')).contains(QStringLiteral("fromDateTime=2024-03-01 08:00:00")));
        QCOMPARE(t.rows(QStringLiteral("scales"), QStringLiteral("id, isOnline, regsStatus, scalesCode")),
                 (QStringList{QStringLiteral("%1|В сети|OK|12").arg(good),
                              QStringLiteral("%1|Не в сети|Ошибка|3").arg(silent),
                              QStringLiteral("%1|||4").arg(silent + 1)}));
        // The outcome names what became of each scale asked, as the register now holds it.
        QCOMPARE(outcome.scales.size(), 2);
        QCOMPARE(outcome.scales[0].id, good);
        QVERIFY(outcome.scales[0].answered);
        QCOMPARE(outcome.scales[1].id, silent);
        QVERIFY(!outcome.scales[1].answered);
        QCOMPARE(outcome.scales[1].scalesCode, QStringLiteral("3"));
        QVERIFY(t.rows(QStringLiteral("scales"), QStringLiteral("lastRegsDate"))
                    .first()
                    .startsWith(QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"))));
    }

    // A 206 page, then a 200 page: two files, offsets 0 and 500; a stored code that differs
    // from the reported one becomes "-". Both pages within one tick still get two files.
    void twoPagesAndCodeCheck()
    {
        SimScale sim({QStringLiteral("--journal"), QStringLiteral("700"), QStringLiteral("--code"), QStringLiteral("12")});
        QVERIFY2(sim.start(), qPrintable(sim.errorText()));
        TestDatabase t;
        addScale(t, sim.connection(), QString());
        Clock::setTickSource([] { return qint64(4242); });
        SilentProgress progress;
        const JournalDownloadResult result = DownloadJournals(t.db, t.folder, period(), progress, quickOptions());
        QCOMPARE(result.estimate, 1000);
        QCOMPARE(result.scales.size(), 1);
        QCOMPARE(result.scales[0].scalesCode, QStringLiteral("-"));
        QCOMPARE(pageOffsets(sim), (QStringList{QStringLiteral("0"), QStringLiteral("500")}));
        QCOMPARE(journalFileNames(t.folder),
                 (QStringList{QStringLiteral("reportTable4242.json"), QStringLiteral("reportTable4243.json")}));
        QCOMPARE(t.rows(QStringLiteral("scales"), QStringLiteral("isOnline, regsStatus, scalesCode")),
                 QStringList{QStringLiteral("В сети|OK|-")});
        QCOMPARE(ImportDownloadedJournals(t.db, t.folder, 1000, progress).stored, 700);
    }

    // After a failed page the scale's remaining pages are not asked for, and the pages it gave
    // are deleted: a journal cut off part-way would pass for the whole one.
    void failedPageStopsTheScale_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QStringList>("offsets");
        QTest::addColumn<int>("estimate");
        QTest::addColumn<int>("readTimeoutMs");
        const QStringList twoPages{QStringLiteral("0"), QStringLiteral("500")};
        QTest::newRow("status 500") << QStringList{QStringLiteral("--page-status"), QStringLiteral("1=500")} << twoPages
                                    << 0 << 20000;
        QTest::newRow("status 404") << QStringList{QStringLiteral("--page-status"), QStringLiteral("1=404")} << twoPages
                                    << 0 << 20000;
        // A cut connection is not used here: Qt's HTTP layer sends a GET again by itself when
        // the connection drops, so what reaches the scale depends on timing. A page that never
        // comes within the read time-out fails the same way, every time.
        QTest::newRow("read time-out") << QStringList{QStringLiteral("--delay-for"),
                                                      QStringLiteral("get_reportTable=6000")}
                                       << QStringList{QStringLiteral("0")} << 0 << 2000;
    }
    void failedPageStopsTheScale()
    {
        QFETCH(QStringList, args);
        QFETCH(QStringList, offsets);
        QFETCH(int, estimate);
        QFETCH(int, readTimeoutMs);
        SimScale sim(QStringList{QStringLiteral("--journal"), QStringLiteral("2000")} + args);
        QVERIFY2(sim.start(), qPrintable(sim.errorText()));
        TestDatabase t;
        addScale(t, sim.connection(), QStringLiteral("12"));
        SilentProgress progress;
        DownloadOptions options = quickOptions();
        // Only the time-out case needs a short read time-out: on a busy machine a refused page
        // may itself take longer than that to come.
        options.readTimeoutMs = readTimeoutMs;
        const JournalDownloadResult result = DownloadJournals(t.db, t.folder, period(), progress, options);
        QCOMPARE(result.estimate, estimate);
        // Pages saved before the failure do not make the scale's journal whole.
        QCOMPARE(result.scales.size(), 1);
        QVERIFY(!result.scales[0].answered);
        QTRY_COMPARE(pageOffsets(sim), offsets);
        QCOMPARE(journalFileNames(t.folder).size(), estimate / 500);
        QCOMPARE(t.rows(QStringLiteral("scales"), QStringLiteral("isOnline, regsStatus")),
                 QStringList{QStringLiteral("Не в сети|Ошибка")});
    }

    // A scale that never answers 200 is asked at most the request limit times (1001 by default).
    void requestLimitPerScale()
    {
        SimScale sim({QStringLiteral("--journal"), QStringLiteral("2000")});
        QVERIFY2(sim.start(), qPrintable(sim.errorText()));
        TestDatabase t;
        addScale(t, sim.connection(), QStringLiteral("12"));
        DownloadOptions options = quickOptions();
        options.maxRequestsPerScale = 3;
        SilentProgress progress;
        QCOMPARE(DownloadJournals(t.db, t.folder, period(), progress, options).estimate, 1500);
        QCOMPARE(pageOffsets(sim), (QStringList{QStringLiteral("0"), QStringLiteral("500"), QStringLiteral("1000")}));
        QCOMPARE(DownloadOptions().maxRequestsPerScale, 1001);
        QCOMPARE(t.rows(QStringLiteral("scales"), QStringLiteral("isOnline, regsStatus")),
                 QStringList{QStringLiteral("В сети|OK")});
    }

    // A scale that sends its pages a byte at a time is given up at its deadline, with a message
    // naming the setting; what it gave is deleted, and the next scale is still asked.
    void dribblingScaleIsGivenUpAtItsDeadline()
    {
        SimScale dribbling({QStringLiteral("--journal"), QStringLiteral("700"), QStringLiteral("--drip-for"),
                            QStringLiteral("get_reportTable=20")});
        SimScale next({QStringLiteral("--journal"), QStringLiteral("30")});
        QVERIFY2(dribbling.start(), qPrintable(dribbling.errorText()));
        QVERIFY2(next.start(), qPrintable(next.errorText()));
        TestDatabase t;
        addScale(t, dribbling.connection(), QStringLiteral("12"));
        addScale(t, next.connection(), QStringLiteral("12"));
        DownloadOptions options = quickOptions();
        options.scaleDeadlineMs = 1000;
        SilentProgress progress;
        const JournalDownloadResult result = DownloadJournals(t.db, t.folder, period(), progress, options);
        QCOMPARE(result.estimate, 500);
        QCOMPARE(result.problems,
                 QStringList{QStringLiteral("Весы %1 не передали журнал за 1 с (Settings.ini, [Download] "
                                            "ScaleDeadlineSeconds): загрузка с них прервана, полученные от них "
                                            "страницы удалены.")
                                 .arg(dribbling.connection())});
        QCOMPARE(journalFileNames(t.folder).size(), 1);
        QCOMPARE(t.rows(QStringLiteral("scales"), QStringLiteral("isOnline, regsStatus")),
                 (QStringList{QStringLiteral("Не в сети|Ошибка"), QStringLiteral("В сети|OK")}));
    }

    // A scale whose journal never ends: past the total size of the download the scale fails,
    // its pages are deleted and no further scale is asked.
    void endlessPagesStopAtTheTotalSize()
    {
        SimScale endless({QStringLiteral("--journal"), QStringLiteral("500"), QStringLiteral("--endless-pages")});
        SimScale next({QStringLiteral("--journal"), QStringLiteral("30")});
        QVERIFY2(endless.start(), qPrintable(endless.errorText()));
        QVERIFY2(next.start(), qPrintable(next.errorText()));
        TestDatabase t;
        addScale(t, endless.connection(), QStringLiteral("12"));
        addScale(t, next.connection(), QStringLiteral("12"));
        DownloadOptions options = quickOptions();
        options.maxTotalBytes = 1 << 20;
        SilentProgress progress;
        const JournalDownloadResult result = DownloadJournals(t.db, t.folder, period(), progress, options);
        QCOMPARE(result.estimate, 0);
        QCOMPARE(result.problems, QStringList{QStringLiteral("Страницы журналов превысили 1 МБ (Settings.ini, "
                                                             "[Download] MaxTotalMB): загрузка остановлена на весах "
                                                             "%1, их страницы удалены, следующие весы не опрошены.")
                                                  .arg(endless.connection())});
        QVERIFY(journalFileNames(t.folder).isEmpty());
        QVERIFY(pageOffsets(endless).size() < 20);
        QVERIFY(pageOffsets(next).isEmpty());
        QCOMPARE(t.rows(QStringLiteral("scales"), QStringLiteral("isOnline, regsStatus")),
                 (QStringList{QStringLiteral("Не в сети|Ошибка"), QStringLiteral("|")}));
    }

    // A partial page without a registration means the scale has nothing more to give.
    void pageWithoutRegistrationsEndsTheScale()
    {
        SimScale sim({QStringLiteral("--journal"), QStringLiteral("0"), QStringLiteral("--endless-pages")});
        QVERIFY2(sim.start(), qPrintable(sim.errorText()));
        TestDatabase t;
        addScale(t, sim.connection(), QStringLiteral("12"));
        SilentProgress progress;
        const JournalDownloadResult result = DownloadJournals(t.db, t.folder, period(), progress, quickOptions());
        QCOMPARE(pageOffsets(sim), QStringList{QStringLiteral("0")});
        QVERIFY(result.problems.isEmpty());
        QCOMPARE(t.rows(QStringLiteral("scales"), QStringLiteral("isOnline, regsStatus")),
                 QStringList{QStringLiteral("В сети|OK")});
    }

    // "Прервать" ends the download at once: the scales finished before keep their pages and are
    // imported, the scale at hand loses its partial pages, the rest are not asked.
    void cancelKeepsTheFinishedScales()
    {
        SimScale done({QStringLiteral("--journal"), QStringLiteral("700")});
        SimScale endless({QStringLiteral("--journal"), QStringLiteral("500"), QStringLiteral("--endless-pages")});
        SimScale last({QStringLiteral("--journal"), QStringLiteral("30")});
        for (SimScale *sim : {&done, &endless, &last})
            QVERIFY2(sim->start(), qPrintable(sim->errorText()));
        TestDatabase t;
        addScale(t, done.connection(), QStringLiteral("12"));
        addScale(t, endless.connection(), QStringLiteral("12"));
        addScale(t, last.connection(), QStringLiteral("12"));
        // The user clicks once the endless scale has given three pages.
        struct CountingProgress : SilentProgress {
            std::atomic<int> pages{0};
            void keepAlive() override { ++pages; }
        } progress;
        DownloadOptions options = quickOptions();
        options.cancelled = [&] { return progress.pages.load() >= 4; };
        const DownloadOutcome outcome = DownloadAndImportJournals(t.db, t.folder, period(), progress, options);
        QVERIFY(outcome.cancelled);
        QVERIFY(outcome.problems.isEmpty());
        QCOMPARE(outcome.import.stored, 700);
        QVERIFY(pageOffsets(last).isEmpty());
        QCOMPARE(t.rows(QStringLiteral("scales"), QStringLiteral("isOnline, regsStatus")),
                 (QStringList{QStringLiteral("В сети|OK"), QStringLiteral("|"), QStringLiteral("|")}));
    }

    void oldFilesDeletedOthersKept()
    {
        SimScale sim({QStringLiteral("--journal"), QStringLiteral("10")});
        QVERIFY2(sim.start(), qPrintable(sim.errorText()));
        TestDatabase t;
        addScale(t, sim.connection(), QStringLiteral("12"));
        for (const char *name : {"reportTable_old.txt", "reportTable1.json", "keep.json"}) {
            QFile f(t.folder + QString::fromLatin1(name));
            QVERIFY(f.open(QIODevice::WriteOnly));
        }
        SilentProgress progress;
        DownloadJournals(t.db, t.folder, period(), progress, quickOptions());
        QVERIFY(!QFile::exists(t.folder + QStringLiteral("reportTable_old.txt")));
        QVERIFY(!QFile::exists(t.folder + QStringLiteral("reportTable1.json")));
        QVERIFY(QFile::exists(t.folder + QStringLiteral("keep.json")));
        QCOMPARE(journalFileNames(t.folder).size(), 1);
    }

    // Rows named by the caller are asked whatever their ticks; the ticked rows not named are not.
    void chosenScalesOverrideTicks()
    {
        SimScale sim({QStringLiteral("--journal"), QStringLiteral("30"), QStringLiteral("--code"), QStringLiteral("7")});
        QVERIFY2(sim.start(), qPrintable(sim.errorText()));
        TestDatabase t;
        const qint64 ticked = addScale(t, SimScale::unusedAddress() + QStringLiteral(":5001"), QStringLiteral("3"));
        const qint64 unticked = addScale(t, sim.connection(), QStringLiteral("7"), 0);
        DownloadOptions options = quickOptions();
        options.scales = QList<qint64>{unticked, 9999};
        QCOMPARE(scalesToDownload(t.db, options), QList<qint64>{unticked});
        QCOMPARE(scalesToDownload(t.db), QList<qint64>{ticked});
        SilentProgress progress;
        const DownloadOutcome outcome = DownloadAndImportJournals(t.db, t.folder, period(), progress, options);
        QVERIFY(!outcome.noScalesTicked);
        QCOMPARE(outcome.import.stored, 30);
        QCOMPARE(t.rows(QStringLiteral("scales"), QStringLiteral("isOnline, regsStatus")),
                 (QStringList{QStringLiteral("|"), QStringLiteral("В сети|OK")}));

        // An empty choice is no choice at all: nothing is touched.
        options.scales = QList<qint64>{};
        QVERIFY(DownloadAndImportJournals(t.db, t.folder, period(), progress, options).noScalesTicked);
        QCOMPARE(Db::countRows(t.db, QStringLiteral("reportTable")), 30);
    }

    void noTickedScaleTouchesNothing()
    {
        TestDatabase t;
        addScale(t, QStringLiteral("127.0.0.1:9"), QStringLiteral("1"), 0);
        t.exec(QStringLiteral("INSERT INTO reportTable (regId) VALUES (5)"));
        QFile old(t.folder + QStringLiteral("reportTable_old.txt"));
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.close();
        SilentProgress progress;
        bool hookRan = false;
        const DownloadOutcome outcome =
            DownloadAndImportJournals(t.db, t.folder, period(), progress, quickOptions(), [&] { hookRan = true; });
        QVERIFY(outcome.noScalesTicked);
        QVERIFY(!hookRan);
        QVERIFY(QFile::exists(old.fileName()));
        QCOMPARE(Db::countRows(t.db, QStringLiteral("reportTable")), 1);
        QCOMPARE(kNoScalesTickedText, QStringLiteral("Ни одни весы не выбраны. Выберите весы и повторите попытку."));
    }
};

QTEST_GUILESS_MAIN(tst_JournalDownload)
#include "tst_JournalDownload.moc"
