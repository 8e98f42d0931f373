/*
 * Runs the statistics page: three selectors (grouping, scales, operator), a grid of figures over a
 * `StatisticsModel`, a bar for the chosen goods' nominal, the histogram and run charts of the
 * chosen row, and Excel and PDF export. `refresh` refills the selectors from the journal and then
 * calls `recompute`. `recompute` loads the nominals, takes a result from the optional source or
 * from `ComputeStatistics`, resets the model and selects the previous goods and group again, then
 * updates the labels, columns and charts. A nominal typed in the grid or in the bar goes through
 * `nominalEdited`, which stores it and schedules a `recompute` on the next event-loop turn.
 * `m_filling` keeps selector changes made during a refill from recomputing, and the saved columns
 * and split are restored once, on first show.
 */
#include "journal/ui/StatisticsPanel.h"

#include "archive/WorkstationArchive.h"
#include "base/Clock.h"
#include "base/Error.h"
#include "base/UserFormat.h"
#include "base/ui/GridUtil.h"
#include "base/ui/MessageBox.h"
#include "base/ui/ViewState.h"
#include "db/Statement.h"
#include "journal/JournalText.h"
#include "journal/ui/StatisticsCharts.h"
#include "journal/ui/StatisticsPdf.h"
#include "output/ExportAudit.h"
#include "output/StatisticsSpreadsheet.h"

#include <QAbstractTableModel>
#include <QChart>
#include <QChartView>
#include <QComboBox>
#include <QDateTime>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QResizeEvent>
#include <QPushButton>
#include <QSplitter>
#include <QSqlQuery>
#include <QTableView>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <functional>

namespace {

// First item of both filter boxes; its data is an empty string, which `options()` hands on as the
// scales or operator code.
const QString kAll = QStringLiteral("<Все>");
// Shown when `ReadNominalText` rejects the text, from the grid editor and from the goods bar
// alike.
const QString kNominalRule = QStringLiteral("Номинал — целое число граммов больше нуля (например, 500), "
                                            "или пусто, чтобы убрать номинал.");
// Text columns (the goods' name, the group) are cut at this width and shown whole in a tooltip:
// the figures and the verdict must stay on screen.
constexpr int kTextColumnWidth = 220;

// A `NoNominal` verdict, or any value not listed, gives an invalid colour; `data()` turns that
// into a null variant, so the cell keeps the view's default background.
QColor verdictColour(Verdict verdict)
{
    switch (verdict) {
    case Verdict::Passed:
        return QColor(192, 220, 192); // light green, as a weight within limits
    case Verdict::Failed:
        return QColor(252, 224, 216); // light red
    case Verdict::OutsideTable:
        return QColor(250, 240, 200); // light yellow: no judgement possible
    case Verdict::NoNominal:
        break;
    }
    return QColor();
}

} // namespace

// The grid's rows over the last result; the nominal column is editable.
class StatisticsModel : public QAbstractTableModel
{
public:
    using NominalEdited = std::function<void(const QString &code, std::optional<qint64> nominal)>;

    // The callback gets each accepted nominal; the model never writes it into its own result,
    // which changes only through `setResult`.
    StatisticsModel(QObject *parent, NominalEdited edited) : QAbstractTableModel(parent), m_edited(std::move(edited)) {}

    // The replacement is wrapped in a model reset, so every index and the grid's current row are
    // dropped; `recompute` saves what it needs to reselect before calling this.
    void setResult(StatisticsResult result)
    {
        beginResetModel();
        m_result = std::move(result);
        endResetModel();
    }
    const StatisticsResult &result() const { return m_result; }

