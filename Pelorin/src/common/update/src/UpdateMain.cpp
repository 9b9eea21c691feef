#include "UpdateMain.h"

#include "ClientVersion.h"
#include "Elevation.h"
#include "Md5Check.h"
#include "Md5Digest.h"
#include "TrustedPath.h"
#include "ProcessFunctions.h"
#include "SessionUser.h"
#include "StagedFiles.h"
#include "UpdateDownloader.h"
#include "UserProcess.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDebug>
#include <QDesktopServices>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMessageBox>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QStandardPaths>
#include <QTranslator>
#include <QUrl>

#include <algorithm>

namespace {

// The last element of a URL's path as a file name of its own, or empty.
QString safeFileName(const QUrl &url)
{
    const QString name = QFileInfo(url.path()).fileName();
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return QString();
    return name;
}

bool isPlainFileName(const QString &name)
{
    return name.isEmpty()
        || (!name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\')) && name != QLatin1String(".")
            && name != QLatin1String("..") && !name.contains(QChar(0)));
}

bool isStrictlyInside(const QString &path, const QString &root)
{
    const QString p = QDir::cleanPath(path);
    const QString r = QDir::cleanPath(root);
    return p.startsWith(r + QLatin1Char('/')) && p.size() > r.size() + 1;
}
} // namespace

bool isUserAdmin()
{
    return Elevation::isUserAdmin();
}

UpdateMain::UpdateMain(QObject *parent)
    : QObject(parent)
    , m_md5Check(new Md5Check(this))
    , m_downloader(new UpdateDownloader(this))
{
    auto *translator = new QTranslator(this);
    if (translator->load(QStringLiteral(":/resource/update.qm")))
        QCoreApplication::installTranslator(translator);

    QString key = QString::fromLatin1(QCoreApplication::applicationDirPath().toUtf8().toBase64());
    key.remove(QRegularExpression(QStringLiteral("[=+/-]")));
    m_updateDir = defaultStagingRoot() + QLatin1Char('/') + key;
    makeConfigDir(m_updateDir);

    m_downloader->setRenameWhenComplete(false); // renamed once the MD5 matched
    connect(m_md5Check, &Md5Check::checkProgress, this, &UpdateMain::onCheckProgress);
    connect(m_md5Check, &Md5Check::checkedFinished, this, &UpdateMain::onCheckedFinished);
    connect(m_downloader, &UpdateDownloader::downloadProgress, this, &UpdateMain::onDownloadProgress);
    connect(m_downloader, &UpdateDownloader::finished, this, &UpdateMain::onDownFinished);
}

UpdateMain::~UpdateMain()
{
    m_md5Check->wait();
}

QString UpdateMain::defaultStagingRoot() const
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/update");
}

void UpdateMain::setConfigDir(const QString &folder)
{
    qDebug() << "setConfigDir ======" << folder;
    m_configDir = folder;
    const QString path = folder + QStringLiteral("/config/update.ini");
    makeConfigDir(path);
    delete m_settings;
    m_settings = nullptr;
    m_exeName.clear();
    // Root applies what the file stages: only a file nobody else can change.
    if (!trustedAsRoot(path))
        return;
    m_settings = new QSettings(path, QSettings::IniFormat, this);
    m_settings->setIniCodec("UTF-8");
    m_exeName = m_settings->value(QStringLiteral("exe/exeName")).toString();
    if (!isPlainFileName(m_exeName)) {
        qWarning() << "exeName" << m_exeName << "refused: not a plain file name in the application folder";
        m_exeName.clear();
    }
    // The maker's download page comes from the installation's settings.
    const QString page = m_settings->value(QStringLiteral("exe/downloadPage")).toString();
    if (!page.isEmpty())
        m_downloadPage = page;
}

