/*
 * Wraps one MqttClient, which the first connctMqtt() creates and later calls reuse. A received
 * message is parsed by the inspector on the network thread, then handed to the listeners as text
 * and as envelope. The flag closing separates a wanted disconnect from a broken connection, and
 * connectAfterDisconnect holds back a connect request until the old connection has ended.
 * Publishing before the first connctMqtt() sends nothing.
 */
#include "MqttSession.h"

#include "MqttClient.h"
#include "ProtocolKeywords.h"
#include "UrlConfig.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QMetaEnum>
#include <QtDebug>

namespace {
// E must be known to Qt's meta-object system. A value without a name gives "?", since valueToKey()
// returns null for it.
template <typename E> const char *enumName(E value)
{
    const char *key = QMetaEnum::fromType<E>().valueToKey(int(value));
    return key ? key : "?";
}
} // namespace

MqttSession *MqttSession::instance()
{
    static MqttSession *session = new MqttSession;
    return session;
}

MqttSession::MqttSession(QObject *parent)
    : QObject(parent)
{
    // Registration lets the envelope type travel through queued signal connections.
    qRegisterMetaType<MqttMsgProtocol>("MqttMsgProtocol");
}

QString MqttSession::logLine(const QString &topic, const QByteArray &payload)
{
    QString line = QStringLiteral("%1 (%2 bytes) ").arg(topic).arg(payload.size());
    if (payload.size() <= kLoggedPayloadBytes) {
        line += QString::fromUtf8(payload);
    } else {
        // Cut at a character boundary: a UTF-8 continuation byte never starts the rest.
        int cut = kLoggedPayloadBytes;
        // With 3000 bytes and a three-byte character at 2047 to 2049, byte 2048 is a continuation
        // byte, so cut drops to 2047 and the whole character is left out.
        while (cut > 0 && (quint8(payload.at(cut)) & 0xC0) == 0x80)
            --cut;
        line += QString::fromUtf8(payload.constData(), cut) + QStringLiteral("...");
    }
    return line;
}

// Runs on the network thread as part of the inspector, so it must stay free of session state. Two
// messages share a key when both topic and student uuid are equal; without a uuid the key stays
// empty.
QByteArray MqttSession::coalesceKey(const QString &topic, const MqttMsgProtocol &msg)
{
    // The class status topics; the lesson's own (classroom, pad) carry requests.
    if (!topic.startsWith(TOPIC_STATUS) || msg.type() != TYPE_STATUS)
        return QByteArray();
    const QStringRef rest = topic.midRef(TOPIC_STATUS.size());
    if (rest.startsWith(QLatin1String("classroom/")) || rest.startsWith(QLatin1String("pad/")))
        return QByteArray();
    const QString uuid = msg.senderObject().value(QStringLiteral("uuid")).toString();
    if (uuid.isEmpty())
        return QByteArray();
    return topic.toUtf8() + '\n' + uuid.toUtf8();
}

MqttSession::~MqttSession()
{
    closing = true;
    if (client) {
        // Signals are cut first, so ending the connection cannot call slots of an object being
        // destroyed.
        client->disconnect(this);
        if (client->state() != MqttClient::Disconnected)
            client->disconnectFromHost();
        delete client;
        client = nullptr;
    }
}

