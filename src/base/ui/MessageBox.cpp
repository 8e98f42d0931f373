/*
 * Routes every message box and file dialog through one shared seam, so tests can answer them
 * without opening windows. A message box first passes answeredByTest: it gets either a queued
 * answer or, in test mode, its fallback, and the box is recorded. Only otherwise does a real
 * QMessageBox run. A file dialog first takes a queued file name, then a one-shot check that
 * receives the built dialog, and opens for real only when neither applies and test mode is off.
 * The folder of a chosen file is stored per kind and becomes the next dialog's start.
 */
#include "base/ui/MessageBox.h"

#include "base/AppContext.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QQueue>
#include <QStandardPaths>

#include <utility>

namespace {
// State shared by the message boxes and the file dialogs. Test mode starts on whenever the
// VESOTREK_TEST environment variable is set, whatever its value.
struct DialogSeam {
    bool testMode = qEnvironmentVariableIsSet("VESOTREK_TEST");
    QQueue<MessageBox::Answer> answers;
    QQueue<QString> fileNames;
    QList<MessageBox::Shown> shown;
};
// Built on first use and kept for the process, so answers queued before a box opens are still
// there when it runs.
DialogSeam &seam()
{
    static DialogSeam s;
    return s;
}

// Returns true when the box must not be shown. A queued answer is used even with test mode off. In
// test mode with nothing queued, the box gets the fallback and a warning. Every box answered here
// is recorded for takeShown.
bool answeredByTest(MessageBox::Kind kind, const QString &caption, const QString &text, MessageBox::Answer fallback,
                    MessageBox::Answer *answer)
{
    DialogSeam &s = seam();
    if (!s.testMode && s.answers.isEmpty())
        return false;
    s.shown.append({kind, caption, text});
    if (!s.answers.isEmpty()) {
        *answer = s.answers.dequeue();
    } else {
        qWarning("Unexpected message box in a test: %s", qPrintable(text));
        *answer = fallback;
    }
    return true;
}

// Yes, No and Cancel keep their meaning; every other button, Ok included, comes back as Ok.
MessageBox::Answer fromStandard(QMessageBox::StandardButton button)
{
    switch (button) {
    case QMessageBox::Yes:
        return MessageBox::Yes;
    case QMessageBox::No:
        return MessageBox::No;
    case QMessageBox::Cancel:
        return MessageBox::Cancel;
    default:
        return MessageBox::Ok;
    }
}

// fallback is the answer a box gets in test mode when no answer is queued: Ok for error and
// information, No for question.
MessageBox::Answer run(QWidget *parent, MessageBox::Kind kind, const QString &caption, const QString &text,
                       QMessageBox::StandardButtons buttons, QMessageBox::StandardButton defaultButton,
                       MessageBox::Answer fallback)
{
    MessageBox::Answer answer;
    if (answeredByTest(kind, caption, text, fallback, &answer))
        return answer;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    switch (kind) {
    case MessageBox::Error:
        icon = QMessageBox::Critical;
        break;
    case MessageBox::Information:
        icon = QMessageBox::Information;
        break;
    case MessageBox::Warning:
        icon = QMessageBox::Warning;
        break;
    case MessageBox::Question:
        icon = QMessageBox::NoIcon;
        break;
    }
    QMessageBox box(icon, caption, text, buttons, parent);
    box.setDefaultButton(defaultButton);
    return fromStandard(static_cast<QMessageBox::StandardButton>(box.exec()));
}
} // namespace

void MessageBox::error(QWidget *parent, const QString &caption, const QString &text)
{
    run(parent, Error, caption, text, QMessageBox::Ok, QMessageBox::Ok, Ok);
}

void MessageBox::information(QWidget *parent, const QString &caption, const QString &text)
{
    run(parent, Information, caption, text, QMessageBox::Ok, QMessageBox::Ok, Ok);
}

MessageBox::Answer MessageBox::question(QWidget *parent, const QString &caption, const QString &text)
{
    return run(parent, Question, caption, text, QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes, No);
}

// Asks the seam directly with Cancel as the fallback, so an unexpected box in a test backs out. No
// default button is set on the real box.
MessageBox::Answer MessageBox::questionWithCancel(QWidget *parent, const QString &caption, const QString &text)
{
    MessageBox::Answer answer;
    if (answeredByTest(Question, caption, text, Cancel, &answer))
        return answer;
    QMessageBox box(QMessageBox::Question, caption, text, QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel,
                    parent);
    return fromStandard(static_cast<QMessageBox::StandardButton>(box.exec()));
}

