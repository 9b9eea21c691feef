/*
 * Ties the update service together: it takes job messages from the local UDP port and from the
 * self-update check, passes them to the download task and lets finished downloads flow on to the
 * install task. Both sources meet in takeJob, which differs for them in the selfUpdate flag. When
 * an installer succeeds, noteInstalled records the version in the download task's rules and in
 * Config.ini. start builds these parts in a fixed order, port first and self-update check last,
 * and also clears old program folders and cached installers. The destructor takes the parts down
 * again.
 */
#include "KvServiceApplicaion.h"

#include "KvDownloadTask.h"
#include "KvInstallTask.h"
#include "KvSelfUpdaterCtrl.h"
#include "KvUdpController.h"
#include "KvUtility.h"
#include "NoFollow.h"
#include "SessionUser.h"
#include "UdpSocketTable.h"
#include "QLogControl.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QSettings>
#include <QSysInfo>
#include <QThread>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

namespace {

const QString kServiceName = QStringLiteral("KvUpdateService");

// "<appName>_<a.b.c...>": the version after the last "_" of the whole name,
// with at least three numbers; an empty list for any other name.
QList<int> folderVersion(const QString &folder, const QString &appName)
{
    // Cutting at the last underscore lets the application name contain underscores itself.
    const int cut = folder.lastIndexOf(QLatin1Char('_'));
    if (cut < 0 || folder.left(cut) != appName)
        return {};
    const QStringList parts = folder.mid(cut + 1).split(QLatin1Char('.'));
    if (parts.size() < 3)
        return {};
    QList<int> numbers;
    for (const QString &part : parts) {
        bool ok = false;
        const int n = part.toInt(&ok);
        if (!ok || n < 0)
            return {};
        numbers.append(n);
    }
    return numbers.mid(0, 3);
}

} // namespace

KvServiceApplicaion::KvServiceApplicaion(int argc, char **argv)
    : QObject(nullptr)
    , QtService<QCoreApplication>(argc, argv, kServiceName)
{
    setServiceFlags(CanBeSuspended);
    setStartupType(AutoStartup);
    setServiceVersion(KvSelfUpdaterCtrl::Version);
}

KvServiceApplicaion::~KvServiceApplicaion()
{
    qDebug() << "KvServiceApplicaion::~KvServiceApplicaion";
    // The jobs end before the application object the frame deletes next.
    delete m_selfUpdater;
    delete m_installTask;
    delete m_downloadTask;
}

void KvServiceApplicaion::start()
{
    // The port first: a user who took it before us would get the jobs.
    KvUdpController *udp = KvUdpController::instance();
    bool bound = udp->startListen();
    // The call above was the first attempt, so BindAttempts is the total, with 250 ms between two
    // tries.
    for (int attempt = 1; !bound && attempt < BindAttempts; ++attempt) {
        QThread::msleep(250);
        bound = udp->startListen();
    }
    if (!bound) {
        qCritical() << "KvServiceApplicaion: cannot bind 127.0.0.1:" << KvUdpController::Port
                    << "; the service stops rather than run without its jobs";
        // Returns before the tasks are created.
        QCoreApplication::exit(1);
        return;
    }
    // UniqueConnection keeps a second start from delivering a datagram twice. It needs a member
    // function as the slot and does not work with a lambda.
    connect(udp, &KvUdpController::sigRcvUpdateMsgFrom, this, &KvServiceApplicaion::slotRcvDatagram,
            Qt::UniqueConnection);

    const QString dir = QCoreApplication::applicationDirPath();
    // Done before this start creates the download task, so the cache is cleared before new jobs
    // can put files there.
    cleanOldVersions(dir, QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName(),
                     KvUtility::downloadCacheDir(), KvSelfUpdaterCtrl::Version);
    m_configPath = dir + QStringLiteral("/Config.ini");
    const QString refusal = KvUtility::configRefusal(m_configPath);
    // Comes before the rules are loaded, which read and complete the same file.
    if (refusal.isEmpty())
        initConfig(m_configPath);
    else
        qWarning().noquote() << "KvServiceApplicaion: Config.ini is not read, no job is taken:" << refusal;

    m_downloadTask = new KvDownloadTask(this);
    m_downloadTask->setJobRules(KvDownloadTask::JobRules::fromConfig(m_configPath));
    // An empty job is used as a probe. checkJob tests the hosts before the job's own fields, so
    // the answer shows whether one is configured; other reasons are expected for an empty job and
    // are not logged.
    const QString none = m_downloadTask->checkJob(KvDownloadTask::TaskInfo());
    if (none.startsWith(QLatin1String("no download host")))
        qWarning().noquote() << "KvServiceApplicaion: no job will be taken:" << none;
    m_installTask = new KvInstallTask(this);
    // With a refused file the install task keeps its built-in limit of 30 minutes.
    if (refusal.isEmpty())
        m_installTask->setInstallTimeout(KvInstallTask::installTimeoutFromConfig(m_configPath));
    // Connected before the self-update check starts, so that a job from the first offer finds the
    // whole chain in place.
    connect(m_downloadTask, &KvDownloadTask::sigDownloadFinished, m_installTask, &KvInstallTask::slotPrepareInstall);
    connect(m_installTask, &KvInstallTask::installed, this,
            [this](const KvDownloadTask::TaskInfo &job) { noteInstalled(job.appName, job.version); });

    m_selfUpdater = new KvSelfUpdaterCtrl(m_configPath, this);
    connect(m_selfUpdater, &KvSelfUpdaterCtrl::sigNeedUpdate, this, &KvServiceApplicaion::slotSelfUpdate);
    // Last, because it sends its first request at once and an offer needs m_downloadTask in
    // takeJob.
    m_selfUpdater->start();
    qDebug() << "KvServiceApplicaion::start done";
}

