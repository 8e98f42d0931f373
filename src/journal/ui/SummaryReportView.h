#pragma once

#include "base/Progress.h"
#include "journal/SummaryReport.h"

#include <QWidget>

class QComboBox;
class QGroupBox;
class QSqlQueryModel;
class QTableView;
class QTableWidget;

// One summary report as a sub-page of the reports page: the selector of "<Все>" and the
// journal's names, the grid of the report's rows and the line of totals under it, which follows
// the grid's column widths and scrolling. The operator and goods reports are two of these.
class SummaryReportView : public QWidget
{
    Q_OBJECT
public:
    // The object names and texts of one report's controls.
    struct Look {
        QString sheetName;
        QString boxName;
        QString caption;
        QString chooseText;
        QString selectorName;
        QString gridName;
        QString footerName;
    };
    SummaryReportView(SummaryReport report, const Look &look, QWidget *parent);

    SummaryReport report() const { return m_report; }
    // The title the view shows: the caption and the period of the last run.
    QString title() const;
    // The text of the selector: "<Все>", a name, or nothing when nothing is chosen.
    QString chosenName() const;

    // Refills the selector with "<Все>" and the journal's names and chooses "<Все>"; with no
    // names in the journal nothing is chosen.
    void fillChoices(const QSqlDatabase &db);
    // With nothing chosen, chooses "<Все>" (without making the report).
    void chooseAllWhenNone();
    // Makes the report for the chosen name and shows its rows, its totals and then `title`.
    // Whether the report has rows.
    bool run(const QSqlDatabase &db, Progress &progress, const QString &title);

signals:
    // The user chose another name.
    void choiceChanged();

private:
    void syncFooterWidths();
    void setFooter(const QStringList &texts);

    SummaryReport m_report;
    QGroupBox *m_box = nullptr;
    QComboBox *m_selector = nullptr;
    QTableView *m_grid = nullptr;
    QSqlQueryModel *m_model = nullptr;
    QTableWidget *m_footer = nullptr;
    bool m_filling = false;
};

// A report grid of the reports page: whole rows selected, nothing edited, no row numbers.
QTableView *makeReportGrid(QWidget *parent, const QString &name, const QString &accessibleName);
