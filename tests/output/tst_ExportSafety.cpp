// Files for the user are written beside their target under a temporary name and renamed when
// complete: a failed export leaves no partial file, and a file it was to replace stays intact.

#include "TestSupport.h"
#include "base/Progress.h"
#include "base/ReplaceFile.h"
#include "journal/JournalImport.h"
#include "output/JournalSpreadsheet.h"
#include "output/JsonExport.h"
#include "sheet/Spreadsheet.h"
#include "TestDb.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>
#include <unistd.h>

namespace {

using Export = std::function<void(const QSqlDatabase &, const QString &)>;

// A missing or unreadable file gives an empty array, so a comparison fails rather than aborting.
QByteArray contentOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The file closes when it goes out of scope, so its bytes are on disk once this returns.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(bytes), bytes.size());
}

// Hidden entries are included so that leftover dot-named temporary parts show up. Sorting by name
// keeps the lists comparable.
QStringList entriesOf(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

// Both exports run in the same rows of each data-driven test, and each run builds its own
// SilentProgress.
void addExports()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<Export>("run");
    QTest::newRow("journal workbook") << QStringLiteral("journal.xlsx")
                                      << Export([](const QSqlDatabase &db, const QString &path) {
                                             SilentProgress progress;
                                             ExportJournalSpreadsheet(db, path, QStringLiteral("Журнал"), progress);
                                         });
    QTest::newRow("journal JSON") << QStringLiteral("journal.json")
                                  << Export([](const QSqlDatabase &db, const QString &path) {
                                         SilentProgress progress;
                                         ExportJournalJson(db, path, progress);
                                     });
}

} // namespace

class TestExportSafety : public QObject
{
    Q_OBJECT

    TestDb m_db;

private slots:
    // The four imported registrations in m_db are shared by every test in the class.
    void initTestCase()
    {
        SilentProgress progress;
        const ImportResult result =
            ImportJournalFile(m_db.db(), fixturePath(QStringLiteral("journal/four_registrations.json")), progress);
        QCOMPARE(result.stored, 4);
    }
    void cleanup() { Spreadsheet::takeShownWorkbooks(); }

    // A ReplaceFile destroyed without commit() leaves the target as it was and removes its
    // temporary file.
    void commitAndDiscard()
    {
        QTemporaryDir dir;
        const QString target = dir.filePath(QStringLiteral("report.json"));
        writeFile(target, "old");
        {
            ReplaceFile file(target);
            // The temporary file sits in the target's own folder, so the final rename stays within
            // one file system.
            QVERIFY(QFileInfo(file.tempPath()).dir() == QFileInfo(target).dir());
            writeFile(file.tempPath(), "half");
        }
        QCOMPARE(contentOf(target), QByteArray("old"));
        QCOMPARE(entriesOf(dir.path()), QStringList{QStringLiteral("report.json")});
        {
            ReplaceFile file(target);
            writeFile(file.tempPath(), "new");
            // Until commit() the target still holds the old bytes.
            QCOMPARE(contentOf(target), QByteArray("old"));
            file.commit();
        }
        QCOMPARE(contentOf(target), QByteArray("new"));
        QCOMPARE(entriesOf(dir.path()), QStringList{QStringLiteral("report.json")});
    }

    // A writer killed half-way leaves its hidden part behind; the next write to that folder
    // removes it. Parts of running writers and files of other names stay.
    void staleParts()
    {
        QTemporaryDir dir;
        QProcess finished; // a process that has ended: its number names no running writer
        // The shell prints its own process id, which names no live process once it has exited.
        finished.start(QStringLiteral("sh"), {QStringLiteral("-c"), QStringLiteral("echo $$")});
        QVERIFY(finished.waitForFinished());
        const QString pidOfGone = QString::fromLatin1(finished.readAllStandardOutput()).trimmed();
        // Parts are named ".<target>.<pid>-<n>.part". This one belongs to the ended process and
        // counts as stale.
        const QString stale = QStringLiteral(".old.xlsx.%1-0.part").arg(pidOfGone);
        // Named with this test's own pid, so it stands for a writer that is still running.
        const QString live = QStringLiteral(".other.xlsx.%1-3.part").arg(QCoreApplication::applicationPid());
        // ".notes.part" lacks the pid-and-counter form, and "keep.xlsx" is an ordinary file; both
        // must survive.
        for (const QString &name : {stale, live, QStringLiteral(".notes.part"), QStringLiteral("keep.xlsx")})
            writeFile(dir.filePath(name), "x");
        {
            // Committing any file into the folder triggers the sweep of stale parts.
            ReplaceFile file(dir.filePath(QStringLiteral("report.json")));
            writeFile(file.tempPath(), "new");
            file.commit();
        }
        QVERIFY(!QFile::exists(dir.filePath(stale)));
        QVERIFY(QFile::exists(dir.filePath(live)));
        QVERIFY(QFile::exists(dir.filePath(QStringLiteral(".notes.part"))));
        QVERIFY(QFile::exists(dir.filePath(QStringLiteral("keep.xlsx"))));
    }