void MessageBox::setNextAnswer(Answer answer)
{
    seam().answers.enqueue(answer);
}
int MessageBox::pendingAnswers()
{
    return int(seam().answers.size());
}
QList<MessageBox::Shown> MessageBox::takeShown()
{
    // Hands back the record and leaves it empty, so the next call sees only boxes shown after this
    // one.
    return std::exchange(seam().shown, {});
}
void MessageBox::setTestMode(bool on)
{
    seam().testMode = on;
}

namespace {

QString kindName(FileDialog::Kind kind)
{
    switch (kind) {
    case FileDialog::Kind::CatalogueWorkbook:
        return QStringLiteral("CatalogueWorkbook");
    case FileDialog::Kind::ReportWorkbook:
        return QStringLiteral("ReportWorkbook");
    case FileDialog::Kind::ReportJson:
        return QStringLiteral("ReportJson");
    case FileDialog::Kind::Statistics:
        return QStringLiteral("Statistics");
    }
    return QStringLiteral("Other");
}

// Holds one check at a time: run takes it out, so it serves only the next dialog.
std::function<QString(QFileDialog &)> &nextCheck()
{
    static std::function<QString(QFileDialog &)> check;
    return check;
}

// The folder of the chosen file becomes the start of the next dialog for that kind of file.
QString remembered(FileDialog::Kind kind, const QString &chosen)
{
    // A cancelled dialog (empty answer) leaves the remembered folder as it was; without settings
    // nothing is kept.
    if (!chosen.isEmpty() && appContext().settings)
        appContext().settings->setLastFolder(kindName(kind), QDir::toNativeSeparators(QFileInfo(chosen).absolutePath()));
    return chosen;
}

QString run(QFileDialog &dialog)
{
    if (auto check = std::exchange(nextCheck(), {}))
        return check(dialog);
    // In test mode with no check, the dialog answers as if the user cancelled.
    if (seam().testMode)
        return QString();
    return dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty() ? dialog.selectedFiles().constFirst()
                                                                                   : QString();
}

} // namespace

QString FileDialog::settingsKey(Kind kind)
{
    return QStringLiteral("Folders/") + kindName(kind);
}

// Tries the last folder of this kind, then documents, then home, and takes the first that exists
// as a folder. For example, a remembered folder that has since been deleted falls through to
// documents.
QString FileDialog::startFolder(Kind kind)
{
    QStringList candidates;
    if (appContext().settings)
        candidates << QDir::fromNativeSeparators(appContext().settings->lastFolder(kindName(kind)));
    candidates << QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation) << QDir::homePath();
    for (const QString &folder : std::as_const(candidates))
        if (!folder.isEmpty() && QFileInfo(folder).isDir())
            return QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
    return QDir::rootPath();
}

QString FileDialog::getOpenFileName(QWidget *parent, Kind kind, const QString &caption, const QString &filter)
{
    DialogSeam &s = seam();
    // Queued names are checked before test mode, so they answer in a normal run too and still
    // update the remembered folder.
    if (!s.fileNames.isEmpty())
        return remembered(kind, s.fileNames.dequeue());
    if (s.testMode && !nextCheck())
        return QString();
    QFileDialog dialog(parent, caption, startFolder(kind), filter);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    return remembered(kind, run(dialog));
}

QString FileDialog::getSaveFileName(QWidget *parent, Kind kind, const QString &caption, const QString &proposedName,
                                    const QString &filter, const QString &defaultSuffix)
{
    DialogSeam &s = seam();
    if (!s.fileNames.isEmpty())
        return remembered(kind, s.fileNames.dequeue());
    if (s.testMode && !nextCheck())
        return QString();
    QFileDialog dialog(parent, caption, QString(), filter);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setDefaultSuffix(defaultSuffix);
    dialog.setDirectory(startFolder(kind));
    // Only the name: a path in the name field (all the more one into a folder that does not
    // exist) is a fragment the user has to clear by hand.
    dialog.selectFile(QFileInfo(proposedName).fileName());
    return remembered(kind, run(dialog));
}

void FileDialog::setNextDialogCheck(std::function<QString(QFileDialog &)> check)
{
    nextCheck() = std::move(check);
}

void FileDialog::setNextFileName(const QString &path)
{
    seam().fileNames.enqueue(path);
}
int FileDialog::pendingFileNames()
{
    return int(seam().fileNames.size());
}
