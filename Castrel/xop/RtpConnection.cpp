/*
 * Delivers the packets of a session to one client, over UDP or interleaved in its RTSP connection.
 * A channel is set up first, then Play or Record opens it. SendRtpPackets may be called from other
 * threads and merely queues a task; SendPacketsInLoop then writes this client's RTP headers and
 * sends the burst, sharing the payload with the other clients. StartFromCache calls the same
 * method directly to send the cached group. The channel state is guarded by one mutex, and a
 * closed connection stays closed.
 */
#include "RtpConnection.h"

#include "Logger.h"
#include "SocketUtil.h"
#include "TaskScheduler.h"
#include "TcpConnection.h"

#include <cstring>
#include <random>

namespace xop {

namespace {

// Network byte order, written byte by byte so that neither alignment nor the host's order matters:
// 0x1234 is stored as 12 34.
void PutBe16(uint8_t *p, uint16_t v)
{
    p[0] = uint8_t(v >> 8);
    p[1] = uint8_t(v);
}

void PutBe32(uint8_t *p, uint32_t v)
{
    p[0] = uint8_t(v >> 24);
    p[1] = uint8_t(v >> 16);
    p[2] = uint8_t(v >> 8);
    p[3] = uint8_t(v);
}

} // namespace

// A null connection is accepted: the scheduler is then missing and the weak reference expired, so
// both setup methods refuse and SendRtpPackets returns -1.
RtpConnection::RtpConnection(std::shared_ptr<TcpConnection> rtspConnection, uint8_t maxChannelCount)
    : max_channel_count_(maxChannelCount), rtsp_connection_(rtspConnection),
      task_scheduler_(rtspConnection ? rtspConnection->GetTaskScheduler() : nullptr),
      ipv6_(rtspConnection ? rtspConnection->IsIpv6() : false),
      rtsp_socket_(rtspConnection ? rtspConnection->GetSocket() : kInvalidSocket), channels_(maxChannelCount)
{
    std::random_device rd;
    for (auto &info : channels_) {
        // 0x80 is RTP version 2 with no padding, extension or contributing sources.
        info.rtp_header.vpxcc = 0x80;
        info.rtp_header.mpt = 0;
        // Each channel starts at its own random sequence number, timestamp and SSRC. The timestamp
        // is replaced in each packet sent; the SSRC stays for the life of the connection.
        info.packet_seq = uint16_t(rd() & 0xFFFF);
        PutBe32(info.rtp_header.ts, uint32_t(rd()));
        PutBe32(info.rtp_header.ssrc, uint32_t(rd()));
    }
}

RtpConnection::~RtpConnection()
{
    for (auto &info : channels_) {
        if (info.rtp_socket != kInvalidSocket)
            SocketUtil::Close(info.rtp_socket);
        if (info.rtcp_socket != kInvalidSocket)
            SocketUtil::Close(info.rtcp_socket);
    }
}

void RtpConnection::SetPayloadType(MediaChannelId channelId, uint32_t payload)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (channelId >= max_channel_count_)
        return;
    auto &h = channels_[channelId].rtp_header;
    // The top bit is the marker and is preserved; payload type 96 fills the lower seven bits as
    // 0x60.
    h.mpt = uint8_t((h.mpt & 0x80) | (payload & 0x7F));
}

bool RtpConnection::SetupRtpOverTcp(MediaChannelId channelId, uint8_t rtpChannel, uint8_t rtcpChannel)
{
    if (channelId >= max_channel_count_ || rtsp_connection_.expired())
        return false;
    std::lock_guard<std::mutex> lock(mutex_);
    auto &info = channels_[channelId];
    info.rtp_channel = rtpChannel;
    info.rtcp_channel = rtcpChannel;
    info.is_setup = true;
    // The mode is a single value for the whole connection, not one per channel.
    transport_mode_ = RTP_OVER_TCP;
    return true;
}

