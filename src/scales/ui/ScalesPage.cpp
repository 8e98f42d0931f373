#include "scales/ui/ScalesPage.h"

#include "base/ui/ToolButton.h"
#include "base/Error.h"
#include "base/ui/PageHost.h"
#include "base/ui/MessageBox.h"
#include "base/ui/Spinner.h"
#include "catalogue/SelectGoods.h"
#include "catalogue/CatalogueNotifier.h"
#include "db/Database.h"
#include "scales/ScalesRegister.h"
#include "scales/UploadHttp.h"
#include "scales/ui/ScalesDiscovery.h"
#include "scales/ui/ScalesEditPanel.h"
#include "scales/ui/ScalesRegisterNotifier.h"
#include "scales/ui/ScalesTableModel.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QScrollBar>
#include <QStyle>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

const QString kActiveGoodsTitle = QStringLiteral("Какие товары загружать");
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
    m_delete = makeToolButton(menu, QStringLiteral("DeleteScalesButton"), QStringLiteral("Удалить"),
                          QStringLiteral("Удалить выбранные весы"), QStyle::SP_TrashIcon);
    m_add = makeToolButton(menu, QStringLiteral("AddScalesButton"), QStringLiteral("Добавить"),
                       QStringLiteral("Добавить весы"), QStyle::SP_FileDialogNewFolder);
    m_refresh = makeToolButton(menu, QStringLiteral("RefreshScalesButton"), QStringLiteral("Обновить"),
                           QStringLiteral("Обновить информацию о весах"), QStyle::SP_BrowserReload);
    m_search = makeToolButton(menu, QStringLiteral("SearchScalesButton"), QStringLiteral("Найти"),
                          QStringLiteral("Найти весы"), QStyle::SP_FileDialogContentsView);
    m_operation = new QLabel(menu);
    m_operation->setObjectName(QStringLiteral("OperationLabel"));
    m_operation->setAccessibleName(QStringLiteral("Выполняемая операция"));
    QFont bold = m_operation->font();
    bold.setBold(true);
    m_operation->setFont(bold);
    m_operation->hide();
    m_upload = makeToolButton(menu, QStringLiteral("SaveToScalesButton"), QStringLiteral("Загрузить в весы"),
                          QStringLiteral("Выгрузить товары и операторов в весы"), QStyle::SP_ArrowUp);
    m_upload->setMinimumWidth(110);
    for (QToolButton *b : {m_delete, m_add, m_refresh, m_search})
        menuLayout->addWidget(b);
    menuLayout->addSpacing(12);
    menuLayout->addWidget(m_operation);
    menuLayout->addStretch();
    menuLayout->addWidget(m_upload);
    layout->addWidget(menu);

    m_grid = new QTableView(this);
    m_grid->setObjectName(QStringLiteral("ScalesGrid"));
    m_grid->setAccessibleName(QStringLiteral("Список весов"));
    m_grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_grid->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_grid->verticalHeader()->hide();
    m_grid->horizontalHeader()->setStretchLastSection(true);
    m_grid->horizontalHeader()->setHighlightSections(false);
    m_grid->setItemDelegate(new QStyledItemDelegate(m_grid));
    layout->addWidget(m_grid, 1);

    m_emptyPicture = new QLabel(m_grid->viewport());
    m_emptyPicture->setObjectName(QStringLiteral("ScalesGridEmptyPicture"));
    m_emptyPicture->setText(QStringLiteral("Список весов пуст.\nДобавьте весы кнопками «Добавить» или «Найти»."));
    m_emptyPicture->setAlignment(Qt::AlignCenter);
    m_emptyPicture->setEnabled(false);
    m_emptyPicture->setAttribute(Qt::WA_TransparentForMouseEvents);

    m_titleCheck = new QCheckBox(m_grid->horizontalHeader());
    m_titleCheck->setObjectName(QStringLiteral("ScalesTitleCheckBox"));
    m_titleCheck->setAccessibleName(QStringLiteral("Выбрать все весы для загрузки"));
    m_titleCheck->setToolTip(QStringLiteral("Выбрать все весы или ни одних"));
    m_titleCheck->setAttribute(Qt::WA_TranslucentBackground);
    m_titleCheck->setAutoFillBackground(false);

    m_selectGoods = new QComboBox(m_grid->viewport());
    m_selectGoods->setObjectName(QStringLiteral("SelectGoodsBox"));
    m_selectGoods->setAccessibleName(kActiveGoodsTitle);
    m_selectGoods->setEditable(false);
    m_selectGoods->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    m_selectGoods->hide();

    m_editor = new ScalesEditPanel(this);
    m_editor->setFirstSelectorEntry([this] { return firstSelectorEntry(); });

    connect(m_delete, &QToolButton::clicked, this, &ScalesPage::DeleteScalesButtonClick);
    connect(m_add, &QToolButton::clicked, this, &ScalesPage::AddScalesButtonClick);
    connect(m_refresh, &QToolButton::clicked, this, &ScalesPage::RefreshScalesButtonClick);
    connect(m_search, &QToolButton::clicked, this, &ScalesPage::SearchScalesButtonClick);
    connect(m_upload, &QToolButton::clicked, this, &ScalesPage::SaveToScalesButtonClick);
    connect(m_grid, &QTableView::doubleClicked, this, &ScalesPage::ScalesGridDblClick);
    connect(m_grid, &QTableView::pressed, this, [this] { syncSelectGoodsBox(); });

    // The title tick box: all rows ticked for upload, or none.
    connect(m_titleCheck, &QCheckBox::clicked, this, [this](bool checked) {
        try {
            SetAllScalesTicked(Db::mainConnection(), ScalesTick::Upload, checked);
        } catch (const VesotrekError &error) {
            MessageBox::error(window(), QStringLiteral("Ошибка"), error.text());
            return;
        }
        reloadKeepingCurrent();
        ScalesRegisterNotifier::registerChanged(this);
        m_grid->setFocus();
    });
    connect(m_selectGoods, &QComboBox::activated, this, [this](int index) {
        const QModelIndex current = m_grid->currentIndex();
        if (!m_model || !current.isValid() || index < 0)
            return;
        try {
            SetScalesActiveGoods(Db::mainConnection(), m_model->idAt(current.row()), m_selectGoods->itemText(index));
        } catch (const VesotrekError &error) {
            MessageBox::error(window(), QStringLiteral("Ошибка"), error.text());
        }
        m_model->selectRow(current.row());
        ScalesRegisterNotifier::registerChanged(this);
    });

    connect(m_editor, &ScalesEditPanel::probeStarted, this, [this] {
        if (this->host())
            this->host()->spinner()->placeOn(m_grid);
    });
    connect(m_editor, &ScalesEditPanel::probeFinished, this, [this] {
        if (this->host())
            this->host()->spinner()->stopAndHide();
    });
    connect(m_editor, &ScalesEditPanel::saved, this, [this] {
        reloadKeepingCurrent();
        editorClosed();
        if (m_model && m_model->rowCount() > 0) {
            selectRow(0);
            m_grid->setFocus();
        }
        m_grid->viewport()->update();
    });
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

    connect(ScalesRegisterNotifier::instance(), &ScalesRegisterNotifier::changed, this,
            [this](QObject *source) {
                if (source != this && source != m_editor && !m_checking)
                    reloadKeepingCurrent();
            },
            Qt::QueuedConnection);

    QHeaderView *header = m_grid->horizontalHeader();
    connect(header, &QHeaderView::sectionResized, this, [this] {
        placeTitleCheckBox();
        placeSelectGoodsBox();
    });
    connect(header, &QHeaderView::sectionMoved, this, [this] { placeTitleCheckBox(); });
    connect(header, &QHeaderView::geometriesChanged, this, [this] { placeTitleCheckBox(); });
    connect(m_grid->horizontalScrollBar(), &QScrollBar::valueChanged, this, [this] {
        placeTitleCheckBox();
        placeSelectGoodsBox();
    });
    connect(m_grid->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { placeSelectGoodsBox(); });
    m_grid->viewport()->installEventFilter(this);

    SetScalesPageEnabled(true);
}

