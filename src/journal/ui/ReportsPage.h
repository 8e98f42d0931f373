#pragma once

#include "base/ui/Page.h"
#include "output/JsonExport.h"
#include "scales/ScalesProbe.h"

#include <QDateTime>

#include <functional>

class JournalGridModel;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class DateField;
class QGroupBox;
class QLabel;
class QPushButton;
class QSqlQueryModel;
class QStackedWidget;
class QTableView;
class QTableWidget;
class QTimeEdit;
class QToolButton;
class ScalesEditPanel;
class ScalesListPanel;
class ScalesTableModel;
class StatisticsPanel;

// The reports page ("Отчеты"): the scales ticked for the journal download, the period, the
// journal grid and the operator and goods reports on three sub-pages, and the buttons that make
// the express report and save the journal or a report. The work is done by the journal core
// (download, imports, reports) and the output layer (workbooks, JSON files).
class ReportsPage : public Page
{
    Q_OBJECT
public:
    explicit ReportsPage(PageHost *host);

    void startup() override;
    void applyWorkMode(WorkMode mode) override;
    void pageEntered() override;

    // The sub-pages of the report area.
    enum SubPage { RegsSheet, OperatorsSheet, GoodsSheet };
    SubPage currentSubPage() const;

    // The period controls as one start and one end moment.
    QDateTime periodStart() const;
    QDateTime periodEnd() const;
    void setPeriod(const QDateTime &start, const QDateTime &end);

    // Refill the report selectors from the lists of the last import.
    void FillReportOperatorBox();
    void FillReportGoodsBox();
    // After an import: the journal view, the counter and the selectors (goods, then operators).
    void journalImported();
    // Re-reads the journal grid.
    void refreshJournalView();

    void SaveReport(SaveFormat format, ReportKind kind);

    // Enables or disables "Найти", "Добавить", "Удалить", "Обновить", the period panel and the list.
    void SetReportsScalesEnabled(bool enabled);
    // Asks every registered scale for its information, the spinner on the list meanwhile.
    void CheckScalesConnection();

    // Test seam: shorter time-outs for the probes and the journal download.
    void setProbeTimeouts(const ProbeTimeouts &timeouts);

    ScalesTableModel *scalesModel() const { return m_scalesModel; }
    JournalGridModel *journalModel() const { return m_journalModel; }

public slots:
    void ReportDeleteScalesButtonClick();
    void ReportAddScalesButtonClick();
    void ReportRefreshScalesButtonClick() { CheckScalesConnection(); }
    void ReportSearchScalesButtonClick();
    void ReportScalesSelectGridDblClick(const QModelIndex &index);
    void DownloadReportButtonClick();
    void ReportGotoRegsButtonClick();
    void ReportGotoOperatorsButtonClick();
    void ReportGotoGoodsButtonClick();
    void ReportSelectOperatorBoxChange();
    void ReportSelectGoodsBoxChange();
    void ReportMakeExpressButtonClick();
    void ReportSaveToExcelButtonClick();
    void ReportSaveToJsonButtonClick();

private:
    QWidget *buildToolBar();
    QWidget *buildLoadPanel();
    QWidget *buildReportArea();
    QWidget *buildButtonBar();
    void reloadScales(qint64 keepId = 0);
    void selectScalesRow(int row);
    void updateScalesState();
    void runOperatorReport();
    void runGoodsReport();
    void setFooter(QTableWidget *footer, const QStringList &texts);
    void syncFooterWidths(QTableView *grid, QTableWidget *footer);
    bool journalHasRows() const;
    QString periodCaption(const QString &what, bool withTimes) const;
    QString shownDate(const DateField *edit) const;
    // Runs an action; an error ends it and is shown with its own text.
    void guarded(const std::function<void()> &action);

    // Tool bar and scales list.
    QToolButton *m_delete = nullptr;
    QToolButton *m_add = nullptr;
    QToolButton *m_refresh = nullptr;
    QToolButton *m_search = nullptr;
    QToolButton *m_help = nullptr;
    QLabel *m_operation = nullptr;
    QCheckBox *m_titleCheck = nullptr;
    QTableView *m_scalesGrid = nullptr;
    ScalesTableModel *m_scalesModel = nullptr;
    ScalesEditPanel *m_editor = nullptr;
    ScalesListPanel *m_scalesList = nullptr;

    // Period and download.
    QWidget *m_loadPanel = nullptr;
    DateField *m_startDate = nullptr;
    QTimeEdit *m_startTime = nullptr;
    DateField *m_endDate = nullptr;
    QTimeEdit *m_endTime = nullptr;
    QPushButton *m_download = nullptr;

    // Report area.
    QStackedWidget *m_reportPages = nullptr;
    QGroupBox *m_regsBox = nullptr;
    QTableView *m_regsGrid = nullptr;
    JournalGridModel *m_journalModel = nullptr;
    QGroupBox *m_operatorBox = nullptr;
    QComboBox *m_selectOperator = nullptr;
    QTableView *m_operatorGrid = nullptr;
    QSqlQueryModel *m_operatorModel = nullptr;
    QTableWidget *m_operatorFooter = nullptr;
    QGroupBox *m_goodsBox = nullptr;
    QComboBox *m_selectGoods = nullptr;
    QTableView *m_goodsGrid = nullptr;
    QSqlQueryModel *m_goodsModel = nullptr;
    QTableWidget *m_goodsFooter = nullptr;

    // Button bar.
    QWidget *m_buttonBar = nullptr;
    QButtonGroup *m_gotoGroup = nullptr;
    QPushButton *m_gotoGoods = nullptr;
    QPushButton *m_gotoOperators = nullptr;
    QPushButton *m_gotoRegs = nullptr;
    QPushButton *m_gotoStatistics = nullptr;
    StatisticsPanel *m_statistics = nullptr;
    QWidget *m_spacer22 = nullptr;
    QWidget *m_spacer25 = nullptr;
    QWidget *m_spacer26 = nullptr;
    QPushButton *m_makeExpress = nullptr;
    QLabel *m_recordCount = nullptr;
    QPushButton *m_saveExcel = nullptr;
    QPushButton *m_saveJson = nullptr;

    ProbeTimeouts m_timeouts;
    bool m_checking = false;
    bool m_fillingSelectors = false;
    bool m_busy = false; // a long operation of the page runs
};
