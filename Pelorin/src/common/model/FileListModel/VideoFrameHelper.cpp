/*
 * Decodes the first frame of queued videos one after another on a single thread. addTask() appends
 * a record and starts the thread if it is idle; run() works until the list is empty and then ends.
 * m_lock guards both the list and m_working, so a record is either seen by the current run or
 * starts a new one.
 */
#include "VideoFrameHelper.h"

#include "VideoFirstFrame.h"

#include <QDebug>

VideoFrameHelper* VideoFrameHelper::instance()
{
    static VideoFrameHelper* helper = new VideoFrameHelper;
    return helper;
}

VideoFrameHelper::~VideoFrameHelper()
{
    wait();
    qDeleteAll(m_records);
}

void VideoFrameHelper::addTask(const QString& path, const int& index, Callback callback)
{
    QWriteLocker locker(&m_lock);
    m_records.append(new VideoFrameRecord{ path, index, std::move(callback) });
    if (!m_working) {
        m_working = true;
        locker.unlock();
        // start() does nothing on a thread that is still running, which would leave the new record
        // waiting.
        wait(); // a run that has just seen the empty list is returning
        start(QThread::InheritPriority);
    }
}

void VideoFrameHelper::run()
{
    for (;;) {
        VideoFrameRecord* record = nullptr;
        {
            QWriteLocker locker(&m_lock);
            if (m_records.isEmpty()) {
                m_working = false;
                return;
            }
            // The lock covers just the removal, so addTask() is not held up while a video is
            // decoded.
            record = m_records.takeFirst();
        }
        QString error;
        const QImage frame = VideoFirstFrame::read(record->filePath, &error);
        if (frame.isNull()) {
            qWarning("Failed to load file: %s (%s)", qUtf8Printable(record->filePath), qUtf8Printable(error));
        } else {
            if (record->callback)
                record->callback(record->filePath, frame);
            qDebug() << "get video first frame finished" << record->filePath << record->index;
        }
        delete record;
    }
}
