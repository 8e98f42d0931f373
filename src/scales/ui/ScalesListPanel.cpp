/*
 * A register grid shared by the scales, reports and status pages, shaped by a ScalesListLook that
 * gives the tick field, columns and widget names. The constructor builds only the widgets; the
 * model is created in startup, and most operations return early until then. Operations that write
 * the register (ticking all, deleting, checking connections, searching) open a
 * ScalesRegisterNotifier batch with the page as source. Afterwards they reload the model and
 * restore the current row and selection by id or connection, because row numbers can change on
 * reload. A header check box ticks or clears every row, and a label covers the viewport while
 * there are no rows.
 */
#include "scales/ui/ScalesListPanel.h"

#include "base/Error.h"
#include "base/ui/GridUtil.h"
#include "base/ui/MessageBox.h"
#include "base/ui/Page.h"
#include "base/ui/PageHost.h"
#include "base/ui/Spinner.h"
#include "base/ui/ToolButton.h"
#include "db/Database.h"
#include "scales/ui/ScalesDiscovery.h"
#include "scales/ui/ScalesEditPanel.h"
#include "scales/ScalesRegisterNotifier.h"
#include "scales/ui/ScalesTableModel.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QEvent>
#include <QEventLoop>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QScrollBar>
#include <QSet>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

// Creates the four tool buttons in the fixed order remove, add, refresh, search and appends them
// to layout; the caller supplies the object names, so each page's buttons get their own.
ScalesToolButtons AddScalesToolButtons(QWidget *bar, QBoxLayout *layout, const QString &removeName,
                                       const QString &addName, const QString &refreshName, const QString &searchName)
{
    ScalesToolButtons buttons;
    buttons.remove = makeToolButton(bar, removeName, QStringLiteral("&Удалить"),
                                    QStringLiteral("Удалить выбранные весы"), QStyle::SP_TrashIcon);
    buttons.add = makeToolButton(bar, addName, QStringLiteral("&Добавить"), QStringLiteral("Добавить весы"),
                                 QStyle::SP_FileDialogNewFolder);
    buttons.refresh = makeToolButton(bar, refreshName, QStringLiteral("&Обновить"),
                                     QStringLiteral("Обновить информацию о весах"), QStyle::SP_BrowserReload);
    buttons.search = makeToolButton(bar, searchName, QStringLiteral("&Найти"), QStringLiteral("Найти весы"),
                                    QStyle::SP_FileDialogContentsView);
    for (QToolButton *button : {buttons.remove, buttons.add, buttons.refresh, buttons.search})
        layout->addWidget(button);
    return buttons;
}

ScalesListPanel::ScalesListPanel(const ScalesListLook &look, Page *page, PageHost *host)
    : QWidget(page), m_look(look), m_page(page), m_host(host)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_grid = new QTableView(this);
    m_grid->setObjectName(look.gridName);
    m_grid->setAccessibleName(look.gridAccessibleName);
    m_grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_grid->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_grid->verticalHeader()->hide();
    layout->addWidget(m_grid);

    // A child of the viewport so it overlays the rows area, and transparent to the mouse so clicks
    // still reach the grid.
    m_emptyPicture = new QLabel(look.emptyText, m_grid->viewport());
    m_emptyPicture->setObjectName(look.emptyPictureName);
    m_emptyPicture->setAlignment(Qt::AlignCenter);
    m_emptyPicture->setAttribute(Qt::WA_TransparentForMouseEvents);

    // A child of the header, placed over the tick column's title cell by placeTitleCheckBox.
    m_titleCheck = new QCheckBox(m_grid->horizontalHeader());
    m_titleCheck->setObjectName(look.titleCheckName);
    m_titleCheck->setAccessibleName(look.titleCheckAccessibleName);
    m_titleCheck->setToolTip(QStringLiteral("Выбрать все весы или ни одних"));
    m_titleCheck->setAttribute(Qt::WA_TranslucentBackground);
    m_titleCheck->setAutoFillBackground(false);
    m_titleCheck->setChecked(false);
    // clicked fires only on the user's click, not when code sets the state; allTicked is emitted
    // only when the register write succeeded.
    connect(m_titleCheck, &QCheckBox::clicked, this, [this](bool checked) {
        if (tickAll(checked))
            emit allTicked();
    });

    // Parented to the page, so showCentred centres it over the whole page rather than the grid.
    m_editor = new ScalesEditPanel(page);
    // The editor's probe may take a while: the busy animation stands on the grid meanwhile.
    connect(m_editor, &ScalesEditPanel::probeStarted, this, [this] {
        if (m_host)
            m_host->spinner()->placeOn(m_grid);
    });
    connect(m_editor, &ScalesEditPanel::probeFinished, this, [this] {
        if (m_host)
            m_host->spinner()->stopAndHide();
    });

    QHeaderView *header = m_grid->horizontalHeader();
    // Any change to the header's sections or geometry, or any horizontal scroll, moves the title
    // check box to follow the tick column.
    connect(header, &QHeaderView::sectionResized, this, [this] { placeTitleCheckBox(); });
    connect(header, &QHeaderView::sectionMoved, this, [this] { placeTitleCheckBox(); });
    connect(header, &QHeaderView::geometriesChanged, this, [this] { placeTitleCheckBox(); });
    connect(m_grid->horizontalScrollBar(), &QScrollBar::valueChanged, this, [this] { placeTitleCheckBox(); });
    // Watched for resizes, so the empty-register label keeps covering the viewport.
    m_grid->viewport()->installEventFilter(this);
}

