// The archive page through a stand-in host: the journal, the statistics with their batches, the
// gaps and the one-click download around a gap, from the workstation's archive.

#include "../../journal/JournalTestDb.h"
#include "FakePageHost.h"
#include "SimScale.h"
#include "archive/EmbeddedArchive.h"
#include "archive/WorkstationArchive.h"
#include "archive/ui/ArchivePage.h"
#include "base/AppContext.h"
#include "base/ui/MessageBox.h"
#include "journal/JournalDownload.h"
#include "journal/Statistics.h"
#include "journal/ui/StatisticsPanel.h"

#include <QComboBox>
#include <QDateTimeEdit>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTableWidget>
#include <QtTest>

#include <sqlite3.h>

class TestArchivePage : public QObject
{
    Q_OBJECT

private slots:
    // Each test starts from a fresh journal test database and the workstation archive opened in
    // its Archive/ folder. It adds a simulated scale with code 31 holding 200 journal rows,
    // registered in the scales table, and an ArchivePage whose From/To period covers the simulated
    // journal start.
    void init()
    {
        // Test mode lets the test read messages back with takeShown, as the one-click download
        // check does.
        MessageBox::setTestMode(true);
        setUserFormat(russianFormat());
        m_db = std::make_unique<JournalTestDb>();
        // The data folder and the FullStack mode are set before the archive opens and before the
        // page starts, so both use the test database's folder.
        appContext().dataFolder = m_db->folder;
        appContext().mode = WorkMode::FullStack;
        SilentProgress progress;
        // The archive goes under Archive/ in the test folder; the first test opens
        // Archive/Archive.db there directly with sqlite3.
        Archive::openWorkstationArchive(QDate(2024, 3, 6), progress, m_db->folder + QStringLiteral("Archive/"));
        m_sim = std::make_unique<SimScale>(
            QStringList{QStringLiteral("--journal"), QStringLiteral("200"), QStringLiteral("--code"),
                        QStringLiteral("31"), QStringLiteral("--journal-start"), QStringLiteral("2024-03-05 08:00:00")});
        // The scale must be running before its connection() is stored in the scales row; a failed
        // start ends the test with the simulator's own error text.
        QVERIFY2(m_sim->start(), qPrintable(m_sim->errorText()));
        // The code '31' matches the simulator's --code 31 and is the text the gaps grid shows in
        // its first column.
        m_db->exec(QStringLiteral("INSERT INTO scales (used, usedForRegs, connection, scalesCode) VALUES (0, 1, ?, '31')"),
                   {m_sim->connection()});
        m_host = std::make_unique<FakePageHost>();
        // m_page is kept as a plain pointer and is never deleted here; cleanup resets the host
        // first.
        m_page = m_host->addPage(new ArchivePage(m_host.get()));
        // startup runs before the date edits are looked up by object name; the period set here
        // equals the DownloadPeriod both tests use.
        m_page->startup();
        m_page->findChild<QDateTimeEdit *>(QStringLiteral("ArchiveFrom"))
            ->setDateTime(QDateTime(QDate(2024, 3, 5), QTime(0, 0)));
        m_page->findChild<QDateTimeEdit *>(QStringLiteral("ArchiveTo"))
            ->setDateTime(QDateTime(QDate(2024, 3, 8), QTime(0, 0)));
    }
    // Reverse order of init: the page host goes while the archive, simulator and database are
    // still there. takeShown empties any messages left, so none carries into the next test.
    void cleanup()
    {
        m_host.reset();
        Archive::closeWorkstationArchive();
        m_sim.reset();
        m_db.reset();
        MessageBox::takeShown();
    }