    // A flat table: an index with a valid parent has no children.
    int rowCount(const QModelIndex &parent = {}) const override
    {
        return parent.isValid() ? 0 : int(m_result.rows.size());
    }
    int columnCount(const QModelIndex &parent = {}) const override
    {
        return parent.isValid() ? 0 : StatisticsColumnCount();
    }

    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        // Titles on two lines ("Средний вес," over "г"): the columns need only their figures' width.
        if (orientation == Qt::Horizontal && role == Qt::DisplayRole)
            return StatisticsColumnTitle(section).replace(QStringLiteral(", "), QStringLiteral(",\n"));
        // The tooltip keeps the title on one line, as the column menu and the saved column list
        // use it.
        if (orientation == Qt::Horizontal && role == Qt::ToolTipRole)
            return StatisticsColumnTitle(section);
        return QAbstractTableModel::headerData(section, orientation, role);
    }

    // Only the nominal column is editable, so the grid's "any key pressed" trigger opens an editor
    // there alone.
    Qt::ItemFlags flags(const QModelIndex &index) const override
    {
        Qt::ItemFlags f = QAbstractTableModel::flags(index);
        if (index.column() == StatisticsNominalColumn())
            f |= Qt::ItemIsEditable;
        return f;
    }

    // Roles are checked in order: verdict background, nominal tooltip, tooltips of text cells (how
    // a text cut at `kTextColumnWidth` is read whole), alignment (text left, figures right), then
    // display and edit text. A figure with two decimals, say 1234.5, becomes "1234.50", and the
    // point is replaced by the user's decimal separator, for example "1234,50".
    QVariant data(const QModelIndex &index, int role) const override
    {
        // Guards against an index that outlived a reset of the rows.
        if (!index.isValid() || index.row() >= rowCount())
            return QVariant();
        const StatisticsRow &row = m_result.rows[size_t(index.row())];
        const int column = index.column();
        if (role == Qt::BackgroundRole && column == StatisticsVerdictColumn()) {
            const QColor colour = verdictColour(row.verdict);
            return colour.isValid() ? QVariant(colour) : QVariant();
        }
        if (role == Qt::ToolTipRole && column == StatisticsNominalColumn())
            return QStringLiteral("Номинальное количество товара в граммах; пусто — без оценки");
        if (role == Qt::ToolTipRole) {
            const QVariant value = StatisticsCell(m_result, row, column);
            return value.typeId() == QMetaType::QString ? value : QVariant();
        }
        if (role == Qt::TextAlignmentRole) {
            const QVariant value = StatisticsCell(m_result, row, column);
            return value.typeId() == QMetaType::QString ? QVariant(Qt::AlignLeft | Qt::AlignVCenter)
                                                        : QVariant(Qt::AlignRight | Qt::AlignVCenter);
        }
        if (role != Qt::DisplayRole && role != Qt::EditRole)
            return QVariant();
        const QVariant value = StatisticsCell(m_result, row, column);
        // A null cell shows as an empty string; text cells pass through unformatted.
        if (value.isNull() || value.typeId() == QMetaType::QString)
            return value.isNull() ? QString() : value;
        const int decimals = StatisticsColumnDecimals(column);
        // Whole-number columns go through `toLongLong`, so no decimal part is shown.
        if (decimals == 0)
            return QString::number(value.toLongLong());
        QString text = QString::number(value.toDouble(), 'f', decimals);
        text.replace(QLatin1Char('.'), userFormat().decimalSeparator);
        return text;
    }

    // Any other role or column, or a row past the end, is refused. An unreadable nominal shows the
    // rule without a parent window and refuses the edit; an accepted one goes to the callback, and
    // the cell shows the new value only after the next recompute.
    bool setData(const QModelIndex &index, const QVariant &value, int role) override
    {
        if (role != Qt::EditRole || index.column() != StatisticsNominalColumn() || index.row() >= rowCount())
            return false;
        std::optional<qint64> nominal;
        if (!ReadNominalText(value.toString(), &nominal)) {
            MessageBox::error(nullptr, QStringLiteral("Ошибка ввода данных"), kNominalRule);
            return false;
        }
        const StatisticsRow &row = m_result.rows[size_t(index.row())];
        // `row.goods` indexes the result's goods list; the nominal is stored by goods code, so it
        // applies to every row of that goods.
        m_edited(m_result.goods[size_t(row.goods)].code, nominal);
        return true;
    }

private:
    StatisticsResult m_result;
    NominalEdited m_edited;
};