bool RtpConnection::SetupRtpOverUdp(MediaChannelId channelId, uint16_t rtpPort, uint16_t rtcpPort)
{
    if (channelId >= max_channel_count_ || rtsp_connection_.expired())
        return false;

    sockaddr_storage peer{};
    socklen_t peerLen = ipv6_ ? sizeof(sockaddr_in6) : sizeof(sockaddr_in);
    // The media goes to the address at the other end of the RTSP connection; the client chooses
    // just the two ports.
    if (getpeername(rtsp_socket_, reinterpret_cast<sockaddr *>(&peer), &peerLen) != 0)
        return false;

    // The RTP sockets listen on the address the client reached us on, not on
    // every address of the machine.
    std::string localIp = SocketUtil::GetSocketIp(rtsp_socket_, ipv6_);
    const int family = ipv6_ ? AF_INET6 : AF_INET;

    std::lock_guard<std::mutex> lock(mutex_);
    auto &info = channels_[channelId];
    // A repeated setup must not overwrite the descriptors, which the destructor would then be
    // unable to close.
    if (info.rtp_socket != kInvalidSocket || info.rtcp_socket != kInvalidSocket)
        return false;   // this channel is set up already
    info.rtp_port = rtpPort;
    info.rtcp_port = rtcpPort;

    std::random_device rd;
    bool bound = false;
    for (int attempt = 0; attempt < kUdpSetupAttempts && !bound; ++attempt) {
        // Clearing the lowest bit gives RTP an even port and leaves the next odd one for RTCP: a
        // draw of 50001 becomes the pair 50000 and 50001. Port 0 is skipped because binding to it
        // would let the system choose.
        uint16_t port = uint16_t(rd() & 0xFFFE);
        if (port == 0 || port == 0xFFFE)
            continue;
        SOCKET rtp = ::socket(family, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        if (rtp < 0)
            continue;
        if (!SocketUtil::Bind(rtp, localIp, port, ipv6_)) {
            SocketUtil::Close(rtp);
            continue;
        }
        SOCKET rtcp = ::socket(family, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        // Both ports are needed. If the second cannot be had, the first is closed as well and a
        // new pair is drawn, so a failed attempt keeps no descriptor.
        if (rtcp < 0 || !SocketUtil::Bind(rtcp, localIp, uint16_t(port + 1), ipv6_)) {
            SocketUtil::Close(rtp);
            if (rtcp >= 0)
                SocketUtil::Close(rtcp);
            continue;
        }
        info.rtp_socket = rtp;
        info.rtcp_socket = rtcp;
        info.local_rtp_port = port;
        info.local_rtcp_port = uint16_t(port + 1);
        bound = true;
    }
    if (!bound)
        return false;

    SocketUtil::SetSendBufSize(info.rtp_socket, kUdpSendBufferSize);
    // Sending happens under the mutex on the client's event thread, so a full socket buffer has to
    // return an error at once instead of blocking.
    SocketUtil::SetNonBlock(info.rtp_socket);

    // Both copies still carry the port of the RTSP connection, which is replaced below in the
    // field of the matching address family.
    info.peer_rtp_addr = peer;
    info.peer_rtcp_addr = peer;
    info.peer_addr_len = peerLen;
    if (ipv6_) {
        reinterpret_cast<sockaddr_in6 *>(&info.peer_rtp_addr)->sin6_port = htons(rtpPort);
        reinterpret_cast<sockaddr_in6 *>(&info.peer_rtcp_addr)->sin6_port = htons(rtcpPort);
    } else {
        reinterpret_cast<sockaddr_in *>(&info.peer_rtp_addr)->sin_port = htons(rtpPort);
        reinterpret_cast<sockaddr_in *>(&info.peer_rtcp_addr)->sin_port = htons(rtcpPort);
    }
    // Set only after everything else has succeeded, because Play and Record open the channels that
    // have this flag.
    info.is_setup = true;
    transport_mode_ = RTP_OVER_UDP;
    return true;
}

void RtpConnection::Play()
{
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto &info : channels_) {
        if (info.is_setup)
            info.is_play = true;
    }
}

void RtpConnection::Record()
{
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto &info : channels_) {
        if (info.is_setup) {
            info.is_record = true;
            info.is_play = true;
        }
    }
}

void RtpConnection::Teardown()
{
    std::lock_guard<std::mutex> lock(mutex_);
    TeardownLocked();
}

void RtpConnection::TeardownLocked()
{
    // The exchange lets just the first call through, so tearing down twice is harmless. The flag
    // is atomic because SendRtpPackets tests it without the mutex.
    if (is_closed_.exchange(true))
        return;
    for (auto &info : channels_) {
        info.is_play = false;
        info.is_record = false;
    }
}

int RtpConnection::SendRtpPacket(MediaChannelId channelId, RtpPacket pkt)
{
    return SendRtpPackets(channelId, std::make_shared<const std::vector<RtpPacket>>(1, std::move(pkt)));
}

int RtpConnection::SendRtpPackets(MediaChannelId channelId, std::shared_ptr<const std::vector<RtpPacket>> burst,
                                  uint64_t order)
{
    if (is_closed_ || channelId >= max_channel_count_ || !burst || burst->empty())
        return -1;
    std::shared_ptr<TaskScheduler> scheduler = task_scheduler_.lock();
    // The task keeps a strong reference, so the connection outlives its place in the queue. An
    // object not held by a shared_ptr gives null here and is refused.
    std::shared_ptr<RtpConnection> self = weak_from_this().lock();
    if (!scheduler || !self)
        return -1;
    bool queued = scheduler->AddTriggerEvent([self, channelId, burst, order]() {
        self->SendPacketsInLoop(channelId, burst, order);
    });
    // 0 means queued, not delivered; later send errors do not reach the caller.
    return queued ? 0 : -1;
}

