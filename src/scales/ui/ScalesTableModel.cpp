/*
 * Presents the `scales` table to the register grids. The model reads every row sorted by id. It
 * turns the given tick fields into check-box cells and `isOnline` into a picture-only cell, and it
 * writes a tick straight to the register rather than through its own submit. ScalesOnlineDelegate
 * draws from the raw state the model gives under Qt::UserRole. ScalesCheckDelegate draws
 * Qt::CheckStateRole and toggles it through setData. After a stored tick the model re-reads that
 * one row and emits checkChanged; after a refused tick it emits checkRefused and leaves the row as
 * it was.
 */
#include "scales/ui/ScalesTableModel.h"

#include "base/Error.h"
#include "scales/ScalesRegister.h"
#include "scales/ScalesRegisterNotifier.h"

#include <QApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QSqlRecord>
#include <QTableView>

ScalesTableModel::ScalesTableModel(const QSqlDatabase &db, QStringList checkFields, QObject *parent)
    : QSqlTableModel(parent, db)
{
    setTable(QStringLiteral("scales"));
    // Writes go through plain statements, never through the model: a model submit re-reads the
    // table and the grid would lose its cursor and selection at every tick.
    setEditStrategy(QSqlTableModel::OnManualSubmit);
    // setSort only takes effect at the next select(), so rows come ordered by id from the first
    // selectAll on.
    setSort(fieldColumn(QStringLiteral("id")), Qt::AscendingOrder);
    // A field name missing from the table resolves to -1, which no valid index has, so such a
    // field never matches a cell.
    for (const QString &field : checkFields)
        m_checkColumns << fieldColumn(field);
    m_onlineColumn = fieldColumn(QStringLiteral("isOnline"));
}

bool ScalesTableModel::selectAll()
{
    // select() may load only the first chunk of rows; the loop pulls the rest so rowCount(),
    // rowOfId and rowOfConnection see every row.
    if (!select())
        return false;
    while (canFetchMore())
        fetchMore();
    return true;
}

qint64 ScalesTableModel::idAt(int row) const
{
    // Reads through the base class, so the tick and online overrides of data() cannot blank the
    // value.
    return QSqlTableModel::data(index(row, fieldColumn(QStringLiteral("id")))).toLongLong();
}

int ScalesTableModel::rowOfId(qint64 id) const
{
    // Linear scan over the loaded rows. Returns -1 when no row has the id, for example after
    // another grid deleted it.
    for (int row = 0; row < rowCount(); ++row)
        if (idAt(row) == id)
            return row;
    return -1;
}

int ScalesTableModel::rowOfConnection(const QString &connection) const
{
    // The first row whose connection text matches exactly wins; any later duplicate is never
    // returned.
    for (int row = 0; row < rowCount(); ++row)
        if (textAt(row, QStringLiteral("connection")) == connection)
            return row;
    return -1;
}

QString ScalesTableModel::textAt(int row, const QString &field) const
{
    // An unknown field gives column -1, an invalid index, and so an empty string.
    return QSqlTableModel::data(index(row, fieldColumn(field))).toString();
}

QVariant ScalesTableModel::data(const QModelIndex &index, int role) const
{
    // A tick column stores 1 for ticked; any other value, NULL included, shows unchecked. Its text
    // is suppressed so the cell shows only the box.
    if (m_checkColumns.contains(index.column())) {
        if (role == Qt::CheckStateRole)
            return QSqlTableModel::data(index).toInt() == 1 ? Qt::Checked : Qt::Unchecked;
        if (role == Qt::DisplayRole || role == Qt::EditRole)
            return QVariant();
    }
    if (index.column() == m_onlineColumn) {
        // Any state other than kScalesOnline reads as kScalesOffline in the tooltip and accessible
        // text, while Qt::UserRole hands the delegate the raw value.
        const QString state = QSqlTableModel::data(index).toString();
        if (role == Qt::DisplayRole)
            return QVariant(); // the cell shows its picture only
        if (role == Qt::ToolTipRole || role == Qt::AccessibleTextRole)
            return state == kScalesOnline ? kScalesOnline : kScalesOffline;
        if (role == Qt::UserRole)
            return state;
    }
    return QSqlTableModel::data(index, role);
}