// Builds, top to bottom: the selector line, the goods bar, a vertical splitter with the grid over
// the charts, and the hidden "apart" label. The order matters. The goods bar must exist before its
// button and edit are connected, `m_columnsButton` before `buildColumnMenu`, `m_shownColumns`
// before the menu and `applyColumns`, and the grid's model before its selection model is
// connected.
StatisticsPanel::StatisticsPanel(QSqlDatabase db, QString dataFolder, QWidget *parent)
    : QWidget(parent), m_db(std::move(db)), m_dataFolder(std::move(dataFolder))
{
    setObjectName(QStringLiteral("StatisticsPanel"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);

    auto *line = new QHBoxLayout;
    // Each selector gets a buddy label for its keyboard mnemonic and an accessible name equal to
    // its caption.
    auto addSelector = [&](const QString &caption, const QString &name) {
        auto *label = new QLabel(caption, this);
        auto *box = new QComboBox(this);
        box->setObjectName(name);
        box->setAccessibleName(caption);
        box->setSizeAdjustPolicy(QComboBox::AdjustToContents);
        label->setBuddy(box);
        line->addWidget(label);
        line->addWidget(box);
        return box;
    };
    m_grouping = addSelector(QStringLiteral("Группировка:"), QStringLiteral("StatisticsGroupingBox"));
    // `options()` and `applyColumns` cast the current index straight to `StatisticsGrouping`, so
    // these items must follow the enum's order, with "by goods" first as `Goods`.
    m_grouping->addItems({QStringLiteral("По товарам"), QStringLiteral("По товарам и весам"),
                          QStringLiteral("По товарам и операторам"), QStringLiteral("По товарам и часам"),
                          QStringLiteral("По товарам и сменам"), QStringLiteral("По товарам и дням")});
    m_scales = addSelector(QStringLiteral("Весы:"), QStringLiteral("StatisticsScalesBox"));
    m_operators = addSelector(QStringLiteral("Оператор:"), QStringLiteral("StatisticsOperatorBox"));
    line->addStretch();
    m_columnsButton = new QToolButton(this);
    m_columnsButton->setObjectName(QStringLiteral("StatisticsColumnsButton"));
    m_columnsButton->setText(QStringLiteral("Столбцы"));
    m_columnsButton->setToolTip(QStringLiteral("Выбрать столбцы таблицы статистики"));
    m_columnsButton->setPopupMode(QToolButton::InstantPopup);
    m_columnsButton->setToolButtonStyle(Qt::ToolButtonTextOnly);
    line->addWidget(m_columnsButton);
    m_saveExcel = new QPushButton(QStringLiteral("Сохранить в файл Excel"), this);
    m_saveExcel->setObjectName(QStringLiteral("StatisticsSaveExcelButton"));
    m_saveExcel->setToolTip(QStringLiteral("Сохранить таблицу статистики в файл Excel"));
    m_savePdf = new QPushButton(QStringLiteral("Сохранить в файл PDF"), this);
    m_savePdf->setObjectName(QStringLiteral("StatisticsSavePdfButton"));
    m_savePdf->setToolTip(QStringLiteral("Сохранить по странице на товар: показатели и оба графика"));
    line->addWidget(m_saveExcel);
    line->addWidget(m_savePdf);
    layout->addLayout(line);
    layout->addWidget(buildGoodsBar());

    m_splitter = new QSplitter(Qt::Vertical, this);
    m_splitter->setObjectName(QStringLiteral("StatisticsSplitter"));
    m_splitter->setChildrenCollapsible(false);
    // The grid's nominal edits take the same path as the goods bar's.
    m_model = new StatisticsModel(this, [this](const QString &code, std::optional<qint64> nominal) {
        nominalEdited(code, nominal);
    });
    m_grid = new QTableView(m_splitter);
    m_grid->setObjectName(QStringLiteral("StatisticsGrid"));
    m_grid->setAccessibleName(QStringLiteral("Статистика по товарам"));
    m_grid->setModel(m_model);
    m_grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_grid->setSelectionMode(QAbstractItemView::SingleSelection);
    m_grid->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed
                            | QAbstractItemView::AnyKeyPressed);
    m_grid->setTextElideMode(Qt::ElideRight);
    m_grid->setWordWrap(false);
    m_grid->verticalHeader()->setDefaultSectionSize(22);
    m_grid->verticalHeader()->setVisible(false);
    // The last section stretches; the verdict comes last and takes the width left over.
    m_grid->horizontalHeader()->setStretchLastSection(true);
    m_grid->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    m_grid->setMinimumHeight(90);
    m_splitter->addWidget(m_grid);

    m_charts = new QWidget(m_splitter);
    m_charts->setObjectName(QStringLiteral("StatisticsCharts"));
    auto *chartsLayout = new QHBoxLayout(m_charts);
    chartsLayout->setContentsMargins(0, 0, 0, 0);
    // The views do not keep these first charts: `showCharts` swaps both for fresh ones and deletes
    // these.
    m_histogram = new QChart;
    m_histogramView = new QChartView(m_histogram, m_charts);
    m_histogramView->setObjectName(QStringLiteral("StatisticsHistogramChart"));
    m_histogramView->setAccessibleName(QStringLiteral("Распределение веса нетто"));
    m_histogramView->setRenderHint(QPainter::Antialiasing);
    m_run = new QChart;
    m_runView = new QChartView(m_run, m_charts);
    m_runView->setObjectName(QStringLiteral("StatisticsRunChart"));
    m_runView->setAccessibleName(QStringLiteral("Вес нетто по времени"));
    // The panel filters both views' events so that a resize restarts the redraw timer.
    for (QChartView *view : {m_histogramView, m_runView}) {
        view->setMinimumHeight(120);
        view->installEventFilter(this);
        chartsLayout->addWidget(view);
    }
    m_splitter->addWidget(m_charts);
    // Equal stretch: extra height is shared evenly between grid and charts.
    m_splitter->setStretchFactor(0, 1);
    m_splitter->setStretchFactor(1, 1);
    layout->addWidget(m_splitter, 1);

    m_apart = new QLabel(this);
    m_apart->setObjectName(QStringLiteral("StatisticsApartLabel"));
    m_apart->hide();
    layout->addWidget(m_apart);

    // Starts from the at-glance set of columns; `restoreView` may replace it with the saved titles
    // on first show.
    m_shownColumns.assign(size_t(StatisticsColumnCount()), false);
    for (int c = 0; c < StatisticsColumnCount(); ++c)
        m_shownColumns[size_t(c)] = StatisticsColumnAtGlance(c);
    buildColumnMenu();

    // The run chart has a column per pixel: it is drawn again once a resize has settled.
    m_redrawTimer = new QTimer(this);
    // Single-shot and restarted by each resize, so the charts are redrawn only after 120 ms with
    // no further resize.
    m_redrawTimer->setSingleShot(true);
    m_redrawTimer->setInterval(120);
    connect(m_redrawTimer, &QTimer::timeout, this, [this] { showCharts(); });
    // Saving the split is held back the same way, so dragging the handle writes the state once it
    // stops for 400 ms.
    m_saveSplitTimer = new QTimer(this);
    m_saveSplitTimer->setSingleShot(true);
    m_saveSplitTimer->setInterval(400);
    connect(m_saveSplitTimer, &QTimer::timeout, this,
            [this] { SaveViewState(stateName("Split"), m_splitter->saveState()); });
    // The third is enforced before the save is scheduled, and the timer reads the sizes when it
    // fires, so the enforced sizes are the ones saved.
    connect(m_splitter, &QSplitter::splitterMoved, this, [this] {
        keepChartsThird();
        m_saveSplitTimer->start();
    });

    // `fillFilters` clears and refills both boxes, which changes their index several times;
    // `m_filling` keeps those changes from each starting a recompute.
    auto changed = [this] {
        if (!m_filling)
            guarded([this] { recompute(); });
    };
    connect(m_grouping, &QComboBox::currentIndexChanged, this, changed);
    connect(m_scales, &QComboBox::currentIndexChanged, this, changed);
    connect(m_operators, &QComboBox::currentIndexChanged, this, changed);
    // Also fires when `recompute` selects a row; `recompute` then calls both functions itself,
    // which covers the case of no row being selected.
    connect(m_grid->selectionModel(), &QItemSelectionModel::currentRowChanged, this, [this] {
        showChosenGoods();
        showCharts();
    });
    connect(m_saveExcel, &QPushButton::clicked, this, &StatisticsPanel::saveWorkbook);
    connect(m_savePdf, &QPushButton::clicked, this, &StatisticsPanel::savePdf);
    connect(m_setNominal, &QPushButton::clicked, this, &StatisticsPanel::SetNominalButtonClick);
    connect(m_nominal, &QLineEdit::returnPressed, this, &StatisticsPanel::SetNominalButtonClick);
    // Export stays off until a result with at least one row is shown.
    m_saveExcel->setEnabled(false);
    m_savePdf->setEnabled(false);
    // Before any result, this sets the default column widths and shows "no goods chosen" in the
    // bar.
    applyColumns();
    showChosenGoods();
}

