#pragma once

#include <QList>
#include <QMetaType>
#include <QObject>
#include <QString>
#include <QStringList>

class QFile;
class QNetworkReply;

// Downloads the installers of the service's jobs one after the other into
// the cache folder, in pieces of one mebibyte, so that a job sent again goes
// on where an earlier try stopped. A finished, verified installer is handed
// on with sigDownloadFinished.
class KvDownloadTask : public QObject
{
    Q_OBJECT
public:
    struct TaskInfo
    {
        int installType = 1;
        QString appName;
        QString url;
        QString md5;
        QString version;
        QString context;
        qint64 totalSize = 0;
        QString localPath;
        QString contextSaveDir;
    };

    // What a job must hold to be taken: it names files, is fetched as root
    // and its digest comes in the same unsigned message.
    struct JobRules
    {
        QStringList apps{QStringLiteral("Pelorin"), QStringLiteral("KvUpdateService")};
        QStringList downloadHosts;
        qint64 maxSize = qint64(2) << 30;

        // [Default] "apps", "downloadHosts" (default: the host of "host")
        // and "maxSize" of the service's Config.ini, written back when missing.
        static JobRules fromConfig(const QString &configPath);
    };

    explicit KvDownloadTask(QObject *parent = nullptr);

    void setJobRules(const JobRules &rules) { m_rules = rules; }
    // Empty when the job may be taken, else why not.
    QString checkJob(const TaskInfo &job) const;

    void addTask(const TaskInfo &job);
    // The Range header for a .data file of that size.
    static QByteArray rangeHeader(qint64 size, qint64 totalSize);
    bool isBusy() const { return !m_current.url.isEmpty(); }

signals:
    void sigDownloadFinished(const KvDownloadTask::TaskInfo &job);

private slots:
    void slotDownloadRequestFinished();

private:
    void next();
    void requestRange();
    void finishTask();
    void removeStale(const TaskInfo &job) const;
    bool verify(const QString &path) const;
    void dropCurrent(bool removeData);

    JobRules m_rules;
    QList<TaskInfo> m_queue;
    TaskInfo m_current;
    QString m_dataPath;
    QString m_exePath;
    QFile *m_dataFile = nullptr;
};

Q_DECLARE_METATYPE(KvDownloadTask::TaskInfo)
