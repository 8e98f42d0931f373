#include "journal/ui/ReportsPage.h"

#include "base/ui/ToolButton.h"
#include "base/AppContext.h"
#include "base/Clock.h"
#include "base/Error.h"
#include "base/ui/DateField.h"
#include "base/ui/GridKeys.h"
#include "base/ui/Mnemonic.h"
#include "base/ui/GridUtil.h"
#include "base/ui/PageHost.h"
#include "base/ui/MessageBox.h"
#include "db/Database.h"
#include "db/Statement.h"
#include "journal/JournalDownload.h"
#include "journal/ReportCaption.h"
#include "journal/JournalImport.h"
#include "journal/JournalNotifier.h"
#include "journal/ReportColumns.h"
#include "journal/Reports.h"
#include "journal/ui/JournalGridModel.h"
#include "journal/ui/StatisticsPanel.h"
#include "output/JournalSpreadsheet.h"
#include "output/ReportSpreadsheets.h"
#include "output/Spreadsheet.h"
#include "scales/ScalesRegister.h"
#include "scales/SearchingScales.h"
#include "scales/ui/ScalesEditPanel.h"
#include "scales/ui/ScalesListPanel.h"
#include "scales/ui/ScalesRegisterNotifier.h"
#include "scales/ui/ScalesTableModel.h"

#include <QButtonGroup>
#include <QCalendarWidget>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlQueryModel>
#include <QStackedWidget>
#include <QStandardPaths>
#include <QStyle>
#include <QTableView>
#include <QTableWidget>
#include <QTimeEdit>
#include <QToolButton>
#include <QVBoxLayout>

#include <QScopeGuard>

#include <optional>

