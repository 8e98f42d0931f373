#pragma once

#include <QString>

// One process per work mode. The lock is held by the operating system for the life of the
// process and released when it dies, however it dies, so a stale lock never blocks a start.
class InstanceLock
{
public:
    InstanceLock() = default;
    ~InstanceLock();
    InstanceLock(const InstanceLock &) = delete;
    InstanceLock &operator=(const InstanceLock &) = delete;

    // True when another process holds the lock of this name in this folder; otherwise the lock
    // is taken and kept until this object is destroyed or the process ends.
    bool isAlreadyRunning(const QString &folder, const QString &instanceName);

private:
#ifdef Q_OS_WIN
    void *m_handle = nullptr;
#else
    int m_fd = -1;
#endif
};
