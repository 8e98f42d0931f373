/*
 * Runs the scales register page: a tool bar (delete, add, refresh, search, upload, plus a bold
 * operation label), the register grid supplied by ScalesListPanel, and a goods or task selector
 * floated over the current "activeGoods" cell. The constructor builds the widgets and wiring, but
 * the model exists only after startup(), so most methods return early while m_model is null. Each
 * long operation disables the page with SetScalesPageEnabled, runs, re-enables it and calls
 * updateEmptyState. Register changes made elsewhere arrive through ScalesRegisterNotifier and
 * trigger a reload unless they came from this page or its editor, or a connection check is
 * running.
 */
#include "scales/ui/ScalesPage.h"

#include "base/ui/ToolButton.h"
#include "base/Error.h"
#include "base/ui/GridKeys.h"
#include "base/ui/PageHost.h"
#include "base/ui/MessageBox.h"
#include "catalogue/SelectGoods.h"
#include "catalogue/CatalogueNotifier.h"
#include "db/Database.h"
#include "scales/ScalesRegister.h"
#include "scales/UploadHttp.h"
#include "scales/ui/ScaleHistoryDialog.h"
#include "scales/ui/ScalesEditPanel.h"
#include "scales/ui/ScalesListPanel.h"
#include "scales/ScalesRegisterNotifier.h"
#include "scales/ui/ScalesTableModel.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QScrollBar>
#include <QStyle>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Title of the selector column and accessible name of the selector; applyWorkMode swaps both for
// kActiveTaskTitle in the task upload mode.
const QString kActiveGoodsTitle = QStringLiteral("Какие товары загружать");
constexpr int kSelectorVisibleItems = 20;
const QString kActiveTaskTitle = QStringLiteral("Задание");

} // namespace

