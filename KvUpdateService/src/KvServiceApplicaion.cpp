#include "KvServiceApplicaion.h"

#include "KvDownloadTask.h"
#include "KvInstallTask.h"
#include "KvSelfUpdaterCtrl.h"
#include "KvUdpController.h"
#include "KvUtility.h"
#include "QLogControl.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QSettings>
#include <QSysInfo>

#include <algorithm>

const QString KvServiceApplicaion::DefaultHost = QStringLiteral("http://localhost");

namespace {

const QString kServiceName = QStringLiteral("KvUpdateService");

// "<appName>_<a.b.c...>": the version after the last "_" of the whole name,
// with at least three numbers; an empty list for any other name.
QList<int> folderVersion(const QString &folder, const QString &appName)
{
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
    const QString dir = QCoreApplication::applicationDirPath();
    cleanOldVersions(dir, QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName(),
                     KvUtility::downloadCacheDir());
    const QString configPath = dir + QStringLiteral("/Config.ini");
    initConfig(configPath);

    KvUdpController *udp = KvUdpController::instance();
    udp->startListen();
    connect(udp, &KvUdpController::sigRcvUpdateMsg, this, &KvServiceApplicaion::slotRcvMsg, Qt::UniqueConnection);

    m_downloadTask = new KvDownloadTask(this);
    m_downloadTask->setJobRules(KvDownloadTask::JobRules::fromConfig(configPath));
    m_installTask = new KvInstallTask(this);
    m_installTask->setInstallTimeout(KvInstallTask::installTimeoutFromConfig(configPath));
    connect(m_downloadTask, &KvDownloadTask::sigDownloadFinished, m_installTask, &KvInstallTask::slotPrepareInstall);

    m_selfUpdater = new KvSelfUpdaterCtrl(configPath, this);
    connect(m_selfUpdater, &KvSelfUpdaterCtrl::sigNeedUpdate, this, &KvServiceApplicaion::slotRcvMsg);
    m_selfUpdater->start();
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
    qDebug() << "KvServiceApplicaion::slotRcvMsg" << QJsonDocument(msg).toJson(QJsonDocument::Compact);
    KvDownloadTask::TaskInfo job;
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

void KvServiceApplicaion::cleanOldVersions(const QString &applicationDir, const QString &appName,
                                           const QString &cacheDir)
{
    QDir parent(applicationDir + QStringLiteral("/.."));
    const QString own = QFileInfo(applicationDir).canonicalFilePath();
    struct Folder
    {
        QString name;
        QList<int> version;
    };
    QList<Folder> folders;
    for (const QString &name : parent.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        if (!name.contains(appName))
            continue;
        const QList<int> version = folderVersion(name, appName);
        if (!version.isEmpty())
            folders.append({name, version});
    }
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
            if (!QDir(path).removeRecursively())
                qWarning() << "KvServiceApplicaion::cleanOldVersions: cannot remove" << path;
        }
    }

    QDir cache(cacheDir);
    for (const QString &file : cache.entryList(QDir::Files | QDir::Hidden)) {
        if (QFileInfo(file).completeBaseName().contains(appName)) {
            if (!cache.remove(file))
                qWarning() << "KvServiceApplicaion::cleanOldVersions: cannot remove" << cache.absoluteFilePath(file);
        }
    }
}

void KvServiceApplicaion::initConfig(const QString &configPath)
{
    QSettings config(configPath, QSettings::IniFormat);
    config.setIniCodec("UTF-8");
    config.beginGroup(QStringLiteral("Default"));
    QString host = config.value(QStringLiteral("host")).toString();
    if (host.isEmpty()) {
        host = DefaultHost;
        config.setValue(QStringLiteral("host"), host);
    }
    const bool log = config.value(QStringLiteral("log"), false).toBool();
    config.setValue(QStringLiteral("log"), log);
    config.endGroup();
    config.sync();
    if (config.status() != QSettings::NoError)
        qWarning() << "KvServiceApplicaion::initConfig: cannot write" << configPath;

    if (!log)
        return;
    QLog::QLogControl *control = QLog::QLogControl::instance();
    control->setShowLog(true);
    control->installLog(QString(), nullptr, nullptr);
    control->setUploadInfo(QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName(), QStringLiteral("pc"),
                           QSysInfo::productType() + QLatin1Char('_') + QSysInfo::productVersion(),
                           QSysInfo::kernelVersion(), KvSelfUpdaterCtrl::Version, host);
}
