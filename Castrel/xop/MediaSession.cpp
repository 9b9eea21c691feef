/*
 * Carries frames from one source per channel to the clients of a stream. HandleFrame runs the
 * source under the source mutex, Collect gathers its packets into a burst, and FanOut numbers that
 * burst, caches video from the latest key frame on, and hands it to each live connection.
 * StartClient takes the cache and the latest number in one step, so a new client can join the live
 * stream without a gap or a repeat. The session owns its sources but holds clients and the
 * scheduler weakly.
 */
#include "MediaSession.h"

#include "RtpConnection.h"
#include "TaskScheduler.h"

#include <cstdio>
#include <cstring>
#include <ctime>

namespace xop {

std::atomic<MediaSessionId> MediaSession::last_session_id_{0};

MediaSession *MediaSession::Create(std::string urlSuffix, uint32_t maxChannelCount)
{
    return new MediaSession(std::move(urlSuffix), maxChannelCount);
}

// The counter is incremented before use, so ids start at 1 and 0 stays free for "none". Being
// atomic, it gives sessions created on different threads different ids.
MediaSession::MediaSession(std::string urlSuffix, uint32_t maxChannelCount)
    : max_channel_count_(maxChannelCount), session_id_(++last_session_id_), suffix_(std::move(urlSuffix)),
      sources_(maxChannelCount)
{
}

MediaSession::~MediaSession() = default;

bool MediaSession::AddSource(MediaChannelId channelId, MediaSource *source)
{
    if (!source || channelId >= max_channel_count_)
        return false;
    std::unique_ptr<MediaSource> previous;
    {
        std::lock_guard<std::mutex> lock(source_mutex_);
        if (sources_[channelId].get() == source)
            return true;
        // Adopt also accepts an owner that already holds the source, so it cannot detect a second
        // channel of this session. Without this scan two unique_ptrs would own one object.
        for (const auto &held : sources_) {
            if (held.get() == source)
                return false;  // on another channel of this session
        }
        if (!source->Adopt(this))
            return false;
        // The lambda keeps a plain this pointer, which relies on the session owning the source.
        source->SetSendFrameCallback([this](MediaChannelId id, RtpPacket pkt) { return Collect(id, pkt); });
        previous = std::move(sources_[channelId]);
        sources_[channelId].reset(source);
    }
    return true;  // the replaced source goes here, outside the lock
}

bool MediaSession::Adopt(const Rtsp *owner)
{
    const Rtsp *none = nullptr;
    // When the exchange fails, it writes the current owner into none. The second test thus tells a
    // repeated call by the same owner from a call by another.
    return owner && (owner_.compare_exchange_strong(none, owner) || none == owner);
}

MediaSource *MediaSession::GetMediaSource(MediaChannelId channelId)
{
    std::lock_guard<std::mutex> lock(source_mutex_);
    return channelId < max_channel_count_ ? sources_[channelId].get() : nullptr;
}

void MediaSession::AddNotifyConnectedCallback(const NotifyConnectedCallback &callback)
{
    std::lock_guard<std::mutex> lock(client_mutex_);
    connected_callbacks_.push_back(callback);
}

void MediaSession::AddNotifyDisconnectedCallback(const NotifyDisconnectedCallback &callback)
{
    std::lock_guard<std::mutex> lock(client_mutex_);
    disconnected_callbacks_.push_back(callback);
}

bool MediaSession::HandleFrame(MediaChannelId channelId, AVFrame frame)
{
    // Held for the whole frame, because the channels share burst_ and collecting_. Frames from
    // separate audio and video threads therefore take turns.
    std::lock_guard<std::mutex> lock(source_mutex_);
    if (channelId >= max_channel_count_)
        return false;
    if (!sources_[channelId])
        return true;
    // The source hands over the frame's packets one by one (Collect); they
    // go to every client together, as one burst.
    burst_ = std::make_shared<std::vector<RtpPacket>>();
    collecting_ = true;
    sources_[channelId]->HandleFrame(channelId, frame);
    collecting_ = false;
    std::shared_ptr<const std::vector<RtpPacket>> burst = std::move(burst_);
    // A frame that yields no packets uses up no order number.
    if (!burst->empty())
        FanOut(channelId, burst);
    return true;
}

bool MediaSession::Collect(MediaChannelId channelId, const RtpPacket &pkt)
{
    // One copy for all clients; the source reuses its buffer for the next packet.
    RtpPacket copy;
    // size counts the reserved bytes in front of the payload too, so copying from the start of the
    // buffer keeps the payload at its offset.
    memcpy(copy.data.get(), pkt.data.get(), pkt.size);
    copy.size = pkt.size;
    copy.timestamp = pkt.timestamp;
    copy.type = pkt.type;
    copy.last = pkt.last;
    copy.first = pkt.first;
    if (collecting_) {  // inside HandleFrame, under the source mutex
        burst_->push_back(std::move(copy));
        return true;
    }
    // A packet sent outside HandleFrame travels as a burst of one.
    return FanOut(channelId, std::make_shared<const std::vector<RtpPacket>>(1, std::move(copy)));
}

bool MediaSession::FanOut(MediaChannelId channelId, const std::shared_ptr<const std::vector<RtpPacket>> &burst)
{
    std::lock_guard<std::mutex> lock(client_mutex_);
    // Numbers start at 1, leaving 0 to mean "not numbered" in the connections. Numbering, caching
    // and queueing share one lock, so clients are handed bursts in number order and StartClient
    // never sees a half-finished step.
    const uint64_t order = ++last_order_;
    if (channelId == MEDIA_CHANNEL_VIDEO && !burst->empty()) {
        const RtpPacket &head = burst->front();
        if (head.first && head.type == VIDEO_FRAME_KEY) {
            gop_cache_.clear();
            gop_cache_packets_ = 0;
        }
        // Only a group that starts with its key frame is worth keeping.
        if (!gop_cache_.empty() || (head.first && head.type == VIDEO_FRAME_KEY)) {
            // With 2990 packets cached, a burst of 20 would make 3010, so the whole group is
            // dropped. The bursts after it find the cache empty and are not kept until a key frame
            // starts a new group.
            if (gop_cache_packets_ + burst->size() > kMaxCachedPackets) {
                gop_cache_.clear();
                gop_cache_packets_ = 0;
            } else {
                gop_cache_.push_back(CachedBurst{channelId, burst});
                gop_cache_packets_ += burst->size();
            }
        }
    }
    for (auto it = clients_.begin(); it != clients_.end();) {
        std::shared_ptr<RtpConnection> conn = it->second.lock();
        // Connections that have gone away are removed here in passing, without a disconnect
        // callback.
        if (!conn) {
            it = clients_.erase(it);
            continue;
        }
        conn->SendRtpPackets(channelId, burst, order);
        ++it;
    }
    return true;
}

void MediaSession::StartClient(const std::shared_ptr<RtpConnection> &rtpConn)
{
    if (!rtpConn)
        return;
    std::vector<CachedBurst> cache;
    uint64_t covered = 0;
    {
        // Taken together: every burst up to `covered` is either in the copy
        // or not worth sending (before the key frame).
        std::lock_guard<std::mutex> lock(client_mutex_);
        cache = gop_cache_;
        covered = last_order_;
    }
    // Called after the lock is released, since it sends on the client's connection and would
    // otherwise hold up the fan-out to the other clients.
    rtpConn->StartFromCache(cache, covered);
}

std::string MediaSession::GetSdpMessage(std::string ip, std::string sessionName, bool ipv6)
{
    if (max_channel_count_ == 0)
        return std::string();

    char buf[2048];
    snprintf(buf, sizeof(buf), "v=0\r\no=- 9%ld 1 IN IP%d %s\r\ns=%s\r\nt=0 0\r\na=control:*\r\n",
             long(int32_t(uint32_t(time(nullptr)))), ipv6 ? 6 : 4, ip.c_str(),
             sessionName.empty() ? "-" : sessionName.c_str());
    // From here the text grows in the string, so long parameter sets are not limited by the size
    // of buf.
    std::string sdp = buf;

    std::lock_guard<std::mutex> lock(source_mutex_);
    for (uint32_t i = 0; i < max_channel_count_; ++i) {
        MediaSource *source = sources_[i].get();
        if (!source)
            continue;
        sdp += source->GetMediaDescription(0) + "\r\n";
        std::string attr = source->GetAttribute();
        sdp += attr;
        if (attr.size() < 2 || attr.compare(attr.size() - 2, 2, "\r\n") != 0)
            sdp += "\r\n";
        // The track number is the channel index, not a running count: a session with a source on
        // channel 1 alone announces track1.
        snprintf(buf, sizeof(buf), "a=control:track%u\r\n", i);
        sdp += buf;
    }
    return sdp;
}

bool MediaSession::AddClient(SOCKET rtspfd, std::shared_ptr<RtpConnection> rtpConn, std::string peerIp,
                             uint16_t peerPort)
{
    std::lock_guard<std::mutex> lock(client_mutex_);
    if (clients_.find(rtspfd) != clients_.end())
        return false;
    clients_.emplace(rtspfd, rtpConn);
    // The callbacks run with client_mutex_ held, so they must not call methods of this session
    // that lock it, such as GetClientCount; the thread would wait for itself.
    for (auto &cb : connected_callbacks_)
        cb(session_id_, peerIp, peerPort);
    return true;
}

void MediaSession::RemoveClient(SOCKET rtspfd, std::string peerIp, uint16_t peerPort)
{
    std::lock_guard<std::mutex> lock(client_mutex_);
    auto it = clients_.find(rtspfd);
    if (it == clients_.end())
        return;
    // The entry is weak, so the disconnect callbacks run only if the connection object still
    // exists. The entry goes either way.
    if (it->second.lock()) {
        for (auto &cb : disconnected_callbacks_)
            cb(session_id_, peerIp, peerPort);
    }
    clients_.erase(it);
    // A feeder may stop handing in frames while nobody plays (the engine
    // stops encoding): a cache kept over the gap could start the next client
    // on pictures the stream has left. It fills again from the next key frame.
    if (clients_.empty()) {
        gop_cache_.clear();
        gop_cache_packets_ = 0;
    }
}

uint32_t MediaSession::GetClientCount()
{
    std::lock_guard<std::mutex> lock(client_mutex_);
    return uint32_t(clients_.size());
}

void MediaSession::SetTaskScheduler(const std::shared_ptr<TaskScheduler> &scheduler)
{
    std::lock_guard<std::mutex> lock(scheduler_mutex_);
    task_scheduler_ = scheduler;
}

std::shared_ptr<TaskScheduler> MediaSession::GetTaskScheduler()
{
    std::lock_guard<std::mutex> lock(scheduler_mutex_);
    // Gives null once the scheduler has been destroyed, so callers must check the result.
    return task_scheduler_.lock();
}

} // namespace xop
