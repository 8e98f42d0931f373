/*
 * Takes a lock by name that the operating system drops when the process ends. On Windows it is a
 * named mutex; elsewhere it is an exclusive flock on "<folder><name>.lock". The handle or
 * descriptor stays open in the object until its destructor closes it.
 */
#include "base/InstanceLock.h"

#include <QFile>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#endif

InstanceLock::~InstanceLock()
{
#ifdef Q_OS_WIN
    if (m_handle)
        CloseHandle(m_handle);
#else
    if (m_fd >= 0)
        ::close(m_fd);
#endif
}

bool InstanceLock::isAlreadyRunning(const QString &folder, const QString &instanceName)
{
#ifdef Q_OS_WIN
    Q_UNUSED(folder);
    const std::wstring name = instanceName.toStdWString();
    // An existing mutex of this name means another instance holds it; the folder plays no part
    // here.
    if (HANDLE existing = OpenMutexW(MUTEX_ALL_ACCESS, FALSE, name.c_str())) {
        CloseHandle(existing);
        return true;
    }
    m_handle = CreateMutexW(nullptr, FALSE, name.c_str());
    return false;
#else
    const QByteArray path = QFile::encodeName(folder + instanceName + QStringLiteral(".lock"));
    const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0)
        return false; // a folder we cannot write to cannot hold a second instance either
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        // LOCK_NB fails at once instead of waiting; only EWOULDBLOCK counts as another holder, and
        // any other error reports not running.
        const bool held = errno == EWOULDBLOCK;
        ::close(fd);
        return held;
    }
    // A repeated call replaces the descriptor held before.
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = fd;
    return false;
#endif
}
