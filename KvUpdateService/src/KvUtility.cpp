#include "KvUtility.h"

#include "ClientVersion.h"

#include <QCoreApplication>
#include <QDir>
#include <QNetworkAccessManager>

QString KvUtility::downloadCacheDir()
{
    const QString dir = QDir::cleanPath(QCoreApplication::applicationDirPath() + QStringLiteral("/../DownloadCache"));
    QDir().mkpath(dir);
    return QFileInfo(dir).absoluteFilePath();
}

bool KvUtility::isNewerVersion(const QString &a, const QString &b)
{
    return isVersionNewer(b, a);
}

QNetworkAccessManager *sharedNetworkManager()
{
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
