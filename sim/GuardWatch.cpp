/*
 * Connects its own client to the broker, subscribes to one topic tree and reports the messages
 * seen there, with at most 64 bytes of payload.
 */
#include "GuardWatch.h"

#include "FakeTablet.h"
#include "SimEvents.h"

GuardWatch::GuardWatch(QObject *parent)
    : QObject(parent)
    , m_client(std::make_unique<FakeTablet>())
{
}

GuardWatch::~GuardWatch() = default;

bool GuardWatch::start(const QString &brokerHost, quint16 port)
{
    if (!m_client->connect(brokerHost, port, QStringLiteral("sim-guard-watch")))
        return false;
    // Connected before subscribing, so that a message arriving right after the subscription is
    // reported too.
    connect(m_client.get(), &FakeTablet::messageReceived, this, [this](const FakeTablet::Message &m) {
        m_client->clearMessages();
        SimEvents::seen(QStringLiteral("guard-announcement"),
                        m.topic + QLatin1Char(' ') + QString::fromLatin1(m.payload.left(64)));
    });
    return m_client->subscribe(QStringLiteral("/kvuserlogin/mutex/#"), 2);
}
