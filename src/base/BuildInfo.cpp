/*
 * Lists the libraries the program is built with or runs on, each with its version, its licence as
 * Debian states it, its package and its use, and supplies the fixed licence names and the Russian
 * paragraph on how they combine. Versions come from a runtime call where the library offers one,
 * otherwise from header macros seen at compile time. Versions the build passes in default to empty
 * strings.
 */
#include "base/BuildInfo.h"

#include <freexl.h>
#include <openssl/opensslv.h>
#include <simdjson.h>
#include <sqlite3.h>
#include <xlsxwriter.h>
#include <zip.h>
#include <zlib.h>

#include <QtGlobal>

// Two levels so that a macro argument is expanded before # turns it into a string literal; a
// single level would stringify the macro's own name.
#define VESOTREK_STRINGIFY2(x) #x
#define VESOTREK_STRINGIFY(x) VESOTREK_STRINGIFY2(x)

// The simulated scale's HTTP server library is not linked into the program; the build passes the
// version it found.
#ifndef VESOTREK_HTTPLIB_VERSION
#define VESOTREK_HTTPLIB_VERSION ""
#endif
// minizip and bzip2 reach the program through libxlsxwriter and libzip; the build passes the
// versions of their Debian packages (empty elsewhere).
#ifndef VESOTREK_MINIZIP_VERSION
#define VESOTREK_MINIZIP_VERSION ""
#endif
#ifndef VESOTREK_BZIP2_VERSION
// With no value from the build, that library's row shows an empty version.
#define VESOTREK_BZIP2_VERSION ""
#endif

// qVersion, sqlite3_libversion, zip_libzip_version and freexl_version report the library actually
// loaded, while QT_VERSION_STR, OPENSSL_VERSION_STR, SIMDJSON_VERSION, LXW_VERSION and
// ZLIB_VERSION are fixed when this file is compiled; the rows come back in the order written.
QList<UsedLibrary> usedLibraries()
{
    // Qt Charts comes from the same Qt release as Qt's base in Debian; its headers give no
    // version of their own (QT_CHARTS_VERSION_STR is QT_VERSION_STR).
    return {
        {QStringLiteral("Qt (Core, Gui, Widgets, Network, Sql)"), QString::fromLatin1(qVersion()),
         QStringLiteral("LGPL-3 или GPL-2"), QStringLiteral("libqt6core6 и др. (qt6-base)"),
         QStringLiteral("окна, база данных, сеть")},
        {QStringLiteral("Qt Charts"), QStringLiteral(QT_VERSION_STR), QStringLiteral("GPL-3+"),
         QStringLiteral("libqt6charts6"), QStringLiteral("графики статистики")},
        {QStringLiteral("SQLite"), QString::fromLatin1(sqlite3_libversion()),
         QStringLiteral("общественное достояние (public domain)"), QStringLiteral("libsqlite3-0"),
         QStringLiteral("база данных")},
        {QStringLiteral("OpenSSL (libcrypto)"), QStringLiteral(OPENSSL_VERSION_STR), QStringLiteral("Apache-2.0"),
         QStringLiteral("libssl3"), QStringLiteral("подписи журнала действий; нужна libzip и libxlsxwriter")},
        {QStringLiteral("simdjson"), QStringLiteral(VESOTREK_STRINGIFY(SIMDJSON_VERSION)), QStringLiteral("Apache-2.0"),
         QStringLiteral("libsimdjson14"), QStringLiteral("чтение JSON")},
        {QStringLiteral("libxlsxwriter"), QStringLiteral(LXW_VERSION),
         QStringLiteral("BSD-2-Clause (встроенные части: Zlib, MPL-2.0, MIT, public domain)"),
         QStringLiteral("libxlsxwriter4"), QStringLiteral("запись .xlsx")},
        {QStringLiteral("minizip"), QStringLiteral(VESOTREK_MINIZIP_VERSION), QStringLiteral("Zlib"),
         QStringLiteral("libminizip1"), QStringLiteral("упаковка .xlsx (через libxlsxwriter)")},
        {QStringLiteral("libzip"), QString::fromLatin1(zip_libzip_version()), QStringLiteral("BSD-3-Clause"),
         QStringLiteral("libzip4"), QStringLiteral("чтение .xlsx")},
        {QStringLiteral("zlib"), QStringLiteral(ZLIB_VERSION), QStringLiteral("Zlib"), QStringLiteral("zlib1g"),
         QStringLiteral("сжатие (через libzip и minizip)")},
        {QStringLiteral("bzip2"), QStringLiteral(VESOTREK_BZIP2_VERSION), QStringLiteral("BSD-подобная (BSD-variant)"),
         QStringLiteral("libbz2-1.0"), QStringLiteral("сжатие (через libzip)")},
        {QStringLiteral("FreeXL"), QString::fromLatin1(freexl_version()),
         QStringLiteral("MPL-1.1, GPL-2+ или LGPL-2.1+ (на выбор)"), QStringLiteral("libfreexl1"),
         QStringLiteral("чтение .xls")},
        {QStringLiteral("cpp-httplib"), QStringLiteral(VESOTREK_HTTPLIB_VERSION), QStringLiteral("Expat (MIT)"),
         QStringLiteral("libcpp-httplib0.11"), QStringLiteral("только имитатор весов (пакет vesotrek-scale-sim)")},
    };
}

QString programLicenceName()
{
    // Fixed name; distributedLicenceName() gives the licence of the linked whole.
    return QStringLiteral("MIT");
}

QString distributedLicenceName()
{
    // Fixed name, the one licenceCombinationText() arrives at.
    return QStringLiteral("GPL-3");
}

QString licenceCombinationText()
{
    // A fixed paragraph naming the same two licences as the functions above; changing either name
    // means changing this text with it.
    return QStringLiteral(
        "Исходный код программы распространяется по лицензии MIT. Программа vesotrek компонуется с Qt Charts, "
        "которую Debian поставляет под GPL-3+, поэтому исполняемый файл vesotrek вместе с библиотеками — "
        "совместное произведение, которое распространяется на условиях GPL-3. Остальные библиотеки выпущены "
        "под лицензиями, совместимыми с GPL-3 (Qt — по LGPL-3, FreeXL — по GPL-2+ или LGPL-2.1+). "
        "Программа командной строки vesotrek-cli и помощник чтения .xls с Qt Charts не компонуются.");
}