// Lays out the goods name, the nominal field and its button, and the period label. With an ignored
// horizontal size policy, a long goods name is cut rather than widening the bar; the full name is
// in the tooltip.
QWidget *StatisticsPanel::buildGoodsBar()
{
    auto *bar = new QWidget(this);
    auto *line = new QHBoxLayout(bar);
    line->setContentsMargins(0, 0, 0, 0);
    m_goodsLabel = new QLabel(bar);
    m_goodsLabel->setObjectName(QStringLiteral("StatisticsGoodsLabel"));
    m_goodsLabel->setTextFormat(Qt::PlainText);
    m_goodsLabel->setMinimumWidth(160);
    m_goodsLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    auto *caption = new QLabel(QStringLiteral("Номинал Qn, г:"), bar);
    m_nominal = new QLineEdit(bar);
    m_nominal->setObjectName(QStringLiteral("StatisticsNominalEdit"));
    m_nominal->setAccessibleName(QStringLiteral("Номинал Qn выбранного товара, г"));
    m_nominal->setPlaceholderText(QStringLiteral("не задан"));
    m_nominal->setToolTip(QStringLiteral("Номинальное количество выбранного товара в граммах; пусто — без оценки. "
                                         "Enter или «Задать номинал» сохраняет его."));
    // Seven characters, so at most 9999999 g; the field is as wide as eight digits plus 16 px.
    m_nominal->setMaxLength(7);
    m_nominal->setFixedWidth(m_nominal->fontMetrics().horizontalAdvance(QStringLiteral("10000000")) + 16);
    m_nominal->setAlignment(Qt::AlignRight);
    caption->setBuddy(m_nominal);
    m_setNominal = new QPushButton(QStringLiteral("Задать номинал"), bar);
    m_setNominal->setObjectName(QStringLiteral("StatisticsNominalButton"));
    m_setNominal->setToolTip(QStringLiteral("Сохранить номинал выбранного товара и пересчитать вывод"));
    m_periodLabel = new QLabel(bar);
    m_periodLabel->setObjectName(QStringLiteral("StatisticsPeriodLabel"));
    m_periodLabel->setTextFormat(Qt::PlainText);
    line->addWidget(m_goodsLabel, 1);
    line->addWidget(caption);
    line->addWidget(m_nominal);
    line->addWidget(m_setNominal);
    line->addSpacing(16);
    line->addWidget(m_periodLabel);
    return bar;
}

