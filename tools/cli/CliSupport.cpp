#include "Cli.h"

#include "audit/AuditTrail.h"
#include "base/AppContext.h"
#include "base/DataFolder.h"
#include "base/Error.h"
#include "db/Database.h"
#include "db/Workspace.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstdio>
#include <filesystem>

#ifdef Q_OS_WIN
#include <io.h>
#define isatty _isatty
#define fileno _fileno
#else
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#endif

namespace Out {

QString oneLine(QString text)
{
    text.replace(QLatin1String("\r\n"), QLatin1String(" "));
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    text.replace(QLatin1Char('\r'), QLatin1Char(' '));
    return text.trimmed();
}

void line(const QString &text)
{
    const QByteArray bytes = text.toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    std::fflush(stdout);
}

void note(const CliOptions &options, const QString &text)
{
    if (options.quiet)
        return;
    const QByteArray bytes = oneLine(text).toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stderr);
}

void error(const QString &text)
{
    const QByteArray bytes = "vesotrek-cli: " + oneLine(text).toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stderr);
}

// A plain table: columns as wide as their widest cell, the last one unpadded.
void table(const QList<QStringList> &rows)
{
    QList<qsizetype> widths;
    for (const QStringList &row : rows)
        for (qsizetype c = 0; c < row.size(); ++c) {
            if (widths.size() <= c)
                widths.append(0);
            widths[c] = qMax(widths[c], row[c].size());
        }
    for (const QStringList &row : rows) {
        QString text;
        for (qsizetype c = 0; c < row.size(); ++c)
            text += c + 1 < row.size() ? row[c].leftJustified(widths[c] + 2) : row[c];
        line(text);
    }
}

} // namespace Out

// --- progress --------------------------------------------------------------------------------

TerminalProgress::TerminalProgress(bool quiet) : m_enabled(!quiet && isatty(fileno(stderr))) {}

TerminalProgress::~TerminalProgress()
{
    if (m_shown)
        std::fputc('\n', stderr);
}

void TerminalProgress::showProgress(int total, const QString &text, bool determinate)
{
    m_total = total;
    m_done = 0;
    m_text = text;
    m_determinate = determinate;
    draw(true);
}

void TerminalProgress::stepProgress()
{
    ++m_done;
    draw(false);
}

void TerminalProgress::hideProgressLater()
{
    if (!m_enabled || !m_shown)
        return;
    std::fputs("\r\033[K", stderr);
    std::fflush(stderr);
    m_shown = false;
}

void TerminalProgress::keepAlive()
{
    draw(false);
}

void TerminalProgress::draw(bool force)
{
    if (!m_enabled)
        return;
    if (!force && m_lastDraw.isValid() && m_lastDraw.elapsed() < 200)
        return;
    m_lastDraw.start();
    QString text = m_text;
    if (m_determinate && m_total > 0)
        text += QStringLiteral(" %1%").arg(qMin(100, int(qint64(m_done) * 100 / m_total)));
    else
        text += QLatin1Char(' ') + QLatin1Char("|/-\\"[m_spin++ % 4]);
    const QByteArray bytes = "\r\033[K" + text.toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stderr);
    std::fflush(stderr);
    m_shown = true;
}

// --- session ---------------------------------------------------------------------------------

namespace {

QString withSeparator(QString folder)
{
    folder = QDir::toNativeSeparators(QDir::cleanPath(QDir(folder).absolutePath()));
    if (!folder.endsWith(QDir::separator()))
        folder += QDir::separator();
    return folder;
}

// A folder given by --data-dir may be another mode's folder, whose window takes its own mode's
// lock there. The locks of the other modes that exist in the folder are taken too (none is
// created), so the tool never works beside a window of any mode in the same folder. Gives the
// name of a lock that another process holds, or an empty text.
QString takeOtherModesLocks(const QString &folder, WorkMode own, QList<int> &held)
{
#ifdef Q_OS_WIN
    Q_UNUSED(folder);
    Q_UNUSED(own);
    Q_UNUSED(held);
#else
    for (int n = 0; n <= 6; ++n) {
        if (n == workModeNumber(own))
            continue;
        const QString name = QLatin1String(workModeInfo(static_cast<WorkMode>(n)).instanceName);
        const QByteArray path = QFile::encodeName(folder + name + QStringLiteral(".lock"));
        const int fd = ::open(path.constData(), O_RDWR | O_CLOEXEC);
        if (fd < 0)
            continue;
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            const bool busy = errno == EWOULDBLOCK;
            ::close(fd);
            if (busy)
                return name;
            continue;
        }
        held.append(fd);
    }
#endif
    return QString();
}

} // namespace

