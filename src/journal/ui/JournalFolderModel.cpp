/*
 * Lists one folder's subfolders and journal files for the express page and sorts them. setFolder
 * empties the list, watches the folder and starts read; read runs on the model's one pool thread
 * and posts batches back to take through queued calls. Each reading gets a generation number and a
 * cancel flag, and take drops batches of overtaken readings. A change seen by the watcher restarts
 * a 400 ms timer whose re-read collects the whole list in m_pending and swaps it in at once.
 * JournalFolderSortModel puts folders first and compares names naturally.
 */
#include "journal/ui/JournalFolderModel.h"

#include "base/UserFormat.h"
#include "journal/JournalFileSniff.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileIconProvider>
#include <QHash>
#include <QIcon>

namespace {

// How often a first reading of a big folder hands on what it has found so far.
constexpr int kBatchMilliseconds = 150;

// All folders share one icon; a file's icon is looked up once per suffix, so the first file of a
// suffix decides the icon for every other file with it.
QIcon iconOf(const JournalFolderModel::Entry &entry)
{
    static const QFileIconProvider provider;
    if (entry.folder)
        return provider.icon(QAbstractFileIconProvider::Folder);
    // One icon per kind of file, looked up once.
    static QHash<QString, QIcon> bySuffix;
    const QString suffix = QFileInfo(entry.name).suffix();
    auto it = bySuffix.find(suffix);
    if (it == bySuffix.end())
        it = bySuffix.insert(suffix, provider.icon(QFileInfo(entry.path)));
    return it.value();
}

// Names as people count: runs of digits by their value ("reportTable2" before "reportTable10"),
// letters without regard to case.
bool naturalLess(const QString &a, const QString &b)
{
    // Walks both names together, taking a run of digits as one number. For "reportTable2" against
    // "reportTable10" the letters match through "e", then the runs "2" and "10" differ in length,
    // so the first is less.
    qsizetype i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (a.at(i).isDigit() && b.at(j).isDigit()) {
            const qsizetype si = i, sj = j;
            while (i < a.size() && a.at(i).isDigit())
                ++i;
            while (j < b.size() && b.at(j).isDigit())
                ++j;
            QStringView x = QStringView(a).sliced(si, i - si), y = QStringView(b).sliced(sj, j - sj);
            // Leading zeros are dropped but one digit is kept, so "007" and "7" compare equal and
            // the walk goes on past them.
            while (x.size() > 1 && x.front() == QLatin1Char('0'))
                x = x.sliced(1);
            while (y.size() > 1 && y.front() == QLatin1Char('0'))
                y = y.sliced(1);
            // Without leading zeros, the longer run is the bigger number.
            if (x.size() != y.size())
                return x.size() < y.size();
            if (const int c = x.compare(y); c != 0)
                return c < 0;
            continue;
        }
        // Letters are compared case-folded, so "Ab" and "aB" tie here.
        const QChar x = a.at(i).toCaseFolded(), y = b.at(j).toCaseFolded();
        if (x != y)
            return x < y;
        ++i;
        ++j;
    }
    // When one name runs out, the one with less left is less, so "a" comes before "a1".
    if ((a.size() - i) != (b.size() - j))
        return (a.size() - i) < (b.size() - j);
    // Names that tie otherwise, such as "a01" and "a1" or "A" and "a", get a plain comparison, so
    // the order stays strict.
    return a < b;
}

} // namespace

// Below 1024 the size is in bytes and KB is rounded up, so 1025 bytes give "2 КБ". MB is kept in
// tenths rounded to the nearest: 1572864 bytes give 15 tenths, shown as "1", the user's decimal
// sign and "5". From 1000 tenths on, the tenth is dropped, e.g. "150 МБ".
QString fileSizeText(qint64 bytes)
{
    if (bytes < 1024)
        return QStringLiteral("%1 байт").arg(bytes);
    if (bytes < 1024 * 1024)
        return QStringLiteral("%1 КБ").arg((bytes + 1023) / 1024);
    const qint64 tenths = (bytes * 10 + 512 * 1024) / (1024 * 1024);
    QString text = QString::number(tenths / 10);
    if (tenths < 1000)
        text += userFormat().decimal() + QString::number(tenths % 10);
    return text + QStringLiteral(" МБ");
}