ScalesPage::ScalesPage(PageHost *host) : Page(host, QStringLiteral("ScalesSheet"))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);

    auto *menu = new QWidget(this);
    menu->setObjectName(QStringLiteral("ScalesMenuPanel"));
    auto *menuLayout = new QHBoxLayout(menu);
    menuLayout->setContentsMargins(4, 4, 4, 4);
    // The four buttons are created and laid out by the shared helper; the page keeps pointers only
    // to connect them and to switch them on and off.
    const ScalesToolButtons buttons =
        AddScalesToolButtons(menu, menuLayout, QStringLiteral("DeleteScalesButton"), QStringLiteral("AddScalesButton"),
                             QStringLiteral("RefreshScalesButton"), QStringLiteral("SearchScalesButton"));
    m_delete = buttons.remove;
    m_add = buttons.add;
    m_refresh = buttons.refresh;
    m_search = buttons.search;
    m_operation = new QLabel(menu);
    m_operation->setObjectName(QStringLiteral("OperationLabel"));
    m_operation->setAccessibleDescription(QStringLiteral("Выполняемая операция")); // the text is read as the name
    QFont bold = m_operation->font();
    bold.setBold(true);
    m_operation->setFont(bold);
    // Shown only while an operation runs (connection check, search, upload), each of which sets
    // its own text first.
    m_operation->hide();
    m_upload = makeToolButton(menu, QStringLiteral("SaveToScalesButton"), QStringLiteral("&Загрузить в весы"),
                              QStringLiteral("Выгрузить товары и операторов в весы"), QStyle::SP_ArrowUp);
    m_upload->setMinimumWidth(110);
    menuLayout->addSpacing(12);
    menuLayout->addWidget(m_operation);
    menuLayout->addStretch();
    menuLayout->addWidget(m_upload);
    layout->addWidget(menu);

    ScalesListLook look;
    look.tick = ScalesTick::Upload;
    look.gridName = QStringLiteral("ScalesGrid");
    look.gridAccessibleName = QStringLiteral("Список весов");
    look.emptyPictureName = QStringLiteral("ScalesGridEmptyPicture");
    look.emptyText = QStringLiteral("Список весов пуст.\nДобавьте весы кнопками «Добавить» или «Найти».");
    look.titleCheckName = QStringLiteral("ScalesTitleCheckBox");
    look.titleCheckAccessibleName = QStringLiteral("Выбрать все весы для загрузки");
    look.columns = {{QStringLiteral("isOnline"), QStringLiteral("В сети")},
                    {QStringLiteral("name"), QStringLiteral("Наименование")},
                    {QStringLiteral("scalesCode"), QStringLiteral("Код весов")},
                    {QStringLiteral("connection"), QStringLiteral("Соединение")},
                    {QStringLiteral("activeGoods"), kActiveGoodsTitle},
                    {QStringLiteral("lastDate"), QStringLiteral("Дата последней загрузки")}};
    look.centredTick = true;
    // The panel owns the grid, title check box, editor and empty picture; the page takes them from
    // it below instead of building its own.
    m_list = new ScalesListPanel(look, this, host);
    m_grid = m_list->grid();
    m_grid->horizontalHeader()->setHighlightSections(false);
    m_grid->setItemDelegate(new QStyledItemDelegate(m_grid));
    m_list->emptyPicture()->setEnabled(false);
    layout->addWidget(m_list, 1);
    m_titleCheck = m_list->titleCheckBox();

    // A child of the viewport, so the cell rectangle from visualRect can be used as its geometry
    // directly; it is moved, not scrolled, which is why scroll and resize signals call
    // placeSelectGoodsBox.
    m_selectGoods = new QComboBox(m_grid->viewport());
    m_selectGoods->setObjectName(QStringLiteral("SelectGoodsBox"));
    m_selectGoods->setAccessibleName(kActiveGoodsTitle);
    m_selectGoods->setEditable(false);
    m_selectGoods->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    // Five hundred goods would otherwise fill the screen's height: a list of twenty lines that
    // scrolls. The style's own popup ignores that limit, the plain list keeps it.
    m_selectGoods->setStyleSheet(QStringLiteral("QComboBox { combobox-popup: 0; }"));
    m_selectGoods->setMaxVisibleItems(kSelectorVisibleItems);
    m_selectGoods->hide();

    m_editor = m_list->editor();

    connect(m_delete, &QToolButton::clicked, this, &ScalesPage::DeleteScalesButtonClick);
    connect(m_add, &QToolButton::clicked, this, &ScalesPage::AddScalesButtonClick);
    connect(m_refresh, &QToolButton::clicked, this, &ScalesPage::RefreshScalesButtonClick);
    connect(m_search, &QToolButton::clicked, this, &ScalesPage::SearchScalesButtonClick);
    connect(m_upload, &QToolButton::clicked, this, &ScalesPage::SaveToScalesButtonClick);
    connect(m_grid, &QTableView::doubleClicked, this, &ScalesPage::ScalesGridDblClick);
    // What the audit trail says was last sent to the scale under the pointer.
    m_grid->setContextMenuPolicy(Qt::CustomContextMenu);
    // Connection and name are read before the menu opens, so the dialog shows the row that was
    // clicked even if the register reloads while the menu is up.
    connect(m_grid, &QWidget::customContextMenuRequested, this, [this](const QPoint &at) {
        const QModelIndex index = m_grid->indexAt(at);
        if (!index.isValid() || !m_model)
            return;
        const QString connection = m_model->textAt(index.row(), QStringLiteral("connection"));
        const QString name = m_model->textAt(index.row(), QStringLiteral("name"));
        QMenu menu(m_grid);
        QAction *history = menu.addAction(QStringLiteral("Что было в весах…"));
        history->setObjectName(QStringLiteral("ScaleHistoryAction"));
        if (menu.exec(m_grid->viewport()->mapToGlobal(at)) == history)
            ScaleHistoryDialog(this, connection, name).exec();
    });
    GridKeys::install(m_grid, m_delete);
    // Pressing a cell makes the selector show that row's stored value before it is placed over the
    // cell.
    connect(m_grid, &QTableView::pressed, this, [this] { syncSelectGoodsBox(); });

    connect(m_list, &ScalesListPanel::allTicked, this, [this] { placeSelectGoodsBox(); });
    // Stores the chosen entry as the active goods of the current row. The Batch reports the change
    // on behalf of this page, so this page's own change handler skips the reload. The row is
    // refreshed after the try block, so it also runs after a storing error.
    connect(m_selectGoods, &QComboBox::activated, this, [this](int index) {
        const QModelIndex current = m_grid->currentIndex();
        // activated can deliver -1; with no current row there is no scale to store the value for.
        if (!m_model || !current.isValid() || index < 0)
            return;
        try {
            ScalesRegisterNotifier::Batch batch(this);
            ScalesRegister::setActiveGoods(Db::mainConnection(), m_model->idAt(current.row()),
                                           m_selectGoods->itemText(index));
        } catch (const VesotrekError &error) {
            MessageBox::error(window(), QStringLiteral("Ошибка"), error.text());
        }
        m_model->selectRow(current.row());
    });

    // After a save the whole register is re-read and row 0 becomes current, whichever row was
    // edited; the viewport is repainted so the selector and ticks redraw.
    connect(m_editor, &ScalesEditPanel::saved, this, [this] {
        reloadKeepingCurrent();
        editorClosed();
        if (m_model && m_model->rowCount() > 0) {
            selectRow(0);
            m_grid->setFocus();
        }
        m_grid->viewport()->update();
    });
    // A cancel changes no data, so there is no reload, only re-enabling and focus.
    connect(m_editor, &ScalesEditPanel::cancelled, this, [this] {
        editorClosed();
        if (m_model && m_model->rowCount() > 0)
            m_grid->setFocus();
    });

    // The selector lists goods (or tasks): it follows their catalogues wherever they are edited.
    connect(CatalogueNotifier::instance(), &CatalogueNotifier::goodsCatalogueChanged, this,
            &ScalesPage::refreshSelectGoodsBox);
    connect(CatalogueNotifier::instance(), &CatalogueNotifier::tasksCatalogueChanged, this,
            &ScalesPage::refreshSelectGoodsBox);

    // Queued, so the reload runs after the sender's change is complete. While m_checking is set
    // the connection check is still updating rows and keeps the window alive, so a reload then
    // would disturb it and is skipped.
    connect(
        ScalesRegisterNotifier::instance(), &ScalesRegisterNotifier::changed, this,
        [this](QObject *source) {
            if (source != this && source != m_editor && !m_checking)
                reloadKeepingCurrent();
        },
        Qt::QueuedConnection);

    // Any change to cell geometry (column width, scrolling, viewport size via eventFilter) moves
    // the selector to follow its cell.
    QHeaderView *header = m_grid->horizontalHeader();
    connect(header, &QHeaderView::sectionResized, this, [this] { placeSelectGoodsBox(); });
    connect(m_grid->horizontalScrollBar(), &QScrollBar::valueChanged, this, [this] { placeSelectGoodsBox(); });
    connect(m_grid->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { placeSelectGoodsBox(); });
    m_grid->viewport()->installEventFilter(this);

    // Runs before startup: placeSelectGoodsBox returns at once because m_model is still null.
    SetScalesPageEnabled(true);
}

