#pragma once

#include "HangGuard.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QString>

#include <functional>

struct mosquitto;
struct mosquitto_message;

// A student's tablet for tests: an MQTT client of its own (libmosquitto with its
// network thread, independent of the program's MQTT code) that publishes
// envelopes built with QJsonDocument and records everything it receives.
// Like a real tablet, libmosquitto reconnects by itself after a lost
// connection; the session is clean, so subscribe again after such a loss.
class FakeTablet : public QObject
{
    Q_OBJECT
public:
    struct Message {
        QString topic;
        QByteArray payload;
        int qos = 0;
        bool retain = false;
        QJsonObject json() const; // the payload as a JSON object (empty when it is none)
    };

    explicit FakeTablet(QObject *parent = nullptr);
    ~FakeTablet() override; // disconnects cleanly

    // The student record sent as "sender" of envelopes.
    void setStudent(const QString &uuid, const QString &name = QString(),
                    const QString &username = QString(), const QString &nickname = QString(),
                    const QString &avatar = QString());
    QJsonObject sender() const;

    // A will for the next connect (call before connect()).
    void setWill(const QString &topic, const QByteArray &payload, int qos = 0, bool retain = false);

    // Connects and waits for the broker's CONNACK. An empty clientId lets the
    // library choose one. Here and below a default timeoutMs only guards
    // against a hang (the rig's hang guard, as waitUntil): a busy machine may take
    // seconds over what a quiet one does.
    bool connect(const QString &host, quint16 port = 1883, const QString &clientId = QString(),
                 int keepAlive = 30, int timeoutMs = TestSupport::kHangGuardMs);
    // Clean DISCONNECT (no will).
    void disconnect();
    bool isConnected() const;

    // Subscribes and waits for the SUBACK, so messages published afterwards reach it.
    bool subscribe(const QString &filter, int qos = 0, int timeoutMs = TestSupport::kHangGuardMs);
    // Publishes and, for QoS 1/2, waits until the broker confirmed it.
    bool publish(const QString &topic, const QByteArray &payload, int qos = 0, bool retain = false,
                 int timeoutMs = TestSupport::kHangGuardMs);

    // The envelope a tablet sends: {"id","platform","source","type","action","sender","data"}.
    QByteArray envelope(const QString &type, const QString &action, const QJsonObject &data = QJsonObject(),
                        const QString &platform = QStringLiteral("android"),
                        const QString &source = QStringLiteral("pad")) const;
    bool publishEnvelope(const QString &topic, const QString &type, const QString &action,
                         const QJsonObject &data = QJsonObject(), int qos = 2, bool retain = false);

    // What arrived so far, in order.
    QList<Message> messages() const;
    QList<Message> messagesOn(const QString &topic) const;
    int messageCount() const;
    void clearMessages();

    // Runs the event loop until a received message matches pred (true) or the
    // time is up (false). The first match is stored in *match when given.
    bool waitForMessage(const std::function<bool(const Message &)> &pred, int timeoutMs = TestSupport::kHangGuardMs,
                        Message *match = nullptr);
    bool waitForTopic(const QString &topic, int timeoutMs = TestSupport::kHangGuardMs, Message *match = nullptr);

signals:
    // Emitted on the owner's thread for each received message.
    void messageReceived(const FakeTablet::Message &message);
    void connectionLost();

private:
    static void onConnect(mosquitto *, void *obj, int rc);
    static void onDisconnect(mosquitto *, void *obj, int rc);
    static void onMessage(mosquitto *, void *obj, const mosquitto_message *msg);
    static void onPublish(mosquitto *, void *obj, int mid);
    static void onSubscribe(mosquitto *, void *obj, int mid, int count, const int *granted);
    bool waitFlag(const std::function<bool()> &pred, int timeoutMs);

    mosquitto *m_mosq = nullptr;
    bool m_loopRunning = false;
    mutable QMutex m_mutex; // guards everything below, written by the network thread
    QList<Message> m_messages;
    QList<int> m_acked;     // mids of confirmed publishes and subscriptions
    int m_connack = -1;
    bool m_connected = false;

    QJsonObject m_sender;
    QString m_willTopic;
    QByteArray m_willPayload;
    int m_willQos = 0;
    bool m_willRetain = false;
    bool m_hasWill = false;
};

Q_DECLARE_METATYPE(FakeTablet::Message)