QString ScalesListPanel::tickField() const
{
    // No tick in the look means no tick column; Upload maps to the used field and any other tick
    // to usedForRegs.
    if (!m_look.tick)
        return QString();
    return *m_look.tick == ScalesTick::Upload ? QStringLiteral("used") : QStringLiteral("usedForRegs");
}

void ScalesListPanel::startup()
{
    const QString tick = tickField();
    m_model = new ScalesTableModel(Db::mainConnection(), tick.isEmpty() ? QStringList() : QStringList{tick}, this);
    m_grid->setModel(m_model);
    // The online column always gets its own delegate; the tick column gets the centred delegate
    // only when the look asks for it.
    m_grid->setItemDelegateForColumn(m_model->fieldColumn(QStringLiteral("isOnline")), new ScalesOnlineDelegate(m_grid));
    QList<QPair<QString, QString>> columns;
    if (!tick.isEmpty()) {
        if (m_look.centredTick)
            m_grid->setItemDelegateForColumn(m_model->fieldColumn(tick), new ScalesCheckDelegate(m_grid));
        // The tick column comes first, with an empty title where the header check box sits,
        // followed by the look's own columns.
        columns << QPair<QString, QString>{tick, QString()};
    }
    columns << m_look.columns;
    ShowScalesColumns(m_grid, m_model, columns);
    // Titles and contents whole, the name taking the width left over; refitted as scales come and go.
    FitColumnsToContents(m_grid, m_model->fieldColumn(QStringLiteral("name")));

    // A row's own tick is stored by the model, which tells the other grids; a refusal is shown.
    m_model->setChangeSource(m_page);
    connect(m_model, &ScalesTableModel::checkRefused, this, &ScalesListPanel::showError);

    m_model->selectAll();
    updateEmptyPicture();
    // Placed after the load, since the tick column's position is only known once the model exists.
    placeTitleCheckBox();
}

bool ScalesListPanel::hasRows() const
{
    return m_model && m_model->rowCount() > 0;
}

void ScalesListPanel::updateEmptyPicture()
{
    m_emptyPicture->setGeometry(m_grid->viewport()->rect());
    m_emptyPicture->setVisible(!hasRows());
}

void ScalesListPanel::selectRow(int row)
{
    if (!m_model || row < 0 || row >= m_model->rowCount())
        return;
    // Clearing first leaves exactly this row selected, with the current index on its name column.
    m_grid->clearSelection();
    m_grid->setCurrentIndex(m_model->index(row, m_model->fieldColumn(QStringLiteral("name"))));
    m_grid->selectRow(row);
}

qint64 ScalesListPanel::currentId() const
{
    const QModelIndex current = m_grid->currentIndex();
    // 0 means there is no current row or no model.
    return m_model && current.isValid() ? m_model->idAt(current.row()) : 0;
}

bool ScalesListPanel::makeCurrent(qint64 id)
{
    const int row = m_model ? m_model->rowOfId(id) : -1;
    if (row < 0)
        return false;
    const QModelIndex current = m_grid->currentIndex();
    const int column = current.isValid() ? current.column() : m_model->fieldColumn(QStringLiteral("name"));
    // NoUpdate moves the current index without touching the selection.
    m_grid->selectionModel()->setCurrentIndex(m_model->index(row, column), QItemSelectionModel::NoUpdate);
    return true;
}