namespace {

const QString kAll = QStringLiteral("<Все>");
const QString kDateFormat = QStringLiteral("dd.MM.yyyy");
const QString kTimeFormat = QStringLiteral("HH:mm:ss");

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

QTableView *reportGrid(QWidget *parent, const QString &name, const QString &accessible)
{
    auto *grid = new QTableView(parent);
    grid->setObjectName(name);
    grid->setAccessibleName(accessible);
    grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid->verticalHeader()->setDefaultSectionSize(20);
    grid->verticalHeader()->hide();
    return grid;
}

QTableWidget *footerLine(QWidget *parent, const QString &name)
{
    auto *footer = new QTableWidget(1, 9, parent);
    footer->setObjectName(name);
    footer->setAccessibleName(QStringLiteral("Итого"));
    footer->horizontalHeader()->hide();
    footer->verticalHeader()->hide();
    footer->setEditTriggers(QAbstractItemView::NoEditTriggers);
    footer->setSelectionMode(QAbstractItemView::NoSelection);
    footer->setFocusPolicy(Qt::NoFocus);
    footer->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    footer->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    footer->verticalHeader()->setDefaultSectionSize(20);
    footer->setFixedHeight(24);
    QFont bold = footer->font();
    bold.setBold(true);
    footer->setFont(bold);
    return footer;
}

// Whether any of these scales gave its journal in the download just made (a scale that failed
// is marked "Ошибка").
bool anyScaleAnswered(const QList<qint64> &ids)
{
    for (const qint64 id : ids)
        if (Db::scalar(Db::mainConnection(),
                       QStringLiteral("SELECT COUNT(*) FROM scales WHERE id = ? AND regsStatus = 'OK'"), {id})
            > 0)
            return true;
    return false;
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
    auto *left = new QWidget(top);
    auto *leftLayout = new QVBoxLayout(left);
    leftLayout->setContentsMargins(0, 0, 0, 0);
    leftLayout->addWidget(buildToolBar());
    ScalesListLook look;
    look.tick = ScalesTick::Journal;
    look.gridName = QStringLiteral("ReportScalesSelectGrid");
    look.gridAccessibleName = QStringLiteral("Весы для выгрузки журнала");
    look.emptyPictureName = QStringLiteral("ReportScalesEmptyPicture");
    look.emptyText = QStringLiteral("Список весов пуст");
    look.titleCheckName = QStringLiteral("ReportTitleCheckBox");
    look.titleCheckAccessibleName = QStringLiteral("Выбрать все весы для выгрузки журнала");
    look.columns = {{QStringLiteral("isOnline"), QStringLiteral("В сети")},
                    {QStringLiteral("name"), QStringLiteral("Наименование")},
                    {QStringLiteral("scalesCode"), QStringLiteral("Код весов")},
                    {QStringLiteral("connection"), QStringLiteral("Соединение")},
                    {QStringLiteral("lastRegsDate"), QStringLiteral("Дата последней выгрузки")}};
    m_scalesList = new ScalesListPanel(look, this, host);
    m_scalesGrid = m_scalesList->grid();
    m_scalesGrid->verticalHeader()->setDefaultSectionSize(20);
    m_scalesGrid->setMinimumHeight(120);
    m_scalesList->emptyPicture()->setStyleSheet(QStringLiteral("color: #909090; font-size: 14pt;"));
    m_titleCheck = m_scalesList->titleCheckBox();
    leftLayout->addWidget(m_scalesList);
    topLayout->addWidget(left, 1);
    topLayout->addWidget(buildLoadPanel());
    layout->addWidget(top, 2);
    layout->addWidget(buildReportArea(), 5);
    layout->addWidget(buildButtonBar());

    m_editor = m_scalesList->editor();
    m_editor->setFirstSelectorEntry([this] { return this->host() ? this->host()->firstSelectorEntry() : QString(); });
    connect(m_editor, &ScalesEditPanel::saved, this, [this](qint64 id) {
        SetReportsScalesEnabled(true);
        reloadScales(id);
        updateScalesState();
    });
    connect(m_editor, &ScalesEditPanel::cancelled, this, [this] {
        SetReportsScalesEnabled(true);
        updateScalesState();
    });
    connect(
        ScalesRegisterNotifier::instance(), &ScalesRegisterNotifier::changed, this,
        [this](QObject *source) {
            if (source != this && source != m_editor && !m_checking)
                reloadScales();
        },
        Qt::QueuedConnection);

    // A journal opened elsewhere (the express page) is shown here as if it had been downloaded.
    connect(JournalNotifier::instance(), &JournalNotifier::imported, this, &ReportsPage::journalImported);

    connect(m_delete, &QToolButton::clicked, this, &ReportsPage::ReportDeleteScalesButtonClick);
    connect(m_add, &QToolButton::clicked, this, &ReportsPage::ReportAddScalesButtonClick);
    connect(m_refresh, &QToolButton::clicked, this, &ReportsPage::ReportRefreshScalesButtonClick);
    connect(m_search, &QToolButton::clicked, this, &ReportsPage::ReportSearchScalesButtonClick);
    connect(m_help, &QToolButton::clicked, this, [this] {
        if (this->host())
            this->host()->showHelp();
    });
    connect(m_scalesGrid, &QTableView::doubleClicked, this, &ReportsPage::ReportScalesSelectGridDblClick);
    GridKeys::install(m_scalesGrid, m_delete);
    connect(m_download, &QPushButton::clicked, this, &ReportsPage::DownloadReportButtonClick);
    connect(m_gotoRegs, &QPushButton::clicked, this, &ReportsPage::ReportGotoRegsButtonClick);
    connect(m_gotoOperators, &QPushButton::clicked, this, &ReportsPage::ReportGotoOperatorsButtonClick);
    connect(m_gotoGoods, &QPushButton::clicked, this, &ReportsPage::ReportGotoGoodsButtonClick);
    connect(m_makeExpress, &QPushButton::clicked, this, &ReportsPage::ReportMakeExpressButtonClick);
    connect(m_saveExcel, &QPushButton::clicked, this, &ReportsPage::ReportSaveToExcelButtonClick);
    connect(m_saveJson, &QPushButton::clicked, this, &ReportsPage::ReportSaveToJsonButtonClick);
    connect(m_selectOperator, &QComboBox::currentIndexChanged, this, [this] {
        if (!m_fillingSelectors)
            ReportSelectOperatorBoxChange();
    });
    connect(m_selectGoods, &QComboBox::currentIndexChanged, this, [this] {
        if (!m_fillingSelectors)
            ReportSelectGoodsBoxChange();
    });
}

QWidget *ReportsPage::buildToolBar()
{
    auto *bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("ReportScalesMenuPanel"));
    auto *l = new QHBoxLayout(bar);
    l->setContentsMargins(4, 4, 4, 4);
    const ScalesToolButtons buttons =
        AddScalesToolButtons(bar, l, QStringLiteral("ReportDeleteScalesButton"), QStringLiteral("ReportAddScalesButton"),
                             QStringLiteral("ReportRefreshScalesButton"), QStringLiteral("ReportSearchScalesButton"));
    m_delete = buttons.remove;
    m_add = buttons.add;
    m_refresh = buttons.refresh;
    m_search = buttons.search;
    m_operation = new QLabel(QStringLiteral("Сканирование подсети: "), bar);
    m_operation->setObjectName(QStringLiteral("ReportOperationLabel"));
    m_operation->setAccessibleDescription(QStringLiteral("Выполняемая операция"));
    QFont bold = m_operation->font();
    bold.setBold(true);
    m_operation->setFont(bold);
    m_operation->hide();
    m_help = makeToolButton(bar, QStringLiteral("RzToolButton4"), QStringLiteral("Справка"), QStringLiteral("Справка"),
                            QStyle::SP_DialogHelpButton);
    l->addSpacing(12);
    l->addWidget(m_operation);
    l->addStretch();
    l->addWidget(m_help);
    return bar;
}

