#pragma once

#include <QDeadlineTimer>
#include <QHash>
#include <QList>
#include <QMap>
#include <QMetaType>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

class QFile;
class QNetworkReply;

// Downloads the installers of the service's jobs into the cache folder, in
// pieces of one mebibyte, so that a job sent again goes on where an earlier
// try stopped. Each application has a queue of its own with one download
// at a time, so a server that never answers holds back only its own
// application. A finished, verified installer is handed on with
// sigDownloadFinished. Root fetches what a job names: every job is judged
// first (checkJob) and a refused one is logged once and leaves no trace.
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
        // The service's own update from its own check: installed by the
        // service itself, as root. Never set for a datagram.
        bool selfUpdate = false;
    };

    // What a job must hold to be taken.
    struct JobRules
    {
        QStringList apps{QStringLiteral("Pelorin"), QStringLiteral("KvUpdateService")};
        // Allowed origins: "https://host[:port]", "http://host:port" (plain
        // http only where an entry says so) or a bare host (https, 443).
        QStringList downloadHosts;
        qint64 maxSize = qint64(2) << 30;
        // Application -> the version installed; a job must be newer.
        QMap<QString, QString> installed;
        // The service's own name: its jobs come only from its own check.
        QString ownApp = QStringLiteral("KvUpdateService");
        int queueBound = 4;
        // A job whose digest failed is not tried again for this long.
        int retryMinutes = 10;
        // Set when Config.ini may not be read as root: no job is taken.
        QString configRefusal;

        // [Default] "apps", "downloadHosts" (default: the origin of "host")
        // and "maxSize" of the service's Config.ini, written back when
        // missing; [Installed] the versions installed; the service's own
        // version for ownApp.
        static JobRules fromConfig(const QString &configPath);
        // The origin of an entry or url as "scheme://host:port"; empty when
        // it is none of http and https.
        static QString origin(const QString &entryOrUrl, bool bareMeansHttps);
    };

    explicit KvDownloadTask(QObject *parent = nullptr);
    ~KvDownloadTask() override;

    void setJobRules(const JobRules &rules) { m_rules = rules; }
    const JobRules &jobRules() const { return m_rules; }
    // Empty when the job may be taken, else why not.
    QString checkJob(const TaskInfo &job) const;
    // "<appName> <version> from <url>", for the log.
    static QString describe(const TaskInfo &job);

    void addTask(const TaskInfo &job);
    // After an installation: later jobs must be newer.
    void noteInstalled(const QString &appName, const QString &version);
    // The Range header for a .data file of that size.
    static QByteArray rangeHeader(qint64 size, qint64 totalSize);
    bool isBusy() const;

signals:
    void sigDownloadFinished(const KvDownloadTask::TaskInfo &job);

private slots:
    void slotDownloadRequestFinished();

private:
    // One application's jobs.
    struct Lane
    {
        QList<TaskInfo> queue;
        TaskInfo current; // url empty while idle
        QString dataPath;
        QString exePath;
        QFile *dataFile = nullptr;
        QPointer<QNetworkReply> reply;
    };

    void next(Lane &lane);
    void requestRange(Lane &lane);
    void finishTask(Lane &lane);
    bool openData(Lane &lane);
    void removeOlder(const TaskInfo &job) const;
    bool verify(Lane &lane, const QString &path);
    void dropCurrent(Lane &lane, bool removeData, const QString &why);
    void noteFailure(const QString &md5);
    void refuse(const TaskInfo &job, const QString &why) const;

    JobRules m_rules;
    QMap<QString, Lane> m_lanes;
    QHash<QString, QDeadlineTimer> m_failed;
};

Q_DECLARE_METATYPE(KvDownloadTask::TaskInfo)