void ScalesListPanel::reloadKeepingCurrent(qint64 keepId)
{
    if (!m_model)
        return;
    const QModelIndex current = m_grid->currentIndex();
    // keepId takes precedence over the current row: a nonzero keepId becomes current after the
    // reload even if another row was current.
    const qint64 id = keepId ? keepId : currentId();
    const int column = current.isValid() ? current.column() : m_model->fieldColumn(QStringLiteral("name"));
    // The selection is remembered by id, because selectAll reloads the rows and their numbers may
    // shift.
    QSet<qint64> selected;
    for (int row : selectedRows())
        selected.insert(m_model->idAt(row));
    m_model->selectAll();
    QItemSelection selection;
    // Each row whose id was selected is reselected across all its columns; the loop does nothing
    // when nothing was selected.
    for (int row = 0; row < m_model->rowCount() && !selected.isEmpty(); ++row)
        if (selected.contains(m_model->idAt(row)))
            selection.select(m_model->index(row, 0), m_model->index(row, m_model->columnCount() - 1));
    // If no selected id survived the reload, the selection is left as the reload left it.
    if (!selection.isEmpty())
        m_grid->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
    const int row = m_model->rowOfId(id);
    if (row >= 0)
        m_grid->selectionModel()->setCurrentIndex(m_model->index(row, column), QItemSelectionModel::NoUpdate);
    updateEmptyPicture();
}

bool ScalesListPanel::tickAll(bool ticked)
{
    if (!m_model || !m_look.tick)
        return false;
    // The batch opens before the write and closes on return, on the error path as well.
    ScalesRegisterNotifier::Batch batch(m_page);
    try {
        ScalesRegister::setAllTicked(Db::mainConnection(), *m_look.tick, ticked);
    } catch (const VesotrekError &error) {
        showError(error.text());
        return false;
    }
    // Reloaded before returning, so the grid shows the new ticks.
    reloadKeepingCurrent();
    m_grid->setFocus();
    return true;
}

QList<int> ScalesListPanel::selectedRows() const
{
    QList<int> rows;
    if (!m_grid->selectionModel())
        return rows;
    for (const QModelIndex &index : m_grid->selectionModel()->selectedRows())
        rows << index.row();
    // Sorted ascending so rows come in grid order, not in the order they were picked.
    std::sort(rows.begin(), rows.end());
    return rows;
}

bool AskAndDeleteScales(QWidget *parent, QObject *source, const QList<ChosenScales> &selected,
                        const std::optional<ChosenScales> &current)
{
    // The row named in a single-row question is the current one, falling back to the first
    // selected.
    const std::optional<ChosenScales> named =
        current ? current : (selected.isEmpty() ? std::nullopt : std::optional(selected.first()));
    QString text;
    // Two or more selected rows get a question with only the count; otherwise the question names
    // one scale. With nothing selected and no current row there is no question, and false is
    // returned.
    if (selected.size() >= 2)
        text = DeleteScalesQuestion(int(selected.size()), QString(), QString());
    else if (named)
        text = DeleteScalesQuestion(1, named->connection, named->name);
    if (text.isEmpty() || MessageBox::question(parent, kDeleteScalesCaption, text) != MessageBox::Yes)
        return false;
    ScalesRegisterNotifier::Batch batch(source);
    QList<qint64> ids;
    // With fewer than two selected, only the named row is removed, so with one row selected and
    // another current, the current one goes.
    if (selected.size() < 2)
        ids << named->id;
    else
        for (const ChosenScales &row : selected)
            ids << row.id;
    try {
        ScalesRegister::remove(Db::mainConnection(), ids);
    } catch (const VesotrekError &error) {
        MessageBox::error(parent, QStringLiteral("Ошибка"), error.text());
    }
    return true;
}

ChosenScales ScalesListPanel::chosenAt(int row) const
{
    // Needs a model; both callers check for one first.
    return ChosenScales{m_model->idAt(row), m_model->textAt(row, QStringLiteral("connection")),
                        m_model->textAt(row, QStringLiteral("name"))};
}

QList<ChosenScales> ScalesListPanel::selectedScales() const
{
    QList<ChosenScales> selected;
    if (m_model)
        for (int row : selectedRows())
            selected << chosenAt(row);
    return selected;
}

std::optional<ChosenScales> ScalesListPanel::currentScales() const
{
    const QModelIndex current = m_grid->currentIndex();
    if (!m_model || !current.isValid())
        return std::nullopt;
    return chosenAt(current.row());
}

