/*
 * Sorts a connectivity value with reactionTo() and calls the listener, if one is set, directly on
 * the caller's thread. Property changes are printed and go no further.
 */
#include "NetWorkEvent.h"

#include "NetworkConnectivity.h"
#include "RtcNetworkListener.h"

#include <QUuid>

#include <cstdio>

namespace rtc {

NetworkReaction reactionTo(quint32 connectivity)
{
    // The bit is tested first, so further bits beside it do not matter; a disconnection needs the
    // whole value to match.
    if (connectivity & netlink::Ipv4Internet)
        return NetworkReaction::Connect;
    if (connectivity == netlink::Disconnected)
        return NetworkReaction::Disconnect;
    return NetworkReaction::None;
}

QString NetWorkEvent::connectionId(const QString &linkName)
{
    // A version 5 UUID is a hash of namespace and name: the same link name gives the same
    // identifier in each run, and another namespace would change them all.
    static const QUuid ns(QStringLiteral("{6b0f3c55-2a57-4f0e-9a8e-6d1e5b1c7a42}"));
    return QUuid::createUuidV5(ns, linkName).toString().toUpper();
}

void NetWorkEvent::networkConnectionConnectivityChanged(const QString &connectionId,
                                                        quint32 connectivity)
{
    std::fprintf(stdout, "%s | NUL_CONNECTIVITY : %u\n", connectionId.toUtf8().constData(),
                 connectivity);
    // Shows the line at once even when stdout is a pipe and therefore buffered.
    std::fflush(stdout);
    const std::string text = connectionId.toStdString();
    switch (reactionTo(connectivity)) {
    case NetworkReaction::Connect:
        if (m_listener)
            m_listener->networkConnect(text);
        break;
    case NetworkReaction::Disconnect:
        if (m_listener)
            m_listener->networkDisconnect(text);
        break;
    case NetworkReaction::None:
        break;
    }
}

void NetWorkEvent::networkConnectionPropertyChanged(const QString &connectionId, quint32 flags)
{
    std::fprintf(stdout, "%s | NUL_CONNECTIVITY : %u\n", connectionId.toUtf8().constData(), flags);
    std::fflush(stdout);
}

} // namespace rtc