// One checkable action per optional column; column 0, the verdict and the group column are left
// out. Each toggle updates the flag, reapplies the columns and saves the titles of all shown
// columns, so the saved state is keyed by title, not by position.
void StatisticsPanel::buildColumnMenu()
{
    m_columnsMenu = new QMenu(m_columnsButton);
    m_columnsMenu->setObjectName(QStringLiteral("StatisticsColumnsMenu"));
    for (int c = 0; c < StatisticsColumnCount(); ++c) {
        // The goods' code and the verdict are what every row is read for; the group follows
        // the grouping.
        if (c == 0 || c == StatisticsVerdictColumn() || c == StatisticsGroupColumn())
            continue;
        QAction *action = m_columnsMenu->addAction(StatisticsColumnTitle(c));
        action->setCheckable(true);
        action->setData(c);
        // `applyColumns` blocks this action's signals while syncing its check, so this does not
        // run again and save a second time.
        connect(action, &QAction::toggled, this, [this, c](bool shown) {
            m_shownColumns[size_t(c)] = shown;
            applyColumns();
            QStringList titles;
            for (int k = 0; k < StatisticsColumnCount(); ++k)
                if (m_shownColumns[size_t(k)])
                    titles << StatisticsColumnTitle(k);
            SaveViewState(stateName("Columns"), titles);
        });
    }
    m_columnsMenu->addSeparator();
    QAction *glance = m_columnsMenu->addAction(QStringLiteral("Основные столбцы"));
    glance->setObjectName(QStringLiteral("StatisticsGlanceColumnsAction"));
    // Only actions whose checked state actually changes emit `toggled`, so each changed column is
    // applied and saved through its own handler.
    connect(glance, &QAction::triggered, this, [this] {
        for (QAction *action : m_columnsMenu->actions())
            if (action->isCheckable())
                action->setChecked(StatisticsColumnAtGlance(action->data().toInt()));
    });
    m_columnsButton->setMenu(m_columnsMenu);
}

// The group column is shown only for groupings other than `Goods`; every other column follows
// `m_shownColumns`. The menu's checks are then brought in line. Each visible column except the
// verdict gets the larger of its header hint and its content width, capped at 220 px for columns 1
// and the group and at 360 px otherwise. For example, a 500 px goods name becomes 220 px unless
// the title needs more.
void StatisticsPanel::applyColumns()
{
    // `currentIndex()` is -1 for an empty box; clamping to 0 reads that as the first grouping.
    const bool grouped = StatisticsGrouping(std::max(0, m_grouping->currentIndex())) != StatisticsGrouping::Goods;
    for (int c = 0; c < StatisticsColumnCount(); ++c) {
        const bool shown = c == StatisticsGroupColumn() ? grouped : m_shownColumns[size_t(c)];
        m_grid->setColumnHidden(c, !shown);
    }
    for (QAction *action : m_columnsMenu->actions())
        if (action->isCheckable()) {
            const QSignalBlocker quiet(action);
            action->setChecked(m_shownColumns[size_t(action->data().toInt())]);
        }
    // Each figure as wide as its title and values; the verdict, last, takes what is left.
    QHeaderView *header = m_grid->horizontalHeader();
    for (int c = 0; c < StatisticsColumnCount(); ++c) {
        if (m_grid->isColumnHidden(c) || c == StatisticsVerdictColumn())
            continue;
        // The cast reaches `QAbstractItemView`'s public declaration of `sizeHintForColumn`; the
        // virtual call still uses the table view's own measure.
        const int content = static_cast<const QAbstractItemView *>(m_grid)->sizeHintForColumn(c);
        const bool text = c == 1 || c == StatisticsGroupColumn();
        const int width = std::max(header->sectionSizeHint(c), std::min(content, text ? kTextColumnWidth : 360));
        header->resizeSection(c, width);
    }
}

// For example "StatisticsPanel/Columns" for the saved column titles.
QString StatisticsPanel::stateName(const char *part) const
{
    return objectName() + QLatin1Char('/') + QLatin1String(part);
}

// Saved titles replace the column flags, with column 0 and the verdict always kept. A title no
// longer used by any column is ignored, and an empty list keeps the defaults. Without a usable
// saved split, the height is halved.
void StatisticsPanel::restoreView()
{
    const QStringList titles = LoadViewState(stateName("Columns")).toStringList();
    if (!titles.isEmpty()) {
        for (int c = 0; c < StatisticsColumnCount(); ++c)
            m_shownColumns[size_t(c)] =
                c == 0 || c == StatisticsVerdictColumn() || titles.contains(StatisticsColumnTitle(c));
    }
    applyColumns();
    const QByteArray split = LoadViewState(stateName("Split")).toByteArray();
    if (split.isEmpty() || !m_splitter->restoreState(split)) {
        // Height 601 gives 300 for the grid and 301 for the charts; `max(2, …)` keeps both parts
        // positive before the splitter has a height.
        const int total = std::max(2, m_splitter->height());
        m_splitter->setSizes({total / 2, total - total / 2});
    }
    keepChartsThird();
}

// The minimum is a third of the panel's height, but never so much that the grid would drop below
// its minimum height. Panel 600 px with sizes 500/80: total 580, least = min(200, 580 − 90) = 200,
// so the sizes become 380/200.
void StatisticsPanel::keepChartsThird()
{
    // The charts keep at least a third of the panel, however the split was left.
    const QList<int> sizes = m_splitter->sizes();
    // Nothing to enforce before the first layout, when the panel has no height.
    if (sizes.size() != 2 || height() <= 0)
        return;
    const int total = sizes[0] + sizes[1];
    const int least = std::min(height() / 3, total - m_grid->minimumHeight());
    if (sizes[1] < least)
        m_splitter->setSizes({total - least, least});
}

