#include "db/Workspace.h"

#include "base/AppContext.h"
#include "base/AppSettings.h"
#include "base/Log.h"

namespace {

// The window's database start-up without its emptying of the journal. A file of another schema
// version is rebuilt exactly as the window rebuilds it (moved aside when it holds data), and the
// rebuild starts empty anyway.
Db::StartupDatabase openKeepingJournal(const QString &folder)
{
    Db::CreateDatabase(folder);
    {
        const QSqlDatabase db = Db::openMainConnection(folder);
        if (Db::readSchemaVersion(db) == QLatin1String(Db::kSchemaVersion))
            return {};
    }
    Db::closeMainConnection();
    return Db::connectAndCheck(folder);
}

} // namespace

Db::StartupDatabase openWorkspace(WorkMode mode, const QString &folder, WorkspaceStart start)
{
    AppContext &ctx = appContext();
    ctx.mode = mode;
    ctx.dataFolder = folder;
    ctx.settings = std::make_unique<AppSettings>(ctx.dataFile(QStringLiteral("Settings.ini")));
    ctx.refreshPeriod = ctx.settings->refreshPeriod();
    ctx.enableLog = ctx.settings->enableLogReadOrInitialise() != 0;
    Log::configure(folder, ctx.enableLog);
    if (start == WorkspaceStart::Continue)
        return openKeepingJournal(folder);
    // Both logs start empty, whatever the switch says.
    Log::truncateBoth();
    return Db::openAtStartup(folder);
}
