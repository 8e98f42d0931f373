/*
 * Builds and runs one summary report sub-page. The page holds a selector, a grid fed by a
 * QSqlQueryModel, and a single-row bold footer of totals. The footer copies the grid's column
 * count, widths, hidden columns and horizontal scroll, through the header's resize signal and the
 * scroll bar's value signal. Refilling the selector sets m_filling, so changes made by the code
 * emit no choiceChanged. Only the user's picks emit it. run() makes the report, loads all its
 * rows, sets the titles and hidden columns, and then the footer.
 */
#include "journal/ui/SummaryReportView.h"

#include "base/ui/GridUtil.h"
#include "journal/ReportColumns.h"

#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QScrollBar>
#include <QSqlQueryModel>
#include <QScopeGuard>
#include <QSqlRecord>
#include <QTableView>
#include <QTableWidget>
#include <QVBoxLayout>

QTableView *makeReportGrid(QWidget *parent, const QString &name, const QString &accessibleName)
{
    // Rows are 20 pixels high, which the footer's default row size matches.
    auto *grid = new QTableView(parent);
    grid->setObjectName(name);
    grid->setAccessibleName(accessibleName);
    grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid->verticalHeader()->setDefaultSectionSize(20);
    grid->verticalHeader()->hide();
    return grid;
}

namespace {

QTableWidget *makeFooter(QWidget *parent, const QString &name)
{
    // The footer starts with 9 columns. syncFooterWidths later sets its column count to the
    // model's.
    auto *footer = new QTableWidget(1, 9, parent);
    footer->setObjectName(name);
    footer->setAccessibleName(QStringLiteral("Итого"));
    footer->horizontalHeader()->hide();
    footer->verticalHeader()->hide();
    footer->setEditTriggers(QAbstractItemView::NoEditTriggers);
    footer->setSelectionMode(QAbstractItemView::NoSelection);
    footer->setFocusPolicy(Qt::NoFocus);
    // Its scroll bars are hidden, but the grid still drives its horizontal scroll value.
    footer->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    footer->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    footer->verticalHeader()->setDefaultSectionSize(20);
    // A fixed height of 24 leaves room for the single 20-pixel row.
    footer->setFixedHeight(24);
    QFont bold = footer->font();
    bold.setBold(true);
    footer->setFont(bold);
    return footer;
}

} // namespace

SummaryReportView::SummaryReportView(SummaryReport report, const Look &look, QWidget *parent)
    : QWidget(parent), m_report(report)
{
    setObjectName(look.sheetName);
    auto *sheetLayout = new QVBoxLayout(this);
    sheetLayout->setContentsMargins(0, 0, 0, 0);
    m_box = new QGroupBox(look.caption, this);
    m_box->setObjectName(look.boxName);
    auto *boxLayout = new QVBoxLayout(m_box);
    auto *line = new QHBoxLayout;
    auto *label = new QLabel(look.chooseText, m_box);
    m_selector = new QComboBox(m_box);
    m_selector->setObjectName(look.selectorName);
    m_selector->setAccessibleName(look.chooseText);
    m_selector->setMinimumWidth(300);
    label->setBuddy(m_selector);
    line->addWidget(label);
    line->addWidget(m_selector);
    line->addStretch();
    boxLayout->addLayout(line);
    m_grid = makeReportGrid(m_box, look.gridName, look.caption);
    m_model = new QSqlQueryModel(this);
    m_grid->setModel(m_model);
    // The grid stays disabled until a run finds rows.
    m_grid->setEnabled(false);
    boxLayout->addWidget(m_grid);
    m_footer = makeFooter(m_box, look.footerName);
    boxLayout->addWidget(m_footer);
    sheetLayout->addWidget(m_box);

    connect(m_grid->horizontalHeader(), &QHeaderView::sectionResized, this, &SummaryReportView::syncFooterWidths);
    // Scrolling the grid sideways moves the footer by the same amount, so the totals stay under
    // their columns.
    connect(m_grid->horizontalScrollBar(), &QScrollBar::valueChanged, m_footer->horizontalScrollBar(),
            &QScrollBar::setValue);
    // Changes made while filling are silent. Only the user's choice reaches choiceChanged.
    connect(m_selector, &QComboBox::currentIndexChanged, this, [this] {
        if (!m_filling)
            emit choiceChanged();
    });
}

