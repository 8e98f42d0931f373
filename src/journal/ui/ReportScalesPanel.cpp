/*
 * Assembles the journal's scales list on the reports page: the tool bar is built first, then a
 * ScalesListPanel set up for the journal tick, whose editor, grid and register notifications drive
 * reloads and enabling. Two conditions hold the controls: m_checking, set around connection checks
 * and subnet searches, and an open editor. While either holds, updateScalesState leaves the
 * controls alone, and whatever set it re-enables them through SetReportsScalesEnabled. m_model
 * stays null until startup, and the check, search and double-click handlers return early on a null
 * model.
 */
#include "journal/ui/ReportScalesPanel.h"

#include "base/ui/GridKeys.h"
#include "base/ui/Page.h"
#include "base/ui/PageHost.h"
#include "base/ui/ToolButton.h"
#include "scales/ui/ScalesEditPanel.h"
#include "scales/ui/ScalesListPanel.h"
#include "scales/ScalesRegisterNotifier.h"
#include "scales/ui/ScalesTableModel.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QStyle>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>

ReportScalesPanel::ReportScalesPanel(Page *page, PageHost *host, Guard guard)
    : QWidget(page), m_page(page), m_host(host), m_guard(std::move(guard))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // buildToolBar must run before the connects below because it assigns m_delete, m_add,
    // m_refresh, m_search and m_help; connecting earlier would use null senders.
    layout->addWidget(buildToolBar());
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
    m_list = new ScalesListPanel(look, page, host);
    m_grid = m_list->grid();
    m_grid->verticalHeader()->setDefaultSectionSize(20);
    m_grid->setMinimumHeight(120);
    m_list->emptyPicture()->setStyleSheet(QStringLiteral("color: #909090; font-size: 14pt;"));
    m_titleCheck = m_list->titleCheckBox();
    layout->addWidget(m_list);

    m_editor = m_list->editor();
    // SetReportsScalesEnabled(true) enables everything, so updateScalesState runs after it to
    // disable again what an empty register does not allow; reloadScales keeps the saved id as the
    // current row.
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
            // Queued, so the check runs later from the event loop, and m_checking is read at
            // delivery rather than at emission. Changes announced by this page or by its own
            // editor are skipped because their handlers already reload.
            if (source != m_page && source != m_editor && !m_checking)
                reloadScales();
        },
        Qt::QueuedConnection);

    connect(m_delete, &QToolButton::clicked, this, &ReportScalesPanel::ReportDeleteScalesButtonClick);
    connect(m_add, &QToolButton::clicked, this, &ReportScalesPanel::ReportAddScalesButtonClick);
    connect(m_refresh, &QToolButton::clicked, this, &ReportScalesPanel::ReportRefreshScalesButtonClick);
    connect(m_search, &QToolButton::clicked, this, &ReportScalesPanel::ReportSearchScalesButtonClick);
    connect(m_help, &QToolButton::clicked, this, [this] {
        if (m_host)
            m_host->showHelp();
    });
    connect(m_grid, &QTableView::doubleClicked, this, &ReportScalesPanel::ReportScalesSelectGridDblClick);
    GridKeys::install(m_grid, m_delete);
}

QWidget *ReportScalesPanel::buildToolBar()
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
    // Hidden until needed; ReportSearchScalesButtonClick passes this label to searchScales.
    m_operation->hide();
    m_help = makeToolButton(bar, QStringLiteral("RzToolButton4"), QStringLiteral("Справка"), QStringLiteral("Справка"),
                            QStyle::SP_DialogHelpButton);
    l->addSpacing(12);
    l->addWidget(m_operation);
    l->addStretch();
    l->addWidget(m_help);
    return bar;
}

