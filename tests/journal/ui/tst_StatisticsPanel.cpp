// The statistics panel over a small journal: a nominal typed into the grid is stored and turns
// the verdict; a wrong nominal is refused; the grouping selector regroups; the charts stay small
// and follow the goods of the current row; the saved workbook and PDF appear only when complete.
#include "../JournalTestDb.h"

#include "base/UserFormat.h"
#include "base/ui/MessageBox.h"
#include "journal/Statistics.h"
#include "journal/ui/StatisticsPanel.h"
#include "sheet/SheetReader.h"

#include <QAbstractSeries>
#include <QApplication>
#include <QChart>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QLineSeries>
#include <QPushButton>
#include <QTableView>
#include <QTest>

class tst_StatisticsPanel : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<JournalTestDb> m_db;
    std::unique_ptr<StatisticsPanel> m_panel;
    QTableView *m_grid = nullptr;

    void insert(const QString &code, int n, qint64 weight, const QString &scale)
    {
        for (int i = 0; i < n; ++i)
            m_db->exec(QStringLiteral("INSERT INTO reportTable (packCode, packName, weightGr, minGr, maxGr, datetime, "
                                      "scalesCode, operatorCode) VALUES (?, ?, ?, 490, 520, ?, ?, '101')"),
                       {code, QString(QStringLiteral("Товар ") + code), weight,
                        QStringLiteral("2024-03-05 10:%1:00").arg(i % 60, 2, 10, QLatin1Char('0')), scale});
    }

    QString cellText(int row, int column) const { return m_grid->model()->index(row, column).data().toString(); }

    // Types a text into the nominal cell of a row through the grid's own editor.
    void typeNominal(int row, const QString &text)
    {
        const QModelIndex index = m_grid->model()->index(row, StatisticsNominalColumn());
        m_grid->setCurrentIndex(index);
        m_grid->edit(index);
        QLineEdit *editor = nullptr;
        QTRY_VERIFY((editor = m_grid->viewport()->findChild<QLineEdit *>()) != nullptr && editor->isVisible());
        editor->selectAll();
        QTest::keyClick(editor, Qt::Key_Delete);
        QTest::keyClicks(editor, text);
        QTest::keyClick(editor, Qt::Key_Return);
    }

