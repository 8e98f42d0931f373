#pragma once

#include "base/HandOverQueue.h"

#include <QByteArray>
#include <QString>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

class ReplaceFile;

// Writes a large file for the user on a thread of its own while the caller makes the next bytes:
// the buffers handed over are appended in the order given, to a temporary file beside the
// target that finish() flushes to the disk and puts in place (see ReplaceFile). At most a few
// buffers are on their way at a time, and they come back to be filled again, so memory stays
// flat. A failed write ends the work at the next hand-over or at finish(); the target is then
// left as it was.
//
// The file is made durable before it is put in place. A third thread flushes it to the disk
// while it is written, every kSyncBytes, so that the last flush finds little left to do.
//
//     DurableFileWriter file(path);
//     std::string bytes;
//     ... bytes += ...; file.write(bytes); ...   // bytes comes back empty, with a spare capacity
//     file.finish();
class DurableFileWriter
{
public:
    // The temporary file is made at the first write (or at finish()), on the caller's thread.
    explicit DurableFileWriter(const QString &path);
    ~DurableFileWriter(); // without finish(), the target stays as it was
    DurableFileWriter(const DurableFileWriter &) = delete;
    DurableFileWriter &operator=(const DurableFileWriter &) = delete;

    // Appends the bytes to the file; `bytes` comes back empty, with a spare buffer's capacity.
    // Throws VesotrekError when the temporary file cannot be made or a write before failed.
    void write(std::string &bytes);
    // Waits for every write, flushes the file to the disk and puts it in place; throws
    // VesotrekError when that or a write failed.
    void finish();

private:
    static constexpr size_t kBuffersOnTheWay = 3;
    static constexpr qint64 kSyncBytes = qint64(32) << 20;

    void writeHandedOver();
    void syncWhileWriting();
    void fail(const QString &error);
    void throwFailure();
    void endWriting();
    QString appendToFile(const std::string &bytes);

    const QString m_targetPath;
    std::unique_ptr<ReplaceFile> m_target;
    QByteArray m_tempPath; // set before the first buffer is handed over
    HandOverQueue<std::string> m_buffers;
    int m_out = -1;       // the writing thread's own until it ended
    qint64 m_written = 0; // the writing thread's own
    std::mutex m_mutex;   // guards what follows
    std::condition_variable m_changed;
    QString m_error;
    qint64 m_writtenInAll = 0; // m_written, as the flushing thread may read it
    int m_syncFd = -1;         // the file, once it is open, for the flushing thread
    bool m_writingDone = false;
    std::thread m_writer; // last: they start once everything above is ready
    std::thread m_syncer;
};
