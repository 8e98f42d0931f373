#include "shell/MainForm.h"
#include "base/CommandLine.h"

#include <QApplication>
#include <QFileInfo>
#include <QIcon>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

#include <cstdio>
#include <cstdlib>

namespace {
QtMessageHandler previousMessageHandler = nullptr;

// Only while the window system is being opened: a display that is named but cannot be reached
// ends the run with one line and an exit code instead of Qt's abort and core dump.
void displayFailureHandler(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (type != QtFatalMsg) {
        if (previousMessageHandler)
            previousMessageHandler(type, context, message);
        return;
    }
    const QString firstLine = message.section(QLatin1Char('\n'), 0, 0);
    std::fprintf(stderr, "vesotrek: не удалось открыть окно программы: %s\n", firstLine.toLocal8Bit().constData());
    std::fflush(stderr);
    std::_Exit(NoDisplayExitCode);
}

void print(std::FILE *stream, const QString &text)
{
    std::fputs(text.toLocal8Bit().constData(), stream);
}
} // namespace

int main(int argc, char *argv[])
{
    // Answered on the terminal before any window system is touched.
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    switch (commandLineRequest(arguments)) {
    case CommandLineRequest::Help:
        print(stdout, commandLineHelpText(QFileInfo(arguments.value(0, QStringLiteral("vesotrek"))).fileName()));
        return 0;
    case CommandLineRequest::Version:
        print(stdout, commandLineVersionText());
        return 0;
    case CommandLineRequest::Run:
        break;
    }
    if (const QString reason = missingDisplayReason(arguments, QProcessEnvironment::systemEnvironment());
        !reason.isEmpty()) {
        print(stderr, reason + QLatin1Char('\n'));
        return NoDisplayExitCode;
    }

    previousMessageHandler = qInstallMessageHandler(displayFailureHandler);
    QApplication app(argc, argv);
    qInstallMessageHandler(previousMessageHandler);
    QApplication::setOrganizationName(QStringLiteral("Lintor"));
    // The installed icon and menu entry (an empty icon in a build tree, where neither is installed).
    QApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral("vesotrek")));
    QGuiApplication::setDesktopFileName(QStringLiteral("vesotrek"));

    // Standard buttons and dialogs speak Russian like the rest of the window.
    QTranslator qtTranslator;
    if (qtTranslator.load(QLocale(QLocale::Russian), QStringLiteral("qtbase"), QStringLiteral("_"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QApplication::installTranslator(&qtTranslator);

    TMainForm window(QApplication::arguments());
    switch (window.runStartup()) {
    case TMainForm::StartupResult::AlreadyRunning:
    case TMainForm::StartupResult::Stopped:
        return 1;
    case TMainForm::StartupResult::Ready:
    case TMainForm::StartupResult::Failed:
        break;
    }
    // Where the window was when this work mode last closed, or a size that fits the screen.
    window.restorePlacement();
    window.show();
    if (qEnvironmentVariableIsSet("VESOTREK_QUIT_AFTER_START"))
        QMetaObject::invokeMethod(&window, &QWidget::close, Qt::QueuedConnection);
    return app.exec();
}
