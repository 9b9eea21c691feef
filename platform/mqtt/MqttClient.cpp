#include "MqttClient.h"
#include "MqttNetworkThread.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QRandomGenerator>
#include <QTimer>
#include <QtDebug>

#include <mosquitto.h>

#include <algorithm>
#include <cstring>
#include <mutex>

namespace {

void libraryInit()
{
    static std::once_flag once;
    std::call_once(once, [] { mosquitto_lib_init(); });
}

MqttClient::ClientError connackError(int rc)
{
    switch (rc) {
    case 1: return MqttClient::InvalidProtocolVersion;
    case 2: return MqttClient::IdRejected;
    case 3: return MqttClient::ServerUnavailable;
    case 4: return MqttClient::BadUsernameOrPassword;
    case 5: return MqttClient::NotAuthorized;
    default: return MqttClient::UnknownError;
    }
}

} // namespace

MqttClient::MqttClient(QObject *parent)
    : QObject(parent)
{
    libraryInit();
    qRegisterMetaType<MqttClient::ClientState>("MqttClient::ClientState");
    qRegisterMetaType<MqttClient::ClientError>("MqttClient::ClientError");
    m_graceTimer = new QTimer(this);
    m_graceTimer->setSingleShot(true);
    connect(m_graceTimer, &QTimer::timeout, this, &MqttClient::finishDisconnect);
}

MqttClient::~MqttClient()
{
    if (m_mosq) {
        // A last orderly DISCONNECT when still connected; no signals any more.
        if (m_state != Disconnected && mosquitto_disconnect(m_mosq) == MOSQ_ERR_SUCCESS)
            stopNetwork(1000);
        else
            stopNetwork();
        mosquitto_destroy(m_mosq);
        m_mosq = nullptr;
    }
}

void MqttClient::connectToHost()
{
    if (m_state != Disconnected)
        return;
    ++m_attempt;
    stopNetwork();
    if (m_mosq) {
        mosquitto_destroy(m_mosq);
        m_mosq = nullptr;
    }
    m_events.clear();
    m_inbox.clear();
    m_netInspector = m_inspector;
    m_takenIn = 0;
    m_netMaxPayload = m_maxPayload;
    m_inFlight.clear();
    m_disconnectPending = false;

    QByteArray id = m_clientId.toUtf8();
    // The library invents an id only for clean sessions; a persistent session
    // without an id would be refused, so it gets a random one as well.
    if (id.isEmpty() && !m_cleanSession)
        id = "mqc-" + QByteArray::number(QRandomGenerator::global()->generate64(), 16);
    m_mosq = mosquitto_new(id.isEmpty() ? nullptr : id.constData(), m_cleanSession, this);
    if (!m_mosq) {
        setState(Connecting);
        connectionEnded(UnknownError);
        return;
    }
    mosquitto_int_option(m_mosq, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V311);
    // Our own thread drives the connection: calls from the owner's thread
    // only queue packets, the network thread writes them.
    mosquitto_threaded_set(m_mosq, true);
    mosquitto_connect_callback_set(m_mosq, &MqttClient::onConnect);
    mosquitto_disconnect_callback_set(m_mosq, &MqttClient::onDisconnect);
    mosquitto_message_callback_set(m_mosq, &MqttClient::onMessage);
    mosquitto_publish_callback_set(m_mosq, &MqttClient::onPublish);
    mosquitto_subscribe_callback_set(m_mosq, &MqttClient::onSubscribe);
    mosquitto_unsubscribe_callback_set(m_mosq, &MqttClient::onUnsubscribe);
    mosquitto_log_callback_set(m_mosq, &MqttClient::onLog);
    if (!m_willTopic.isEmpty()) {
        const QByteArray topic = m_willTopic.toUtf8();
        mosquitto_will_set(m_mosq, topic.constData(), m_willMessage.size(), m_willMessage.constData(),
                           qBound(0, int(m_willQoS), 2), m_willRetain);
    }
    if (!m_username.isEmpty()) {
        const QByteArray user = m_username.toUtf8();
        const QByteArray pass = m_password.toUtf8();
        mosquitto_username_pw_set(m_mosq, user.constData(), m_password.isNull() ? nullptr : pass.constData());
    }

    setError(NoError);
    setState(Connecting);
    const QByteArray host = m_hostname.toUtf8();
    // libmosquitto refuses keep-alive intervals of 1..4 s; 0 turns pings off.
    const int keepAliveSeconds = m_keepAlive == 0 ? 0 : qMax(5, int(m_keepAlive));
    const int rc = mosquitto_connect_async(m_mosq, host.constData(), m_port, keepAliveSeconds);
    if (rc != MOSQ_ERR_SUCCESS) {
        // Unknown host or refused at once: reported from the event loop, as a
        // failure found later would be, so callers never see it re-entrantly.
        const quint64 attempt = ++m_attempt;
        QMetaObject::invokeMethod(this, [this, attempt]() {
            if (attempt == m_attempt && m_state == Connecting)
                connectionEnded(TransportInvalid);
        }, Qt::QueuedConnection);
        return;
    }
    m_net = std::make_unique<MqttNetworkThread>(m_mosq, [this] {
        // The library closed the socket (lost, refused or after DISCONNECT);
        // when it said nothing itself this is a lost connection.
        post({Event::Lost, -1, {}, {}, {}, {}, 0});
    }, [this] { m_inbox.reportDrops(); });
    m_net->start();
}

