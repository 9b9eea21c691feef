#pragma once

#include "DownloadFileTask.h"

#include <QMap>
#include <QMutex>
#include <QStringList>
#include <QThread>

class QFile;
class QNetworkAccessManager;
class QNetworkReply;

// Downloads queued files one after another on a thread of its own. The body
// is written to "<target>.part" while it arrives and renamed to the target
// when it is complete, so only whole files ever carry the target's name. The
// thread ends when nothing is queued; a new task starts it again. Reports
// other than "already there" run on this thread.
class DownloadFileThread : public QThread
{
    Q_OBJECT
public:
    explicit DownloadFileThread(QObject *parent = nullptr);
    ~DownloadFileThread() override;

    // Queues the task and returns its id; when the target already exists the
    // task is reported done at once, on the calling thread, and the id is empty.
    // A URL other than http or https is refused the same way, with an error
    // report (ProtocolUnknownError) and a failed final report; nothing is sent.
    QString addTask(const DownloadFileTask &task);
    // Drops a queued task without a report; a running one is aborted without
    // a report.
    void cancelTask(const QString &taskId);

    // Inactivity time-out of a transfer, 15 s unless changed.
    void setTransferTimeout(int msecs) { m_transferTimeout = msecs; }

protected:
    void run() override;

private:
    struct Running;
    void startNextTask();
    void onReadyRead(Running *r);
    void onFinished(Running *r);
    bool isCancelled(const QString &id);
    void report(Running *r, int status, bool finished, qint64 sent, qint64 total, bool withPath);

    QNetworkAccessManager *m_manager = nullptr;
    QMap<QString, DownloadFileTask> m_tasks;
    bool m_busy = false;
    QMutex m_mutex;
    QStringList m_cancelled;
    // True while run() will still look at the queue; guarded by m_mutex.
    bool m_active = false;
    bool m_shutdown = false;
    Running *m_running = nullptr; // download thread only
    int m_transferTimeout = 15000;
};
