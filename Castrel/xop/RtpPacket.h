#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "Media.h"

namespace xop {

// Layout of a packet buffer: 4 bytes for the TCP interleaving prefix, 12 for
// the RTP header, then the payload. Senders only fill in the first 16 bytes.
constexpr uint32_t RTP_TCP_HEAD_SIZE = 4;
constexpr uint32_t RTP_HEADER_SIZE = 12;
constexpr uint32_t RTP_RESERVED_SIZE = RTP_TCP_HEAD_SIZE + RTP_HEADER_SIZE;
constexpr uint32_t RTP_PACKET_BUFFER_SIZE = 1600;
constexpr uint32_t MAX_RTP_PAYLOAD_SIZE = 1420;

enum TransportMode : uint8_t {
    TRANSPORT_NONE = 0,
    RTP_OVER_TCP = 1,
    RTP_OVER_UDP = 2,
    RTP_OVER_MULTICAST = 3,
};

// RTP fixed header (RFC 3550), kept in network byte order.
struct RtpHeader {
    uint8_t vpxcc = 0x80;        // version 2, no padding, no extension, no CSRC
    uint8_t mpt = 0;             // marker bit and payload type
    uint8_t seq[2] = {0, 0};
    uint8_t ts[4] = {0, 0, 0, 0};
    uint8_t ssrc[4] = {0, 0, 0, 0};
};
static_assert(sizeof(RtpHeader) == RTP_HEADER_SIZE, "RTP header must be 12 bytes");

// One RTP packet in the making. Copies share the data.
struct RtpPacket {
    RtpPacket()
        : data(new uint8_t[RTP_PACKET_BUFFER_SIZE](), std::default_delete<uint8_t[]>())
    {
    }

    std::shared_ptr<uint8_t> data;
    uint16_t size = 0;        // valid bytes, counting the 16 reserved ones
    uint32_t timestamp = 0;
    uint8_t type = 0;
    uint8_t last = 0;         // 1 on the last packet of a frame: the marker bit
    uint8_t first = 0;        // 1 on the first packet of a frame: where a new client may start
};

// The packets of one frame of a channel, shared by every client that sends
// them (a session's group-of-pictures cache holds these).
struct CachedBurst {
    MediaChannelId channel;
    std::shared_ptr<const std::vector<RtpPacket>> packets;
};

} // namespace xop
