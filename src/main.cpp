/*
 * Starts the Qt application and loads Qt's own Russian translations. It then builds the main
 * window from the command-line arguments and runs its startup. Only when another copy is already
 * running does it exit with status 1. Otherwise it shows the window, even after a failed startup,
 * and runs the event loop.
 */
#include "app/ui/MainForm.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Lintor"));

    // Standard buttons and dialogs speak Russian like the rest of the window.
    QTranslator qtTranslator;
    // If no translation is found, the standard dialogs keep their untranslated texts and start-up
    // goes on.
    if (qtTranslator.load(QLocale(QLocale::Russian), QStringLiteral("qtbase"), QStringLiteral("_"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QApplication::installTranslator(&qtTranslator);

    TMainForm window(QApplication::arguments());
    switch (window.runStartup()) {
    case TMainForm::StartupResult::AlreadyRunning:
        return 1;
    case TMainForm::StartupResult::Ready:
    // A failed startup still shows the window.
    case TMainForm::StartupResult::Failed:
        break;
    }
    window.show();
    // Queuing the close makes it run once the event loop starts, so the app starts and then quits
    // at once.
    if (qEnvironmentVariableIsSet("VESOTREK_QUIT_AFTER_START"))
        QMetaObject::invokeMethod(&window, &QWidget::close, Qt::QueuedConnection);
    return app.exec();
}