int UpdateMain::checkNewUpdate(const QString &appname, const QString &versionname,
                               const QString &updatetype, const QString &url)
{
    QMap<QString, QString> params; // sorted by key
    params.insert(QStringLiteral("appname"), appname);
    params.insert(QStringLiteral("versionname"), versionname);
    params.insert(QStringLiteral("updatetype"), updatetype);
    QStringList items;
    for (auto it = params.cbegin(); it != params.cend(); ++it)
        items << it.key() + QLatin1Char('=') + QString::fromLatin1(QUrl::toPercentEncoding(it.value()));
    QUrl requestUrl(url);
    requestUrl.setQuery(items.join(QLatin1Char('&')), QUrl::StrictMode);
    qDebug() << "=============" << requestUrl.toString(QUrl::FullyEncoded);

    auto *manager = new QNetworkAccessManager(this);
    QNetworkRequest request(requestUrl);
    request.setTransferTimeout(m_checkTimeoutMs);
    QNetworkReply *reply = manager->get(request);
    connect(reply, &QNetworkReply::finished, this, &UpdateMain::getNewUpdateInfo);
    return 0;
}

void UpdateMain::getNewUpdateInfo()
{
    qDebug() << "onGetNewUpdate";
    auto *reply = qobject_cast<QNetworkReply *>(sender());
    if (!reply)
        return;
    reply->manager()->deleteLater();
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (reply->error() != QNetworkReply::NoError || status < 200 || status > 299) {
        qWarning() << "update check failed:" << reply->errorString();
        emit updateInfo(m_size, m_content);
        return;
    }
    const QByteArray body = reply->readAll();
    qDebug() << "onGetUpdate" << body;
    const QJsonObject root = QJsonDocument::fromJson(body).object();
    if (root.value(QStringLiteral("code")).toInt() != 200) {
        emit updateInfo(m_size, m_content);
        return;
    }
    const QJsonObject data = root.value(QStringLiteral("data")).toObject();
    if (!data.value(QStringLiteral("has_update")).toBool()) {
        emit updateInfo(m_size, m_content);
        return;
    }
    const QJsonObject info = data.value(QStringLiteral("update_info")).toObject();
    m_addTime = qint64(info.value(QStringLiteral("addtime")).toDouble());
    m_url = info.value(QStringLiteral("url")).toString();
    m_size = qint64(info.value(QStringLiteral("app_size")).toDouble());
    m_versionName = info.value(QStringLiteral("app_version_name")).toString();
    m_content = info.value(QStringLiteral("app_upgrage_desc")).toString();
    m_md5 = info.value(QStringLiteral("md5")).toString();
    m_newer = isVersionNewer(m_versionName, CLIENT_VERSION);
    m_isDown = m_newer;
    emit updateInfo(m_size, m_content);
}

QMap<QString, QVariant> UpdateMain::getUpdateInfo() const
{
    QMap<QString, QVariant> info;
    info.insert(QStringLiteral("ver"), m_versionName);
    info.insert(QStringLiteral("content"), m_content);
    info.insert(QStringLiteral("totalsize"), m_size);
    info.insert(QStringLiteral("addtime"), m_addTime);
    qDebug() << "inf o ===" << info;
    return info;
}

void UpdateMain::onStartDown()
{
    qDebug() << "m_isDown ======" << m_isDown;
    if (m_isDown) {
        const QUrl url = QUrl::fromEncoded(m_url.toUtf8(), QUrl::TolerantMode);
        const QString name = safeFileName(url);
        if (!UpdateDownloader::isFetchableUrl(url) || name.isEmpty() || !Md5Digest::isDigest(m_md5)) {
            // An installer that cannot be checked is never run.
            qWarning() << "down update error: package refused" << m_url << "md5" << m_md5;
            emit downloadFinished(false);
            return;
        }
        m_packagePath = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation)
            + QLatin1Char('/') + name;
        qDebug() << "down file:" << m_packagePath << m_url;
        makeConfigDir(m_packagePath);
        m_downloader->download(m_url, m_packagePath, false);
        return;
    }
    clearDir(m_updateDir);
    makeConfigDir(m_updateDir + QStringLiteral("/x"));
    m_finishedCount = 0;
    m_doneBytes = 0;
    downFiles();
}

