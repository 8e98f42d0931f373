#include "base/ui/MessageBox.h"

#include <QFileDialog>
#include <QMessageBox>
#include <QQueue>

namespace {
struct DialogSeam {
    bool testMode = qEnvironmentVariableIsSet("VESOTREK_TEST");
    QQueue<MessageBox::Answer> answers;
    QQueue<QString> fileNames;
    QList<MessageBox::Shown> shown;
};
DialogSeam &seam()
{
    static DialogSeam s;
    return s;
}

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
    return std::exchange(seam().shown, {});
}
void MessageBox::setTestMode(bool on)
{
    seam().testMode = on;
}

QString FileDialog::getOpenFileName(QWidget *parent, const QString &caption, const QString &directory,
                                    const QString &filter)
{
    DialogSeam &s = seam();
    if (!s.fileNames.isEmpty())
        return s.fileNames.dequeue();
    if (s.testMode)
        return QString();
    return QFileDialog::getOpenFileName(parent, caption, directory, filter);
}

QString FileDialog::getSaveFileName(QWidget *parent, const QString &caption, const QString &proposedPath,
                                    const QString &filter, const QString &defaultSuffix)
{
    DialogSeam &s = seam();
    if (!s.fileNames.isEmpty())
        return s.fileNames.dequeue();
    if (s.testMode)
        return QString();
    QFileDialog dialog(parent, caption, proposedPath, filter);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setDefaultSuffix(defaultSuffix);
    dialog.selectFile(proposedPath);
    return dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty() ? dialog.selectedFiles().constFirst()
                                                                                   : QString();
}

void FileDialog::setNextFileName(const QString &path)
{
    seam().fileNames.enqueue(path);
}
int FileDialog::pendingFileNames()
{
    return int(seam().fileNames.size());
}
