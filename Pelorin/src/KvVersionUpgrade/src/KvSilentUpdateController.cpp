/*
 * Asks the update server for a newer version and passes it to a separate update service as a
 * message. The first call to instance creates the controller, which resets the UDP socket and
 * starts the service if needed. checkUpdate sends the request and returns at once;
 * slotCheckUpdateFinished later has updateMessage turn the reply into a message, checks the
 * receiver and sends it. The install type waits in a member between these two steps.
 */
#include "KvSilentUpdateController.h"

#include "ClientVersion.h"
#include "Elevation.h"
#include "ProcessFunctions.h"
#include "UrlConfig.h"

#include <QDebug>
#include <QFileInfo>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QSettings>
#include <QStandardPaths>
#include <QUrl>

const QString KvSilentUpdateController::ServiceName = QStringLiteral("KvUpdateService");
const QString KvSilentUpdateController::ServiceScript = QStringLiteral("/StartService.sh");
const QString KvSilentUpdateController::AppName = QStringLiteral("Pelorin");

namespace {
const int kTransferTimeoutMs = 15000;
} // namespace

KvSilentUpdateController::KvSilentUpdateController()
{
    KvUdpController::instance()->resetSocket();
    // The outcome is not kept: update checks go ahead even if the service could not be started.
    ensureServiceRunning(kvConfigFilePath());
}

KvSilentUpdateController *KvSilentUpdateController::instance()
{
    static KvSilentUpdateController *controller = new KvSilentUpdateController;
    return controller;
}

bool KvSilentUpdateController::isServiceRunning()
{
    return ProcessFunctions::instance().isProgramRunning(ServiceName);
}

KvSilentUpdateController::ServiceStart KvSilentUpdateController::ensureServiceRunning(const QString &configFile)
{
    if (isServiceRunning()) {
        qDebug() << "KvUpdateService is running";
        return ServiceStart::Running;
    }
    QSettings config(configFile, QSettings::IniFormat);
    // Must precede the first read: Qt 5 does not read INI files as UTF-8 by default, and a program
    // path with other than ASCII letters would come out wrong.
    config.setIniCodec("UTF-8");
    const QFileInfo program(config.value(QStringLiteral("AppPaths/") + ServiceName).toString());
    // Covers both a missing setting and a path that names no existing file; a directory does not
    // count.
    if (program.filePath().isEmpty() || !program.isFile())
        return ServiceStart::NotInstalled;
    // The script is looked for beside the program: /opt/a/KvUpdateService gives
    // /opt/a/StartService.sh.
    const QString script = program.absolutePath() + ServiceScript;
    qDebug() << "KvUpdateService is not running, launch KvUpdateService";
    // Started means that the launch call succeeded; whether the service then runs is not checked
    // again here.
    return runApplicationAsAdmin(script, QString()) ? ServiceStart::Started : ServiceStart::StartFailed;
}

bool KvSilentUpdateController::isNewerVersion(const QString &a, const QString &b)
{
    return isVersionNewer(a, b);
}

bool KvSilentUpdateController::runApplicationAsAdmin(const QString &path, const QString &parameters)
{
    return Elevation::runAsAdmin(path, parameters);
}

void KvSilentUpdateController::checkUpdate(const int &installType)
{
    // Kept for the reply, which arrives later; a reply uses the value of the latest call.
    m_installType = installType;
    if (!m_manager)
        m_manager = new QNetworkAccessManager(this);
    const QStringList parts = CLIENT_VERSION.split(QLatin1Char('.'));
    // No request is made here, so no checkFinished follows.
    if (parts.size() < 3)
        return;
    const QString query =
        QStringLiteral("appname=%1&versionname=%2&updatetype=1")
            .arg(QString::fromLatin1(QUrl::toPercentEncoding(QGuiApplication::applicationDisplayName())),
                 QString::fromLatin1(QUrl::toPercentEncoding(parts.mid(0, 3).join(QLatin1Char('.')))));
    QUrl url(SERVER_URL + PATH_PC_UPDATE);
    url.setQuery(query, QUrl::StrictMode);
    qDebug() << "KvSilentUpdateController::checkUpdate" << url.toString();
    QNetworkRequest request(url);
    // A stalled transfer is aborted and still ends in finished, with an error, so the slot runs
    // and checkFinished is emitted.
    request.setTransferTimeout(kTransferTimeoutMs);
    QNetworkReply *reply = m_manager->get(request);
    connect(reply, &QNetworkReply::finished, this, &KvSilentUpdateController::slotCheckUpdateFinished);
}

