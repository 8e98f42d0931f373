/*
 * Builds the status page: a tool bar, a ScalesListPanel grid with the status columns, and a
 * floating panel for the refresh period. A StatusPoller runs poll cycles. Each row answer arms a
 * 100 ms single-shot reload, so a burst of answers costs one reload. The end of a cycle reloads at
 * once and restores the row that was current when the cycle started, or that was clicked during
 * it. Add, edit, delete and search each open with beginOperation, which sets AppContext's pause
 * flag and waits out a running cycle. Each lifts the pause at its end, through endOperation
 * directly, through editorClosed, or by hand in the search.
 */
#include "scales/ui/StatusPage.h"

#include "base/ui/ToolButton.h"
#include "base/AppContext.h"
#include "base/ui/PageHost.h"
#include "base/ui/GridKeys.h"
#include "base/ui/Spinner.h"
#include "scales/ScalesRegister.h"
#include "scales/StatusPoll.h"
#include "scales/ui/ScalesEditPanel.h"
#include "scales/ui/ScalesListPanel.h"
#include "scales/ScalesRegisterNotifier.h"
#include "scales/ui/ScalesTableModel.h"

#include <QEventLoop>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QStyle>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Lets the window live for a moment while the page waits.
void processEventsFor(int ms)
{
    // Runs a nested event loop for ms milliseconds, so paints and poller signals keep being
    // delivered; other handlers may run while the caller waits.
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

} // namespace

StatusPage::StatusPage(PageHost *host)
    : Page(host, QStringLiteral("ScalesStatusSheet")), m_poller(new StatusPoller(this))
{
    // The widgets come first because the connections below and m_list->editor() need m_list and
    // m_grid.
    buildPage();
    m_reloadLater.setSingleShot(true);
    m_reloadLater.setInterval(100);
    connect(&m_reloadLater, &QTimer::timeout, this, &StatusPage::reloadGrid);
    // A running timer is not restarted, so the first answer fixes a reload 100 ms later and later
    // answers within that window share it.
    connect(m_poller, &StatusPoller::rowUpdated, this, [this] {
        if (!m_reloadLater.isActive())
            m_reloadLater.start();
    });
    // The current row is remembered as the cycle starts, because reloads during the cycle can move
    // the cursor.
    connect(m_poller, &StatusPoller::cycleStarted, this, [this] { m_returnRowId = currentRowId(); });
    connect(m_poller, &StatusPoller::cycleFinished, this, [this] {
        // The pending delayed reload is dropped, since the line below reloads at once.
        m_reloadLater.stop();
        reloadGrid();
        m_list->makeCurrent(m_returnRowId);
        // The selection is cleared after the current row is restored, so the cursor stays without
        // a highlighted selection.
        m_grid->clearSelection();
    });
    // The poller tells the other grids at the end of its cycle; this one reloaded above.
    connect(
        ScalesRegisterNotifier::instance(), &ScalesRegisterNotifier::changed, this,
        [this](QObject *source) {
            // Changes written by this page, its editor or its poller are ignored. The queued
            // connection delays the reload until the writer's own handler has returned.
            if (source != this && source != m_editor && source != m_poller)
                reloadGrid();
        },
        Qt::QueuedConnection);

    m_editor = m_list->editor();
    connect(m_editor, &ScalesEditPanel::saved, this, [this] { editorClosed(true); });
    connect(m_editor, &ScalesEditPanel::cancelled, this, [this] { editorClosed(false); });
}

StatusPage::~StatusPage() = default;

QWidget *StatusPage::statusGrid()
{
    return m_grid;
}

