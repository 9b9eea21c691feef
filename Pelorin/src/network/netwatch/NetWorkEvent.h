#pragma once

#include <QString>
#include <QtGlobal>

#include <string>

namespace rtc {

class RtcNetworkListener;

enum class NetworkReaction { None, Connect, Disconnect };

// What a connectivity value means for the listener: the IPv4-internet bit is a
// connection, no bit at all a disconnection, anything else (local network
// only, IPv6 only, ...) nothing.
NetworkReaction reactionTo(quint32 connectivity);

// The event sink: turns connectivity changes into listener calls.
class NetWorkEvent
{
public:
    explicit NetWorkEvent(RtcNetworkListener *listener = nullptr) : m_listener(listener) {}

    void setListener(RtcNetworkListener *listener) { m_listener = listener; }
    RtcNetworkListener *listener() const { return m_listener; }

    // connectionId: the connection's identifier in braces.
    void networkConnectionConnectivityChanged(const QString &connectionId, quint32 connectivity);
    void networkConnectionPropertyChanged(const QString &connectionId, quint32 flags);

    // A stable identifier in GUID form for a link name.
    static QString connectionId(const QString &linkName);

private:
    RtcNetworkListener *m_listener;
};

} // namespace rtc
