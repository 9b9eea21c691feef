#include "KvDownloadTask.h"

#include "KvUtility.h"

#include <QCryptographicHash>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QSettings>
#include <QUrl>

namespace {
constexpr qint64 kPiece = 1048576;

bool isSafeName(const QString &name)
{
    static const QRegularExpression re(QStringLiteral("^[A-Za-z0-9][A-Za-z0-9._-]*$"));
    return re.match(name).hasMatch() && !name.contains(QLatin1String(".."));
}
} // namespace

KvDownloadTask::JobRules KvDownloadTask::JobRules::fromConfig(const QString &configPath)
{
    JobRules rules;
    QSettings config(configPath, QSettings::IniFormat);
    config.setIniCodec("UTF-8");
    config.beginGroup(QStringLiteral("Default"));
    if (config.value(QStringLiteral("apps")).toStringList().isEmpty())
        config.setValue(QStringLiteral("apps"), rules.apps);
    rules.apps = config.value(QStringLiteral("apps")).toStringList();
    if (config.value(QStringLiteral("downloadHosts")).toStringList().isEmpty()) {
        const QString host = QUrl(config.value(QStringLiteral("host")).toString()).host();
        config.setValue(QStringLiteral("downloadHosts"), host.isEmpty() ? QStringList() : QStringList{host});
    }
    rules.downloadHosts = config.value(QStringLiteral("downloadHosts")).toStringList();
    bool ok = false;
    const qint64 maxSize = config.value(QStringLiteral("maxSize")).toLongLong(&ok);
    if (!ok || maxSize <= 0)
        config.setValue(QStringLiteral("maxSize"), rules.maxSize);
    else
        rules.maxSize = maxSize;
    config.endGroup();
    return rules;
}

KvDownloadTask::KvDownloadTask(QObject *parent)
    : QObject(parent)
{
    qRegisterMetaType<KvDownloadTask::TaskInfo>("KvUpdateDownloadTaskInfo");
}

QString KvDownloadTask::checkJob(const TaskInfo &job) const
{
    if (!isSafeName(job.appName) || !m_rules.apps.contains(job.appName))
        return QStringLiteral("appName %1 is not one of %2").arg(job.appName, m_rules.apps.join(QLatin1Char(',')));
    static const QRegularExpression version(QStringLiteral("^\\d{1,9}(\\.\\d{1,9}){2,3}$"));
    if (!version.match(job.version).hasMatch())
        return QStringLiteral("version %1 is not three or four numbers").arg(job.version);
    const QUrl url(job.url, QUrl::StrictMode);
    if (!url.isValid() || (url.scheme() != QLatin1String("http") && url.scheme() != QLatin1String("https")))
        return QStringLiteral("url %1 is not http or https").arg(job.url);
    if (!m_rules.downloadHosts.contains(url.host(), Qt::CaseInsensitive))
        return QStringLiteral("host %1 is not a download host").arg(url.host());
    static const QRegularExpression md5(QStringLiteral("^[0-9a-fA-F]{32}$"));
    if (!md5.match(job.md5).hasMatch())
        return QStringLiteral("md5 %1 is not 32 hexadecimal digits").arg(job.md5);
    if (job.totalSize <= 0 || job.totalSize > m_rules.maxSize)
        return QStringLiteral("totalSize %1 is out of range").arg(job.totalSize);
    if (job.installType != 0 && job.installType != 1)
        return QStringLiteral("installType %1 is neither 0 nor 1").arg(job.installType);
    return QString();
}

void KvDownloadTask::addTask(const TaskInfo &job)
{
    const QString why = checkJob(job);
    if (!why.isEmpty()) {
        qWarning() << "KvDownloadTask::addTask: job dropped:" << why;
        return;
    }
    if (job.url == m_current.url)
        return;
    for (const TaskInfo &queued : qAsConst(m_queue))
        if (queued.url == job.url)
            return;
    m_queue << job;
    next();
}

QByteArray KvDownloadTask::rangeHeader(qint64 size, qint64 totalSize)
{
    const qint64 end = totalSize >= size + kPiece ? size + kPiece : totalSize;
    return QStringLiteral("bytes=%1-%2").arg(size).arg(end).toUtf8();
}

void KvDownloadTask::removeStale(const TaskInfo &job) const
{
    const QString prefix = QStringLiteral("Silent_") + job.appName + QLatin1Char('_');
    const QDir cache(KvUtility::downloadCacheDir());
    for (const QFileInfo &fi : cache.entryInfoList(QDir::Files)) {
        const QString name = fi.fileName();
        const QString suffix = fi.suffix();
        if (!name.startsWith(prefix) || (suffix != QLatin1String("data") && suffix != QLatin1String("exe")))
            continue;
        const QString version = name.mid(prefix.size(), name.size() - prefix.size() - suffix.size() - 1);
        if (version == job.version)
            continue;
        qDebug() << "remove stale installer" << fi.filePath() << job.appName << job.version;
        QFile::remove(fi.filePath());
    }
}

