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
//
// Right after a picture's last packet goes the access unit delimiter of the
// next picture, stamped with the next picture's time. A player that finds a
// picture's end at the start of the next one (libavformat's parser, and the
// players built on it) then decodes the picture at once, not a frame interval
// later when the next one arrives. The next picture, when it comes about on
// time, takes that time and does not repeat the delimiter.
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
    uint32_t FrameInterval() const;
    void Remember(uint32_t timestamp);

    // Only touched by HandleFrame, which its session calls under its lock.
    bool delimiter_sent_ = false;       // the next picture's delimiter is out
    uint32_t delimiter_timestamp_ = 0;  // and carried this time
    bool has_last_ = false;
    uint32_t last_given_ = 0;           // the last picture's time as given
    uint32_t intervals_[3] = {0, 0, 0}; // between the last pictures' given times, 0 unknown

    std::mutex parameter_mutex_;   // the SDP is asked for on another thread
    std::string sps_;
    std::string pps_;
};

} // namespace xop
