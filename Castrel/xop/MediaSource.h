#pragma once

#include "Media.h"
#include "RtpPacket.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

namespace xop {

enum MediaType {
    MEDIA_AAC = 37,
    MEDIA_H264 = 96,
    MEDIA_NONE = 266,
};

// Turns the frames of one channel into RTP packets and describes the channel in SDP.
class MediaSource
{
public:
    using SendFrameCallback = std::function<bool(MediaChannelId channelId, RtpPacket pkt)>;

    MediaSource() = default;
    virtual ~MediaSource() = default;
    MediaSource(const MediaSource &) = delete;
    MediaSource &operator=(const MediaSource &) = delete;

    virtual int GetMediaType() const { return media_type_; }
    // SDP media line without line end.
    virtual std::string GetMediaDescription(uint16_t port = 0) = 0;
    // SDP attribute lines of the channel.
    virtual std::string GetAttribute() = 0;
    // Packetizes the frame and hands every packet, in order, to the callback.
    virtual bool HandleFrame(MediaChannelId channelId, AVFrame frame) = 0;
    virtual void SetSendFrameCallback(const SendFrameCallback &callback) { send_frame_callback_ = callback; }
    virtual uint32_t GetPayloadType() const { return payload_; }
    virtual uint32_t GetClockRate() const { return clock_rate_; }

    // The session that adopted the source; a second one is refused, so a
    // source is never owned (and deleted) twice. True when the owner already
    // held it.
    bool Adopt(const void *owner)
    {
        const void *none = nullptr;
        return owner_.compare_exchange_strong(none, owner) || none == owner;
    }

protected:
    int media_type_ = MEDIA_NONE;
    uint32_t payload_ = 0;
    uint32_t clock_rate_ = 0;
    SendFrameCallback send_frame_callback_;

private:
    std::atomic<const void *> owner_{nullptr};
};

} // namespace xop
