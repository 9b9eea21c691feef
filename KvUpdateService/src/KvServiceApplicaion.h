#pragma once

#include "QtService.h"

#include <QCoreApplication>
#include <QHostAddress>
#include <QJsonObject>
#include <QObject>

class KvDownloadTask;
class KvInstallTask;
class KvSelfUpdaterCtrl;

// The update service: at start it removes its old versions, reads Config.ini,
// listens for the main program's update datagrams and checks for a newer
// service; every job goes to the download task, every verified installer to
// the install task.
class KvServiceApplicaion : public QObject, public QtService<QCoreApplication>
{
    Q_OBJECT
public:
    // Tries to bind 127.0.0.1:32199 this often, 250 ms apart, before the
    // service gives up and stops with an error.
    static constexpr int BindAttempts = 20;

    KvServiceApplicaion(int argc, char **argv);
    ~KvServiceApplicaion() override;

    // Folders "<appName>_<version>" beside the running one: all but the two
    // newest go, never the running one; then the cache's installers of the
    // service that are not newer than ownVersion. Links are never followed
    // or removed: only real folders are candidates.
    static void cleanOldVersions(const QString &applicationDir, const QString &appName, const QString &cacheDir,
                                 const QString &ownVersion = QString());
    // Config.ini's [Default] "host" and "log"; turns the log file on. No
    // host is made up: without one there is no log upload and no check.
    static void initConfig(const QString &configPath);
    // Empty when a datagram from sender:port may carry a job: it came over
    // loopback from a socket of root or of the session's user.
    static QString senderRefusal(const QHostAddress &sender, quint16 port);

public slots:
    // A job from the main program, after its sender was checked.
    void slotRcvMsg(const QJsonObject &msg);
    // A datagram's job: refused unless its sender may send jobs.
    void slotRcvDatagram(const QJsonObject &msg, const QHostAddress &sender, quint16 port);
    // The service's own update from its own check.
    void slotSelfUpdate(const QJsonObject &msg);

protected:
    void start() override;
    void stop() override;
    void pause() override;
    void resume() override;

private:
    void takeJob(const QJsonObject &msg, bool selfUpdate);
    void noteInstalled(const QString &appName, const QString &version);

    QString m_configPath;
    KvSelfUpdaterCtrl *m_selfUpdater = nullptr;
    KvDownloadTask *m_downloadTask = nullptr;
    KvInstallTask *m_installTask = nullptr;
};