void ScalesPage::startup()
{
    m_model = new ScalesTableModel(Db::mainConnection(), {QStringLiteral("used")}, this);
    m_grid->setModel(m_model);
    m_grid->setItemDelegateForColumn(m_model->fieldColumn(QStringLiteral("isOnline")), new ScalesOnlineDelegate(m_grid));
    m_grid->setItemDelegateForColumn(m_model->fieldColumn(QStringLiteral("used")), new ScalesCheckDelegate(m_grid));
    ShowScalesColumns(m_grid, m_model,
                      {{QStringLiteral("used"), QString()},
                       {QStringLiteral("isOnline"), QStringLiteral("В сети")},
                       {QStringLiteral("name"), QStringLiteral("Наименование")},
                       {QStringLiteral("scalesCode"), QStringLiteral("Код весов")},
                       {QStringLiteral("connection"), QStringLiteral("Соединение")},
                       {QStringLiteral("activeGoods"), kActiveGoodsTitle},
                       {QStringLiteral("lastDate"), QStringLiteral("Дата последней загрузки")}});
    m_grid->setColumnWidth(m_model->fieldColumn(QStringLiteral("used")), 34);
    m_grid->setColumnWidth(m_model->fieldColumn(QStringLiteral("isOnline")), 60);
    m_grid->setColumnWidth(m_model->fieldColumn(QStringLiteral("name")), 200);
    m_grid->setColumnWidth(m_model->fieldColumn(QStringLiteral("scalesCode")), 80);
    m_grid->setColumnWidth(m_model->fieldColumn(QStringLiteral("connection")), 140);
    m_grid->setColumnWidth(m_model->fieldColumn(QStringLiteral("activeGoods")), 260);
    connect(m_grid->selectionModel(), &QItemSelectionModel::currentChanged, this, [this] { placeSelectGoodsBox(); });
    connect(m_model, &QAbstractItemModel::modelReset, this, [this] { placeSelectGoodsBox(); });
    connect(m_model, &ScalesTableModel::checkChanged, this, [this] { ScalesRegisterNotifier::registerChanged(this); });

    m_model->selectAll();
    if (m_model->rowCount() > 0)
        selectRow(0);
    updateEmptyState();
    refreshSelectGoodsBox();
    placeTitleCheckBox();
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

QString ScalesPage::firstSelectorEntry() const
{
    return m_selectGoods->count() > 0 ? m_selectGoods->itemText(0) : QString();
}

void ScalesPage::SetScalesPageEnabled(bool enabled)
{
    for (QWidget *w : {static_cast<QWidget *>(m_search), static_cast<QWidget *>(m_add),
                       static_cast<QWidget *>(m_delete), static_cast<QWidget *>(m_refresh),
                       static_cast<QWidget *>(m_upload), static_cast<QWidget *>(m_grid)})
        w->setEnabled(enabled);
    m_titleCheck->setEnabled(enabled);
    placeSelectGoodsBox();
}

void ScalesPage::CheckScalesConnection()
{
    if (!m_model || m_checking)
        return;
    m_checking = true;
    SetScalesPageEnabled(false);
    m_operation->setText(QStringLiteral("Проверка связи с весами..."));
    m_operation->show();
    {
        Spinner *spinner = host() ? host()->spinner() : nullptr;
        std::optional<SpinnerGuard> guard;
        if (spinner)
            guard.emplace(spinner, m_grid);
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);

        const QModelIndex current = m_grid->currentIndex();
        const QString connection = current.isValid() ? m_model->textAt(current.row(), QStringLiteral("connection")) : QString();
        CheckScalesConnectionCore(Db::mainConnection(), m_timeouts);
        m_model->selectAll();
        const int row = m_model->rowOfConnection(connection);
        if (row >= 0)
            selectRow(row);
        else if (m_model->rowCount() > 0)
            selectRow(0);
        m_operation->hide();
    }
    SetScalesPageEnabled(true);
    updateEmptyState();
    m_checking = false;
    ScalesRegisterNotifier::registerChanged(this);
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
    if (!m_editor->openToEdit(m_model->idAt(index.row())))
        SetScalesPageEnabled(true);
}

