#pragma once

#include "base/InstanceLock.h"
#include "base/Progress.h"
#include "base/WorkMode.h"

#include <QElapsedTimer>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

// What a run ends with; the shell and the timers that start the tool read these.
enum ExitCode : int {
    ExitDone = 0,
    ExitSomeScalesFailed = 1,
    ExitUsage = 2,
    ExitLocked = 3,
    ExitFailed = 4,
};

// Ends the command with its exit code and one line for standard error.
class CliError : public std::exception
{
public:
    CliError(ExitCode code, QString message) : m_code(code), m_message(std::move(message)) {}
    ExitCode code() const { return m_code; }
    const QString &message() const { return m_message; }
    const char *what() const noexcept override { return "vesotrek-cli error"; }

private:
    ExitCode m_code;
    QString m_message;
};

// The options every command shares, read before the command runs.
struct CliOptions {
    QString command;         // "scales", "download", ...
    QStringList arguments;   // what follows the command
    std::optional<int> mode; // --mode
    QString dataDir;         // --data-dir
    bool json = false;
    bool quiet = false;
    // Command options; empty when not given.
    QString from, to, scales, name, output, port;
    QString reason;              // --reason: the user's words, kept with every event recorded
    QString at;                  // audit scale: --at
    QStringList checkpointFiles; // audit verify: --checkpoint
    QString goods, by;           // archive: goods codes; the grouping of the statistics
    bool failedFirst = false;
};

// Output: results on standard output, errors and notes on standard error, each one line.
namespace Out {
void line(const QString &text);                            // a result line on standard output
void note(const CliOptions &options, const QString &text); // standard error, unless --quiet
void error(const QString &text);                           // "vesotrek-cli: " + text on standard error
QString oneLine(QString text);                             // line breaks of a message folded into blanks
void table(const QList<QStringList> &rows);                // aligned columns on standard output
} // namespace Out

// Progress on standard error while it is a terminal (a cron mail or a journal gets none): the
// step text and a count, redrawn a few times a second at most.
class TerminalProgress : public Progress
{
public:
    explicit TerminalProgress(bool quiet);
    ~TerminalProgress() override;
    void showProgress(int total, const QString &text, bool determinate) override;
    void stepProgress() override;
    void hideProgressLater() override;
    void keepAlive() override;

private:
    void draw(bool force);
    bool m_enabled = false;
    bool m_shown = false;
    int m_total = 0;
    int m_done = 0;
    bool m_determinate = false;
    int m_spin = 0;
    QString m_text;
    QElapsedTimer m_lastDraw;
};

// The work of one run: the data folder of the mode (or the one given), the mode's
// single-instance lock, the settings and logs, and the database opened as the window opens it,
// except that the journal is kept (see openSession).
class Session
{
public:
    Session(const CliOptions &options, WorkMode defaultMode);
    ~Session();
    WorkMode mode() const { return m_mode; }
    const QString &folder() const { return m_folder; }
    QSqlDatabase db() const;

private:
    WorkMode m_mode;
    QString m_folder;
    InstanceLock m_lock;
    QList<int> m_otherLocks; // other modes' locks in a folder given by --data-dir
};

// Opens the workstation's audit trail for the run (a note on standard error when it cannot).
void openAuditTrail(const CliOptions &options, WorkMode mode);

// The commands; each returns its exit code or throws CliError.
int runScales(const CliOptions &options);
int runDownload(const CliOptions &options);
int runImport(const CliOptions &options);
int runReport(const CliOptions &options);
int runExport(const CliOptions &options);
int runUpload(const CliOptions &options);
int runStatus(const CliOptions &options);
int runAudit(const CliOptions &options);
int runArchive(const CliOptions &options);

namespace Archive {
class Append;
}
// The workstation's archive for an import of this run (opened, and purged at the first start of a
// day); a locked or unreadable archive ends the run before anything is imported.
std::unique_ptr<Archive::Append> openArchiveForImport(const CliOptions &options, const Session &session,
                                                      Progress &progress);
// One line on what the import's append did, when it did more than add rows.
void noteAppend(const CliOptions &options, const QString &command, const Archive::Append &append);

// Writes a file for the user under a temporary name beside it and renames it into place once it
// is whole, so a run that fails half-way leaves the file that was there before.
void writeUserFile(const QString &command, const QString &path, const std::function<void(const QString &)> &writer);
