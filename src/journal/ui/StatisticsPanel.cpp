#include "journal/ui/StatisticsPanel.h"

#include "archive/WorkstationArchive.h"
#include "base/Clock.h"
#include "base/Error.h"
#include "base/UserFormat.h"
#include "base/ui/GridUtil.h"
#include "base/ui/MessageBox.h"
#include "db/Statement.h"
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
#include <QPushButton>
#include <QSplitter>
#include <QSqlQuery>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>

#include <functional>

namespace {

const QString kAll = QStringLiteral("<Все>");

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

    StatisticsModel(QObject *parent, NominalEdited edited) : QAbstractTableModel(parent), m_edited(std::move(edited)) {}

    void setResult(StatisticsResult result)
    {
        beginResetModel();
        m_result = std::move(result);
        endResetModel();
    }
    const StatisticsResult &result() const { return m_result; }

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
        if (orientation == Qt::Horizontal && role == Qt::DisplayRole)
            return StatisticsColumnTitle(section);
        return QAbstractTableModel::headerData(section, orientation, role);
    }

    Qt::ItemFlags flags(const QModelIndex &index) const override
    {
        Qt::ItemFlags f = QAbstractTableModel::flags(index);
        if (index.column() == StatisticsNominalColumn())
            f |= Qt::ItemIsEditable;
        return f;
    }

    QVariant data(const QModelIndex &index, int role) const override
    {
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
        if (role == Qt::TextAlignmentRole) {
            const QVariant value = StatisticsCell(m_result, row, column);
            return value.typeId() == QMetaType::QString ? QVariant(Qt::AlignLeft | Qt::AlignVCenter)
                                                        : QVariant(Qt::AlignRight | Qt::AlignVCenter);
        }
        if (role != Qt::DisplayRole && role != Qt::EditRole)
            return QVariant();
        const QVariant value = StatisticsCell(m_result, row, column);
        if (value.isNull() || value.typeId() == QMetaType::QString)
            return value.isNull() ? QString() : value;
        const int decimals = StatisticsColumnDecimals(column);
        if (decimals == 0)
            return QString::number(value.toLongLong());
        QString text = QString::number(value.toDouble(), 'f', decimals);
        text.replace(QLatin1Char('.'), userFormat().decimalSeparator);
        return text;
    }

    bool setData(const QModelIndex &index, const QVariant &value, int role) override
    {
        if (role != Qt::EditRole || index.column() != StatisticsNominalColumn() || index.row() >= rowCount())
            return false;
        const QString text = value.toString().trimmed();
        std::optional<qint64> nominal;
        if (!text.isEmpty()) {
            bool ok = false;
            const qint64 grams = text.toLongLong(&ok);
            // Whole grams, as every weight of the program; 1 000 kg is far beyond any prepackage.
            if (!ok || grams <= 0 || grams > 1000000) {
                MessageBox::error(nullptr, QStringLiteral("Ошибка ввода данных"),
                                  QStringLiteral("Номинал — целое число граммов больше нуля (например, 500), "
                                                 "или пусто, чтобы убрать номинал."));
                return false;
            }
            nominal = grams;
        }
        const StatisticsRow &row = m_result.rows[size_t(index.row())];
        m_edited(m_result.goods[size_t(row.goods)].code, nominal);
        return true;
    }

private:
    StatisticsResult m_result;
    NominalEdited m_edited;
};

