#pragma once

#include <QObject>

#include <memory>

namespace rtc {

class NetworkListHolder;
class RtcNetworkListener;

// Process-wide network change watcher, started on first use on the GUI thread.
class RtcNetworkDeviceNotify : public QObject
{
    Q_OBJECT
public:
    static RtcNetworkDeviceNotify *instance();

    void setListener(RtcNetworkListener *listener);

private:
    RtcNetworkDeviceNotify();
    ~RtcNetworkDeviceNotify() override;

    std::unique_ptr<NetworkListHolder> m_holder;
};

} // namespace rtc