// The view is restored on first show rather than in the constructor, so that the splitter's height
// is known when the split is halved.
void StatisticsPanel::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (!m_viewRestored) {
        m_viewRestored = true;
        restoreView();
    }
}

// Only a resize of one of the chart views that really changes its size restarts the timer; the
// event is always passed on unchanged.
bool StatisticsPanel::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Resize && (watched == m_runView || watched == m_histogramView)) {
        const auto *resize = static_cast<QResizeEvent *>(event);
        if (resize->oldSize() != resize->size())
            m_redrawTimer->start();
    }
    return QWidget::eventFilter(watched, event);
}

StatisticsPanel::~StatisticsPanel() = default;

// Not owned; when null, each computation uses a local `SilentProgress` instead.
void StatisticsPanel::setProgress(Progress *progress)
{
    m_progress = progress;
}

const StatisticsResult &StatisticsPanel::result() const
{
    return m_model->result();
}

// Errors of the program's own type show their `text()`, and any other `std::exception` shows its
// `what()` read as UTF-8; other exceptions are not caught here.
void StatisticsPanel::guarded(const std::function<void()> &action)
{
    try {
        action();
    } catch (const VesotrekError &error) {
        MessageBox::error(window(), QStringLiteral("Ошибка"), error.text());
    } catch (const std::exception &error) {
        MessageBox::error(window(), QStringLiteral("Ошибка"), QString::fromUtf8(error.what()));
    }
}

// When set, the source is asked first for every result; a `nullopt` from it falls back to
// computing from the journal.
void StatisticsPanel::setStatisticsSource(StatisticsSource source)
{
    m_source = std::move(source);
}

void StatisticsPanel::setPeriodText(PeriodText period)
{
    m_periodSource = std::move(period);
}

// A period supplied from outside wins. Otherwise the period comes from the result, and a first
// moment of 0 means there is none, giving an empty text.
QString StatisticsPanel::periodText() const
{
    if (m_periodSource)
        return m_periodSource();
    const auto [first, last] = StatisticsPeriod(m_model->result());
    if (first == 0)
        return QString();
    return QStringLiteral("с ") + ReportMomentText(first) + QStringLiteral(" по ") + ReportMomentText(last);
}

// Text for the exports' heading: the period part only when one is known, then the grouping, scales
// and operator as shown in the boxes.
QString StatisticsPanel::subjectText() const
{
    const QString period = periodText();
    return (period.isEmpty() ? QString() : QStringLiteral("Период: ") + period + QStringLiteral("; "))
           + m_grouping->currentText() + QStringLiteral("; весы: ") + m_scales->currentText()
           + QStringLiteral("; оператор: ") + m_operators->currentText();
}

// A failure while reading the filters skips the recompute; either error is shown.
void StatisticsPanel::refresh()
{
    guarded([this] {
        fillFilters();
        recompute();
    });
}

void StatisticsPanel::fillFilters()
{
    // Both lists are read before the boxes change: a journal that cannot be read leaves them as
    // they were, and the error reaches the user.
    // The scales of the journal itself (the register may have changed since the download).
    QSqlQuery scales =
        Db::run(m_db,
                QStringLiteral("SELECT DISTINCT scalesCode FROM reportTable WHERE scalesCode <> '' ORDER BY scalesCode"));
    // Operators come in register order; a code that occurs twice keeps only its first entry.
    QSqlQuery operators =
        Db::run(m_db, QStringLiteral("SELECT code, name FROM regsOperatorTable WHERE code <> '' ORDER BY id"));

    // Set only after both queries have succeeded, so a failing query never leaves the flag on.
    m_filling = true;
    // The choices are remembered by code and found again after the refill; a code that is gone
    // falls back to index 0, the "all" item.
    const QString scale = m_scales->currentData().toString();
    const QString op = m_operators->currentData().toString();
    m_scales->clear();
    m_scales->addItem(kAll, QString());
    m_operators->clear();
    m_operators->addItem(kAll, QString());
    while (scales.next())
        m_scales->addItem(scales.value(0).toString(), scales.value(0).toString());
    while (operators.next()) {
        const QString code = operators.value(0).toString();
        if (m_operators->findData(code) < 0)
            m_operators->addItem(code + QStringLiteral(" ") + operators.value(1).toString(), code);
    }
    m_scales->setCurrentIndex(std::max(0, m_scales->findData(scale)));
    m_operators->setCurrentIndex(std::max(0, m_operators->findData(op)));
    // No recompute happens here: the caller decides whether to run one.
    m_filling = false;
}

// Samples are always kept in the results computed for the panel.
StatisticsOptions StatisticsPanel::options() const
{
    StatisticsOptions options;
    options.grouping = StatisticsGrouping(std::max(0, m_grouping->currentIndex()));
    options.filter.scalesCode = m_scales->currentData().toString();
    options.filter.operatorCode = m_operators->currentData().toString();
    options.keepSamples = true;
    // Batches (a goods over an hour, a shift or a day): the ones that fail the law's rules first.
    options.failedFirst = IsBatchGrouping(options.grouping);
    return options;
}

