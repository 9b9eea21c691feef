#pragma once

#include <QFile>
#include <QMutex>
#include <QStringList>
#include <QThread>
#include <QWaitCondition>

#include <atomic>

// Appends log lines to the log file on a thread of its own, so that no thread
// that emits a message waits for the disk.
class LogFileObject : public QThread
{
    Q_OBJECT

public:
    explicit LogFileObject(QObject *parent = nullptr);
    ~LogFileObject() override;

    // Queues one line (already ending in CR LF); any thread.
    void append(const QString &line);
    // Starts the writer on the given file; a second call keeps the first file.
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
    // Takes the whole queue and writes it; the file lock is held across the
    // swap so that batches reach the file in queue order.
    bool writeQueued();
    bool writeQueuedLocked();

    QStringList m_queue;
    QMutex m_queueMutex;
    QString m_fileName;
    std::atomic<bool> m_running{false};

    QMutex m_fileMutex;
    QFile m_file;
    bool m_openTried = false;

    QMutex m_wakeMutex;
    QWaitCondition m_wake;
};
