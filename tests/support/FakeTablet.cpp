/*
 * Acts as an MQTT client that turns libmosquitto's asynchronous calls into blocking ones with a
 * yes or no result. connect() starts the library's network thread, whose callbacks record the
 * connect result, acknowledged message ids and incoming messages under m_mutex. The waiting calls
 * check that record through TestSupport::waitUntil(), and signals are emitted from the owner's
 * event loop. connect() comes before subscribe() and publish(), and disconnect() stops the thread
 * before the client is freed.
 */
#include "FakeTablet.h"
#include "TestSupport.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QMetaObject>
#include <QMutexLocker>
#include <QPointer>

#include <mosquitto.h>

#include <mutex>

namespace {
void libInit()
{
    // The library's init is global to the process and not thread-safe, so it runs once however
    // many instances exist.
    static std::once_flag once;
    std::call_once(once, [] { mosquitto_lib_init(); });
}
} // namespace

QJsonObject FakeTablet::Message::json() const
{
    // Payloads that are not a JSON object give an empty object.
    return QJsonDocument::fromJson(payload).object();
}

FakeTablet::FakeTablet(QObject *parent)
    : QObject(parent)
{
    libInit();
    qRegisterMetaType<FakeTablet::Message>();
    setStudent(QStringLiteral("stu-0001"), QStringLiteral("Student One"), QStringLiteral("s0001"),
               QStringLiteral("One"));
}

FakeTablet::~FakeTablet()
{
    // This is the class's own disconnect(), not QObject's. The network thread calls back with this
    // object's pointer, so it has to stop before the members go.
    disconnect();
}

void FakeTablet::setStudent(const QString &uuid, const QString &name, const QString &username,
                            const QString &nickname, const QString &avatar)
{
    m_sender = QJsonObject{{QStringLiteral("uuid"), uuid},
                           {QStringLiteral("name"), name},
                           {QStringLiteral("username"), username},
                           {QStringLiteral("nickname"), nickname},
                           {QStringLiteral("avatar"), avatar}};
}

QJsonObject FakeTablet::sender() const
{
    return m_sender;
}

void FakeTablet::setWill(const QString &topic, const QByteArray &payload, int qos, bool retain)
{
    // Only stored here; the will reaches the broker with the next connect().
    m_willTopic = topic;
    m_willPayload = payload;
    m_willQos = qos;
    m_willRetain = retain;
    m_hasWill = true;
}

bool FakeTablet::connect(const QString &host, quint16 port, const QString &clientId, int keepAlive,
                         int timeoutMs)
{
    disconnect();
    {
        QMutexLocker lock(&m_mutex);
        // -1 means no answer yet, 0 accepted, above 0 refused. Reset before the new thread starts,
        // or the wait below would see the last connection's result.
        m_connack = -1;
        m_connected = false;
        m_acked.clear(); // message ids start again with each connection
    }
    const QByteArray id = clientId.toUtf8();
    // With a null id the library makes one up, which it allows only for a clean session. The last
    // argument comes back as obj in the callbacks.
    m_mosq = mosquitto_new(id.isEmpty() ? nullptr : id.constData(), true, this);
    if (!m_mosq)
        return false;
    mosquitto_int_option(m_mosq, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V311);
    mosquitto_connect_callback_set(m_mosq, &FakeTablet::onConnect);
    mosquitto_disconnect_callback_set(m_mosq, &FakeTablet::onDisconnect);
    mosquitto_message_callback_set(m_mosq, &FakeTablet::onMessage);
    mosquitto_publish_callback_set(m_mosq, &FakeTablet::onPublish);
    mosquitto_subscribe_callback_set(m_mosq, &FakeTablet::onSubscribe);
    // The will travels in the CONNECT packet, so it is set before mosquitto_connect().
    if (m_hasWill) {
        const QByteArray t = m_willTopic.toUtf8();
        mosquitto_will_set(m_mosq, t.constData(), m_willPayload.size(), m_willPayload.constData(), m_willQos,
                           m_willRetain);
    }
    const QByteArray h = host.toUtf8();
    if (mosquitto_connect(m_mosq, h.constData(), port, keepAlive) != MOSQ_ERR_SUCCESS) {
        mosquitto_destroy(m_mosq);
        m_mosq = nullptr;
        return false;
    }
    if (mosquitto_loop_start(m_mosq) != MOSQ_ERR_SUCCESS) {
        mosquitto_destroy(m_mosq);
        m_mosq = nullptr;
        return false;
    }
    m_loopRunning = true;
    // Any answer ends the wait, and isConnected() then tells acceptance from refusal. After a
    // false here the client still exists until disconnect() or the next connect().
    return waitFlag([this] { return m_connack >= 0; }, timeoutMs) && isConnected();
}

void FakeTablet::disconnect()
{
    if (!m_mosq)
        return;
    // The order matters: the disconnect lets the network loop end, loop_stop waits for its thread,
    // and only then is the client freed. m_mutex is taken afterwards, because onDisconnect() needs
    // it on the thread being waited for.
    mosquitto_disconnect(m_mosq);
    if (m_loopRunning)
        mosquitto_loop_stop(m_mosq, false);
    m_loopRunning = false;
    mosquitto_destroy(m_mosq);
    m_mosq = nullptr;
    QMutexLocker lock(&m_mutex);
    m_connected = false;
}

bool FakeTablet::isConnected() const
{
    QMutexLocker lock(&m_mutex);
    return m_connected;
}

bool FakeTablet::subscribe(const QString &filter, int qos, int timeoutMs)
{
    if (!m_mosq)
        return false;
    int mid = 0;
    const QByteArray f = filter.toUtf8();
    if (mosquitto_subscribe(m_mosq, &mid, f.constData(), qos) != MOSQ_ERR_SUCCESS)
        return false;
    return waitFlag([this, mid] { return m_acked.contains(mid); }, timeoutMs);
}

