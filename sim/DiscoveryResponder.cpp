/*
 * Listens for UDP entries and answers each valid one with a colon-separated line that carries the
 * server's address. start must be called once an address is known; from then on readyRead drives
 * everything.
 */
#include "DiscoveryResponder.h"

#include "SimEvents.h"

#include <QNetworkDatagram>

namespace {
constexpr quint16 kDiscoveryPort = 65503;
constexpr int kBrEntry = 1;
constexpr int kAnsEntry = 3;
} // namespace

DiscoveryResponder::DiscoveryResponder(QObject *parent)
    : QObject(parent)
{
    connect(&m_socket, &QUdpSocket::readyRead, this, &DiscoveryResponder::readPending);
}

bool DiscoveryResponder::start(const QString &address)
{
    m_address = address;
    // Sharing the port lets another program on the same machine listen on it too.
    return m_socket.bind(QHostAddress::AnyIPv4, kDiscoveryPort, QUdpSocket::ShareAddress | QUdpSocket::ReuseAddressHint);
}

void DiscoveryResponder::readPending()
{
    while (m_socket.hasPendingDatagrams()) {
        const QNetworkDatagram datagram = m_socket.receiveDatagram(4096);
        // version:packet:user:host:command:extra
        const QList<QByteArray> fields = datagram.data().split(':');
        // Only the low byte of the command counts, so 257 passes as 1; text that is no number
        // gives 0 and is skipped.
        if (fields.size() < 5 || (fields.at(4).toLongLong() & 0xff) != kBrEntry)
            continue;
        const QByteArray answer = QStringLiteral("1:%1:classroom:kvbox:%2:%3")
                                      .arg(++m_packetNo).arg(kAnsEntry).arg(m_address).toUtf8();
        // The answer goes to the fixed port, whatever port the sender used.
        m_socket.writeDatagram(answer, datagram.senderAddress(), kDiscoveryPort);
        // Entries come every second while a login window is open; say the first few.
        if (++m_answers <= 3)
            SimEvents::seen(QStringLiteral("discovery"), datagram.senderAddress().toString());
    }
}
