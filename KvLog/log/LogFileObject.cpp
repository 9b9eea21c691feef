#include "LogFileObject.h"

LogFileObject::LogFileObject(QObject *parent)
    : QThread(parent)
{
}

LogFileObject::~LogFileObject()
{
    stop();
}

void LogFileObject::append(const QString &line)
{
    QMutexLocker locker(&m_queueMutex);
    m_queue.append(line);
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
}

QString LogFileObject::fileName() const
{
    QMutexLocker locker(const_cast<QMutex *>(&m_fileMutex));
    return m_fileName;
}

void LogFileObject::stop()
{
    if (!isRunning())
        return;
    {
        QMutexLocker locker(&m_wakeMutex);
        m_running.store(false);
        m_wake.wakeAll();
    }
    wait();
}

bool LogFileObject::flush(int timeoutMs)
{
    if (!m_fileMutex.tryLock(timeoutMs))
        return false;
    const bool started = !m_fileName.isEmpty();
    if (started)
        writeQueuedLocked();
    m_fileMutex.unlock();
    return started;
}

bool LogFileObject::writeQueued()
{
    QMutexLocker fileLocker(&m_fileMutex);
    return writeQueuedLocked();
}

bool LogFileObject::writeQueuedLocked()
{
    QStringList batch;
    {
        QMutexLocker locker(&m_queueMutex);
        batch.swap(m_queue);
    }
    if (!m_openTried) {
        m_openTried = true;
        m_file.setFileName(m_fileName);
        // Append: a second start within the same second must not wipe the
        // first run's log.
        m_file.open(QIODevice::WriteOnly | QIODevice::Append);
    }
    if (batch.isEmpty())
        return false;
    if (!m_file.isOpen())
        return true; // lines are lost, the queue is still emptied

    QByteArray bytes;
    int size = 0;
    for (const QString &line : qAsConst(batch))
        size += line.size();
    bytes.reserve(size + size / 4);
    for (const QString &line : qAsConst(batch))
        bytes.append(line.toUtf8());
    m_file.write(bytes);
    m_file.flush();
    return true;
}

void LogFileObject::run()
{
    while (m_running.load()) {
        if (writeQueued())
            continue;
        QMutexLocker locker(&m_wakeMutex);
        if (m_running.load())
            m_wake.wait(&m_wakeMutex, 100);
    }
    // Lines queued up to the stop are still written.
    writeQueued();
    QMutexLocker fileLocker(&m_fileMutex);
    m_file.close();
}
