/*
 * Makes the starting places of the folder tree and the tree model over them. folderPlaces drops
 * missing folders and duplicates, and userFolderPlaces feeds it the running user's folders and
 * mounted drives. FolderTreeModel::setPlaces makes one top node per place, fetchMore reads one
 * level of subfolders when a view asks for it, and indexOf walks down from the closest place,
 * fetching on the way. Nodes are owned by their parent's children vector and indexes carry raw
 * Node pointers, so the reset in setPlaces ends every earlier index.
 */
#include "journal/ui/FolderPlaces.h"

#include <QApplication>
#include <QDir>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QStandardPaths>
#include <QStorageInfo>
#include <QStyle>

QList<FolderPlace> folderPlaces(const QString &home, const QString &documents, const QString &lastFolder,
                                const QList<MountedVolume> &volumes)
{
    QList<FolderPlace> places;
    // Each candidate is made absolute and clean before it is compared, so the first caption for a
    // folder wins. For example, a last folder "/home/u/" becomes "/home/u", equals the home place
    // and is dropped.
    const auto add = [&](FolderPlace::Kind kind, const QString &caption, const QString &path) {
        if (path.isEmpty() || !QFileInfo(path).isDir())
            return;
        const QString clean = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
        for (const FolderPlace &place : std::as_const(places))
            if (place.path == clean)
                return;
        places.append({kind, caption, clean});
    };
    add(FolderPlace::Home, QStringLiteral("Домашняя папка"), home);
    add(FolderPlace::Documents, QStringLiteral("Документы"), documents);
    const QString last = QDir::fromNativeSeparators(lastFolder);
    // The caption names only the folder itself: "/home/u/data/" is cleaned to "/home/u/data",
    // which gives "Последняя папка: data".
    add(FolderPlace::LastFolder, QStringLiteral("Последняя папка: ") + QFileInfo(QDir::cleanPath(last)).fileName(), last);
    for (const MountedVolume &volume : volumes) {
        // A volume without a label is captioned by its mount folder's name, e.g. "/media/u/STICK"
        // gives "STICK".
        const QString root = QDir::cleanPath(volume.rootPath);
        // Where the desktop mounts a USB stick; /mnt and the rest are the system's own.
        if (root.startsWith(QLatin1String("/media/")) || root.startsWith(QLatin1String("/run/media/")))
            add(FolderPlace::Volume, volume.name.isEmpty() ? QFileInfo(root).fileName() : volume.name, root);
    }
    return places;
}

QList<FolderPlace> userFolderPlaces(const QString &lastFolder)
{
    QList<MountedVolume> volumes;
    // Volumes that are not valid or not ready are left out before the path filter in folderPlaces.
    for (const QStorageInfo &volume : QStorageInfo::mountedVolumes())
        if (volume.isValid() && volume.isReady())
            volumes.append({volume.rootPath(), volume.name()});
    return folderPlaces(QDir::homePath(), QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation),
                        lastFolder, volumes);
}

// One tree item. row is the node's position in its parent's children and is what createIndex is
// given; read tells whether its subfolders have been listed; place is set only on the top nodes
// made by setPlaces.
struct FolderTreeModel::Node {
    Node *parent = nullptr;
    int row = 0;
    QString path;
    int place = -1; // the place's number for the top items
    bool read = false;
    std::vector<std::unique_ptr<Node>> children;
};

FolderTreeModel::FolderTreeModel(QObject *parent) : QAbstractItemModel(parent), m_root(std::make_unique<Node>())
{
    // The root is marked read so fetchMore never lists a folder for it; its children come only
    // from setPlaces.
    m_root->read = true;
}

FolderTreeModel::~FolderTreeModel() = default;

void FolderTreeModel::setPlaces(const QList<FolderPlace> &places)
{
    beginResetModel();
    m_places = places;
    // Clearing frees every node, and it happens inside the reset so views drop their indexes
    // before the pointers in them dangle.
    m_root->children.clear();
    for (int i = 0; i < places.size(); ++i) {
        auto node = std::make_unique<Node>();
        node->parent = m_root.get();
        node->row = i;
        node->path = places.at(i).path;
        node->place = i;
        m_root->children.push_back(std::move(node));
    }
    endResetModel();
}

FolderTreeModel::Node *FolderTreeModel::nodeOf(const QModelIndex &index) const
{
    // An invalid index stands for the root, so index, rowCount and hasChildren treat the top level
    // like any folder.
    return index.isValid() ? static_cast<Node *>(index.internalPointer()) : m_root.get();
}

QModelIndex FolderTreeModel::indexOfNode(Node *node) const
{
    return node == m_root.get() ? QModelIndex() : createIndex(node->row, 0, node);
}

QModelIndex FolderTreeModel::index(int row, int column, const QModelIndex &parent) const
{
    const Node *up = nodeOf(parent);
    if (column != 0 || row < 0 || size_t(row) >= up->children.size())
        return {};
    return createIndex(row, 0, up->children[size_t(row)].get());
}

