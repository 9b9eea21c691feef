#pragma once

#include <cstdint>
#include <memory>

namespace xop {

// Type byte of an encoded frame.
enum FrameType : uint8_t {
    FRAME_NONE = 0,           // not set; a new client may start here as well
    VIDEO_FRAME_KEY = 1,      // a video frame a decoder can start from
    VIDEO_FRAME_OTHER = 2,
    AUDIO_FRAME = 0x11,
};

// Channel index inside a media session.
enum MediaChannelId : uint8_t {
    MEDIA_CHANNEL_VIDEO = 0,
    MEDIA_CHANNEL_AUDIO = 1,
};

// Media session id; 0 means none or refused.
using MediaSessionId = uint32_t;

// One encoded frame. Copies share the buffer.
struct AVFrame {
    AVFrame() : AVFrame(0u) {}
    explicit AVFrame(uint32_t frameSize)
        : buffer(new uint8_t[frameSize ? frameSize : 1](), std::default_delete<uint8_t[]>()),
          size(frameSize)
    {
    }

    std::shared_ptr<uint8_t> buffer;
    uint32_t size = 0;
    uint8_t type = FRAME_NONE;
    uint32_t timestamp = 0;   // in the channel's clock (90 kHz video, sample rate audio)
};

} // namespace xop