QList<int> ScalesPage::selectedRows() const
{
    QList<int> rows;
    if (!m_grid->selectionModel())
        return rows;
    for (const QModelIndex &index : m_grid->selectionModel()->selectedRows())
        rows << index.row();
    std::sort(rows.begin(), rows.end());
    return rows;
}

void ScalesPage::DeleteScalesButtonClick()
{
    if (!m_model)
        return;
    SetScalesPageEnabled(false);
    const QList<int> rows = selectedRows();
    const int current = m_grid->currentIndex().isValid() ? m_grid->currentIndex().row() : (rows.isEmpty() ? -1 : rows.first());
    // Without a selected or current row there is nothing to ask about.
    QString text;
    if (rows.size() >= 2)
        text = DeleteScalesQuestion(int(rows.size()), QString(), QString());
    else if (current >= 0)
        text = DeleteScalesQuestion(1, m_model->textAt(current, QStringLiteral("connection")),
                                    m_model->textAt(current, QStringLiteral("name")));
    if (!text.isEmpty() && MessageBox::question(window(), kDeleteScalesCaption, text) == MessageBox::Yes
        && m_model->rowCount() > 0) {
        QList<qint64> ids;
        if (rows.size() < 2)
            ids << m_model->idAt(current);
        else
            for (int row : rows)
                ids << m_model->idAt(row);
        try {
            DeleteScalesRows(Db::mainConnection(), ids);
        } catch (const VesotrekError &error) {
            MessageBox::error(window(), QStringLiteral("Ошибка"), error.text());
        }
        ScalesRegisterNotifier::registerChanged(this);
    }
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
    if (!m_model)
        return;
    const QModelIndex current = m_grid->currentIndex();
    const qint64 id = current.isValid() ? m_model->idAt(current.row()) : 0;
    const int column = current.isValid() ? current.column() : -1;
    m_model->selectAll();
    const int row = m_model->rowOfId(id);
    if (row >= 0)
        m_grid->setCurrentIndex(m_model->index(row, column >= 0 ? column : m_model->fieldColumn(QStringLiteral("name"))));
    updateEmptyState();
    placeSelectGoodsBox();
}

