/*
 * Test helpers that tests share: a scoped override of LocalAppData that puts back the previous
 * value, paths of test fixtures, the peak memory read from /proc, a forked runner that holds a
 * piece of work to a processor and address-space limit and pipes its text back, and table rows
 * rendered as text. A static initializer here points the .xls reader at the built helper while the
 * program's statics are set up.
 */
#include "TestSupport.h"

#include "base/DataFolder.h"
#include "sheet/XlsReader.h"

#include <QFile>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QVariant>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

namespace {
// Test executables do not live beside the program: point the .xls reading at the built helper.
const bool xlsHelperSet = [] {
    // The lambda runs once during static initialization, so the helper path is already set when
    // any test reads an .xls file.
    XlsReader::setHelperPath(QStringLiteral(VESOTREK_XLS_READER_PATH));
    return true;
}();
} // namespace

// Both the old value and whether it was set are kept, because an unset variable and an empty one
// differ. m_dir is declared first, so its path already exists when the body runs.
TempAppData::TempAppData()
    : m_previous(qgetenv("LocalAppData")), m_hadPrevious(qEnvironmentVariableIsSet("LocalAppData"))
{
    qputenv("LocalAppData", QFile::encodeName(m_dir.path()));
}

// Puts back exactly the state that was found: a variable that was unset is unset again rather than
// left empty.
TempAppData::~TempAppData()
{
    if (m_hadPrevious)
        qputenv("LocalAppData", m_previous);
    else
        qunsetenv("LocalAppData");
}

// The int is cast to WorkMode with no range check, so it must be one of that enum's values.
QString TempAppData::dataFolder(int mode) const
{
    return dataFolderFor(static_cast<WorkMode>(mode));
}

QString fixturePath(const QString &name)
{
    return QStringLiteral(VESOTREK_TEST_FIXTURES "/") + name;
}

qint64 peakMemoryKb()
{
    // A status line reads like "VmHWM:   12345 kB". mid(6) drops the key, trimming and splitting
    // keep "12345", and that is returned. A file that cannot be opened or has no such line gives
    // -1.
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

BoundedRun runBounded(const std::function<QString()> &work, int cpuSeconds, qint64 memoryBytes)
{
    int channel[2];
    if (pipe(channel) != 0)
        return {false, QStringLiteral("no pipe")};
    const pid_t child = fork();
    if (child < 0)
        return {false, QStringLiteral("no fork")};
    if (child == 0) {
        ::close(channel[0]);
        // The soft and hard limits are equal, so the child gets SIGXCPU when the limit is reached.
        // The parent counts both SIGXCPU and SIGKILL as the processor limit.
        const rlimit cpu{rlim_t(cpuSeconds), rlim_t(cpuSeconds)};
        setrlimit(RLIMIT_CPU, &cpu);
#if !defined(__SANITIZE_ADDRESS__) && !(defined(__has_feature) && __has_feature(address_sanitizer))
        const rlimit memory{rlim_t(memoryBytes), rlim_t(memoryBytes)};
        // Going over the address-space limit makes allocations fail, which surfaces as
        // std::bad_alloc and exit code 2.
        setrlimit(RLIMIT_AS, &memory);
#else
        Q_UNUSED(memoryBytes);
#endif
        QByteArray out;
        int code = 0;
        try {
            out = work().toUtf8();
        } catch (const std::bad_alloc &) {
            out = "out of memory";
            code = 2;
        } catch (...) {
            out = "an exception";
            code = 3;
        }
        // write may take only part of the buffer, so it loops until everything is sent or a write
        // fails.
        for (qsizetype at = 0; at < out.size();) {
            const ssize_t n = ::write(channel[1], out.constData() + at, size_t(out.size() - at));
            if (n <= 0)
                break;
            at += n;
        }
        // _exit skips the atexit handlers and static destructors the child inherited from the
        // parent process.
        _exit(code);
    }
    ::close(channel[1]);
    QByteArray text;
    char buffer[4096];
    // The pipe is drained before waitpid, so a child writing more than the pipe holds is not left
    // blocked while the parent waits on it.
    for (ssize_t n; (n = ::read(channel[0], buffer, sizeof buffer)) > 0;)
        text.append(buffer, n);
    ::close(channel[0]);
    int status = 0;
    waitpid(child, &status, 0);
    // A child killed by a signal never finished. Its partial text is dropped and the signal number
    // is reported instead.
    if (WIFSIGNALED(status))
        return {false, QStringLiteral("ended by signal %1%2")
                           .arg(WTERMSIG(status))
                           .arg(WTERMSIG(status) == SIGXCPU || WTERMSIG(status) == SIGKILL ? " (processor limit)" : "")};
    // A nonzero exit passes on the child's text, for example "out of memory" for code 2.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return {false, QString::fromUtf8(text)};
    return {true, QString::fromUtf8(text)};
}

QStringList tableRowTexts(const QSqlDatabase &db, const QString &table, const QString &columns)
{
    QStringList out;
    QSqlQuery q(db);
    // table and columns are inserted as text, not bound, so they must be plain SQL names or
    // expressions. On failure the query stays inactive and the list comes back empty. A row with
    // id 1 and a null name gives "1|<null>".
    if (!q.exec(QStringLiteral("SELECT %1 FROM %2 ORDER BY id").arg(columns, table)))
        qWarning("%s", qPrintable(q.lastError().text()));
    while (q.next()) {
        QStringList cells;
        for (int i = 0; i < q.record().count(); ++i)
            cells << (q.value(i).isNull() ? QStringLiteral("<null>") : q.value(i).toString());
        out << cells.join(QLatin1Char('|'));
    }
    return out;
}
