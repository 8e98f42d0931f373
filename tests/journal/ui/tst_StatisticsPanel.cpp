// The statistics panel over a small journal: a nominal typed into the grid or into the nominal
// field is stored and turns the verdict; a wrong nominal is refused; the grouping selector
// regroups; the grid shows the figures read at a glance and the chosen columns, remembered; the
// charts stay small, draw the mean and the limits and follow the goods of the current row; the
// saved workbook and PDF name the journal's period and appear only when complete.
#include "TestDatabase.h"
#include "XlsxInspect.h"

#include "base/AppContext.h"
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
#include <QLabel>
#include <QMenu>
#include <QLineEdit>
#include <QLineSeries>
#include <QPushButton>
#include <QTableView>
#include <QTest>

class tst_StatisticsPanel : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<TestDatabase> m_db;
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

    void makePanel()
    {
        m_panel = std::make_unique<StatisticsPanel>(m_db->db, m_db->folder);
        m_panel->resize(1200, 800);
        m_panel->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_panel.get()));
        m_panel->refresh();
        m_grid = m_panel->findChild<QTableView *>(QStringLiteral("StatisticsGrid"));
        QVERIFY(m_grid);
    }

    QStringList shownTitles() const
    {
        QStringList titles;
        for (int c = 0; c < m_grid->model()->columnCount(); ++c)
            if (!m_grid->isColumnHidden(c))
                titles << StatisticsColumnTitle(c);
        return titles;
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
        m_db = std::make_unique<TestDatabase>();
        // A1: 40 packages of 499 g on two scales; B2: 10 of 510 g.
        m_db->db.transaction();
        insert(QStringLiteral("A1"), 20, 499, QStringLiteral("1"));
        insert(QStringLiteral("A1"), 20, 499, QStringLiteral("2"));
        insert(QStringLiteral("B2"), 10, 510, QStringLiteral("1"));
        m_db->db.commit();
        makePanel();
    }

    void cleanup()
    {
        m_panel.reset();
        appContext().settings.reset();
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

    // The field under the filters names the chosen goods and sets its nominal (button or Enter);
    // it follows the chosen row; a wrong text is refused and nothing is stored.
    void nominalField()
    {
        auto *field = m_panel->findChild<QLineEdit *>(QStringLiteral("StatisticsNominalEdit"));
        auto *button = m_panel->findChild<QPushButton *>(QStringLiteral("StatisticsNominalButton"));
        auto *goods = m_panel->findChild<QLabel *>(QStringLiteral("StatisticsGoodsLabel"));
        QVERIFY(field && button && goods);
        QVERIFY(field->isVisible() && button->isVisible());
        const int verdict = StatisticsVerdictColumn();
        QCOMPARE(goods->text(), QStringLiteral("Товар: [A1] Товар A1"));
        QCOMPARE(field->text(), QString());

        field->setText(QStringLiteral("500"));
        button->click();
        QTRY_COMPARE(cellText(0, verdict), QStringLiteral("не соответствует: средний вес ниже номинала"));
        QCOMPARE(NominalStore(m_db->folder).load().at(QStringLiteral("A1")), 500);

        m_grid->setCurrentIndex(m_grid->model()->index(1, 0));
        QCOMPARE(goods->text(), QStringLiteral("Товар: [B2] Товар B2"));
        QCOMPARE(field->text(), QString());
        field->setText(QStringLiteral("510"));
        QTest::keyClick(field, Qt::Key_Return);
        QTRY_COMPARE(cellText(1, verdict), QStringLiteral("соответствует"));
        QCOMPARE(m_grid->currentIndex().row(), 1); // the goods stays chosen
        QCOMPARE(field->text(), QStringLiteral("510"));
        m_grid->setCurrentIndex(m_grid->model()->index(0, 0));
        QCOMPARE(field->text(), QStringLiteral("500"));

        field->setText(QStringLiteral("0,5"));
        button->click();
        const QList<MessageBox::Shown> shown = MessageBox::takeShown();
        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown[0].caption, QStringLiteral("Ошибка ввода данных"));
        QCOMPARE(NominalStore(m_db->folder).load().at(QStringLiteral("A1")), 500);

        field->clear();
        button->click();
        QTRY_VERIFY(NominalStore(m_db->folder).load().count(QStringLiteral("A1")) == 0);
        QTRY_COMPARE(cellText(0, verdict), QString());
    }

    // The grid opens on the figures read at a glance; "Столбцы" adds the others, and the choice
    // is kept for the next start; the group column comes with a grouping.
    void columnChooser()
    {
        QTemporaryDir settingsDir;
        appContext().settings = std::make_unique<AppSettings>(settingsDir.filePath(QStringLiteral("Settings.ini")));
        makePanel();
        const QStringList glance{QStringLiteral("Код товара"),
                                 QStringLiteral("Наименование товара"),
                                 QStringLiteral("Количество, шт."),
                                 QStringLiteral("Средний вес, г"),
                                 QStringLiteral("Ст. отклонение, г"),
                                 QStringLiteral("Номинал Qn, г"),
                                 QStringLiteral("T1, г"),
                                 QStringLiteral("T2, г"),
                                 QStringLiteral("Ниже T1, %"),
                                 QStringLiteral("Ниже T2, шт."),
                                 QStringLiteral("Вывод")};
        QCOMPARE(shownTitles(), glance);

        auto *menu = m_panel->findChild<QMenu *>(QStringLiteral("StatisticsColumnsMenu"));
        QVERIFY(menu);
        QAction *cpk = nullptr;
        for (QAction *action : menu->actions())
            if (action->text() == QLatin1String("Cpk"))
                cpk = action;
        QVERIFY(cpk && cpk->isCheckable() && !cpk->isChecked());
        cpk->trigger();
        QVERIFY(shownTitles().contains(QStringLiteral("Cpk")));

        auto *grouping = m_panel->findChild<QComboBox *>(QStringLiteral("StatisticsGroupingBox"));
        grouping->setCurrentIndex(int(StatisticsGrouping::GoodsAndHour));
        QVERIFY(shownTitles().contains(QStringLiteral("Группа")));
        grouping->setCurrentIndex(int(StatisticsGrouping::Goods));
        QVERIFY(!shownTitles().contains(QStringLiteral("Группа")));

        // The next panel of that name opens with the same columns.
        m_panel.reset();
        makePanel();
        QStringList withCpk = glance;
        withCpk.insert(withCpk.size() - 1, QStringLiteral("Cpk"));
        QCOMPARE(shownTitles(), withCpk);
        auto *reset = m_panel->findChild<QAction *>(QStringLiteral("StatisticsGlanceColumnsAction"));
        QVERIFY(reset);
        reset->trigger();
        QCOMPARE(shownTitles(), glance);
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
        // Thinned to the plot's pixel columns: a stroke (least, greatest) per column at most.
        QVERIFY(weights->count() <= 2 * m_panel->findChild<QWidget *>(QStringLiteral("StatisticsRunChart"))->width());
        names.clear();
        for (QAbstractSeries *series : m_panel->runChart()->series())
            names << series->name();
        QCOMPARE(names, QStringList({QStringLiteral("Вес"), QStringLiteral("Среднее"), QStringLiteral("T2"),
                                     QStringLiteral("T1"), QStringLiteral("Qn"), QStringLiteral("Мин."),
                                     QStringLiteral("Макс.")}));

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
        // The journal's period, first to last registration.
        QVERIFY2(sheet.text(2, 1).startsWith(
                     QStringLiteral("Период: с 05.03.2024 10:00:00 по 05.03.2024 10:19:00; По товарам; весы: <Все>")),
                 qPrintable(sheet.text(2, 1)));
        const XlsxInspect look(xlsx);
        QCOMPARE(look.frozenRows, 5);
        QCOMPARE(StatisticsColumnCount(), 27);
        QCOMPARE(look.autoFilter, QStringLiteral("A5:AA7")); // the titles and both goods, not the end line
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
