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
#include "scales/ScalesRegisterCopy.h"
#include "scales/UploadHttp.h"
#include "scales/ui/CopyScalesDialog.h"
#include "scales/ui/ScaleHistoryDialog.h"
#include "scales/ui/ScalesEditPanel.h"
#include "scales/ui/ScalesListPanel.h"
#include "scales/ScalesRegisterNotifier.h"
#include "scales/ui/ScalesTableModel.h"
#include "scales/ui/UploadChoiceDialog.h"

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
    const ScalesToolButtons buttons =
        AddScalesToolButtons(menu, menuLayout, QStringLiteral("DeleteScalesButton"), QStringLiteral("AddScalesButton"),
                             QStringLiteral("RefreshScalesButton"), QStringLiteral("SearchScalesButton"));
    m_delete = buttons.remove;
    m_add = buttons.add;
    m_refresh = buttons.refresh;
    m_search = buttons.search;
    m_copyFromMode =
        makeToolButton(menu, QStringLiteral("CopyScalesFromModeButton"), QStringLiteral("&Скопировать из режима…"),
                       QStringLiteral("Скопировать весы из списка другого режима программы"),
                       QStyle::SP_FileDialogToParent);
    menuLayout->addWidget(m_copyFromMode);
    m_operation = new QLabel(menu);
    m_operation->setObjectName(QStringLiteral("OperationLabel"));
    m_operation->setAccessibleDescription(QStringLiteral("Выполняемая операция")); // the text is read as the name
    QFont bold = m_operation->font();
    bold.setBold(true);
    m_operation->setFont(bold);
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
    m_list = new ScalesListPanel(look, this, host);
    m_grid = m_list->grid();
    m_grid->horizontalHeader()->setHighlightSections(false);
    m_grid->setItemDelegate(new QStyledItemDelegate(m_grid));
    m_list->emptyPicture()->setEnabled(false);
    layout->addWidget(m_list, 1);
    m_titleCheck = m_list->titleCheckBox();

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
    connect(m_copyFromMode, &QToolButton::clicked, this, &ScalesPage::CopyScalesFromModeButtonClick);
    connect(m_upload, &QToolButton::clicked, this, &ScalesPage::SaveToScalesButtonClick);
    connect(m_grid, &QTableView::doubleClicked, this, &ScalesPage::ScalesGridDblClick);
    // What the audit trail says was last sent to the scale under the pointer.
    m_grid->setContextMenuPolicy(Qt::CustomContextMenu);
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
    connect(m_grid, &QTableView::pressed, this, [this] { syncSelectGoodsBox(); });

    connect(m_list, &ScalesListPanel::allTicked, this, [this] { placeSelectGoodsBox(); });
    connect(m_selectGoods, &QComboBox::activated, this, [this](int index) {
        const QModelIndex current = m_grid->currentIndex();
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

    // The list then takes the focus back to the row edited.
    connect(m_editor, &ScalesEditPanel::saved, this, [this] {
        reloadKeepingCurrent();
        editorClosed();
        m_grid->viewport()->update();
    });
    connect(m_editor, &ScalesEditPanel::cancelled, this, [this] { editorClosed(); });

    // The selector lists goods (or tasks): it follows their catalogues wherever they are edited.
    connect(CatalogueNotifier::instance(), &CatalogueNotifier::goodsCatalogueChanged, this,
            &ScalesPage::refreshSelectGoodsBox);
    connect(CatalogueNotifier::instance(), &CatalogueNotifier::tasksCatalogueChanged, this,
            &ScalesPage::refreshSelectGoodsBox);
    // Whether mode 4 has a task to send.
    connect(CatalogueNotifier::instance(), &CatalogueNotifier::tasksCatalogueChanged, this,
            &ScalesPage::refreshUploadButton);

    connect(
        ScalesRegisterNotifier::instance(), &ScalesRegisterNotifier::changed, this,
        [this](QObject *source) {
            if (source != this && source != m_editor && !m_checking)
                reloadKeepingCurrent();
        },
        Qt::QueuedConnection);

    QHeaderView *header = m_grid->horizontalHeader();
    connect(header, &QHeaderView::sectionResized, this, [this] { placeSelectGoodsBox(); });
    connect(m_grid->horizontalScrollBar(), &QScrollBar::valueChanged, this, [this] { placeSelectGoodsBox(); });
    connect(m_grid->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { placeSelectGoodsBox(); });
    m_grid->viewport()->installEventFilter(this);

    SetScalesPageEnabled(true);
}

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
    refreshUploadButton();
}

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

