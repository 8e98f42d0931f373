/*
 * Lets the user browse folders for journal files and, on a double click, imports one into the main
 * database, then makes and opens the express report. A folders-only file-system model feeds the
 * tree; a second model, filtered to .xls, .xlsx and .json and wrapped in FolderListModel, feeds
 * the list. openFolder keeps the list root, the tree's current item and the path label in step.
 * Because the models load folders in the background, the tree is revealed again whenever a folder
 * on the way to the current one finishes loading, and once more after the page is shown.
 */
#include "journal/ui/ExpressPage.h"

#include "archive/WorkstationArchive.h"
#include "base/AppContext.h"
#include "base/Error.h"
#include "base/ui/PageHost.h"
#include "base/ui/MessageBox.h"
#include "db/Database.h"
#include "journal/JournalImport.h"
#include "journal/Reports.h"
#include "journal/JournalNotifier.h"
#include "journal/JournalSpreadsheetImport.h"
#include "journal/ui/FolderListModel.h"
#include "output/ReportSpreadsheets.h"
#include "sheet/Spreadsheet.h"

#include <QDir>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QListView>
#include <QSplitter>
#include <QStandardPaths>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>

ExpressPage::ExpressPage(PageHost *host) : Page(host, QStringLiteral("ExpressReportSheet"))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);

    auto *top = new QHBoxLayout;
    m_caption = new QLabel(QStringLiteral("Выберите файл журнала взвешиваний (*.xls, *.xlsx, *.json)"), this);
    m_caption->setObjectName(QStringLiteral("ExpressCaptionLabel"));
    QFont bold = m_caption->font();
    bold.setBold(true);
    m_caption->setFont(bold);
    m_help = new QToolButton(this);
    m_help->setObjectName(QStringLiteral("RzToolButton5"));
    m_help->setText(QStringLiteral("Справка"));
    m_help->setToolTip(QStringLiteral("Справка"));
    m_help->setIcon(style()->standardIcon(QStyle::SP_DialogHelpButton));
    m_help->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    top->addWidget(m_caption);
    top->addStretch();
    top->addWidget(m_help);
    layout->addLayout(top);

    m_dirs = new QFileSystemModel(this);
    m_dirs->setFilter(QDir::AllDirs | QDir::NoDotAndDotDot | QDir::Drives);
    // An empty root path makes the model cover the whole file system from its top, drives
    // included.
    m_dirs->setRootPath(QString());
    m_files = new QFileSystemModel(this);
    m_files->setFilter(QDir::AllDirs | QDir::Files | QDir::NoDotAndDotDot | QDir::Drives);
    m_files->setNameFilters({QStringLiteral("*.xls"), QStringLiteral("*.xlsx"), QStringLiteral("*.json")});
    // Entries that fail the name filters are hidden instead of being shown disabled.
    m_files->setNameFilterDisables(false);

    auto *splitter = new QSplitter(this);
    m_tree = new QTreeView(splitter);
    m_tree->setObjectName(QStringLiteral("FolderTree"));
    m_tree->setAccessibleName(QStringLiteral("Папки"));
    m_tree->setModel(m_dirs);
    // Only the name column is kept; the size, type and date columns are hidden.
    for (int c = 1; c < m_dirs->columnCount(); ++c)
        m_tree->hideColumn(c);
    m_tree->header()->hide();
    auto *right = new QWidget(splitter);
    auto *rightLayout = new QVBoxLayout(right);
    rightLayout->setContentsMargins(0, 0, 0, 0);
    m_list = new QListView(right);
    m_list->setObjectName(QStringLiteral("FileList"));
    m_list->setAccessibleName(QStringLiteral("Файлы журналов взвешиваний"));
    m_listModel = new FolderListModel(m_files, this);
    m_list->setModel(m_listModel);
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_path = new QLabel(right);
    m_path->setObjectName(QStringLiteral("PathLabel"));
    // The path is the information: screen readers read a label's text as its name, and the
    // label's purpose as its description.
    m_path->setAccessibleDescription(QStringLiteral("Открытая папка"));
    rightLayout->addWidget(m_list);
    rightLayout->addWidget(m_path);
    splitter->addWidget(m_tree);
    splitter->addWidget(right);
    splitter->setStretchFactor(1, 2);
    layout->addWidget(splitter);

    // A folder the user picks is already in view: the tree stays where it is.
    connect(m_tree, &QTreeView::clicked, this, [this](const QModelIndex &index) {
        // The scroll hint stays set for every later revealInTree call, including those driven by
        // directoryLoaded.
        m_treeScroll = QAbstractItemView::EnsureVisible;
        openFolder(m_dirs->filePath(index));
    });
    connect(m_list, &QListView::doubleClicked, this, [this](const QModelIndex &index) {
        // The list's index belongs to FolderListModel, so it is mapped back to the file model
        // before the path is read.
        FileListDblClickOpen(m_files->filePath(m_listModel->sourceIndex(index)));
    });
    connect(m_help, &QToolButton::clicked, this, [this] {
        // Without a host the help button does nothing.
        if (this->host())
            this->host()->showHelp();
    });

    // The tree keeps the whole file system within reach (a journal may come on a USB stick), but
    // opens on the start folder, not on the system's own folders at the top of "/".
    connect(m_dirs, &QFileSystemModel::directoryLoaded, this, [this](const QString &loaded) {
        const QString folder = currentFolder();
        // The added slash makes the prefix test match whole path parts only: loaded "/data/a"
        // becomes "/data/a/", which "/data/ab" does not start with; a path already ending in '/',
        // as the root does, is used as is.
        const QString above = loaded.endsWith(QLatin1Char('/')) ? loaded : loaded + QLatin1Char('/');
        if (folder == loaded || folder.startsWith(above))
            revealInTree(folder);
    });

    // An empty last path falls through to the documents folder, then home, then the root.
    openFolder(ExpressStartFolder(QString()));
}

