/*
 * Answers the jobs' questions about versions, sessions, processes and configuration by passing
 * them to other helpers, and supplies the shared network manager and request headers.
 */
#include "KvUtility.h"

#include "ClientVersion.h"
#include "ProcessFunctions.h"
#include "TrustedPath.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QNetworkAccessManager>

QString KvUtility::downloadCacheDir()
{
    // cleanPath resolves the ".." in the text itself: /opt/app/Service_2 gives
    // /opt/app/DownloadCache.
    const QString dir = QDir::cleanPath(QCoreApplication::applicationDirPath() + QStringLiteral("/../DownloadCache"));
    QDir().mkpath(dir);
    return QFileInfo(dir).absoluteFilePath();
}

bool KvUtility::isNewerVersion(const QString &a, const QString &b)
{
    // The arguments are swapped because the candidate for "newer" comes second here.
    return isVersionNewer(b, a);
}

SessionUser KvUtility::getCurrentUserToken()
{
    const SessionUser user = SessionUser::activeSeatUser();
    if (!user.isValid())
        qDebug() << "GetCurrentUserToken error.";
    return user;
}

bool KvUtility::isProcessRunning(const QString &name)
{
    return ProcessFunctions::instance().isProgramRunning(name);
}

QNetworkAccessManager *sharedNetworkManager()
{
    // Made at the first call and kept until the process ends, so callers must not delete it.
    static QNetworkAccessManager *manager = new QNetworkAccessManager;
    return manager;
}

QNetworkRequest createUpdateRequest()
{
    QNetworkRequest request;
    request.setRawHeader("device_type", "client");
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/x-www-form-urlencoded"));
    return request;
}

QString KvUtility::configRefusal(const QString &path)
{
    return TrustedPath::refusal(path, TrustedPath::ownerOf(QFileInfo(path).absolutePath()));
}
