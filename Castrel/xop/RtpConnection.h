#pragma once

#include "Media.h"
#include "RtpPacket.h"
#include "Socket.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace xop {

class TcpConnection;
class TaskScheduler;

// The RTP sender of one RTSP client: per channel an RTP header with its own
// sequence numbers and SSRC, and a transport, interleaved in the RTSP
// connection or UDP. Packets are sent on the connection's scheduler thread,
// starting with the first packet of a key frame. Always owned by a shared pointer.
class RtpConnection : public std::enable_shared_from_this<RtpConnection>
{
public:
    static constexpr int kUdpSendBufferSize = 50 * 1024;
    static constexpr int kUdpSetupAttempts = 10;

    RtpConnection(std::shared_ptr<TcpConnection> rtspConnection, uint8_t maxChannelCount = 2);
    virtual ~RtpConnection();
    RtpConnection(const RtpConnection &) = delete;
    RtpConnection &operator=(const RtpConnection &) = delete;

    void SetPayloadType(MediaChannelId channelId, uint32_t payload);
    bool SetupRtpOverTcp(MediaChannelId channelId, uint8_t rtpChannel, uint8_t rtcpChannel);
    bool SetupRtpOverUdp(MediaChannelId channelId, uint16_t rtpPort, uint16_t rtcpPort);

    void Play();
    void Record();
    void Teardown();

    // Any thread: 0 when the packet was queued for sending, -1 otherwise.
    int SendRtpPacket(MediaChannelId channelId, RtpPacket pkt);
    // The packets of one frame, shared with the session's other clients: one
    // task, one queue lock and as few system calls as the socket takes.
    // `order` is the session's number of the burst (0: none); bursts at or
    // below the one a cached start covered are not sent again.
    int SendRtpPackets(MediaChannelId channelId, std::shared_ptr<const std::vector<RtpPacket>> burst,
                       uint64_t order = 0);
    // A cached group of pictures, on the connection's own thread right after
    // PLAY: sent at once, before anything queued later, each picture but the
    // last stamped one tick before the next so a player shows the last one
    // now instead of playing the group out at its pace. Bursts up to
    // `coveredUpTo` still queued are dropped (the cache holds them).
    void StartFromCache(const std::vector<CachedBurst> &cache, uint64_t coveredUpTo);

    // The number used in the RTSP Session header.
    uint16_t GetRtpSessionId() const;
    uint8_t GetMaxChannelCount() const { return max_channel_count_; }
    TransportMode GetTransportMode() const { return transport_mode_.load(); }
    uint16_t GetRtpPort(MediaChannelId channelId) const;
    uint16_t GetRtcpPort(MediaChannelId channelId) const;
    SOCKET GetRtpSocket(MediaChannelId channelId) const;
    SOCKET GetRtcpSocket(MediaChannelId channelId) const;
    bool IsSetup(MediaChannelId channelId) const;
    bool IsClosed() const { return is_closed_.load(); }
    // SSRC and next sequence number of a channel, host order.
    uint32_t GetSsrc(MediaChannelId channelId) const;
    uint16_t GetNextSequence(MediaChannelId channelId) const;
    void SetNextSequence(MediaChannelId channelId, uint16_t seq);

private:
    struct MediaChannelInfo {
        RtpHeader rtp_header;
        uint8_t rtp_channel = 0;
        uint8_t rtcp_channel = 0;
        uint16_t rtp_port = 0;
        uint16_t rtcp_port = 0;
        uint16_t packet_seq = 0;
        bool is_setup = false;
        bool is_play = false;
        bool is_record = false;
        uint16_t local_rtp_port = 0;
        uint16_t local_rtcp_port = 0;
        SOCKET rtp_socket = kInvalidSocket;
        SOCKET rtcp_socket = kInvalidSocket;
        sockaddr_storage peer_rtp_addr{};
        sockaddr_storage peer_rtcp_addr{};
        socklen_t peer_addr_len = 0;
    };

    struct UdpPacket {
        RtpHeader header;
        const RtpPacket *packet;
    };
    // `timestamp` replaces the packets' own when not negative.
    void SendPacketsInLoop(MediaChannelId channelId, const std::shared_ptr<const std::vector<RtpPacket>> &burst,
                           uint64_t order, int64_t timestamp = -1);
    int SendRtpOverUdp(MediaChannelInfo &info, std::vector<UdpPacket> &packets);
    void TeardownLocked();

    const uint8_t max_channel_count_;
    std::weak_ptr<TcpConnection> rtsp_connection_;
    std::weak_ptr<TaskScheduler> task_scheduler_;
    const bool ipv6_;
    SOCKET rtsp_socket_;

    std::atomic<TransportMode> transport_mode_{TRANSPORT_NONE};
    std::atomic_bool is_closed_{false};
    bool has_key_frame_ = false;
    uint64_t covered_up_to_ = 0;  // under mutex_

    mutable std::mutex mutex_;   // the channel table: set up by RTSP handlers, read by the sends
    std::vector<MediaChannelInfo> channels_;
};

} // namespace xop
