#include "journal/ui/ReportsPage.h"

#include "archive/ArchiveJournalView.h"
#include "archive/ArchiveStatistics.h"
#include "archive/SharedArchiveSettings.h"
#include "archive/WorkstationArchive.h"
#include "base/DataFolder.h"
#include "base/ui/ToolButton.h"
#include "base/ui/WrappingBar.h"
#include "base/AppContext.h"
#include "base/Error.h"
#include "base/ui/GridUtil.h"
#include "base/ui/MessageBox.h"
#include "base/ui/Mnemonic.h"
#include "base/ui/PageHost.h"
#include "base/ui/TabOrder.h"
#include "db/Database.h"
#include "db/Statement.h"
#include "journal/JournalDownload.h"
#include "journal/JournalImport.h"
#include "journal/JournalNotifier.h"
#include "journal/Reports.h"
#include "journal/ui/ArchivePeriodPanel.h"
#include "journal/ui/JournalGridModel.h"
#include "journal/ui/ReportPeriodPanel.h"
#include "journal/ui/ReportScalesPanel.h"
#include "journal/ui/StatisticsPanel.h"
#include "journal/ui/SummaryReportView.h"
#include "output/ExportAudit.h"
#include "output/ReportSpreadsheets.h"
#include "sheet/Spreadsheet.h"
#include "journal/ui/SaveReportDialog.h"
#include "sheet/ui/SpreadsheetUi.h"
#include "scales/ScalesRegisterNotifier.h"
#include "scales/ui/ScalesTableModel.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QScopeGuard>
#include <QSignalBlocker>
#include <QStackedWidget>
#include <QTableView>
#include <QVBoxLayout>

#include <algorithm>

namespace {

QPushButton *barButton(QWidget *parent, const QString &name, const QString &caption, const QString &hint = {})
{
    auto *button = new QPushButton(caption, parent);
    button->setObjectName(name);
    if (!hint.isEmpty())
        button->setToolTip(hint);
    return button;
}

QWidget *spacer(QWidget *parent, const QString &name)
{
    auto *w = new QWidget(parent);
    w->setObjectName(name);
    w->setFixedWidth(8);
    return w;
}

// Whether any scale asked gave its journal in the download just made.
bool anyScaleAnswered(const QList<ScaleDownload> &scales)
{
    return std::any_of(scales.begin(), scales.end(), [](const ScaleDownload &scale) { return scale.answered; });
}

} // namespace

