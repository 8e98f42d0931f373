// The express page's folder tree and file list: where the tree starts, the folder they open on,
// which files the list offers (journals only, with size and date), "Открыть…", and what they
// tell a screen reader.
#include "FakePageHost.h"
#include "TempHome.h"
#include "TestSupport.h"
#include "TestDatabase.h"

#include "base/AppContext.h"
#include "base/ui/MessageBox.h"
#include "journal/ui/ExpressPage.h"
#include "journal/ui/FolderPlaces.h"
#include "journal/ui/JournalFolderModel.h"
#include "sheet/Spreadsheet.h"

#include <QAccessible>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QTest>
#include <QTreeView>

namespace {

const QByteArray kJournalPage =
    "{\"reportTable\":[{\"scalesCode\":\"12\",\"id\":1,\"datetime\":\"2024-03-05 10:00:30\","
    "\"packCode\":\"A1\",\"packName\":\"Сахар\",\"weightGr\":480,\"minGr\":490,\"maxGr\":510}]}";

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(path));
}

} // namespace

class TestExpressPage : public QObject
{
    Q_OBJECT

    std::unique_ptr<FakePageHost> m_host;
    ExpressPage *m_page = nullptr;

    void openPage(WorkMode mode)
    {
        m_host = std::make_unique<FakePageHost>();
        m_page = m_host->addPage(new ExpressPage(m_host.get()));
        m_page->applyWorkMode(mode);
        m_host->enterPage(m_page);
        m_host->window()->show();
    }
    template <typename T>
    T *child(const char *name)
    {
        return m_host->window()->findChild<T *>(QLatin1String(name));
    }
    // The list's rows once the folder has been read: name, size, date as shown.
    QList<QStringList> listed()
    {
        auto *list = child<QTreeView>("FileList");
        auto *files = m_page->findChild<JournalFolderModel *>();
        if (!QTest::qWaitFor([files] { return !files->isReading(); }))
            return {};
        QList<QStringList> rows;
        for (int r = 0; r < list->model()->rowCount(); ++r) {
            QStringList row;
            for (int c = 0; c < JournalFolderModel::ColumnCount; ++c)
                row << list->model()->index(r, c).data().toString();
            rows << row;
        }
        return rows;
    }
    QStringList topOfTree()
    {
        auto *tree = child<QTreeView>("FolderTree");
        QStringList names;
        for (int r = 0; r < tree->model()->rowCount(); ++r)
            names << tree->model()->index(r, 0).data().toString();
        return names;
    }

private slots:
    void cleanup()
    {
        m_host.reset();
        appContext().settings.reset();
        QCOMPARE(MessageBox::pendingAnswers(), 0);
        QCOMPARE(FileDialog::pendingFileNames(), 0);
    }

    // The page used to open on "/" (bin, boot, dev, proc at the top of the tree).
    void opensOnTheLastFolderElseDocumentsElseHome_data()
    {
        QTest::addColumn<bool>("lastPathKept");
        QTest::addColumn<bool>("documents");
        QTest::addColumn<QString>("expected"); // below the test's home
        QTest::newRow("last journal's folder") << true << true << "Весы/Журналы";
        QTest::newRow("last folder gone: documents") << false << true << "Documents";
        QTest::newRow("no documents folder: home") << false << false << "";
    }
    void opensOnTheLastFolderElseDocumentsElseHome()
    {
        QFETCH(bool, lastPathKept);
        QFETCH(bool, documents);
        QFETCH(QString, expected);
        TempHome home(documents);
        const QString journals = home.mkdir("Весы/Журналы");
        QTemporaryDir settingsDir;
        appContext().settings = std::make_unique<AppSettings>(settingsDir.filePath("Settings.ini"));
        appContext().settings->setLastPath(QDir::toNativeSeparators(journals + "/"));
        if (!lastPathKept)
            QVERIFY(QDir(journals).removeRecursively());

        openPage(WorkMode::MakeReport);
        const QString folder = QDir::cleanPath(home.path() + "/" + expected);
        QCOMPARE(m_page->currentFolder(), folder);
        QCOMPARE(child<QLabel>("PathLabel")->text(), QDir::toNativeSeparators(folder));

        // The tree shows the folder, selected and in view, its places open down to it.
        auto *tree = child<QTreeView>("FolderTree");
        QTRY_COMPARE(tree->currentIndex().data(FolderTreeModel::PathRole).toString(), folder);
        QTRY_VERIFY(tree->viewport()->rect().contains(tree->visualRect(tree->currentIndex())));
        for (QModelIndex up = tree->currentIndex().parent(); up.isValid(); up = up.parent())
            QVERIFY2(tree->isExpanded(up), qPrintable(up.data().toString()));
    }

