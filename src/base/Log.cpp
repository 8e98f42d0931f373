/*
 * Keeps the log folder and the upload-logging switch in one mutex-guarded state and derives both
 * log paths from it. Each write formats a line with the current time and appends it by opening the
 * file anew. Until configure sets a folder, the paths are empty and lines are dropped.
 */
#include "base/Log.h"

#include "base/Clock.h"
#include "base/UserTime.h"

#include <QFile>
#include <QMutex>
#include <QStringEncoder>

namespace {
struct LogState {
    QMutex mutex;
    // Must end with a separator, since the file names are appended to it directly.
    QString folder;
    bool uploadEnabled = true;
};
LogState &state()
{
    // A function-local static is made once, on first use, even when several threads call at the
    // same time.
    static LogState s;
    return s;
}

void appendLine(const QString &path, const QString &message)
{
    if (path.isEmpty())
        return;
    QFile file(path);
    // A file that cannot be opened loses the line without a report.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append))
        return;
    file.write(Log::formatLine(Clock::now(), message));
}

void truncate(const QString &path)
{
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.close();
}
} // namespace

void Log::configure(const QString &dataFolder, bool uploadLogEnabled)
{
    QMutexLocker lock(&state().mutex);
    state().folder = dataFolder;
    state().uploadEnabled = uploadLogEnabled;
}

QString Log::uploadLogPath()
{
    QMutexLocker lock(&state().mutex);
    // An empty folder gives an empty path, which appendLine treats as nothing to write.
    return state().folder.isEmpty() ? QString() : state().folder + QStringLiteral("Log.txt");
}

QString Log::searchLogPath()
{
    QMutexLocker lock(&state().mutex);
    return state().folder.isEmpty() ? QString() : state().folder + QStringLiteral("tLog.txt");
}

QByteArray Log::formatLine(const QDateTime &when, const QString &message)
{
    const QString line = UserTime::dateTimeText(when) + QLatin1Char(' ') + message + QStringLiteral("\r\n");
    // The locale's own encoding: UTF-8 on Linux, the ANSI code page on Windows.
    QStringEncoder encoder(QStringEncoder::System);
    return encoder.encode(line);
}

void Log::truncateBoth()
{
    truncate(uploadLogPath());
    truncate(searchLogPath());
}

void WriteLog(const QString &message)
{
    // The switch is read under the lock, and the lock is released before appendLine, because
    // uploadLogPath takes the same non-recursive mutex again.
    bool enabled;
    {
        QMutexLocker lock(&state().mutex);
        enabled = state().uploadEnabled;
    }
    if (enabled)
        appendLine(Log::uploadLogPath(), message);
}

void WriteSearchLog(const QString &message)
{
    // The search log ignores the upload switch and is written whenever a folder is configured.
    appendLine(Log::searchLogPath(), message);
}