// A notice from the nominal store is shown only when it differs from the last one. An empty notice
// resets that memory, so a problem that returns after a clean load is shown again.
NominalMap StatisticsPanel::loadNominals()
{
    QString notice;
    NominalMap nominals = NominalStore(m_dataFolder).load(&notice);
    if (!notice.isEmpty() && notice != m_nominalsNotice)
        MessageBox::error(window(), QStringLiteral("Номиналы"), notice);
    m_nominalsNotice = notice;
    return nominals;
}

// The row on view is remembered by goods code, its gram range and its group key, since the model
// reset drops the current index. While the chosen row is still 0, any row of the same goods can
// take its place; a row that also has the same group key ends the search. With the goods at rows 3
// (group A) and 5 (the kept group B), row 3 is taken first and then row 5 ends the search; without
// B, row 3 stays.
void StatisticsPanel::recompute()
{
    // The goods and group on view stay on view when they still exist.
    QString keepCode, keepGroup;
    qint64 keepMin = 0, keepMax = 0;
    const int current = m_grid->currentIndex().row();
    if (current >= 0 && size_t(current) < m_model->result().rows.size()) {
        const StatisticsRow &row = m_model->result().rows[size_t(current)];
        const StatisticsGoods &goods = m_model->result().goods[size_t(row.goods)];
        keepCode = goods.code;
        keepMin = goods.minGr;
        keepMax = goods.maxGr;
        keepGroup = row.groupKey;
    }

    const NominalMap nominals = loadNominals();
    SilentProgress silent;
    // The local silent progress lives only for this call.
    Progress &progress = m_progress ? *m_progress : static_cast<Progress &>(silent);
    // The source is consulted before anything is computed; `options()` is read again for the
    // fallback.
    std::optional<StatisticsResult> fromSource = m_source ? m_source(options()) : std::nullopt;
    m_model->setResult(fromSource ? std::move(*fromSource) : ComputeStatistics(m_db, nominals, options(), progress));

    const StatisticsResult &result = m_model->result();
    int select = result.rows.empty() ? -1 : 0;
    for (size_t i = 0; i < result.rows.size(); ++i) {
        const StatisticsGoods &goods = result.goods[size_t(result.rows[i].goods)];
        if (goods.code == keepCode && goods.minGr == keepMin && goods.maxGr == keepMax
            && (result.rows[i].groupKey == keepGroup || select <= 0)) {
            select = int(i);
            if (result.rows[i].groupKey == keepGroup)
                break;
        }
    }
    // With no rows, nothing is selected; the reset has already cleared the current index, so the
    // bar shows no goods.
    if (select >= 0)
        m_grid->setCurrentIndex(m_model->index(select, 0));
    // The label is shown only when the result yields some text for it.
    m_apart->setText(StatisticsApartText(result));
    m_apart->setVisible(!m_apart->text().isEmpty());
    const QString period = periodText();
    m_periodLabel->setText(period.isEmpty() ? QString() : QStringLiteral("Период: ") + period);
    m_saveExcel->setEnabled(!result.rows.empty());
    m_savePdf->setEnabled(!result.rows.empty());
    // The group column and the widths depend on the new grouping and data, so the columns are
    // applied again.
    applyColumns();
    showChosenGoods();
    showCharts();
}

// Builds two new charts for the current row, or leaves them empty when there is none. The views
// get the new charts before the old ones are deleted, as `setChart` releases a view's previous
// chart.
void StatisticsPanel::showCharts()
{
    const int current = m_grid->currentIndex().row();
    const StatisticsResult &result = m_model->result();
    // Fresh charts each time: a chart whose axes are swapped keeps drawing the old ones until
    // its next layout pass.
    auto *histogram = new QChart;
    auto *run = new QChart;
    if (current < 0 || size_t(current) >= result.rows.size()) {
        // -1 records that no goods is charted.
        m_chartedGoods = -1;
    } else {
        const StatisticsRow &row = result.rows[size_t(current)];
        const StatisticsGoods &goods = result.goods[size_t(row.goods)];
        m_chartedGoods = row.goods;
        // The plot is the view less its axes, titles and legend.
        auto plotOf = [](const QChartView *view) {
            // A 600×400 view gives a 510×290 plot; a view of 100×120 is held at the 50×40 floor.
            return QSize(std::max(50, view->width() - 90), std::max(40, view->height() - 110));
        };
        FillHistogramChart(histogram, goods, plotOf(m_histogramView));
        FillRunChart(run, goods, &row, plotOf(m_runView));
    }
    m_histogramView->setChart(histogram);
    m_runView->setChart(run);
    delete m_histogram;
    delete m_run;
    m_histogram = histogram;
    m_run = run;
}

