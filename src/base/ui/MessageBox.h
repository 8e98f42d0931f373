#pragma once

#include <QString>
#include <QStringList>

#include <functional>

class QFileDialog;
class QWidget;

// Every message box of the program goes through here. Tests queue the answers they expect and
// read back what was shown; an unexpected box in a test run is answered with its default button
// and recorded, so it never blocks a headless run.
namespace MessageBox {

enum Answer { Ok, Yes, No, Cancel };
enum Kind { Error, Question, Information, Warning };

struct Shown {
    Kind kind;
    QString caption;
    QString text;
};

// Error icon and an OK button.
void error(QWidget *parent, const QString &caption, const QString &text);
// Information icon and an OK button.
void information(QWidget *parent, const QString &caption, const QString &text);
// Yes and No, no icon; No is the answer when the box is closed.
Answer question(QWidget *parent, const QString &caption, const QString &text);
// Yes, No and Cancel with a question icon (used where the user may also back out).
Answer questionWithCancel(QWidget *parent, const QString &caption, const QString &text);

// Test seam.
void setNextAnswer(Answer answer);
int pendingAnswers();
QList<Shown> takeShown();
void setTestMode(bool on); // on: never open a real box

} // namespace MessageBox

// File dialogs, with the same seam. Each kind of file has its own remembered folder, kept in
// "Settings.ini" under [Folders]: a dialog starts in the folder where a file of that kind was
// last chosen, else in the user's documents folder, else in the home folder.
namespace FileDialog {

enum class Kind {
    CatalogueWorkbook, // catalogue spreadsheets read by the catalogue pages
    ReportWorkbook,    // journal and reports saved as .xlsx
    ReportJson,        // journal and reports saved as JSON
    Statistics,        // the statistics workbook and PDF
};
QString settingsKey(Kind kind); // "Folders/<name>"

// The folder a dialog for this kind of file opens in; it exists.
QString startFolder(Kind kind);

QString getOpenFileName(QWidget *parent, Kind kind, const QString &caption, const QString &filter);
// proposedName: the bare file name offered in the name field (a folder part is dropped).
QString getSaveFileName(QWidget *parent, Kind kind, const QString &caption, const QString &proposedName,
                        const QString &filter, const QString &defaultSuffix);

void setNextFileName(const QString &path); // an empty text answers "cancelled"
int pendingFileNames();
// The next dialog, set up as the user would see it, is handed to this function in place of being
// shown; what it returns is the answer (empty: cancelled).
void setNextDialogCheck(std::function<QString(QFileDialog &dialog)> check);

} // namespace FileDialog
