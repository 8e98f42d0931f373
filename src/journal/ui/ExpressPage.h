#pragma once

#include "base/ui/Page.h"

class FolderTreeModel;
class JournalFolderModel;
class JournalFolderSortModel;
class QLabel;
class QToolButton;
class QTreeView;

// The folder the express page opens on: the last journal's folder (a saved LastPath) while it
// exists, else the user's documents folder, else the home folder.
QString ExpressStartFolder(const QString &lastPath);

// The express page ("Экспресс"): a tree of the user's folders and the list of the journal files
// in the folder chosen; a double click on a journal file (or a file chosen with "Открыть…")
// imports it and makes and shows the express report.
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
    // "Открыть…": a journal file chosen in the file dialog.
    void OpenButtonClick();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void FileListFolderChanged(const QString &path);
    void revealInTree(const QString &folder);
    void refreshPlaces();
    void showListState();
    void openJournal(const QString &path);

    QLabel *m_caption = nullptr;
    QTreeView *m_tree = nullptr;
    QTreeView *m_list = nullptr;
    QLabel *m_state = nullptr;
    QLabel *m_path = nullptr;
    QToolButton *m_open = nullptr;
    QToolButton *m_help = nullptr;
    FolderTreeModel *m_places = nullptr;
    JournalFolderModel *m_files = nullptr;
    JournalFolderSortModel *m_sorted = nullptr;
    QString m_lastFolder;
};
