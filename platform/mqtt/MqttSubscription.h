#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

class MqttClient;

// One subscription of an MqttClient; owned by the client. It lives until the
// filter is unsubscribed or the connection ends.
class MqttSubscription : public QObject
{
    Q_OBJECT
public:
    enum SubscriptionState { Unsubscribed = 0, SubscriptionPending, Subscribed, UnsubscriptionPending, Error };
    Q_ENUM(SubscriptionState)

    QString topic() const { return m_topic; }
    quint8 qos() const { return m_qos; } // granted by the broker once subscribed
    SubscriptionState state() const { return m_state; }

signals:
    void stateChanged(MqttSubscription::SubscriptionState state);
    // A message on a topic that this filter matches.
    void messageReceived(const QByteArray &message, const QString &topic);

private:
    friend class MqttClient;
    MqttSubscription(const QString &topic, quint8 qos, MqttClient *client);
    void setState(SubscriptionState state);

    QString m_topic;
    quint8 m_qos = 0;
    SubscriptionState m_state = Unsubscribed;
    int m_mid = 0;
};
