#pragma once

#include "base/WorkMode.h"

#include <QString>

// Where the program finds the files it ships with. In a build tree they lie beside the
// executable; once installed they are under the data directory, found relative to the executable
// (<prefix>/bin/vesotrek → <prefix>/share/vesotrek/help/), so a moved prefix still works.

// The help document of a work mode (for mode 0 the index of all the modes' documents), or an
// empty text when no copy of it is found. programDir is the executable's folder.
QString helpDocumentPath(WorkMode mode, const QString &programDir);
// The same for the running program.
QString helpDocumentPath(WorkMode mode);
