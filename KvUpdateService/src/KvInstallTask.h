#pragma once

#include "KvDownloadTask.h"
#include "SessionUser.h"

#include <QList>
#include <QMap>
#include <QObject>
#include <QSettings>

#include <functional>

class QTimer;

// Runs the finished installers with "/S" as the user of the active seat
// session (the service's own update as root), in a clean environment, one pass every two seconds, the newest job
// first. A job counts as installed only when its installer exits with 0;
// otherwise it is tried again on later passes and dropped after three
// failures. Then its installer is deleted and its release notes are left in
// UpdateContext.ini for the login window.
class KvInstallTask : public QObject
{
    Q_OBJECT
public:
    static constexpr int MaxFailures = 3;

    explicit KvInstallTask(QObject *parent = nullptr);

    // The user installers run as (default: the active seat0 session's).
    void setUserSource(std::function<SessionUser()> source) { m_userSource = std::move(source); }
    // How long one installer may run, in ms.
    void setInstallTimeout(int ms) { m_timeoutMs = ms; }
    // [Default] "installTimeout" of the service's Config.ini in minutes (30
    // when missing or not a positive number, then written back), in ms.
    static int installTimeoutFromConfig(const QString &configPath);
    void setPassInterval(int ms) { m_passMs = ms; }
    int pending() const { return m_jobs.size(); }

    // Writes UpdateContext.ini as the user, only inside the user's home.
    static bool writeUpdateContext(const SessionUser &user, const KvDownloadTask::TaskInfo &job);

public slots:
    void slotPrepareInstall(const KvDownloadTask::TaskInfo &job);
    void slotInstallTimeOut();

signals:
    // After each pass, for the service's log and the tests.
    void passDone();
    // A job's installer ran and exited with 0.
    void installed(const KvDownloadTask::TaskInfo &job);

private:
    // The installer's exit status, -1 when it could not run or was ended.
    int runInstaller(const SessionUser &user, const QString &path);
    // The service's own update: only root can replace the service, so its
    // installer runs as root, after its digest is checked once more.
    int runAsRoot(const KvDownloadTask::TaskInfo &job);
    void finished(int index, const KvDownloadTask::TaskInfo &job, int code, const SessionUser &user);

    QList<KvDownloadTask::TaskInfo> m_jobs;
    QMap<QString, int> m_failures;
    QTimer *m_timer = nullptr;
    bool m_busy = false;
    std::function<SessionUser()> m_userSource;
    int m_timeoutMs = 30 * 60 * 1000;
    int m_passMs = 2000;
};