// Returns why a datagram is refused, or an empty string when its sender may give jobs. The sender
// is identified by the owner of the socket it sent from, not by anything in the message.
QString KvServiceApplicaion::senderRefusal(const QHostAddress &sender, quint16 port)
{
    if (!sender.isLoopback())
        return QStringLiteral("sent from %1, not over loopback").arg(sender.toString());
    const QList<uid_t> owners = UdpSocketTable::ownersOf(sender, port);
    // With no owner or several, the sending user cannot be told, so the message is refused.
    if (owners.size() != 1)
        return QStringLiteral("the sending socket %1:%2 has %3 owners").arg(sender.toString()).arg(port).arg(owners.size());
    const uid_t uid = owners.first();
    // Root may send jobs even when nobody is logged in.
    if (uid == 0)
        return QString();
    // Looked up for each message, so after a change of session the new user counts at once.
    const SessionUser user = SessionUser::activeSeatUser();
    if (user.isValid() && user.uid == uid)
        return QString();
    return QStringLiteral("sent from %1:%2 by uid %3, neither root nor the session's user")
        .arg(sender.toString()).arg(port).arg(uid);
}

void KvServiceApplicaion::slotRcvDatagram(const QJsonObject &msg, const QHostAddress &sender, quint16 port)
{
    const QString why = senderRefusal(sender, port);
    if (!why.isEmpty()) {
        qWarning().noquote() << "job refused:" << msg.value(QStringLiteral("appName")).toString()
                             << msg.value(QStringLiteral("version")).toString() << "from"
                             << msg.value(QStringLiteral("url")).toString() << "-" << why;
        return;
    }
    slotRcvMsg(msg);
}

void KvServiceApplicaion::slotSelfUpdate(const QJsonObject &msg)
{
    // The flag is set by the code path and is not read from the message, so a datagram cannot
    // claim to be a self-update.
    takeJob(msg, true);
}

void KvServiceApplicaion::noteInstalled(const QString &appName, const QString &version)
{
    // The rules in memory were loaded at start and would not notice the write below, so the
    // running task is told separately.
    if (m_downloadTask)
        m_downloadTask->noteInstalled(appName, version);
    if (m_configPath.isEmpty() || !KvUtility::configRefusal(m_configPath).isEmpty())
        return;
    // Kept, so that the same job sent again (or an older one) is refused
    // after a restart too.
    QSettings config(m_configPath, QSettings::IniFormat);
    config.setIniCodec("UTF-8");
    // Lands in the [Installed] section that JobRules::fromConfig reads at the next start. The file
    // is written when config goes out of scope.
    config.setValue(QStringLiteral("Installed/") + appName, version);
}

void KvServiceApplicaion::stop()
{
    qDebug() << "KvServiceApplicaion::stop";
}

void KvServiceApplicaion::pause()
{
    qDebug() << "KvServiceApplicaion::pause";
}

void KvServiceApplicaion::resume()
{
    qDebug() << "KvServiceApplicaion::resume";
}

void KvServiceApplicaion::slotRcvMsg(const QJsonObject &msg)
{
    takeJob(msg, false);
}

// Fills a job from the message without judging it. A missing field or one of the wrong type
// becomes an empty text or 0, and it is left to the download task to refuse such a job.
void KvServiceApplicaion::takeJob(const QJsonObject &msg, bool selfUpdate)
{
    qDebug() << "KvServiceApplicaion::slotRcvMsg" << QJsonDocument(msg).toJson(QJsonDocument::Compact);
    KvDownloadTask::TaskInfo job;
    job.selfUpdate = selfUpdate;
    job.installType = msg.value(QStringLiteral("installType")).toInt(0);
    job.appName = msg.value(QStringLiteral("appName")).toString();
    job.url = msg.value(QStringLiteral("url")).toString();
    job.md5 = msg.value(QStringLiteral("md5")).toString();
    job.version = msg.value(QStringLiteral("version")).toString();
    job.context = msg.value(QStringLiteral("context")).toString();
    job.contextSaveDir = msg.value(QStringLiteral("contextSaveDir")).toString();
    const QJsonValue size = msg.value(QStringLiteral("totalSize"));
    bool ok = false;
    // A double holds sizes of installers exactly; a text of digits too.
    job.totalSize = size.isString() ? size.toString().toLongLong(&ok) : qint64(size.toDouble());
    if (size.isString() && !ok)
        job.totalSize = 0;
    if (m_downloadTask)
        m_downloadTask->addTask(job);
}