void RtpConnection::StartFromCache(const std::vector<CachedBurst> &cache, uint64_t coveredUpTo)
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Raised before the cache goes out, so live bursts already queued for this client are not
        // sent twice. With a value of 57, the queued bursts 56 and 57 are dropped and 58 is sent.
        if (coveredUpTo > covered_up_to_)
            covered_up_to_ = coveredUpTo;
    }
    if (cache.empty())
        return;
    uint32_t next = 0;
    bool haveNext = false;
    std::vector<int64_t> stamps(cache.size(), -1);
    // Walking backwards, the newest burst keeps its own times and each older one lies a single
    // tick before its successor. Bursts at 9000, 12600 and 16200 go out as 16198, 16199 and 16200,
    // so the player need not spend the group's real duration catching up. The value -1 means "keep
    // the packet's time", which the 64-bit type separates from every 32-bit timestamp.
    for (size_t i = cache.size(); i-- > 0;) {
        const auto &packets = *cache[i].packets;
        if (cache[i].channel != MEDIA_CHANNEL_VIDEO || packets.empty())
            continue;
        if (haveNext)
            stamps[i] = int64_t(uint32_t(next - 1));
        next = haveNext ? uint32_t(next - 1) : packets.front().timestamp;
        haveNext = true;
    }
    // Order 0 bypasses the covered check, which would otherwise be able to reject the very bursts
    // it stands for.
    for (size_t i = 0; i < cache.size(); ++i)
        SendPacketsInLoop(cache[i].channel, cache[i].packets, 0, stamps[i]);
}

void RtpConnection::SendPacketsInLoop(MediaChannelId channelId,
                                      const std::shared_ptr<const std::vector<RtpPacket>> &packets, uint64_t order,
                                      int64_t timestamp)
{
    const std::vector<RtpPacket> &burst = *packets;
    std::vector<BufferWriter::Piece> tcp;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (is_closed_ || (order != 0 && order <= covered_up_to_))
            return;
        auto &info = channels_[channelId];
        std::vector<UdpPacket> udp;
        if (transport_mode_ == RTP_OVER_TCP)
            tcp.reserve(burst.size());
        for (const RtpPacket &pkt : burst) {
            // The subtractions below need at least the reserved bytes; a smaller size would wrap
            // around to a huge length.
            if (pkt.size < RTP_RESERVED_SIZE || pkt.size > RTP_PACKET_BUFFER_SIZE)
                continue;
            // The flag belongs to the connection, not to a channel, so audio is held back too
            // until a packet marked first carries a key frame or no type.
            if (!has_key_frame_ && pkt.first && (pkt.type == FRAME_NONE || pkt.type == VIDEO_FRAME_KEY))
                has_key_frame_ = true;
            if (!has_key_frame_ || (!info.is_play && !info.is_record))
                continue;

            // Every client writes its header into its own bytes; the payload
            // is shared by all clients of the session and stays untouched.
            RtpHeader header = info.rtp_header;
            header.mpt = uint8_t((header.mpt & 0x7F) | (pkt.last ? 0x80 : 0));
            PutBe32(header.ts, timestamp >= 0 ? uint32_t(timestamp) : pkt.timestamp);
            // Counted up only for packets that pass the checks above, so skipped ones leave no gap
            // in the sequence. After 65535 it wraps to 0.
            PutBe16(header.seq, info.packet_seq++);

            if (transport_mode_ == RTP_OVER_UDP) {
                // Stores a pointer into the burst, which stays valid because packets holds the
                // burst throughout the call.
                udp.push_back(UdpPacket{header, &pkt});
            } else if (transport_mode_ == RTP_OVER_TCP) {
                tcp.emplace_back();
                BufferWriter::Piece &out = tcp.back();
                // Interleaved framing: a dollar sign, the channel number and a 16-bit length that
                // leaves out these four bytes. A payload of 100 bytes with its 12-byte RTP header
                // gives 112.
                out.head[0] = '$';
                out.head[1] = info.rtp_channel;
                PutBe16(out.head + 2, uint16_t(pkt.size - RTP_TCP_HEAD_SIZE));
                memcpy(out.head + RTP_TCP_HEAD_SIZE, &header, RTP_HEADER_SIZE);
                out.headSize = RTP_RESERVED_SIZE;
                out.data = reinterpret_cast<const char *>(pkt.data.get()) + RTP_RESERVED_SIZE;
                out.size = pkt.size - RTP_RESERVED_SIZE;
            }
        }
        // The mutex is already held, so the locked variant is required; Teardown would try to lock
        // it again.
        if (!udp.empty() && SendRtpOverUdp(info, udp) < 0)
            TeardownLocked();
    }
    // Sent without the channel lock: a failing send closes the RTSP connection,
    // whose close handling tears this connection down.
    if (!tcp.empty()) {
        if (std::shared_ptr<TcpConnection> conn = rtsp_connection_.lock())
            conn->SendBurst(std::move(tcp), packets);  // the burst holds the payloads
    }
}