ReportsPage::ReportsPage(PageHost *host) : Page(host, QStringLiteral("ReportsSheet"))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    auto *top = new QWidget(this);
    auto *topLayout = new QHBoxLayout(top);
    topLayout->setContentsMargins(0, 0, 0, 0);
    m_scales = new ReportScalesPanel(this, host, [this](const std::function<void()> &action) { guarded(action); });
    topLayout->addWidget(m_scales, 1);
    topLayout->addWidget(buildPeriodColumn());
    layout->addWidget(top, 2);

    m_reportPages = new QStackedWidget(this);
    m_reportPages->setObjectName(QStringLiteral("ReportPageControl"));
    m_reportPages->addWidget(buildJournalSheet());
    m_operatorReport =
        new SummaryReportView(SummaryReport::Operators,
                              {QStringLiteral("ReportOperatorsSheet"), QStringLiteral("ReportByOperatorBox"),
                               QStringLiteral("Отчет по операторам"), QStringLiteral("Выбрать оператора:"),
                               QStringLiteral("ReportSelectOperatorBox"), QStringLiteral("ReportOperatorGrid"),
                               QStringLiteral("ReportOperatorFooter")},
                              m_reportPages);
    m_goodsReport = new SummaryReportView(SummaryReport::Goods,
                                          {QStringLiteral("ReportGoodsSheet"), QStringLiteral("ReportByGoodsBox"),
                                           QStringLiteral("Отчет по товарам"), QStringLiteral("Выбрать товар:"),
                                           QStringLiteral("ReportSelectGoodsBox"), QStringLiteral("ReportGoodsGrid"),
                                           QStringLiteral("ReportGoodsFooter")},
                                          m_reportPages);
    m_reportPages->addWidget(m_operatorReport);
    m_reportPages->addWidget(m_goodsReport);
    layout->addWidget(m_reportPages, 5);
    layout->addWidget(buildButtonBar());

    // A journal opened elsewhere (the express page) is shown here as if it had been downloaded.
    connect(JournalNotifier::instance(), &JournalNotifier::imported, this, &ReportsPage::journalImported);
    connect(m_period->downloadButton(), &QPushButton::clicked, this, &ReportsPage::DownloadReportButtonClick);
    connect(m_gotoRegs, &QPushButton::clicked, this, &ReportsPage::ReportGotoRegsButtonClick);
    connect(m_gotoOperators, &QPushButton::clicked, this, &ReportsPage::ReportGotoOperatorsButtonClick);
    connect(m_gotoGoods, &QPushButton::clicked, this, &ReportsPage::ReportGotoGoodsButtonClick);
    connect(m_makeExpress, &QPushButton::clicked, this, &ReportsPage::ReportMakeExpressButtonClick);
    connect(m_saveExcel, &QPushButton::clicked, this, &ReportsPage::ReportSaveToExcelButtonClick);
    connect(m_saveJson, &QPushButton::clicked, this, &ReportsPage::ReportSaveToJsonButtonClick);
    connect(m_operatorReport, &SummaryReportView::choiceChanged, this, &ReportsPage::ReportSelectOperatorBoxChange);
    connect(m_goodsReport, &SummaryReportView::choiceChanged, this, &ReportsPage::ReportSelectGoodsBoxChange);
    connect(m_archivePeriod->showButton(), &QPushButton::clicked, this, &ReportsPage::ShowArchiveButtonClick);
    connect(m_sourceBox, &QComboBox::currentIndexChanged, this,
            [this](int index) { setSource(index == 1 ? Source::Archive : Source::Journal); });
}

ReportsPage::~ReportsPage()
{
    // The archive's statistics and grid read the view's connection: they go before it.
    m_journalModel->clear();
    delete m_archiveStatistics;
    m_archiveStatistics = nullptr;
    m_archiveView.reset();
}

QWidget *ReportsPage::buildPeriodColumn()
{
    // Beside the scales list: the source, then the period of that source (the journal's with its
    // download, or the archive's with its filters), one above the other so the page is no wider
    // for it.
    auto *column = new QWidget(this);
    auto *layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    m_sourceRow = new QWidget(column);
    auto *row = new QHBoxLayout(m_sourceRow);
    row->setContentsMargins(4, 0, 0, 0);
    m_sourceBox = new QComboBox(m_sourceRow);
    m_sourceBox->setObjectName(QStringLiteral("ReportSourceBox"));
    m_sourceBox->setAccessibleName(QStringLiteral("Источник отчетов"));
    m_sourceBox->setToolTip(QStringLiteral("Журнал — последняя выгрузка; архив — все взвешивания за любой период"));
    m_sourceBox->addItems({QStringLiteral("Журнал"), QStringLiteral("Архив")});
    auto *label = new QLabel(QStringLiteral("Источни&к:"), m_sourceRow);
    label->setBuddy(m_sourceBox);
    row->addWidget(label);
    row->addWidget(m_sourceBox, 1);
    layout->addWidget(m_sourceRow);

    m_periods = new QStackedWidget(column);
    m_period = new ReportPeriodPanel(m_periods);
    // The period needs registered scales to download from.
    m_scales->addFollower(m_period);
    m_archivePeriod = new ArchivePeriodPanel(Qt::Vertical, m_periods);
    m_periods->addWidget(m_period);
    m_periods->addWidget(m_archivePeriod);
    layout->addWidget(m_periods, 1);
    // Only the modes that keep an archive offer it (see applyWorkMode).
    m_sourceRow->hide();
    return column;
}

