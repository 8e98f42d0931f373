/*
 * Returns the version text set at build time and builds the main window caption around it.
 */
#include "base/Version.h"

QString GetVersionText()
{
    return QStringLiteral(VESOTREK_VERSION_TEXT);
}

QString mainWindowCaption(const QString &captionPart, const QString &versionText)
{
    return QStringLiteral("ЛИНТОР: Весотрек ") + captionPart + QStringLiteral("(v") + versionText + QLatin1Char(')');
}