JournalFolderModel::JournalFolderModel(QObject *parent) : QAbstractTableModel(parent)
{
    // One thread means a new reading waits behind a cancelled one rather than running beside it.
    m_pool.setMaxThreadCount(1);
    // Every watcher signal restarts the single-shot timer, so a burst of changes gives one re-read
    // 400 ms after the last.
    m_changed.setSingleShot(true);
    m_changed.setInterval(400);
    connect(&m_watcher, &QFileSystemWatcher::directoryChanged, &m_changed, qOverload<>(&QTimer::start));
    connect(&m_changed, &QTimer::timeout, this, [this] { read(true); });
}

// The running task holds this; cancelling and waiting ends it before the model goes.
JournalFolderModel::~JournalFolderModel()
{
    if (m_cancel)
        *m_cancel = true;
    m_pool.waitForDone();
}

// The watch moves to the new folder, and only when it exists. The list is emptied at once and then
// filled batch by batch by read(false).
void JournalFolderModel::setFolder(const QString &folder)
{
    const QString clean = QDir::cleanPath(folder);
    if (!m_watcher.directories().isEmpty())
        m_watcher.removePaths(m_watcher.directories());
    m_folder = clean;
    if (QFileInfo(clean).isDir())
        m_watcher.addPath(clean);
    m_changed.stop();
    beginResetModel();
    m_entries.clear();
    endResetModel();
    read(false);
}

void JournalFolderModel::read(bool replaceWhenDone)
{
    // The older reading stops at its next file; its fresh flag is shared only with the new task.
    if (m_cancel)
        *m_cancel = true;
    auto cancel = std::make_shared<std::atomic_bool>(false);
    m_cancel = cancel;
    // Batches of older readings already queued carry an older generation, so take drops them.
    const quint64 generation = ++m_generation;
    // Partial batches of an overtaken re-read must not mix with the new one.
    m_pending.clear();
    m_reading = true;
    const QString folder = m_folder;
    // The task gets a copy of the folder, so setFolder can change m_folder while it runs.
    m_pool.start([this, folder, generation, cancel, replaceWhenDone] {
        const QFileInfoList infos =
            QDir(folder).entryInfoList(QDir::AllDirs | QDir::Files | QDir::NoDotAndDotDot, QDir::NoSort);
        QList<Entry> batch;
        QElapsedTimer sinceBatch;
        sinceBatch.start();
        // The batch is copied into the queued call and then cleared, so each entry is posted once.
        const auto handOn = [&](bool last) {
            QMetaObject::invokeMethod(
                this,
                [this, generation, batch, last, replaceWhenDone] { take(generation, batch, last, replaceWhenDone); },
                Qt::QueuedConnection);
            batch.clear();
            sinceBatch.restart();
        };
        for (const QFileInfo &info : infos) {
            if (*cancel)
                return;
            Entry entry{info.fileName(), info.absoluteFilePath(), info.isDir(), info.size(), info.lastModified()};
            // Folders are always kept; other files only when journalFileKind recognises them as
            // journals.
            if (!entry.folder && journalFileKind(entry.path) == JournalFileKind::None)
                continue;
            batch.append(entry);
            // Only a first reading posts partial batches, about every 150 ms; a re-read sends
            // everything in its final batch.
            if (!replaceWhenDone && sinceBatch.elapsed() > kBatchMilliseconds)
                handOn(false);
        }
        // The final call is made even when the batch is empty, so take ends the reading and emits
        // readingFinished.
        handOn(true);
    });
}