void UpdateMain::setNetworkConnectStatus(bool online)
{
    m_downloader->setNetworkConnectStatus(online);
}

void UpdateMain::onDownloadProgress(qint64 received, qint64 total)
{
    emit downloadPercent(received, total);
}

void UpdateMain::onDownFinished(QByteArray, QString error)
{
    qDebug() << "down finished:" << error;
    if (!error.isEmpty()) {
        qWarning() << "down update error:" << error;
        emit downloadFinished(false);
        return;
    }
    if (m_md5Check->isRunning()) {
        emit downloadFinished(false);
        return;
    }
    m_md5Check->setFilePath(m_downloader->partPath());
    m_md5Check->setExpectedMd5(m_md5);
    m_md5Check->start();
}

void UpdateMain::onCheckProgress(qint64 checked, qint64 total)
{
    emit downloadPercent(qint64(0.9 * double(total) + 0.1 * double(checked)), total);
}

void UpdateMain::onCheckedFinished(bool result)
{
    qDebug() << "onCheckedFinished" << result;
    const QString part = m_md5Check->filePath();
    m_md5Check->wait();
    if (!result) {
        QFile::remove(part);
        emit downloadFinished(false);
        return;
    }
    QFile::remove(m_packagePath);
    if (!QFile::rename(part, m_packagePath)
        || !QFile::setPermissions(m_packagePath, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner)) {
        qWarning() << "down update error: cannot place" << m_packagePath;
        emit downloadFinished(false);
        return;
    }
    setNeedUpdate(false, false);
    emit downloadFinished(true);
}

QString UpdateMain::stagedPath(const QVariantMap &entry) const
{
    const QString rel = entry.value(QStringLiteral("path")).toString();
    if (rel.isEmpty() || QDir::isAbsolutePath(rel) || rel.startsWith(QLatin1Char('\\'))
        || rel.split(QRegularExpression(QStringLiteral("[/\\\\]"))).contains(QStringLiteral("..")))
        return QString();
    const QString path = QDir::cleanPath(m_updateDir + QLatin1Char('/') + rel);
    return isStrictlyInside(path, m_updateDir) ? path : QString();
}

void UpdateMain::downFiles()
{
    if (m_finishedCount < m_addList.size()) {
        const QVariantMap entry = m_addList.at(m_finishedCount).toMap();
        const QString target = stagedPath(entry);
        if (target.isEmpty()) {
            qWarning() << "failed: list entry outside the staging folder" << entry.value(QStringLiteral("path"));
            failFileList();
            return;
        }
        auto *downloader = new UpdateDownloader(this);
        connect(downloader, &UpdateDownloader::downloadProgress, this, &UpdateMain::onDownOneloadProgress);
        connect(downloader, &UpdateDownloader::finished, this, &UpdateMain::onDownOneFinished);
        downloader->setProperty("data", entry);
        makeConfigDir(target);
        qDebug() << entry.value(QStringLiteral("url")) << target;
        downloader->download(entry.value(QStringLiteral("url")).toString(), target, false);
        return;
    }
    if (checkUpdateFiles()) {
        setNeedUpdate(true, true);
        emit downloadFinished(true);
        return;
    }
    failFileList();
}

void UpdateMain::failFileList()
{
    emit downloadFinished(false);
    qWarning() << "failed";
    showUpgradeFailed();
    // The box sends the teacher to the maker's page: open it.
    if (!m_downloadPage.isEmpty())
        QDesktopServices::openUrl(QUrl(m_downloadPage));
}

void UpdateMain::showUpgradeFailed()
{
    QMessageBox::critical(nullptr, tr("error"),
                          tr("The upgrade failed, please go to the official website to download again"),
                          tr("OK"));
}

void UpdateMain::onDownOneloadProgress(qint64 received, qint64)
{
    emit downloadPercent(m_doneBytes + received, qint64(double(m_size) * 1.1));
}

