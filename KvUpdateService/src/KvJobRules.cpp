// What the download task takes as a job: the rules from Config.ini and the
// judgement of one job against them.
#include "KvDownloadTask.h"

#include "ClientVersion.h"
#include "KvSelfUpdaterCtrl.h"
#include "KvUtility.h"
#include "Md5Digest.h"

#include <QDebug>
#include <QRegularExpression>
#include <QSettings>
#include <QUrl>

namespace {

// The first character must be a letter or digit, so a name cannot start with a dot or a dash, and
// no slash is accepted. For example kv-app_1.2 passes, while .kv and kv..app do not.
bool isSafeName(const QString &name)
{
    static const QRegularExpression re(QStringLiteral("^[A-Za-z0-9][A-Za-z0-9._-]*$"));
    return re.match(name).hasMatch() && !name.contains(QLatin1String(".."));
}

} // namespace

// Brings an address to one form, lower-case scheme, host and explicit port, so that origins can be
// compared as plain text. With bareMeansHttps a host name alone becomes https with port 443;
// without it such a name gives an empty string, as does another scheme. Path and query are
// dropped.
QString KvDownloadTask::JobRules::origin(const QString &entryOrUrl, bool bareMeansHttps)
{
    QString text = entryOrUrl.trimmed();
    if (bareMeansHttps && !text.contains(QLatin1String("://")))
        text.prepend(QStringLiteral("https://"));
    const QUrl url(text, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
        return QString();
    const int port = url.port(scheme == QLatin1String("https") ? 443 : 80);
    return QStringLiteral("%1://%2:%3").arg(scheme, url.host().toLower()).arg(port);
}

// Settings that are missing or unusable are filled in from the defaults and written back, so the
// file shows what is in force. A refused file is neither read nor written: the reason is kept in
// configRefusal, which checkJob looks at first.
KvDownloadTask::JobRules KvDownloadTask::JobRules::fromConfig(const QString &configPath)
{
    JobRules rules;
    rules.configRefusal = KvUtility::configRefusal(configPath);
    if (!rules.configRefusal.isEmpty()) {
        rules.apps.clear();
        return rules;
    }
    QSettings config(configPath, QSettings::IniFormat);
    config.setIniCodec("UTF-8");
    config.beginGroup(QStringLiteral("Default"));
    if (config.value(QStringLiteral("apps")).toStringList().isEmpty())
        config.setValue(QStringLiteral("apps"), rules.apps);
    // Read back after the default was stored, so both cases go through the same conversion to a
    // list.
    rules.apps = config.value(QStringLiteral("apps")).toStringList();
    if (config.value(QStringLiteral("downloadHosts")).toStringList().isEmpty()) {
        // The installation's own server is an allowed origin, as it names it.
        const QString own = origin(config.value(QStringLiteral("host")).toString(), false);
        // Without a usable host an empty list is stored. It counts as empty on the next load too,
        // so a host added later is picked up then.
        config.setValue(QStringLiteral("downloadHosts"), own.isEmpty() ? QStringList() : QStringList{own});
    }
    rules.downloadHosts = config.value(QStringLiteral("downloadHosts")).toStringList();
    bool ok = false;
    const qint64 maxSize = config.value(QStringLiteral("maxSize")).toLongLong(&ok);
    if (!ok || maxSize <= 0)
        config.setValue(QStringLiteral("maxSize"), rules.maxSize);
    else
        rules.maxSize = maxSize;
    config.endGroup();
    config.beginGroup(QStringLiteral("Installed"));
    // The keys of this section are application names, as KvServiceApplicaion::noteInstalled writes
    // them.
    for (const QString &app : config.childKeys())
        rules.installed.insert(app, config.value(app).toString());
    config.endGroup();
    const QString own = rules.installed.value(rules.ownApp);
    // The running version stands in for a missing or older record: 1.0.1 on file and 1.0.2 running
    // gives 1.0.2. A newer record stays, so that version is not taken a second time. This is
    // changed in memory, not in the file.
    if (own.isEmpty() || isVersionNewer(KvSelfUpdaterCtrl::Version, own))
        rules.installed.insert(rules.ownApp, KvSelfUpdaterCtrl::Version);
    return rules;
}

QString KvDownloadTask::describe(const TaskInfo &job)
{
    // One arg call with three values fills the places in a single pass, so percent signs inside
    // the url are not taken for place markers.
    return QStringLiteral("%1 %2 from %3").arg(job.appName, job.version, job.url);
}

void KvDownloadTask::refuse(const TaskInfo &job, const QString &why) const
{
    qWarning().noquote() << "job refused:" << describe(job) << "-" << why;
}

// Returns the reason for the first rule the job breaks, or an empty string when it may be taken.
// Configuration is judged before the job itself, so even an empty job reveals a refused file or a
// missing host.
QString KvDownloadTask::checkJob(const TaskInfo &job) const
{
    if (!m_rules.configRefusal.isEmpty())
        return QStringLiteral("Config.ini is not read: %1").arg(m_rules.configRefusal);
    QStringList origins;
    for (const QString &entry : m_rules.downloadHosts) {
        const QString o = JobRules::origin(entry, true);
        if (!o.isEmpty())
            origins << o;
    }
    // KvServiceApplicaion::start recognises this case by the first words of the text, so both
    // places must change together.
    if (origins.isEmpty())
        return QStringLiteral("no download host is configured (Config.ini [Default] downloadHosts or host)");
    if (!isSafeName(job.appName) || !m_rules.apps.contains(job.appName))
        return QStringLiteral("appName %1 is not one of %2").arg(job.appName, m_rules.apps.join(QLatin1Char(',')));
    // Messages from the UDP port arrive with selfUpdate false, so they cannot replace the service.
    if (job.appName == m_rules.ownApp && !job.selfUpdate)
        return QStringLiteral("the service's own updates come only from its own check");
    static const QRegularExpression version(QStringLiteral("^\\d{1,9}(\\.\\d{1,9}){2,3}$"));
    if (!version.match(job.version).hasMatch())
        return QStringLiteral("version %1 is not three or four numbers").arg(job.version);
    const QString installed = m_rules.installed.value(job.appName);
    // An equal version is refused as well; an application without a record passes.
    if (!installed.isEmpty() && !isVersionNewer(job.version, installed))
        return QStringLiteral("version %1 is not newer than the installed %2").arg(job.version, installed);
    const QUrl url(job.url, QUrl::StrictMode);
    const QString jobOrigin = JobRules::origin(job.url, false);
    if (!url.isValid() || jobOrigin.isEmpty())
        return QStringLiteral("url %1 is not http or https").arg(job.url);
    // The port is part of the origin, so an allowed host on another port is refused.
    if (!origins.contains(jobOrigin))
        return QStringLiteral("origin %1 is not an allowed download origin (%2)").arg(jobOrigin, origins.join(QLatin1Char(',')));
    if (!Md5Digest::isDigest(job.md5))
        return QStringLiteral("md5 %1 is not 32 hexadecimal digits").arg(job.md5);
    // Failed digests are kept in lower case, hence the conversion. An entry blocks the job until
    // its time is up.
    const auto failed = m_failed.constFind(job.md5.toLower());
    if (failed != m_failed.constEnd() && !failed->hasExpired())
        return QStringLiteral("digest %1 failed recently; not tried again for %2 s")
            .arg(job.md5).arg(failed->remainingTime() / 1000 + 1);
    // Zero is also what an unreadable size has become by now.
    if (job.totalSize <= 0 || job.totalSize > m_rules.maxSize)
        return QStringLiteral("totalSize %1 is out of range").arg(job.totalSize);
    if (job.installType != 0 && job.installType != 1)
        return QStringLiteral("installType %1 is neither 0 nor 1").arg(job.installType);
    return QString();
}

void KvDownloadTask::noteInstalled(const QString &appName, const QString &version)
{
    const QString before = m_rules.installed.value(appName);
    // The record only rises: noting 1.0.1 after 1.0.2 changes nothing.
    if (before.isEmpty() || isVersionNewer(version, before))
        m_rules.installed.insert(appName, version);
}
