#pragma once

#include <QString>
#include <QStringList>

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

// File dialogs, with the same seam.
namespace FileDialog {
QString getOpenFileName(QWidget *parent, const QString &caption, const QString &directory, const QString &filter);
QString getSaveFileName(QWidget *parent, const QString &caption, const QString &proposedPath, const QString &filter,
                        const QString &defaultSuffix);
void setNextFileName(const QString &path); // an empty text answers "cancelled"
int pendingFileNames();
} // namespace FileDialog