QWidget *ReportsPage::buildLoadPanel()
{
    m_loadPanel = new QGroupBox(this);
    m_loadPanel->setObjectName(QStringLiteral("ReportLoadPanel"));
    m_loadPanel->setAccessibleName(QStringLiteral("Период и выгрузка журнала"));
    auto *grid = new QGridLayout(m_loadPanel);
    auto makeDate = [this](const QString &name, const QString &accessible) {
        // Dates come from the calendar only (with "Сегодня" and "Очистить"): typed keys are discarded.
        auto *edit = new DateField(m_loadPanel);
        edit->setObjectName(name);
        edit->setAccessibleName(accessible);
        edit->setDisplayFormat(kDateFormat);
        return edit;
    };
    auto makeTime = [this](const QString &name, const QString &accessible) {
        auto *edit = new QTimeEdit(m_loadPanel);
        edit->setObjectName(name);
        edit->setAccessibleName(accessible);
        edit->setDisplayFormat(kTimeFormat);
        return edit;
    };
    m_startDate = makeDate(QStringLiteral("ReportScalesStartDateEdit"), QStringLiteral("Дата начала периода"));
    m_startTime = makeTime(QStringLiteral("ReportScalesStartTimeEdit"), QStringLiteral("Время начала периода"));
    m_endDate = makeDate(QStringLiteral("ReportScalesEndDateEdit"), QStringLiteral("Дата конца периода"));
    m_endTime = makeTime(QStringLiteral("ReportScalesEndTimeEdit"), QStringLiteral("Время конца периода"));
    grid->addWidget(new QLabel(QStringLiteral("Начало периода"), m_loadPanel), 0, 0, 1, 2);
    grid->addWidget(m_startDate, 1, 0);
    grid->addWidget(m_startTime, 1, 1);
    grid->addWidget(new QLabel(QStringLiteral("Конец периода"), m_loadPanel), 2, 0, 1, 2);
    grid->addWidget(m_endDate, 3, 0);
    grid->addWidget(m_endTime, 3, 1);
    m_download = barButton(m_loadPanel, QStringLiteral("DownloadReportButton"), QStringLiteral("&Выгрузить из весов"),
                           QStringLiteral("Выгрузить данные для отчетов из весов"));
    m_download->setIcon(style()->standardIcon(QStyle::SP_ArrowDown));
    grid->addWidget(m_download, 4, 0, 1, 2);
    grid->setRowStretch(5, 1);
    return m_loadPanel;
}

QWidget *ReportsPage::buildReportArea()
{
    m_reportPages = new QStackedWidget(this);
    m_reportPages->setObjectName(QStringLiteral("ReportPageControl"));

    auto *regsSheet = new QWidget(m_reportPages);
    regsSheet->setObjectName(QStringLiteral("ReportRegsSheet"));
    auto *regsLayout = new QVBoxLayout(regsSheet);
    regsLayout->setContentsMargins(0, 0, 0, 0);
    m_regsBox = new QGroupBox(QStringLiteral("Журнал взвешиваний"), regsSheet);
    m_regsBox->setObjectName(QStringLiteral("ReportByRegsBox"));
    auto *regsBoxLayout = new QVBoxLayout(m_regsBox);
    m_regsGrid = reportGrid(m_regsBox, QStringLiteral("ReportRegsGrid"), QStringLiteral("Журнал взвешиваний"));
    m_journalModel = new JournalGridModel(this);
    m_regsGrid->setModel(m_journalModel);
    m_regsGrid->setColumnHidden(JournalGridModel::Id, true);
    m_regsGrid->setColumnHidden(JournalGridModel::RegId, true);
    m_regsGrid->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    // Sized from the titles and the first rows only, so half a million rows cost nothing more.
    FitColumnsToContents(m_regsGrid, int(JournalGridModel::PackName));
    m_regsGrid->setEnabled(false);
    regsBoxLayout->addWidget(m_regsGrid);
    regsLayout->addWidget(m_regsBox);
    m_reportPages->addWidget(regsSheet);

    auto makeReportSheet = [this](const QString &sheetName, const QString &boxName, const QString &caption,
                                  const QString &chooseText, const QString &selectorName, const QString &gridName,
                                  const QString &footerName, QGroupBox *&box, QComboBox *&selector, QTableView *&grid,
                                  QSqlQueryModel *&model, QTableWidget *&footer) {
        auto *sheet = new QWidget(m_reportPages);
        sheet->setObjectName(sheetName);
        auto *sheetLayout = new QVBoxLayout(sheet);
        sheetLayout->setContentsMargins(0, 0, 0, 0);
        box = new QGroupBox(caption, sheet);
        box->setObjectName(boxName);
        auto *boxLayout = new QVBoxLayout(box);
        auto *line = new QHBoxLayout;
        auto *label = new QLabel(chooseText, box);
        selector = new QComboBox(box);
        selector->setObjectName(selectorName);
        selector->setAccessibleName(chooseText);
        selector->setMinimumWidth(300);
        label->setBuddy(selector);
        line->addWidget(label);
        line->addWidget(selector);
        line->addStretch();
        boxLayout->addLayout(line);
        grid = reportGrid(box, gridName, caption);
        model = new QSqlQueryModel(this);
        grid->setModel(model);
        grid->setEnabled(false);
        boxLayout->addWidget(grid);
        footer = footerLine(box, footerName);
        boxLayout->addWidget(footer);
        sheetLayout->addWidget(box);
        m_reportPages->addWidget(sheet);
        QTableView *g = grid;
        QTableWidget *f = footer;
        connect(grid->horizontalHeader(), &QHeaderView::sectionResized, this, [this, g, f] { syncFooterWidths(g, f); });
        connect(grid->horizontalScrollBar(), &QScrollBar::valueChanged, f->horizontalScrollBar(), &QScrollBar::setValue);
    };
    makeReportSheet(QStringLiteral("ReportOperatorsSheet"), QStringLiteral("ReportByOperatorBox"),
                    QStringLiteral("Отчет по операторам"), QStringLiteral("Выбрать оператора:"),
                    QStringLiteral("ReportSelectOperatorBox"), QStringLiteral("ReportOperatorGrid"),
                    QStringLiteral("ReportOperatorFooter"), m_operatorBox, m_selectOperator, m_operatorGrid,
                    m_operatorModel, m_operatorFooter);
    makeReportSheet(QStringLiteral("ReportGoodsSheet"), QStringLiteral("ReportByGoodsBox"),
                    QStringLiteral("Отчет по товарам"), QStringLiteral("Выбрать товар:"),
                    QStringLiteral("ReportSelectGoodsBox"), QStringLiteral("ReportGoodsGrid"),
                    QStringLiteral("ReportGoodsFooter"), m_goodsBox, m_selectGoods, m_goodsGrid, m_goodsModel,
                    m_goodsFooter);
    return m_reportPages;
}

