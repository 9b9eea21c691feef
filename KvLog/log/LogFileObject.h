#pragma once

#include "LogChunkQueue.h"

#include <QFile>
#include <QMutex>
#include <QSemaphore>
#include <QThread>

#include <atomic>
#include <memory>
#include <vector>

// Appends log lines to the log file on a thread of its own, so that no thread
// that emits a message waits for the disk. The lines reach it as UTF-8 bytes
// through a bounded queue of chunks; it sleeps until there is work and then
// writes many lines with one system call.
class LogFileObject : public QThread
{
    Q_OBJECT

public:
    explicit LogFileObject(QObject *parent = nullptr,
                           qint64 queueBytes = LogChunkQueue::kDefaultLimitBytes,
                           int fullWaitMs = LogChunkQueue::kDefaultFullWaitMs);
    ~LogFileObject() override;

    // Queues one line (already ending in CR LF); any thread. False when the
    // queue stayed full and the line was dropped (and counted).
    bool append(const QString &line);
    // Where the message handler formats its lines.
    LogChunkQueue &queue() { return *m_queue; }

    // Starts the writer on the given file and returns once it runs with the
    // file open; a second call keeps the first file.
    void startLog(const QString &path);
    // Writes what is queued now from the calling thread; false when the file
    // stayed busy for timeoutMs or the writer was never started.
    bool flush(int timeoutMs);
    // Ends the writer after writing every queued line.
    void stop();

    QString fileName() const;

protected:
    void run() override;

private:
    // Takes every queued line and writes it; the file lock is held across
    // the take so that batches reach the file in queue order.
    bool writeQueued();
    bool writeQueuedLocked(int lockTimeoutMs);
    void openFileLocked();
    void writeBlock(const struct iovec *parts, int count);
    bool hasPending();

    std::shared_ptr<LogChunkQueue> m_queue;
    std::vector<LogChunkQueue::Chunk *> m_current; // the threads' chunks, during a pass
    QString m_fileName;
    std::atomic<bool> m_running{false};

    QSemaphore m_started;

    mutable QMutex m_fileMutex;
    QFile m_file;
    bool m_openTried = false;
};