QString ExpressStartFolder(const QString &lastPath)
{
    // The first candidate that exists as a folder wins, cleaned and made absolute; a last path on
    // a removed USB stick falls back to the documents folder.
    const QStringList candidates{QDir::fromNativeSeparators(lastPath),
                                 QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation), QDir::homePath()};
    for (const QString &folder : candidates)
        if (!folder.isEmpty() && QFileInfo(folder).isDir())
            return QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
    return QDir::rootPath();
}

void ExpressPage::applyWorkMode(WorkMode mode)
{
    // Only the report-making mode moves to the remembered folder, and only when settings exist and
    // hold a path; otherwise the current folder stays.
    if (mode != WorkMode::MakeReport || !appContext().settings)
        return;
    const QString last = appContext().settings->lastPath();
    if (!last.isEmpty())
        openFolder(ExpressStartFolder(last));
}

QString ExpressPage::currentFolder() const
{
    return m_files->rootPath();
}

void ExpressPage::openFolder(const QString &path)
{
    // Cleaned first, so the same folder gives the same root, list index and tree index whatever
    // form the caller passed.
    const QString folder = QDir::cleanPath(path);
    m_files->setRootPath(folder);
    // Taken after setRootPath, so the file model already has a node for the folder.
    m_listModel->setFolder(m_files->index(folder));
    revealInTree(folder);
    FileListFolderChanged(folder);
}

void ExpressPage::revealInTree(const QString &folder)
{
    // The model reads folders in the background: each folder read on the way down lets the
    // tree open one level further, until the folder itself is current and in view.
    const QModelIndex inTree = m_dirs->index(folder);
    // A folder not yet loaded has no valid index; the reveal waits for directoryLoaded to call
    // again.
    if (!inTree.isValid())
        return;
    // Set only when it differs, so repeated reveals leave an already current item alone.
    if (m_tree->currentIndex() != inTree)
        m_tree->setCurrentIndex(inTree);
    m_tree->scrollTo(inTree, m_treeScroll);
}

