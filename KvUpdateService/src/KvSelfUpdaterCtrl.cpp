/*
 * Asks the application manager for a newer version of the service and turns an offer into the same
 * kind of JSON message that other programs send. start reads the period and the application id
 * from Config.ini, starts the timer and makes the first request; checkUpdate sends a request, and
 * slotCheckUpdateFinished judges the answer and emits sigNeedUpdate. m_appId links the steps:
 * while it is empty, no request goes out. Nothing is downloaded here, and a failed check is simply
 * followed by the next one on the timer.
 */
#include "KvSelfUpdaterCtrl.h"

#include "KvUdpController.h"
#include "KvUtility.h"

#include <QCoreApplication>
#include <QDebug>
#include <QFileInfo>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSettings>
#include <QTimer>
#include <QUrlQuery>
#include <QUuid>

// Offers are compared with this value, and the job rules use it as the installed version when the
// record is missing or older.
const QString KvSelfUpdaterCtrl::Version = QStringLiteral("1.0.2");

KvSelfUpdaterCtrl::KvSelfUpdaterCtrl(const QString &configPath, QObject *parent)
    : QObject(parent)
    , m_configPath(configPath.isEmpty() ? QCoreApplication::applicationDirPath() + QStringLiteral("/Config.ini")
                                        : configPath)
{
}

// 0 means that start has not got past its checks, so no periodic check runs.
int KvSelfUpdaterCtrl::periodMs() const
{
    return m_timer ? m_timer->interval() : 0;
}

// May be called again: the timer and its connection are made once, and starting it anew just sets
// the new period.
void KvSelfUpdaterCtrl::start()
{
    const QString why = KvUtility::configRefusal(m_configPath);
    if (!why.isEmpty()) {
        qWarning().noquote() << "self-update check off: Config.ini is not read:" << why;
        return;
    }
    QSettings config(m_configPath, QSettings::IniFormat);
    config.setIniCodec("UTF-8");
    config.beginGroup(QStringLiteral("Default"));
    bool ok = false;
    int minutes = config.value(QStringLiteral("checkUpdateTime")).toInt(&ok);
    if (!ok || minutes < 1) {
        minutes = DefaultMinutes;
        config.setValue(QStringLiteral("checkUpdateTime"), minutes);
    } else if (minutes > MaxMinutes) {
        qWarning() << "checkUpdateTime" << minutes << "minutes is too long; capped at" << MaxMinutes;
        // 35791 minutes are 2,147,460,000 ms, just under the int limit of 2,147,483,647; one
        // minute more would overflow. The capped value is not written back.
        minutes = MaxMinutes;
    }
    // The service's entry in the server's catalogue ships with the
    // installation; an id made up here would be known to no server.
    m_appId = config.value(QStringLiteral("appid")).toString();
    const QString host = config.value(QStringLiteral("host")).toString();
    config.endGroup();
    config.sync();
    // QUuid also reads ids in braces, which have 38 characters. The length of 36 admits just the
    // plain form, 32 digits and 4 hyphens.
    if (QUuid(m_appId).isNull() || m_appId.size() != 36) {
        qWarning() << "self-update check off: Config.ini [Default] appid" << m_appId << "is no application id";
        // Cleared so that a direct call of checkUpdate sends nothing either.
        m_appId.clear();
        return;
    }
    if (host.isEmpty()) {
        qWarning() << "self-update check off: Config.ini names no [Default] host";
        return;
    }

    if (!m_timer) {
        m_timer = new QTimer(this);
        connect(m_timer, &QTimer::timeout, this, &KvSelfUpdaterCtrl::checkUpdate);
    }
    m_timer->start(minutes * 60000);
    checkUpdate();
}

void KvSelfUpdaterCtrl::checkUpdate()
{
    if (!KvUtility::configRefusal(m_configPath).isEmpty())
        return;
    // Read anew for each check, so a changed host takes effect without a restart, while the id
    // stays the one start accepted.
    QSettings config(m_configPath, QSettings::IniFormat);
    config.setIniCodec("UTF-8");
    const QString host = config.value(QStringLiteral("Default/host")).toString();
    if (host.isEmpty() || m_appId.isEmpty())
        return;
    // The path is appended as it stands, so the host setting must bring its scheme.
    QUrl url(host + QStringLiteral("/classroom/v1/appmanager/getupdate"));
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("appid"), m_appId);
    url.setQuery(query);
    QNetworkRequest request = createUpdateRequest();
    request.setUrl(url);
    // A transfer stalled for 15 seconds is aborted and still ends in finished, where it is logged
    // as an error.
    request.setTransferTimeout(15000);
    QNetworkReply *reply = sharedNetworkManager()->get(request);
    connect(reply, &QNetworkReply::finished, this, &KvSelfUpdaterCtrl::slotCheckUpdateFinished);
}

void KvSelfUpdaterCtrl::slotCheckUpdateFinished()
{
    // Null when the slot is called directly rather than by a reply's signal.
    auto *reply = qobject_cast<QNetworkReply *>(sender());
    if (!reply)
        return;
    // Scheduled before the early returns so that they cannot leak the reply. It stays usable here,
    // as deletion waits for the event loop.
    reply->deleteLater();
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (reply->error() != QNetworkReply::NoError || status < 200 || status > 299) {
        qDebug() << "self-update check failed:" << reply->errorString();
        return;
    }
    // A body that is not a JSON object gives an empty one; its code then reads as 0 and the check
    // below ends the matter.
    const QJsonObject root = QJsonDocument::fromJson(reply->readAll()).object();
    qDebug() << "self-update check" << root << reply->url();
    const QJsonObject data = root.value(QStringLiteral("data")).toObject();
    const QJsonObject info = data.value(QStringLiteral("update_info")).toObject();
    const QString version = info.value(QStringLiteral("app_version")).toString();
    if (root.value(QStringLiteral("code")).toInt() != 200 || !data.value(QStringLiteral("has_update")).toBool()
        || !KvUtility::isNewerVersion(Version, version))
        return;
    QString address = info.value(QStringLiteral("app_url")).toString();
    // Two backslashes in a row become one.
    address.replace(QStringLiteral("\\\\"), QStringLiteral("\\"));
    // The size may come as text or as a number. Anything else leaves 0, which checkJob refuses as
    // out of range.
    const QJsonValue size = info.value(QStringLiteral("app_size"));
    qint64 totalSize = 0;
    if (size.isString())
        totalSize = size.toString().toLongLong();
    else if (size.isDouble())
        totalSize = qint64(size.toDouble());

    // The keys must match those KvServiceApplicaion::takeJob reads.
    QJsonObject msg;
    msg.insert(KvUdpController::TitleKey, KvUdpController::TitleValue);
    msg.insert(QStringLiteral("installType"), 1);
    // The program's file name without its last suffix. checkJob looks for this name in the
    // configured apps, so a renamed program would have its offers refused.
    msg.insert(QStringLiteral("appName"), QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName());
    msg.insert(QStringLiteral("url"), address);
    msg.insert(QStringLiteral("version"), version);
    msg.insert(QStringLiteral("context"), info.value(QStringLiteral("app_update_desc")).toString());
    msg.insert(QStringLiteral("md5"), info.value(QStringLiteral("md5")).toString());
    msg.insert(QStringLiteral("totalSize"), totalSize);
    msg.insert(QStringLiteral("contextSaveDir"), QString());
    emit sigNeedUpdate(msg);
}
