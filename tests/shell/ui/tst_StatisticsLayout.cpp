// The statistics sub-page in the whole window at 1366 × 768: the figures a quality manager reads
// at a glance and the verdict on screen without scrolling, and the charts with at least a third of
// the page, whatever the grouping.
#include "TestSupport.h"

#include "base/DataFolder.h"
#include "base/ui/MessageBox.h"
#include "db/Database.h"
#include "journal/JournalNotifier.h"
#include "journal/Statistics.h"
#include "journal/ui/ReportsPage.h"
#include "journal/ui/StatisticsPanel.h"
#include "shell/MainForm.h"
#include "shell/PageControl.h"

#include <QChart>
#include <QChartView>
#include <QComboBox>
#include <QHeaderView>
#include <QPushButton>
#include <QScrollBar>
#include <QSqlQuery>
#include <QTableView>
#include <QTest>

namespace {

// Creates a fresh database in the full-stack data folder and checks its version, then closes the
// main connection.
void prepareDatabase()
{
    const QString folder = dataFolderFor(WorkMode::FullStack);
    ensureDataFolder(folder);
    Db::CreateDatabase(folder);
    Db::connectAndCheckVersion(folder);
    Db::closeMainConnection();
    // With a nominal the verdict has its longest text.
    NominalStore(folder).set(QStringLiteral("1000"), 505);
}

// A journal over two shifts whose packages now and then fall below T2: every verdict fails with
// all three reasons.
void loadJournal(int rows)
{
    QSqlDatabase db = Db::mainConnection();
    // All rows are inserted in one transaction, committed after the loop.
    db.transaction();
    QSqlQuery q(db);
    q.prepare("INSERT INTO reportTable (regId, number, datetime, scalesCode, operatorCode, operatorName, packCode, "
              "packName, weightGr, minGr, maxGr, tareGr) VALUES (?, ?, ?, '100', '7', 'Иванова Мария Петровна', "
              "'1000', 'Сахар-песок фасованный в пакеты по 0,5 кг', ?, 490, 510, 5)");
    for (int i = 0; i < rows; ++i) {
        q.addBindValue(i + 1);
        q.addBindValue(i + 1);
        // Each row is two minutes apart. For example, i = 45 gives minute 90, which is written as
        // 13:30, and the last of 300 rows (i = 299, minute 598) falls at 21:58.
        const int minute = i * 2;
        q.addBindValue(QStringLiteral("05.03.2024 %1:%2:00")
                           .arg(12 + minute / 60, 2, 10, QLatin1Char('0'))
                           .arg(minute % 60, 2, 10, QLatin1Char('0')));
        // Every tenth row (i = 0, 10, 20, …) weighs 470, below minGr 490, which gives 30
        // underweight packages in 300. The others weigh between 500 and 506.
        q.addBindValue(i % 10 == 0 ? 470 : 500 + i % 7);
        QVERIFY(q.exec());
    }
    db.commit();
    // Called only after the commit, once all rows are written.
    JournalNotifier::journalImported();
}

} // namespace

class TestStatisticsLayout : public QObject
{
    Q_OBJECT
private slots:
    void init()
    {
        MessageBox::setTestMode(true);
        // Each test gets its own temporary application data, released in cleanup.
        m_tmp = std::make_unique<TempAppData>();
    }
    void cleanup()
    {
        // Shown message boxes are taken and discarded so that none carry over into the next test.
        MessageBox::takeShown();
        m_tmp.reset();
    }