int RtpConnection::SendRtpOverUdp(MediaChannelInfo &info, std::vector<UdpPacket> &packets)
{
    if (info.rtp_socket == kInvalidSocket)
        return -1;
    // One sendmmsg for the whole burst, each datagram the header and the
    // shared payload.
    const size_t n = packets.size();
    // Sized once up front, because the message headers keep pointers into this array and growing
    // it would move the elements.
    std::vector<iovec> iov(2 * n);
    std::vector<mmsghdr> msgs(n);
    for (size_t i = 0; i < n; ++i) {
        iov[2 * i].iov_base = &packets[i].header;
        iov[2 * i].iov_len = RTP_HEADER_SIZE;
        iov[2 * i + 1].iov_base = packets[i].packet->data.get() + RTP_RESERVED_SIZE;
        iov[2 * i + 1].iov_len = packets[i].packet->size - RTP_RESERVED_SIZE;
        msghdr &msg = msgs[i].msg_hdr;
        msg = msghdr{};
        msg.msg_name = &info.peer_rtp_addr;
        msg.msg_namelen = info.peer_addr_len;
        msg.msg_iov = &iov[2 * i];
        msg.msg_iovlen = 2;
    }
    size_t sent = 0;
    while (sent < n) {
        // The call may accept fewer datagrams than offered, so the loop resumes at the first one
        // left. An error is reported only when that first datagram fails, which is why skipping
        // one entry is enough below.
        int r = ::sendmmsg(info.rtp_socket, msgs.data() + sent, unsigned(n - sent), MSG_NOSIGNAL);
        if (r > 0) {
            sent += size_t(r);
            continue;
        }
        if (r < 0 && errno == EINTR)
            continue;
        // A full socket buffer drops this packet only; other errors end the client.
        if (r == 0 || errno == EAGAIN || errno == EWOULDBLOCK || errno == ENOBUFS) {
            ++sent;
            continue;
        }
        LOG_ERROR("RTP send over UDP failed: %s\n", strerror(errno));
        return -1;
    }
    // Counts the dropped datagrams too; the caller only distinguishes negative results.
    return int(n);
}

uint16_t RtpConnection::GetRtpSessionId() const
{
    // Taken from the low 16 bits of the object's address, so it stays the same for the
    // connection's lifetime.
    return uint16_t(reinterpret_cast<uintptr_t>(this) & 0xFFFF);
}

uint16_t RtpConnection::GetRtpPort(MediaChannelId channelId) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return channelId < max_channel_count_ ? channels_[channelId].local_rtp_port : 0;
}

uint16_t RtpConnection::GetRtcpPort(MediaChannelId channelId) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return channelId < max_channel_count_ ? channels_[channelId].local_rtcp_port : 0;
}

SOCKET RtpConnection::GetRtpSocket(MediaChannelId channelId) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return channelId < max_channel_count_ ? channels_[channelId].rtp_socket : kInvalidSocket;
}

SOCKET RtpConnection::GetRtcpSocket(MediaChannelId channelId) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return channelId < max_channel_count_ ? channels_[channelId].rtcp_socket : kInvalidSocket;
}

bool RtpConnection::IsSetup(MediaChannelId channelId) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return channelId < max_channel_count_ && channels_[channelId].is_setup;
}

uint32_t RtpConnection::GetSsrc(MediaChannelId channelId) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (channelId >= max_channel_count_)
        return 0;
    const uint8_t *s = channels_[channelId].rtp_header.ssrc;
    // Reads the bytes back in the order PutBe32 stored them, giving the number as it appears on
    // the wire.
    return (uint32_t(s[0]) << 24) | (uint32_t(s[1]) << 16) | (uint32_t(s[2]) << 8) | s[3];
}

void RtpConnection::SetNextSequence(MediaChannelId channelId, uint16_t seq)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // The next packet sent on the channel carries exactly this number, since the counter is read
    // before it is increased.
    if (channelId < max_channel_count_)
        channels_[channelId].packet_seq = seq;
}

uint16_t RtpConnection::GetNextSequence(MediaChannelId channelId) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return channelId < max_channel_count_ ? channels_[channelId].packet_seq : 0;
}

} // namespace xop
