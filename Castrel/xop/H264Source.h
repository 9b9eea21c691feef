#pragma once

#include "MediaSource.h"

#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace xop {

// H.264 over RTP (RFC 6184, packetization mode 1). A frame is one access unit,
// with or without a leading start code; its NAL units are found at their start
// codes and each goes out as a single-NAL packet or as FU-A fragments.
class H264Source : public MediaSource
{
public:
    static H264Source *Create();
    H264Source();
    ~H264Source() override = default;

    std::string GetMediaDescription(uint16_t port = 0) override;
    std::string GetAttribute() override;
    bool HandleFrame(MediaChannelId channelId, AVFrame frame) override;

    // Milliseconds of the steady clock, rounded, in 90 kHz units.
    static uint32_t GetTimestamp();

    // The NAL units of an access unit as (offset, length) pairs, without start
    // codes and trailing zero bytes.
    static std::vector<std::pair<uint32_t, uint32_t>> SplitNalUnits(const uint8_t *data, uint32_t size);

private:
    bool SendNalUnit(MediaChannelId channelId, const AVFrame &frame, RtpPacket &pkt,
                     const uint8_t *nal, uint32_t size, bool lastOfFrame);
    void RememberParameterSet(const uint8_t *nal, uint32_t size);

    std::mutex parameter_mutex_;   // the SDP is asked for on another thread
    std::string sps_;
    std::string pps_;
};

} // namespace xop
