#pragma once

#include "base/WorkMode.h"

#include <QString>

// The per-mode working folder: <LocalAppData>/Lintor/Vesotrek/<mode folder>/. Each level is
// created when missing. The returned path ends with the platform's separator, so a file of the
// folder is named by appending a bare file name.
QString localAppDataRoot();
QString dataFolderFor(WorkMode mode);
// The workstation's archive folder beside the modes' folders: <LocalAppData>/Lintor/Vesotrek/Archive/.
// The modes that import journals share it; it is not created here.
QString archiveFolder();
// The workstation's private keys (the audit trail's signing key): <LocalAppData>/Lintor/Vesotrek/Keys/.
// Not created here; whoever makes a key there makes the folder owner-only.
QString keysFolder();
// Where the audit trail's signed checkpoints are written for the user to print or keep elsewhere:
// <LocalAppData>/Lintor/Vesotrek/Archive/Checkpoints/. Not created here.
QString checkpointsFolder();
bool ensureDataFolder(const QString &folder);