void MqttClient::disconnectFromHost()
{
    if (m_state == Disconnected || !m_mosq)
        return;
    if (m_state == Connected && !m_inFlight.isEmpty()) {
        // Let the broker confirm what is in flight (a final retained state
        // message, typically), then say goodbye; bounded by the grace time.
        if (!m_disconnectPending) {
            m_disconnectPending = true;
            m_graceTimer->start(m_graceMs);
        }
        return;
    }
    finishDisconnect();
}

void MqttClient::finishDisconnect()
{
    m_graceTimer->stop();
    m_disconnectPending = false;
    if (m_state == Disconnected || !m_mosq)
        return;
    const int rc = mosquitto_disconnect(m_mosq);
    afterLibraryCall();
    if (rc != MOSQ_ERR_SUCCESS && m_state != Disconnected) {
        // Nothing to say goodbye on (still connecting, or the socket is gone).
        connectionEnded(NoError);
    }
}

qint32 MqttClient::publish(const QString &topic, const QByteArray &message, quint8 qos, bool retain)
{
    if (m_state != Connected || !m_mosq || qos > 2)
        return -1;
    const QByteArray t = topic.toUtf8();
    if (t.isEmpty() || mosquitto_pub_topic_check(t.constData()) != MOSQ_ERR_SUCCESS)
        return -1;
    int mid = 0;
    const int rc = mosquitto_publish(m_mosq, &mid, t.constData(), message.size(), message.constData(), qos, retain);
    if (rc != MOSQ_ERR_SUCCESS)
        return -1;
    if (qos > 0)
        m_inFlight.append(mid);
    afterLibraryCall();
    return qos > 0 ? mid : 0;
}

MqttSubscription *MqttClient::subscribe(const QString &topicFilter, quint8 qos)
{
    if (m_state != Connected || !m_mosq || qos > 2)
        return nullptr;
    if (MqttSubscription *existing = m_subscriptions.value(topicFilter))
        return existing;
    const QByteArray f = topicFilter.toUtf8();
    if (f.isEmpty() || mosquitto_sub_topic_check(f.constData()) != MOSQ_ERR_SUCCESS)
        return nullptr;
    int mid = 0;
    const int rc = mosquitto_subscribe(m_mosq, &mid, f.constData(), qos);
    if (rc != MOSQ_ERR_SUCCESS)
        return nullptr;
    auto *sub = new MqttSubscription(topicFilter, qos, this);
    sub->m_mid = mid;
    sub->setState(MqttSubscription::SubscriptionPending);
    m_subscriptions.insert(topicFilter, sub);
    m_pendingSubscribe.insert(mid, sub);
    afterLibraryCall();
    return sub;
}