// Must follow construction. The selection model is connected only after the panel's startup has
// set the grid's model, since the model is what supplies it.
void ScalesPage::startup()
{
    m_list->startup();
    m_model = m_list->model();
    connect(m_grid->selectionModel(), &QItemSelectionModel::currentChanged, this, [this] { placeSelectGoodsBox(); });
    connect(m_model, &QAbstractItemModel::modelReset, this, [this] { placeSelectGoodsBox(); });

    if (m_model->rowCount() > 0)
        selectRow(0);
    updateEmptyState();
    refreshSelectGoodsBox();
}

// May run before startup; the mode is kept and applied later by refreshSelectGoodsBox. In the
// operators upload mode the selector column is hidden, so placeSelectGoodsBox never shows the box
// there.
void ScalesPage::applyWorkMode(WorkMode mode)
{
    m_mode = mode;
    if (!m_model)
        return;
    const int column = m_model->fieldColumn(QStringLiteral("activeGoods"));
    m_model->setHeaderData(column, Qt::Horizontal, mode == WorkMode::UploadTask ? kActiveTaskTitle : kActiveGoodsTitle);
    m_selectGoods->setAccessibleName(mode == WorkMode::UploadTask ? kActiveTaskTitle : kActiveGoodsTitle);
    m_grid->setColumnHidden(column, mode == WorkMode::UploadOperators);
    refreshSelectGoodsBox();
    placeSelectGoodsBox();
}

// The connection check runs on each entry to the page, but not over an open editor.
void ScalesPage::pageEntered()
{
    if (m_model && !m_editor->isOpen())
        CheckScalesConnection();
}

void ScalesPage::setProbeTimeouts(const ProbeTimeouts &timeouts)
{
    m_timeouts = timeouts;
    m_editor->setProbeTimeouts(timeouts);
}

