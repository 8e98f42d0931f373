#pragma once

#include "journal/Statistics.h"

#include <QSqlDatabase>
#include <QWidget>

#include <functional>
#include <optional>

class QChart;
class QChartView;
class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QSplitter;
class QTableView;
class QTimer;
class QToolButton;
class StatisticsModel;

// The statistics sub-page ("Статистика") of the reports: a grid of the quality figures per goods
// (and per scale, operator or batch when chosen) with the verdict coloured, the nominal of the
// chosen goods in a field of its own (and in its grid cell), and under the grid, in a split the
// user can move, a histogram and a run chart of that goods. The grid shows what a quality manager
// reads at a glance; the other columns are chosen in "Столбцы". Self-contained: it needs the
// database connection and the data folder, and is refreshed after each import. The columns and
// the split are kept per panel name (objectName) in the mode's settings.
class StatisticsPanel : public QWidget
{
    Q_OBJECT
public:
    StatisticsPanel(QSqlDatabase db, QString dataFolder, QWidget *parent = nullptr);
    ~StatisticsPanel() override;

    // The window's progress panel for the pass over the journal; silent when none is given.
    void setProgress(Progress *progress);
    // Where the figures come from when not from the journal's rows: a source gives the result
    // for the options, or nothing to have them computed from the rows (the archive's summaries
    // serve every grouping but the operator's; its charts show the goods hour by hour).
    using StatisticsSource = std::function<std::optional<StatisticsResult>(const StatisticsOptions &)>;
    void setStatisticsSource(StatisticsSource source);
    // The period the figures cover, as the page and the saved files name it ("с … по …"); by
    // default the first and last dated registration of the result.
    using PeriodText = std::function<QString()>;
    void setPeriodText(PeriodText period);

    const StatisticsResult &result() const;
    StatisticsModel *model() const { return m_model; }
    QChart *histogramChart() const { return m_histogram; }
    QChart *runChart() const { return m_run; }
    // The goods whose charts are shown, -1 for none.
    int chartedGoods() const { return m_chartedGoods; }
    // "с 05.03.2024 10:00:00 по 05.03.2024 18:30:00", empty without dated registrations.
    QString periodText() const;

public slots:
    // Re-reads the journal, the filter lists and the nominals (after an import).
    void refresh();
    void saveWorkbook();
    void savePdf();

protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWidget *buildGoodsBar();
    void buildColumnMenu();
    void fillFilters();
    void recompute();
    void showCharts();
    void showChosenGoods();
    void applyColumns();
    void restoreView();
    void keepChartsThird();
    void nominalEdited(const QString &code, std::optional<qint64> nominal);
    void SetNominalButtonClick();
    // The nominals; a nominals file that cannot be read is said once per kind of trouble, and the
    // statistics go on without them.
    NominalMap loadNominals();
    StatisticsOptions options() const;
    QString subjectText() const;
    QString stateName(const char *part) const;
    // Runs an action; an error ends it and is shown with its own text.
    void guarded(const std::function<void()> &action);

    QSqlDatabase m_db;
    QString m_dataFolder;
    Progress *m_progress = nullptr;
    StatisticsSource m_source;
    PeriodText m_periodSource;
    QComboBox *m_grouping = nullptr;
    QComboBox *m_scales = nullptr;
    QComboBox *m_operators = nullptr;
    QToolButton *m_columnsButton = nullptr;
    QMenu *m_columnsMenu = nullptr;
    QLabel *m_apart = nullptr;
    QLabel *m_goodsLabel = nullptr;
    QLabel *m_periodLabel = nullptr;
    QLineEdit *m_nominal = nullptr;
    QPushButton *m_setNominal = nullptr;
    QPushButton *m_saveExcel = nullptr;
    QPushButton *m_savePdf = nullptr;
    QSplitter *m_splitter = nullptr;
    QTableView *m_grid = nullptr;
    StatisticsModel *m_model = nullptr;
    QWidget *m_charts = nullptr;
    QChart *m_histogram = nullptr;
    QChart *m_run = nullptr;
    QChartView *m_histogramView = nullptr;
    QChartView *m_runView = nullptr;
    QTimer *m_redrawTimer = nullptr;
    QTimer *m_saveSplitTimer = nullptr;
    std::vector<bool> m_shownColumns; // by model column; the group column follows the grouping
    int m_chartedGoods = -1;
    bool m_filling = false;
    bool m_viewRestored = false;
    QString m_nominalsNotice; // the last trouble with the nominals file that was said
};