bool ScalesTableModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (role == Qt::CheckStateRole && m_checkColumns.contains(index.column())) {
        // Only exactly Qt::Checked (2) ticks; Qt::Unchecked or a partial state (1) unticks.
        const bool checked = value.toInt() == Qt::Checked;
        const qint64 id = idAt(index.row());
        const QString field = record().fieldName(index.column());
        try {
            // The Batch lives only until the end of the try block. Any tick field other than
            // `used` is written as the journal tick.
            ScalesRegisterNotifier::Batch batch(m_changeSource);
            ScalesRegister::setTicked(database(), id,
                                      field == QStringLiteral("used") ? ScalesTick::Upload : ScalesTick::Journal,
                                      checked);
        } catch (const VesotrekError &error) {
            // A refused write leaves the cached row untouched; returning false tells the view that
            // nothing changed.
            emit checkRefused(error.text());
            return false;
        }
        // The write bypassed the model, so only this row is re-read to show the stored value; a
        // full select() would reset the view's cursor and selection.
        selectRow(index.row());
        emit checkChanged(id, field, checked);
        return true;
    }
    return QSqlTableModel::setData(index, value, role);
}

Qt::ItemFlags ScalesTableModel::flags(const QModelIndex &index) const
{
    // No cell is editable as text. Tick cells are only made user-checkable, which is what the
    // check delegate tests before toggling.
    Qt::ItemFlags f = QSqlTableModel::flags(index) & ~Qt::ItemIsEditable;
    if (m_checkColumns.contains(index.column()))
        f |= Qt::ItemIsUserCheckable;
    return f;
}

namespace {
// A 13×13 transparent pixmap holding an antialiased 11-pixel disc inset by one pixel, outlined in
// the fill darkened by 150, that is to two thirds of its brightness.
QPixmap statePicture(const QColor &fill)
{
    QPixmap pixmap(13, 13);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(fill.darker(150));
    painter.setBrush(fill);
    painter.drawEllipse(QRectF(1, 1, 11, 11));
    return pixmap;
}
} // namespace

QPixmap ScalesTableModel::onlinePicture()
{
    // Painted once on the first call; later calls return copies of the same pixmap.
    static const QPixmap picture = statePicture(QColor(40, 170, 60));
    return picture;
}

QPixmap ScalesTableModel::offlinePicture()
{
    static const QPixmap picture = statePicture(QColor(200, 60, 50));
    return picture;
}

void ScalesOnlineDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    // The cell is cleared (selection colours kept) and the picture drawn on it.
    QStyleOptionViewItem clean = option;
    initStyleOption(&clean, index);
    clean.text.clear();
    clean.icon = QIcon();
    // Passing an invalid index lets the base class draw background and selection from the prepared
    // option without reading the cell's own data again.
    QStyledItemDelegate::paint(painter, clean, QModelIndex());
    const bool online = index.data(Qt::UserRole).toString() == kScalesOnline;
    const QRect r = option.rect;
    // For a 60-pixel cell at x = 100, the left edge is 100 + (60 − 15) / 2 + 2 = 124; the top is 2
    // pixels below the cell's top.
    painter->drawPixmap(r.left() + (r.width() - 15) / 2 + 2, r.top() + 2,
                        online ? ScalesTableModel::onlinePicture() : ScalesTableModel::offlinePicture());
}

