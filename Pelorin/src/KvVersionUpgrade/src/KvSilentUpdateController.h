#pragma once

#include "KvUdpController.h"

#include <QObject>
#include <QString>

class QNetworkAccessManager;

// The silent update of every login: makes sure the update service runs,
// asks the update server for the newest version and hands a newer one to
// the service as one update datagram; the service downloads and installs it
// without asking the teacher.
class KvSilentUpdateController : public QObject
{
    Q_OBJECT
public:
    // What the start-up found or did about the service.
    enum class ServiceStart { Running, Started, StartFailed, NotInstalled };

    static const QString ServiceName;   // "KvUpdateService"
    static const QString ServiceScript; // beside the service's program
    static const QString AppName;       // "Pelorin", the name the service installs

    static KvSilentUpdateController *instance();

    void checkUpdate(const int &installType);

    // True when version a is newer than version b (first three numbers).
    static bool isNewerVersion(const QString &a, const QString &b);
    static bool runApplicationAsAdmin(const QString &path, const QString &parameters);

    // A process whose program file's base name (its process name where the
    // program file is unreadable, as for root's processes) starts with
    // "KvUpdateService".
    static bool isServiceRunning();
    // Starts the service's script when the service does not run and
    // [AppPaths] KvUpdateService of configFile names its program.
    static ServiceStart ensureServiceRunning(const QString &configFile);
    // The update message of a check's reply; false when there is nothing the
    // service would take.
    static bool updateMessage(const QByteArray &body, int installType, KvUdpController::UpdateMsg *msg);

public slots:
    void slotCheckUpdateFinished();

signals:
    // After every reply, for the tests; sent: a datagram went out.
    void checkFinished(bool sent);

private:
    KvSilentUpdateController();

    QNetworkAccessManager *m_manager = nullptr;
    int m_installType = 1;
};
