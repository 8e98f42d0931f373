#pragma once

#include "base/ui/Page.h"
#include "output/SaveReport.h"
#include "scales/ScalesProbe.h"

#include <QDateTime>

#include <functional>

class JournalGridModel;
class QButtonGroup;
class QGroupBox;
class QLabel;
class QPushButton;
class QStackedWidget;
class QTableView;
class ReportPeriodPanel;
class ReportScalesPanel;
class ScalesTableModel;
class StatisticsPanel;
class SummaryReportView;

// The reports page ("Отчеты"): the scales ticked for the journal download, the period, the
// journal grid, the operator and goods reports and the statistics on sub-pages, and the buttons
// that make the express report and save the journal or a report. The work is done by the journal
// core (download, imports, reports) and the output layer (workbooks, JSON files).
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

    // Test seam: shorter time-outs for the probes and the journal download.
    void setProbeTimeouts(const ProbeTimeouts &timeouts);

    ScalesTableModel *scalesModel() const;
    JournalGridModel *journalModel() const { return m_journalModel; }

public slots:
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
    QWidget *buildJournalSheet();
    QWidget *buildButtonBar();
    void showSummary(SummaryReportView *view, QPushButton *button);
    void runSummary(SummaryReportView *view, QPushButton *button);
    void fillSelector(SummaryReportView *view);
    void enableSaving(bool enabled);
    void saveShown(SaveFormat format);
    bool journalHasRows() const;
    // Runs an action; an error ends it and is shown with its own text.
    void guarded(const std::function<void()> &action);

    ReportScalesPanel *m_scales = nullptr;
    ReportPeriodPanel *m_period = nullptr;

    // Report area.
    QStackedWidget *m_reportPages = nullptr;
    QGroupBox *m_regsBox = nullptr;
    QTableView *m_regsGrid = nullptr;
    JournalGridModel *m_journalModel = nullptr;
    SummaryReportView *m_operatorReport = nullptr;
    SummaryReportView *m_goodsReport = nullptr;
    StatisticsPanel *m_statistics = nullptr;

    // Button bar.
    QWidget *m_buttonBar = nullptr;
    QButtonGroup *m_gotoGroup = nullptr;
    QPushButton *m_gotoGoods = nullptr;
    QPushButton *m_gotoOperators = nullptr;
    QPushButton *m_gotoRegs = nullptr;
    QPushButton *m_gotoStatistics = nullptr;
    QList<QWidget *> m_subPageControls; // hidden in the journal-download mode
    QPushButton *m_makeExpress = nullptr;
    QLabel *m_recordCount = nullptr;
    QPushButton *m_saveExcel = nullptr;
    QPushButton *m_saveJson = nullptr;

    bool m_busy = false; // a long operation of the page runs
};
