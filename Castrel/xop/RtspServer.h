#pragma once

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

    // False for an unknown session or one nobody plays.
    bool PushFrame(MediaSessionId sessionId, MediaChannelId channelId, AVFrame frame);

    std::shared_ptr<MediaSession> FindMediaSession(MediaSessionId sessionId) override;
    std::shared_ptr<MediaSession> FindMediaSession(std::string suffix) override;

    // Called on the event-loop thread when a client's PLAY was answered, so
    // a feeder can start with a key frame the client will see.
    using PlayCallback = std::function<void(MediaSessionId sessionId, std::string peerIp, uint16_t peerPort)>;
    void SetPlayCallback(const PlayCallback& callback);
    void NotifyPlay(MediaSessionId sessionId, const std::string& peerIp, uint16_t peerPort);

private:
    TcpConnection::Ptr OnConnect(SOCKET sockfd) override;

    std::mutex mutex_;
    std::unordered_map<MediaSessionId, std::shared_ptr<MediaSession>> media_sessions_;
    std::unordered_map<std::string, MediaSessionId> rtsp_suffix_map_;
    std::mutex play_mutex_;
    PlayCallback play_callback_;
};

}  // namespace xop
