/*
 * Alternates between searching for the server and watching it. start() opens the socket and lets a
 * timer repeat broadcast(); an accepted answer in processPendingDatagrams() stores the sender's
 * address, ends the search and starts the watchdog timer. watchdog() counts failed probes and goes
 * back to start() once the server counts as lost. A non-null m_socket marks the search, and
 * m_serverAddress keeps the last server found even after its loss.
 */
#include "IpMsgUdpHelper.h"

#include "IpMsgProtocol.h"
#include "PublicUtils.h"

#include <QDebug>
#include <QHostInfo>
#include <QNetworkDatagram>
#include <QNetworkInterface>
#include <QTimer>
#include <QUdpSocket>

IpMsgUdpHelper *IpMsgUdpHelper::instance()
{
    static IpMsgUdpHelper helper;
    return &helper;
}

IpMsgUdpHelper::IpMsgUdpHelper() = default;

// Broadcast timer and socket are deleted here; the watchdog timer is a child of this object and
// goes with it.
IpMsgUdpHelper::~IpMsgUdpHelper()
{
    delete m_broadcastTimer;
    m_broadcastTimer = nullptr;
    if (m_socket) {
        m_socket->abort();
        delete m_socket;
        m_socket = nullptr;
    }
}

// Sets no running timer: a new interval counts from the next start of its timer, the probe
// time-out from the next probe.
void IpMsgUdpHelper::setIntervals(int broadcastMs, int watchdogMs, int probeTimeoutMs)
{
    m_broadcastMs = broadcastMs;
    m_watchdogMs = watchdogMs;
    m_probeTimeoutMs = probeTimeoutMs;
}

bool IpMsgUdpHelper::isWatching() const
{
    return m_watchdogTimer && m_watchdogTimer->isActive();
}

// May be called during a search: socket and timer are kept and the interval begins anew. The first
// broadcast goes out one interval later, not at once.
void IpMsgUdpHelper::start()
{
    if (!m_socket) {
        m_socket = new QUdpSocket(this);
        if (!m_socket->bind(QHostAddress::AnyIPv4, kDiscoveryPort,
                            QUdpSocket::ShareAddress | QUdpSocket::ReuseAddressHint))
            qWarning() << "discovery: bind of port" << kDiscoveryPort << "failed:" << m_socket->errorString();
        connect(m_socket, &QUdpSocket::readyRead, this, &IpMsgUdpHelper::processPendingDatagrams);
    }
    if (!m_broadcastTimer) {
        m_broadcastTimer = new QTimer(this);
        connect(m_broadcastTimer, &QTimer::timeout, this, &IpMsgUdpHelper::broadcast);
    }
    m_broadcastTimer->start(m_broadcastMs);
}

void IpMsgUdpHelper::stop()
{
    stopSearching();
}

// Runs inside the socket's own readyRead when an answer arrives, hence deleteLater() instead of
// delete. Setting m_socket to null at once also ends the caller's read loop.
void IpMsgUdpHelper::stopSearching()
{
    if (m_broadcastTimer) {
        m_broadcastTimer->stop();
        m_broadcastTimer->deleteLater();
        m_broadcastTimer = nullptr;
    }
    if (m_socket) {
        // Datagrams still queued go with the socket.
        disconnect(m_socket, nullptr, this, nullptr);
        m_socket->abort();
        m_socket->deleteLater();
        m_socket = nullptr;
    }
}

void IpMsgUdpHelper::broadcast()
{
    if (!m_socket)
        return;
    IpMsgProtocol packet;
    packet.setUser(PublicUtils::userName());
    packet.setHost(QHostInfo::localHostName());
    packet.setCommand(IpMsgProtocol::BrEntry);
    packet.setExtra(PublicUtils::localIp());
    const QByteArray bytes = packet.toString().toUtf8();

    const QList<QNetworkInterface> interfaces = QNetworkInterface::allInterfaces();
    for (const QNetworkInterface &iface : interfaces) {
        const QList<QNetworkAddressEntry> entries = iface.addressEntries();
        for (const QNetworkAddressEntry &entry : entries) {
            if (entry.broadcast().toString().isEmpty())
                continue;
            m_socket->writeDatagram(bytes, entry.broadcast(), kDiscoveryPort);
        }
    }
}

void IpMsgUdpHelper::processPendingDatagrams()
{
    // m_socket is tested on each round because stopSearching() clears it within the loop.
    while (m_socket && m_socket->hasPendingDatagrams()) {
        const QNetworkDatagram datagram = m_socket->receiveDatagram();
        const IpMsgProtocol packet(QString::fromUtf8(datagram.data()));
        if (packet.mode() != IpMsgProtocol::AnsEntry)
            continue;

        QString address = datagram.senderAddress().toString();
        if (address.contains(QLatin1Char(':')))
            address = address.mid(address.lastIndexOf(QLatin1Char(':')) + 1);
        m_serverAddress = address;
        qDebug() << "discovery: classroom server" << address << "host" << packet.host();
        emit stateChanged(true);

        stopSearching();

        if (!m_watchdogTimer) {
            m_watchdogTimer = new QTimer(this);
            // The "offline" property counts the failed probes in a row.
            m_watchdogTimer->setProperty("offline", 0);
            connect(m_watchdogTimer, &QTimer::timeout, this, &IpMsgUdpHelper::watchdog);
        }
        if (!m_watchdogTimer->isActive())
            m_watchdogTimer->start(m_watchdogMs);
    }
}

void IpMsgUdpHelper::watchdog()
{
    // The probe waits in a nested event loop; a tick arriving meanwhile must
    // not start a second probe.
    if (m_probing)
        return;
    m_probing = true;
    const bool reachable = PublicUtils::isHostReachable(m_serverAddress, kServerPort, m_probeTimeoutMs);
    m_probing = false;
    if (reachable) {
        m_watchdogTimer->setProperty("offline", 0);
        return;
    }
    const int failures = m_watchdogTimer->property("offline").toInt();
    // The count goes 0, 1, 2; the third failure finds 2 and reports the loss.
    if (failures >= 2) {
        m_watchdogTimer->stop();
        m_watchdogTimer->setProperty("offline", 0);
        qDebug() << "discovery: classroom server" << m_serverAddress << "lost";
        // The search runs again before the signal, so a directly connected listener already sees
        // isSearching() true.
        start();
        emit stateChanged(false);
    } else {
        m_watchdogTimer->setProperty("offline", failures + 1);
    }
}

bool IpMsgUdpHelper::online() const
{
    if (m_serverAddress.isEmpty())
        return false;
    // A probe of its own, which leaves the watchdog's failure count alone.
    if (PublicUtils::isHostReachable(m_serverAddress, kServerPort, m_probeTimeoutMs))
        return true;
    qDebug() << "============offline========" << m_serverAddress;
    return false;
}

QString IpMsgUdpHelper::serverUrl() const
{
    return QStringLiteral("http://") + m_serverAddress;
}