// When no entries come back, the box keeps its previous items rather than being emptied.
void ScalesPage::refreshSelectGoodsBox()
{
    // Only the goods (mode 1) and task (mode 4) uploads choose per scale; elsewhere the list
    // keeps what it has.
    if (m_mode != WorkMode::UploadGoods && m_mode != WorkMode::UploadTask)
        return;
    const std::optional<QStringList> entries = SelectGoods::selectGoodsBoxEntries(Db::mainConnection(), m_mode);
    if (!entries)
        return;
    m_selectGoods->clear();
    m_selectGoods->addItems(*entries);
    syncSelectGoodsBox();
}

// An empty string when the selector has no entries yet.
QString ScalesPage::firstSelectorEntry() const
{
    return m_selectGoods->count() > 0 ? m_selectGoods->itemText(0) : QString();
}

// Disabling the grid also hides the selector, because placeSelectGoodsBox requires an enabled
// grid.
void ScalesPage::SetScalesPageEnabled(bool enabled)
{
    for (QWidget *w :
         {static_cast<QWidget *>(m_search), static_cast<QWidget *>(m_add), static_cast<QWidget *>(m_delete),
          static_cast<QWidget *>(m_refresh), static_cast<QWidget *>(m_upload), static_cast<QWidget *>(m_grid)})
        w->setEnabled(enabled);
    m_titleCheck->setEnabled(enabled);
    placeSelectGoodsBox();
}

// m_checking blocks a second check started while this one keeps events flowing, and blocks
// register reloads meanwhile. The label is shown between disabling and the check and hidden before
// re-enabling.
void ScalesPage::CheckScalesConnection()
{
    if (!m_model || m_checking)
        return;
    m_checking = true;
    SetScalesPageEnabled(false);
    m_operation->setText(QStringLiteral("Проверка связи с весами..."));
    m_operation->show();
    m_list->checkConnections(m_timeouts);
    m_operation->hide();
    SetScalesPageEnabled(true);
    updateEmptyState();
    m_checking = false;
}

// The page stays disabled until the editor emits saved or cancelled, whose handlers call
// editorClosed.
void ScalesPage::AddScalesButtonClick()
{
    SetScalesPageEnabled(false);
    m_editor->openToAdd();
}

// When the row has gone, editRow opens nothing and no editor will re-enable the page, so it is
// re-enabled here.
void ScalesPage::ScalesGridDblClick(const QModelIndex &index)
{
    if (!m_model || !index.isValid())
        return;
    SetScalesPageEnabled(false);
    if (!m_list->editRow(index.row()))
        SetScalesPageEnabled(true);
}

// Row 0 becomes current and the grid takes focus afterwards whether the question was answered "Да"
// or not, as long as any rows remain.
void ScalesPage::DeleteScalesButtonClick()
{
    if (!m_model)
        return;
    SetScalesPageEnabled(false);
    m_list->deleteChosenRows();
    SetScalesPageEnabled(true);
    m_model->selectAll();
    updateEmptyState();
    if (m_model->rowCount() > 0) {
        selectRow(0);
        m_grid->setFocus();
    }
}

void ScalesPage::editorClosed()
{
    SetScalesPageEnabled(true);
    updateEmptyState();
}

void ScalesPage::reloadKeepingCurrent()
{
    m_list->reloadKeepingCurrent();
    updateEmptyState();
    placeSelectGoodsBox();
}

void ScalesPage::selectRow(int row)
{
    m_list->selectRow(row);
}

// With no rows, add and search stay usable so the list can be filled; the other controls go off
// and the selector hides.
void ScalesPage::updateEmptyState()
{
    const bool hasRows = m_list->hasRows();
    m_list->updateEmptyPicture();
    if (!hasRows) {
        m_grid->setEnabled(false);
        m_delete->setEnabled(false);
        m_refresh->setEnabled(false);
        m_upload->setEnabled(false);
        m_selectGoods->hide();
    } else if (m_add->isEnabled()) {
        // The page is not in the middle of an operation.
        m_grid->setEnabled(true);
        m_delete->setEnabled(true);
        m_refresh->setEnabled(true);
        m_upload->setEnabled(true);
    }
}

// The selector shows only when the current cell is in the visible activeGoods column, the grid is
// enabled and the editor is closed. It covers the cell one pixel wider on each side: a cell at x
// 200, width 150 gives a box at x 199, width 152.
void ScalesPage::placeSelectGoodsBox()
{
    if (!m_model || !m_selectGoods)
        return;
    const QModelIndex current = m_grid->currentIndex();
    const int column = m_model->fieldColumn(QStringLiteral("activeGoods"));
    const bool show = current.isValid() && current.column() == column && !m_grid->isColumnHidden(column)
                      && m_grid->isEnabled() && !m_editor->isOpen();
    if (!show) {
        m_selectGoods->hide();
        return;
    }
    const QRect cell = m_grid->visualRect(current);
    m_selectGoods->setGeometry(cell.left() - 1, cell.top(), cell.width() + 2, cell.height());
    syncSelectGoodsBox();
    m_selectGoods->show();
    m_selectGoods->raise();
}

