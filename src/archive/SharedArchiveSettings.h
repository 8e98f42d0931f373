#pragma once

#include "db/PgConnection.h"

#include <QString>

// Where the shared archive is: the section [Архив] of "Settings.ini" in the workstation's archive
// folder (beside Archive.db, so every work mode that imports journals sends to the same server).
// No server set means the embedded archive alone, as on a workstation of its own. There is no
// password key: libpq takes it from ~/.pgpass (or PGPASSFILE) or from a service file.
namespace Archive {

inline constexpr const char *kSettingsFileName = "Settings.ini";

struct SharedArchiveSettings {
    Pg::ServerSettings server;
    QString site; // this workstation's site (a shop, an office), recorded with every load

    bool isShared() const { return server.isSet(); }
};

// Reads the section; an absent file or section gives the embedded archive alone. A port that is
// not a number in 1…65535 reads as 5432, a TLS mode libpq does not know as "require".
SharedArchiveSettings readSharedArchiveSettings(const QString &archiveFolder);
// Writes the section (the file is created when missing). Throws VesotrekError when it cannot be
// written.
void writeSharedArchiveSettings(const QString &archiveFolder, const SharedArchiveSettings &settings);

} // namespace Archive
