#pragma once

#include "QtService.h"

#include <QCoreApplication>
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
    // The base address used while Config.ini names no "host".
    static const QString DefaultHost;

    KvServiceApplicaion(int argc, char **argv);
    ~KvServiceApplicaion() override;

    // Folders "<appName>_<version>" beside the running one: all but the two
    // newest go, never the running one; then the cache's earlier installers
    // of the service.
    static void cleanOldVersions(const QString &applicationDir, const QString &appName, const QString &cacheDir);
    // Config.ini's [Default] "host" and "log"; turns the log file on.
    static void initConfig(const QString &configPath);

public slots:
    void slotRcvMsg(const QJsonObject &msg);

protected:
    void start() override;
    void stop() override;
    void pause() override;
    void resume() override;

private:
    KvSelfUpdaterCtrl *m_selfUpdater = nullptr;
    KvDownloadTask *m_downloadTask = nullptr;
    KvInstallTask *m_installTask = nullptr;
};
