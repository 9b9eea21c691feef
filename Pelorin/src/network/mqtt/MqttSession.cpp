#include "MqttSession.h"

#include "MqttClient.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QMetaEnum>
#include <QtDebug>

namespace {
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
}

MqttSession::~MqttSession()
{
    closing = true;
    if (client) {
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

    if (!client) {
        client = new MqttClient(this);
        connect(client, &MqttClient::errorChanged, this,
                [](MqttClient::ClientError error) { qWarning() << "mqttError" << enumName(error); });
        connect(client, &MqttClient::stateChanged, this, &MqttSession::updateStateChange);
        connect(client, &MqttClient::disconnected, this, &MqttSession::brokerDisconnected);
        connect(client, &MqttClient::messageReceived, this, [this](const QByteArray &message, const QString &topic) {
            qDebug() << "mqtt message" << topic << message;
            emit receiveMsg(topic, QString::fromUtf8(message));
        });
        connect(client, &MqttClient::pingResponseReceived, this, [this]() {
            lastPingTime = QDateTime::currentMSecsSinceEpoch();
            emit pingResponse();
        });
    }

    client->setHostname(host);
    client->setPort(quint16(port));
    client->setClientId(clientId + QCoreApplication::applicationName());
    client->setCleanSession(true);
    client->setKeepAlive(6);
    client->setWillQoS(2);
    client->setWillRetain(true);
    client->setWillTopic(willTopic);
    client->setWillMessage(willMessage.toUtf8());

    if (client->isDisconnecting()) {
        // The previous lesson's disconnect still completes its last publishes;
        // connect as soon as it is done instead of dropping this request.
        connectAfterDisconnect = true;
        return;
    }
    if (client->state() != MqttClient::Disconnected)
        return;
    closing = false;
    client->connectToHost();
}

void MqttSession::disconnectMqtt()
{
    closing = true;
    connectAfterDisconnect = false;
    if (client && client->state() != MqttClient::Disconnected)
        client->disconnectFromHost();
}

void MqttSession::pushMessage(const QString &topic, const QString &payload, int qos, bool retain)
{
    qDebug() << "pushMessage" << topic << payload << qos << retain;
    if (!client)
        return;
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

void MqttSession::brokerDisconnected()
{
    if (closing) {
        if (connectAfterDisconnect) {
            connectAfterDisconnect = false;
            closing = false;
            client->connectToHost();
        }
        return;
    }
    qWarning() << "beBrokerDisconnected" << enumName(client->error()) << lastPingTime
               << QDateTime::currentMSecsSinceEpoch();
    emit connectBreak();
}