QWidget *ReportsPage::buildJournalSheet()
{
    auto *sheet = new QWidget(m_reportPages);
    sheet->setObjectName(QStringLiteral("ReportRegsSheet"));
    auto *sheetLayout = new QVBoxLayout(sheet);
    sheetLayout->setContentsMargins(0, 0, 0, 0);
    m_regsBox = new QGroupBox(QStringLiteral("Журнал взвешиваний"), sheet);
    m_regsBox->setObjectName(QStringLiteral("ReportByRegsBox"));
    auto *boxLayout = new QVBoxLayout(m_regsBox);
    m_regsGrid = makeReportGrid(m_regsBox, QStringLiteral("ReportRegsGrid"), QStringLiteral("Журнал взвешиваний"));
    m_journalModel = new JournalGridModel(this);
    m_regsGrid->setModel(m_journalModel);
    m_regsGrid->setColumnHidden(JournalGridModel::Id, true);
    m_regsGrid->setColumnHidden(JournalGridModel::RegId, true);
    m_regsGrid->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    // Sized from the titles and the first rows only, so half a million rows cost nothing more.
    FitColumnsToContents(m_regsGrid, int(JournalGridModel::PackName));
    m_regsGrid->setEnabled(false);
    boxLayout->addWidget(m_regsGrid);
    sheetLayout->addWidget(m_regsBox);
    return sheet;
}

QWidget *ReportsPage::buildButtonBar()
{
    // The sub-page buttons and the express report in one group, the counter and the save buttons
    // in the other: under the first on a narrow screen.
    auto *bar = new WrappingBar(this);
    m_buttonBar = bar;
    m_buttonBar->setObjectName(QStringLiteral("ReportRegsSheetButtonsPanel"));
    m_buttonBar->setAccessibleName(QStringLiteral("Кнопки отчетов"));
    m_gotoGoods = barButton(m_buttonBar, QStringLiteral("ReportGotoGoodsButton"), QStringLiteral("Отчет по &товарам"));
    m_gotoOperators =
        barButton(m_buttonBar, QStringLiteral("ReportGotoOperatorsButton"), QStringLiteral("Отчет по о&ператорам"));
    m_gotoRegs = barButton(m_buttonBar, QStringLiteral("ReportGotoRegsButton"), QStringLiteral("&Журнал взвешиваний"),
                           QStringLiteral("Полный отчет по всем взвешиваниям"));
    // The statistics sub-page; its panel is made at start-up, once the database is open.
    m_gotoStatistics = barButton(m_buttonBar, QStringLiteral("ReportGotoStatisticsButton"), QStringLiteral("Стат&истика"),
                                 QStringLiteral("Статистика качества фасовки и оценка по номиналу"));
    m_gotoGroup = new QButtonGroup(this);
    m_gotoGroup->setExclusive(true);
    for (QPushButton *b : {m_gotoGoods, m_gotoOperators, m_gotoRegs, m_gotoStatistics}) {
        b->setCheckable(true);
        m_gotoGroup->addButton(b);
    }
    m_gotoRegs->setChecked(true);
    m_gotoStatistics->setEnabled(false);
    QWidget *spacer22 = spacer(m_buttonBar, QStringLiteral("RzSpacer22"));
    QWidget *spacer25 = spacer(m_buttonBar, QStringLiteral("RzSpacer25"));
    QWidget *spacer26 = spacer(m_buttonBar, QStringLiteral("RzSpacer26"));
    m_subPageControls = {m_gotoRegs, m_gotoGoods, m_gotoOperators, m_gotoStatistics, spacer22, spacer25, spacer26};
    m_makeExpress = barButton(m_buttonBar, QStringLiteral("ReportMakeExpressButton"),
                              QStringLiteral("Сформировать &экспресс-отчет"), QStringLiteral("Экспресс-отчет"));
    m_recordCount = new QLabel(m_buttonBar);
    m_recordCount->setObjectName(QStringLiteral("RecordCountLabel"));
    // The count is the information: a label's text is its accessible name, its purpose the
    // description.
    m_recordCount->setAccessibleDescription(QStringLiteral("Количество записей"));
    m_saveExcel = barButton(m_buttonBar, QStringLiteral("ReportSaveToExcelButton"),
                            QStringLiteral("&Сохранить в файл Excel"), QStringLiteral("Сохранить отчет в файл Excel"));
    m_saveJson = barButton(m_buttonBar, QStringLiteral("ReportSaveToJsonButton"),
                           QStringLiteral("Сохранить в &файл JSON"), QStringLiteral("Сохранить отчет в файл JSON"));
    for (QWidget *w : QList<QWidget *>{m_gotoGoods, spacer22, m_gotoOperators, m_gotoStatistics, spacer25, m_gotoRegs,
                                       spacer26, m_makeExpress})
        bar->leading()->addWidget(w);
    bar->trailing()->addWidget(m_recordCount);
    bar->trailing()->addStretch();
    bar->trailing()->addWidget(m_saveExcel);
    bar->trailing()->addWidget(m_saveJson);
    for (QPushButton *b : {m_gotoGoods, m_gotoOperators, m_gotoRegs, m_makeExpress, m_saveExcel, m_saveJson})
        b->setEnabled(false);
    m_buttonBar->setEnabled(false);
    return m_buttonBar;
}

