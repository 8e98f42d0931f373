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
#include "journal/ui/FolderPlaces.h"
#include "journal/ui/JournalFolderModel.h"
#include "output/ReportSpreadsheets.h"
#include "sheet/Spreadsheet.h"

#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QSplitter>
#include <QStandardPaths>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>

namespace {

QToolButton *barButton(QWidget *parent, const char *name, const QString &text, const QString &hint,
                       QStyle::StandardPixmap icon)
{
    auto *button = new QToolButton(parent);
    button->setObjectName(QLatin1String(name));
    button->setText(text);
    button->setToolTip(hint);
    button->setIcon(parent->style()->standardIcon(icon));
    button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    return button;
}

bool hasJournalExtension(const QString &name)
{
    // Compared exactly, as the open itself decides the kind.
    return name.endsWith(QLatin1String(".json"), Qt::CaseSensitive)
           || name.endsWith(QLatin1String(".xls"), Qt::CaseSensitive)
           || name.endsWith(QLatin1String(".xlsx"), Qt::CaseSensitive);
}

} // namespace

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
    m_open = barButton(this, "ExpressOpenButton", QStringLiteral("Открыть…"),
                       QStringLiteral("Открыть файл журнала взвешиваний из любой папки"), QStyle::SP_DialogOpenButton);
    m_help = barButton(this, "RzToolButton5", QStringLiteral("Справка"), QStringLiteral("Справка"),
                       QStyle::SP_DialogHelpButton);
    top->addWidget(m_caption);
    top->addStretch();
    top->addWidget(m_open);
    top->addWidget(m_help);
    layout->addLayout(top);

    auto *splitter = new QSplitter(this);
    m_places = new FolderTreeModel(this);
    m_tree = new QTreeView(splitter);
    m_tree->setObjectName(QStringLiteral("FolderTree"));
    m_tree->setAccessibleName(QStringLiteral("Папки"));
    m_tree->setModel(m_places);
    m_tree->header()->hide();

    auto *right = new QWidget(splitter);
    auto *rightLayout = new QVBoxLayout(right);
    rightLayout->setContentsMargins(0, 0, 0, 0);
    m_files = new JournalFolderModel(this);
    m_sorted = new JournalFolderSortModel(this);
    m_sorted->setSourceModel(m_files);
    m_list = new QTreeView(right);
    m_list->setObjectName(QStringLiteral("FileList"));
    m_list->setAccessibleName(QStringLiteral("Файлы журналов взвешиваний"));
    m_list->setModel(m_sorted);
    m_list->setRootIsDecorated(false);
    m_list->setItemsExpandable(false);
    m_list->setUniformRowHeights(true);
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_list->setSortingEnabled(true);
    m_list->sortByColumn(JournalFolderModel::NameColumn, Qt::AscendingOrder);
    m_list->header()->setStretchLastSection(false);
    m_list->header()->setSectionResizeMode(JournalFolderModel::NameColumn, QHeaderView::Stretch);
    m_list->header()->setSectionResizeMode(JournalFolderModel::SizeColumn, QHeaderView::ResizeToContents);
    m_list->header()->setSectionResizeMode(JournalFolderModel::ModifiedColumn, QHeaderView::ResizeToContents);
    m_state = new QLabel(right);
    m_state->setObjectName(QStringLiteral("ExpressListStateLabel"));
    m_state->setAccessibleDescription(QStringLiteral("Что найдено в папке"));
    m_path = new QLabel(right);
    m_path->setObjectName(QStringLiteral("PathLabel"));
    // The path is the information: screen readers read a label's text as its name, and the
    // label's purpose as its description.
    m_path->setAccessibleDescription(QStringLiteral("Открытая папка"));
    m_path->setTextInteractionFlags(Qt::TextSelectableByMouse);
    rightLayout->addWidget(m_list);
    rightLayout->addWidget(m_state);
    rightLayout->addWidget(m_path);
    splitter->addWidget(m_tree);
    splitter->addWidget(right);
    splitter->setStretchFactor(1, 2);
    layout->addWidget(splitter);

    // The folder chosen in the tree, by mouse or by keyboard, is the one listed.
    connect(m_tree->selectionModel(), &QItemSelectionModel::currentChanged, this, [this](const QModelIndex &index) {
        const QString folder = m_places->pathOf(index);
        if (!folder.isEmpty() && folder != currentFolder())
            openFolder(folder);
    });
    // A double click, or Enter, on an item of the list.
    connect(m_list, &QTreeView::activated, this, [this](const QModelIndex &index) {
        FileListDblClickOpen(index.data(JournalFolderModel::PathRole).toString());
    });
    connect(m_files, &JournalFolderModel::readingFinished, this, &ExpressPage::showListState);
    connect(m_open, &QToolButton::clicked, this, &ExpressPage::OpenButtonClick);
    connect(m_help, &QToolButton::clicked, this, [this] {
        if (this->host())
            this->host()->showHelp();
    });

    refreshPlaces();
    openFolder(ExpressStartFolder(QString()));
}

QString ExpressStartFolder(const QString &lastPath)
{
    const QStringList candidates{QDir::fromNativeSeparators(lastPath),
                                 QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation), QDir::homePath()};
    for (const QString &folder : candidates)
        if (!folder.isEmpty() && QFileInfo(folder).isDir())
            return QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
    return QDir::rootPath();
}

