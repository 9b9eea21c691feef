#pragma once

#include <QImage>
#include <QList>
#include <QReadWriteLock>
#include <QString>
#include <QThread>

#include <functional>

// The process-wide thread that decodes the first frame of video files. The
// callback of each record runs on this thread.
class VideoFrameHelper : public QThread
{
    Q_OBJECT
public:
    using Callback = std::function<void(const QString& path, const QImage& frame)>;

    struct VideoFrameRecord
    {
        QString filePath;
        int index = 0;
        Callback callback;
    };

    static VideoFrameHelper* instance();
    ~VideoFrameHelper() override;

    void addTask(const QString& path, const int& index, Callback callback);

protected:
    void run() override;

private:
    VideoFrameHelper() = default;

    QList<VideoFrameRecord*> m_records;
    QReadWriteLock m_lock;
    bool m_working = false; // under m_lock: run() has not yet seen an empty list
};
