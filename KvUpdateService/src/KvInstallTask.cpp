/*
 * Holds a queue of downloaded installers and works through it in passes on a timer.
 * slotPrepareInstall adds a job and starts the timer with the first one. slotInstallTimeOut walks
 * the queue, runs a job as root or as the session's user, waits for the installer to end and hands
 * its exit code to finished. That method removes the job or counts a failure, so m_jobs and
 * m_failures, which is keyed by localPath, have to change together. A pass blocks its caller while
 * an installer runs, up to m_timeoutMs for one job.
 */
#include "KvInstallTask.h"

#include "KvUtility.h"
#include "Md5Digest.h"
#include "UserProcess.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTimer>

#include <sys/fsuid.h>
#include <unistd.h>

namespace {

// The added slash keeps a sibling out: with root /home/ann, /home/ann/x is inside but /home/anna
// is not. An empty path, which canonicalFilePath gives for a missing folder, is outside as long as
// root is not empty.
bool isInside(const QString &path, const QString &root)
{
    return path == root || path.startsWith(root + QLatin1Char('/'));
}

// File-system rights of one user for this thread while it lives.
class FsIdentity
{
public:
    // setfsgid and setfsuid return the id in force before the call, so the members hold what the
    // destructor puts back.
    FsIdentity(uid_t uid, gid_t gid)
        : m_gid(gid_t(setfsgid(gid)))
        , m_uid(uid_t(setfsuid(uid)))
    {
    }
    ~FsIdentity()
    {
        setfsuid(m_uid);
        setfsgid(m_gid);
    }

private:
    gid_t m_gid;
    uid_t m_uid;
};

} // namespace

int KvInstallTask::installTimeoutFromConfig(const QString &configPath)
{
    constexpr int DefaultMinutes = 30;
    constexpr int MaxMinutes = 24 * 60;
    QSettings config(configPath, QSettings::IniFormat);
    config.setIniCodec("UTF-8");
    bool ok = false;
    int minutes = config.value(QStringLiteral("Default/installTimeout")).toInt(&ok);
    // A missing key, text that is no number, zero and negatives become 30 minutes, that is
    // 1,800,000 ms. A value such as 2000 stays in the file but counts as 1440 minutes; the
    // resulting 86,400,000 ms still fits an int.
    if (!ok || minutes <= 0) {
        minutes = DefaultMinutes;
        config.setValue(QStringLiteral("Default/installTimeout"), minutes);
    }
    return qMin(minutes, MaxMinutes) * 60 * 1000;
}

KvInstallTask::KvInstallTask(QObject *parent)
    : QObject(parent)
    , m_userSource([] { return KvUtility::getCurrentUserToken(); })
{
}

void KvInstallTask::slotPrepareInstall(const KvDownloadTask::TaskInfo &job)
{
    qDebug() << "KvInstallTask::slotPrepareInstall";
    if (job.localPath.isEmpty())
        return;
    // The path identifies a job: a second delivery of a waiting file is ignored, and the failures
    // counted so far stay.
    for (const KvDownloadTask::TaskInfo &listed : qAsConst(m_jobs))
        if (listed.localPath == job.localPath)
            return;
    // A newer installer of the same program replaces one still waiting.
    for (int i = m_jobs.size() - 1; i >= 0; --i) {
        const KvDownloadTask::TaskInfo &listed = m_jobs.at(i);
        // isNewerVersion asks whether its second argument is the newer one, the opposite order to
        // isVersionNewer in the job rules.
        if (listed.appName == job.appName && listed.selfUpdate == job.selfUpdate
            && KvUtility::isNewerVersion(listed.version, job.version)) {
            qDebug() << "install job" << listed.localPath << "replaced by" << job.localPath;
            m_failures.remove(listed.localPath);
            // The loop runs from the end down, so this removal does not shift entries still to be
            // visited.
            m_jobs.removeAt(i);
        }
    }
    m_jobs << job;
    qDebug() << "install job" << job.localPath;
    // The first job gets its pass at once, later ones wait for the next tick. m_passMs is read
    // just here, so setPassInterval has no effect once the timer exists.
    if (!m_timer) {
        m_timer = new QTimer(this);
        connect(m_timer, &QTimer::timeout, this, &KvInstallTask::slotInstallTimeOut);
        m_timer->start(m_passMs);
        slotInstallTimeOut();
    }
}