void ReportScalesPanel::startup()
{
    m_list->startup();
    // The model exists only after the list's startup, so it is fetched here rather than in the
    // constructor.
    m_model = m_list->model();
    // The download status exists as a column of the list but is not shown.
    m_model->setHeaderData(m_model->fieldColumn(QStringLiteral("regsStatus")), Qt::Horizontal,
                           QStringLiteral("Статус последней выгрузки"));
    reloadScales();
    if (m_model->rowCount() > 0)
        m_list->selectRow(0);
    updateScalesState();
    // The title box is unticked last, after the reload and the first-row selection.
    m_titleCheck->setChecked(false);
}

void ReportScalesPanel::setProbeTimeouts(const ProbeTimeouts &timeouts)
{
    m_timeouts = timeouts;
    m_editor->setProbeTimeouts(timeouts);
}

bool ReportScalesPanel::editorOpen() const
{
    return m_editor->isOpen();
}

void ReportScalesPanel::reloadScales(qint64 keepId)
{
    m_list->reloadKeepingCurrent(keepId);
    updateScalesState();
}

void ReportScalesPanel::updateScalesState()
{
    const bool hasRows = m_list->hasRows();
    m_list->updateEmptyPicture();
    // The empty-list picture is still updated above, even when the controls are held.
    if (m_checking || m_editor->isOpen())
        return; // the operation under way enables the controls when it ends
    // Search and Add are not in this list: they stay usable with an empty register, whereas
    // Delete, Refresh, the grid, the title tick and the followers need rows.
    for (QWidget *w : QList<QWidget *>{m_grid, m_delete, m_refresh, m_titleCheck} + m_followers)
        w->setEnabled(hasRows);
}

void ReportScalesPanel::SetReportsScalesEnabled(bool enabled)
{
    for (QWidget *w : QList<QWidget *>{m_search, m_add, m_delete, m_refresh, m_grid, m_titleCheck} + m_followers)
        w->setEnabled(enabled);
}

void ReportScalesPanel::ReportDeleteScalesButtonClick()
{
    if (!m_list->hasRows())
        return;
    m_list->deleteChosenRows();
    // After the deletion the model is read again, and row 0's name cell becomes current so
    // keyboard focus lands on a real row.
    m_model->selectAll();
    updateScalesState();
    if (m_model->rowCount() > 0) {
        m_grid->setCurrentIndex(m_model->index(0, m_model->fieldColumn(QStringLiteral("name"))));
        m_grid->setFocus();
    }
}

void ReportScalesPanel::ReportAddScalesButtonClick()
{
    SetReportsScalesEnabled(false);
    m_editor->openToAdd();
}

void ReportScalesPanel::ReportScalesSelectGridDblClick(const QModelIndex &index)
{
    if (!m_model || !index.isValid())
        return;
    if (index.column() == m_model->fieldColumn(QStringLiteral("usedForRegs")))
        return; // a double click on the tick only ticks
    SetReportsScalesEnabled(false);
    // When no editor opens, the controls disabled above are restored here; when it opens, the
    // editor's saved and cancelled handlers restore them.
    if (!m_list->editRow(index.row()))
        SetReportsScalesEnabled(true);
}

void ReportScalesPanel::CheckScalesConnection()
{
    // Refuses a second check while one runs, since the check below runs to its end before
    // returning.
    if (!m_model || m_checking)
        return;
    m_checking = true;
    SetReportsScalesEnabled(false);
    m_list->checkConnections(m_timeouts);
    // m_checking is cleared before re-enabling, otherwise updateScalesState would return early and
    // leave its row-based enabling undone.
    m_checking = false;
    SetReportsScalesEnabled(true);
    updateScalesState();
}

void ReportScalesPanel::ReportSearchScalesButtonClick()
{
    if (!m_model || m_checking)
        return;
    m_checking = true;
    SetReportsScalesEnabled(false);
    // ReportsPage passes its guarded here, which catches and shows the search's errors, so the
    // flag reset and re-enabling below still run.
    m_guard([this] { m_list->searchScales(m_operation, 1); });
    m_checking = false;
    SetReportsScalesEnabled(true);
    updateScalesState();
}
