#include "sheet/ui/SpreadsheetUi.h"

#include "base/ui/MessageBox.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QPointer>
#include <QProcess>
#include <QStandardPaths>
#include <QTimer>
#include <QUrl>
#include <QWidget>

#include <memory>
#include <utility>

namespace SpreadsheetUi {

void installOpener(QWidget *window)
{
    if (qEnvironmentVariableIsSet("VESOTREK_TEST"))
        return;
    Spreadsheet::setOpener(desktopOpener(window));
}

Spreadsheet::Opener desktopOpener(QWidget *window, int waitMs)
{
#ifdef Q_OS_WIN
    // The shell's own call says at once whether a program took the file.
    Q_UNUSED(window);
    Q_UNUSED(waitMs);
    return [](const QString &path) { return QDesktopServices::openUrl(QUrl::fromLocalFile(path)); };
#else
    const QPointer<QWidget> parent(window);
    return [parent, waitMs](const QString &path) {
        // QDesktopServices reports success as soon as xdg-open has started, whatever became of
        // the file; its exit status is what tells.
        const QString program = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
        if (program.isEmpty())
            return false;
        // The process belongs to the application, not to the page: it may outlive the export.
        auto *process = new QProcess(QCoreApplication::instance());
        process->setProgram(program);
        process->setArguments({path});
        process->setStandardInputFile(QProcess::nullDevice());
        process->setStandardOutputFile(QProcess::nullDevice());
        process->setStandardErrorFile(QProcess::nullDevice());
        // One answer per file: a late or second signal says nothing more.
        auto watching = std::make_shared<bool>(true);
        auto failed = [parent, path, watching] {
            if (!std::exchange(*watching, false))
                return;
            tellWhereFileIs(parent, path);
        };
        QObject::connect(process, &QProcess::finished, process,
                         [process, failed, watching](int exitCode, QProcess::ExitStatus status) {
                             if (status != QProcess::NormalExit || exitCode != 0)
                                 failed();
                             *watching = false;
                             process->deleteLater();
                         });
        QObject::connect(process, &QProcess::errorOccurred, process, [process, failed](QProcess::ProcessError error) {
            if (error == QProcess::FailedToStart) {
                failed();
                process->deleteLater();
            }
        });
        QTimer::singleShot(waitMs, process, [watching] { *watching = false; });
        process->start();
        return true;
    };
#endif
}

void showError(QWidget *parent, const SpreadsheetError &error)
{
    MessageBox::error(parent, error.caption(), error.text());
}

void tellWhereFileIs(QWidget *parent, const QString &path)
{
    MessageBox::information(parent, QString::fromUtf8(Spreadsheet::kWhereIsFileCaption),
                            Spreadsheet::whereIsFileText(path));
}

} // namespace SpreadsheetUi
