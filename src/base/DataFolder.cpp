/*
 * Builds the program's folder paths from one root, the LocalAppData environment variable when it
 * is set and otherwise Qt's generic data location, followed by Lintor/Vesotrek. Every returned
 * path ends with the native separator; only ensureDataFolder creates anything on disk.
 */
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

namespace {

QString programRoot()
{
    const QString sep = QDir::separator();
    QString root = QDir::toNativeSeparators(localAppDataRoot());
    if (!root.endsWith(sep))
        root += sep;
    return root + QStringLiteral("Lintor") + sep + QStringLiteral("Vesotrek") + sep;
}

} // namespace

QString dataFolderFor(WorkMode mode)
{
    return programRoot() + QLatin1String(workModeInfo(mode).folder) + QDir::separator();
}

QString archiveFolder()
{
    return programRoot() + QStringLiteral("Archive") + QDir::separator();
}

QString keysFolder()
{
    return programRoot() + QStringLiteral("Keys") + QDir::separator();
}

QString checkpointsFolder()
{
    // Checkpoints nests inside Archive, so its path is Archive's path plus one more level.
    return archiveFolder() + QStringLiteral("Checkpoints") + QDir::separator();
}

bool ensureDataFolder(const QString &folder)
{
    // mkpath creates every missing level and also returns true when the folder already exists.
    return QDir().mkpath(folder);
}