// Fills msg only after every test has passed; on false it is untouched.
bool KvSilentUpdateController::updateMessage(const QByteArray &body, int installType, KvUdpController::UpdateMsg *msg)
{
    // Invalid JSON gives an empty object and ends here; missing nested objects likewise read as
    // empty, so has_update counts as false.
    const QJsonObject o = QJsonDocument::fromJson(body).object();
    if (o.isEmpty() || o.value(QStringLiteral("code")).toInt() != 200)
        return false;
    const QJsonObject data = o.value(QStringLiteral("data")).toObject();
    if (!data.value(QStringLiteral("has_update")).toBool())
        return false;
    const QJsonObject info = data.value(QStringLiteral("update_info")).toObject();

    QString url = info.value(QStringLiteral("url")).toString();
    // Turns each pair of backslashes into one.
    url.replace(QStringLiteral("\\\\"), QStringLiteral("\\"));
    const QJsonValue sizeValue = info.value(QStringLiteral("app_size"));
    qint64 size = 0;
    // The size may come as "1048576" or as 1048576. Anything else gives 0, which does not reject
    // the update.
    if (sizeValue.isString())
        size = sizeValue.toString().toLongLong();
    else if (sizeValue.isDouble())
        size = qint64(sizeValue.toDouble());
    const QString version = info.value(QStringLiteral("app_version_name")).toString();
    // An equal or older version stops here, before the url and digest are looked at.
    if (!isNewerVersion(version, CLIENT_VERSION))
        return false;

    // The service fetches and runs what it is sent: only an installer on
    // http or https with its digest goes out.
    const QUrl parsed(url);
    const QString md5 = info.value(QStringLiteral("md5")).toString();
    static const QRegularExpression hex32(QStringLiteral("^[0-9a-fA-F]{32}$"));
    if (!parsed.isValid() || parsed.host().isEmpty()
        || (parsed.scheme() != QLatin1String("http") && parsed.scheme() != QLatin1String("https"))) {
        qWarning() << "KvSilentUpdateController: the update's url is no http or https address:" << url;
        return false;
    }
    if (!hex32.match(md5).hasMatch()) {
        qWarning() << "KvSilentUpdateController: the update's md5 is not 32 hexadecimal digits:" << md5;
        return false;
    }

    msg->installType = installType;
    msg->appName = AppName;
    msg->url = url;
    msg->version = version;
    msg->context = info.value(QStringLiteral("app_upgrage_desc")).toString();
    msg->md5 = md5;
    msg->totalSize = size;
    msg->contextSaveDir = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
    return true;
}

void KvSilentUpdateController::slotCheckUpdateFinished()
{
    qDebug() << "KvSilentUpdateController::slotCheckUpdateFinished";
    // sender is null when the slot is called directly rather than by a signal; there is then no
    // reply to read.
    auto *reply = qobject_cast<QNetworkReply *>(sender());
    if (!reply)
        return;
    // Deferred because the reply is still emitting its signal; it stays readable for the rest of
    // this slot.
    reply->deleteLater();
    bool sent = false;
    // Without an HTTP answer the attribute is missing and reads as 0, which fails the range test,
    // as does a redirect such as 302.
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (reply->error() != QNetworkReply::NoError || status < 200 || status > 299) {
        qDebug() << "KvSilentUpdateController: check failed" << status << reply->errorString();
    } else {
        const QByteArray body = reply->readAll();
        qDebug() << "KvSilentUpdateController: reply" << body;
        KvUdpController::UpdateMsg msg;
        QString why;
        if (!updateMessage(body, m_installType, &msg)) {
            // nothing the service would take
        } else if (!KvUdpController::receiverIsRoot(&why)) {
            qWarning() << "KvSilentUpdateController: version" << msg.version << "not sent:" << why;
        } else {
            qDebug() << "KvSilentUpdateController: version" << msg.version << "handed to the update service";
            KvUdpController::instance()->sendMsg(msg);
            sent = true;
        }
    }
    // Emitted for failed checks too; sent is true only when a message was passed to sendMsg.
    emit checkFinished(sent);
}