void ScalesPage::refreshSelectGoodsBox()
{
    // Goods (modes 1 and 0) and tasks (mode 4) are chosen per scale; elsewhere the list keeps
    // what it has.
    if (m_mode != WorkMode::UploadGoods && m_mode != WorkMode::UploadTask && m_mode != WorkMode::FullStack)
        return;
    const std::optional<QStringList> entries = SelectGoods::selectGoodsBoxEntries(Db::mainConnection(), m_mode);
    if (!entries)
        return;
    m_selectGoods->clear();
    m_selectGoods->addItems(*entries);
    syncSelectGoodsBox();
}

QString ScalesPage::firstSelectorEntry() const
{
    return m_selectGoods->count() > 0 ? m_selectGoods->itemText(0) : QString();
}

void ScalesPage::SetScalesPageEnabled(bool enabled)
{
    for (QWidget *w :
         {static_cast<QWidget *>(m_search), static_cast<QWidget *>(m_add), static_cast<QWidget *>(m_delete),
          static_cast<QWidget *>(m_refresh), static_cast<QWidget *>(m_copyFromMode), static_cast<QWidget *>(m_grid)})
        w->setEnabled(enabled);
    m_titleCheck->setEnabled(enabled);
    m_uploadAllowed = enabled;
    refreshUploadButton();
    placeSelectGoodsBox();
}

void ScalesPage::refreshUploadButton()
{
    // Never enabled and silent: the button either acts or says why it cannot.
    if (!m_model) { // the register is not open yet
        m_upload->setEnabled(false);
        return;
    }
    QString reason;
    try {
        reason = UploadUnavailableReason(Db::mainConnection(), m_mode);
    } catch (const VesotrekError &error) {
        reason = error.text();
    }
    m_upload->setEnabled(m_uploadAllowed && reason.isEmpty());
    if (!reason.isEmpty())
        m_upload->setToolTip(reason);
    else if (uploadOfferOf(m_mode) == UploadOffer::ChosenCatalogue)
        m_upload->setToolTip(QStringLiteral("Выбрать, что загрузить (товары, задание или операторов), "
                                            "и загрузить в отмеченные весы"));
    else
        m_upload->setToolTip(QStringLiteral("Загрузить %1 в отмеченные весы")
                                 .arg(m_mode == WorkMode::UploadTask        ? QStringLiteral("задания")
                                      : m_mode == WorkMode::UploadOperators ? QStringLiteral("операторов")
                                                                            : QStringLiteral("товары")));
}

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

void ScalesPage::AddScalesButtonClick()
{
    SetScalesPageEnabled(false);
    m_editor->openToAdd();
}

void ScalesPage::ScalesGridDblClick(const QModelIndex &index)
{
    if (!m_model || !index.isValid())
        return;
    SetScalesPageEnabled(false);
    if (!m_list->editRow(index.row()))
        SetScalesPageEnabled(true);
}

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

