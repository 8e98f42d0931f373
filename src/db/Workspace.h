#pragma once

#include "base/WorkMode.h"
#include "db/Database.h"

#include <QString>

// How a run takes over what the last run of its mode left. The window starts afresh: both logs
// and the journal and report tables are emptied, and a damaged database file is moved aside and
// rebuilt. A command-line run goes on with the job of the run before it ("report" right after
// "download"), so the journal and the logs are kept; a file of another schema version is rebuilt
// as the window rebuilds it.
enum class WorkspaceStart { Fresh, Continue };

// Opens a work mode's data in a folder that exists (and whose instance lock the caller holds):
// the mode and the folder go into the program's context, the folder's "Settings.ini" is read
// ("EnableLog" written when absent), the logs are set up, and the database is created where
// missing, checked and opened as the main connection. What start-up found in the database file
// comes back. Throws Db::DatabaseUnavailable for a file that cannot be used now, and
// VesotrekError when the database cannot be opened or created.
Db::StartupDatabase openWorkspace(WorkMode mode, const QString &folder, WorkspaceStart start);
