#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QObject>
#include <QString>
#include <QVariant>

#include <atomic>
#include <deque>
#include <functional>
#include <memory>

#include "MqttInbox.h"
#include "MqttSubscription.h"

struct mosquitto;
struct mosquitto_message;
class MqttNetworkThread;
class QTimer;

// MQTT 3.1.1 client with the interface the program needs of a Qt MQTT client:
// connection settings and will, connect/disconnect, publish, subscribe, and
// state, error and message signals. The network work (reads, writes,
// keep-alive pings) runs on a thread of its own (MqttNetworkThread), so a busy
// owner thread never lets the broker drop the connection; what arrives is
// handed over through a bounded inbox (MqttInbox) and every signal is emitted
// from the owner's event loop, never from inside a libmosquitto call, so
// slots may call back into the client.
class MqttClient : public QObject
{
    Q_OBJECT
public:
    enum ClientState { Disconnected = 0, Connecting, Connected };
    Q_ENUM(ClientState)

    enum ClientError {
        NoError = 0,
        InvalidProtocolVersion = 1, // the CONNACK return codes 1..5
        IdRejected = 2,
        ServerUnavailable = 3,
        BadUsernameOrPassword = 4,
        NotAuthorized = 5,
        TransportInvalid = 256, // the network connection failed or was lost
        ProtocolViolation,
        UnknownError,
        Mqtt5SpecificError
    };
    Q_ENUM(ClientError)

    explicit MqttClient(QObject *parent = nullptr);
    ~MqttClient() override;

    QString hostname() const { return m_hostname; }
    void setHostname(const QString &hostname) { m_hostname = hostname; }
    quint16 port() const { return m_port; }
    void setPort(quint16 port) { m_port = port; }
    // Empty: the library picks a random id when the connection is made.
    QString clientId() const { return m_clientId; }
    void setClientId(const QString &clientId) { m_clientId = clientId; }
    bool cleanSession() const { return m_cleanSession; }
    void setCleanSession(bool clean) { m_cleanSession = clean; }
    // Seconds between keep-alive pings (default 60).
    quint16 keepAlive() const { return m_keepAlive; }
    void setKeepAlive(quint16 seconds) { m_keepAlive = seconds; }
    QString username() const { return m_username; }
    void setUsername(const QString &username) { m_username = username; }
    QString password() const { return m_password; }
    void setPassword(const QString &password) { m_password = password; }

    // The will is sent with the next connectToHost(); an empty topic means no will.
    QString willTopic() const { return m_willTopic; }
    void setWillTopic(const QString &topic) { m_willTopic = topic; }
    QByteArray willMessage() const { return m_willMessage; }
    void setWillMessage(const QByteArray &message) { m_willMessage = message; }
    quint8 willQoS() const { return m_willQoS; }
    void setWillQoS(quint8 qos) { m_willQoS = qos; }
    bool willRetain() const { return m_willRetain; }
    void setWillRetain(bool retain) { m_willRetain = retain; }

    // How long disconnectFromHost() waits for QoS 1/2 publishes still in flight
    // before it sends DISCONNECT anyway (default 2000 ms).
    int disconnectGrace() const { return m_graceMs; }
    void setDisconnectGrace(int ms) { m_graceMs = ms; }

    ClientState state() const { return m_state; }
    ClientError error() const { return m_error; }

    // Starts a connection when disconnected; the result arrives as stateChanged
    // (Connected, or Disconnected with an error).
    void connectToHost();
    // Ends the connection with DISCONNECT (no will). QoS 1/2 publishes still in
    // flight are completed first, for at most disconnectGrace() ms.
    void disconnectFromHost();

    // Publishes while connected. Returns the message id (0 for QoS 0), or -1
    // when not connected or the topic or QoS is invalid.
    qint32 publish(const QString &topic, const QByteArray &message = QByteArray(), quint8 qos = 0,
                   bool retain = false);
    // Subscribes while connected; null when not connected or the filter is
    // invalid. The same filter twice gives the same object.
    MqttSubscription *subscribe(const QString &topicFilter, quint8 qos = 0);
    void unsubscribe(const QString &topicFilter);

    // True while disconnectFromHost() waits for in-flight publishes; the state
    // is still Connected then.
    bool isDisconnecting() const { return m_disconnectPending; }