void ScalesPage::updateEmptyState()
{
    const bool hasRows = m_list->hasRows();
    m_list->updateEmptyPicture();
    if (!hasRows) {
        m_grid->setEnabled(false);
        m_delete->setEnabled(false);
        m_refresh->setEnabled(false);
        m_selectGoods->hide();
    } else if (m_add->isEnabled()) {
        // The page is not in the middle of an operation.
        m_grid->setEnabled(true);
        m_delete->setEnabled(true);
        m_refresh->setEnabled(true);
    }
    refreshUploadButton();
}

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
    PageUploadView(ScalesPage *page, PageHost *host, QLabel *label) : m_page(page), m_host(host), m_label(label) {}

    void showNoScales() override
    {
        MessageBox::error(m_page->window(), kNoScalesCaption, kNoScalesText);
        if (m_host)
            m_host->showPage(m_page);
    }
    void showNoneTicked() override { MessageBox::error(m_page->window(), kNoneTickedCaption, kNoneTickedText); }
    void uploadStarted() override
    {
        m_label->setText(kUploadingText);
        m_label->show();
        m_page->setUploadRunning(true);
        const QModelIndex current = m_page->scalesGrid()->currentIndex();
        m_currentId = current.isValid() ? m_page->scalesModel()->idAt(current.row()) : 0;
        m_currentColumn =
            current.isValid() ? current.column() : m_page->scalesModel()->fieldColumn(QStringLiteral("name"));
    }
    void keepAlive() override { QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents); }
    void uploadFinished() override
    {
        ScalesTableModel *model = m_page->scalesModel();
        QTableView *grid = m_page->scalesGrid();
        model->selectAll();
        const int row = model->rowOfId(m_currentId);
        if (row >= 0)
            grid->setCurrentIndex(model->index(row, m_currentColumn));
        grid->clearSelection();
        m_page->setUploadRunning(false);
        m_label->hide();
    }

private:
    ScalesPage *m_page;
    PageHost *m_host;
    QLabel *m_label;
    qint64 m_currentId = 0;
    int m_currentColumn = 0;
};

} // namespace

void ScalesPage::SaveToScalesButtonClick()
{
    if (!m_model)
        return;
    // Edits still pending in the catalogues and the register go out with the upload.
    if (host())
        host()->commitAllPendingEdits();
    else
        commitPendingEdits();

    UploadContext context = programUploadContext();
    PageUploadView view(this, host(), m_operation);
    // This page shows the register as the upload leaves it; the other grids are told.
    ScalesRegisterNotifier::Batch batch(this);
    try {
        if (uploadOfferOf(m_mode) == UploadOffer::ChosenCatalogue) {
            // Asked only once there is somewhere to send it.
            if (!UploadTargetsReady(context.db, view))
                return;
            const std::optional<UploadChoice> choice = askUploadChoice();
            if (!choice)
                return;
            // The same upload as the mode of that catalogue makes.
            context.mode = choice->catalogue;
            if (choice->catalogue == WorkMode::UploadTask)
                context.selectionForAll = choice->taskEntry;
        }
        SaveToScales(context, view);
    } catch (const VesotrekError &error) {
        MessageBox::error(window(), QStringLiteral("Ошибка"), error.text());
    }
}

std::optional<UploadChoice> ScalesPage::askUploadChoice()
{
    const QSqlDatabase db = Db::mainConnection();
    UploadChoiceDialog dialog(window(), ScalesRegister::tickedCount(db, ScalesTick::Upload),
                              SelectGoods::selectGoodsBoxEntries(db, WorkMode::UploadTask).value_or(QStringList()));
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return dialog.choice();
}

void ScalesPage::setUploadRunning(bool running)
{
    m_uploadAllowed = !running;
    refreshUploadButton();
}

void ScalesPage::SearchScalesButtonClick()
{
    if (!m_model)
        return;
    SetScalesPageEnabled(false);
    m_list->searchScales(m_operation, 0);
    SetScalesPageEnabled(true);
    updateEmptyState();
}

void ScalesPage::CopyScalesFromModeButtonClick()
{
    if (!m_model)
        return;
    SetScalesPageEnabled(false);
    const QSqlDatabase db = Db::mainConnection();
    bool copied = false;
    CopyScalesDialog dialog(window(), db, m_mode);
    if (dialog.exec() == QDialog::Accepted) {
        try {
            ScalesRegisterNotifier::Batch batch(this);
            const RegisterCopyOutcome outcome =
                CopyScalesRows(db, dialog.chosenRows(), dialog.sourceMode(), SelectGoods::firstEntry(db, m_mode));
            reloadKeepingCurrent();
            copied = outcome.copied > 0;
            MessageBox::information(window(), kRegisterCopyCaption, RegisterCopySummary(outcome));
        } catch (const VesotrekError &error) {
            MessageBox::error(window(), kRegisterCopyCaption, error.text());
        }
    }
    SetScalesPageEnabled(true);
    updateEmptyState();
    // The copied scales' status is this mode's own: it is checked as on entering the page.
    if (copied)
        CheckScalesConnection();
}
