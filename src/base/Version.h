#pragma once

#include <QString>

// Major, minor, release and build of the program's version, joined by ".".
QString GetVersionText();
QString mainWindowCaption(const QString &captionPart, const QString &versionText);