void StatusPage::buildPage()
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    m_menuPanel = new QWidget(this);
    m_menuPanel->setObjectName(QStringLiteral("ScalesStatusMenuPanel"));
    m_menuPanel->setAccessibleName(QStringLiteral("Панель инструментов статуса весов"));
    auto *bar = new QHBoxLayout(m_menuPanel);
    bar->setContentsMargins(4, 4, 4, 4);
    // Buttons made here are added to the bar in call order, so help and settings come after the
    // stretch at the bar's right end.
    const auto button = [&](const char *name, const QString &caption, const QString &hint, QStyle::StandardPixmap icon) {
        QToolButton *b = makeToolButton(m_menuPanel, QLatin1String(name), caption, hint, icon);
        bar->addWidget(b);
        return b;
    };
    const ScalesToolButtons buttons =
        AddScalesToolButtons(m_menuPanel, bar, QStringLiteral("ScalesStatusDeleteButton"),
                             QStringLiteral("ScalesStatusAddButton"), QStringLiteral("ScalesStatusRefreshButton"),
                             QStringLiteral("ScalesStatusSearchButton"));
    m_deleteButton = buttons.remove;
    m_addButton = buttons.add;
    m_refreshButton = buttons.refresh;
    m_searchButton = buttons.search;
    m_operationLabel = new QLabel(m_menuPanel);
    m_operationLabel->setObjectName(QStringLiteral("ScalesStatusOperationLabel"));
    m_operationLabel->setAccessibleDescription(QStringLiteral("Выполняемая операция")); // the text is the name
    m_operationLabel->setAlignment(Qt::AlignCenter);
    m_operationLabel->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    m_operationLabel->hide();
    bar->addWidget(m_operationLabel, 1);
    bar->addStretch();
    m_helpButton = button("ScalesStatusHelpButton", QStringLiteral("Справка"), QStringLiteral("Справка"),
                          QStyle::SP_DialogHelpButton);
    m_settingsButton = button("ScalesStatusSettingsRefreshButton", QStringLiteral("Обновить"),
                              QStringLiteral("Настройка параметров обновления"), QStyle::SP_FileDialogDetailedView);
    // Being checkable, the settings button reports its state through toggled: pressing shows the
    // period panel, releasing applies the typed period.
    m_settingsButton->setCheckable(true);
    layout->addWidget(m_menuPanel);

    ScalesListLook look;
    look.gridName = QStringLiteral("ScalesStatusGrid");
    look.gridAccessibleName = QStringLiteral("Состояние весов");
    look.emptyPictureName = QStringLiteral("ScalesStatusEmptyPicture");
    look.emptyText = QStringLiteral("Нет зарегистрированных весов");
    look.columns = {{QStringLiteral("isOnline"), QStringLiteral("В сети")},
                    {QStringLiteral("name"), QStringLiteral("Наименование")},
                    {QStringLiteral("scalesCode"), QStringLiteral("Код весов")},
                    {QStringLiteral("connection"), QStringLiteral("Соединение")},
                    {QStringLiteral("modeStr"), QStringLiteral("Режим фасовки")},
                    {QStringLiteral("taskNumber"), QStringLiteral("Код задания")},
                    {QStringLiteral("taskQuantity"), QStringLiteral("Кол-во упаковок в задании")},
                    {QStringLiteral("quantity"), QStringLiteral("Выполнено фасовок")},
                    {QStringLiteral("packCode"), QStringLiteral("Код товара")},
                    {QStringLiteral("packName"), QStringLiteral("Наименование товара")},
                    {QStringLiteral("operatorCode"), QStringLiteral("Код оператора")},
                    {QStringLiteral("operatorName"), QStringLiteral("Имя оператора")}};
    m_list = new ScalesListPanel(look, this, host());
    m_grid = m_list->grid();
    m_list->emptyPicture()->setEnabled(false);
    layout->addWidget(m_list, 1);

    m_settingsPanel = new QWidget(this);
    m_settingsPanel->setObjectName(QStringLiteral("SettingsRefreshPanel"));
    m_settingsPanel->setAccessibleName(QStringLiteral("Настройка обновления"));
    // The panel is a child of the page but is not in its layout, so it floats over the grid where
    // placeSettingsPanel puts it; the filled background hides the rows beneath it.
    m_settingsPanel->setAutoFillBackground(true);
    auto *panel = new QVBoxLayout(m_settingsPanel);
    auto *line = new QHBoxLayout;
    line->addWidget(new QLabel(QStringLiteral("Обновлять информацию каждые "), m_settingsPanel));
    m_periodEdit = new QLineEdit(m_settingsPanel);
    m_periodEdit->setObjectName(QStringLiteral("SettingsRefreshTimeEdit"));
    m_periodEdit->setAccessibleName(QStringLiteral("Период обновления, сек"));
    m_periodEdit->setMaxLength(4);
    // The validator accepts at most 0–9999 seconds, but an empty field remains possible and is
    // read as 0 when the panel closes.
    m_periodEdit->setValidator(new QIntValidator(0, 9999, m_periodEdit));
    m_periodEdit->setFixedWidth(50);
    line->addWidget(m_periodEdit);
    line->addWidget(new QLabel(QStringLiteral("сек"), m_settingsPanel));
    panel->addLayout(line);
    panel->addWidget(new QLabel(QStringLiteral("(0 - автоматическое обновление отключено)"), m_settingsPanel));
    m_settingsPanel->adjustSize();
    m_settingsPanel->hide();

    connect(m_refreshButton, &QToolButton::clicked, this, &StatusPage::ScalesStatusRefreshButtonClick);
    connect(m_settingsButton, &QToolButton::toggled, this, &StatusPage::settingsToggled);
    connect(m_addButton, &QToolButton::clicked, this, &StatusPage::addClicked);
    connect(m_deleteButton, &QToolButton::clicked, this, &StatusPage::deleteClicked);
    connect(m_searchButton, &QToolButton::clicked, this, &StatusPage::searchClicked);
    connect(m_helpButton, &QToolButton::clicked, this, [this] { host()->showHelp(); });
    connect(m_grid, &QTableView::doubleClicked, this, [this](const QModelIndex &index) {
        if (index.isValid())
            editCurrentRow();
    });
    GridKeys::install(m_grid, m_deleteButton);
    // A click during a cycle chooses the row that is current when the cycle ends.
    connect(m_grid, &QTableView::clicked, this, [this](const QModelIndex &index) {
        // Clicking a row during a cycle replaces the remembered row, so the cycle's end makes the
        // clicked row current.
        if (index.isValid())
            m_returnRowId = m_list->model()->idAt(index.row());
    });
}