void ReportsPage::startup()
{
    // Room for a journal of tens of millions of rows from the start (in the window's font, known
    // by now), so the window's least width already holds the whole counter as it grows.
    m_recordCount->setMinimumWidth(
        m_recordCount->fontMetrics().horizontalAdvance(QStringLiteral("Выгружено записей: 99999999")));
    m_scales->startup();
    m_archivePeriod->showSharedFilters(Archive::readSharedArchiveSettings(archiveFolder()).isShared());

    const DownloadPeriod period = defaultReportPeriod();
    setPeriod(QDateTime(period.startDate, period.startTime), QDateTime(period.endDate, period.endTime));

    m_statistics = new StatisticsPanel(Db::mainConnection(), appContext().dataFolder, m_reportPages);
    m_statistics->setProgress(&host()->progress());
    m_reportPages->addWidget(m_statistics);
    connect(m_gotoStatistics, &QPushButton::clicked, this, [this] {
        StatisticsPanel *shown = statistics();
        if (!shown)
            return;
        m_reportPages->setCurrentWidget(shown);
        // The panel saves its own workbook and PDF.
        enableSaving(false);
        m_makeExpress->setEnabled(false);
        shown->refresh();
    });
    // Down the page as the eye goes: the scales, the period, the download, the report shown and
    // the bar. Set once every sub-page exists.
    TabOrder::runThrough({m_scales, m_period, m_reportPages, m_buttonBar});
}

void ReportsPage::applyWorkMode(WorkMode mode)
{
    // The journal-download mode works with the journal alone.
    for (QWidget *w : m_subPageControls)
        w->setHidden(mode == WorkMode::DownloadJournal);
    m_sourceRow->setVisible(archiveSourceOffered());
}

bool ReportsPage::archiveSourceOffered() const
{
    return Archive::workstationArchive() != nullptr;
}

// --- the source ------------------------------------------------------------------------------

QSqlDatabase ReportsPage::sourceDb() const
{
    if (m_source == Source::Archive && m_archiveView)
        return m_archiveView->db();
    return Db::mainConnection();
}

StatisticsPanel *ReportsPage::statistics() const
{
    return m_source == Source::Archive ? m_archiveStatistics : m_statistics;
}

QString ReportsPage::periodCaption(const QString &what, bool withTimes) const
{
    return m_source == Source::Archive ? m_archivePeriod->caption(what + QStringLiteral(" (архив)"), withTimes)
                                       : m_period->caption(what, withTimes);
}

void ReportsPage::setSource(Source source)
{
    // Not while a long operation of the page reads the source shown; the box shows what is shown.
    if (m_busy || (source == Source::Archive && !archiveSourceOffered()))
        source = m_busy ? m_source : Source::Journal;
    {
        const QSignalBlocker quiet(m_sourceBox);
        m_sourceBox->setCurrentIndex(source == Source::Archive ? 1 : 0);
    }
    if (source == m_source)
        return;
    // The journal's title is the source's own; the other one's is kept for its return.
    (m_source == Source::Archive ? m_archiveTitle : m_journalTitle) = m_regsBox->title();
    m_source = source;
    m_periods->setCurrentWidget(source == Source::Archive ? static_cast<QWidget *>(m_archivePeriod) : m_period);
    const QString &title = source == Source::Archive ? m_archiveTitle : m_journalTitle;
    m_regsBox->setTitle(title.isEmpty() ? plainCaption(m_gotoRegs) : title);
    showSource();
}

