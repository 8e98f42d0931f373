#include "scales/ui/ScalesTableModel.h"

#include "scales/ScalesRegister.h"

#include <QHeaderView>
#include <QPainter>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTableView>

ScalesTableModel::ScalesTableModel(const QSqlDatabase &db, QStringList checkFields, QObject *parent)
    : QSqlTableModel(parent, db)
{
    setTable(QStringLiteral("scales"));
    // Writes go through plain statements, never through the model: a model submit re-reads the
    // table and the grid would lose its cursor and selection at every tick.
    setEditStrategy(QSqlTableModel::OnManualSubmit);
    setSort(fieldColumn(QStringLiteral("id")), Qt::AscendingOrder);
    for (const QString &field : checkFields)
        m_checkColumns << fieldColumn(field);
    m_onlineColumn = fieldColumn(QStringLiteral("isOnline"));
}

bool ScalesTableModel::selectAll()
{
    if (!select())
        return false;
    while (canFetchMore())
        fetchMore();
    return true;
}

qint64 ScalesTableModel::idAt(int row) const
{
    return QSqlTableModel::data(index(row, fieldColumn(QStringLiteral("id")))).toLongLong();
}

int ScalesTableModel::rowOfId(qint64 id) const
{
    for (int row = 0; row < rowCount(); ++row)
        if (idAt(row) == id)
            return row;
    return -1;
}

int ScalesTableModel::rowOfConnection(const QString &connection) const
{
    for (int row = 0; row < rowCount(); ++row)
        if (textAt(row, QStringLiteral("connection")) == connection)
            return row;
    return -1;
}

QString ScalesTableModel::textAt(int row, const QString &field) const
{
    return QSqlTableModel::data(index(row, fieldColumn(field))).toString();
}

QVariant ScalesTableModel::data(const QModelIndex &index, int role) const
{
    if (m_checkColumns.contains(index.column())) {
        if (role == Qt::CheckStateRole)
            return QSqlTableModel::data(index).toInt() == 1 ? Qt::Checked : Qt::Unchecked;
        if (role == Qt::DisplayRole || role == Qt::EditRole)
            return QVariant();
    }
    if (index.column() == m_onlineColumn) {
        const QString state = QSqlTableModel::data(index).toString();
        if (role == Qt::DisplayRole)
            return QVariant();  // the cell shows its picture only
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
        const bool checked = value.toInt() == Qt::Checked;
        const qint64 id = idAt(index.row());
        const QString field = record().fieldName(index.column());
        QSqlQuery query(database());
        // The field name comes from the program's own list of tick columns.
        query.prepare(QStringLiteral("UPDATE scales SET %1 = :value WHERE id = :id").arg(field));
        query.bindValue(QStringLiteral(":value"), checked ? 1 : 0);
        query.bindValue(QStringLiteral(":id"), id);
        if (!query.exec())
            return false;
        selectRow(index.row());
        emit checkChanged(id, field, checked);
        return true;
    }
    return QSqlTableModel::setData(index, value, role);
}

Qt::ItemFlags ScalesTableModel::flags(const QModelIndex &index) const
{
    Qt::ItemFlags f = QSqlTableModel::flags(index) & ~Qt::ItemIsEditable;
    if (m_checkColumns.contains(index.column()))
        f |= Qt::ItemIsUserCheckable;
    return f;
}

namespace {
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
    QStyledItemDelegate::paint(painter, clean, QModelIndex());
    const bool online = index.data(Qt::UserRole).toString() == kScalesOnline;
    const QRect r = option.rect;
    painter->drawPixmap(r.left() + (r.width() - 15) / 2 + 2, r.top() + 2,
                        online ? ScalesTableModel::onlinePicture() : ScalesTableModel::offlinePicture());
}

void ShowScalesColumns(QTableView *grid, const ScalesTableModel *model,
                       const QList<QPair<QString, QString>> &fieldsAndTitles)
{
    QHeaderView *header = grid->horizontalHeader();
    for (int column = 0; column < model->columnCount(); ++column)
        grid->setColumnHidden(column, true);
    int visual = 0;
    for (const auto &[field, title] : fieldsAndTitles) {
        const int column = model->fieldColumn(field);
        if (column < 0)
            continue;
        grid->setColumnHidden(column, false);
        const_cast<ScalesTableModel *>(model)->setHeaderData(column, Qt::Horizontal, title);
        header->moveSection(header->visualIndex(column), visual++);
    }
}