bool ScalesListPanel::deleteChosenRows()
{
    return deleteChosenRows(selectedScales(), currentScales());
}

bool ScalesListPanel::deleteChosenRows(const QList<ChosenScales> &selected, const std::optional<ChosenScales> &current)
{
    // An empty grid asks nothing and returns false.
    if (!hasRows())
        return false;
    return AskAndDeleteScales(window(), m_page, selected, current);
}

void ScalesListPanel::checkConnections(const ProbeTimeouts &timeouts)
{
    if (!m_model)
        return;
    ScalesRegisterNotifier::Batch batch(m_page);
    Spinner *spinner = m_host ? m_host->spinner() : nullptr;
    if (spinner)
        spinner->placeOn(m_grid);
    // Processes pending events except user input, so the spinner keeps animating during the check
    // while no clicks or keys are acted on; the same callback goes to checkConnections.
    const auto keepAlive = [] { QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents); };
    keepAlive();
    // The current scale is remembered by its connection before the check, since the reload may
    // renumber rows.
    const std::optional<ChosenScales> current = currentScales();
    QString refusal;
    try {
        ScalesRegister::checkConnections(Db::mainConnection(), timeouts, keepAlive);
    } catch (const VesotrekError &error) {
        refusal = error.text();
    }
    // The spinner is removed before any error box is shown.
    if (spinner)
        spinner->stopAndHide();
    if (!refusal.isEmpty())
        showError(refusal);
    m_model->selectAll();
    const int row = current ? m_model->rowOfConnection(current->connection) : -1;
    // Falls back to the first row when the current scale is gone or there was none; selectRow
    // ignores row 0 when the model is empty.
    selectRow(row >= 0 ? row : 0);
    updateEmptyPicture();
}

void ScalesListPanel::searchScales(QLabel *operationLabel, int usedForRegsOfNewRows)
{
    if (!m_model)
        return;
    ScalesRegisterNotifier::Batch batch(m_page);
    try {
        RunScalesSearchOnPage(m_host ? m_host->spinner() : nullptr, m_grid, operationLabel, usedForRegsOfNewRows);
    } catch (const VesotrekError &error) {
        showError(error.text());
    }
    // Hidden here as well, since an exception from the search can skip its own hide.
    operationLabel->hide();
    m_model->selectAll();
    updateEmptyPicture();
    // After a search the first row becomes current, but nothing stays selected, and focus returns
    // to the grid.
    if (hasRows()) {
        selectRow(0);
        m_grid->clearSelection();
        m_grid->setFocus();
    }
}

bool ScalesListPanel::editRow(int row)
{
    if (!m_model || row < 0 || row >= m_model->rowCount())
        return false;
    return m_editor->openToEdit(m_model->idAt(row));
}

void ScalesListPanel::placeTitleCheckBox()
{
    if (!m_model)
        return;
    // In the title cell of the tick column, centred.
    QHeaderView *header = m_grid->horizontalHeader();
    // The check box follows the tick column only when the model has that column; otherwise it is
    // hidden.
    const int column = m_look.tick ? m_model->fieldColumn(tickField()) : -1;
    if (column < 0) {
        m_titleCheck->hide();
        return;
    }
    const QSize size = m_titleCheck->sizeHint();
    // Centred horizontally in the section at its viewport position, which already includes the
    // scroll offset: a section at 40 that is 60 wide, with a box 20 wide, puts the box at 60.
    // Vertically it is centred but kept at least 2 pixels from the top.
    const int left = header->sectionViewportPosition(column) + (header->sectionSize(column) - size.width()) / 2;
    m_titleCheck->setGeometry(left, qMax(2, (header->height() - size.height()) / 2), size.width(), size.height());
    m_titleCheck->raise();
    // Hidden whenever its column is hidden.
    m_titleCheck->setVisible(!m_grid->isColumnHidden(column));
}

void ScalesListPanel::showError(const QString &text)
{
    MessageBox::error(window(), QStringLiteral("Ошибка"), text);
}

bool ScalesListPanel::eventFilter(QObject *watched, QEvent *event)
{
    // Only resizes of the viewport are acted on; every event still continues to the default
    // handling.
    if (watched == m_grid->viewport() && event->type() == QEvent::Resize)
        m_emptyPicture->setGeometry(m_grid->viewport()->rect());
    return QWidget::eventFilter(watched, event);
}