void MqttSession::connctMqtt(const QString &host, int port, const QString &clientId, const QString &willTopic,
                             const QString &willMessage)
{
    qDebug() << "connectMqtt" << host << port << clientId << willTopic << willMessage;
    qRegisterMetaType<MqttClient::ClientState>("ClientState");

    // Connections are made once, together with the client. Repeating them on each call would
    // deliver every message several times.
    if (!client) {
        client = new MqttClient(this);
        connect(client, &MqttClient::errorChanged, this,
                [](MqttClient::ClientError error) { qWarning() << "mqttError" << enumName(error); });
        connect(client, &MqttClient::stateChanged, this, &MqttSession::updateStateChange);
        connect(client, &MqttClient::disconnected, this, &MqttSession::brokerDisconnected);
        // The envelope is parsed on the network thread, once; the listeners
        // get it parsed. A payload over the bound never gets this far.
        client->setMessageInspector([](const QString &topic, const QByteArray &payload) {
            MqttClient::Inspection seen;
            const MqttMsgProtocol msg = MqttMsgProtocol::fromJson(payload);
            seen.coalesceKey = coalesceKey(topic, msg);
            seen.decoded = QVariant::fromValue(msg);
            return seen;
        });
        connect(client, &MqttClient::messageDecoded, this,
                [this](const QString &topic, const QByteArray &message, const QVariant &decoded) {
                    qDebug().noquote() << "mqtt message" << logLine(topic, message);
                    const QString payload = QString::fromUtf8(message);
                    // Both signals go out for each message, the plain text first.
                    emit receiveMsg(topic, payload);
                    // When the inspector's result holds no envelope, the payload is parsed here
                    // instead.
                    emit receiveEnvelope(topic,
                                         decoded.canConvert<MqttMsgProtocol>() ? decoded.value<MqttMsgProtocol>()
                                                                               : MqttMsgProtocol::fromJson(message),
                                         payload);
                });
        connect(client, &MqttClient::pingResponseReceived, this, [this]() {
            lastPingTime = QDateTime::currentMSecsSinceEpoch();
            emit pingResponse();
        });
    }

    // Set before the checks below: a postponed connect calls connectToHost() alone, from
    // brokerDisconnected(), and relies on these values.
    client->setHostname(host);
    client->setPort(quint16(port));
    client->setClientId(clientId + QCoreApplication::applicationName());
    client->setCleanSession(true);
    client->setKeepAlive(6);
    client->setWillQoS(2);
    client->setWillRetain(true);
    client->setWillTopic(willTopic);
    client->setWillMessage(willMessage.toUtf8());
    client->setMaxPayload(MQTT_MAX_PAYLOAD);

    if (client->isDisconnecting()) {
        // The previous lesson's disconnect still completes its last publishes;
        // connect as soon as it is done instead of dropping this request.
        connectAfterDisconnect = true;
        // closing keeps its value here, so that the disconnect still under way is taken as wanted.
        return;
    }
    if (client->state() != MqttClient::Disconnected)
        return;
    // From here on a disconnect counts as a break until disconnectMqtt() or the destructor sets
    // the flag again.
    closing = false;
    client->connectToHost();
}

// closing must be set before disconnectFromHost(), as brokerDisconnected() reads it. Clearing
// connectAfterDisconnect cancels a connect request still waiting.
void MqttSession::disconnectMqtt()
{
    closing = true;
    connectAfterDisconnect = false;
    if (client && client->state() != MqttClient::Disconnected)
        client->disconnectFromHost();
}

void MqttSession::pushMessage(const QString &topic, const QString &payload, int qos, bool retain)
{
    // A roster's lock states grow with the class: the line holds their start.
    qDebug().noquote() << "pushMessage" << qos << retain << logLine(topic, payload.toUtf8());
    if (!client)
        return;
    // The QoS is clamped to MQTT's range: -1 becomes 0 and 3 becomes 2. A result of -1 means the
    // client refused the message.
    if (client->publish(topic, payload.toUtf8(), quint8(qBound(0, qos, 2)), retain) == -1)
        qWarning() << "publish error:" << enumName(client->error());
}

void MqttSession::subscribeTopic(const QString &topic)
{
    if (!client || !client->subscribe(topic, 0))
        qWarning() << "Could not subscribe. Is there a valid connection?";
}

void MqttSession::updateStateChange()
{
    qDebug() << "updateStateChange" << enumName(client->state());
    emit stateChange(int(client->state()));
}

// After disconnectMqtt() and a quick connctMqtt() both flags are true: the old connection's end
// clears them and connects again, without connectBreak. With closing false the break is reported,
// and reconnecting is left to the receivers of the signal.
void MqttSession::brokerDisconnected()
{
    if (closing) {
        if (connectAfterDisconnect) {
            // Both flags are cleared before connecting, so a later loss of the new connection is
            // reported as a break.
            connectAfterDisconnect = false;
            closing = false;
            client->connectToHost();
        }
        return;
    }
    // The two times show how long ago the last ping response came; the first is 0 when none has
    // come yet.
    qWarning() << "beBrokerDisconnected" << enumName(client->error()) << lastPingTime
               << QDateTime::currentMSecsSinceEpoch();
    emit connectBreak();
}
