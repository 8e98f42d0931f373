#pragma once

#include <QAbstractItemModel>
#include <QList>
#include <QString>

#include <memory>
#include <vector>

// Where the express page's folder tree starts: the user's own places, not the file system's
// root with its system folders. Anything else is reached with "Открыть…".
struct FolderPlace {
    enum Kind { Home, Documents, LastFolder, Volume };
    Kind kind;
    QString caption;
    QString path; // clean, absolute, without a closing separator
};

struct MountedVolume {
    QString rootPath;
    QString name; // the volume's label; may be empty
};

// The places in order: the home folder, the documents folder, the folder a journal was last
// opened from and the removable drives (mounted under /media or /run/media), each shown
// once and only when it is a folder that exists.
QList<FolderPlace> folderPlaces(const QString &home, const QString &documents, const QString &lastFolder,
                                const QList<MountedVolume> &volumes);
// The same for the running user: the system's home and documents folders and mounted drives.
QList<FolderPlace> userFolderPlaces(const QString &lastFolder);

// The folder tree: the places at the top, their folders below, each folder's subfolders read
// when it is opened (hidden folders left out).
class FolderTreeModel : public QAbstractItemModel
{
    Q_OBJECT
public:
    static constexpr int PathRole = Qt::UserRole + 1;

    explicit FolderTreeModel(QObject *parent = nullptr);
    ~FolderTreeModel() override;

    void setPlaces(const QList<FolderPlace> &places);
    const QList<FolderPlace> &places() const { return m_places; }
    // The item of a folder, below the place that holds it most closely (opening the folders on
    // the way); invalid when no place holds it.
    QModelIndex indexOf(const QString &folder);
    QString pathOf(const QModelIndex &index) const;

    QModelIndex index(int row, int column, const QModelIndex &parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex &child) const override;
    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    bool hasChildren(const QModelIndex &parent = QModelIndex()) const override;
    bool canFetchMore(const QModelIndex &parent) const override;
    void fetchMore(const QModelIndex &parent) override;
    QVariant data(const QModelIndex &index, int role) const override;

private:
    struct Node;
    Node *nodeOf(const QModelIndex &index) const;
    QModelIndex indexOfNode(Node *node) const;

    QList<FolderPlace> m_places;
    std::unique_ptr<Node> m_root;
};