    // Publishes of QoS 1/2 that the broker has not yet confirmed.
    int inFlightCount() const { return m_inFlight.size(); }

    // Received payloads longer than this are dropped with one log line on
    // the network thread, before anyone looks at them; 0: no bound.
    qint64 maxPayload() const { return m_maxPayload; }
    void setMaxPayload(qint64 bytes) { m_maxPayload = bytes; }

    // Bounds of what waits for the owner's thread: from coalesceAbove queued
    // messages on, a message with a coalescing key replaces the queued one
    // with the same key; past maxBytes of payload, messages are dropped.
    // Both are logged at most once a second.
    void setInboxLimits(int coalesceAbove, qint64 maxBytes) { m_inbox.setLimits(coalesceAbove, maxBytes); }

    // Runs on the network thread for every message within maxPayload():
    // returns what the message decodes to (handed on with messageDecoded)
    // and its coalescing key (empty: the message is never replaced). Set it
    // before connectToHost().
    struct Inspection {
        QVariant decoded;
        QByteArray coalesceKey;
    };
    using Inspector = std::function<Inspection(const QString &topic, const QByteArray &payload)>;
    void setMessageInspector(Inspector inspector) { m_inspector = std::move(inspector); }

    // Messages the network thread has taken in since the connection was made
    // (delivered, waiting, replaced or dropped alike).
    quint64 messagesTakenIn() const { return m_takenIn.load(); }

signals:
    void stateChanged(MqttClient::ClientState state);
    void errorChanged(MqttClient::ClientError error);
    void connected();
    // Emitted with every change to Disconnected: after disconnectFromHost(), a
    // refused or failed connection attempt, or a lost connection.
    void disconnected();
    void messageReceived(const QByteArray &message, const QString &topic);
    // The same message with what the inspector decoded it to (invalid
    // without an inspector); emitted right after messageReceived.
    void messageDecoded(const QString &topic, const QByteArray &message, const QVariant &decoded);
    // A QoS 0 publish was written out, or a QoS 1/2 publish was confirmed.
    void messageSent(qint32 id);
    // The broker answered a keep-alive ping.
    void pingResponseReceived();

private:
    using Event = MqttInbox::Item;

    static void onConnect(mosquitto *, void *obj, int rc);
    static void onDisconnect(mosquitto *, void *obj, int rc);
    static void onMessage(mosquitto *, void *obj, const mosquitto_message *msg);
    static void onPublish(mosquitto *, void *obj, int mid);
    static void onSubscribe(mosquitto *, void *obj, int mid, int count, const int *granted);
    static void onUnsubscribe(mosquitto *, void *obj, int mid);
    static void onLog(mosquitto *, void *obj, int level, const char *text);

    // Network thread: queue an event and wake the owner's thread when needed.
    void post(Event event);
    void afterLibraryCall();
    void dispatch();
    void stopNetwork(int flushMs = 0);
    void finishDisconnect();
    void connectionEnded(ClientError error);
    void setState(ClientState state);
    void setError(ClientError error);

    mosquitto *m_mosq = nullptr;
    std::unique_ptr<MqttNetworkThread> m_net;
    QTimer *m_graceTimer = nullptr;
    MqttInbox m_inbox;
    std::deque<Event> m_events; // taken from the inbox, not yet dispatched
    Inspector m_inspector;
    qint64 m_maxPayload = 0;
    // Copies of the two above for the network thread, taken at connectToHost().
    Inspector m_netInspector;
    qint64 m_netMaxPayload = 0;
    std::atomic<quint64> m_takenIn{0};

    QString m_hostname;
    quint16 m_port = 1883;
    QString m_clientId;
    bool m_cleanSession = true;
    quint16 m_keepAlive = 60;
    QString m_username;
    QString m_password;
    QString m_willTopic;
    QByteArray m_willMessage;
    quint8 m_willQoS = 0;
    bool m_willRetain = false;
    int m_graceMs = 2000;

    ClientState m_state = Disconnected;
    ClientError m_error = NoError;
    bool m_disconnectPending = false;
    quint64 m_attempt = 0; // counts connection attempts
    QList<int> m_inFlight;
    QMap<QString, MqttSubscription *> m_subscriptions;
    QMap<int, MqttSubscription *> m_pendingSubscribe;
    QMap<int, MqttSubscription *> m_pendingUnsubscribe;
};