void JournalFolderModel::take(quint64 generation, const QList<Entry> &entries, bool last, bool replace)
{
    if (generation != m_generation)
        return; // a reading overtaken by another
    // A re-read keeps the old list on screen until its last batch, then swaps it in with one
    // reset, so the view never shows an empty folder between.
    if (replace) {
        m_pending += entries;
        if (last) {
            beginResetModel();
            m_entries = std::exchange(m_pending, {});
            endResetModel();
        }
    } else if (!entries.isEmpty()) {
        // A first reading's batches are added at the list's end, keeping rows already shown and
        // the current item.
        beginInsertRows(QModelIndex(), int(m_entries.size()), int(m_entries.size() + entries.size()) - 1);
        m_entries += entries;
        endInsertRows();
    }
    if (last) {
        m_reading = false;
        emit readingFinished();
    }
}

// Only files count, not folders.
int JournalFolderModel::journalCount() const
{
    int count = 0;
    for (const Entry &entry : m_entries)
        count += entry.folder ? 0 : 1;
    return count;
}

int JournalFolderModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_entries.size());
}

int JournalFolderModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant JournalFolderModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_entries.size())
        return {};
    const Entry &entry = m_entries.at(index.row());
    switch (role) {
    case PathRole:
        return entry.path;
    case IsFolderRole:
        return entry.folder;
    case SortRole:
        switch (index.column()) {
        case SizeColumn:
            // Folders get -1 so that, sorted by size, they never mix with files of size 0.
            return entry.folder ? qint64(-1) : entry.size;
        case ModifiedColumn:
            return entry.modified;
        default:
            return entry.name;
        }
    case Qt::DisplayRole:
        switch (index.column()) {
        case NameColumn:
            return entry.name;
        case SizeColumn:
            return entry.folder ? QString() : fileSizeText(entry.size);
        case ModifiedColumn:
            return entry.modified.toString(QStringLiteral("dd.MM.yyyy HH:mm"));
        }
        return {};
    case Qt::DecorationRole:
        return index.column() == NameColumn ? QVariant(iconOf(entry)) : QVariant();
    case Qt::ToolTipRole:
        return QDir::toNativeSeparators(entry.path);
    case Qt::TextAlignmentRole:
        return index.column() == SizeColumn ? QVariant(int(Qt::AlignRight | Qt::AlignVCenter)) : QVariant();
    default:
        return {};
    }
}

QVariant JournalFolderModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    switch (section) {
    case NameColumn:
        return QStringLiteral("Имя");
    case SizeColumn:
        return QStringLiteral("Размер");
    case ModifiedColumn:
        return QStringLiteral("Изменён");
    }
    return {};
}

bool JournalFolderSortModel::lessThan(const QModelIndex &left, const QModelIndex &right) const
{
    const bool leftFolder = left.data(JournalFolderModel::IsFolderRole).toBool();
    const bool rightFolder = right.data(JournalFolderModel::IsFolderRole).toBool();
    // Folders come first in either order: the view reverses the result for descending sorts, so
    // rightFolder is returned then.
    if (leftFolder != rightFolder)
        return sortOrder() == Qt::AscendingOrder ? leftFolder : rightFolder;
    const QVariant a = left.data(JournalFolderModel::SortRole);
    const QVariant b = right.data(JournalFolderModel::SortRole);
    // Names decide in the name column and between two folders in any column, so folders stay in
    // name order when sorted by size or date.
    if (left.column() == JournalFolderModel::NameColumn || leftFolder) {
        const auto name = [](const QModelIndex &index) {
            return index.siblingAtColumn(JournalFolderModel::NameColumn).data(JournalFolderModel::SortRole).toString();
        };
        return naturalLess(name(left), name(right));
    }
    // Sizes compare as qint64 and dates as QDateTime.
    return QVariant::compare(a, b) == QPartialOrdering::Less;
}