// Clears two places: version folders next to the running one, and the service's own installers in
// the download cache. A removal that fails is logged and the rest goes on.
void KvServiceApplicaion::cleanOldVersions(const QString &applicationDir, const QString &appName,
                                           const QString &cacheDir, const QString &ownVersion)
{
    const QString parentPath = QDir::cleanPath(applicationDir + QStringLiteral("/.."));
    QDir parent(parentPath);
    // Canonical, so that the running folder is recognised below even if the program was started
    // through a link.
    const QString own = QFileInfo(applicationDir).canonicalFilePath();
    struct Folder
    {
        QString name;
        QList<int> version;
    };
    QList<Folder> folders;
    for (const QString &name : parent.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden)) {
        if (!name.contains(appName))
            continue;
        // Only real folders: a link is somebody else's and stays as it is.
        struct stat st {};
        // lstat reports on the link itself instead of following it, so a link to a folder fails
        // the S_ISDIR test.
        if (::lstat(QFile::encodeName(parent.absoluteFilePath(name)).constData(), &st) != 0 || !S_ISDIR(st.st_mode))
            continue;
        const QList<int> version = folderVersion(name, appName);
        if (!version.isEmpty())
            folders.append({name, version});
    }
    // Versions are compared number by number, so 1.0.10 ranks above 1.0.9. With 1.0.3, 1.0.2,
    // 1.0.1 and a running 1.0.0, just 1.0.1 is removed: the first two are the newest and the last
    // is in use.
    if (folders.size() > 2) {
        // Newest first; equal versions keep the order of the listing.
        std::stable_sort(folders.begin(), folders.end(),
                         [](const Folder &a, const Folder &b) { return b.version < a.version; });
        // The two newest stay, and the running folder whatever its version.
        for (int i = 2; i < folders.size(); ++i) {
            const QString path = parent.absoluteFilePath(folders.at(i).name);
            if (QFileInfo(path).canonicalFilePath() == own)
                continue;
            qDebug() << "KvServiceApplicaion::cleanOldVersions removes" << path;
            QString error;
            if (!NoFollow::removeTree(path, &error))
                qWarning() << "KvServiceApplicaion::cleanOldVersions: cannot remove" << path << error;
        }
    }

    // The service's own installers: those it runs already or that are older.
    QDir cache(cacheDir);
    const QString prefix = QStringLiteral("Silent_") + appName + QLatin1Char('_');
    // Hidden and System bring in dot files and broken links, which a plain listing leaves out.
    for (const QString &file : cache.entryList(QDir::Files | QDir::Hidden | QDir::System)) {
        const QString base = QFileInfo(file).completeBaseName();
        if (!base.contains(appName))
            continue;
        // The version is what follows the prefix once the last suffix is cut off. With 1.0.2
        // running, an installer for 1.0.3 stays, while those for 1.0.2 and 1.0.1 are deleted.
        const QString version = base.startsWith(prefix) ? base.mid(prefix.size()) : QString();
        if (!ownVersion.isEmpty() && KvUtility::isNewerVersion(ownVersion, version))
            continue; // a newer service, still to be installed
        // unlink removes a link itself and leaves its target alone.
        if (::unlink(QFile::encodeName(cache.absoluteFilePath(file)).constData()) != 0)
            qWarning() << "KvServiceApplicaion::cleanOldVersions: cannot remove" << cache.absoluteFilePath(file);
    }
}

// Completes the [Default] section and turns logging on if the setting asks for it. The host is
// just read; a missing one is reported but not invented.
void KvServiceApplicaion::initConfig(const QString &configPath)
{
    QSettings config(configPath, QSettings::IniFormat);
    config.setIniCodec("UTF-8");
    config.beginGroup(QStringLiteral("Default"));
    const QString host = config.value(QStringLiteral("host")).toString();
    if (host.isEmpty())
        qWarning() << "KvServiceApplicaion: Config.ini names no [Default] host: no self-update check, no log upload";
    const bool log = config.value(QStringLiteral("log"), false).toBool();
    // Written back even when unchanged, so the switch can be found in the file.
    config.setValue(QStringLiteral("log"), log);
    config.endGroup();
    // status tells of a failed write only after the sync.
    config.sync();
    if (config.status() != QSettings::NoError)
        qWarning() << "KvServiceApplicaion::initConfig: cannot write" << configPath;

    if (!log)
        return;
    QLog::QLogControl *control = QLog::QLogControl::instance();
    control->setShowLog(true);
    control->installLog(QString(), nullptr, nullptr);
    // Tells the log control which program, system and version the logs belong to, and which host
    // is set for the upload.
    control->setUploadInfo(QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName(), QStringLiteral("pc"),
                           QSysInfo::productType() + QLatin1Char('_') + QSysInfo::productVersion(),
                           QSysInfo::kernelVersion(), KvSelfUpdaterCtrl::Version, host);
}
