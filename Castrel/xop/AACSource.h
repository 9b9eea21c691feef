#pragma once

#include "MediaSource.h"

namespace xop {

// AAC over RTP (RFC 3640, AAC-hbr, one AU header per packet).
class AACSource : public MediaSource
{
public:
    static constexpr uint32_t kMaxFrameSize = 1416;

    static AACSource *Create(uint32_t sampleRate = 48000, uint8_t channels = 2, bool hasAdts = false);
    AACSource(uint32_t sampleRate, uint8_t channels, bool hasAdts);
    ~AACSource() override = default;

    uint32_t GetSampleRate() const { return sample_rate_; }
    uint8_t GetChannels() const { return channels_; }

    std::string GetMediaDescription(uint16_t port = 0) override;
    std::string GetAttribute() override;
    bool HandleFrame(MediaChannelId channelId, AVFrame frame) override;

    // Milliseconds of the steady clock, rounded, in units of the sample rate.
    static uint32_t GetTimestamp(uint32_t sampleRate = 48000);

private:
    uint32_t sample_rate_;
    uint8_t channels_;
    bool has_adts_;
};

} // namespace xop