    // The scale's journal downloaded into the archive; two registrations then lost from it.
    void showsTheArchiveAndDownloadsAroundAGap()
    {
        SilentProgress progress;
        const DownloadPeriod period{QDate(2024, 3, 5), QTime(0, 0), QDate(2024, 3, 8), QTime(0, 0)};
        {
            // The append object lives only in this block, so it is released before Archive.db is
            // opened with a separate sqlite3 connection below.
            auto append = Archive::beginWorkstationAppend(WorkMode::FullStack);
            // All 200 simulated journal rows must be stored in the archive.
            QCOMPARE(DownloadAndImportJournals(m_db->db, m_db->folder, period, progress, {}, {}, append.get()).import.stored,
                     200);
        }
        // Deleting numbers 50 and 51 through a separate sqlite3 connection leaves a hole in the
        // numbering that the page has to find by itself.
        sqlite3 *raw = nullptr;
        QCOMPARE(sqlite3_open(QFile::encodeName(m_db->folder + QStringLiteral("Archive/Archive.db")).constData(), &raw),
                 SQLITE_OK);
        QCOMPARE(sqlite3_exec(raw, "DELETE FROM rows WHERE number IN (50, 51)", nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(raw);

        // Show reads the archive: 200 − 2 = 198 journal rows, and one gap row for scale 31 whose
        // range text uses an en dash, "50–51".
        m_page->findChild<QPushButton *>(QStringLiteral("ArchiveShowButton"))->click();
        auto *journal = m_page->findChild<QTableView *>(QStringLiteral("ArchiveJournalGrid"));
        QCOMPARE(journal->model()->rowCount(), 198);
        auto *gaps = m_page->findChild<QTableWidget *>(QStringLiteral("ArchiveGapsGrid"));
        QCOMPARE(gaps->rowCount(), 1);
        QCOMPARE(gaps->item(0, 0)->text(), QStringLiteral("31"));
        QCOMPARE(gaps->item(0, 1)->text(), QStringLiteral("50–51"));

        // One click: the period around the gap is downloaded from that scale and the gap is gone.
        qobject_cast<QPushButton *>(gaps->cellWidget(0, 5))->click();
        // Exactly one message comes back, and it reports 2 rows added to the archive.
        const QList<MessageBox::Shown> shown = MessageBox::takeShown();
        QCOMPARE(shown.size(), 1);
        QVERIFY2(shown.first().text.contains(QStringLiteral("добавлено в архив: 2")), qPrintable(shown.first().text));
        // Both grids refresh without Show being pressed again: no gap left and 198 + 2 = 200
        // journal rows.
        QCOMPARE(gaps->rowCount(), 0);
        QCOMPARE(journal->model()->rowCount(), 200);
    }

    // The statistics of the archive come from the summaries; by shift, failed batches first.
    void statisticsOnTheArchive()
    {
        SilentProgress progress;
        const DownloadPeriod period{QDate(2024, 3, 5), QTime(0, 0), QDate(2024, 3, 8), QTime(0, 0)};
        {
            auto append = Archive::beginWorkstationAppend(WorkMode::FullStack);
            DownloadAndImportJournals(m_db->db, m_db->folder, period, progress, {}, {}, append.get());
        }
        // Only goods 101 and 102.
        m_page->findChild<QLineEdit *>(QStringLiteral("ArchiveGoods"))->setText(QStringLiteral("101, 102"));
        m_page->findChild<QPushButton *>(QStringLiteral("ArchiveShowButton"))->click();
        auto *grid = m_page->statistics()->findChild<QTableView *>(QStringLiteral("StatisticsGrid"));
        QVERIFY(grid);
        qint64 counted = 0;
        // Every statistics row must belong to goods 101 or 102, and column 5 summed over the rows
        // must equal the journal grid's row count under the same filter.
        for (int row = 0; row < grid->model()->rowCount(); ++row) {
            const QString code = grid->model()->index(row, 0).data().toString();
            QVERIFY(code == QLatin1String("101") || code == QLatin1String("102"));
            counted += grid->model()->index(row, 5).data().toLongLong();
        }
        QCOMPARE(counted,
                 qint64(m_page->findChild<QTableView *>(QStringLiteral("ArchiveJournalGrid"))->model()->rowCount()));

        // The same figures as the rows give, by shift, the failed batches first.
        auto *grouping = m_page->statistics()->findChild<QComboBox *>(QStringLiteral("StatisticsGroupingBox"));
        // The combo index is cast from the enum, so the box's item order must follow
        // StatisticsGrouping; changing it refreshes result() with no further click.
        grouping->setCurrentIndex(int(StatisticsGrouping::GoodsAndShift));
        const StatisticsResult &result = m_page->statistics()->result();
        QVERIFY(!result.rows.empty());
        bool passedSeen = false;
        // Every group text names a shift ("смена"). Once a row that is not Failed has been seen, a
        // Failed row may no longer follow.
        for (const StatisticsRow &row : result.rows) {
            QVERIFY(row.groupText.contains(QStringLiteral("смена")));
            if (row.verdict != Verdict::Failed)
                passedSeen = true;
            else
                QVERIFY2(!passedSeen, "a failed batch after one that passed");
        }
        StatisticsOptions options;
        options.grouping = StatisticsGrouping::GoodsAndShift;
        options.failedFirst = true;
        // An independent computation on the "archiveView" connection, with the nominals loaded
        // from the test folder; the page's rows must match it row by row in group text and in n.
        const StatisticsResult rows = ComputeStatistics(QSqlDatabase::database(QStringLiteral("archiveView")),
                                                        NominalStore(m_db->folder).load(), options, progress);
        QCOMPARE(result.rows.size(), rows.rows.size());
        for (size_t i = 0; i < rows.rows.size(); ++i) {
            QCOMPARE(result.rows[i].groupText, rows.rows[i].groupText);
            QCOMPARE(result.rows[i].moments.n, rows.rows[i].moments.n);
        }
    }

private:
    // Destroyed in reverse order of declaration, after cleanup has already reset each of them.
    std::unique_ptr<JournalTestDb> m_db;
    std::unique_ptr<SimScale> m_sim;
    std::unique_ptr<FakePageHost> m_host;
    // Set by init from addPage; it is only valid between init and cleanup.
    ArchivePage *m_page = nullptr;
};

QTEST_MAIN(TestArchivePage)
#include "tst_ArchivePage.moc"
