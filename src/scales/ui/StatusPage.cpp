#include "scales/ui/StatusPage.h"

#include "base/ui/ToolButton.h"
#include "base/AppContext.h"
#include "base/Error.h"
#include "base/ui/PageHost.h"
#include "base/ui/MessageBox.h"
#include "base/ui/Spinner.h"
#include "db/Database.h"
#include "scales/ScalesRegister.h"
#include "scales/StatusPoll.h"
#include "scales/ui/ScalesDiscovery.h"
#include "scales/ui/ScalesEditPanel.h"
#include "scales/ui/ScalesListPanel.h"
#include "scales/ui/ScalesRegisterNotifier.h"

#include <QEventLoop>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIntValidator>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QAbstractTableModel>
#include <QStyle>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

enum Column { IdColumn = 0, OnlineColumn = 1, NameColumn = 2, ConnectionColumn = 4 };

const char *const kGridQuery =
    "SELECT id, isOnline, name, scalesCode, connection, modeStr, taskNumber, taskQuantity, quantity, packCode, "
    "packName, operatorCode, operatorName FROM scales ORDER BY id";

QPixmap dotPicture(const QColor &colour)
{
    QPixmap pixmap(12, 12);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(colour.darker(130));
    painter.setBrush(colour);
    painter.drawEllipse(QRectF(1, 1, 10, 10));
    return pixmap;
}

// Lets the window live for a moment while the page waits.
void processEventsFor(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

} // namespace

// The register as the status grid shows it, the online column as a picture. It holds a copy of
// the rows, so no query stays open on the connection between reloads.
class StatusGridModel : public QAbstractTableModel
{
public:
    using QAbstractTableModel::QAbstractTableModel;

    void load(const QSqlDatabase &db)
    {
        beginResetModel();
        m_rows.clear();
        if (db.isOpen()) {
            QSqlQuery query(QString::fromLatin1(kGridQuery), db);
            const int columns = query.record().count();
            while (query.next()) {
                QVariantList row;
                row.reserve(columns);
                for (int c = 0; c < columns; ++c)
                    row << query.value(c);
                m_rows << row;
            }
        }
        endResetModel();
    }
    int rowCount(const QModelIndex &parent = {}) const override { return parent.isValid() ? 0 : int(m_rows.size()); }
    int columnCount(const QModelIndex &parent = {}) const override { return parent.isValid() ? 0 : kColumns; }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        static const char *const titles[kColumns] = {"",
                                                     "В сети",
                                                     "Наименование",
                                                     "Код весов",
                                                     "Соединение",
                                                     "Режим фасовки",
                                                     "Код задания",
                                                     "Кол-во упаковок в задании",
                                                     "Выполнено фасовок",
                                                     "Код товара",
                                                     "Наименование товара",
                                                     "Код оператора",
                                                     "Имя оператора"};
        if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < kColumns)
            return QString::fromUtf8(titles[section]);
        return QAbstractTableModel::headerData(section, orientation, role);
    }
    QVariant data(const QModelIndex &index, int role) const override
    {
        if (!index.isValid() || index.row() >= m_rows.size())
            return QVariant();
        const QVariant value = m_rows[index.row()].value(index.column());
        if (index.column() == OnlineColumn) {
            const bool online = value.toString() == kScalesOnline;
            if (role == Qt::DecorationRole)
                return online ? m_online : m_offline;
            if (role == Qt::ToolTipRole || role == Qt::AccessibleTextRole)
                return online ? kScalesOnline : kScalesOffline;
            return QVariant();
        }
        return role == Qt::DisplayRole ? value : QVariant();
    }
    qint64 idAt(int row) const { return m_rows.value(row).value(IdColumn).toLongLong(); }
    QString textAt(int row, int column) const { return m_rows.value(row).value(column).toString(); }

