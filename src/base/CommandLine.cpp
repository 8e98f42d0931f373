/*
 * Answers what the command line asks before any window opens: which request the arguments make,
 * the help and version texts, and whether a display is available. The help text is built from the
 * work-mode table, so each mode's argument and folder come from workModeInfo and only the purpose
 * is written here.
 */
#include "base/CommandLine.h"

#include "base/BuildInfo.h"
#include "base/Version.h"
#include "base/WorkMode.h"

#include <array>

CommandLineRequest commandLineRequest(const QStringList &arguments)
{
    // Looked for anywhere after the program, so "vesotrek -2 --help" helps too; the mode argument
    // itself is still only the first one.
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        // The first of the two options found wins, so "-3 --version --help" gives Version.
        if (arguments.at(i) == QLatin1String("--help"))
            return CommandLineRequest::Help;
        if (arguments.at(i) == QLatin1String("--version"))
            return CommandLineRequest::Version;
    }
    return CommandLineRequest::Run;
}

QString commandLineHelpText(const QString &programName)
{
    struct ModeLine {
        WorkMode mode;
        const char *purpose;
    };
    // Fewer than seven entries would leave zero-filled lines with a null purpose; more would not
    // compile.
    static const std::array<ModeLine, 7> modes{{
        {WorkMode::FullStack, "все функции сразу"},
        {WorkMode::UploadGoods, "каталог товаров и его загрузка в весы"},
        {WorkMode::DownloadJournal, "загрузка журналов взвешиваний с весов, отчеты"},
        {WorkMode::MakeReport, "экспресс-отчет по файлу журнала"},
        {WorkMode::UploadTask, "задания на фасовку и их загрузка в весы"},
        {WorkMode::ScalesStatus, "состояние весов"},
        {WorkMode::UploadOperators, "каталог операторов и его загрузка в весы"},
    }};

    QString text =
        QStringLiteral("Весотрек %1: управление весами-контролерами фасовочного цеха.\n\n").arg(GetVersionText());
    text += QStringLiteral("Запуск: %1 [РЕЖИМ]\n        %1 --help | --version\n\n").arg(programName);
    text += QStringLiteral("Режим работы задает первый аргумент; без аргумента или с любым другим — -1.\n");
    for (const ModeLine &line : modes) {
        const WorkModeInfo &info = workModeInfo(line.mode);
        // Folder names are padded to 16 characters so the purposes line up in a column.
        text += QStringLiteral("  %1  %2 %3\n")
                    .arg(QLatin1String(info.argument), QString::fromLatin1(info.folder).leftJustified(16),
                         QString::fromUtf8(line.purpose));
    }
    text += QStringLiteral(
        "\nУ каждого режима своя папка данных (настройки, журналы работы, база), и в каждом режиме\n"
        "одновременно работает не больше одной копии программы:\n"
        "  $LocalAppData/Lintor/Vesotrek/<режим>/, без LocalAppData — ~/.local/share/Lintor/Vesotrek/<режим>/\n"
        "\nПараметры:\n"
        "  --help     показать эту справку и выйти\n"
        "  --version  показать версию и выйти\n");
    return text;
}

QString commandLineVersionText()
{
    return QStringLiteral("vesotrek %1\nСборка от %2. Лицензия исходного кода: %3; программы в сборке (с Qt Charts): "
                          "%4.\n")
        .arg(GetVersionText(), buildDateText(), programLicenceName(), distributedLicenceName());
}

QString missingDisplayReason(const QStringList &arguments, const QProcessEnvironment &environment)
{
#if defined(Q_OS_UNIX) && !defined(Q_OS_MACOS)
    // A platform chosen by hand (offscreen, vnc, eglfs ...) needs no display server.
    if (!environment.value(QStringLiteral("QT_QPA_PLATFORM")).isEmpty())
        return QString();
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString &argument = arguments.at(i);
        // Only the option itself is looked for, anywhere after the program name; the value after
        // it is not checked.
        if (argument == QLatin1String("-platform") || argument == QLatin1String("--platform"))
            return QString();
    }
    // Either display variable being non-empty is enough; no connection to a server is tried.
    if (!environment.value(QStringLiteral("DISPLAY")).isEmpty()
        || !environment.value(QStringLiteral("WAYLAND_DISPLAY")).isEmpty())
        return QString();
    return QStringLiteral("vesotrek: нет дисплея для окна программы (не заданы DISPLAY, WAYLAND_DISPLAY "
                          "и QT_QPA_PLATFORM); справка: vesotrek --help");
#else
    // On other platforms a display is always assumed.
    Q_UNUSED(arguments);
    Q_UNUSED(environment);
    return QString();
#endif
}