bool KvDownloadTask::verify(const QString &path) const
{
    QFile file(path);
    QCryptographicHash hash(QCryptographicHash::Md5);
    const bool read = file.open(QIODevice::ReadOnly) && hash.addData(&file);
    if (read && QString::fromLatin1(hash.result().toHex()).compare(m_current.md5, Qt::CaseInsensitive) == 0)
        return true;
    qDebug() << "installer does not match its md5, deleted:" << path << m_current.md5;
    QFile::remove(path);
    return false;
}

void KvDownloadTask::next()
{
    while (!isBusy() && !m_queue.isEmpty()) {
        m_current = m_queue.takeFirst();
        removeStale(m_current);
        const QString base = KvUtility::downloadCacheDir() + QStringLiteral("/Silent_") + m_current.appName
                             + QLatin1Char('_') + m_current.version;
        m_dataPath = base + QStringLiteral(".data");
        m_exePath = base + QStringLiteral(".exe");
        if (QFile::exists(m_exePath)) {
            if (verify(m_exePath)) {
                m_current.localPath = m_exePath;
                emit sigDownloadFinished(m_current);
            }
            m_current = TaskInfo();
            continue;
        }
        m_dataFile = new QFile(m_dataPath);
        if (!m_dataFile->open(QIODevice::ReadWrite | QIODevice::Append)) {
            qWarning() << "KvDownloadTask: cannot open" << m_dataPath;
            delete m_dataFile;
            m_dataFile = nullptr;
            m_current = TaskInfo();
            continue;
        }
        if (m_dataFile->size() > m_current.totalSize) {
            dropCurrent(true);
            continue;
        }
        if (m_dataFile->size() == m_current.totalSize) {
            m_dataFile->close();
            delete m_dataFile;
            m_dataFile = nullptr;
            finishTask();
            m_current = TaskInfo();
            continue;
        }
        requestRange();
    }
}

void KvDownloadTask::requestRange()
{
    QNetworkRequest request = createUpdateRequest();
    request.setUrl(QUrl(m_current.url));
    request.setRawHeader("Range", rangeHeader(m_dataFile->size(), m_current.totalSize));
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setTransferTimeout(60000);
    QNetworkReply *reply = sharedNetworkManager()->get(request);
    connect(reply, &QNetworkReply::finished, this, &KvDownloadTask::slotDownloadRequestFinished);
}

void KvDownloadTask::dropCurrent(bool removeData)
{
    if (m_dataFile) {
        m_dataFile->close();
        delete m_dataFile;
        m_dataFile = nullptr;
    }
    if (removeData)
        QFile::remove(m_dataPath);
    m_current = TaskInfo();
}

void KvDownloadTask::slotDownloadRequestFinished()
{
    auto *reply = qobject_cast<QNetworkReply *>(sender());
    if (!reply)
        return;
    reply->deleteLater();
    if (!m_dataFile)
        return;
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status >= 300 && status < 400) {
        // A redirect is never followed for a job fetched as root.
        qWarning() << "KvDownloadTask: redirect" << status << "for" << m_current.url << "; job and piece dropped";
        dropCurrent(true);
        next();
        return;
    }
    const QByteArray body = reply->error() == QNetworkReply::NoError ? reply->readAll() : QByteArray();
    if (reply->error() != QNetworkReply::NoError || body.isEmpty()) {
        // Kept: the next job for this url goes on from here.
        qWarning() << "KvDownloadTask: piece failed:" << reply->errorString() << m_current.url;
        dropCurrent(false);
        next();
        return;
    }
    const qint64 size = m_dataFile->size();
    bool fits = false;
    if (status == 206) {
        static const QRegularExpression re(QStringLiteral("^bytes (\\d+)-(\\d+)/(\\d+|\\*)$"));
        const QRegularExpressionMatch m = re.match(QString::fromLatin1(reply->rawHeader("Content-Range")).trimmed());
        fits = m.hasMatch() && m.captured(1).toLongLong() == size;
    } else if (status == 200) {
        fits = size == 0 && body.size() == m_current.totalSize; // a server without ranges
    }
    if (!fits || size + body.size() > m_current.totalSize) {
        qWarning() << "KvDownloadTask: answer" << status << reply->rawHeader("Content-Range")
                   << "does not continue" << m_dataPath << "at" << size << "; job and piece dropped";
        dropCurrent(true);
        next();
        return;
    }
    m_dataFile->write(body);
    m_dataFile->flush();
    if (m_dataFile->size() < m_current.totalSize) {
        requestRange();
        return;
    }
    m_dataFile->close();
    delete m_dataFile;
    m_dataFile = nullptr;
    finishTask();
    m_current = TaskInfo();
    next();
}

void KvDownloadTask::finishTask()
{
    if (!QFile::exists(m_exePath)) {
        if (!QFile::exists(m_dataPath))
            return;
        QFile::rename(m_dataPath, m_exePath);
    }
    if (!verify(m_exePath))
        return;
    // Root's file: the session's user may run it, nobody else change it.
    QFile::setPermissions(m_exePath, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup
                                         | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther);
    m_current.localPath = m_exePath;
    emit sigDownloadFinished(m_current);
}