void MqttClient::unsubscribe(const QString &topicFilter)
{
    MqttSubscription *sub = m_subscriptions.take(topicFilter);
    if (!sub)
        return;
    m_pendingSubscribe.remove(sub->m_mid);
    int mid = 0;
    if (m_state == Connected && m_mosq) {
        const QByteArray f = topicFilter.toUtf8();
        if (mosquitto_unsubscribe(m_mosq, &mid, f.constData()) == MOSQ_ERR_SUCCESS) {
            sub->setState(MqttSubscription::UnsubscriptionPending);
            m_pendingUnsubscribe.insert(mid, sub);
            afterLibraryCall();
            return;
        }
    }
    sub->setState(MqttSubscription::Unsubscribed);
    sub->deleteLater();
}

// --- handing over from the network thread ---------------------------------

void MqttClient::afterLibraryCall()
{
    // Packets queued from this thread are written by the network thread.
    if (m_net)
        m_net->wake();
}

void MqttClient::stopNetwork(int flushMs)
{
    if (!m_net)
        return;
    m_net->stop(flushMs);
    m_net.reset();
    m_inbox.reportDrops(true);
}

void MqttClient::post(Event event)
{
    if (m_inbox.push(std::move(event)))
        QMetaObject::invokeMethod(this, &MqttClient::dispatch, Qt::QueuedConnection);
    m_inbox.reportDrops();
}

namespace {
// The longest run of deliveries before the owner's other events get a turn.
// Qt's event loop runs a due timer only after every second round of posted
// events, so two slices must fit in a 60 Hz frame with room to spare.
constexpr int kDispatchSliceMs = 4;
} // namespace

void MqttClient::dispatch()
{
    // Runs in slices, so that a flood of messages leaves room for painting
    // and input; a slot may run a nested event loop, which continues here.
    QPointer<MqttClient> self(this);
    QElapsedTimer slice;
    slice.start();
    for (;;) {
        if (m_events.empty()) {
            m_events = m_inbox.take();
            if (m_events.empty())
                return;
        }
        if (slice.elapsed() >= kDispatchSliceMs) {
            QMetaObject::invokeMethod(this, &MqttClient::dispatch, Qt::QueuedConnection);
            return;
        }
        const Event ev = std::move(m_events.front());
        m_events.pop_front();
        switch (ev.kind) {
        case Event::ConnAck:
            if (ev.code == 0) {
                if (m_state == Connecting)
                    setState(Connected);
            } else {
                // Refused: the broker closes the connection after this.
                if (m_mosq)
                    mosquitto_disconnect(m_mosq);
                connectionEnded(connackError(ev.code));
            }
            break;
        case Event::Lost:
            if (m_state != Disconnected)
                connectionEnded(ev.code == 0 || m_error != NoError ? m_error : TransportInvalid);
            break;
        case Event::Message: {
            emit messageReceived(ev.payload, ev.topic);
            if (!self)
                return;
            emit messageDecoded(ev.topic, ev.payload, ev.decoded);
            if (!self)
                return;
            const QByteArray topic = ev.topic.toUtf8();
            const auto subs = m_subscriptions.values();
            for (MqttSubscription *sub : subs) {
                if (!self)
                    break;
                bool match = false;
                const QByteArray filter = sub->topic().toUtf8();
                if (mosquitto_topic_matches_sub(filter.constData(), topic.constData(), &match) == MOSQ_ERR_SUCCESS
                    && match && m_subscriptions.value(sub->topic()) == sub)
                    emit sub->messageReceived(ev.payload, ev.topic);
            }
            break;
        }
        case Event::Published: {
            const bool tracked = m_inFlight.removeOne(ev.code);
            emit messageSent(tracked ? ev.code : 0);
            if (self && m_disconnectPending && m_inFlight.isEmpty())
                finishDisconnect();
            break;
        }
        case Event::Subscribed:
            if (MqttSubscription *sub = m_pendingSubscribe.take(ev.code)) {
                if (ev.payload.isEmpty() || quint8(ev.payload.at(0)) >= 0x80) {
                    sub->setState(MqttSubscription::Error);
                } else {
                    sub->m_qos = quint8(ev.payload.at(0));
                    sub->setState(MqttSubscription::Subscribed);
                }
            }
            break;
        case Event::Unsubscribed:
            if (MqttSubscription *sub = m_pendingUnsubscribe.take(ev.code)) {
                sub->setState(MqttSubscription::Unsubscribed);
                sub->deleteLater();
            }
            break;
        case Event::Ping:
            emit pingResponseReceived();
            break;
        }
        if (!self)
            return;
    }
}