QWidget *ReportsPage::buildButtonBar()
{
    m_buttonBar = new QWidget(this);
    m_buttonBar->setObjectName(QStringLiteral("ReportRegsSheetButtonsPanel"));
    m_buttonBar->setAccessibleName(QStringLiteral("Кнопки отчетов"));
    auto *l = new QHBoxLayout(m_buttonBar);
    l->setContentsMargins(4, 2, 4, 2);
    m_gotoGoods = barButton(m_buttonBar, QStringLiteral("ReportGotoGoodsButton"), QStringLiteral("Отчет по &товарам"));
    m_gotoOperators =
        barButton(m_buttonBar, QStringLiteral("ReportGotoOperatorsButton"), QStringLiteral("Отчет по о&ператорам"));
    m_gotoRegs = barButton(m_buttonBar, QStringLiteral("ReportGotoRegsButton"), QStringLiteral("&Журнал взвешиваний"),
                           QStringLiteral("Полный отчет по всем взвешиваниям"));
    m_gotoGroup = new QButtonGroup(this);
    m_gotoGroup->setExclusive(true);
    for (QPushButton *b : {m_gotoGoods, m_gotoOperators, m_gotoRegs}) {
        b->setCheckable(true);
        m_gotoGroup->addButton(b);
    }
    m_gotoRegs->setChecked(true);
    // The statistics sub-page; its panel is made at start-up, once the database is open.
    m_gotoStatistics = barButton(m_buttonBar, QStringLiteral("ReportGotoStatisticsButton"), QStringLiteral("Стат&истика"),
                                 QStringLiteral("Статистика качества фасовки и оценка по номиналу"));
    m_gotoStatistics->setCheckable(true);
    m_gotoGroup->addButton(m_gotoStatistics);
    m_gotoStatistics->setEnabled(false);
    m_spacer22 = spacer(m_buttonBar, QStringLiteral("RzSpacer22"));
    m_spacer25 = spacer(m_buttonBar, QStringLiteral("RzSpacer25"));
    m_spacer26 = spacer(m_buttonBar, QStringLiteral("RzSpacer26"));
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
    l->addWidget(m_gotoGoods);
    l->addWidget(m_spacer22);
    l->addWidget(m_gotoOperators);
    l->addWidget(m_gotoStatistics);
    l->addWidget(m_spacer25);
    l->addWidget(m_gotoRegs);
    l->addWidget(m_spacer26);
    l->addWidget(m_makeExpress);
    l->addSpacing(12);
    l->addWidget(m_recordCount);
    l->addStretch();
    l->addWidget(m_saveExcel);
    l->addWidget(m_saveJson);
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
    m_scalesList->startup();
    m_scalesModel = m_scalesList->model();
    // The download status exists as a column of the list but is not shown.
    m_scalesModel->setHeaderData(m_scalesModel->fieldColumn(QStringLiteral("regsStatus")), Qt::Horizontal,
                                 QStringLiteral("Статус последней выгрузки"));
    reloadScales();
    if (m_scalesModel->rowCount() > 0)
        selectScalesRow(0);
    updateScalesState();

    // The default period: today 00:00:00 to tomorrow 00:00:00.
    const QDate today = Clock::now().date();
    setPeriod(QDateTime(today, QTime(0, 0)), QDateTime(today.addDays(1), QTime(0, 0)));
    m_titleCheck->setChecked(false);

    m_statistics = new StatisticsPanel(Db::mainConnection(), appContext().dataFolder, m_reportPages);
    m_statistics->setProgress(&host()->progress());
    m_reportPages->addWidget(m_statistics);
    connect(m_gotoStatistics, &QPushButton::clicked, this, [this] {
        m_reportPages->setCurrentWidget(m_statistics);
        // The panel saves its own workbook and PDF.
        m_saveExcel->setEnabled(false);
        m_saveJson->setEnabled(false);
        m_statistics->refresh();
    });
}