// Without a chosen row, the nominal field and button are disabled and the field cleared. Otherwise
// the bar shows "[code] name" and the goods' nominal, or an empty field when it has none.
void StatisticsPanel::showChosenGoods()
{
    const int current = m_grid->currentIndex().row();
    const StatisticsResult &result = m_model->result();
    const bool chosen = current >= 0 && size_t(current) < result.rows.size();
    m_nominal->setEnabled(chosen);
    m_setNominal->setEnabled(chosen);
    if (!chosen) {
        m_goodsLabel->setText(QStringLiteral("Товар не выбран"));
        m_nominal->clear();
        return;
    }
    const StatisticsGoods &goods = result.goods[size_t(result.rows[size_t(current)].goods)];
    const QString text = QStringLiteral("Товар: [") + goods.code + QStringLiteral("] ") + goods.name;
    m_goodsLabel->setText(text);
    m_goodsLabel->setToolTip(text);
    m_nominal->setText(goods.nominalGr ? QString::number(*goods.nominalGr) : QString());
}

// Reads the bar's field for the current row's goods. On bad text, the focus and selection go back
// to the field so it can be corrected at once.
void StatisticsPanel::SetNominalButtonClick()
{
    const int current = m_grid->currentIndex().row();
    const StatisticsResult &result = m_model->result();
    if (current < 0 || size_t(current) >= result.rows.size())
        return;
    std::optional<qint64> nominal;
    if (!ReadNominalText(m_nominal->text(), &nominal)) {
        MessageBox::error(window(), QStringLiteral("Ошибка ввода данных"), kNominalRule);
        m_nominal->setFocus();
        m_nominal->selectAll();
        return;
    }
    nominalEdited(result.goods[size_t(result.rows[size_t(current)].goods)].code, nominal);
}

// Stores the nominal in the data folder, then has the workstation archive recompute its summaries
// of the goods, when an archive exists. The recompute is queued outside `guarded`, so it runs even
// when storing failed.
void StatisticsPanel::nominalEdited(const QString &code, std::optional<qint64> nominal)
{
    guarded([&] {
        NominalStore(m_dataFolder).set(code, nominal);
        // The archive's summaries of the goods are recomputed with the new nominal.
        if (Archive::JournalArchive *archive = Archive::workstationArchive()) {
            SilentProgress silent;
            archive->setNominal(code, nominal, m_progress ? *m_progress : static_cast<Progress &>(silent));
        }
    });
    // The model is reset once the editor has let go of it.
    QTimer::singleShot(0, this, [this] { guarded([this] { recompute(); }); });
}

// Exports the grid's current result, with its grouping, to a file name stamped with the current
// minute. The export is recorded in the audit only after the workstation export call returns,
// since a throw skips the record.
void StatisticsPanel::saveWorkbook()
{
    const QString proposed = QStringLiteral("Статистика ") + Clock::now().toString(QStringLiteral("yyyy-MM-dd HH-mm"))
                             + QStringLiteral(".xlsx");
    const QString path =
        FileDialog::getSaveFileName(window(), FileDialog::Kind::Statistics, QStringLiteral("Сохранить статистику"),
                                    proposed, QStringLiteral("Книга Excel (*.xlsx)"), QStringLiteral("xlsx"));
    if (path.isEmpty())
        return;
    guarded([&] {
        ExportStatisticsSpreadsheet(m_model->result(), path, QStringLiteral("Статистика качества фасовки"),
                                    subjectText(), Clock::now());
        ExportAudit::recordReportExport(QStringLiteral("statistics"), QStringLiteral("xlsx"), path);
    });
}

// Computes a separate result grouped by goods alone, so the grid's result is left untouched.
// Nominals are loaded only when the source gives no result, and the export is recorded only after
// the PDF call returns.
void StatisticsPanel::savePdf()
{
    const QString proposed = QStringLiteral("Статистика ") + Clock::now().toString(QStringLiteral("yyyy-MM-dd HH-mm"))
                             + QStringLiteral(".pdf");
    const QString path =
        FileDialog::getSaveFileName(window(), FileDialog::Kind::Statistics, QStringLiteral("Сохранить статистику"),
                                    proposed, QStringLiteral("Документ PDF (*.pdf)"), QStringLiteral("pdf"));
    if (path.isEmpty())
        return;
    guarded([&] {
        // A page per goods: the figures of each goods as a whole, whatever the grid's grouping.
        StatisticsOptions perGoods = options();
        perGoods.grouping = StatisticsGrouping::Goods;
        SilentProgress silent;
        Progress &progress = m_progress ? *m_progress : static_cast<Progress &>(silent);
        // The same source as the grid: the archive's summaries where they serve.
        std::optional<StatisticsResult> fromSource = m_source ? m_source(perGoods) : std::nullopt;
        const StatisticsResult result =
            fromSource ? std::move(*fromSource) : ComputeStatistics(m_db, loadNominals(), perGoods, progress);
        SaveStatisticsPdf(result, path, subjectText(), Clock::now(), progress);
        ExportAudit::recordReportExport(QStringLiteral("statistics"), QStringLiteral("pdf"), path);
    });
}