QRect ScalesCheckDelegate::checkRect(const QStyleOptionViewItem &option)
{
    // Centres a box of the style's indicator size. For example, a 60×20 cell at (100, 40) with a
    // 13×13 indicator gives a box at (123, 43). paint and editorEvent share this rectangle, so a
    // click hits exactly what is drawn.
    const QStyle *style = option.widget ? option.widget->style() : QApplication::style();
    const int w = style->pixelMetric(QStyle::PM_IndicatorWidth, &option, option.widget);
    const int h = style->pixelMetric(QStyle::PM_IndicatorHeight, &option, option.widget);
    return QRect(option.rect.left() + (option.rect.width() - w) / 2, option.rect.top() + (option.rect.height() - h) / 2,
                 w, h);
}

void ScalesCheckDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    QStyleOptionViewItem cell = option;
    initStyleOption(&cell, index);
    // The style's own indicator and text are removed, so the cell background is drawn alone and
    // only the centred box below appears.
    cell.features &= ~QStyleOptionViewItem::HasCheckIndicator;
    cell.text.clear();
    const QStyle *style = option.widget ? option.widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &cell, painter, option.widget);
    QStyleOptionViewItem box = option;
    box.rect = checkRect(option);
    // The focus state is stripped so the box draws no focus frame; a partial state draws as off.
    box.state = option.state & ~QStyle::State_HasFocus;
    box.state |= index.data(Qt::CheckStateRole).toInt() == Qt::Checked ? QStyle::State_On : QStyle::State_Off;
    style->drawPrimitive(QStyle::PE_IndicatorItemViewItemCheck, &box, painter, option.widget);
}

bool ScalesCheckDelegate::editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                                      const QModelIndex &index)
{
    // Cells that are not checkable, or are disabled, pass every event on unhandled.
    if (!(index.flags() & Qt::ItemIsUserCheckable) || !(index.flags() & Qt::ItemIsEnabled))
        return false;
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick: {
        // Swallowed on the box, so a double click on it does not open the editor.
        const auto *mouse = static_cast<QMouseEvent *>(event);
        // Returning true consumes a left press inside the box, so the view starts no selection or
        // editing there; presses elsewhere go on as usual.
        return mouse->button() == Qt::LeftButton && checkRect(option).contains(mouse->position().toPoint());
    }
    case QEvent::MouseButtonRelease: {
        const auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->button() != Qt::LeftButton || !checkRect(option).contains(mouse->position().toPoint()))
            return false;
        // Only a left release inside the box toggles, so a press and release change the tick once.
        break;
    }
    case QEvent::KeyPress: {
        const int key = static_cast<QKeyEvent *>(event)->key();
        // Space or Select toggles the tick cell that has the keyboard focus.
        if (key != Qt::Key_Space && key != Qt::Key_Select)
            return false;
        break;
    }
    default:
        return false;
    }
    const bool checked = index.data(Qt::CheckStateRole).toInt() == Qt::Checked;
    // Flips the state the model reports now. setData's result is returned, so a refused write
    // leaves the event unhandled.
    return model->setData(index, checked ? Qt::Unchecked : Qt::Checked, Qt::CheckStateRole);
}

void ShowScalesColumns(QTableView *grid, const ScalesTableModel *model,
                       const QList<QPair<QString, QString>> &fieldsAndTitles)
{
    QHeaderView *header = grid->horizontalHeader();
    // Every column is hidden first, so any field left out of the list stays hidden.
    for (int column = 0; column < model->columnCount(); ++column)
        grid->setColumnHidden(column, true);
    int visual = 0;
    for (const auto &[field, title] : fieldsAndTitles) {
        const int column = model->fieldColumn(field);
        // A listed field that the table lacks is skipped and takes no visual slot.
        if (column < 0)
            continue;
        grid->setColumnHidden(column, false);
        // The title is set on the model itself, so every view of this model shows it.
        const_cast<ScalesTableModel *>(model)->setHeaderData(column, Qt::Horizontal, title);
        // Moves the column from wherever it sits now into the next slot. For example, the list
        // {isOnline, name} puts isOnline at slot 0 and name at slot 1, whatever their order in the
        // table.
        header->moveSection(header->visualIndex(column), visual++);
    }
}