void UpdateMain::onDownOneFinished(QByteArray, QString error)
{
    QObject *downloader = sender();
    if (downloader)
        downloader->deleteLater();
    const QVariantMap entry = downloader ? downloader->property("data").toMap() : QVariantMap();
    if (!error.isEmpty()) {
        failFileList();
        return;
    }
    ++m_finishedCount;
    m_doneBytes += entry.value(QStringLiteral("size")).toLongLong();
    downFiles();
}

bool UpdateMain::checkUpdateFiles() const
{
    for (const QVariant &v : m_addList) {
        const QVariantMap entry = v.toMap();
        const QString path = stagedPath(entry);
        const QByteArray md5 = path.isEmpty() ? QByteArray() : getFileMd5(path);
        if (path.isEmpty() || !Md5Digest::matches(QString::fromLatin1(md5), entry.value(QStringLiteral("md5")).toString())) {
            qWarning() << "file:" << path << QFile::exists(path) << md5 << entry.value(QStringLiteral("md5"));
            return false;
        }
    }
    return true;
}

QByteArray UpdateMain::getFileMd5(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        qWarning() << "file open error.";
        return QByteArray();
    }
    return Md5Digest::ofDevice(&file).toLatin1();
}

void UpdateMain::runUpdate()
{
    if (m_updaterRole) {
        if (m_isDown) {
            // A staged package runs only with the digest its list gave.
            if (!packageVerified()) {
                qWarning() << "failed: staged package without a matching downMd5" << m_packagePath;
                showUpgradeFailed();
                return;
            }
            qDebug() << "run update";
            startProgram(QDir::toNativeSeparators(m_packagePath));
            exit(0);
        }
        const QString updater = m_configDir + QStringLiteral("/update");
        if (isUserAdmin()) {
            if (QProcess::startDetached(updater, {}, m_configDir))
                exit(0);
        } else if (runApplicationAsAdmin(updater, QString())) {
            exit(0);
        }
        QMessageBox::information(nullptr, QObject::tr("Warm Remind"),
                                 QObject::tr("The respect customer, need administrator privileges to run the upgrade process"),
                                 QObject::tr("OK"));
        return;
    }
    if (m_isDown) {
        qDebug() << "run update";
        // The package lies in the user's cache since its download: it is
        // checked again right before it is started with root's rights.
        if (!packageVerified()) {
            qWarning() << "run update refused:" << m_packagePath << "does not match its md5" << m_md5;
            return;
        }
        const QString path = QDir::toNativeSeparators(m_packagePath);
        if (isUserAdmin()) {
            qDebug() << "startDetached";
            QProcess::startDetached(path, {});
            exit(0);
        }
        qDebug() << "runApplicationAsAdmin";
        runApplicationAsAdmin(path, QString());
        return;
    }
    const QString updater = QCoreApplication::applicationDirPath() + QStringLiteral("/update");
    if (runApplicationAsAdmin(updater, QString()))
        exit(0);
    QMessageBox::information(nullptr, QObject::tr("Warm Remind"),
                             QObject::tr("The respect customer, need administrator privileges to run the upgrade process"),
                             QObject::tr("OK"));
}

bool UpdateMain::runApplicationAsAdmin(const QString &path, const QString &parameters)
{
    if (QCoreApplication::applicationFilePath().isEmpty())
        return false;
    return Elevation::runAsAdmin(path, parameters);
}

void UpdateMain::setNeedUpdate(bool need, bool move)
{
    if (!m_settings)
        return;
    m_settings->beginGroup(QStringLiteral("update"));
    m_settings->setValue(QStringLiteral("need"), need ? 1 : 0);
    m_settings->setValue(QStringLiteral("move"), move);
    m_settings->setValue(QStringLiteral("back"), false);
    m_settings->endGroup();
    m_settings->sync();
    qDebug() << "set update:" << need << move;
}

void UpdateMain::ignoreVersion()
{
    if (m_settings)
        m_settings->setValue(QStringLiteral("update/ignoreCode"), m_settings->value(QStringLiteral("update/versionCode")));
}