void openAuditTrail(const CliOptions &options, WorkMode mode)
{
    // A run records what it does as the window would; a trail that cannot be opened does not
    // stop the job, but the job's log says so.
    try {
        Audit::openWorkstationTrail(workModeNumber(mode));
        if (Audit::trail())
            Audit::trail()->setReason(options.reason);
    } catch (const VesotrekError &error) {
        Out::error(QStringLiteral("audit trail: %1 (this run's actions are not recorded)").arg(error.text()));
    }
}

Session::Session(const CliOptions &options, WorkMode defaultMode)
    : m_mode(options.mode ? static_cast<WorkMode>(*options.mode) : defaultMode)
{
    const WorkModeInfo &info = workModeInfo(m_mode);
    if (!options.dataDir.isEmpty()) {
        // A mistyped folder must not quietly become a fresh, empty one.
        if (!QFileInfo(options.dataDir).isDir())
            throw CliError(ExitUsage, QStringLiteral("--data-dir: no such folder: %1").arg(options.dataDir));
        m_folder = withSeparator(options.dataDir);
    } else {
        m_folder = dataFolderFor(m_mode);
        if (!ensureDataFolder(m_folder))
            throw CliError(ExitFailed, QStringLiteral("cannot create the data folder %1").arg(m_folder));
    }
    if (m_lock.isAlreadyRunning(m_folder, QLatin1String(info.instanceName)))
        throw CliError(ExitLocked, QStringLiteral("the data folder %1 is in use by Vesotrek (work mode %2, %3): the "
                                                  "window or another run holds it; try again when it has finished")
                                       .arg(m_folder)
                                       .arg(workModeNumber(m_mode))
                                       .arg(QLatin1String(info.instanceName)));
    if (!options.dataDir.isEmpty()) {
        const QString other = takeOtherModesLocks(m_folder, m_mode, m_otherLocks);
        if (!other.isEmpty())
            throw CliError(ExitLocked, QStringLiteral("the data folder %1 is in use by Vesotrek (%2): the window or "
                                                      "another run holds it; try again when it has finished")
                                           .arg(m_folder, other));
    }
    // A run of this tool is one step of a job that goes on in the next run ("download" tonight,
    // "report" and "export" right after it): the journal one run imported stays for the next.
    try {
        const Db::StartupDatabase database = openWorkspace(m_mode, m_folder, WorkspaceStart::Continue);
        if (!database.backup.isEmpty())
            Out::note(options,
                      QStringLiteral("the database of another version was moved aside to %1").arg(database.backup));
    } catch (const VesotrekError &error) {
        throw CliError(ExitFailed, QStringLiteral("database of %1: %2").arg(m_folder, error.text()));
    }
    openAuditTrail(options, m_mode);
    appContext().startupDone = true;
}

Session::~Session()
{
    Audit::closeTrail();
    Db::closeMainConnection();
    appContext().settings.reset();
#ifndef Q_OS_WIN
    for (const int fd : std::as_const(m_otherLocks))
        ::close(fd);
#endif
}

QSqlDatabase Session::db() const
{
    return Db::mainConnection();
}

// --- files for the user ------------------------------------------------------------------------

void writeUserFile(const QString &command, const QString &path, const std::function<void(const QString &)> &writer)
{
    const QFileInfo target(path);
    if (!target.absoluteDir().exists())
        throw CliError(ExitFailed, QStringLiteral("%1: no such folder: %2").arg(command, target.absolutePath()));
    if (target.isDir())
        throw CliError(ExitFailed, QStringLiteral("%1: %2 is a folder").arg(command, target.absoluteFilePath()));
    const QString temporary = target.absoluteDir().filePath(
        QStringLiteral(".%1.%2.part").arg(target.fileName()).arg(QCoreApplication::applicationPid()));
    // A leftover of a run that was killed is of no use to anyone.
    QFile::remove(temporary);
    {
        QFile probe(temporary);
        if (!probe.open(QIODevice::WriteOnly))
            throw CliError(ExitFailed, QStringLiteral("%1: cannot write in %2: %3")
                                           .arg(command, target.absolutePath(), probe.errorString()));
    }
    try {
        writer(temporary);
    } catch (...) {
        QFile::remove(temporary);
        throw;
    }
    std::error_code failure;
    std::filesystem::rename(QFile::encodeName(temporary).toStdString(),
                            QFile::encodeName(target.absoluteFilePath()).toStdString(), failure);
    if (failure) {
        QFile::remove(temporary);
        throw CliError(ExitFailed,
                       QStringLiteral("%1: cannot replace %2: %3")
                           .arg(command, target.absoluteFilePath(), QString::fromLocal8Bit(failure.message().c_str())));
    }
}
