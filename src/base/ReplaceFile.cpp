#include "base/ReplaceFile.h"

#include "base/Error.h"

#include <QAtomicInteger>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {

QString systemError(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// A temporary file left by a writer that was killed (".NAME.PID-N.part", its process gone) is
// removed on the next write to that folder; parts of running programs are left alone.
void removeStaleParts(const QDir &folder)
{
    static const QRegularExpression ownPart(QStringLiteral("^\\..+\\.(\\d+)-\\d+\\.part$"));
    const QStringList names =
        folder.entryList({QStringLiteral(".*.part")}, QDir::Files | QDir::Hidden | QDir::NoSymLinks);
    for (const QString &name : names) {
        const QRegularExpressionMatch match = ownPart.match(name);
        if (!match.hasMatch())
            continue;
        bool ok = false;
        const qint64 pid = match.captured(1).toLongLong(&ok);
        if (!ok || pid <= 0 || pid == QCoreApplication::applicationPid())
            continue;
#ifdef Q_OS_UNIX
        if (::kill(pid_t(pid), 0) == 0 || errno != ESRCH)
            continue; // alive, or not ours to ask about
#else
        continue;
#endif
        QFile::remove(folder.filePath(name));
    }
}

} // namespace

ReplaceFile::ReplaceFile(QString targetPath) : m_target(std::move(targetPath))
{
    const QFileInfo target(m_target);
    removeStaleParts(target.dir());
    // A hidden name beside the target, unique in the folder: same file system, so the rename is
    // atomic. Created new (never an existing file), with the usual permissions.
    static QAtomicInteger<quint32> counter;
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QString name = QStringLiteral(".%1.%2-%3.part")
                                 .arg(target.fileName())
                                 .arg(QCoreApplication::applicationPid())
                                 .arg(counter.fetchAndAddRelaxed(1));
        const QString candidate = target.dir().filePath(name);
        QFile file(candidate);
        if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
            m_temp = candidate;
            return;
        }
        if (file.exists())
            continue;
        throw VesotrekError(QStringLiteral("Не удалось создать файл в папке ")
                            + QDir::toNativeSeparators(target.absolutePath()) + QStringLiteral(": ")
                            + file.errorString());
    }
    throw VesotrekError(QStringLiteral("Не удалось создать файл в папке ")
                        + QDir::toNativeSeparators(target.absolutePath()));
}

ReplaceFile::~ReplaceFile()
{
    if (!m_done)
        discard();
}

void ReplaceFile::commit()
{
    if (m_done)
        return;
    const QByteArray temp = QFile::encodeName(m_temp);
    const QByteArray target = QFile::encodeName(m_target);
    // The data reach the disk before the name does: a crash after the rename never shows a
    // complete name over incomplete data.
    const int fd = ::open(temp.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0 || ::fsync(fd) != 0) {
        const int error = errno;
        if (fd >= 0)
            ::close(fd);
        discard();
        throw VesotrekError(QStringLiteral("Не удалось записать файл ") + QDir::toNativeSeparators(m_target)
                            + QStringLiteral(": ") + systemError(error));
    }
    ::close(fd);
    if (std::rename(temp.constData(), target.constData()) != 0) {
        const int error = errno;
        discard();
        throw VesotrekError(QStringLiteral("Не удалось сохранить файл ") + QDir::toNativeSeparators(m_target)
                            + QStringLiteral(": ") + systemError(error));
    }
    m_done = true;
}

void ReplaceFile::discard()
{
    if (m_done)
        return;
    m_done = true;
    if (!m_temp.isEmpty())
        QFile::remove(m_temp);
}