void UpdateMain::readStagedUpdate()
{
    if (!m_settings)
        return;
    m_settings->beginGroup(QStringLiteral("update"));
    m_isDown = m_settings->value(QStringLiteral("isDown")).toBool();
    m_url = m_settings->value(QStringLiteral("downUrl")).toString();
    m_title = m_settings->value(QStringLiteral("versionTitle")).toString();
    m_content = m_settings->value(QStringLiteral("versionContent")).toString();
    m_versionName = m_settings->value(QStringLiteral("versionName")).toString();
    m_addList = m_settings->value(QStringLiteral("add")).toList();
    m_delList = m_settings->value(QStringLiteral("del")).toList();
    m_size = m_settings->value(QStringLiteral("total_size")).toLongLong();
    m_md5 = m_settings->value(QStringLiteral("downMd5")).toString();
    if (m_settings->contains(QStringLiteral("updateDir"))) {
        const QString dir = QDir::cleanPath(m_settings->value(QStringLiteral("updateDir")).toString());
        // The staging folder is emptied before a download: only a folder of
        // our own staging root is taken.
        if (isStrictlyInside(dir, defaultStagingRoot()))
            m_updateDir = dir;
        else
            qWarning() << "updateDir outside the staging root ignored:" << dir;
    }
    m_settings->endGroup();
    const QString name = safeFileName(QUrl::fromEncoded(m_url.toUtf8(), QUrl::TolerantMode));
    m_packagePath = name.isEmpty() ? QString()
        : QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) + QLatin1Char('/') + name;
}

bool UpdateMain::isUpdateNeeded()
{
    readStagedUpdate();
    if (!m_settings)
        return false;
    const int need = m_settings->value(QStringLiteral("update/need")).toInt();
    if (m_settings->contains(QStringLiteral("update/ignoreCode"))
        && m_settings->value(QStringLiteral("update/ignoreCode")).toInt()
            == m_settings->value(QStringLiteral("update/versionCode")).toInt())
        return false;
    return need == 1 || need == 2;
}

bool UpdateMain::isMoveNeeded()
{
    readStagedUpdate();
    if (!m_settings)
        return false;
    const int need = m_settings->value(QStringLiteral("update/need")).toInt();
    return (need == 1 || need == 2) && m_settings->value(QStringLiteral("update/move")).toBool();
}

bool UpdateMain::readUpdateFlags()
{
    if (!m_settings || !m_settings->value(QStringLiteral("update/back")).toBool())
        return false;
    if (m_isDown)
        return packageVerified();
    return checkUpdateFiles();
}

bool UpdateMain::packageVerified() const
{
    return !m_packagePath.isEmpty() && Md5Digest::fileMatches(m_packagePath, m_md5);
}

bool UpdateMain::isForceUpdate()
{
    return m_settings && m_settings->value(QStringLiteral("update/need")).toInt() == 2;
}

void UpdateMain::makeConfigDir(const QString &path)
{
    const QString dir = QFileInfo(path).absolutePath();
    if (!QDir(dir).exists())
        QDir().mkpath(dir);
}

bool UpdateMain::clearDir(const QString &folder)
{
    const QFileInfo top(folder);
    if (!top.exists() && !top.isSymLink())
        return true;
    if (top.isSymLink())
        return QFile::remove(folder); // the link, never what it points to
    QStringList dirs{folder};
    for (int i = 0; i < dirs.size(); ++i) {
        const QFileInfoList entries = QDir(dirs.at(i)).entryInfoList(
            QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        for (const QFileInfo &e : entries) {
            if (e.isDir() && !e.isSymLink()) {
                dirs << e.filePath();
            } else if (!QFile::remove(e.filePath())) {
                qWarning() << "clearDir: cannot remove" << e.filePath();
                return false;
            }
        }
    }
    bool ok = true;
    for (int i = dirs.size() - 1; i >= 0 && ok; --i)
        ok = QDir().rmdir(dirs.at(i));
    return ok;
}