// A stored value missing from the list gives findText -1, leaving the box blank rather than
// showing a wrong entry.
void ScalesPage::syncSelectGoodsBox()
{
    if (!m_model)
        return;
    const QModelIndex current = m_grid->currentIndex();
    const QString active = current.isValid() ? m_model->textAt(current.row(), QStringLiteral("activeGoods")) : QString();
    m_selectGoods->setCurrentIndex(current.isValid() ? m_selectGoods->findText(active, Qt::MatchExactly) : -1);
}

bool ScalesPage::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_grid->viewport() && event->type() == QEvent::Resize)
        placeSelectGoodsBox();
    return Page::eventFilter(watched, event);
}

namespace {

// What the page shows while the upload runs: the operation label and the upload button; the
// remembered scales row comes back afterwards.
class PageUploadView : public UploadView
{
public:
    // Holds non-owning pointers; it lives on the stack of SaveToScalesButtonClick for the length
    // of one upload.
    PageUploadView(ScalesPage *page, PageHost *host, QLabel *label, QToolButton *button)
        : m_page(page), m_host(host), m_label(label), m_button(button)
    {
    }

    // After the message the page is brought forward through the host, when there is one, so the
    // user lands where scales are added.
    void showNoScales() override
    {
        MessageBox::error(m_page->window(), kNoScalesCaption, kNoScalesText);
        if (m_host)
            m_host->showPage(m_page);
    }
    void showNoneTicked() override { MessageBox::error(m_page->window(), kNoneTickedCaption, kNoneTickedText); }
    // Remembers the current row by id, and its column, or the name column when there is no current
    // row, so uploadFinished can restore it after the model is re-read.
    void uploadStarted() override
    {
        m_label->setText(kUploadingText);
        m_label->show();
        m_button->setEnabled(false);
        const QModelIndex current = m_page->scalesGrid()->currentIndex();
        m_currentId = current.isValid() ? m_page->scalesModel()->idAt(current.row()) : 0;
        m_currentColumn =
            current.isValid() ? current.column() : m_page->scalesModel()->fieldColumn(QStringLiteral("name"));
    }
    // Lets the window repaint during the upload while clicks and keys are held back.
    void keepAlive() override { QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents); }
    // If the remembered row no longer exists (rowOfId below 0), the current index is left as the
    // reload made it; the selection is cleared either way.
    void uploadFinished() override
    {
        ScalesTableModel *model = m_page->scalesModel();
        QTableView *grid = m_page->scalesGrid();
        model->selectAll();
        const int row = model->rowOfId(m_currentId);
        if (row >= 0)
            grid->setCurrentIndex(model->index(row, m_currentColumn));
        grid->clearSelection();
        m_button->setEnabled(true);
        m_label->hide();
    }

private:
    ScalesPage *m_page;
    PageHost *m_host;
    QLabel *m_label;
    QToolButton *m_button;
    qint64 m_currentId = 0;
    int m_currentColumn = 0;
};

} // namespace

// Pending edits are committed first: across all pages through the host, or on this page alone
// without one.
void ScalesPage::SaveToScalesButtonClick()
{
    if (!m_model)
        return;
    // Edits still pending in the catalogues and the register go out with the upload.
    if (host())
        host()->commitAllPendingEdits();
    else
        commitPendingEdits();

    const UploadContext context = programUploadContext();
    PageUploadView view(this, host(), m_operation, m_upload);
    // This page shows the register as the upload leaves it; the other grids are told.
    ScalesRegisterNotifier::Batch batch(this);
    try {
        SaveToScales(context, view);
    } catch (const VesotrekError &error) {
        MessageBox::error(window(), QStringLiteral("Ошибка"), error.text());
    }
}

// New rows found by the search get download tick 0 on this page.
void ScalesPage::SearchScalesButtonClick()
{
    if (!m_model)
        return;
    SetScalesPageEnabled(false);
    m_list->searchScales(m_operation, 0);
    SetScalesPageEnabled(true);
    updateEmptyState();
}
