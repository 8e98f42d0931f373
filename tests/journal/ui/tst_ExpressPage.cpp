// The express page's folder tree and file list: the folder they open on, and what they tell a
// screen reader.
#include "FakePageHost.h"
#include "TempHome.h"
#include "TestSupport.h"

#include "base/AppContext.h"
#include "journal/ui/ExpressPage.h"

#include <QAccessible>
#include <QDir>
#include <QFile>
#include <QFileSystemModel>
#include <QLabel>
#include <QListView>
#include <QTest>
#include <QTreeView>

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

private slots:
    void cleanup()
    {
        m_host.reset();
        appContext().settings.reset();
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

        // The tree opens down to the folder and shows it, selected, at the top of its view.
        auto *tree = child<QTreeView>("FolderTree");
        auto *model = qobject_cast<QFileSystemModel *>(tree->model());
        QTRY_COMPARE(model->filePath(tree->currentIndex()), folder);
        QTRY_VERIFY(tree->viewport()->rect().contains(tree->visualRect(tree->currentIndex())));
        for (QModelIndex up = tree->currentIndex().parent(); up.isValid(); up = up.parent())
            QVERIFY2(tree->isExpanded(up), qPrintable(model->filePath(up)));
    }

    // Every file of the list is there for a screen reader, by its name.
    void fileListExposesEveryRow()
    {
        QTemporaryDir dir;
        QStringList names;
        for (int i = 1; i <= 40; ++i) {
            names << QStringLiteral("reportTable%1.json").arg(i, 2, 10, QLatin1Char('0'));
            QFile file(dir.filePath(names.last()));
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        openPage(WorkMode::FullStack);
        m_page->openFolder(dir.path());
        auto *list = child<QListView>("FileList");
        QTRY_COMPARE(list->model()->rowCount(list->rootIndex()), 40);
        QCOMPARE(list->rootIndex(), QModelIndex());

        QAccessibleInterface *a = QAccessible::queryAccessibleInterface(list);
        QVERIFY(a);
        QCOMPARE(a->childCount(), 40);
        QStringList read;
        for (int i = 0; i < a->childCount(); ++i)
            read << a->child(i)->text(QAccessible::Name);
        read.sort();
        QCOMPARE(read, names);
    }
};

QTEST_MAIN(TestExpressPage)
#include "tst_ExpressPage.moc"
