#pragma once

#include <QSqlRecord>
#include <QSqlTableModel>
#include <QStyledItemDelegate>

class QTableView;

// The register table `scales` as the three register grids show it: its tick columns (`used` on
// the scales page, `usedForRegs` on the reports page) as check boxes and `isOnline` as a picture.
// Rows come in the order of id. Cells are read-only except the tick columns, which the register
// stores at once.
class ScalesTableModel : public QSqlTableModel
{
    Q_OBJECT
public:
    ScalesTableModel(const QSqlDatabase &db, QStringList checkFields, QObject *parent = nullptr);

    // Who a tick stored here is told to the other register grids as (the page of the grid).
    void setChangeSource(QObject *source) { m_changeSource = source; }
    // Reads the whole table (the model would otherwise fetch it in chunks).
    bool selectAll();
    int fieldColumn(const QString &field) const { return record().indexOf(field); }
    qint64 idAt(int row) const;
    int rowOfId(qint64 id) const;
    int rowOfConnection(const QString &connection) const;
    QString textAt(int row, const QString &field) const;

    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

    // The pictures of the `isOnline` column.
    static QPixmap onlinePicture();
    static QPixmap offlinePicture();

signals:
    // A tick box of a row was changed by the user and stored.
    void checkChanged(qint64 id, const QString &field, bool checked);
    // The database refused a row's tick; the text is the database's.
    void checkRefused(const QString &text);

private:
    QList<int> m_checkColumns;
    int m_onlineColumn = -1;
    QObject *m_changeSource = nullptr;
};

// Draws the `isOnline` picture where the register grids put it: left + (width - 15) / 2 + 2,
// top + 2 of the cell.
class ScalesOnlineDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
};

// A tick column: the box centred in its cell, toggled by a click on it or by the space bar.
class ScalesCheckDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    bool editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                     const QModelIndex &index) override;
    static QRect checkRect(const QStyleOptionViewItem &option);
};

// Shows only the given fields of the model, in this order, with these titles.
void ShowScalesColumns(QTableView *grid, const ScalesTableModel *model,
                       const QList<QPair<QString, QString>> &fieldsAndTitles);
