#pragma once

#include <QObject>
#include <QString>

class QTimer;
class QUdpSocket;

// Finds the local classroom server: broadcasts an entry packet every second on
// port 65503 of every interface, takes the first machine that answers with an
// answer entry, then watches it by probing its MQTT port; three failed probes
// in a row report it lost and start the search again. GUI thread only.
class IpMsgUdpHelper : public QObject
{
    Q_OBJECT
public:
    static constexpr quint16 kDiscoveryPort = 65503;
    static constexpr quint16 kServerPort = 1883;

    static IpMsgUdpHelper *instance();

    void start();
    void stop();
    // Probes the server found last (waits up to the probe time-out); false at
    // once when none was found.
    bool online() const;
    QString serverUrl() const;
    QString serverAddress() const { return m_serverAddress; }
    bool isSearching() const { return m_socket != nullptr; }
    bool isWatching() const;

    // Broadcast interval, watchdog interval and probe time-out (1000, 2000
    // and 1000 ms); tests scale them down.
    void setIntervals(int broadcastMs, int watchdogMs, int probeTimeoutMs);

signals:
    void stateChanged(bool online);

public slots:
    void processPendingDatagrams();

private:
    IpMsgUdpHelper();
    ~IpMsgUdpHelper() override;

    void broadcast();
    void watchdog();
    void stopSearching();

    QUdpSocket *m_socket = nullptr;
    QString m_serverAddress;
    QTimer *m_broadcastTimer = nullptr;
    QTimer *m_watchdogTimer = nullptr;
    int m_broadcastMs = 1000;
    int m_watchdogMs = 2000;
    int m_probeTimeoutMs = 1000;
    bool m_probing = false;
};
