/*
 * Holds one topic filter's state, parented to its client, and emits stateChanged only on a real
 * change.
 */
#include "MqttSubscription.h"
#include "MqttClient.h"

MqttSubscription::MqttSubscription(const QString &topic, quint8 qos, MqttClient *client)
    : QObject(client)
    , m_topic(topic)
    , m_qos(qos)
{
}

void MqttSubscription::setState(SubscriptionState state)
{
    if (m_state == state)
        return;
    m_state = state;
    emit stateChanged(state);
}
