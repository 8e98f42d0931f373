#pragma once

#include <QList>
#include <QString>

// What the About box tells about this build: its date, the libraries it runs on, each with its
// licence as Debian ships it (the package's /usr/share/doc/<package>/copyright), and what their
// combination makes of the program as distributed.

struct UsedLibrary {
    QString name;
    QString version; // of the library the program runs with where it can say, else built against
    QString licence; // as the Debian package's copyright file states it
    QString package; // the Debian package that ships it
    QString use;     // what the program uses it for
};

QList<UsedLibrary> usedLibraries();

// The day the program was built, "YYYY-MM-DD" (UTC; SOURCE_DATE_EPOCH when set, so a rebuild of
// the same sources gives the same package). Defined in a file the build writes.
QString buildDateText();

// The licence of the program's own source code.
QString programLicenceName();
// The licence of the program as built and distributed: its own code combined with the libraries
// it links. Qt Charts is GPL-3+ in Debian, so the combined work is conveyed under GPL-3.
QString distributedLicenceName();
// A few sentences, in Russian, on how the two licences above come about.
QString licenceCombinationText();
