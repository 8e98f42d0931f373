#include "shell/MainForm.h"
#include "output/Spreadsheet.h"

#include <QApplication>
#include <QDesktopServices>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>
#include <QUrl>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Lintor"));

    // Standard buttons and dialogs speak Russian like the rest of the window.
    QTranslator qtTranslator;
    if (qtTranslator.load(QLocale(QLocale::Russian), QStringLiteral("qtbase"), QStringLiteral("_"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QApplication::installTranslator(&qtTranslator);

    // Workbooks the program shows (the express report, a saved journal) open in the desktop's
    // program for them.
    Spreadsheet::setOpener([](const QString &path) { return QDesktopServices::openUrl(QUrl::fromLocalFile(path)); });

    TMainForm window(QApplication::arguments());
    switch (window.runStartup()) {
    case TMainForm::StartupResult::AlreadyRunning:
    case TMainForm::StartupResult::Stopped:
        return 1;
    case TMainForm::StartupResult::Ready:
    case TMainForm::StartupResult::Failed:
        break;
    }
    window.show();
    if (qEnvironmentVariableIsSet("VESOTREK_QUIT_AFTER_START"))
        QMetaObject::invokeMethod(&window, &QWidget::close, Qt::QueuedConnection);
    return app.exec();
}
