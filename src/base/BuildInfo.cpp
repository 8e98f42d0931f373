#include "base/BuildInfo.h"

#include <freexl.h>
#include <simdjson.h>
#include <sqlite3.h>
#include <xlsxwriter.h>
#include <zip.h>

#include <QtGlobal>

#define VESOTREK_STRINGIFY2(x) #x
#define VESOTREK_STRINGIFY(x) VESOTREK_STRINGIFY2(x)

// The simulated scale's HTTP server library is not linked into the program; the build passes the
// version it found.
#ifndef VESOTREK_HTTPLIB_VERSION
#define VESOTREK_HTTPLIB_VERSION ""
#endif

QList<UsedLibrary> usedLibraries()
{
    return {
        {QStringLiteral("Qt"), QString::fromLatin1(qVersion()), QStringLiteral("LGPL-3.0"),
         QStringLiteral("окна, база данных, сеть")},
        {QStringLiteral("SQLite"), QString::fromLatin1(sqlite3_libversion()),
         QStringLiteral("общественное достояние (public domain)"), QStringLiteral("база данных")},
        {QStringLiteral("simdjson"), QStringLiteral(VESOTREK_STRINGIFY(SIMDJSON_VERSION)), QStringLiteral("Apache-2.0"),
         QStringLiteral("чтение JSON")},
        {QStringLiteral("libxlsxwriter"), QStringLiteral(LXW_VERSION), QStringLiteral("BSD-2-Clause"),
         QStringLiteral("запись .xlsx")},
        {QStringLiteral("libzip"), QString::fromLatin1(zip_libzip_version()), QStringLiteral("BSD-3-Clause"),
         QStringLiteral("чтение .xlsx")},
        {QStringLiteral("FreeXL"), QString::fromLatin1(freexl_version()),
         QStringLiteral("MPL-1.1, GPL-2.0+ или LGPL-2.1+ (на выбор)"), QStringLiteral("чтение .xls")},
        {QStringLiteral("cpp-httplib"), QStringLiteral(VESOTREK_HTTPLIB_VERSION), QStringLiteral("MIT"),
         QStringLiteral("только имитатор весов")},
    };
}

QString programLicenceName()
{
    return QStringLiteral("MIT");
}
