#pragma once

#include <QAbstractListModel>
#include <QList>
#include <QPersistentModelIndex>

class QFileSystemModel;

// The items of one folder of a file-system model as a flat list, kept up to date as the model
// reads and watches the folder. A list view shown over the file-system model with a root index
// is not enough: Qt's accessibility of item views counts the rows of the model's top level ("/")
// and gives a screen reader those in place of the folder's files.
class FolderListModel : public QAbstractListModel
{
public:
    FolderListModel(QFileSystemModel *source, QObject *parent);

    void setFolder(const QModelIndex &folder); // an index of the source model
    QModelIndex sourceIndex(const QModelIndex &index) const;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

private:
    void reread();

    QFileSystemModel *m_source;
    QPersistentModelIndex m_folder;
    QList<QPersistentModelIndex> m_items;
};
