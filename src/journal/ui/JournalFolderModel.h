#pragma once

#include <QAbstractTableModel>
#include <QDateTime>
#include <QFileSystemWatcher>
#include <QList>
#include <QSortFilterProxyModel>
#include <QThreadPool>
#include <QTimer>

#include <atomic>
#include <memory>

// The file list of the express page: the subfolders of one folder and the files in it that the
// program can open as weighing journals (journal/JournalFileSniff.h), with their size and date.
// The files are looked at on a thread of the model's own, so a folder of many files never stops
// the window; the list follows the folder as files come and go.
class JournalFolderModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    enum Column { NameColumn, SizeColumn, ModifiedColumn, ColumnCount };
    static constexpr int PathRole = Qt::UserRole + 1;
    static constexpr int IsFolderRole = Qt::UserRole + 2;
    static constexpr int SortRole = Qt::UserRole + 3;

    explicit JournalFolderModel(QObject *parent = nullptr);
    ~JournalFolderModel() override;

    void setFolder(const QString &folder);
    QString folder() const { return m_folder; }
    bool isReading() const { return m_reading; }
    int journalCount() const;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    struct Entry {
        QString name;
        QString path;
        bool folder = false;
        qint64 size = 0;
        QDateTime modified;
    };

signals:
    // The folder has been read (again); the list is complete.
    void readingFinished();

private:
    void read(bool replaceWhenDone);
    void take(quint64 generation, const QList<Entry> &entries, bool last, bool replace);

    QString m_folder;
    QList<Entry> m_entries;
    QList<Entry> m_pending; // a second reading of the folder, shown whole when done
    bool m_reading = false;
    quint64 m_generation = 0;
    std::shared_ptr<std::atomic_bool> m_cancel;
    QThreadPool m_pool;
    QFileSystemWatcher m_watcher;
    QTimer m_changed;
};

// The file list's order: folders first, names as people count ("reportTable2" before
// "reportTable10"), sizes and dates by value.
class JournalFolderSortModel : public QSortFilterProxyModel
{
public:
    using QSortFilterProxyModel::QSortFilterProxyModel;

protected:
    bool lessThan(const QModelIndex &left, const QModelIndex &right) const override;
};

// A size as the file list shows it: "830 байт", "12 КБ", "3,4 МБ".
QString fileSizeText(qint64 bytes);
