// The open and save dialogs: where they start for each kind of file, what they remember in
// Settings.ini, and what the file-name field offers.
#include "TempHome.h"
#include "TestSupport.h"

#include "base/AppContext.h"
#include "base/ui/MessageBox.h"

#include <QDir>
#include <QFileDialog>
#include <QLineEdit>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

namespace {

struct Seen {
    QString directory;
    QString nameField;
    QFileDialog::AcceptMode mode = QFileDialog::AcceptOpen;
};

// The next dialog is looked at as the user would see it, then answered with `answer`.
Seen *checkNextDialog(const QString &answer = {})
{
    auto *seen = new Seen;
    FileDialog::setNextDialogCheck([seen, answer](QFileDialog &dialog) {
        seen->directory = dialog.directory().absolutePath();
        if (auto *edit = dialog.findChild<QLineEdit *>("fileNameEdit"))
            seen->nameField = edit->text();
        seen->mode = dialog.acceptMode();
        return answer;
    });
    return seen;
}

} // namespace

class TestFileDialogs : public QObject
{
    Q_OBJECT
private slots:
    void init()
    {
        m_settingsDir = std::make_unique<QTemporaryDir>();
        appContext().settings = std::make_unique<AppSettings>(iniPath());
    }
    void cleanup()
    {
        QCOMPARE(FileDialog::pendingFileNames(), 0);
        appContext().settings.reset();
        FileDialog::setNextDialogCheck({});
    }

    void saveStartsInDocumentsThenInTheLastFolderOfItsKind()
    {
        TempHome home(true);
        const QString proposed = "Журнал 14.12.2026 00-00-00 - 15.12.2026 00-00-00.xlsx";

        std::unique_ptr<Seen> first(checkNextDialog());
        QVERIFY(FileDialog::getSaveFileName(nullptr, FileDialog::Kind::ReportWorkbook, "Сохранить", proposed,
                                            "Книга Excel (*.xlsx)", "xlsx")
                    .isEmpty());
        QCOMPARE(first->mode, QFileDialog::AcceptSave);
        QCOMPARE(first->directory, home.documents());
        QCOMPARE(first->nameField, proposed);

        // A workbook saved in another folder: the next workbook dialog starts there, the
        // folder is in Settings.ini, and the JSON dialog still starts in the documents folder.
        const QString reports = home.mkdir("Отчеты");
        FileDialog::setNextFileName(reports + "/a.xlsx");
        QCOMPARE(FileDialog::getSaveFileName(nullptr, FileDialog::Kind::ReportWorkbook, "Сохранить", proposed,
                                             "Книга Excel (*.xlsx)", "xlsx"),
                 reports + "/a.xlsx");
        QCOMPARE(QDir::fromNativeSeparators(QSettings(iniPath(), QSettings::IniFormat)
                                                .value(FileDialog::settingsKey(FileDialog::Kind::ReportWorkbook))
                                                .toString()),
                 reports);

        std::unique_ptr<Seen> again(checkNextDialog());
        FileDialog::getSaveFileName(nullptr, FileDialog::Kind::ReportWorkbook, "Сохранить", proposed,
                                    "Книга Excel (*.xlsx)", "xlsx");
        QCOMPARE(again->directory, reports);
        QCOMPARE(again->nameField, proposed);

        std::unique_ptr<Seen> json(checkNextDialog());
        FileDialog::getSaveFileName(nullptr, FileDialog::Kind::ReportJson, "Сохранить", "a.json", "JSON (*.json)",
                                    "json");
        QCOMPARE(json->directory, home.documents());

        // The next run reads the folder back from the file.
        appContext().settings = std::make_unique<AppSettings>(iniPath());
        QCOMPARE(FileDialog::startFolder(FileDialog::Kind::ReportWorkbook), reports);

        // A remembered folder that is gone: back to the documents folder.
        QVERIFY(QDir(reports).removeRecursively());
        QCOMPARE(FileDialog::startFolder(FileDialog::Kind::ReportWorkbook), home.documents());
    }

    void openRemembersTheFolderTheUserChose()
    {
        TempHome home(true);
        const QString sheets = home.mkdir("Справочники");
        std::unique_ptr<Seen> first(checkNextDialog(sheets + "/goods.xlsx"));
        QCOMPARE(FileDialog::getOpenFileName(nullptr, FileDialog::Kind::CatalogueWorkbook, "Открыть файл товаров",
                                             "Файлы Excel (*.xls *.xlsx)"),
                 sheets + "/goods.xlsx");
        QCOMPARE(first->mode, QFileDialog::AcceptOpen);
        QCOMPARE(first->directory, home.documents());

        std::unique_ptr<Seen> second(checkNextDialog());
        QVERIFY(FileDialog::getOpenFileName(nullptr, FileDialog::Kind::CatalogueWorkbook, "Открыть файл товаров",
                                            "Файлы Excel (*.xls *.xlsx)")
                    .isEmpty());
        QCOMPARE(second->directory, sheets);
        // A cancelled dialog forgets nothing.
        QCOMPARE(FileDialog::startFolder(FileDialog::Kind::CatalogueWorkbook), sheets);
    }

    void withoutDocumentsTheNameFieldHoldsOnlyTheName()
    {
        // Before, the dialog was given "<documents>/<name>" for a documents folder that did not
        // exist, and the name field showed that path fragment.
        TempHome home(false);
        std::unique_ptr<Seen> seen(checkNextDialog());
        FileDialog::getSaveFileName(nullptr, FileDialog::Kind::Statistics, "Сохранить статистику",
                                    "Статистика 2026-12-14 08-00.pdf", "Документ PDF (*.pdf)", "pdf");
        QCOMPARE(seen->directory, home.path());
        QCOMPARE(seen->nameField, QString("Статистика 2026-12-14 08-00.pdf"));
    }

private:
    QString iniPath() const { return m_settingsDir->filePath("Settings.ini"); }
    std::unique_ptr<QTemporaryDir> m_settingsDir;
};

QTEST_MAIN(TestFileDialogs)
#include "tst_FileDialogs.moc"