void ReportsPage::showSource()
{
    m_journalModel->clear();
    if (m_source == Source::Journal || m_archiveRead)
        refreshJournalView();
    const qint64 rows = m_journalModel->rowCount();
    m_regsGrid->setEnabled(rows > 0);
    if (m_source == Source::Journal)
        m_recordCount->setText(rows > 0 || journalHasRows() ? QStringLiteral("Выгружено записей: %1").arg(rows)
                                                            : QString());
    else
        m_recordCount->setText(m_archiveRead ? QStringLiteral("Записей в архиве: %1").arg(m_archiveInPeriod) : QString());
    FillReportGoodsBox();
    FillReportOperatorBox();
    // A period too long to list still has its statistics.
    const bool statistics = m_source == Source::Archive ? m_archiveInPeriod > 0 && m_archiveRead : rows > 0;
    m_buttonBar->setEnabled(rows > 0 || statistics);
    for (QPushButton *b : {m_gotoGoods, m_gotoOperators, m_gotoRegs})
        b->setEnabled(rows > 0);
    m_gotoStatistics->setEnabled(statistics);
    m_gotoRegs->setChecked(true);
    ReportGotoRegsButtonClick();
}

void ReportsPage::ShowArchiveButtonClick()
{
    if (m_busy)
        return;
    // Every workstation's history when a shared archive answers, else this workstation's.
    QString note;
    Archive::JournalArchive *archive = Archive::readingArchive(&note);
    if (!archive) {
        MessageBox::error(window(), QStringLiteral("Архив"), QStringLiteral("Архив не открыт."));
        return;
    }
    if (const QString problem = m_archivePeriod->problemText(); !problem.isEmpty()) {
        MessageBox::error(window(), QStringLiteral("Архив"), problem);
        return;
    }
    bool tooLong = false;
    guarded([&] {
        if (!m_archiveView) {
            m_archiveView = std::make_unique<Archive::ArchiveJournalView>(appContext().dataFolder);
            m_archiveStatistics = new StatisticsPanel(m_archiveView->db(), appContext().dataFolder, m_reportPages);
            m_archiveStatistics->setObjectName(QStringLiteral("ArchiveStatistics"));
            m_archiveStatistics->setProgress(&host()->progress());
            // Any period's statistics come from the summaries; by operator they need the rows.
            m_archiveStatistics->setStatisticsSource(
                [this](const StatisticsOptions &options) -> std::optional<StatisticsResult> {
                    Archive::JournalArchive *archive = Archive::readingArchive();
                    if (!archive || options.grouping == StatisticsGrouping::GoodsAndOperator
                        || !options.filter.operatorCode.isEmpty())
                        return std::nullopt;
                    return Archive::StatisticsFromSummaries(archive->summaries(m_archiveShown), options);
                });
            m_reportPages->addWidget(m_archiveStatistics);
        }
        // Until the view is filled afresh it holds the last period's rows, or none.
        m_archiveRead = false;
        m_archiveShown = m_archivePeriod->filter();
        const Archive::ArchiveJournalView::Fill made =
            m_archiveView->fillUpTo(*archive, m_archiveShown, kMostListedRows, host()->progress());
        m_archiveRead = true;
        m_archiveInPeriod = made.tooLong ? made.inPeriod : made.listed;
        tooLong = made.tooLong;
        m_regsBox->setTitle(periodCaption(plainCaption(m_gotoRegs), true));
    });
    if (!m_archiveRead)
        return;
    showSource();
    if (m_journalModel->rowCount() > 0) {
        m_regsGrid->setCurrentIndex(m_journalModel->index(0, JournalGridModel::ScalesCode));
        m_regsGrid->setFocus();
    }
    if (!note.isEmpty())
        MessageBox::information(window(), QStringLiteral("Архив"), note);
    if (tooLong)
        MessageBox::information(window(), QStringLiteral("Архив"),
                                QStringLiteral("За период в архиве около %1 записей. Журнал и отчеты показываются за "
                                               "период не длиннее %2 записей; статистика — за любой период.")
                                    .arg(m_archiveInPeriod)
                                    .arg(kMostListedRows));
    else if (m_archiveInPeriod == 0)
        MessageBox::information(window(), QStringLiteral("Архив"),
                                QStringLiteral("За выбранный период в архиве нет записей"));
}

