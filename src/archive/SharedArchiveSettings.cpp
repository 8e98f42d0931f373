/*
 * Reads and writes the shared archive's server and site in the section kSection of the settings
 * file in the archive folder. A read cleans what the file holds: values are trimmed, a bad port
 * falls back to 5432, and an unknown TLS mode leaves the ServerSettings default in place. A write
 * first reads the current values, then saves the new ones and flushes them. Only after a
 * successful flush does it record one audit event for each setting whose text changed.
 */
#include "archive/SharedArchiveSettings.h"

#include "audit/AuditTrail.h"
#include "base/Error.h"

#include <QDir>
#include <QSettings>

#include <tuple>

namespace Archive {

namespace {

const QString kSection = QStringLiteral("Архив");

// Every read and write builds the path the same way, so both always touch the same file beside
// Archive.db.
QString filePath(const QString &archiveFolder)
{
    return QDir(archiveFolder).filePath(QLatin1String(kSettingsFileName));
}

} // namespace

SharedArchiveSettings readSharedArchiveSettings(const QString &archiveFolder)
{
    SharedArchiveSettings result;
    // QSettings reads an absent file or section as empty values, so every field below comes out
    // empty and the port falls back to 5432.
    QSettings ini(filePath(archiveFolder), QSettings::IniFormat);
    ini.beginGroup(kSection);
    Pg::ServerSettings &server = result.server;
    server.host = ini.value(QStringLiteral("Server")).toString().trimmed();
    bool isNumber = false;
    // The value is read as text and then parsed, so "abc", "" or "0" fail the checks below. For
    // example, Port=70000 parses but is out of range and reads as 5432.
    const int port = ini.value(QStringLiteral("Port")).toString().toInt(&isNumber);
    server.port = isNumber && port >= 1 && port <= 65535 ? port : 5432;
    server.database = ini.value(QStringLiteral("Database")).toString().trimmed();
    server.user = ini.value(QStringLiteral("User")).toString().trimmed();
    // Only a mode in Pg::tlsModes() replaces the default; anything else, including an empty key,
    // keeps the ServerSettings default.
    const QString tls = ini.value(QStringLiteral("TlsMode")).toString().trimmed();
    if (Pg::tlsModes().contains(tls))
        server.tlsMode = tls;
    server.service = ini.value(QStringLiteral("Service")).toString().trimmed();
    result.site = ini.value(QStringLiteral("Site")).toString().trimmed();
    return result;
}

void writeSharedArchiveSettings(const QString &archiveFolder, const SharedArchiveSettings &settings)
{
    // The previous values are read before anything is written, because the audit events below
    // compare them with the new ones.
    const SharedArchiveSettings old = readSharedArchiveSettings(archiveFolder);
    // mkpath creates the archive folder when it is missing, so the first save on a fresh
    // workstation can create the file.
    QDir().mkpath(archiveFolder);
    QSettings ini(filePath(archiveFolder), QSettings::IniFormat);
    ini.beginGroup(kSection);
    ini.setValue(QStringLiteral("Server"), settings.server.host);
    ini.setValue(QStringLiteral("Port"), settings.server.port);
    ini.setValue(QStringLiteral("Database"), settings.server.database);
    ini.setValue(QStringLiteral("User"), settings.server.user);
    ini.setValue(QStringLiteral("TlsMode"), settings.server.tlsMode);
    ini.setValue(QStringLiteral("Service"), settings.server.service);
    ini.setValue(QStringLiteral("Site"), settings.site);
    ini.endGroup();
    // sync() flushes to disk now, so status() reports a failure to write the file before any audit
    // event is recorded.
    ini.sync();
    if (ini.status() != QSettings::NoError)
        throw VesotrekError(QStringLiteral("Настройки архива не записаны: %1").arg(filePath(archiveFolder)));
    // One event per setting that changed; there is no password among them to leave out.
    const QList<std::tuple<const char *, QString, QString>> changes{
        {"Server", old.server.host, settings.server.host},
        {"Port", QString::number(old.server.port), QString::number(settings.server.port)},
        {"Database", old.server.database, settings.server.database},
        {"User", old.server.user, settings.server.user},
        {"TlsMode", old.server.tlsMode, settings.server.tlsMode},
        {"Service", old.server.service, settings.server.service},
        {"Site", old.site, settings.site},
    };
    // The port is compared as text, so rewriting the same value records nothing, and an unchanged
    // save records no events at all.
    for (const auto &[name, before, after] : changes)
        if (before != after)
            Audit::record(AuditKind::ArchiveSettings, {{"setting", name}, {"old", before}, {"new", after}});
}

} // namespace Archive