void ExpressPage::showEvent(QShowEvent *event)
{
    Page::showEvent(event);
    // A hidden tree has no height to scroll in; once laid out it is brought to the folder.
    QTimer::singleShot(0, this, [this] { revealInTree(currentFolder()); });
}

void ExpressPage::FileListFolderChanged(const QString &path)
{
    m_path->setText(QDir::toNativeSeparators(path));
}

void ExpressPage::FileListDblClickOpen(const QString &path)
{
    const QFileInfo info(path);
    // The folder of the item, with its closing separator, is remembered for the next start.
    if (appContext().settings)
        appContext().settings->setLastPath(QDir::toNativeSeparators(info.absolutePath() + QLatin1Char('/')));
    if (info.isDir()) {
        m_treeScroll = QAbstractItemView::EnsureVisible;
        openFolder(info.absoluteFilePath());
        return;
    }
    // The kind by the extension, compared exactly: other files are left alone.
    const QString name = info.fileName();
    // Compared case-sensitively, so "LOG.JSON" or "a.XLSX" is ignored here.
    const bool json = name.endsWith(QLatin1String(".json"), Qt::CaseSensitive);
    const bool sheet = name.endsWith(QLatin1String(".xls"), Qt::CaseSensitive)
                       || name.endsWith(QLatin1String(".xlsx"), Qt::CaseSensitive);
    if (!json && !sheet)
        return;

    // Without a host, a SilentProgress takes the bar's place so the import runs the same way.
    Progress *progress = host() ? &host()->progress() : nullptr;
    SilentProgress silent;
    Progress &p = progress ? *progress : silent;
    try {
        int result = 0;
        // The append may be empty; the conflicts check below tests it before use.
        const std::unique_ptr<Archive::Append> archived = Archive::beginWorkstationAppend(appContext().mode);
        if (json) {
            // When the import keeps the journal, result becomes -1, so neither the import
            // notification nor the express report follows.
            const ImportResult imported = ImportJournalFile(Db::mainConnection(), path, p, archived.get());
            if (imported.journalKept)
                result = -1;
            else
                JournalNotifier::journalImported();
            const QString skipped = skippedFilesMessage(imported);
            if (!skipped.isEmpty())
                MessageBox::information(window(), QStringLiteral("Открытие журнала"), skipped);
        } else {
            const SpreadsheetImportResult imported =
                ImportJournalSpreadsheet(Db::mainConnection(), path, p, archived.get());
            // A spreadsheet import always notifies, even when its code is not 0; that code alone
            // decides whether a report is made.
            JournalNotifier::journalImported();
            if (!imported.text.isEmpty())
                MessageBox::error(window(), imported.caption, imported.text);
            result = imported.code;
        }
        if (archived && archived->counts().conflicts > 0)
            MessageBox::information(window(), QStringLiteral("Архив"), Archive::appendText(archived->counts()));
        // The express report of what was loaded; a workbook that could not be read gets none.
        if (result == 0) {
            // The report is built in the database first and then exported; a workbook that could
            // not be opened is followed by a message saying where it was saved.
            MakeExpressReport(Db::mainConnection(), p);
            const ShownWorkbook shown = ExportExpressSpreadsheet(Db::mainConnection(), p);
            if (!shown.opened)
                MessageBox::information(window(), QString::fromUtf8(Spreadsheet::kWhereIsFileCaption),
                                        Spreadsheet::whereIsFileText(shown.path));
        }
    } catch (const SpreadsheetError &error) {
        // A spreadsheet error carries its own caption; any other VesotrekError gets a generic one.
        MessageBox::error(window(), error.caption(), error.text());
    } catch (const VesotrekError &error) {
        MessageBox::error(window(), QStringLiteral("Ошибка"), error.text());
    }
    // Reached after either caught error as well, so the progress is always scheduled to hide.
    p.hideProgressLater();
}