QModelIndex FolderTreeModel::parent(const QModelIndex &child) const
{
    if (!child.isValid())
        return {};
    return indexOfNode(nodeOf(child)->parent);
}

int FolderTreeModel::rowCount(const QModelIndex &parent) const
{
    return int(nodeOf(parent)->children.size());
}

int FolderTreeModel::columnCount(const QModelIndex &) const
{
    return 1;
}

bool FolderTreeModel::hasChildren(const QModelIndex &parent) const
{
    const Node *node = nodeOf(parent);
    // A folder not yet read claims children so the view shows an expander and later calls
    // fetchMore; once read, only real subfolders count.
    return !node->read || !node->children.empty();
}

bool FolderTreeModel::canFetchMore(const QModelIndex &parent) const
{
    return !nodeOf(parent)->read;
}

void FolderTreeModel::fetchMore(const QModelIndex &parent)
{
    Node *node = nodeOf(parent);
    if (node->read)
        return;
    // Marked read before listing, so an empty or unreadable folder is not listed again.
    node->read = true;
    // A folder's own subfolders only: one level is read when the user opens it.
    const QFileInfoList folders =
        QDir(node->path).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name | QDir::IgnoreCase | QDir::LocaleAware);
    if (folders.isEmpty()) {
        emit dataChanged(parent, parent); // the expander goes
        return;
    }
    // The node has no children yet, so the new rows are 0 to n-1 in the listing's name order.
    beginInsertRows(parent, 0, int(folders.size()) - 1);
    for (const QFileInfo &folder : folders) {
        auto child = std::make_unique<Node>();
        child->parent = node;
        child->row = int(node->children.size());
        child->path = folder.absoluteFilePath();
        node->children.push_back(std::move(child));
    }
    endInsertRows();
}

QVariant FolderTreeModel::data(const QModelIndex &index, int role) const
{
    const Node *node = nodeOf(index);
    if (!index.isValid())
        return {};
    switch (role) {
    case Qt::DisplayRole:
        // Top items show the place's caption; deeper items show their folder's own name.
        return node->place >= 0 ? m_places.at(node->place).caption : QFileInfo(node->path).fileName();
    case Qt::ToolTipRole:
    case PathRole:
        // PathRole gives the path with forward slashes, as indexOf compares it; the tooltip shows
        // native separators.
        return role == PathRole ? node->path : QDir::toNativeSeparators(node->path);
    case Qt::DecorationRole: {
        static const QFileIconProvider icons;
        if (node->place >= 0) {
            switch (m_places.at(node->place).kind) {
            case FolderPlace::Home:
                return QApplication::style()->standardIcon(QStyle::SP_DirHomeIcon);
            case FolderPlace::Volume:
                return icons.icon(QAbstractFileIconProvider::Drive);
            default:
                break;
            }
        }
        return icons.icon(QAbstractFileIconProvider::Folder);
    }
    default:
        return {};
    }
}

QString FolderTreeModel::pathOf(const QModelIndex &index) const
{
    return index.isValid() ? nodeOf(index)->path : QString();
}

QModelIndex FolderTreeModel::indexOf(const QString &folder)
{
    // Cleaning makes "/home/u/docs/" and "/home/u/docs" the same folder for the comparisons below.
    const QString wanted = QDir::cleanPath(folder);
    // The place that holds the folder most closely: the last folder before the home folder.
    Node *best = nullptr;
    for (const auto &place : m_root->children) {
        // A separator is added before the prefix test, so "/home/u" does not hold "/home/user2";
        // "/" already ends in one.
        const bool holds =
            wanted == place->path
            || wanted.startsWith(place->path == QLatin1String("/") ? place->path : place->path + QLatin1Char('/'));
        // The longest holding path wins: "/home/u/docs/x" is held by the home place "/home/u" and
        // the documents place "/home/u/docs", and the documents place is chosen.
        if (holds && (!best || place->path.size() > best->path.size()))
            best = place.get();
    }
    if (!best)
        return {};
    Node *node = best;
    // Each step lists the current folder (nothing happens if it is already read) and goes into the
    // child on the way; from "/home/u" to "/home/u/a/b", home is read, "/home/u/a" is taken, read,
    // then "/home/u/a/b" is taken and the loop ends.
    while (node->path != wanted) {
        fetchMore(indexOfNode(node));
        Node *next = nullptr;
        for (const auto &child : node->children) {
            if (wanted == child->path || wanted.startsWith(child->path + QLatin1Char('/'))) {
                next = child.get();
                break;
            }
        }
        if (!next)
            break; // a hidden folder on the way: its nearest shown folder stands for it
        node = next;
    }
    // Either the wanted folder's item or the nearest item found on the way to it.
    return indexOfNode(node);
}
