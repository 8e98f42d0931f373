#include "base/InstallPaths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

// The build sets this from its install layout; the default is the usual one.
#ifndef VESOTREK_HELP_DIR_FROM_BINDIR
#define VESOTREK_HELP_DIR_FROM_BINDIR "../share/vesotrek/help"
#endif

QString helpDocumentPath(WorkMode mode, const QString &programDir)
{
    // Mode 0 runs every job, so its document is the index of the other modes' documents.
    const QString base =
        mode == WorkMode::FullStack ? QStringLiteral("HelpFullStack") : QLatin1String(workModeInfo(mode).helpFile);
    if (base.isEmpty())
        return QString();
    const QString fileName = base + QStringLiteral(".html");
    const QDir dir(programDir);
    const QString candidates[] = {
        dir.filePath(fileName),
        QDir::cleanPath(dir.filePath(QStringLiteral(VESOTREK_HELP_DIR_FROM_BINDIR) + QLatin1Char('/') + fileName)),
    };
    for (const QString &path : candidates)
        if (QFileInfo(path).isFile())
            return path;
    return QString();
}

QString helpDocumentPath(WorkMode mode)
{
    return helpDocumentPath(mode, QCoreApplication::applicationDirPath());
}
