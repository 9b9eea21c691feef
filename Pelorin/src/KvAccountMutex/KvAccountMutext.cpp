/*
 * Dials the broker from the constructor, so the first call of instance() sets the guard going.
 * When the client reaches Connected, onStateChanged publishes the local MAC and then subscribes to
 * the same topic; onMessageReceived compares what arrives there with the local MAC. The topic
 * holds the user name from UserSession, which must therefore be set before the connection comes
 * up.
 */
#include "KvAccountMutext.h"

#include "MqttSubscription.h"
#include "PublicUtils.h"
#include "UrlConfig.h"
#include "UserSession.h"

#include <QCoreApplication>
#include <QDebug>

namespace {
const quint16 brokerPort = 1883;
const quint16 keepAliveSeconds = 6;
const quint8 guardQos = 2;
} // namespace

KvAccountMutext *KvAccountMutext::instance()
{
    // Held by pointer and not deleted, so no destructor of the guard runs during static teardown.
    static KvAccountMutext *guard = new KvAccountMutext;
    return guard;
}

KvAccountMutext::KvAccountMutext(QObject *parent) : QObject(parent), m_client(new MqttClient(this))
{
    m_client->setCleanSession(true);
    m_client->setKeepAlive(keepAliveSeconds);
    m_client->setHostname(MQTT_HOST);
    m_client->setPort(brokerPort);
    connect(m_client, &MqttClient::stateChanged, this, &KvAccountMutext::onStateChanged);
    connect(m_client, &MqttClient::messageReceived, this, &KvAccountMutext::onMessageReceived);
    m_client->connectToHost();
}

QString KvAccountMutext::topic()
{
    return QStringLiteral("/kvuserlogin/mutex/") + QCoreApplication::applicationName() + QLatin1Char('/')
        + UserSession::instance()->user.username;
}

MqttClient::ClientState KvAccountMutext::state() const
{
    return m_client->state();
}

void KvAccountMutext::onStateChanged(MqttClient::ClientState state)
{
    if (state != MqttClient::Connected) {
        if (state == MqttClient::Disconnected) {
            m_watching = false;
            qInfo() << "account guard: not connected, error" << m_client->error();
        }
        return;
    }
    const QString t = topic();
    // Published without the retain flag: a machine already listening hears the newcomer and gives
    // way, while the newcomer is not handed older announcements.
    m_client->publish(t, PublicUtils::macAddress().toLatin1(), guardQos, false);
    MqttSubscription *sub = m_client->subscribe(t, guardQos);
    if (!sub) {
        qWarning() << "account guard: cannot subscribe" << t;
        return;
    }
    // subscribe() only sends the request; m_watching waits for the broker's grant.
    connect(sub, &MqttSubscription::stateChanged, this, [this](MqttSubscription::SubscriptionState s) {
        if (s == MqttSubscription::Subscribed && m_client->state() == MqttClient::Connected) {
            m_watching = true;
            qInfo() << "account guard: watching";
        }
    });
}

void KvAccountMutext::onMessageReceived(const QByteArray &message, const QString &messageTopic)
{
    if (messageTopic != topic()) {
        qInfo() << "account guard: message on another topic ignored" << messageTopic;
        return;
    }
    const QString mac = QString::fromUtf8(message);
    // The guard listens on the topic it publishes to, so its own MAC can come back and must not
    // end the session.
    if (mac == PublicUtils::macAddress()) {
        qInfo() << "account guard: own announcement ignored";
        return;
    }
    if (m_reported)
        return; // the connection is already ending
    m_reported = true;
    qInfo() << "account guard: account logged in elsewhere," << mac << "on" << messageTopic;
    m_client->disconnectFromHost();
    emit sigAccountMutex();
}
