#pragma once

#include "archive/JournalArchive.h"

#include <memory>

// The workstation's own archive: "Archive.db" (SQLite, WAL) in archiveFolder(), shared by the
// work modes that import journals.
namespace Archive {

inline constexpr const char *kArchiveFileName = "Archive.db";

// What opening found in the file and did about it.
struct EmbeddedOpening {
    std::unique_ptr<JournalArchive> archive;
    QString backup; // a damaged file was moved aside here and a new archive begun; empty otherwise

    // The message for the user once the window is up; empty when there is nothing to tell.
    QString userMessage() const;
};

// Opens (creating the folder and the file when missing) the archive in `folder` (ends with the
// separator). A file that is not a database, or is damaged, is moved aside as
// "Archive.db.<yyyyMMdd-HHmmss>.bak" and a new one begun; a file another program holds locked,
// or that the disk cannot read, is left untouched: ArchiveUnavailable names it.
EmbeddedOpening openEmbeddedArchive(const QString &folder);

} // namespace Archive