void ReportsPage::applyWorkMode(WorkMode mode)
{
    // The journal-download mode works with the journal alone.
    const bool hide = mode == WorkMode::DownloadJournal;
    for (QWidget *w : {static_cast<QWidget *>(m_gotoRegs), static_cast<QWidget *>(m_gotoGoods),
                       static_cast<QWidget *>(m_gotoOperators), static_cast<QWidget *>(m_gotoStatistics), m_spacer22,
                       m_spacer25, m_spacer26})
        w->setHidden(hide);
}

void ReportsPage::pageEntered()
{
    // The page opens on the journal sub-page with its button down.
    m_reportPages->setCurrentIndex(RegsSheet);
    m_gotoRegs->setChecked(true);
    // The list and the period panel need registered scales.
    updateScalesState();
    // The save buttons need a journal.
    const bool journal = journalHasRows();
    m_buttonBar->setEnabled(journal);
    m_saveExcel->setEnabled(journal);
    m_saveJson->setEnabled(journal);
    // Who answers, once start-up is over.
    if (appContext().startupDone && !m_editor->isOpen())
        CheckScalesConnection();
}

void ReportsPage::setProbeTimeouts(const ProbeTimeouts &timeouts)
{
    m_timeouts = timeouts;
    m_editor->setProbeTimeouts(timeouts);
}

ReportsPage::SubPage ReportsPage::currentSubPage() const
{
    return SubPage(m_reportPages->currentIndex());
}

QDateTime ReportsPage::periodStart() const
{
    return QDateTime(m_startDate->date(), m_startTime->time());
}

QDateTime ReportsPage::periodEnd() const
{
    return QDateTime(m_endDate->date(), m_endTime->time());
}

void ReportsPage::setPeriod(const QDateTime &start, const QDateTime &end)
{
    m_startDate->setDate(start.date());
    m_startTime->setTime(start.time());
    m_endDate->setDate(end.date());
    m_endTime->setTime(end.time());
}

QString ReportsPage::shownDate(const DateField *edit) const
{
    return edit->date().toString(kDateFormat);
}

