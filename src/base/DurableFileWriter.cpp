#include "base/DurableFileWriter.h"

#include "base/Error.h"
#include "base/ReplaceFile.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include <utility>

namespace {

QString errnoText()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

bool writeAll(int fd, const char *data, size_t size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= size_t(n);
    }
    return true;
}

} // namespace

DurableFileWriter::DurableFileWriter(const QString &path)
    : m_targetPath(path), m_buffers(kBuffersOnTheWay), m_writer([this] { writeHandedOver(); }),
      m_syncer([this] { syncWhileWriting(); })
{
}

DurableFileWriter::~DurableFileWriter()
{
    m_buffers.finish();
    if (m_writer.joinable()) // finish() joined it already
        m_writer.join();
    endWriting();
    if (m_out >= 0)
        ::close(m_out);
}

void DurableFileWriter::write(std::string &bytes)
{
    // The temporary file is made here, on the caller's thread, so that a folder where nothing
    // can be created fails at the first hand-over.
    if (!m_target) {
        m_target = std::make_unique<ReplaceFile>(m_targetPath);
        m_tempPath = QFile::encodeName(m_target->tempPath());
    }
    // Handed over first, then a buffer given back is taken: while the writer is behind, the
    // caller waits instead of making one more buffer.
    auto full = std::make_unique<std::string>();
    full->swap(bytes);
    const size_t capacity = full->capacity();
    if (!m_buffers.push(std::move(full)))
        throwFailure();
    bytes.swap(*m_buffers.spare());
    if (bytes.capacity() == 0)
        bytes.reserve(capacity);
}

void DurableFileWriter::finish()
{
    m_buffers.finish();
    m_writer.join();
    endWriting(); // no flush of the syncing thread runs on a file being closed
    throwFailure();
    if (!m_target)
        m_target = std::make_unique<ReplaceFile>(m_targetPath); // nothing was written: an empty file
    if (m_out >= 0 && ::close(std::exchange(m_out, -1)) != 0)
        throw VesotrekError(QStringLiteral("Не удалось записать файл %1: %2").arg(m_targetPath, errnoText()));
    m_target->commit();
}

void DurableFileWriter::writeHandedOver()
{
    bool failed = false;
    while (std::unique_ptr<std::string> buffer = m_buffers.next()) {
        if (!failed) {
            const QString error = appendToFile(*buffer);
            if (!error.isEmpty()) {
                fail(error);
                failed = true;
            }
        }
        buffer->clear();
        m_buffers.giveBack(std::move(buffer));
    }
}

QString DurableFileWriter::appendToFile(const std::string &bytes)
{
    if (m_out < 0) {
        m_out = ::open(m_tempPath.constData(), O_WRONLY | O_TRUNC | O_CLOEXEC);
        if (m_out < 0)
            return QStringLiteral("Не удалось открыть файл %1: %2").arg(m_targetPath, errnoText());
    }
    if (!writeAll(m_out, bytes.data(), bytes.size()))
        return QStringLiteral("Не удалось записать файл %1: %2").arg(m_targetPath, errnoText());
#ifdef Q_OS_LINUX
    // The disk starts taking the bytes now, while the next ones are made, so the flush that
    // makes the file durable before it is put in place has little left to wait for.
    ::sync_file_range(m_out, m_written, qint64(bytes.size()), SYNC_FILE_RANGE_WRITE);
#endif
    m_written += qint64(bytes.size());
    {
        std::lock_guard lock(m_mutex);
        m_writtenInAll = m_written;
        m_syncFd = m_out;
    }
    m_changed.notify_all();
    return QString();
}

// Flushes the file to the disk whenever kSyncBytes more were written since the last flush, until
// the writing is done. A failed flush fails the work: the error is not reported again to the
// last flush, which runs on another descriptor.
void DurableFileWriter::syncWhileWriting()
{
    std::unique_lock lock(m_mutex);
    qint64 synced = 0;
    for (;;) {
        m_changed.wait(lock, [&] { return m_writingDone || m_writtenInAll - synced >= kSyncBytes; });
        if (m_writingDone)
            return;
        const qint64 upTo = m_writtenInAll;
        const int fd = m_syncFd;
        lock.unlock();
        const bool flushed = ::fdatasync(fd) == 0;
        const QString error =
            flushed ? QString() : QStringLiteral("Не удалось записать файл %1: %2").arg(m_targetPath, errnoText());
        if (!flushed)
            fail(error);
        lock.lock();
        synced = upTo;
    }
}

void DurableFileWriter::fail(const QString &error)
{
    {
        std::lock_guard lock(m_mutex);
        if (m_error.isEmpty())
            m_error = error;
    }
    m_buffers.stop(); // the next hand-over fails
}

void DurableFileWriter::throwFailure()
{
    std::lock_guard lock(m_mutex);
    if (!m_error.isEmpty())
        throw VesotrekError(m_error);
}

void DurableFileWriter::endWriting()
{
    {
        std::lock_guard lock(m_mutex);
        m_writingDone = true;
    }
    m_changed.notify_all();
    if (m_syncer.joinable())
        m_syncer.join();
}