    void completeExportReplacesTheFile_data() { addExports(); }
    void completeExportReplacesTheFile()
    {
        QFETCH(QString, name);
        QFETCH(Export, run);
        QTemporaryDir dir;
        const QString target = dir.filePath(name);
        writeFile(target, "old");
        run(m_db.db(), target);
        // More than 100 bytes shows that the export, not the three-byte "old", now fills the
        // target.
        QVERIFY(QFileInfo(target).size() > 100);
        // Only the target remains, so no temporary part is left after the rename.
        QCOMPARE(entriesOf(dir.path()), QStringList{name});
    }

    // The last step fails: a folder of the target's name cannot be replaced by the file.
    void failedRenameLeavesNothing_data() { addExports(); }
    void failedRenameLeavesNothing()
    {
        QFETCH(QString, name);
        QFETCH(Export, run);
        QTemporaryDir dir;
        const QString target = dir.filePath(name);
        // A non-empty directory at the target path cannot be replaced by a file, so the export's
        // rename fails.
        QVERIFY(QDir().mkpath(target + QStringLiteral("/inside")));
        QVERIFY_THROWS_EXCEPTION(VesotrekError, run(m_db.db(), target));
        // The failed export removed its temporary file, and the directory with its contents is
        // untouched.
        QCOMPARE(entriesOf(dir.path()), QStringList{name});
        QVERIFY(QFileInfo(target + QStringLiteral("/inside")).isDir());
    }

    // A full disk: a small file system of its own, filled up (root only, where mounting works).
    void fullDiskLeavesTheOldFile_data() { addExports(); }
    void fullDiskLeavesTheOldFile()
    {
        QFETCH(QString, name);
        QFETCH(Export, run);
        // Mounting tmpfs needs root, so other users skip this test instead of failing it.
        if (::geteuid() != 0)
            QSKIP("mounting a small file system needs root");
        QTemporaryDir dir;
        const QString mount = dir.filePath(QStringLiteral("small"));
        QVERIFY(QDir().mkpath(mount));
        // A 256 KiB tmpfs is small enough to fill quickly.
        if (QProcess::execute(QStringLiteral("mount"),
                              {QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"),
                               QStringLiteral("size=256k"), QStringLiteral("tmpfs"), mount})
            != 0)
            QSKIP("cannot mount a file system here");
        // The unmount runs on every exit from the test, including an early return after a failed
        // check. Being declared after dir, it unmounts before the temporary folder is deleted.
        struct Unmount {
            QString path;
            ~Unmount() { QProcess::execute(QStringLiteral("umount"), {path}); }
        } unmount{mount};

        const QString target = mount + QLatin1Char('/') + name;
        // The old report is written before the filler, so it has space to be stored.
        writeFile(target, "the user's old report");
        {
            // Fill the rest of the file system.
            QFile filler(mount + QStringLiteral("/filler"));
            QVERIFY(filler.open(QIODevice::WriteOnly));
            const QByteArray block(4096, 'x');
            // Writes stop when a 4 KiB block is written short or a flush fails, that is, once the
            // file system is full.
            while (filler.write(block) == block.size() && filler.flush()) {
            }
        }
        // The export cannot write its temporary file and must throw rather than touch the target.
        QVERIFY_THROWS_EXCEPTION(VesotrekError, run(m_db.db(), target));
        QCOMPARE(contentOf(target), QByteArray("the user's old report"));
        // Name order puts "filler" before the target. No partial export file is left beside them.
        QCOMPARE(entriesOf(mount), (QStringList{QStringLiteral("filler"), name}));
    }
};

QTEST_GUILESS_MAIN(TestExportSafety)
#include "tst_ExportSafety.moc"