void ReportsPage::pageEntered()
{
    // The page opens on the journal sub-page with its button down.
    m_reportPages->setCurrentIndex(RegsSheet);
    m_gotoRegs->setChecked(true);
    // The list and the period panel need registered scales.
    m_scales->updateScalesState();
    // The save buttons need a journal.
    const bool journal = sourceHasRows();
    m_buttonBar->setEnabled(journal || m_gotoStatistics->isEnabled());
    enableSaving(journal);
    // Who answers, once start-up is over.
    if (appContext().startupDone && !m_scales->editorOpen())
        m_scales->CheckScalesConnection();
}

void ReportsPage::setProbeTimeouts(const ProbeTimeouts &timeouts)
{
    m_scales->setProbeTimeouts(timeouts);
}

ScalesTableModel *ReportsPage::scalesModel() const
{
    return m_scales->model();
}

ReportsPage::SubPage ReportsPage::currentSubPage() const
{
    return SubPage(m_reportPages->currentIndex());
}

QDateTime ReportsPage::periodStart() const
{
    return m_period->periodStart();
}

QDateTime ReportsPage::periodEnd() const
{
    return m_period->periodEnd();
}

void ReportsPage::setPeriod(const QDateTime &start, const QDateTime &end)
{
    m_period->setPeriod(start, end);
}

void ReportsPage::enableSaving(bool enabled)
{
    m_saveExcel->setEnabled(enabled);
    m_saveJson->setEnabled(enabled);
}

void ReportsPage::guarded(const std::function<void()> &action)
{
    // The window handles its events while a long operation runs; a second one started from
    // it meanwhile (a second export into the same file, a download under a running report)
    // would work on half-written tables and files, so it is not started.
    if (m_busy)
        return;
    m_busy = true;
    const auto release = qScopeGuard([this] { m_busy = false; });
    try {
        action();
    } catch (const SpreadsheetError &error) {
        MessageBox::error(window(), error.caption(), error.text());
    } catch (const VesotrekError &error) {
        MessageBox::error(window(), QStringLiteral("Ошибка"), error.text());
    } catch (const std::exception &error) {
        MessageBox::error(window(), QStringLiteral("Ошибка"), QString::fromUtf8(error.what()));
    }
    if (host())
        host()->progress().hideProgressLater();
}

// --- download and the journal ----------------------------------------------------------------

bool ReportsPage::journalHasRows() const
{
    return Db::countRows(Db::mainConnection(), QStringLiteral("reportTable")) > 0;
}

bool ReportsPage::sourceHasRows() const
{
    if (m_source == Source::Archive)
        return m_archiveRead && Db::countRows(sourceDb(), QStringLiteral("reportTable")) > 0;
    return journalHasRows();
}

void ReportsPage::refreshJournalView()
{
    // Also run from the notifier's signal, where no action of the page would catch the error.
    try {
        m_journalModel->reload(sourceDb());
    } catch (const VesotrekError &error) {
        MessageBox::error(window(), QStringLiteral("Ошибка"), error.text());
    }
}

void ReportsPage::journalImported()
{
    // The archive's view stays as it was read; the journal is read afresh on return to it.
    if (m_source == Source::Archive)
        return;
    refreshJournalView();
    m_regsGrid->setEnabled(m_journalModel->rowCount() > 0);
    m_recordCount->setText(QStringLiteral("Выгружено записей: %1").arg(m_journalModel->rowCount()));
    FillReportGoodsBox();
    FillReportOperatorBox();
    const bool journal = m_journalModel->rowCount() > 0;
    m_buttonBar->setEnabled(journal);
    for (QPushButton *b : {m_gotoGoods, m_gotoOperators, m_gotoRegs, m_gotoStatistics})
        b->setEnabled(journal);
    // A journal opened elsewhere while the statistics are shown replaces what they were made of.
    if (m_statistics && m_reportPages->currentWidget() == m_statistics)
        m_statistics->refresh();
}