QString ReportsPage::periodCaption(const QString &what, bool withTimes) const
{
    return ReportPeriodCaption(what, m_startDate->date(), m_startTime->time(), m_endDate->date(), m_endTime->time(),
                               withTimes);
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

// --- scales list -----------------------------------------------------------------------------

void ReportsPage::reloadScales(qint64 keepId)
{
    m_scalesList->reloadKeepingCurrent(keepId);
    updateScalesState();
}

void ReportsPage::selectScalesRow(int row)
{
    m_scalesList->selectRow(row);
}

void ReportsPage::updateScalesState()
{
    const bool hasRows = m_scalesList->hasRows();
    m_scalesList->updateEmptyPicture();
    if (m_checking || m_editor->isOpen())
        return; // the operation under way enables the controls when it ends
    m_scalesGrid->setEnabled(hasRows);
    m_loadPanel->setEnabled(hasRows);
    m_delete->setEnabled(hasRows);
    m_refresh->setEnabled(hasRows);
    m_titleCheck->setEnabled(hasRows);
}

void ReportsPage::SetReportsScalesEnabled(bool enabled)
{
    for (QWidget *w : {static_cast<QWidget *>(m_search), static_cast<QWidget *>(m_add),
                       static_cast<QWidget *>(m_delete), static_cast<QWidget *>(m_refresh), m_loadPanel,
                       static_cast<QWidget *>(m_scalesGrid), static_cast<QWidget *>(m_titleCheck)})
        w->setEnabled(enabled);
}

void ReportsPage::ReportDeleteScalesButtonClick()
{
    if (!m_scalesList->hasRows())
        return;
    m_scalesList->deleteChosenRows();
    m_scalesModel->selectAll();
    updateScalesState();
    if (m_scalesModel->rowCount() > 0) {
        m_scalesGrid->setCurrentIndex(m_scalesModel->index(0, m_scalesModel->fieldColumn(QStringLiteral("name"))));
        m_scalesGrid->setFocus();
    }
}

void ReportsPage::ReportAddScalesButtonClick()
{
    SetReportsScalesEnabled(false);
    m_editor->openToAdd();
}

void ReportsPage::ReportScalesSelectGridDblClick(const QModelIndex &index)
{
    if (!m_scalesModel || !index.isValid())
        return;
    if (index.column() == m_scalesModel->fieldColumn(QStringLiteral("usedForRegs")))
        return; // a double click on the tick only ticks
    SetReportsScalesEnabled(false);
    if (!m_scalesList->editRow(index.row()))
        SetReportsScalesEnabled(true);
}

void ReportsPage::CheckScalesConnection()
{
    if (!m_scalesModel || m_checking)
        return;
    m_checking = true;
    SetReportsScalesEnabled(false);
    m_scalesList->checkConnections(m_timeouts);
    m_checking = false;
    SetReportsScalesEnabled(true);
    updateScalesState();
}

void ReportsPage::ReportSearchScalesButtonClick()
{
    if (!m_scalesModel || m_checking)
        return;
    m_checking = true;
    SetReportsScalesEnabled(false);
    guarded([this] { m_scalesList->searchScales(m_operation, 1, host() ? host()->firstSelectorEntry() : QString()); });
    m_checking = false;
    SetReportsScalesEnabled(true);
    updateScalesState();
}

// --- download and the journal ----------------------------------------------------------------

bool ReportsPage::journalHasRows() const
{
    return Db::countRows(Db::mainConnection(), QStringLiteral("reportTable")) > 0;
}

void ReportsPage::refreshJournalView()
{
    m_journalModel->reload(Db::mainConnection());
}

void ReportsPage::journalImported()
{
    refreshJournalView();
    m_regsGrid->setEnabled(m_journalModel->rowCount() > 0);
    m_recordCount->setText(QStringLiteral("Выгружено записей: %1").arg(m_journalModel->rowCount()));
    FillReportGoodsBox();
    FillReportOperatorBox();
    const bool journal = m_journalModel->rowCount() > 0;
    m_buttonBar->setEnabled(journal);
    m_gotoGoods->setEnabled(journal);
    m_gotoOperators->setEnabled(journal);
    m_gotoRegs->setEnabled(journal);
    m_gotoStatistics->setEnabled(journal);
    // A journal opened elsewhere while the statistics are shown replaces what they were made of.
    if (m_statistics && m_reportPages->currentWidget() == m_statistics)
        m_statistics->refresh();
}

void ReportsPage::DownloadReportButtonClick()
{
    if (m_busy)
        return;
    // A cleared date names no period: the scales are not asked for one.
    for (const auto &[field, text] : {std::pair{m_startDate, QStringLiteral("Не выбрана дата начала периода.")},
                                      std::pair{m_endDate, QStringLiteral("Не выбрана дата конца периода.")}}) {
        if (field->isEmpty()) {
            MessageBox::error(window(), QStringLiteral("Ошибка"),
                              text + QStringLiteral(" Выберите дату в календаре и повторите попытку."));
            return;
        }
    }
    // The register saves its own edits at once, so the ticks the download reads are the ones shown.
    SetReportsScalesEnabled(false);
    m_download->setEnabled(false);
    bool noneTicked = false;
    guarded([this, &noneTicked] {
        Progress &progress = host()->progress();
        DownloadOptions options;
        options.probe = m_timeouts;
        options.connectTimeoutMs = qMin(options.connectTimeoutMs, m_timeouts.connectMs);
        if (appContext().settings)
            applyDownloadSettings(options, *appContext().settings);
        options.cancelled = [&progress] { return progress.cancelRequested(); };
        const DownloadPeriod period{m_startDate->date(), m_startTime->time(), m_endDate->date(), m_endTime->time()};
        const QList<qint64> asked = scalesToDownload(Db::mainConnection(), options);
        // The journal sub-page is shown while the downloaded files are imported into it.
        const DownloadOutcome outcome =
            DownloadAndImportJournals(Db::mainConnection(), appContext().dataFolder, period, progress, options,
                                      [this] { m_reportPages->setCurrentIndex(RegsSheet); });
        if (outcome.noScalesTicked) {
            noneTicked = true;
            return;
        }
        const ImportResult &imported = outcome.import;
        // The journal's title names the period it was asked for.
        m_regsBox->setTitle(periodCaption(plainCaption(m_gotoRegs), true));
        journalImported();
        if (m_journalModel->rowCount() > 0) {
            m_regsGrid->setCurrentIndex(m_journalModel->index(0, JournalGridModel::ScalesCode));
            m_scalesGrid->clearSelection();
            m_regsGrid->setFocus();
        }
        m_gotoRegs->setChecked(true);
        ReportGotoRegsButtonClick();
        m_recordCount->setText(QStringLiteral("Выгружено записей: %1")
                                   .arg(Db::countRows(Db::mainConnection(), QStringLiteral("reportTable"))));
        // A bound a scale passed is said first: it explains the journal that is missing.
        if (!outcome.notes.problems.isEmpty())
            MessageBox::error(window(), QStringLiteral("Выгрузка журнала"),
                              outcome.notes.problems.join(QLatin1Char('\n')));
        const QString skipped = skippedFilesMessage(imported);
        if (outcome.notes.cancelled)
            MessageBox::information(window(), QStringLiteral("Выгрузка журнала"),
                                    QStringLiteral("Выгрузка прервана. Журнал содержит записи весов, выгруженных до "
                                                   "прерывания."));
        else if (!skipped.isEmpty())
            MessageBox::information(window(), QStringLiteral("Выгрузка журнала"), skipped);
        // Scales that answered with nothing for the period: said in words, not only by a zero
        // in a greyed-out bar. Scales that did not answer show it in the list.
        else if (!journalHasRows() && anyScaleAnswered(asked))
            MessageBox::information(window(), QStringLiteral("Выгрузка журнала"),
                                    QStringLiteral("За выбранный период в весах нет записей"));
    });
    m_download->setEnabled(true);
    SetReportsScalesEnabled(true);
    // Without a ticked scale nothing was touched: the list keeps its selection.
    if (noneTicked) {
        MessageBox::error(window(), QStringLiteral("Ошибка"), kNoScalesTickedText);
        return;
    }
    reloadScales();
}

void ReportsPage::ReportGotoRegsButtonClick()
{
    const bool journal = journalHasRows();
    m_regsGrid->setEnabled(journal);
    if (journal && m_journalModel->rowCount() == 0)
        refreshJournalView();
    m_regsGrid->viewport()->update();
    m_saveExcel->setEnabled(journal);
    m_saveJson->setEnabled(journal);
    m_makeExpress->setEnabled(journal);
    m_gotoRegs->setChecked(true);
    m_reportPages->setCurrentIndex(RegsSheet);
}

void ReportsPage::setFooter(QTableWidget *footer, const QStringList &texts)
{
    for (int c = 0; c < footer->columnCount(); ++c) {
        const QString text = c < texts.size() ? texts.at(c) : QString();
        QTableWidgetItem *item = footer->item(0, c);
        if (!item) {
            item = new QTableWidgetItem;
            footer->setItem(0, c, item);
        }
        item->setText(text);
    }
}

void ReportsPage::syncFooterWidths(QTableView *grid, QTableWidget *footer)
{
    const int columns = grid->model() ? grid->model()->columnCount() : 0;
    if (footer->columnCount() != columns)
        footer->setColumnCount(columns);
    for (int c = 0; c < columns; ++c) {
        footer->setColumnWidth(c, grid->columnWidth(c));
        footer->setColumnHidden(c, grid->isColumnHidden(c));
    }
}

namespace {

void setReportModel(QSqlQueryModel *model, QTableView *grid, const QString &sql, const QStringList &titles)
{
    model->setQuery(sql, Db::mainConnection());
    while (model->canFetchMore())
        model->fetchMore();
    for (int c = 0; c < titles.size(); ++c)
        model->setHeaderData(c, Qt::Horizontal, titles.at(c));
    // The working time columns are filled but not shown.
    grid->setColumnHidden(7, true);
    grid->setColumnHidden(8, true);
    // The name (goods or operator) takes the width the figures leave.
    FitColumnsToContents(grid, 1);
}

} // namespace

void ReportsPage::runOperatorReport()
{
    guarded([this] {
        const ReportTotals totals =
            MakeOperatorReport(Db::mainConnection(), m_selectOperator->currentText(), host()->progress());
        setReportModel(m_operatorModel, m_operatorGrid,
                       QStringLiteral("SELECT packCode, packName, sumWeight, quantity, averageWeight, percentDownweight, "
                                      "percentUpweight, sumHours, minutesPerReg FROM reportOperators ORDER BY id"),
                       ReportColumnTitles(false));
        const ReportFooter footer = footerTexts(totals);
        syncFooterWidths(m_operatorGrid, m_operatorFooter);
        setFooter(m_operatorFooter, {QString(), footer.caption, footer.sumWeight, footer.quantity, QString(), QString(),
                                     QString(), footer.sumHours, QString()});
        const bool rows = m_operatorModel->rowCount() > 0;
        m_operatorGrid->setEnabled(rows);
        m_saveExcel->setEnabled(rows);
        m_saveJson->setEnabled(rows);
        m_operatorBox->setTitle(periodCaption(plainCaption(m_gotoOperators), false));
    });
}

void ReportsPage::runGoodsReport()
{
    guarded([this] {
        const ReportTotals totals =
            MakeGoodsReport(Db::mainConnection(), m_selectGoods->currentText(), host()->progress());
        setReportModel(m_goodsModel, m_goodsGrid,
                       QStringLiteral("SELECT operatorCode, operatorName, sumWeight, quantity, averageWeight, "
                                      "percentDownweight, percentUpweight, sumHours, minutesPerReg FROM reportGoods "
                                      "ORDER BY id"),
                       ReportColumnTitles(true));
        const ReportFooter footer = footerTexts(totals);
        syncFooterWidths(m_goodsGrid, m_goodsFooter);
        setFooter(m_goodsFooter, {QString(), footer.caption, footer.sumWeight, footer.quantity, QString(), QString(),
                                  QString(), footer.sumHours, QString()});
        const bool rows = m_goodsModel->rowCount() > 0;
        m_goodsGrid->setEnabled(rows);
        m_saveExcel->setEnabled(rows);
        m_saveJson->setEnabled(rows);
        m_goodsBox->setTitle(periodCaption(plainCaption(m_gotoGoods), false));
    });
}

void ReportsPage::ReportGotoOperatorsButtonClick()
{
    if (m_selectOperator->currentText().isEmpty() && m_selectOperator->count() > 0) {
        m_fillingSelectors = true;
        m_selectOperator->setCurrentIndex(0);
        m_fillingSelectors = false;
    }
    runOperatorReport();
    m_gotoOperators->setChecked(true);
    m_reportPages->setCurrentIndex(OperatorsSheet);
}

void ReportsPage::ReportGotoGoodsButtonClick()
{
    if (m_selectGoods->currentText().isEmpty() && m_selectGoods->count() > 0) {
        m_fillingSelectors = true;
        m_selectGoods->setCurrentIndex(0);
        m_fillingSelectors = false;
    }
    runGoodsReport();
    m_gotoGoods->setChecked(true);
    m_reportPages->setCurrentIndex(GoodsSheet);
}

void ReportsPage::ReportSelectOperatorBoxChange()
{
    runOperatorReport();
}

void ReportsPage::ReportSelectGoodsBoxChange()
{
    runGoodsReport();
}

void ReportsPage::FillReportOperatorBox()
{
    m_fillingSelectors = true;
    m_selectOperator->clear();
    m_selectOperator->addItem(kAll);
    m_selectOperator->setCurrentIndex(-1);
    QSqlQuery q(Db::mainConnection());
    q.setForwardOnly(true);
    bool any = false;
    if (q.exec(QStringLiteral("SELECT name FROM regsOperatorTable ORDER BY id")))
        while (q.next()) {
            m_selectOperator->addItem(q.value(0).toString());
            any = true;
        }
    // With no operator in the journal nothing is chosen; the report then chooses "<Все>" itself.
    m_selectOperator->setCurrentIndex(any ? 0 : -1);
    m_fillingSelectors = false;
}

void ReportsPage::FillReportGoodsBox()
{
    m_fillingSelectors = true;
    m_selectGoods->clear();
    m_selectGoods->addItem(kAll);
    m_selectGoods->setCurrentIndex(-1);
    QSqlQuery q(Db::mainConnection());
    q.setForwardOnly(true);
    bool any = false;
    if (q.exec(QStringLiteral("SELECT name FROM regsPackTable ORDER BY id")))
        while (q.next()) {
            m_selectGoods->addItem(q.value(0).toString());
            any = true;
        }
    m_selectGoods->setCurrentIndex(any ? 0 : -1);
    m_fillingSelectors = false;
}

void ReportsPage::ReportMakeExpressButtonClick()
{
    guarded([this] {
        Progress &progress = host()->progress();
        MakeExpressReport(Db::mainConnection(), progress);
        const ShownWorkbook shown = ExportExpressSpreadsheet(Db::mainConnection(), progress);
        if (!shown.opened)
            MessageBox::information(window(), QString::fromUtf8(Spreadsheet::kWhereIsFileCaption),
                                    Spreadsheet::whereIsFileText(shown.path));
    });
}

// --- saving ----------------------------------------------------------------------------------

void ReportsPage::ReportSaveToExcelButtonClick()
{
    switch (currentSubPage()) {
    case RegsSheet:
        SaveReport(SaveFormat::Spreadsheet, ReportKind::Journal);
        break;
    case GoodsSheet:
        SaveReport(SaveFormat::Spreadsheet, ReportKind::GoodsReport);
        break;
    case OperatorsSheet:
        SaveReport(SaveFormat::Spreadsheet, ReportKind::OperatorReport);
        break;
    }
}

void ReportsPage::ReportSaveToJsonButtonClick()
{
    switch (currentSubPage()) {
    case RegsSheet:
        SaveReport(SaveFormat::Json, ReportKind::Journal);
        break;
    case GoodsSheet:
        SaveReport(SaveFormat::Json, ReportKind::GoodsReport);
        break;
    case OperatorsSheet:
        SaveReport(SaveFormat::Json, ReportKind::OperatorReport);
        break;
    }
}

void ReportsPage::SaveReport(SaveFormat format, ReportKind kind)
{
    if (m_busy)
        return;
    // The dialog's settings and the name proposed from the period.
    const SaveDialogSettings settings = SaveDialogSettingsFor(format);
    const QString proposed =
        ProposedReportFileName(kind, m_startDate->date(), m_startTime->time(), m_endDate->date(), m_endTime->time());
    const FileDialog::Kind fileKind =
        format == SaveFormat::Json ? FileDialog::Kind::ReportJson : FileDialog::Kind::ReportWorkbook;
    const QString path = FileDialog::getSaveFileName(window(), fileKind, settings.title, proposed, settings.filter,
                                                     settings.defaultSuffix);
    if (path.isEmpty())
        return;
    // A file that cannot be written is reported before any work starts.
    if (!SaveWriteTest(path)) {
        MessageBox::error(window(), QString::fromUtf8(kSaveNoAccessCaption), QString::fromUtf8(kSaveNoAccessText));
        return;
    }
    // The writers put the file in place only when it is complete: a file of that name stays
    // as it was until then, and after a failed export.
    guarded([&] {
        Progress &progress = host()->progress();
        const QSqlDatabase db = Db::mainConnection();
        if (format == SaveFormat::Json) {
            switch (kind) {
            case ReportKind::Journal:
                ExportJournalJson(db, path, progress);
                break;
            case ReportKind::GoodsReport:
                ExportGoodsReportJson(db, path, progress);
                break;
            case ReportKind::OperatorReport:
                ExportOperatorReportJson(db, path, progress);
                break;
            }
            return;
        }
        switch (kind) {
        case ReportKind::Journal:
            if (!ExportJournalSpreadsheet(db, path, m_regsBox->title(), progress))
                MessageBox::information(window(), QString::fromUtf8(Spreadsheet::kWhereIsFileCaption),
                                        Spreadsheet::whereIsFileText(path));
            break;
        case ReportKind::GoodsReport:
            ExportGoodsReportSpreadsheet(db, path, m_goodsBox->title(), m_selectGoods->currentText(), progress);
            break;
        case ReportKind::OperatorReport:
            ExportOperatorReportSpreadsheet(db, path, m_operatorBox->title(), m_selectOperator->currentText(), progress);
            break;
        }
    });
}
