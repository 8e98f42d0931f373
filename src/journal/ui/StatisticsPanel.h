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
class QPushButton;
class QTableView;
class StatisticsModel;

// The statistics sub-page ("Статистика") of the reports: a grid of the quality figures per goods
// (and per scale, operator or hour when chosen), the verdict coloured, the nominal quantity edited
// in the grid, and for the goods of the current row a histogram and a run chart. Self-contained:
// it needs the database connection and the data folder, and is refreshed after each import.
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
    // serve every grouping but the operator's, and no charts).
    using StatisticsSource = std::function<std::optional<StatisticsResult>(const StatisticsOptions &)>;
    void setStatisticsSource(StatisticsSource source);

    const StatisticsResult &result() const;
    StatisticsModel *model() const { return m_model; }
    QChart *histogramChart() const { return m_histogram; }
    QChart *runChart() const { return m_run; }
    // The goods whose charts are shown, -1 for none.
    int chartedGoods() const { return m_chartedGoods; }

public slots:
    // Re-reads the journal, the filter lists and the nominals (after an import).
    void refresh();
    void saveWorkbook();
    void savePdf();

private:
    void fillFilters();
    void recompute();
    void showCharts();
    void nominalEdited(const QString &code, std::optional<qint64> nominal);
    // The nominals; a nominals file that cannot be read is said once per kind of trouble, and the
    // statistics go on without them.
    NominalMap loadNominals();
    StatisticsOptions options() const;
    // Runs an action; an error ends it and is shown with its own text.
    void guarded(const std::function<void()> &action);

    QSqlDatabase m_db;
    QString m_dataFolder;
    Progress *m_progress = nullptr;
    StatisticsSource m_source;
    QComboBox *m_grouping = nullptr;
    QComboBox *m_scales = nullptr;
    QComboBox *m_operators = nullptr;
    QLabel *m_apart = nullptr;
    QPushButton *m_saveExcel = nullptr;
    QPushButton *m_savePdf = nullptr;
    QTableView *m_grid = nullptr;
    StatisticsModel *m_model = nullptr;
    QChart *m_histogram = nullptr;
    QChart *m_run = nullptr;
    QChartView *m_histogramView = nullptr;
    QChartView *m_runView = nullptr;
    int m_chartedGoods = -1;
    bool m_filling = false;
    QString m_nominalsNotice; // the last trouble with the nominals file that was said
};