StatisticsPanel::StatisticsPanel(QSqlDatabase db, QString dataFolder, QWidget *parent)
    : QWidget(parent), m_db(std::move(db)), m_dataFolder(std::move(dataFolder))
{
    setObjectName(QStringLiteral("StatisticsPanel"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);

    auto *line = new QHBoxLayout;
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
    m_grouping->addItems({QStringLiteral("По товарам"), QStringLiteral("По товарам и весам"),
                          QStringLiteral("По товарам и операторам"), QStringLiteral("По товарам и часам"),
                          QStringLiteral("По товарам и сменам"), QStringLiteral("По товарам и дням")});
    m_scales = addSelector(QStringLiteral("Весы:"), QStringLiteral("StatisticsScalesBox"));
    m_operators = addSelector(QStringLiteral("Оператор:"), QStringLiteral("StatisticsOperatorBox"));
    line->addStretch();
    m_saveExcel = new QPushButton(QStringLiteral("Сохранить в файл Excel"), this);
    m_saveExcel->setObjectName(QStringLiteral("StatisticsSaveExcelButton"));
    m_saveExcel->setToolTip(QStringLiteral("Сохранить таблицу статистики в файл Excel"));
    m_savePdf = new QPushButton(QStringLiteral("Сохранить в файл PDF"), this);
    m_savePdf->setObjectName(QStringLiteral("StatisticsSavePdfButton"));
    m_savePdf->setToolTip(QStringLiteral("Сохранить по странице на товар: показатели и оба графика"));
    line->addWidget(m_saveExcel);
    line->addWidget(m_savePdf);
    layout->addLayout(line);

    auto *splitter = new QSplitter(Qt::Vertical, this);
    m_model = new StatisticsModel(this, [this](const QString &code, std::optional<qint64> nominal) {
        nominalEdited(code, nominal);
    });
    m_grid = new QTableView(splitter);
    m_grid->setObjectName(QStringLiteral("StatisticsGrid"));
    m_grid->setAccessibleName(QStringLiteral("Статистика по товарам"));
    m_grid->setModel(m_model);
    m_grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_grid->setSelectionMode(QAbstractItemView::SingleSelection);
    m_grid->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed
                            | QAbstractItemView::AnyKeyPressed);
    m_grid->verticalHeader()->setDefaultSectionSize(22);
    // The goods name takes the width the figures leave.
    FitColumnsToContents(m_grid, 1);
    splitter->addWidget(m_grid);

    auto *charts = new QWidget(splitter);
    auto *chartsLayout = new QHBoxLayout(charts);
    chartsLayout->setContentsMargins(0, 0, 0, 0);
    m_histogram = new QChart;
    m_histogramView = new QChartView(m_histogram, charts);
    m_histogramView->setObjectName(QStringLiteral("StatisticsHistogramChart"));
    m_histogramView->setAccessibleName(QStringLiteral("Распределение веса нетто"));
    m_histogramView->setRenderHint(QPainter::Antialiasing);
    m_run = new QChart;
    m_runView = new QChartView(m_run, charts);
    m_runView->setObjectName(QStringLiteral("StatisticsRunChart"));
    m_runView->setAccessibleName(QStringLiteral("Вес нетто по времени"));
    chartsLayout->addWidget(m_histogramView);
    chartsLayout->addWidget(m_runView);
    splitter->addWidget(charts);
    splitter->setStretchFactor(0, 1);
    splitter->setStretchFactor(1, 1);
    layout->addWidget(splitter, 1);

    m_apart = new QLabel(this);
    m_apart->setObjectName(QStringLiteral("StatisticsApartLabel"));
    layout->addWidget(m_apart);

    auto changed = [this] {
        if (!m_filling)
            guarded([this] { recompute(); });
    };
    connect(m_grouping, &QComboBox::currentIndexChanged, this, changed);
    connect(m_scales, &QComboBox::currentIndexChanged, this, changed);
    connect(m_operators, &QComboBox::currentIndexChanged, this, changed);
    connect(m_grid->selectionModel(), &QItemSelectionModel::currentRowChanged, this, [this] { showCharts(); });
    connect(m_saveExcel, &QPushButton::clicked, this, &StatisticsPanel::saveWorkbook);
    connect(m_savePdf, &QPushButton::clicked, this, &StatisticsPanel::savePdf);
    m_saveExcel->setEnabled(false);
    m_savePdf->setEnabled(false);
}

StatisticsPanel::~StatisticsPanel() = default;

void StatisticsPanel::setProgress(Progress *progress)
{
    m_progress = progress;
}

const StatisticsResult &StatisticsPanel::result() const
{
    return m_model->result();
}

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

void StatisticsPanel::setStatisticsSource(StatisticsSource source)
{
    m_source = std::move(source);
}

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
    QSqlQuery operators =
        Db::run(m_db, QStringLiteral("SELECT code, name FROM regsOperatorTable WHERE code <> '' ORDER BY id"));

    m_filling = true;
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
    m_filling = false;
}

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

NominalMap StatisticsPanel::loadNominals()
{
    QString notice;
    NominalMap nominals = NominalStore(m_dataFolder).load(&notice);
    if (!notice.isEmpty() && notice != m_nominalsNotice)
        MessageBox::error(window(), QStringLiteral("Номиналы"), notice);
    m_nominalsNotice = notice;
    return nominals;
}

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
    Progress &progress = m_progress ? *m_progress : static_cast<Progress &>(silent);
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
    if (select >= 0)
        m_grid->setCurrentIndex(m_model->index(select, 0));
    m_apart->setText(StatisticsApartText(result));
    m_saveExcel->setEnabled(!result.rows.empty());
    m_savePdf->setEnabled(!result.rows.empty());
    showCharts();
}

void StatisticsPanel::showCharts()
{
    const int current = m_grid->currentIndex().row();
    const StatisticsResult &result = m_model->result();
    // Fresh charts each time: a chart whose axes are swapped keeps drawing the old ones until
    // its next layout pass.
    auto *histogram = new QChart;
    auto *run = new QChart;
    if (current < 0 || size_t(current) >= result.rows.size()) {
        m_chartedGoods = -1;
    } else {
        const StatisticsRow &row = result.rows[size_t(current)];
        const StatisticsGoods &goods = result.goods[size_t(row.goods)];
        m_chartedGoods = row.goods;
        FillHistogramChart(histogram, goods);
        // One column per pixel of the plot at most: more points than pixels only cost time.
        FillRunChart(run, goods, &row, std::clamp(m_runView->width(), 200, 2000));
    }
    m_histogramView->setChart(histogram);
    m_runView->setChart(run);
    delete m_histogram;
    delete m_run;
    m_histogram = histogram;
    m_run = run;
}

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
                                    m_grouping->currentText() + QStringLiteral("; весы: ") + m_scales->currentText()
                                        + QStringLiteral("; оператор: ") + m_operators->currentText(),
                                    Clock::now());
        ExportAudit::recordReportExport(QStringLiteral("statistics"), QStringLiteral("xlsx"), path);
    });
}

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
        const StatisticsResult result = ComputeStatistics(m_db, loadNominals(), perGoods, progress);
        SaveStatisticsPdf(result, path,
                          m_grouping->currentText() + QStringLiteral("; весы: ") + m_scales->currentText()
                              + QStringLiteral("; оператор: ") + m_operators->currentText(),
                          Clock::now(), progress);
        ExportAudit::recordReportExport(QStringLiteral("statistics"), QStringLiteral("pdf"), path);
    });
}