    void glanceColumnsAndChartsAt1366_data()
    {
        QTest::addColumn<int>("grouping");
        // The enum value is passed straight to the grouping box as its index, so the box order is
        // taken to match the enum.
        QTest::newRow("by goods") << int(StatisticsGrouping::Goods);
        QTest::newRow("by shift") << int(StatisticsGrouping::GoodsAndShift);
        QTest::newRow("by operator") << int(StatisticsGrouping::GoodsAndOperator);
    }
    void glanceColumnsAndChartsAt1366()
    {
        QFETCH(int, grouping);
        prepareDatabase();
        TMainForm w({"vesotrek", "-0"});
        QCOMPARE(w.runStartup(), TMainForm::StartupResult::Ready);
        w.show();
        // A maximised window on a 1366 × 768 screen, under its title bar.
        w.resize(1366, 738);
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        w.pageControl()->setCurrentPage(w.reportsPage());
        loadJournal(300);
        auto *gotoStatistics = w.findChild<QPushButton *>(QStringLiteral("ReportGotoStatisticsButton"));
        // The journal is loaded after the window is up, so the test retries until the statistics
        // button becomes enabled.
        QTRY_VERIFY(gotoStatistics->isEnabled());
        gotoStatistics->click();
        auto *panel = w.reportsPage()->findChild<StatisticsPanel *>();
        QVERIFY(panel);
        QTRY_VERIFY(panel->isVisible());
        panel->findChild<QComboBox *>(QStringLiteral("StatisticsGroupingBox"))->setCurrentIndex(grouping);
        QVERIFY(!panel->result().rows.empty());
        // The first row must have failed, so that the verdict column shows its longest text while
        // the widths are measured.
        QVERIFY(panel->result().rows[0].verdict == Verdict::Failed);

        auto *grid = panel->findChild<QTableView *>(QStringLiteral("StatisticsGrid"));
        QHeaderView *header = grid->horizontalHeader();
        const int viewport = grid->viewport()->width();
        QCOMPARE(grid->horizontalScrollBar()->value(), 0);
        for (int c = 0; c < StatisticsColumnCount(); ++c) {
            if (!StatisticsColumnAtGlance(c))
                continue;
            // Under grouping by goods alone, the group column is left out of the check.
            if (c == StatisticsGroupColumn() && grouping == int(StatisticsGrouping::Goods))
                continue;
            QVERIFY2(!grid->isColumnHidden(c), qPrintable(StatisticsColumnTitle(c)));
            // With the horizontal scroll at 0, a column is fully visible when its left edge is at
            // least 0 and its right edge does not pass the viewport width.
            const int left = header->sectionViewportPosition(c);
            const int width = header->sectionSize(c);
            QVERIFY2(left >= 0 && left + width <= viewport, qPrintable(QStringLiteral("%1: %2..%3 of %4 px")
                                                                           .arg(StatisticsColumnTitle(c))
                                                                           .arg(left)
                                                                           .arg(left + width)
                                                                           .arg(viewport)));
            // A section at least as wide as its size hint shows its title without cutting it.
            QVERIFY2(width >= header->sectionSizeHint(c), qPrintable(StatisticsColumnTitle(c) + " title cut"));
        }
        // The verdict column has room to be read, and it is coloured.
        QVERIFY2(header->sectionSize(StatisticsVerdictColumn()) >= 150,
                 qPrintable(QString::number(header->sectionSize(StatisticsVerdictColumn()))));
        // A valid background colour in row 0 shows that the verdict cell is coloured.
        QVERIFY(grid->model()->index(0, StatisticsVerdictColumn()).data(Qt::BackgroundRole).value<QColor>().isValid());

        // The charts: at least a third of the page, each tall enough for its axes.
        auto *charts = panel->findChild<QWidget *>(QStringLiteral("StatisticsCharts"));
        // Multiplying by 3 avoids integer division. For example, 230 px of a 690 px panel passes,
        // while 229 px fails.
        QVERIFY2(charts->height() * 3 >= panel->height(),
                 qPrintable(QStringLiteral("%1 of %2 px").arg(charts->height()).arg(panel->height())));
        for (const char *name : {"StatisticsHistogramChart", "StatisticsRunChart"}) {
            auto *view = panel->findChild<QChartView *>(QLatin1String(name));
            QVERIFY(view->isVisible());
            QVERIFY2(view->height() >= 180, qPrintable(QStringLiteral("%1: %2 px").arg(name).arg(view->height())));
            // The check is retried, since the plot area may reach its size only after further
            // event processing.
            QTRY_VERIFY2(view->chart()->plotArea().height() >= 80,
                         qPrintable(QStringLiteral("%1: plot %2 px").arg(name).arg(view->chart()->plotArea().height())));
        }
    }

private:
    // Holds the temporary application data for one test; it is created in init and reset in
    // cleanup.
    std::unique_ptr<TempAppData> m_tmp;
};

QTEST_MAIN(TestStatisticsLayout)
#include "tst_StatisticsLayout.moc"
