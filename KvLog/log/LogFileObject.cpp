#include "LogFileObject.h"

#include "LogLineFormat.h"

#include <sys/uio.h>

#include <algorithm>
#include <cerrno>

namespace {
// After a pass that wrote something the writer waits this long for more
// lines, unless the queue fills up: lines then go out in large blocks.
constexpr int kNapMs = 2;
// Chunks per system call.
constexpr int kChunksPerWrite = 16;
} // namespace

LogFileObject::LogFileObject(QObject *parent, qint64 queueBytes, int fullWaitMs)
    : QThread(parent)
    , m_queue(std::make_shared<LogChunkQueue>(queueBytes, fullWaitMs))
{
}

LogFileObject::~LogFileObject()
{
    stop();
}

bool LogFileObject::append(const QString &line)
{
    return m_queue->append(LogLineFormat::maxUtf8Bytes(line.size()), [&line](char *out) {
        return LogLineFormat::putUtf8(out, line.constData(), line.size());
    });
}

void LogFileObject::startLog(const QString &path)
{
    if (m_running.load() || isRunning())
        return;
    {
        QMutexLocker locker(&m_fileMutex);
        m_fileName = path;
    }
    m_running.store(true);
    start(QThread::InheritPriority);
    // A crash right after installation finds the writer in its loop, so a
    // dump shows it there and the file is open. (Where no thread can be
    // made, the lines stay queued until the queue is full.)
    if (isRunning())
        m_started.acquire();
}

QString LogFileObject::fileName() const
{
    QMutexLocker locker(&m_fileMutex);
    return m_fileName;
}

void LogFileObject::stop()
{
    if (!isRunning())
        return;
    m_running.store(false);
    {
        QMutexLocker locker(&m_queue->wakeMutex());
        m_queue->wakeCondition().wakeAll();
    }
    wait();
}

bool LogFileObject::flush(int timeoutMs)
{
    if (!m_fileMutex.tryLock(timeoutMs))
        return false;
    const bool started = !m_fileName.isEmpty();
    if (started)
        writeQueuedLocked(timeoutMs);
    m_fileMutex.unlock();
    return started;
}

bool LogFileObject::writeQueued()
{
    QMutexLocker fileLocker(&m_fileMutex);
    return writeQueuedLocked(-1);
}

bool LogFileObject::writeQueuedLocked(int lockTimeoutMs)
{
    LogChunkQueue::Chunk *head = nullptr;
    if (!m_queue->take(&head, &m_current, lockTimeoutMs))
        return false;
    openFileLocked();
    bool wrote = false;
    iovec parts[kChunksPerWrite];
    int count = 0;
    auto addPart = [&](LogChunkQueue::Chunk *chunk, int end) {
        if (end <= chunk->written)
            return;
        parts[count].iov_base = chunk->data() + chunk->written;
        parts[count].iov_len = size_t(end - chunk->written);
        ++count;
        chunk->written = end;
        wrote = true;
    };
    // Full chunks first, group by group, going back to the pool after each
    // group so that callers waiting for room go on while the rest is written.
    while (head) {
        LogChunkQueue::Chunk *group = head;
        LogChunkQueue::Chunk *last = head;
        count = 0;
        for (int n = 0; head && n < kChunksPerWrite; ++n) {
            addPart(head, head->used.load(std::memory_order_acquire));
            last = head;
            head = head->next;
        }
        last->next = nullptr;
        writeBlock(parts, count);
        m_queue->recycle(group);
    }
    // Then what the threads have published in the chunks they still fill.
    count = 0;
    for (LogChunkQueue::Chunk *chunk : m_current) {
        if (count == kChunksPerWrite) {
            writeBlock(parts, count);
            count = 0;
        }
        addPart(chunk, chunk->used.load(std::memory_order_acquire));
    }
    writeBlock(parts, count);
    return wrote;
}

void LogFileObject::openFileLocked()
{
    if (m_openTried)
        return;
    m_openTried = true;
    m_file.setFileName(m_fileName);
    // Append: a second start within the same second must not wipe the first
    // run's log.
    m_file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered);
}

void LogFileObject::writeBlock(const iovec *parts, int count)
{
    if (count == 0 || !m_file.isOpen())
        return; // without a file the lines are lost, the queue is still emptied
    iovec rest[kChunksPerWrite];
    std::copy(parts, parts + count, rest);
    int first = 0;
    const int fd = m_file.handle();
    while (first < count) {
        const ssize_t n = ::writev(fd, rest + first, count - first);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return; // a full or failing disk: these lines are lost
        }
        size_t done = size_t(n);
        while (first < count && done >= rest[first].iov_len)
            done -= rest[first++].iov_len;
        if (first < count) {
            rest[first].iov_base = static_cast<char *>(rest[first].iov_base) + done;
            rest[first].iov_len -= done;
        }
    }
}

bool LogFileObject::hasPending()
{
    QMutexLocker fileLocker(&m_fileMutex);
    return m_queue->hasPending();
}

void LogFileObject::run()
{
    {
        QMutexLocker fileLocker(&m_fileMutex);
        openFileLocked();
    }
    m_started.release();
    std::atomic<int> &state = m_queue->writerState();
    while (m_running.load()) {
        state.store(LogChunkQueue::Busy);
        const bool wrote = writeQueued();
        if (!m_running.load())
            break;
        if (wrote) {
            state.store(LogChunkQueue::Napping);
            QMutexLocker locker(&m_queue->wakeMutex());
            if (state.load() == LogChunkQueue::Napping && m_running.load())
                m_queue->wakeCondition().wait(&m_queue->wakeMutex(), kNapMs);
            continue;
        }
        // Announce the sleep before the last look, so that a caller either
        // sees it and wakes the writer, or its line is seen here.
        state.store(LogChunkQueue::Sleeping);
        AsymmetricFence::heavy();
        if (hasPending())
            continue;
        QMutexLocker locker(&m_queue->wakeMutex());
        while (state.load() == LogChunkQueue::Sleeping && m_running.load())
            m_queue->wakeCondition().wait(&m_queue->wakeMutex());
    }
    state.store(LogChunkQueue::Busy);
    // Lines queued up to the stop are still written.
    writeQueued();
    m_queue->close();
    QMutexLocker fileLocker(&m_fileMutex);
    m_file.close();
}
