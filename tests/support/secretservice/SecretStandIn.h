#pragma once

// The control side of the Secret Service stand-in (fake-secret-service):
// "Hold" keeps its answers back, "Release" lets them go, "Held" counts the
// answers waiting.
#include <QDBusInterface>
#include <QDBusReply>

namespace SecretStandIn {

inline QDBusInterface control()
{
    return QDBusInterface(QStringLiteral("org.freedesktop.secrets"), QStringLiteral("/standin"),
                          QStringLiteral("org.pelorin.test.SecretStandIn"));
}

inline int heldAnswers()
{
    QDBusInterface standIn = control();
    const QDBusReply<int> held = standIn.call(QStringLiteral("Held"));
    return held.isValid() ? held.value() : -1;
}

} // namespace SecretStandIn
