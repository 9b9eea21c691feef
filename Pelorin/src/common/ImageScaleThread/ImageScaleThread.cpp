/*
 * Works off a queue of picture reductions on one background thread. addTask copies a request into
 * m_tasks and starts the thread if it is idle; run() decodes each picture at its fitted size,
 * saves it under a new name and hands the path to the callback. m_lock guards both the list and
 * m_working, which together decide whether a new run is needed.
 */
#include "ImageScaleThread.h"

#include <QDebug>
#include <QDir>
#include <QImage>
#include <QImageReader>
#include <QStandardPaths>
#include <QUuid>

ImageScaleThread* ImageScaleThread::instance()
{
    static ImageScaleThread* thread = new ImageScaleThread;
    return thread;
}

ImageScaleThread::ImageScaleThread() = default;

ImageScaleThread::~ImageScaleThread()
{
    // run() may still be taking tasks from the list, so it has to end before the rest are deleted.
    wait();
    qDeleteAll(m_tasks);
}

QString ImageScaleThread::thumbFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + "/Temp/thumb/";
}

QString ImageScaleThread::newThumbPath()
{
    QDir().mkpath(thumbFolder());
    return thumbFolder() + QString("%1.png").arg(QUuid::createUuid().toString());
}

void ImageScaleThread::addTask(const ScaleTask& task)
{
    QWriteLocker locker(&m_lock);
    m_tasks.append(new ScaleTask(task));
    if (!m_working) {
        // The previous run has seen the empty list and is about to return (or
        // has returned): wait for it, then start a fresh one.
        m_working = true;
        // m_working is already true when the lock is dropped, so a second caller just appends and
        // does not start the thread as well.
        locker.unlock();
        wait();
        start(QThread::InheritPriority);
    }
}

QSize ImageScaleThread::fitSize(const QSize& source, const QSize& target)
{
    // A picture that already fits is kept as it is; one that is too large in
    // either direction is reduced into the box.
    if (source.width() <= target.width() && source.height() <= target.height())
        return source;
    // For a box of 100x100, 400x200 has ratio 2 and becomes 100x50; 200x400 has ratio 0.5, its
    // height of 200 does not fit, so it becomes 50x100.
    const float ratio = float(source.width()) / float(source.height());
    const int h = int(target.width() / ratio);
    if (h <= target.height())
        return QSize(target.width(), h);
    const int w = int(target.height() * ratio);
    if (w <= target.width())
        return QSize(w, target.height());
    return target;
}

void ImageScaleThread::run()
{
    for (;;) {
        ScaleTask* task = nullptr;
        {
            QWriteLocker locker(&m_lock);
            if (m_tasks.isEmpty()) {
                // Cleared under the same lock as the empty check, so no task can slip in between
                // and be left waiting.
                m_working = false;
                return;
            }
            task = m_tasks.takeFirst();
        }

        // Decoding happens outside the lock, so addTask does not block on a large picture.
        QImageReader reader(task->sourcePath);
        const QSize sourceSize = reader.size();
        if (sourceSize == QSize(0, 0)) {
            qWarning() << "empty picture" << task->sourcePath;
            delete task;
            continue;
        }
        reader.setScaledSize(fitSize(sourceSize, task->targetSize));
        const QImage image = reader.read();

        const QString resultPath = newThumbPath();
        if (!image.save(resultPath, "PNG"))
            qWarning() << "缩略图保存失败" << resultPath;

        // A picture that could not be decoded gets no callback.
        if (!image.isNull() && task->callback)
            task->callback(resultPath, task->info);
        delete task;
    }
}