QString SummaryReportView::title() const
{
    return m_box->title();
}

QString SummaryReportView::chosenName() const
{
    return m_selector->currentText();
}

void SummaryReportView::fillChoices(const QSqlDatabase &db)
{
    m_filling = true;
    // The guard clears m_filling even if reading the names throws.
    const auto done = qScopeGuard([this] { m_filling = false; });
    m_selector->clear();
    m_selector->addItem(kAllChoice);
    // Adding the first item to an empty combo box selects it. Resetting to -1 keeps anything from
    // being chosen while the names are added.
    m_selector->setCurrentIndex(-1);
    const QStringList names = SummaryReportChoices(db, m_report);
    m_selector->addItems(names);
    // With no name in the journal nothing is chosen; the report then chooses "<Все>" itself.
    m_selector->setCurrentIndex(names.isEmpty() ? -1 : 0);
}

void SummaryReportView::chooseAllWhenNone()
{
    // Nothing is done when a choice exists or when the selector holds no items.
    if (!m_selector->currentText().isEmpty() || m_selector->count() == 0)
        return;
    m_filling = true;
    m_selector->setCurrentIndex(0);
    m_filling = false;
}

bool SummaryReportView::run(const QSqlDatabase &db, Progress &progress, const QString &title)
{
    // The report is built for the selector's current text, which may be "<Все>" or a name.
    const ReportTotals totals = MakeSummaryReport(db, m_report, m_selector->currentText(), progress);
    m_model->setQuery(SummaryReportRows(db, m_report));
    // Fetching every row lets rowCount() count the whole result, not just the first batch.
    while (m_model->canFetchMore())
        m_model->fetchMore();
    const QStringList titles = ReportColumnTitles(m_report == SummaryReport::Goods);
    for (int c = 0; c < titles.size(); ++c)
        m_model->setHeaderData(c, Qt::Horizontal, titles.at(c));
    for (const QString &hidden : SummaryReportHiddenColumns())
        m_grid->setColumnHidden(m_model->record().indexOf(hidden), true);
    // The name (goods or operator) takes the width the figures leave.
    FitColumnsToContents(m_grid, 1);

    const ReportFooter footer = footerTexts(totals);
    // Syncing first gives the footer the model's column count, which setFooter then fills.
    syncFooterWidths();
    // The texts follow the grid's columns: the caption goes in column 1, the weight sum in 2, the
    // quantity in 3 and the hours in 7. The rest stay blank.
    setFooter({QString(), footer.caption, footer.sumWeight, footer.quantity, QString(), QString(), QString(),
               footer.sumHours, QString()});
    const bool rows = m_model->rowCount() > 0;
    m_grid->setEnabled(rows);
    m_box->setTitle(title);
    return rows;
}

void SummaryReportView::setFooter(const QStringList &texts)
{
    // Items are created on first use. A column past the end of the list gets an empty text.
    for (int c = 0; c < m_footer->columnCount(); ++c) {
        QTableWidgetItem *item = m_footer->item(0, c);
        if (!item) {
            item = new QTableWidgetItem;
            m_footer->setItem(0, c, item);
        }
        item->setText(c < texts.size() ? texts.at(c) : QString());
    }
}

void SummaryReportView::syncFooterWidths()
{
    const int columns = m_model->columnCount();
    // The footer columns are changed only when their count differs from the model's.
    if (m_footer->columnCount() != columns)
        m_footer->setColumnCount(columns);
    for (int c = 0; c < columns; ++c) {
        m_footer->setColumnWidth(c, m_grid->columnWidth(c));
        m_footer->setColumnHidden(c, m_grid->isColumnHidden(c));
    }
}
