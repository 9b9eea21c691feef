#pragma once

#include "Media.h"
#include "MediaSource.h"
#include "RtpPacket.h"
#include "Socket.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace xop {

class RtpConnection;
class Rtsp;
class TaskScheduler;

// One stream clients can play: a URL suffix, one media source per channel, the
// clients and the SDP. Frames pushed into it are packetized by the channel's
// source and fanned out to every client's RTP connection.
class MediaSession
{
public:
    using NotifyConnectedCallback = std::function<void(MediaSessionId sessionId, std::string peerIp, uint16_t peerPort)>;
    using NotifyDisconnectedCallback = std::function<void(MediaSessionId sessionId, std::string peerIp, uint16_t peerPort)>;

    static MediaSession *Create(std::string urlSuffix = "live", uint32_t maxChannelCount = 2);
    virtual ~MediaSession();
    MediaSession(const MediaSession &) = delete;
    MediaSession &operator=(const MediaSession &) = delete;

    // Takes ownership of the source, destroying one the channel held before.
    // False, and the source stays with the caller, when the channel id is out
    // of range or the source is already held by another channel or session.
    bool AddSource(MediaChannelId channelId, MediaSource *source);
    MediaSource *GetMediaSource(MediaChannelId channelId);

    MediaSessionId GetMediaSessionId() const { return session_id_; }
    std::string GetRtspUrlSuffix() const { return suffix_; }
    uint32_t GetMaxChannelCount() const { return max_channel_count_; }

    void AddNotifyConnectedCallback(const NotifyConnectedCallback &callback);
    void AddNotifyDisconnectedCallback(const NotifyDisconnectedCallback &callback);

    // Encode threads: packetizes the frame and queues it to every client.
    bool HandleFrame(MediaChannelId channelId, AVFrame frame);

    std::string GetSdpMessage(std::string ip, std::string sessionName = "", bool ipv6 = false);

    bool AddClient(SOCKET rtspfd, std::shared_ptr<RtpConnection> rtpConn, std::string peerIp, uint16_t peerPort);
    void RemoveClient(SOCKET rtspfd, std::string peerIp, uint16_t peerPort);
    uint32_t GetClientCount();

    // A client that starts playing gets the last key frame and the video
    // since it at once (on its own thread, right after PLAY), then the live
    // stream; without a cached key frame it waits for the next one.
    void StartClient(const std::shared_ptr<RtpConnection> &rtpConn);
    // Bound of the cache: a group longer than this is not kept (its
    // clients wait for the next key frame).
    static constexpr size_t kMaxCachedPackets = 3000;

    // The server or pusher that owns the session. Set once: a second owner is
    // refused (false), so the session is never adopted, and deleted, twice.
    // True when this owner already holds it.
    bool Adopt(const Rtsp *owner);
    bool IsAdopted() const { return owner_.load() != nullptr; }

    // The scheduler of the server the session is registered with (weak).
    void SetTaskScheduler(const std::shared_ptr<TaskScheduler> &scheduler);
    std::shared_ptr<TaskScheduler> GetTaskScheduler();

private:
    MediaSession(std::string urlSuffix, uint32_t maxChannelCount);
    // The send-frame callback of every source.
    bool Collect(MediaChannelId channelId, const RtpPacket &pkt);
    bool FanOut(MediaChannelId channelId, const std::shared_ptr<const std::vector<RtpPacket>> &burst);

    static std::atomic<MediaSessionId> last_session_id_;

    const uint32_t max_channel_count_;
    const MediaSessionId session_id_;
    const std::string suffix_;

    std::mutex source_mutex_;   // before client_mutex_ on the frame path
    std::vector<std::unique_ptr<MediaSource>> sources_;
    // The packets of the frame being handled (under the source mutex).
    bool collecting_ = false;
    std::shared_ptr<std::vector<RtpPacket>> burst_;

    std::mutex client_mutex_;
    std::vector<NotifyConnectedCallback> connected_callbacks_;
    std::vector<NotifyDisconnectedCallback> disconnected_callbacks_;
    std::map<SOCKET, std::weak_ptr<RtpConnection>> clients_;
    // Under client_mutex_: every burst's number, and the video bursts from
    // the last key frame on (empty while no complete group fits).
    uint64_t last_order_ = 0;
    std::vector<CachedBurst> gop_cache_;
    size_t gop_cache_packets_ = 0;

    std::atomic<const Rtsp *> owner_{nullptr};

    std::mutex scheduler_mutex_;
    std::weak_ptr<TaskScheduler> task_scheduler_;
};

} // namespace xop