int KvInstallTask::runInstaller(const SessionUser &user, const QString &path)
{
    QString error;
    const qint64 pid = UserProcess::start(user, path, {QStringLiteral("/S")}, QFileInfo(path).absolutePath(), &error);
    if (pid <= 0) {
        qWarning() << "runProgAsCurUser failed:" << path << error;
        return -1;
    }
    qDebug() << "runProgAsCurUser, command:" << "/S";
    int code = -1;
    if (!UserProcess::waitForExit(pid, m_timeoutMs, &code)) {
        qWarning() << "installer" << path << "still runs after" << m_timeoutMs << "ms; its process group is ended";
        UserProcess::killGroup(pid);
        return -1;
    }
    return code;
}

int KvInstallTask::runAsRoot(const KvDownloadTask::TaskInfo &job)
{
    // A mismatch returns -1 like a failed run, so finished counts it and drops the job at the
    // third one.
    if (!Md5Digest::fileMatches(job.localPath, job.md5)) {
        qWarning().noquote() << "job refused:" << KvDownloadTask::describe(job)
                             << "- the installer no longer matches its md5";
        return -1;
    }
    QProcess installer;
    // Starts out empty, so the installer sees these three variables and nothing of the service's
    // own environment.
    QProcessEnvironment env;
    env.insert(QStringLiteral("PATH"), QStringLiteral("/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin"));
    env.insert(QStringLiteral("LANG"), QStringLiteral("C.UTF-8"));
    env.insert(QStringLiteral("HOME"), QStringLiteral("/root"));
    installer.setProcessEnvironment(env);
    installer.setWorkingDirectory(QFileInfo(job.localPath).absolutePath());
    // Output goes to the service's own streams, so no pipe has to be drained here, and a prompt
    // for input reads end of file.
    installer.setProcessChannelMode(QProcess::ForwardedChannels);
    installer.setStandardInputFile(QProcess::nullDevice());
    qDebug() << "run as root:" << job.localPath << "/S";
    installer.start(job.localPath, {QStringLiteral("/S")});
    if (!installer.waitForStarted()) {
        qWarning() << "installer" << job.localPath << "cannot run:" << installer.errorString();
        return -1;
    }
    if (!installer.waitForFinished(m_timeoutMs)) {
        qWarning() << "installer" << job.localPath << "still runs after" << m_timeoutMs << "ms; it is ended";
        installer.kill();
        // kill only sends the signal; this waits without limit until the process is gone, before
        // the QProcess is destroyed.
        installer.waitForFinished(-1);
        return -1;
    }
    // After a crash exitCode has no meaning, so that case is reported as -1 and cannot pass for
    // success.
    return installer.exitStatus() == QProcess::NormalExit ? installer.exitCode() : -1;
}

void KvInstallTask::finished(int index, const KvDownloadTask::TaskInfo &job, int code, const SessionUser &user)
{
    if (code == 0) {
        m_jobs.removeAt(index);
        m_failures.remove(job.localPath);
        QFile::remove(job.localPath);
        if (!job.contextSaveDir.isEmpty() && user.isValid()) {
            qDebug() << "write UpdateContext.ini in" << job.contextSaveDir;
            writeUpdateContext(user, job);
        }
        emit installed(job);
        // After the receivers noted it (the service keeps the version).
        qDebug().noquote() << "installed:" << KvDownloadTask::describe(job);
        return;
    }
    // A missing count starts at 0, so the first failure gives 1 and the third reaches MaxFailures.
    const int failures = ++m_failures[job.localPath];
    qWarning() << "installer" << job.localPath << "ended with" << code << "; failure" << failures;
    if (failures >= MaxFailures) {
        qWarning() << "installer" << job.localPath << "dropped after" << failures << "failures";
        m_jobs.removeAt(index);
        // With the count gone, the same path delivered again starts with a full set of tries.
        m_failures.remove(job.localPath);
    }
}

