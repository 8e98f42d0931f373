#pragma once

#include <QList>
#include <QString>

// What the About box and "--version" tell about this build: its date and the libraries it runs on,
// each with its licence.

struct UsedLibrary {
    QString name;
    QString version; // of the library the program runs with where it can say, else built against
    QString licence;
    QString use; // what the program uses it for
};

QList<UsedLibrary> usedLibraries();

// The day the program was built, "YYYY-MM-DD" (UTC; SOURCE_DATE_EPOCH when set, so a rebuild of
// the same sources gives the same package). Defined in a file the build writes.
QString buildDateText();

// The program's own licence.
QString programLicenceName();