private:
    static constexpr int kColumns = 13;
    QList<QVariantList> m_rows;
    QPixmap m_online = dotPicture(QColor(60, 170, 70));
    QPixmap m_offline = dotPicture(QColor(200, 200, 200));
};

StatusPage::StatusPage(PageHost *host)
    : Page(host, QStringLiteral("ScalesStatusSheet")), m_poller(new StatusPoller(this)),
      m_model(new StatusGridModel(this))
{
    buildPage();
    m_reloadLater.setSingleShot(true);
    m_reloadLater.setInterval(100);
    connect(&m_reloadLater, &QTimer::timeout, this, &StatusPage::reloadGrid);
    connect(m_poller, &StatusPoller::rowUpdated, this, [this] {
        if (!m_reloadLater.isActive())
            m_reloadLater.start();
    });
    connect(m_poller, &StatusPoller::cycleStarted, this, [this] { m_returnRowId = currentRowId(); });
    connect(m_poller, &StatusPoller::cycleFinished, this, [this] {
        m_reloadLater.stop();
        reloadGrid();
        makeCurrent(m_returnRowId);
        m_grid->clearSelection();
        // The other register grids show who is online too.
        ScalesRegisterNotifier::registerChanged(this);
    });
    connect(
        ScalesRegisterNotifier::instance(), &ScalesRegisterNotifier::changed, this,
        [this](QObject *source) {
            if (source != this && source != m_editor)
                reloadGrid();
        },
        Qt::QueuedConnection);

    m_editor = new ScalesEditPanel(this);
    m_editor->setFirstSelectorEntry([this] { return this->host() ? this->host()->firstSelectorEntry() : QString(); });
    connect(m_editor, &ScalesEditPanel::probeStarted, this, [this] { this->host()->spinner()->placeOn(m_grid); });
    connect(m_editor, &ScalesEditPanel::probeFinished, this, [this] { this->host()->spinner()->stopAndHide(); });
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
    m_settingsButton->setCheckable(true);
    layout->addWidget(m_menuPanel);

    m_grid = new QTableView(this);
    m_grid->setObjectName(QStringLiteral("ScalesStatusGrid"));
    m_grid->setAccessibleName(QStringLiteral("Состояние весов"));
    m_grid->setModel(m_model);
    m_grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_grid->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_grid->verticalHeader()->hide();
    m_grid->horizontalHeader()->setStretchLastSection(true);
    layout->addWidget(m_grid, 1);
    m_emptyPicture = new QLabel(QStringLiteral("Нет зарегистрированных весов"), m_grid->viewport());
    m_emptyPicture->setObjectName(QStringLiteral("ScalesStatusEmptyPicture"));
    m_emptyPicture->setAlignment(Qt::AlignCenter);
    m_emptyPicture->setEnabled(false);
    m_emptyPicture->hide();

    m_settingsPanel = new QWidget(this);
    m_settingsPanel->setObjectName(QStringLiteral("SettingsRefreshPanel"));
    m_settingsPanel->setAccessibleName(QStringLiteral("Настройка обновления"));
    m_settingsPanel->setAutoFillBackground(true);
    auto *panel = new QVBoxLayout(m_settingsPanel);
    auto *line = new QHBoxLayout;
    line->addWidget(new QLabel(QStringLiteral("Обновлять информацию каждые "), m_settingsPanel));
    m_periodEdit = new QLineEdit(m_settingsPanel);
    m_periodEdit->setObjectName(QStringLiteral("SettingsRefreshTimeEdit"));
    m_periodEdit->setAccessibleName(QStringLiteral("Период обновления, сек"));
    m_periodEdit->setMaxLength(4);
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
    // A click during a cycle chooses the row that is current when the cycle ends.
    connect(m_grid, &QTableView::clicked, this, [this](const QModelIndex &index) {
        if (index.isValid())
            m_returnRowId = m_model->idAt(index.row());
    });
}