private slots:
    void init()
    {
        MessageBox::setTestMode(true);
        MessageBox::takeShown();
        setUserFormat(russianFormat());
        m_db = std::make_unique<JournalTestDb>();
        // A1: 40 packages of 499 g on two scales; B2: 10 of 510 g.
        m_db->db.transaction();
        insert(QStringLiteral("A1"), 20, 499, QStringLiteral("1"));
        insert(QStringLiteral("A1"), 20, 499, QStringLiteral("2"));
        insert(QStringLiteral("B2"), 10, 510, QStringLiteral("1"));
        m_db->db.commit();
        m_panel = std::make_unique<StatisticsPanel>(m_db->db, m_db->folder);
        m_panel->resize(1200, 800);
        m_panel->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_panel.get()));
        m_panel->refresh();
        m_grid = m_panel->findChild<QTableView *>(QStringLiteral("StatisticsGrid"));
        QVERIFY(m_grid);
    }

    void cleanup()
    {
        m_panel.reset();
        m_db.reset();
        QCOMPARE(MessageBox::pendingAnswers(), 0);
        resetUserFormat();
    }

    void nominalTurnsVerdict()
    {
        QCOMPARE(m_grid->model()->rowCount(), 2);
        const int verdict = StatisticsVerdictColumn();
        QCOMPARE(cellText(0, 0), QStringLiteral("A1"));
        QCOMPARE(cellText(0, verdict), QString()); // no nominal: statistics only
        QCOMPARE(cellText(0, 6), QStringLiteral("499,0"));

        typeNominal(0, QStringLiteral("500"));
        QTRY_COMPARE(cellText(0, verdict), QStringLiteral("не соответствует: средний вес ниже номинала"));
        QCOMPARE(m_grid->model()->index(0, verdict).data(Qt::BackgroundRole).value<QColor>(), QColor(252, 224, 216));
        QCOMPARE(cellText(0, StatisticsNominalColumn()), QStringLiteral("500"));
        QCOMPARE(cellText(1, verdict), QString()); // B2 keeps no nominal

        typeNominal(0, QStringLiteral("499"));
        QTRY_COMPARE(cellText(0, verdict), QStringLiteral("соответствует"));
        QCOMPARE(m_grid->model()->index(0, verdict).data(Qt::BackgroundRole).value<QColor>(), QColor(192, 220, 192));

        // Kept in the data folder's own file, not in the journal's database.
        const NominalMap stored = NominalStore(m_db->folder).load();
        QCOMPARE(stored.at(QStringLiteral("A1")), 499);
        QVERIFY(QFile::exists(m_db->folder + QStringLiteral("Statistics.db")));

        // Emptied: the verdict goes away again.
        typeNominal(0, QString());
        QTRY_COMPARE(cellText(0, StatisticsNominalColumn()), QString());
        QCOMPARE(cellText(0, verdict), QString());
        QVERIFY(NominalStore(m_db->folder).load().empty());
    }

    void wrongNominalRefused()
    {
        typeNominal(0, QStringLiteral("500g"));
        // The editor commits on the next turn of the event loop.
        QList<MessageBox::Shown> shown;
        QTRY_VERIFY((shown += MessageBox::takeShown()).size() >= 1);
        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown[0].kind, MessageBox::Error);
        QCOMPARE(shown[0].caption, QStringLiteral("Ошибка ввода данных"));
        QVERIFY(NominalStore(m_db->folder).load().empty());
        QCOMPARE(cellText(0, StatisticsVerdictColumn()), QString());
    }

    void groupingAndCharts()
    {
        // The charts of the first goods, with its nominal lines once a nominal is known.
        QCOMPARE(m_panel->chartedGoods(), 0);
        typeNominal(0, QStringLiteral("500"));
        QTRY_VERIFY(!m_panel->result().goods.empty() && m_panel->result().goods[0].nominalGr.has_value());
        QStringList names;
        for (QAbstractSeries *series : m_panel->histogramChart()->series())
            names << series->name();
        QCOMPARE(names, QStringList({QStringLiteral("Упаковки"), QStringLiteral("T2"), QStringLiteral("T1"),
                                     QStringLiteral("Qn"), QStringLiteral("Мин."), QStringLiteral("Макс.")}));
        auto *weights = qobject_cast<QLineSeries *>(m_panel->runChart()->series().value(0));
        QVERIFY(weights);
        QVERIFY(weights->count() <= 2 * 2000);

        m_grid->setCurrentIndex(m_grid->model()->index(1, 0));
        QCOMPARE(m_panel->chartedGoods(), 1);

        auto *grouping = m_panel->findChild<QComboBox *>(QStringLiteral("StatisticsGroupingBox"));
        grouping->setCurrentIndex(1); // goods and scale
        QCOMPARE(m_grid->model()->rowCount(), 3);
        QCOMPARE(cellText(0, 4), QStringLiteral("1"));
        QCOMPARE(cellText(1, 4), QStringLiteral("2"));
        QCOMPARE(cellText(0, 5), QStringLiteral("20"));
        // The goods on view stays on view after regrouping.
        QCOMPARE(cellText(m_grid->currentIndex().row(), 0), QStringLiteral("B2"));

        auto *scales = m_panel->findChild<QComboBox *>(QStringLiteral("StatisticsScalesBox"));
        QCOMPARE(scales->count(), 3); // <Все>, 1, 2
        scales->setCurrentIndex(2);
        QCOMPARE(m_grid->model()->rowCount(), 1);
    }

    void savedFiles()
    {
        QTemporaryDir out;
        const QString xlsx = out.path() + QStringLiteral("/stat.xlsx");
        FileDialog::setNextFileName(xlsx);
        m_panel->findChild<QPushButton *>(QStringLiteral("StatisticsSaveExcelButton"))->click();
        QVERIFY(QFile::exists(xlsx));
        const SheetData sheet = SheetReader::readUsedRange(xlsx);
        QCOMPARE(sheet.rowCount(), 8); // title, filter, date, blank, header, A1, B2, end line
        QCOMPARE(sheet.text(5, 1), StatisticsColumnTitle(0));
        QCOMPARE(sheet.text(6, 1), QStringLiteral("A1"));
        QCOMPARE(sheet.at(6, 6).number, 40.0);
        QCOMPARE(sheet.text(8, 1), QStringLiteral("Конец документа"));

        const QString pdf = out.path() + QStringLiteral("/stat.pdf");
        FileDialog::setNextFileName(pdf);
        m_panel->findChild<QPushButton *>(QStringLiteral("StatisticsSavePdfButton"))->click();
        QFile file(pdf);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        QVERIFY(bytes.startsWith("%PDF"));
        QCOMPARE(bytes.count("/Type /Page\n") + bytes.count("/Type /Page "), 2); // one page per goods
        // Nothing but the two files: no temporary left behind.
        QCOMPARE(QDir(out.path()).entryList(QDir::Files | QDir::Hidden).size(), 2);
        QCOMPARE(MessageBox::takeShown().size(), 0);
    }
};

QTEST_MAIN(tst_StatisticsPanel)
#include "tst_StatisticsPanel.moc"