void ReportsPage::DownloadReportButtonClick()
{
    if (m_busy)
        return;
    // What is downloaded goes into the working journal, which the page then shows.
    setSource(Source::Journal);
    // A cleared date names no period: the scales are not asked for one.
    if (const QString missing = m_period->missingDateText(); !missing.isEmpty()) {
        MessageBox::error(window(), QStringLiteral("Ошибка"), missing);
        return;
    }
    // The register saves its own edits at once, so the ticks the download reads are the ones shown.
    m_scales->SetReportsScalesEnabled(false);
    m_period->downloadButton()->setEnabled(false);
    bool noneTicked = false;
    guarded([this, &noneTicked] {
        // This page shows the register as the download leaves it below; the other grids are told.
        ScalesRegisterNotifier::Batch batch(this);
        Progress &progress = host()->progress();
        DownloadOptions options;
        options.probe = m_scales->probeTimeouts();
        options.connectTimeoutMs = qMin(options.connectTimeoutMs, options.probe.connectMs);
        if (appContext().settings)
            applyDownloadSettings(options, *appContext().settings);
        options.cancelled = [&progress] { return progress.cancelRequested(); };
        // Every imported row goes to the archive too, in the same operation.
        const std::unique_ptr<Archive::Append> archived = Archive::beginWorkstationAppend(appContext().mode);
        // The journal sub-page is shown while the downloaded files are imported into it.
        const DownloadOutcome outcome = DownloadAndImportJournals(
            Db::mainConnection(), appContext().dataFolder, m_period->period(), progress, options,
            [this] { m_reportPages->setCurrentIndex(RegsSheet); }, archived.get());
        if (archived && archived->counts().conflicts > 0)
            MessageBox::information(window(), QStringLiteral("Архив"), Archive::appendText(archived->counts()));
        if (outcome.noScalesTicked) {
            noneTicked = true;
            return;
        }
        // The journal's title names the period it was asked for.
        m_regsBox->setTitle(periodCaption(plainCaption(m_gotoRegs), true));
        journalImported();
        if (m_journalModel->rowCount() > 0) {
            m_regsGrid->setCurrentIndex(m_journalModel->index(0, JournalGridModel::ScalesCode));
            m_scales->grid()->clearSelection();
            m_regsGrid->setFocus();
        }
        m_gotoRegs->setChecked(true);
        ReportGotoRegsButtonClick();
        m_recordCount->setText(QStringLiteral("Выгружено записей: %1")
                                   .arg(Db::countRows(Db::mainConnection(), QStringLiteral("reportTable"))));
        // A bound a scale passed is said first: it explains the journal that is missing.
        if (!outcome.problems.isEmpty())
            MessageBox::error(window(), QStringLiteral("Выгрузка журнала"), outcome.problems.join(QLatin1Char('\n')));
        const QString skipped = skippedFilesMessage(outcome.import);
        if (outcome.cancelled)
            MessageBox::information(window(), QStringLiteral("Выгрузка журнала"),
                                    QStringLiteral("Выгрузка прервана. Журнал содержит записи весов, выгруженных до "
                                                   "прерывания."));
        else if (!skipped.isEmpty())
            MessageBox::information(window(), QStringLiteral("Выгрузка журнала"), skipped);
        // Scales that answered with nothing for the period: said in words, not only by a zero
        // in a greyed-out bar. Scales that did not answer show it in the list.
        else if (!journalHasRows() && anyScaleAnswered(outcome.scales))
            MessageBox::information(window(), QStringLiteral("Выгрузка журнала"),
                                    QStringLiteral("За выбранный период в весах нет записей"));
    });
    m_period->downloadButton()->setEnabled(true);
    m_scales->SetReportsScalesEnabled(true);
    // Without a ticked scale nothing was touched: the list keeps its selection.
    if (noneTicked) {
        MessageBox::error(window(), QStringLiteral("Ошибка"), kNoScalesTickedText);
        return;
    }
    m_scales->reloadScales();
}