void StatusPage::startup()
{
    const AppContext &ctx = appContext();
    // A manual refresh is offered only when automatic refresh is off (period 0).
    m_refreshButton->setEnabled(ctx.refreshPeriod == 0);
    m_poller->setRefreshPeriod(ctx.refreshPeriod);
    m_periodEdit->setText(QString::number(ctx.refreshPeriod));
    m_list->startup();
}

void StatusPage::applyWorkMode(WorkMode mode)
{
    // In the status mode an empty register leaves nothing to delete or refresh.
    if (mode == WorkMode::ScalesStatus && !m_list->hasRows()) {
        m_deleteButton->setEnabled(false);
        m_refreshButton->setEnabled(false);
    }
}

void StatusPage::pageEntered()
{
    // Entering the page starts a poll cycle straight away.
    ScalesStatusRefreshButtonClick();
}

void StatusPage::ScalesStatusRefreshButtonClick()
{
    m_poller->ScalesStatusRefresh();
}

void StatusPage::SetStatusPageEnabled(bool enabled)
{
    m_searchButton->setEnabled(enabled);
    m_addButton->setEnabled(enabled);
    m_deleteButton->setEnabled(enabled);
    // With a period of 30 the refresh button stays disabled even when the page is enabled.
    m_refreshButton->setEnabled(enabled && appContext().refreshPeriod == 0);
    m_settingsButton->setEnabled(enabled);
    m_helpButton->setEnabled(enabled);
}

qint64 StatusPage::currentRowId() const
{
    return m_list->currentId();
}

void StatusPage::reloadGrid()
{
    m_list->reloadKeepingCurrent();
}

void StatusPage::settingsToggled(bool pressed)
{
    if (pressed) {
        placeSettingsPanel();
        m_settingsPanel->show();
        m_settingsPanel->raise();
        m_periodEdit->setFocus();
        return;
    }
    m_settingsPanel->hide();
    AppContext &ctx = appContext();
    bool ok = false;
    // The text is trimmed first, so "  15 " gives 15, while an empty field fails the conversion
    // and becomes 0, meaning off.
    int period = m_periodEdit->text().trimmed().toInt(&ok);
    // A negative period cannot be typed; one read from an edited file counts as off.
    if (!ok || period < 0)
        period = 0;
    // With a settings store, the period becomes the value the store reads back, so AppContext and
    // the edit show what the store holds.
    if (ctx.settings) {
        ctx.settings->setRefreshPeriod(period);
        ctx.refreshPeriod = ctx.settings->refreshPeriod();
    } else {
        ctx.refreshPeriod = period;
    }
    m_refreshButton->setEnabled(ctx.refreshPeriod == 0);
    m_poller->setRefreshPeriod(ctx.refreshPeriod);
    // The timer is enabled only after the poller has the new period.
    m_poller->enableTimer();
    m_periodEdit->setText(QString::number(ctx.refreshPeriod));
}

