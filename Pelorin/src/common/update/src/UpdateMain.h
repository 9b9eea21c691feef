#pragma once

#include <QMap>
#include <QObject>
#include <QString>
#include <QVariant>

class Md5Check;
class QSettings;
class UpdateDownloader;

// The update engine: asks the update server for a newer version, downloads
// one installer package (checked against the reply's MD5) or a staged list of
// files, keeps config/update.ini and hands over to the installer or the
// updater program.
class UpdateMain : public QObject
{
    Q_OBJECT
public:
    explicit UpdateMain(QObject *parent = nullptr);
    ~UpdateMain() override;

    void setConfigDir(const QString &folder);
    int checkNewUpdate(const QString &appname, const QString &versionname,
                       const QString &updatetype, const QString &url);
    QMap<QString, QVariant> getUpdateInfo() const;
    void setNetworkConnectStatus(bool online);
    void runUpdate();
    static bool runApplicationAsAdmin(const QString &path, const QString &parameters);

    void setNeedUpdate(bool need, bool move);
    void ignoreVersion();
    bool readUpdateFlags();
    // Read the staged update of [update].
    bool isUpdateNeeded();
    bool isMoveNeeded();
    bool isForceUpdate();

    // The updater's own work: ends the session user's running program,
    // applies the staged lists inside the application folder (the folder
    // given to setConfigDir) and starts the program again for that user.
    void startUpdate();
    bool deleteFiles();
    bool moveUpdateFiles();
    // As root the program is started directly, otherwise elevated.
    static void startProgram(const QString &path);
    // The updater's build of the hand-over: a package is started (after its
    // [update] "downMd5" matched) and the updater ends in every case.
    void setUpdaterRole(bool updater) { m_updaterRole = updater; }
    // Grace of each round that ends the running program, and how many rounds.
    void setEndRounds(int rounds, int graceMs) { m_endRounds = rounds; m_endGraceMs = graceMs; }

    void downFiles();
    bool checkUpdateFiles() const;
    static QByteArray getFileMd5(const QString &path);
    static void makeConfigDir(const QString &path);
    static bool clearDir(const QString &folder);

    bool isNewer() const { return m_newer; }
    bool isPackage() const { return m_isDown; }
    QString packagePath() const { return m_packagePath; }
    QString stagingDir() const { return m_updateDir; }
    QString defaultStagingRoot() const;
    QSettings *settings() const { return m_settings; }
    UpdateDownloader *packageDownloader() const { return m_downloader; }
    // The maker's download page, opened after a failed file-list download;
    // setConfigDir reads it from "exe/downloadPage" of config/update.ini.
    void setDownloadPageUrl(const QString &url) { m_downloadPage = url; }
    // Time-out of the check request (15 s); a time-out is a network error.
    void setCheckTimeout(int ms) { m_checkTimeoutMs = ms; }

signals:
    void downloadPercent(qint64 received, qint64 total);
    void downloadFinished(bool isSuccessed);
    void updateInfo(qint64 size, QString content);

public slots:
    void getNewUpdateInfo();
    void onStartDown();

private slots:
    void onDownloadProgress(qint64 received, qint64 total);
    void onDownFinished(QByteArray data, QString error);
    void onDownOneloadProgress(qint64 received, qint64 total);
    void onDownOneFinished(QByteArray data, QString error);
    void onCheckProgress(qint64 checked, qint64 total);
    void onCheckedFinished(bool result);

private:
    void readStagedUpdate();
    void failFileList();
    void showUpgradeFailed();
    bool packageVerified() const;
    void endRunningProgram(qint64 uid);
    QString stagedPath(const QVariantMap &entry) const;
    // The application folder with every link resolved: what the staged
    // lists are applied below.
    QString realApplicationDir() const;
    // As root: false, logged, when path may not be read as configuration.
    bool trustedAsRoot(const QString &path) const;

    Md5Check *m_md5Check = nullptr;
    UpdateDownloader *m_downloader = nullptr;
    bool m_isDown = false;
    QString m_url;
    QString m_title;
    QString m_content;
    QString m_versionName;
    QString m_exeName;
    QString m_packagePath;
    QString m_configDir;
    QVariantList m_addList;
    QVariantList m_delList;
    qint64 m_size = 0;
    QString m_updateDir;
    int m_finishedCount = 0;
    qint64 m_doneBytes = 0;
    QSettings *m_settings = nullptr;
    qint64 m_addTime = 0;
    QString m_md5;
    bool m_newer = false;
    QString m_downloadPage;
    int m_checkTimeoutMs = 15000;
    bool m_updaterRole = false;
    int m_endRounds = 10;
    int m_endGraceMs = 200;
};

// True when the process runs with administrator rights.
bool isUserAdmin();
