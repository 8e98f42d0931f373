// Workbooks handed to the user without a save dialog (a catalogue export, the express report):
// where they are written, and what the user hears when the desktop cannot open them.
#include "FakeOpener.h"
#include "TempHome.h"
#include "TestSupport.h"

#include "base/ui/MessageBox.h"
#include "catalogue/CatalogueSpreadsheet.h"
#include "sheet/Spreadsheet.h"
#include "sheet/ui/SpreadsheetUi.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

class TestShownWorkbooks : public QObject
{
    Q_OBJECT
private slots:
    void init() { MessageBox::takeShown(); }
    void cleanup()
    {
        QTRY_VERIFY(!openersRunning());
        Spreadsheet::setOpener({});
        Spreadsheet::takeShownWorkbooks();
        QCOMPARE(MessageBox::pendingAnswers(), 0);
    }

    void writtenToVesotrekInTheUsersDocuments()
    {
        // A Russian desktop's documents folder, not made yet: the program makes it and its own
        // folder inside, and the workbook is complete there (no temporary file left beside it).
        TempHome home(false, QStringLiteral("Документы"));
        const QString folder = home.documents() + "/Весотрек";
        QCOMPARE(Spreadsheet::shownWorkbookFolder(), folder);

        const CatalogueSpreadsheet::ExportResult result =
            CatalogueSpreadsheet::exportRows(CatalogueSpreadsheet::Catalogue::Goods,
                                             {{"1", "Сахар", "990", "1010", "5"}});
        QVERIFY(result.message.isEmpty());
        QCOMPARE(QFileInfo(result.path).absolutePath(), folder);
        QVERIFY(QFileInfo(result.path).fileName().startsWith("Товары"));
        QVERIFY(QFileInfo(result.path).size() > 0);
        QCOMPARE(QDir(folder).entryList(QDir::Files), QStringList{QFileInfo(result.path).fileName()});
        QCOMPARE(Spreadsheet::takeShownWorkbooks(), QStringList{result.path});

        // A second one beside it, never over it.
        const QString next = Spreadsheet::scratchWorkbookPath("Экспресс-отчет");
        QCOMPARE(QFileInfo(next).absolutePath(), folder);
    }

    void openerFailureIsTold_data()
    {
        QTest::addColumn<QByteArray>("script");
        QTest::addColumn<bool>("told");
        QTest::newRow("no program for the file") << QByteArray("exit 3") << true;
        QTest::newRow("opener killed") << QByteArray("kill -KILL $$") << true;
        QTest::newRow("opened") << QByteArray("exit 0") << false;
    }

    void openerFailureIsTold()
    {
        QFETCH(QByteArray, script);
        QFETCH(bool, told);
        FakeOpener opener(script);
        QWidget window;
        Spreadsheet::setOpener(SpreadsheetUi::desktopOpener(&window));
        if (told)
            MessageBox::setNextAnswer(MessageBox::Ok);
        const QString path = "/nowhere/Весотрек/Экспресс-отчет 2026-12-14 08-00-00.xlsx";

        // The window goes on at once; the answer comes when the opener has ended.
        QVERIFY(Spreadsheet::showWorkbook(path));
        QTRY_VERIFY(!openersRunning());
        QCOMPARE(opener.handed(), path);
        const QList<MessageBox::Shown> shown = MessageBox::takeShown();
        if (!told) {
            QVERIFY(shown.isEmpty());
            return;
        }
        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown.first().kind, MessageBox::Information);
        QCOMPARE(shown.first().caption, QStringLiteral("Книга Excel"));
        QCOMPARE(shown.first().text, "Не найдена программа для открытия книги Excel.\nКнига сохранена в файле:\n" + path);
    }

    void noOpenerAtAll()
    {
        FakeOpener none({});
        QWidget window;
        Spreadsheet::setOpener(SpreadsheetUi::desktopOpener(&window));
        // The caller tells the user where the file is.
        QVERIFY(!Spreadsheet::showWorkbook("/nowhere/a.xlsx"));
        QVERIFY(MessageBox::takeShown().isEmpty());
    }

    void lateFailureIsNotWatched()
    {
        // An opener that runs the program in the foreground ends only when the user closes it;
        // what it says then is no news about opening the file.
        FakeOpener opener("/bin/sleep 1; exit 1");
        QWidget window;
        Spreadsheet::setOpener(SpreadsheetUi::desktopOpener(&window, 100));
        QVERIFY(Spreadsheet::showWorkbook("/nowhere/a.xlsx"));
        QTRY_VERIFY_WITH_TIMEOUT(!openersRunning(), 10000);
        QVERIFY(MessageBox::takeShown().isEmpty());
    }
};

QTEST_MAIN(TestShownWorkbooks)
#include "tst_ShownWorkbooks.moc"
