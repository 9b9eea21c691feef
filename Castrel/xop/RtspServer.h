#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "Media.h"
#include "MediaSession.h"
#include "Rtsp.h"
#include "TcpServer.h"

namespace xop {

class EventLoop;

// The library's RTSP server: serves its registered media sessions to RTSP
// players by URL suffix. Always owned by a shared pointer.
class RtspServer : public Rtsp, public TcpServer
{
public:
    static std::shared_ptr<RtspServer> Create(EventLoop* loop);

    explicit RtspServer(EventLoop* loop);
    ~RtspServer() override;

    // The id of the registered session (the server takes ownership), or 0
    // when refused (its suffix is taken, or another server or a pusher owns
    // it); a refused session stays with the caller.
    MediaSessionId AddSession(MediaSession* session);
    void RemoveSession(MediaSessionId sessionId);

    // False for an unknown session or one nobody plays (the frame still goes
    // into the session's cache of the current group of pictures).
    bool PushFrame(MediaSessionId sessionId, MediaChannelId channelId, AVFrame frame);

    // A connection that completes no request within this time (from its
    // connecting, or from its last request) is closed, unless it is playing;
    // 0 turns the limit off. For connections accepted from now on.
    static constexpr uint32_t kDefaultRequestTimeLimitMs = 10000;
    void SetRequestTimeLimit(uint32_t ms) { request_time_limit_ms_ = ms; }
    uint32_t GetRequestTimeLimit() const { return request_time_limit_ms_; }
    // Connections beyond this many are refused (closed as they are accepted).
    static constexpr uint32_t kDefaultMaxConnections = 2000;
    void SetMaxConnections(uint32_t count) { max_connections_ = count; }
    uint32_t GetMaxConnections() const { return max_connections_; }

    std::shared_ptr<MediaSession> FindMediaSession(MediaSessionId sessionId) override;
    std::shared_ptr<MediaSession> FindMediaSession(std::string suffix) override;

    // Called on the event-loop thread when a client's PLAY was answered, so
    // a feeder can start with a key frame the client will see.
    using PlayCallback = std::function<void(MediaSessionId sessionId, std::string peerIp, uint16_t peerPort)>;
    void SetPlayCallback(const PlayCallback& callback);
    void NotifyPlay(MediaSessionId sessionId, const std::string& peerIp, uint16_t peerPort);

private:
    TcpConnection::Ptr OnConnect(SOCKET sockfd) override;
    // One line per second at most while a flood is refused.
    void LogRefused();

    std::mutex mutex_;
    std::unordered_map<MediaSessionId, std::shared_ptr<MediaSession>> media_sessions_;
    std::unordered_map<std::string, MediaSessionId> rtsp_suffix_map_;
    std::mutex play_mutex_;
    PlayCallback play_callback_;
    std::atomic<uint32_t> request_time_limit_ms_{kDefaultRequestTimeLimitMs};
    std::atomic<uint32_t> max_connections_{kDefaultMaxConnections};
    // Accepting thread only.
    int64_t refused_log_ms_ = 0;
    uint32_t refused_unlogged_ = 0;
};

}  // namespace xop
