#pragma once

#include "base/ui/Page.h"

#include <QAbstractItemView>

class FolderListModel;
class QFileSystemModel;
class QLabel;
class QListView;
class QToolButton;
class QTreeView;

// The folder the express page opens on: the last journal's folder (a saved LastPath) while it
// exists, else the user's documents folder, else the home folder.
QString ExpressStartFolder(const QString &lastPath);

// The express page ("Экспресс"): a folder tree and a list of journal files; a double click on a
// journal file imports it and makes and shows the express report.
class ExpressPage : public Page
{
    Q_OBJECT
public:
    explicit ExpressPage(PageHost *host);

    void applyWorkMode(WorkMode mode) override;

    // Shows the folder in the file list (and selects it in the tree).
    void openFolder(const QString &path);
    QString currentFolder() const;

    // The double click on an item of the file list, by its path.
    void FileListDblClickOpen(const QString &path);

protected:
    void showEvent(QShowEvent *event) override;

private:
    void FileListFolderChanged(const QString &path);
    void revealInTree(const QString &folder);

    QLabel *m_caption = nullptr;
    QTreeView *m_tree = nullptr;
    QListView *m_list = nullptr;
    QLabel *m_path = nullptr;
    QToolButton *m_help = nullptr;
    QFileSystemModel *m_dirs = nullptr;
    QFileSystemModel *m_files = nullptr;
    FolderListModel *m_listModel = nullptr;
    // The folder the page opens on is brought to the top of the tree; one the user opens is only
    // kept in view.
    QAbstractItemView::ScrollHint m_treeScroll = QAbstractItemView::PositionAtTop;
};
