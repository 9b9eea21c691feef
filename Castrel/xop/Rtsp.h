#pragma once

#include "Media.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

namespace xop {

class MediaSession;

// Common base of the RTSP server and the RTSP pusher: digest credentials, the
// SDP session name, the parsed rtsp URL and the session lookups of the connections.
class Rtsp : public std::enable_shared_from_this<Rtsp>
{
public:
    static constexpr size_t kUrlFieldLimit = 99;

    Rtsp() = default;
    virtual ~Rtsp() = default;
    Rtsp(const Rtsp &) = delete;
    Rtsp &operator=(const Rtsp &) = delete;

    // Authentication is on only with a realm and a user name.
    virtual void SetAuthConfig(std::string realm, std::string username, std::string password);
    virtual void SetVersion(std::string version);
    virtual std::string GetVersion();
    virtual std::string GetRtspUrl();

    // Accepts "rtsp://" followed by [host]:port/suffix, [host]/suffix,
    // host:port/suffix or host/suffix (port 554 when absent). An illegal URL is
    // logged and leaves the stored parts as they were.
    bool ParseRtspUrl(std::string url);

    bool HasAuthConfig();
    std::string GetRealm();
    std::string GetUsername();
    std::string GetPassword();
    std::string GetRtspUrlHost();
    uint16_t GetRtspUrlPort();
    std::string GetRtspUrlSuffix();

    virtual std::shared_ptr<MediaSession> FindMediaSession(MediaSessionId sessionId);
    virtual std::shared_ptr<MediaSession> FindMediaSession(std::string suffix);

protected:
    // Guards the fields below: connections read them on the event-loop thread.
    std::mutex rtsp_mutex_;
    bool has_auth_info_ = false;
    std::string realm_;
    std::string username_;
    std::string password_;
    std::string version_;
    struct {
        std::string url;
        std::string ip;
        uint16_t port = 0;
        std::string suffix;
    } rtsp_url_info_;
};

} // namespace xop
