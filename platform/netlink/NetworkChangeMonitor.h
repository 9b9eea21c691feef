#pragma once

#include "NetworkConnectivity.h"

#include <QObject>

class QSocketNotifier;

namespace netlink {

// Watches the kernel's routing messages (links, IPv4/IPv6 addresses and
// routes) of the network namespace it was started in, and reports each change
// of the connectivity they amount to. Lives on the thread that starts it.
class NetworkChangeMonitor : public QObject
{
    Q_OBJECT
public:
    explicit NetworkChangeMonitor(QObject *parent = nullptr);
    ~NetworkChangeMonitor() override;

    // Opens the notification socket and reads the current state. False when
    // the kernel refuses the socket; nothing is reported then.
    bool start();
    bool isStarted() const { return m_fd >= 0; }

    quint32 connectivity() const { return m_connectivity; }
    QString connection() const { return m_connection; }

    // Reads links, addresses and routes as they are now. Empty on failure.
    static bool readSnapshot(Snapshot &snapshot);

signals:
    // connection: the link that carries (or last carried) the default route.
    void connectivityChanged(quint32 connectivity, const QString &connection);

private:
    void onReadable();
    void refresh();

    int m_fd = -1;
    QSocketNotifier *m_notifier = nullptr;
    quint32 m_connectivity = Disconnected;
    QString m_connection;
};

} // namespace netlink
