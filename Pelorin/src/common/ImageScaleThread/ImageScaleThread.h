#pragma once

#include <QJsonObject>
#include <QList>
#include <QReadWriteLock>
#include <QSize>
#include <QString>
#include <QThread>

#include <functional>

// One reduction request: the picture, the box the result must fit in, the
// caller's own data (handed back unchanged) and the callback that receives the
// new file. The callback runs on the scaling thread.
struct ScaleTask
{
    using Callback = std::function<void(const QString& resultPath, const QJsonObject& info)>;

    QString sourcePath;
    QSize targetSize;
    QJsonObject info;
    Callback callback;
};

// The process-wide thread that makes reduced PNG copies of pictures under
// <AppData>/Temp/thumb. Tasks run one at a time in the order they were added.
class ImageScaleThread : public QThread
{
    Q_OBJECT
public:
    static ImageScaleThread* instance();
    ~ImageScaleThread() override;

    void addTask(const ScaleTask& task);

    // The size a picture of `source` gets in the box `target`: never enlarged,
    // otherwise fitted keeping its proportions.
    static QSize fitSize(const QSize& source, const QSize& target);
    // Folder of the reduced copies and first frames.
    static QString thumbFolder();
    // A fresh PNG path in the thumbnail folder, which exists afterwards.
    static QString newThumbPath();

protected:
    void run() override;

private:
    ImageScaleThread();

    QList<ScaleTask*> m_tasks;
    QReadWriteLock m_lock;
    bool m_working = false; // under m_lock: run() has not yet seen an empty list
};