void MqttClient::connectionEnded(ClientError error)
{
    stopNetwork();
    m_graceTimer->stop();
    m_disconnectPending = false;
    m_inFlight.clear();
    // Messages that arrived before the end are still delivered.
    m_inbox.dropConnectionEvents();
    m_events.erase(std::remove_if(m_events.begin(), m_events.end(),
                                  [](const Event &e) { return e.kind != Event::Message; }),
                   m_events.end());
    // Subscriptions end with the connection (clean session).
    const auto subs = m_subscriptions.values() + m_pendingUnsubscribe.values();
    m_subscriptions.clear();
    m_pendingSubscribe.clear();
    m_pendingUnsubscribe.clear();
    for (MqttSubscription *sub : subs) {
        sub->setState(MqttSubscription::Unsubscribed);
        sub->deleteLater();
    }
    if (error != NoError)
        setError(error);
    setState(Disconnected);
}

void MqttClient::setState(ClientState state)
{
    if (m_state == state)
        return;
    m_state = state;
    QPointer<MqttClient> self(this);
    emit stateChanged(state);
    if (!self || m_state != state)
        return;
    if (state == Connected)
        emit connected();
    else if (state == Disconnected)
        emit disconnected();
}

void MqttClient::setError(ClientError error)
{
    if (m_error == error)
        return;
    m_error = error;
    emit errorChanged(error);
}

// --- libmosquitto callbacks, on the network thread: only record ------------

void MqttClient::onConnect(mosquitto *, void *obj, int rc)
{
    static_cast<MqttClient *>(obj)->post({Event::ConnAck, rc, {}, {}, {}, {}, 0});
}

void MqttClient::onDisconnect(mosquitto *, void *obj, int rc)
{
    static_cast<MqttClient *>(obj)->post({Event::Lost, rc, {}, {}, {}, {}, 0});
}

void MqttClient::onMessage(mosquitto *, void *obj, const mosquitto_message *msg)
{
    auto *self = static_cast<MqttClient *>(obj);
    ++self->m_takenIn;
    const QString topic = QString::fromUtf8(msg->topic);
    if (self->m_netMaxPayload > 0 && msg->payloadlen > self->m_netMaxPayload) {
        qWarning().noquote() << QStringLiteral("mqtt: message on %1 of %2 bytes is over the bound of %3 bytes, dropped")
                                    .arg(topic).arg(msg->payloadlen).arg(self->m_netMaxPayload);
        return;
    }
    Event ev{Event::Message, msg->mid, topic,
             QByteArray(static_cast<const char *>(msg->payload), msg->payloadlen), {}, {}, 0};
    if (self->m_netInspector) {
        Inspection seen = self->m_netInspector(ev.topic, ev.payload);
        ev.decoded = std::move(seen.decoded);
        ev.key = std::move(seen.coalesceKey);
    }
    self->post(std::move(ev));
}

void MqttClient::onPublish(mosquitto *, void *obj, int mid)
{
    static_cast<MqttClient *>(obj)->post({Event::Published, mid, {}, {}, {}, {}, 0});
}

void MqttClient::onSubscribe(mosquitto *, void *obj, int mid, int count, const int *granted)
{
    Event ev{Event::Subscribed, mid, {}, {}, {}, {}, 0};
    if (count > 0 && granted)
        ev.payload.append(char(granted[0] & 0xff));
    static_cast<MqttClient *>(obj)->post(std::move(ev));
}

void MqttClient::onUnsubscribe(mosquitto *, void *obj, int mid)
{
    static_cast<MqttClient *>(obj)->post({Event::Unsubscribed, mid, {}, {}, {}, {}, 0});
}

void MqttClient::onLog(mosquitto *, void *obj, int level, const char *text)
{
    if (qEnvironmentVariableIsSet("MQTTCLIENT_TRACE")) qDebug("mosq: %s", text);
    // libmosquitto reports each received packet in its debug log; a PINGRESP
    // there is the only sign that a keep-alive ping was answered.
    if ((level & MOSQ_LOG_DEBUG) && text && std::strstr(text, "received PINGRESP"))
        static_cast<MqttClient *>(obj)->post({Event::Ping, 0, {}, {}, {}, {}, 0});
}