void KvInstallTask::slotInstallTimeOut()
{
    // m_busy keeps a pass from starting inside another one. Both early returns leave without
    // passDone.
    if (m_jobs.isEmpty() || m_busy)
        return;
    m_busy = true;
    // Asked once, so the user jobs of one pass run for the same session.
    const SessionUser user = m_userSource();
    for (int i = m_jobs.size() - 1; i >= 0; --i) {
        // A copy, because finished removes the entry from m_jobs and still needs the job
        // afterwards. Walking down from the end keeps the remaining indexes valid.
        const KvDownloadTask::TaskInfo job = m_jobs.at(i);
        // Handled before the session check, so the service's own update does not wait for a login.
        if (job.selfUpdate) {
            finished(i, job, runAsRoot(job), SessionUser());
            continue;
        }
        if (!user.isValid()) {
            // Nobody to install for yet: the job waits for a session.
            qDebug() << "GetCurrentUserToken error.";
            continue;
        }
        // Type 0 waits until the program has ended, while type 1 installs even if it runs. Waiting
        // does not count as a failure.
        if (job.installType == 0 && KvUtility::isProcessRunning(job.appName)) {
            qDebug() << job.appName << "runs; its installer waits";
            continue;
        }
        qDebug() << "install" << job.localPath;
        finished(i, job, runInstaller(user, job.localPath), user);
    }
    m_busy = false;
    emit passDone();
}

bool KvInstallTask::writeUpdateContext(const SessionUser &user, const KvDownloadTask::TaskInfo &job)
{
    const QString home = QFileInfo(user.home).canonicalFilePath();
    if (home.isEmpty())
        return false;
    // The nearest folder that exists must lie in the home already.
    QString existing = QDir::cleanPath(QDir(job.contextSaveDir).absolutePath());
    // With only /home/ann present, /home/ann/app/notes climbs to /home/ann. The missing folder
    // itself would have no canonical path to compare.
    while (!QFileInfo::exists(existing) && existing != QLatin1String("/"))
        existing = QFileInfo(existing).absolutePath();
    if (!isInside(QFileInfo(existing).canonicalFilePath(), home)) {
        qWarning() << "UpdateContext.ini not written: " << job.contextSaveDir << "is outside" << home;
        return false;
    }
    // From here on files are touched with the user's rights. Declared before context, this object
    // outlives it, so a write in the QSettings destructor still happens as the user.
    const FsIdentity asUser(user.uid, user.gid);
    if (!QDir().mkpath(job.contextSaveDir))
        return false;
    // Checked again now that the whole path exists, since a link in it may lead out of the home.
    const QString dir = QFileInfo(job.contextSaveDir).canonicalFilePath();
    if (!isInside(dir, home)) {
        qWarning() << "UpdateContext.ini not written: " << job.contextSaveDir << "leads out of" << home;
        return false;
    }
    const QString path = dir + QStringLiteral("/UpdateContext.ini");
    if (QFileInfo(path).isSymLink()) {
        qWarning() << "UpdateContext.ini not written: it is a link";
        return false;
    }
    QSettings context(path, QSettings::IniFormat);
    context.setIniCodec("UTF-8");
    context.beginGroup(QStringLiteral("Default"));
    // An empty key removes the whole current group, so the file keeps the notes of this one
    // version.
    context.remove(QString());
    context.setValue(job.version, job.context);
    context.endGroup();
    // Write errors show in status only after a sync.
    context.sync();
    return context.status() == QSettings::NoError;
}