void StatusPage::startup()
{
    const AppContext &ctx = appContext();
    m_refreshButton->setEnabled(ctx.refreshPeriod == 0);
    m_poller->setRefreshPeriod(ctx.refreshPeriod);
    m_periodEdit->setText(QString::number(ctx.refreshPeriod));
    reloadGrid();
    const bool rows = m_model->rowCount() > 0;
    m_emptyPicture->setVisible(!rows);
}

void StatusPage::applyWorkMode(WorkMode mode)
{
    if (mode == WorkMode::ScalesStatus && m_model->rowCount() == 0) {
        m_deleteButton->setEnabled(false);
        m_refreshButton->setEnabled(false);
    }
}

void StatusPage::pageEntered()
{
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
    m_refreshButton->setEnabled(enabled && appContext().refreshPeriod == 0);
    m_settingsButton->setEnabled(enabled);
    m_helpButton->setEnabled(enabled);
}

qint64 StatusPage::currentRowId() const
{
    const QModelIndex current = m_grid->currentIndex();
    return current.isValid() ? m_model->idAt(current.row()) : 0;
}

void StatusPage::makeCurrent(qint64 id)
{
    for (int row = 0; row < m_model->rowCount(); ++row) {
        if (m_model->idAt(row) == id) {
            m_grid->selectionModel()->setCurrentIndex(m_model->index(row, NameColumn), QItemSelectionModel::NoUpdate);
            return;
        }
    }
}

void StatusPage::reloadGrid()
{
    const qint64 current = currentRowId();
    QSet<qint64> selected;
    for (const QModelIndex &index : m_grid->selectionModel()->selectedRows())
        selected.insert(m_model->idAt(index.row()));

    m_model->load(Db::mainConnection());
    m_grid->setColumnHidden(IdColumn, true);

    QItemSelection selection;
    for (int row = 0; row < m_model->rowCount(); ++row)
        if (selected.contains(m_model->idAt(row)))
            selection.select(m_model->index(row, 0), m_model->index(row, m_model->columnCount() - 1));
    m_grid->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
    if (current)
        makeCurrent(current);
    const bool rows = m_model->rowCount() > 0;
    m_emptyPicture->setVisible(!rows);
    if (!rows)
        m_emptyPicture->resize(m_grid->viewport()->size());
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
    int period = m_periodEdit->text().trimmed().toInt(&ok);
    // A negative period cannot be typed; one read from an edited file counts as off.
    if (!ok || period < 0)
        period = 0;
    if (ctx.settings) {
        ctx.settings->setRefreshPeriod(period);
        ctx.refreshPeriod = ctx.settings->refreshPeriod();
    } else {
        ctx.refreshPeriod = period;
    }
    m_refreshButton->setEnabled(ctx.refreshPeriod == 0);
    m_poller->setRefreshPeriod(ctx.refreshPeriod);
    m_poller->enableTimer();
    m_periodEdit->setText(QString::number(ctx.refreshPeriod));
}

void StatusPage::placeSettingsPanel()
{
    m_settingsPanel->adjustSize();
    const QPoint toggle = m_settingsButton->mapTo(this, QPoint(0, 0));
    m_settingsPanel->move(toggle.x(), m_menuPanel->height() + 5);
}

void StatusPage::resizeEvent(QResizeEvent *event)
{
    Page::resizeEvent(event);
    if (m_settingsPanel->isVisible())
        placeSettingsPanel();
    if (m_emptyPicture->isVisible())
        m_emptyPicture->resize(m_grid->viewport()->size());
}

void StatusPage::beginOperation()
{
    AppContext &ctx = appContext();
    ctx.statusRefreshPaused = true;
    SetStatusPageEnabled(false);
    host()->spinner()->placeOn(m_grid);
    while (ctx.statusRefreshBusy)
        processEventsFor(20);
}

void StatusPage::endOperation()
{
    host()->spinner()->stopAndHide();
    SetStatusPageEnabled(true);
    updateRowControls();
    appContext().statusRefreshPaused = false;
}