void ExpressPage::applyWorkMode(WorkMode)
{
    if (!appContext().settings)
        return;
    // The folder a journal was last opened from is remembered in every mode that shows the page.
    m_lastFolder = appContext().settings->lastPath();
    refreshPlaces();
    if (!m_lastFolder.isEmpty())
        openFolder(ExpressStartFolder(m_lastFolder));
}

QString ExpressPage::currentFolder() const
{
    return m_files->folder();
}

void ExpressPage::openFolder(const QString &path)
{
    const QString folder = QDir::cleanPath(path);
    m_files->setFolder(folder);
    showListState();
    revealInTree(folder);
    FileListFolderChanged(folder);
}

void ExpressPage::refreshPlaces()
{
    const QList<FolderPlace> places = userFolderPlaces(m_lastFolder);
    const auto same = [](const QList<FolderPlace> &a, const QList<FolderPlace> &b) {
        if (a.size() != b.size())
            return false;
        for (int i = 0; i < a.size(); ++i)
            if (a.at(i).path != b.at(i).path || a.at(i).caption != b.at(i).caption)
                return false;
        return true;
    };
    if (same(places, m_places->places()))
        return;
    m_places->setPlaces(places);
    revealInTree(currentFolder());
}

void ExpressPage::revealInTree(const QString &folder)
{
    if (folder.isEmpty())
        return;
    const QModelIndex inTree = m_places->indexOf(folder);
    if (!inTree.isValid()) {
        m_tree->setCurrentIndex(QModelIndex());
        return;
    }
    for (QModelIndex up = inTree.parent(); up.isValid(); up = up.parent())
        m_tree->expand(up);
    if (m_tree->currentIndex() != inTree) {
        // The folder is already the one listed: the tree only shows where it is.
        const QSignalBlocker quiet(m_tree->selectionModel());
        m_tree->setCurrentIndex(inTree);
        m_tree->viewport()->update();
    }
    m_tree->scrollTo(inTree, QAbstractItemView::EnsureVisible);
}

void ExpressPage::showListState()
{
    const QString folder = currentFolder();
    if (m_files->isReading())
        m_state->setText(QStringLiteral("Поиск журналов взвешиваний в папке…"));
    else if (!QFileInfo(folder).isDir())
        m_state->setText(QStringLiteral("Папка недоступна"));
    else if (m_files->journalCount() == 0)
        m_state->setText(QStringLiteral("В этой папке нет файлов журналов взвешиваний"));
    else
        m_state->setText(QStringLiteral("Файлов журналов взвешиваний: %1").arg(m_files->journalCount()));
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

void ExpressPage::OpenButtonClick()
{
    const QString path = FileDialog::getOpenFileName(window(), FileDialog::Kind::ReportWorkbook,
                                                     QStringLiteral("Открыть журнал взвешиваний"),
                                                     QStringLiteral("Журналы взвешиваний (*.json *.xlsx *.xls)"));
    if (path.isEmpty())
        return;
    if (!hasJournalExtension(QFileInfo(path).fileName())) {
        MessageBox::error(window(), QStringLiteral("Открытие журнала"),
                          QStringLiteral("Открываются файлы журналов взвешиваний с расширением .json, .xlsx или .xls "
                                         "(строчными буквами):\n")
                              + QDir::toNativeSeparators(path));
        return;
    }
    openFolder(QFileInfo(path).absolutePath());
    FileListDblClickOpen(path);
}

void ExpressPage::FileListDblClickOpen(const QString &path)
{
    const QFileInfo info(path);
    // The folder of the item, with its closing separator, is remembered for the next start.
    if (appContext().settings) {
        appContext().settings->setLastPath(QDir::toNativeSeparators(info.absolutePath() + QLatin1Char('/')));
        m_lastFolder = appContext().settings->lastPath();
    }
    if (info.isDir()) {
        openFolder(info.absoluteFilePath());
        return;
    }
    if (!hasJournalExtension(info.fileName()))
        return;
    refreshPlaces();
    openJournal(path);
}

void ExpressPage::openJournal(const QString &path)
{
    const QString name = QFileInfo(path).fileName();
    const bool json = name.endsWith(QLatin1String(".json"), Qt::CaseSensitive);
    Progress *progress = host() ? &host()->progress() : nullptr;
    SilentProgress silent;
    Progress &p = progress ? *progress : silent;
    try {
        int result = 0;
        const std::unique_ptr<Archive::Append> archived = Archive::beginWorkstationAppend(appContext().mode);
        if (json) {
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
            JournalNotifier::journalImported();
            if (!imported.text.isEmpty())
                MessageBox::error(window(), imported.caption, imported.text);
            result = imported.code;
        }
        if (archived && archived->counts().conflicts > 0)
            MessageBox::information(window(), QStringLiteral("Архив"), Archive::appendText(archived->counts()));
        // The express report of what was loaded; a workbook that could not be read gets none.
        if (result == 0) {
            MakeExpressReport(Db::mainConnection(), p);
            const ShownWorkbook shown = ExportExpressSpreadsheet(Db::mainConnection(), p);
            if (!shown.opened)
                MessageBox::information(window(), QString::fromUtf8(Spreadsheet::kWhereIsFileCaption),
                                        Spreadsheet::whereIsFileText(shown.path));
        }
    } catch (const SpreadsheetError &error) {
        MessageBox::error(window(), error.caption(), error.text());
    } catch (const VesotrekError &error) {
        MessageBox::error(window(), QStringLiteral("Ошибка"), error.text());
    }
    p.hideProgressLater();
}
