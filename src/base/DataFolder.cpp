#include "base/DataFolder.h"

#include <QDir>
#include <QStandardPaths>

QString localAppDataRoot()
{
    const QString fromEnvironment = qEnvironmentVariable("LocalAppData");
    if (!fromEnvironment.isEmpty())
        return fromEnvironment;
#ifdef Q_OS_WIN
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
#else
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
#endif
}

QString dataFolderFor(WorkMode mode)
{
    const QString sep = QDir::separator();
    QString root = QDir::toNativeSeparators(localAppDataRoot());
    if (!root.endsWith(sep))
        root += sep;
    return root + QStringLiteral("Lintor") + sep + QStringLiteral("Vesotrek") + sep
           + QLatin1String(workModeInfo(mode).folder) + sep;
}

bool ensureDataFolder(const QString &folder)
{
    return QDir().mkpath(folder);
}
