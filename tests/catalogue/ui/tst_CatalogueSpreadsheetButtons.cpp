// The spreadsheet buttons of the three catalogue pages: the open dialog, the import's messages,
// the page's state afterwards, and the export of what the grid shows.
#include "../../output/XlsxInspect.h"
#include "CataloguePageTest.h"
#include "FakeOpener.h"
#include "TempHome.h"

#include "base/UserFormat.h"
#include "catalogue/ui/CataloguePages.h"
#include "db/Statement.h"
#include "sheet/Spreadsheet.h"
#include "sheet/ui/SpreadsheetUi.h"

#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QSqlQuery>

using namespace CataloguePageTest;

namespace {

// Resolves a workbook name inside the spreadsheets folder of the test fixtures, so each test names
// only the file, as in fixture("goods_valid.xlsx").
QString fixture(const char *name)
{
    return fixturePath(QStringLiteral("spreadsheets/") + QLatin1String(name));
}

// Counts the rows of one table on the main connection; the tests use it to check what an import
// wrote, or that a failed or cancelled import left the table as it was.
int rowsOf(const char *table)
{
    return Db::countRows(Db::mainConnection(), QLatin1String(table));
}

} // namespace

class TestCatalogueSpreadsheetButtons : public QObject
{
    Q_OBJECT
private slots:
    // Drains messages and workbooks left by earlier tests, so each takeShown call below sees only
    // what its own clicks produced; the Russian locale is set because every expected caption and
    // text is compared in Russian.
    void init()
    {
        MessageBox::takeShown();
        Spreadsheet::takeShownWorkbooks();
        setUserLocale(QLocale(QLocale::Russian, QLocale::Russia));
    }
    // Every queued answer and file name must have been used; a leftover one means a dialog the
    // test expected never opened.
    void cleanup()
    {
        QCOMPARE(MessageBox::pendingAnswers(), 0);
        QCOMPARE(FileDialog::pendingFileNames(), 0);
    }

    void goodsImportThenFailedImportThenExport()
    {
        TempAppData tmp;
        auto w = startWindow();
        QVERIFY(w);
        w->pageControl()->setCurrentPage(w->goodsPage());

        // No message answer is queued here because a valid import must show no message; the
        // isEmpty check below proves it.
        FileDialog::setNextFileName(fixture("goods_valid.xlsx"));
        click(w.get(), "LoadGoodsListButton");
        QVERIFY(MessageBox::takeShown().isEmpty());
        QCOMPARE(rowsOf("packTable"), 6);
        QVERIFY(child<QTableView>(w.get(), "GoodsGrid")->isEnabled());
        QVERIFY(child<QAbstractButton>(w.get(), "DeleteGoodsButton")->isEnabled());
        QVERIFY(child<QWidget>(w.get(), "GoodsFindPanel")->isVisible());
        QVERIFY(child<QWidget>(w.get(), "GoodsMenuPanel")->isEnabled());

        // A duplicate code: the message, and the six goods are still there.
        FileDialog::setNextFileName(fixture("goods_duplicate_code.xls"));
        // This answer closes the error box the duplicate code raises; cleanup would fail if the
        // box never appeared.
        MessageBox::setNextAnswer(MessageBox::Ok);
        click(w.get(), "LoadGoodsListButton");
        const auto shown = MessageBox::takeShown();
        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown.first().kind, MessageBox::Error);
        QCOMPARE(shown.first().caption, QStringLiteral("Ошибка"));
        QVERIFY(shown.first().text.startsWith(
            QStringLiteral("Обнаружены повторяющиеся коды товаров: строка 6, код: 1003.")));
        // The failed import must not touch the goods loaded before it: the count stays at six.
        QCOMPARE(rowsOf("packTable"), 6);

        // Cancelling the dialog changes nothing.
        FileDialog::setNextFileName(QString());
        // The file name queued just above is empty, which the page treats as a cancelled dialog,
        // so the import does nothing.
        click(w.get(), "LoadGoodsListButton");
        QCOMPARE(rowsOf("packTable"), 6);