void ReportsPage::ReportGotoRegsButtonClick()
{
    const bool journal = sourceHasRows();
    m_regsGrid->setEnabled(journal);
    if (journal && m_journalModel->rowCount() == 0)
        refreshJournalView();
    m_regsGrid->viewport()->update();
    enableSaving(journal);
    m_makeExpress->setEnabled(journal);
    m_gotoRegs->setChecked(true);
    m_reportPages->setCurrentIndex(RegsSheet);
}

void ReportsPage::ReportMakeExpressButtonClick()
{
    guarded([this] {
        Progress &progress = host()->progress();
        MakeExpressReport(sourceDb(), progress);
        const ShownWorkbook shown = ExportExpressSpreadsheet(sourceDb(), progress);
        if (!shown.opened)
            SpreadsheetUi::tellWhereFileIs(window(), shown.path);
    });
}

// --- the operator and goods reports ----------------------------------------------------------

void ReportsPage::runSummary(SummaryReportView *view, QPushButton *button)
{
    guarded([&] { enableSaving(view->run(sourceDb(), host()->progress(), periodCaption(plainCaption(button), false))); });
}

void ReportsPage::showSummary(SummaryReportView *view, QPushButton *button)
{
    view->chooseAllWhenNone();
    runSummary(view, button);
    button->setChecked(true);
    m_reportPages->setCurrentWidget(view);
}

void ReportsPage::ReportGotoOperatorsButtonClick()
{
    showSummary(m_operatorReport, m_gotoOperators);
}

void ReportsPage::ReportGotoGoodsButtonClick()
{
    showSummary(m_goodsReport, m_gotoGoods);
}

void ReportsPage::ReportSelectOperatorBoxChange()
{
    runSummary(m_operatorReport, m_gotoOperators);
}

void ReportsPage::ReportSelectGoodsBoxChange()
{
    runSummary(m_goodsReport, m_gotoGoods);
}

void ReportsPage::fillSelector(SummaryReportView *view)
{
    // Filled after every import, also one made from another page: not a long operation of this one.
    try {
        view->fillChoices(sourceDb());
    } catch (const VesotrekError &error) {
        MessageBox::error(window(), QStringLiteral("Ошибка"), error.text());
    }
}

void ReportsPage::FillReportOperatorBox()
{
    fillSelector(m_operatorReport);
}

void ReportsPage::FillReportGoodsBox()
{
    fillSelector(m_goodsReport);
}

// --- saving ----------------------------------------------------------------------------------

void ReportsPage::ReportSaveToExcelButtonClick()
{
    saveShown(SaveFormat::Spreadsheet);
}

void ReportsPage::ReportSaveToJsonButtonClick()
{
    saveShown(SaveFormat::Json);
}

void ReportsPage::saveShown(SaveFormat format)
{
    // The statistics sub-page saves its own files.
    switch (currentSubPage()) {
    case RegsSheet:
        return SaveReport(format, ReportKind::Journal);
    case OperatorsSheet:
        return SaveReport(format, ReportKind::OperatorReport);
    case GoodsSheet:
        return SaveReport(format, ReportKind::GoodsReport);
    }
}

void ReportsPage::SaveReport(SaveFormat format, ReportKind kind)
{
    if (m_busy)
        return;
    DownloadPeriod p = m_period->period();
    if (m_source == Source::Archive)
        p = {m_archivePeriod->from().date(), m_archivePeriod->from().time(), m_archivePeriod->to().date(),
             m_archivePeriod->to().time()};
    const QString path =
        SaveReportDialog::askPath(window(), kind, format, p.startDate, p.startTime, p.endDate, p.endTime);
    if (path.isEmpty())
        return;
    const SummaryReportView *report = kind == ReportKind::GoodsReport ? m_goodsReport : m_operatorReport;
    const QString title = kind == ReportKind::Journal ? m_regsBox->title() : report->title();
    bool saved = false;
    guarded([&] {
        if (!SaveReportFile(sourceDb(), kind, format, path, title, report->chosenName(), host()->progress()))
            SpreadsheetUi::tellWhereFileIs(window(), path);
        saved = true;
    });
    if (saved)
        ExportAudit::recordReportExport(ExportAudit::reportName(kind), format == SaveFormat::Json ? "json" : "xlsx",
                                        path);
}