bool FakeTablet::publish(const QString &topic, const QByteArray &payload, int qos, bool retain, int timeoutMs)
{
    if (!m_mosq)
        return false;
    int mid = 0;
    const QByteArray t = topic.toUtf8();
    if (mosquitto_publish(m_mosq, &mid, t.constData(), payload.size(), payload.constData(), qos, retain)
        != MOSQ_ERR_SUCCESS)
        return false;
    // At qos 0 the library confirms once the message is sent, at 1 and 2 once the handshake with
    // the broker is complete.
    return waitFlag([this, mid] { return m_acked.contains(mid); }, timeoutMs);
}

QByteArray FakeTablet::envelope(const QString &type, const QString &action, const QJsonObject &data,
                                const QString &platform, const QString &source) const
{
    QJsonObject env{{QStringLiteral("id"), QString::number(QDateTime::currentMSecsSinceEpoch())},
                    {QStringLiteral("platform"), platform},
                    {QStringLiteral("source"), source},
                    {QStringLiteral("type"), type},
                    {QStringLiteral("action"), action},
                    {QStringLiteral("sender"), m_sender},
                    {QStringLiteral("data"), data}};
    return QJsonDocument(env).toJson(QJsonDocument::Compact);
}

bool FakeTablet::publishEnvelope(const QString &topic, const QString &type, const QString &action,
                                 const QJsonObject &data, int qos, bool retain)
{
    return publish(topic, envelope(type, action, data), qos, retain);
}

QList<FakeTablet::Message> FakeTablet::messages() const
{
    QMutexLocker lock(&m_mutex);
    return m_messages;
}

QList<FakeTablet::Message> FakeTablet::messagesOn(const QString &topic) const
{
    QList<Message> out;
    for (const Message &m : messages())
        if (m.topic == topic)
            out.append(m);
    return out;
}

int FakeTablet::messageCount() const
{
    QMutexLocker lock(&m_mutex);
    return m_messages.size();
}

void FakeTablet::clearMessages()
{
    QMutexLocker lock(&m_mutex);
    m_messages.clear();
}

// Messages logged before the call count too; clearMessages() first limits the search to newer
// ones. pred runs on a copy without the lock, so it may call messages() itself.
bool FakeTablet::waitForMessage(const std::function<bool(const Message &)> &pred, int timeoutMs, Message *match)
{
    auto find = [&]() {
        for (const Message &m : messages()) {
            if (pred(m)) {
                if (match)
                    *match = m;
                return true;
            }
        }
        return false;
    };
    return TestSupport::waitUntil(find, timeoutMs);
}

bool FakeTablet::waitForTopic(const QString &topic, int timeoutMs, Message *match)
{
    return waitForMessage([&](const Message &m) { return m.topic == topic; }, timeoutMs, match);
}

bool FakeTablet::waitFlag(const std::function<bool()> &pred, int timeoutMs)
{
    // pred runs with m_mutex held: it may read the fields directly but must not call isConnected()
    // or messages(), which lock the same mutex again.
    return TestSupport::waitUntil(
        [&]() {
            QMutexLocker lock(&m_mutex);
            return pred();
        },
        timeoutMs);
}

// The callbacks run on libmosquitto's network thread: record under the mutex,
// then wake the owner's event loop with a queued call.

void FakeTablet::onConnect(mosquitto *, void *obj, int rc)
{
    auto *self = static_cast<FakeTablet *>(obj);
    {
        QMutexLocker lock(&self->m_mutex);
        // Both fields change under one lock, so a waiter that sees the answer also sees the
        // matching m_connected.
        self->m_connack = rc;
        self->m_connected = rc == 0;
    }
    QMetaObject::invokeMethod(self, [] {}, Qt::QueuedConnection);
}

void FakeTablet::onDisconnect(mosquitto *, void *obj, int rc)
{
    auto *self = static_cast<FakeTablet *>(obj);
    {
        QMutexLocker lock(&self->m_mutex);
        self->m_connected = false;
    }
    // 0 means the client asked for the disconnect; anything else is a lost connection and is
    // reported.
    if (rc != 0) {
        QPointer<FakeTablet> guard(self);
        QMetaObject::invokeMethod(self, [guard] { if (guard) emit guard->connectionLost(); }, Qt::QueuedConnection);
    }
}

void FakeTablet::onMessage(mosquitto *, void *obj, const mosquitto_message *msg)
{
    auto *self = static_cast<FakeTablet *>(obj);
    Message m;
    m.topic = QString::fromUtf8(msg->topic);
    // Copied, because the library frees msg when the callback returns.
    m.payload = QByteArray(static_cast<const char *>(msg->payload), msg->payloadlen);
    m.qos = msg->qos;
    m.retain = msg->retain;
    {
        QMutexLocker lock(&self->m_mutex);
        self->m_messages.append(m);
    }
    QPointer<FakeTablet> guard(self);
    QMetaObject::invokeMethod(self, [guard, m] { if (guard) emit guard->messageReceived(m); }, Qt::QueuedConnection);
}

void FakeTablet::onPublish(mosquitto *, void *obj, int mid)
{
    auto *self = static_cast<FakeTablet *>(obj);
    {
        QMutexLocker lock(&self->m_mutex);
        self->m_acked.append(mid);
    }
    QMetaObject::invokeMethod(self, [] {}, Qt::QueuedConnection);
}

void FakeTablet::onSubscribe(mosquitto *, void *obj, int mid, int, const int *)
{
    // Both kinds of acknowledgement go into m_acked, where subscribe() and publish() look for
    // their id.
    onPublish(nullptr, obj, mid);
}
