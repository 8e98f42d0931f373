/*
 * Shows the children of one folder index of a QFileSystemModel as a flat list of persistent
 * indexes. setFolder picks the folder and reread rebuilds the list inside a model reset; the
 * source's row, layout and reset signals call reread again, so the list follows the folder while
 * it loads and sorts. data and flags go through sourceIndex to the source model.
 */
#include "journal/ui/FolderListModel.h"

#include <QFileSystemModel>

FolderListModel::FolderListModel(QFileSystemModel *source, QObject *parent)
    : QAbstractListModel(parent), m_source(source)
{
    // Rows come and go in batches while the folder is read, and the model sorts after them;
    // the list is read again then. Changed data (icons, sizes) is passed on without a reset, so
    // the user's current item stays.
    const auto inFolder = [this](const QModelIndex &parent) {
        // Only rows under the shown folder matter; rows read into other folders of the source are
        // ignored.
        if (parent == m_folder)
            reread();
    };
    connect(source, &QAbstractItemModel::rowsInserted, this, inFolder);
    connect(source, &QAbstractItemModel::rowsRemoved, this, inFolder);
    connect(source, &QAbstractItemModel::layoutChanged, this, &FolderListModel::reread);
    connect(source, &QAbstractItemModel::modelReset, this, &FolderListModel::reread);
    // Only the changed range's top-left is looked at, and the whole list is reported changed
    // rather than mapping that range to rows.
    connect(source, &QAbstractItemModel::dataChanged, this, [this](const QModelIndex &topLeft) {
        if (topLeft.parent() == m_folder && !m_items.isEmpty())
            emit dataChanged(index(0), index(int(m_items.size()) - 1));
    });
}

void FolderListModel::setFolder(const QModelIndex &folder)
{
    m_folder = folder;
    reread();
}

QModelIndex FolderListModel::sourceIndex(const QModelIndex &index) const
{
    // A row past the list's end, e.g. from a stale view index, gives an invalid index, so data and
    // flags return nothing for it.
    if (!index.isValid() || index.row() >= m_items.size())
        return {};
    return m_items.at(index.row());
}

int FolderListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_items.size());
}

QVariant FolderListModel::data(const QModelIndex &index, int role) const
{
    const QModelIndex source = sourceIndex(index);
    return source.isValid() ? source.data(role) : QVariant();
}

Qt::ItemFlags FolderListModel::flags(const QModelIndex &index) const
{
    const QModelIndex source = sourceIndex(index);
    // Editing is taken away, so files cannot be renamed through the list.
    return source.isValid() ? m_source->flags(source) & ~Qt::ItemIsEditable : Qt::NoItemFlags;
}

void FolderListModel::reread()
{
    beginResetModel();
    m_items.clear();
    const int rows = m_source->rowCount(m_folder);
    m_items.reserve(rows);
    for (int r = 0; r < rows; ++r)
        m_items.append(QPersistentModelIndex(m_source->index(r, 0, m_folder)));
    endResetModel();
}