void StatusPage::updateRowControls()
{
    const bool rows = m_model->rowCount() > 0;
    m_grid->setEnabled(rows);
    m_emptyPicture->setVisible(!rows);
    if (!rows) {
        m_deleteButton->setEnabled(false);
        m_refreshButton->setEnabled(false);
    }
}

void StatusPage::addClicked()
{
    beginOperation();
    host()->spinner()->stopAndHide();
    m_editor->openToAdd();
}

void StatusPage::editCurrentRow()
{
    const qint64 id = currentRowId();
    beginOperation();
    host()->spinner()->stopAndHide();
    m_grid->setEnabled(false);
    if (!id || !m_editor->openToEdit(id))
        editorClosed(false);
}

void StatusPage::editorClosed(bool saved)
{
    reloadGrid();
    endOperation();
    if (m_model->rowCount() > 0) {
        if (saved)
            makeCurrent(m_model->idAt(0));
        m_grid->setFocus();
        m_grid->viewport()->update();
    }
}

void StatusPage::deleteClicked()
{
    // The end of a cycle clears the grid's selection; the rows the user chose before the wait
    // are the rows asked about.
    const qint64 chosenCurrent = currentRowId();
    QItemSelection chosen;
    QSet<qint64> chosenIds;
    for (const QModelIndex &index : m_grid->selectionModel()->selectedRows())
        chosenIds.insert(m_model->idAt(index.row()));
    beginOperation();
    if (!chosenIds.isEmpty() || chosenCurrent) {
        for (int row = 0; row < m_model->rowCount(); ++row)
            if (chosenIds.contains(m_model->idAt(row)))
                chosen.select(m_model->index(row, 0), m_model->index(row, m_model->columnCount() - 1));
        m_grid->selectionModel()->select(chosen, QItemSelectionModel::ClearAndSelect);
        makeCurrent(chosenCurrent);
    }
    const auto chosenRow = [this](int row) {
        return ChosenScales{m_model->idAt(row), m_model->textAt(row, ConnectionColumn), m_model->textAt(row, NameColumn)};
    };
    QList<ChosenScales> selected;
    for (const QModelIndex &index : m_grid->selectionModel()->selectedRows())
        selected << chosenRow(index.row());
    const QModelIndex current = m_grid->currentIndex();
    AskAndDeleteScales(this, this, selected, current.isValid() ? std::optional(chosenRow(current.row())) : std::nullopt);
    reloadGrid();
    if (m_model->rowCount() > 0) {
        m_grid->setEnabled(true);
        m_deleteButton->setEnabled(true);
        m_refreshButton->setEnabled(appContext().refreshPeriod == 0);
        m_grid->clearSelection();
        makeCurrent(m_model->idAt(0));
        m_grid->setFocus();
    }
    endOperation();
}

void StatusPage::searchClicked()
{
    beginOperation();
    try {
        RunScalesSearchOnPage(host()->spinner(), m_grid, m_operationLabel, 1, host()->firstSelectorEntry());
    } catch (const VesotrekError &error) {
        MessageBox::error(this, QStringLiteral("Ошибка"), error.text());
    }
    ScalesRegisterNotifier::registerChanged(this);
    reloadGrid();
    SetStatusPageEnabled(true);
    const bool rows = m_model->rowCount() > 0;
    m_grid->setEnabled(rows);
    m_deleteButton->setEnabled(rows);
    m_refreshButton->setEnabled(rows && appContext().refreshPeriod == 0);
    m_emptyPicture->setVisible(!rows);
    if (rows) {
        makeCurrent(m_model->idAt(0));
        m_grid->clearSelection();
        m_grid->setFocus();
    }
    host()->spinner()->stopAndHide();
    appContext().statusRefreshPaused = false;
    ScalesStatusRefreshButtonClick();
}
