/*
 * Turns an UpdateMsg into one JSON datagram on the loopback interface, and on the receiving end
 * turns datagrams back into signals. A sender can ask receiverIsRoot first and then calls sendMsg,
 * which encodes and writes without a bind. A receiver calls startListen; after that readyRead
 * drives slotRcvMsg, which filters and emits. Both directions use the one m_socket of the shared
 * instance.
 */
#include "KvUdpController.h"

#include "UdpSocketTable.h"

#include <QDebug>
#include <QHostAddress>
#include <QJsonDocument>
#include <QNetworkDatagram>
#include <QUdpSocket>

const QString KvUdpController::TitleKey = QStringLiteral("KvUpdaterTitle");
const QString KvUdpController::TitleValue = QStringLiteral("100001");

KvUdpController::KvUdpController()
    : m_socket(new QUdpSocket(this))
{
}

KvUdpController *KvUdpController::instance()
{
    static KvUdpController *controller = new KvUdpController;
    return controller;
}

void KvUdpController::resetSocket()
{
    // The binding and the readyRead connection belong to the earlier socket, so a receiver has to
    // call startListen again after this.
    m_socket = new QUdpSocket;
}

QByteArray KvUdpController::encode(const UpdateMsg &msg)
{
    QJsonObject o;
    o.insert(TitleKey, TitleValue);
    o.insert(QStringLiteral("installType"), msg.installType);
    o.insert(QStringLiteral("appName"), msg.appName);
    o.insert(QStringLiteral("url"), msg.url);
    o.insert(QStringLiteral("version"), msg.version);
    o.insert(QStringLiteral("context"), msg.context);
    o.insert(QStringLiteral("md5"), msg.md5);
    o.insert(QStringLiteral("totalSize"), msg.totalSize);
    o.insert(QStringLiteral("contextSaveDir"), msg.contextSaveDir);
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

void KvUdpController::sendMsg(const UpdateMsg &msg)
{
    const QByteArray json = encode(msg);
    qDebug() << "KvUdpController::sendMsg" << __LINE__ << json;
    m_socket->writeDatagram(json, QHostAddress(QHostAddress::LocalHost), Port);
}

bool KvUdpController::startListen()
{
    if (!m_socket->bind(QHostAddress(QHostAddress::LocalHost), Port, QUdpSocket::DontShareAddress)) {
        qWarning() << "KvUdpController::startListen: cannot bind 127.0.0.1:" << Port << m_socket->errorString();
        return false;
    }
    connect(m_socket, &QUdpSocket::readyRead, this, [this] {
        // One readyRead can stand for several datagrams, so the queue is emptied here; otherwise
        // the rest could wait for a later signal.
        while (m_socket->hasPendingDatagrams())
            slotRcvMsg();
    }, Qt::UniqueConnection);
    return true;
}

void KvUdpController::slotRcvMsg()
{
    if (!m_socket->hasPendingDatagrams())
        return;
    const QNetworkDatagram datagram = m_socket->receiveDatagram(m_socket->pendingDatagramSize());
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(datagram.data(), &error);
    const QJsonObject o = doc.object();
    // An array or broken JSON gives an empty object. The datagram is already out of the queue, so
    // a rejected one does not hold up the next.
    if (error.error != QJsonParseError::NoError || o.isEmpty() || !o.contains(TitleKey))
        return;
    // Both signals fire for each message; a receiver connected to both would handle it twice.
    emit sigRcvUpdateMsg(o);
    emit sigRcvUpdateMsgFrom(o, datagram.senderAddress(), quint16(datagram.senderPort()));
}

bool KvUdpController::receiverIsRoot(QString *why)
{
    QList<uid_t> owners = UdpSocketTable::ownersOf(QHostAddress(QHostAddress::LocalHost), Port);
    // The list has to be exactly root: {0, 1000} fails, since either socket could be the one that
    // gets the message.
    if (owners == QList<uid_t>{0})
        return true;
    if (why)
        *why = owners.isEmpty() ? QStringLiteral("nobody listens on 127.0.0.1:%1").arg(Port)
                                : QStringLiteral("127.0.0.1:%1 is held by a process that is not root").arg(Port);
    return false;
}
