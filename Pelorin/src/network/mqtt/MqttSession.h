#pragma once

#include <QObject>
#include <QString>

#include "MqttMsgProtocol.h"

class MqttClient;

// The one MQTT connection of a lesson. ClassSession connects and disconnects it
// and makes the subscriptions; every tool publishes through pushMessage and
// listens to receiveMsg or, parsed once for all of them, to receiveEnvelope.
class MqttSession : public QObject
{
    Q_OBJECT
public:
    static MqttSession *instance();

    explicit MqttSession(QObject *parent = nullptr);
    ~MqttSession() override;

    // Connects to host:port with client id = clientId + application name, clean
    // session, keep-alive 6 s and the will (QoS 2, retained). A client that is
    // connected or connecting is left as it is.
    void connctMqtt(const QString &host, int port, const QString &clientId, const QString &willTopic,
                    const QString &willMessage);
    // Ends the connection at the program's request; no connectBreak follows.
    void disconnectMqtt();
    // Publishes the UTF-8 bytes of payload; refused or unconnected: logged, lost.
    void pushMessage(const QString &topic, const QString &payload, int qos, bool retain);
    // Subscribes with QoS 0.
    void subscribeTopic(const QString &topic);

    // The client, once the first connctMqtt created it (null before).
    MqttClient *mqttClient() const { return client; }
    qint64 lastPingResponseTime() const { return lastPingTime; }

    // Received payloads are logged with at most this many bytes of their text.
    static constexpr int kLoggedPayloadBytes = 2048;
    // A message for the log: topic, length and the start of the payload.
    static QString logLine(const QString &topic, const QByteArray &payload);
    // The coalescing key of a received message: the student of a status
    // message on a class status topic, empty for everything else (commands
    // and answers are never replaced by a later message).
    static QByteArray coalesceKey(const QString &topic, const MqttMsgProtocol &msg);

signals:
    void receiveMsg(QString topic, QString msg);
    // The same message, its envelope parsed once for every listener (an
    // envelope with empty type and action when the payload is no JSON).
    // payload is the text receiveMsg carries.
    void receiveEnvelope(const QString &topic, const MqttMsgProtocol &msg, const QString &payload);
    void stateChange(int state);
    void pingResponse();
    void connectBreak();

public slots:
    void updateStateChange();
    void brokerDisconnected();

private:
    MqttClient *client = nullptr;
    bool closing = false;
    bool connectAfterDisconnect = false; // connctMqtt came while the client was still ending
    qint64 lastPingTime = 0;
};