    // The tree starts at the user's places, never at "/" with the system's folders; the last
    // folder stands beside them even far from home, and a folder chosen in it is listed.
    void treeStartsAtTheUsersPlaces()
    {
        TempHome home(true);
        QTemporaryDir elsewhere;
        const QString stick = QDir(elsewhere.path()).filePath("Журналы");
        QVERIFY(QDir().mkpath(stick + "/Март"));
        QTemporaryDir settingsDir;
        appContext().settings = std::make_unique<AppSettings>(settingsDir.filePath("Settings.ini"));
        appContext().settings->setLastPath(QDir::toNativeSeparators(stick + "/"));

        openPage(WorkMode::FullStack);
        const QStringList top = topOfTree();
        QCOMPARE(top.mid(0, 3), (QStringList{"Домашняя папка", "Документы", "Последняя папка: Журналы"}));
        auto *tree = child<QTreeView>("FolderTree");
        for (int r = 0; r < tree->model()->rowCount(); ++r)
            QVERIFY(tree->model()->index(r, 0).data(FolderTreeModel::PathRole).toString() != "/");
        QCOMPARE(m_page->currentFolder(), QDir::cleanPath(stick));

        // Opening a place shows its folders; choosing one lists it.
        const QModelIndex last = tree->model()->index(2, 0);
        tree->expand(last);
        QTRY_COMPARE(tree->model()->rowCount(last), 1);
        const QModelIndex march = tree->model()->index(0, 0, last);
        QCOMPARE(march.data().toString(), QStringLiteral("Март"));
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualRect(march).center());
        QCOMPARE(m_page->currentFolder(), QDir::cleanPath(stick + "/Март"));
        QCOMPARE(child<QLabel>("PathLabel")->text(), QDir::toNativeSeparators(QDir::cleanPath(stick + "/Март")));
    }

    void placesInOrderEachOnce_data()
    {
        QTest::addColumn<QString>("documents"); // below home; "-" none
        QTest::addColumn<QString>("last");      // below home; "-" none
        QTest::addColumn<QStringList>("captions");
        QTest::newRow("all three") << "Documents"
                                   << "Весы" << QStringList{"Домашняя папка", "Документы", "Последняя папка: Весы"};
        QTest::newRow("documents are home") << ""
                                            << "Весы" << QStringList{"Домашняя папка", "Последняя папка: Весы"};
        QTest::newRow("last is documents") << "Documents"
                                           << "Documents" << QStringList{"Домашняя папка", "Документы"};
        QTest::newRow("last folder gone") << "Documents"
                                          << "Нет" << QStringList{"Домашняя папка", "Документы"};
        QTest::newRow("no last folder") << "-"
                                        << "-" << QStringList{"Домашняя папка"};
    }
    void placesInOrderEachOnce()
    {
        QFETCH(QString, documents);
        QFETCH(QString, last);
        QFETCH(QStringList, captions);
        QTemporaryDir home;
        QDir(home.path()).mkpath("Documents");
        QDir(home.path()).mkpath("Весы");
        const auto below = [&](const QString &name) {
            return name == "-" ? QString() : QDir::cleanPath(home.path() + "/" + name);
        };
        // Drives: mounted under /media or /run/media count; the system's own do not.
        QTemporaryDir drive;
        const QList<MountedVolume> volumes{{"/", "root"}, {"/boot", "boot"}, {drive.path(), "USB"}};
        QStringList got;
        for (const FolderPlace &place : folderPlaces(home.path(), below(documents), below(last), volumes))
            got << place.caption;
        QCOMPARE(got, captions);
    }

    // Only journals are listed, and the folders to go through: the program's own express
    // reports, other reports, catalogues, other JSON and other files are not.
    void listShowsJournalsWithSizeAndDate()
    {
        TempHome home(true);
        const QDir dir(home.mkdir("Documents/Смена"));
        writeFile(dir.filePath("reportTable1.json"), kJournalPage);
        writeFile(dir.filePath("reportTable10.json"), kJournalPage + QByteArray(3000, ' '));
        writeFile(dir.filePath("reportTable2.json"), kJournalPage);
        writeFile(dir.filePath("Товары.json"), "{\"packTable\":[{\"packCode\":\"1\",\"sumWeight\":\"1,010\"}]}");
        writeFile(dir.filePath("notes.txt"), kJournalPage);
        writeFile(dir.filePath("empty.json"), QByteArray());
        QVERIFY(QFile::copy(fixturePath("spreadsheets/journal_valid.xlsx"), dir.filePath("journal_valid.xlsx")));
        QVERIFY(QFile::copy(fixturePath("spreadsheets/goods_valid.xlsx"), dir.filePath("goods_valid.xlsx")));
        QVERIFY(QDir(dir.path()).mkdir("Весотрек"));

        openPage(WorkMode::MakeReport);
        m_page->openFolder(dir.path());
        const QList<QStringList> rows = listed();
        QStringList names;
        for (const QStringList &row : rows)
            names << row.first();
        QCOMPARE(names, (QStringList{"Весотрек", "journal_valid.xlsx", "reportTable1.json", "reportTable2.json",
                                     "reportTable10.json"}));
        QCOMPARE(rows.at(0).at(1), QString()); // a folder has no size
        QCOMPARE(rows.at(2).at(1), QStringLiteral("%1 байт").arg(kJournalPage.size()));
        QCOMPARE(rows.at(4).at(1), QStringLiteral("4 КБ"));
        const QString today = QDate::currentDate().toString("dd.MM.yyyy");
        QVERIFY2(rows.at(2).at(2).startsWith(today), qPrintable(rows.at(2).at(2)));
        QCOMPARE(child<QLabel>("ExpressListStateLabel")->text(), QStringLiteral("Файлов журналов взвешиваний: 4"));
        QVERIFY(!child<QTreeView>("FileList")->model()->index(1, 0).data(Qt::DecorationRole).isNull());

        // A double click on a folder of the list opens it, and the tree follows.
        auto *list = child<QTreeView>("FileList");
        const QRect folderRow = list->visualRect(list->model()->index(0, 0));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, folderRow.center());
        QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, folderRow.center());
        QCOMPARE(m_page->currentFolder(), QDir::cleanPath(dir.filePath("Весотрек")));
        QTest::qWait(200);
        QCOMPARE(m_page->currentFolder(), QDir::cleanPath(dir.filePath("Весотрек")));
        m_page->openFolder(dir.path());
        QTRY_COMPARE(list->model()->rowCount(), 5);

        // A journal arriving later (a download into the folder) joins the list by itself.
        writeFile(dir.filePath("reportTable3.json"), kJournalPage);
        QTRY_COMPARE(child<QTreeView>("FileList")->model()->rowCount(), 6);
    }

    // Every file of the list is there for a screen reader, by its name.
    void fileListExposesEveryRow()
    {
        TempHome home(true);
        QTemporaryDir dir;
        QStringList names;
        for (int i = 1; i <= 40; ++i) {
            names << QStringLiteral("reportTable%1.json").arg(i, 2, 10, QLatin1Char('0'));
            writeFile(dir.filePath(names.last()), kJournalPage);
        }
        openPage(WorkMode::FullStack);
        m_page->openFolder(dir.path());
        QCOMPARE(listed().size(), 40);
        auto *list = child<QTreeView>("FileList");
        QCOMPARE(list->rootIndex(), QModelIndex());

        QAccessibleInterface *a = QAccessible::queryAccessibleInterface(list);
        QVERIFY(a);
        QSet<QString> read;
        for (int i = 0; i < a->childCount(); ++i)
            read << a->child(i)->text(QAccessible::Name);
        for (const QString &name : std::as_const(names))
            QVERIFY2(read.contains(name), qPrintable(name));
    }

    // "Открыть…" opens a journal from any folder: it is imported, its express report shown, its
    // folder remembered and listed.
    void openButtonOpensAJournalAnywhere()
    {
        TempHome home(true);
        TempAppData appData;
        TestDatabase db;
        QTemporaryDir settingsDir;
        appContext().settings = std::make_unique<AppSettings>(settingsDir.filePath("Settings.ini"));
        QTemporaryDir elsewhere;
        const QString journal = elsewhere.filePath("смена.json");
        QVERIFY(QFile::copy(fixturePath("journal/four_registrations.json"), journal));
        openPage(WorkMode::MakeReport);
        Spreadsheet::takeShownWorkbooks();

        FileDialog::setNextFileName(journal);
        QTest::mouseClick(child<QWidget>("ExpressOpenButton"), Qt::LeftButton);
        QVERIFY(Db::countRows(db.db, "reportTable") > 0);
        QCOMPARE(Spreadsheet::takeShownWorkbooks().size(), 1);
        QCOMPARE(appContext().settings->lastPath(), QDir::toNativeSeparators(elsewhere.path() + "/"));
        QCOMPARE(m_page->currentFolder(), QDir::cleanPath(elsewhere.path()));
        QVERIFY(topOfTree().contains("Последняя папка: " + QFileInfo(elsewhere.path()).fileName()));
        QCOMPARE(MessageBox::takeShown().size(), 0);

        // A name the open cannot take is said, not silently dropped.
        FileDialog::setNextFileName(elsewhere.filePath("notes.txt"));
        QTest::mouseClick(child<QWidget>("ExpressOpenButton"), Qt::LeftButton);
        const QList<MessageBox::Shown> shown = MessageBox::takeShown();
        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown.first().kind, MessageBox::Error);
        QVERIFY(Spreadsheet::takeShownWorkbooks().isEmpty());
    }
};

QTEST_MAIN(TestExpressPage)
#include "tst_ExpressPage.moc"