        // The export writes what the search shows.
        QLineEdit *search = child<QLineEdit>(w.get(), "SearchGoodsEdit");
        QSqlQuery first(Db::mainConnection());
        // The name of the good with the lowest id is used as the search text, so the search is
        // sure to match a stored row.
        QVERIFY(first.exec(QStringLiteral("SELECT name FROM packTable ORDER BY id LIMIT 1")) && first.next());
        search->setText(first.value(0).toString());
        click(w.get(), "SaveGoodsListButton");
        const QStringList books = Spreadsheet::takeShownWorkbooks();
        QCOMPARE(books.size(), 1);
        XlsxInspect x(books.first());
        // The searched name must be the value of cell B2 of the exported workbook.
        QCOMPARE(x.cell(QStringLiteral("B2")).value, first.value(0).toString());
        QCOMPARE(x.selection, QStringLiteral("A3"));
        QVERIFY(child<QWidget>(w.get(), "GoodsMenuPanel")->isEnabled());
        // The test removes the exported workbook itself, because takeShownWorkbooks hands back
        // only its path.
        QFile::remove(books.first());
    }

    void goodsExportThatNoProgramOpensIsTold()
    {
        // The desktop's opener fails (no program for .xlsx): the user is told where the workbook
        // is, and it is in a folder the user keeps, not in a temporary one.
        TempAppData tmp;
        // A temporary home gives documents() a folder the test can check the saved workbook
        // against.
        TempHome home(true);
        // One good is seeded so that the export has a row to write.
        auto w = startWindow([](const QSqlDatabase &db) {
            Db::run(db, QStringLiteral("INSERT INTO packTable (code, name, minGr, maxGr, tareGr) VALUES ('1', 'Сахар', "
                                       "'990', '1010', '5')"));
        });
        QVERIFY(w);
        w->pageControl()->setCurrentPage(w->goodsPage());
        // The fake opener exits with status 4, so opening the workbook fails.
        FakeOpener opener("exit 4");
        Spreadsheet::setOpener(SpreadsheetUi::desktopOpener(w->window()));
        // The guard puts back the default opener even when a check fails, so later tests do not
        // inherit the failing one.
        auto restore = qScopeGuard([] { Spreadsheet::setOpener({}); });

        MessageBox::setNextAnswer(MessageBox::Ok);
        click(w.get(), "SaveGoodsListButton");
        // The opener runs as a separate process, so the test waits until it has finished before it
        // reads what it was handed.
        QTRY_VERIFY(!openersRunning());
        const QString book = opener.handed();
        // The workbook must be in the Весотрек folder under the user's documents, not in a
        // temporary folder.
        QCOMPARE(QFileInfo(book).absolutePath(), home.documents() + "/Весотрек");
        QVERIFY(QFileInfo(book).size() > 0);
        const auto shown = MessageBox::takeShown();
        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown.first().caption, QStringLiteral("Книга Excel"));
        QCOMPARE(shown.first().text, "Не найдена программа для открытия книги Excel.\nКнига сохранена в файле:\n" + book);
        QVERIFY(child<QWidget>(w.get(), "GoodsMenuPanel")->isEnabled());
    }

    void operatorsAndTasksImport()
    {
        TempAppData tmp;
        auto w = startWindow();
        QVERIFY(w);
        w->pageControl()->setCurrentPage(w->operatorsPage());
        FileDialog::setNextFileName(fixture("operators_over_limit.xlsx"));
        MessageBox::setNextAnswer(MessageBox::Ok);
        click(w.get(), "LoadOperatorsListButton");
        const auto shown = MessageBox::takeShown();
        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown.first().caption, QStringLiteral("Достигнут лимит операторов в справочнике"));
        // An import over the limit must write no operators, and the grid stays disabled.
        QCOMPARE(rowsOf("operatorTable"), 0);
        QVERIFY(!child<QTableView>(w.get(), "OperatorsGrid")->isEnabled());

        FileDialog::setNextFileName(fixture("operators_valid.xls"));
        click(w.get(), "LoadOperatorsListButton");
        QVERIFY(MessageBox::takeShown().isEmpty());
        // After the rejected file, a valid one imports all five operators and enables the grid.
        QCOMPARE(rowsOf("operatorTable"), 5);
        QVERIFY(child<QTableView>(w.get(), "OperatorsGrid")->isEnabled());

        // The PINs go out as stored, not as the grid masks them.
        click(w.get(), "SaveOperatorsListButton");
        const QStringList books = Spreadsheet::takeShownWorkbooks();
        QCOMPARE(books.size(), 1);
        XlsxInspect x(books.first());
        QSqlQuery pin(Db::mainConnection());
        QVERIFY(pin.exec(QStringLiteral("SELECT pin FROM operatorTable ORDER BY id LIMIT 1")) && pin.next());
        // Column C of the first data row must hold the stored PIN of the operator with the lowest
        // id, not the masked text the grid shows.
        QCOMPARE(x.cell(QStringLiteral("C2")).value, pin.value(0).toString());
        QFile::remove(books.first());

        w->pageControl()->setCurrentPage(w->tasksPage());
        FileDialog::setNextFileName(fixture("tasks_valid.xlsx"));
        click(w.get(), "LoadTaskListButton");
        QVERIFY(MessageBox::takeShown().isEmpty());
        // The task import shows no message and writes four tasks.
        QCOMPARE(rowsOf("taskTable"), 4);
    }
};

QTEST_MAIN(TestCatalogueSpreadsheetButtons)
#include "tst_CatalogueSpreadsheetButtons.moc"