void ScalesPage::selectRow(int row)
{
    if (!m_model || row < 0 || row >= m_model->rowCount())
        return;
    m_grid->clearSelection();
    m_grid->setCurrentIndex(m_model->index(row, m_model->fieldColumn(QStringLiteral("name"))));
    m_grid->selectRow(row);
}

void ScalesPage::updateEmptyState()
{
    const bool hasRows = m_model && m_model->rowCount() > 0;
    m_emptyPicture->setVisible(!hasRows);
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
    m_emptyPicture->setGeometry(m_grid->viewport()->rect());
}

void ScalesPage::placeTitleCheckBox()
{
    if (!m_model)
        return;
    QHeaderView *header = m_grid->horizontalHeader();
    const int column = m_model->fieldColumn(QStringLiteral("used"));
    const QSize size = m_titleCheck->sizeHint();
    const int left = header->sectionViewportPosition(column) + (header->sectionSize(column) - size.width()) / 2;
    m_titleCheck->setGeometry(left, (header->height() - size.height()) / 2, size.width(), size.height());
    m_titleCheck->setVisible(!m_grid->isColumnHidden(column));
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
    if (watched == m_grid->viewport() && event->type() == QEvent::Resize) {
        m_emptyPicture->setGeometry(m_grid->viewport()->rect());
        placeSelectGoodsBox();
    }
    return Page::eventFilter(watched, event);
}

namespace {

// What the page shows while the upload runs: the operation label and the upload button; the
// remembered scales row comes back afterwards.
class PageUploadView : public UploadView
{
public:
    PageUploadView(ScalesPage *page, PageHost *host, QLabel *label, QToolButton *button)
        : m_page(page), m_host(host), m_label(label), m_button(button)
    {
    }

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
        m_button->setEnabled(false);
        const QModelIndex current = m_page->scalesGrid()->currentIndex();
        m_currentId = current.isValid() ? m_page->scalesModel()->idAt(current.row()) : 0;
        m_currentColumn = current.isValid() ? current.column() : m_page->scalesModel()->fieldColumn(QStringLiteral("name"));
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
        m_button->setEnabled(true);
        m_label->hide();
        ScalesRegisterNotifier::registerChanged(m_page);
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
    if (host()) {
        context.goodsOrder = host()->goodsOrder();
        context.operatorsOrder = host()->operatorsOrder();
    }
    PageUploadView view(this, host(), m_operation, m_upload);
    try {
        SaveToScales(context, view);
    } catch (const VesotrekError &error) {
        MessageBox::error(window(), QStringLiteral("Ошибка"), error.text());
    }
}

void ScalesPage::SearchScalesButtonClick()
{
    if (!m_model)
        return;
    SetScalesPageEnabled(false);
    try {
        RunScalesSearchOnPage(host() ? host()->spinner() : nullptr, m_grid, m_operation, 0,
                              firstSelectorEntry());
    } catch (const VesotrekError &error) {
        MessageBox::error(window(), QStringLiteral("Ошибка"), error.text());
    }
    ScalesRegisterNotifier::registerChanged(this);
    SetScalesPageEnabled(true);
    m_model->selectAll();
    updateEmptyState();
    if (m_model->rowCount() > 0) {
        selectRow(0);
        m_grid->clearSelection();
        m_grid->setFocus();
    }
}
