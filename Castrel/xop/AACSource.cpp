/*
 * Packs AAC frames into RTP payloads and produces the SDP lines a receiver needs to decode them.
 * Each accepted frame becomes exactly one packet, passed to the send callback and never split. The
 * payload number and clock rate set in the constructor must agree with the SDP text, which spells
 * out 97 itself.
 */
#include "AACSource.h"

#include <chrono>
#include <cstdio>
#include <cstring>

namespace xop {

namespace {

constexpr uint32_t kAdtsHeaderSize = 7;
// Two bytes for the AU-headers-length field, then one two-byte AU header.
constexpr uint32_t kAuHeaderSize = 4;

// Sampling-frequency index table of ISO/IEC 14496-3.
const uint32_t kSamplingFrequencies[16] = {
    96000, 88200, 64000, 48000, 44100, 32000, 24000, 22050,
    16000, 12000, 11025, 8000, 7350, 0, 0, 0,
};

} // namespace

AACSource *AACSource::Create(uint32_t sampleRate, uint8_t channels, bool hasAdts)
{
    return new AACSource(sampleRate, channels, hasAdts);
}

AACSource::AACSource(uint32_t sampleRate, uint8_t channels, bool hasAdts)
    : sample_rate_(sampleRate), channels_(channels), has_adts_(hasAdts)
{
    media_type_ = MEDIA_AAC;
    payload_ = 97;
    clock_rate_ = sampleRate;
}

std::string AACSource::GetMediaDescription(uint16_t port)
{
    char buf[100];
    snprintf(buf, sizeof(buf), "m=audio %hu RTP/AVP 97", port);
    return buf;
}

std::string AACSource::GetAttribute()
{
    int index = -1;
    // Stops before the zero entries, which would otherwise match a sample rate of 0.
    for (int i = 0; i < 13; ++i) {
        if (kSamplingFrequencies[i] == sample_rate_) {
            index = i;
            break;
        }
    }
    if (index < 0)
        return std::string();

    // Packs 5 bits of object type (2, AAC-LC), 4 of frequency index, 4 of channels and 3 zero
    // bits. For 48000 Hz stereo, index 3 and channels 2 give 0x11 and 0x90, printed as 1190.
    uint8_t config0 = uint8_t(0x10 | (index >> 1));
    uint8_t config1 = uint8_t(((index << 4 | channels_) << 3) & 0xFF);
    char buf[500];
    snprintf(buf, sizeof(buf),
             "a=rtpmap:97 MPEG4-GENERIC/%u/%u\r\n"
             "a=fmtp:97 profile-level-id=1;mode=AAC-hbr;sizelength=13;indexlength=3;indexdeltalength=3;"
             "config=%02X%02X",
             sample_rate_, unsigned(channels_), config0, config1);
    return buf;
}

uint32_t AACSource::GetTimestamp(uint32_t sampleRate)
{
    auto us = std::chrono::duration_cast<std::chrono::microseconds>(
                  std::chrono::steady_clock::now().time_since_epoch()).count();
    // Adding 500 rounds to the nearest millisecond: 1234567 us becomes 1235 ms, or 59280 at 48000
    // Hz. The cast wraps at 32 bits, as RTP timestamps do.
    return uint32_t(((uint64_t(us) + 500) / 1000) * sampleRate / 1000);
}

bool AACSource::HandleFrame(MediaChannelId channelId, AVFrame frame)
{
    // The limit includes any ADTS header, so a 1416-byte frame with one carries 1409 bytes of
    // audio.
    if (!frame.buffer || frame.size > kMaxFrameSize)
        return false;
    const uint8_t *au = frame.buffer.get();
    uint32_t len = frame.size;
    if (has_adts_) {
        if (len < kAdtsHeaderSize)
            return false;   // too short to hold its own header
        au += kAdtsHeaderSize;
        len -= kAdtsHeaderSize;
    }

    if (!send_frame_callback_)
        return true;

    RtpPacket pkt;
    uint8_t *payload = pkt.data.get() + RTP_RESERVED_SIZE;
    payload[0] = 0x00;
    payload[1] = 0x10;   // AU-headers-length: 16 bits
    // A length of 300 gives 0x09 and 0x60; 0x0960 shifted right by 3 is 300 again.
    payload[2] = uint8_t(len >> 5);
    payload[3] = uint8_t((len << 3) & 0xFF);   // 13-bit AU size, 3-bit index 0
    memcpy(payload + kAuHeaderSize, au, len);
    pkt.size = uint16_t(len + RTP_RESERVED_SIZE + kAuHeaderSize);
    pkt.timestamp = frame.timestamp;
    pkt.type = frame.type;
    // The whole frame is in this packet, so it is both first and last.
    pkt.last = 1;
    pkt.first = 1;
    return send_frame_callback_(channelId, pkt);
}

} // namespace xop