void StatusPage::placeSettingsPanel()
{
    m_settingsPanel->adjustSize();
    // Below the toggle, its left edge at the toggle's as far as the page allows: the toggle sits
    // at the right end of the tool bar, and a panel reaching past the window's edge would hide
    // the period edit from the mouse and from Tab.
    const QPoint toggle = m_settingsButton->mapTo(this, QPoint(0, 0));
    // Example: with the toggle at x = 700, a page 760 wide and a panel 200 wide, min(700, 560)
    // gives 560. On a page 150 wide, min(700, −50) gives −50, which clamps to 0.
    const int left = qMax(0, qMin(toggle.x(), width() - m_settingsPanel->width()));
    // The panel sits 5 pixels below the tool bar.
    m_settingsPanel->move(left, m_menuPanel->height() + 5);
}

void StatusPage::resizeEvent(QResizeEvent *event)
{
    Page::resizeEvent(event);
    // A hidden panel is placed anew when it is next shown, so only a visible one follows the
    // resize.
    if (m_settingsPanel->isVisible())
        placeSettingsPanel();
}

void StatusPage::beginOperation()
{
    AppContext &ctx = appContext();
    // The pause flag is set before the wait, so no timed cycle starts while the page waits for a
    // running one to finish.
    ctx.statusRefreshPaused = true;
    SetStatusPageEnabled(false);
    host()->spinner()->placeOn(m_grid);
    // Checks every 20 ms whether a running cycle has cleared its busy flag, keeping the window
    // responsive in between.
    while (ctx.statusRefreshBusy)
        processEventsFor(20);
}

void StatusPage::endOperation()
{
    host()->spinner()->stopAndHide();
    SetStatusPageEnabled(true);
    updateRowControls();
    // The pause is lifted last, after the controls reflect the reloaded row count.
    appContext().statusRefreshPaused = false;
}

void StatusPage::updateRowControls()
{
    // With an empty register the grid, delete and refresh are disabled and the empty picture is
    // updated.
    const bool rows = m_list->hasRows();
    m_grid->setEnabled(rows);
    m_list->updateEmptyPicture();
    if (!rows) {
        m_deleteButton->setEnabled(false);
        m_refreshButton->setEnabled(false);
    }
}

void StatusPage::addClicked()
{
    beginOperation();
    // The spinner goes at once because the editor needs the user. The operation and its pause stay
    // open until the editor is saved or cancelled, which calls editorClosed.
    host()->spinner()->stopAndHide();
    m_editor->openToAdd();
}

void StatusPage::editCurrentRow()
{
    // The id is taken before beginOperation, whose wait can deliver a cycle's end and move the
    // current row.
    const qint64 id = currentRowId();
    beginOperation();
    host()->spinner()->stopAndHide();
    m_grid->setEnabled(false);
    // With no current row (id 0), or when the editor will not open the row, the operation is ended
    // at once.
    if (!id || !m_editor->openToEdit(id))
        editorClosed(false);
}

void StatusPage::editorClosed(bool saved)
{
    // The reload comes before endOperation, so updateRowControls sees the new row count.
    reloadGrid();
    endOperation();
    if (m_list->hasRows()) {
        // After a save, the first row by id becomes current.
        if (saved)
            m_list->makeCurrent(m_list->model()->idAt(0));
        m_grid->setFocus();
        m_grid->viewport()->update();
    }
}

void StatusPage::deleteClicked()
{
    // The end of a cycle clears the grid's selection: the rows the user chose before the wait
    // are the rows asked about.
    const QList<ChosenScales> selected = m_list->selectedScales();
    const std::optional<ChosenScales> current = m_list->currentScales();
    beginOperation();
    // The rows chosen before the wait are passed in, not read from the grid now.
    m_list->deleteChosenRows(selected, current);
    reloadGrid();
    if (m_list->hasRows()) {
        m_grid->setEnabled(true);
        m_deleteButton->setEnabled(true);
        m_refreshButton->setEnabled(appContext().refreshPeriod == 0);
        m_grid->clearSelection();
        m_list->makeCurrent(m_list->model()->idAt(0));
        m_grid->setFocus();
    }
    endOperation();
}

void StatusPage::searchClicked()
{
    beginOperation();
    // The search shows its progress in the operation label while the page stays paused.
    m_list->searchScales(m_operationLabel, 1);
    // The operation is closed by hand here rather than through endOperation: the controls follow
    // the new row count, the spinner goes, and the pause is lifted.
    SetStatusPageEnabled(true);
    const bool rows = m_list->hasRows();
    m_grid->setEnabled(rows);
    m_deleteButton->setEnabled(rows);
    m_refreshButton->setEnabled(rows && appContext().refreshPeriod == 0);
    host()->spinner()->stopAndHide();
    appContext().statusRefreshPaused = false;
    // Found scales get their status at once through a fresh poll cycle.
    ScalesStatusRefreshButtonClick();
}
