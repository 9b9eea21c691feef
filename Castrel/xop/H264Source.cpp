/*
 * Turns one H.264 access unit into RTP packets and supplies the SDP lines for the stream.
 * HandleFrame splits the buffer into NAL units, stores parameter sets for GetAttribute, and sends
 * the units through SendNalUnit to the callback, reusing one packet buffer. After a picture it
 * predicts the next picture's time from the recent gaps and sends that picture's delimiter early;
 * the next call reads this state to drop the repeated delimiter and settle the timestamp. Frames
 * must therefore arrive in stream order, one at a time, while the parameter sets have a mutex of
 * their own.
 */
#include "H264Source.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>

namespace xop {

namespace {

constexpr uint8_t kFuA = 28;
constexpr uint32_t kFuPayload = MAX_RTP_PAYLOAD_SIZE - 2;   // 1418 bytes after the two FU bytes
constexpr uint8_t kNalSps = 7;
constexpr uint8_t kNalPps = 8;
constexpr uint8_t kNalAud = 9;
constexpr uint8_t kNalSlice = 1;
constexpr uint8_t kNalIdr = 5;
// primary_pic_type 7 (any slice type), then the stop bit.
constexpr uint8_t kAccessUnitDelimiter[2] = {kNalAud, 0xF0};
// Until pictures have shown their pace: 25 per second.
constexpr uint32_t kDefaultInterval = 3600;
// A gap between pictures beyond this (half a second) is a pause, not a pace.
constexpr uint32_t kLongestInterval = 45000;

std::string Base64(const std::string &in)
{
    static const char table[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    size_t i = 0;
    for (; i + 2 < in.size(); i += 3) {
        uint32_t v = (uint8_t(in[i]) << 16) | (uint8_t(in[i + 1]) << 8) | uint8_t(in[i + 2]);
        out += table[(v >> 18) & 63];
        out += table[(v >> 12) & 63];
        out += table[(v >> 6) & 63];
        out += table[v & 63];
    }
    // Leftover bytes are padded to four characters: the single byte 0x67 gives "Zw==". An input
    // whose length is a multiple of three matches neither branch.
    if (i + 1 == in.size()) {
        uint32_t v = uint8_t(in[i]) << 16;
        out += table[(v >> 18) & 63];
        out += table[(v >> 12) & 63];
        out += "==";
    } else if (i + 2 == in.size()) {
        uint32_t v = (uint8_t(in[i]) << 16) | (uint8_t(in[i + 1]) << 8);
        out += table[(v >> 18) & 63];
        out += table[(v >> 12) & 63];
        out += table[(v >> 6) & 63];
        out += '=';
    }
    return out;
}

// Length of a start code (00 00 01 or 00 00 00 01) at pos, 0 when there is none.
uint32_t StartCodeAt(const uint8_t *data, uint32_t size, uint32_t pos)
{
    if (pos + 3 <= size && data[pos] == 0 && data[pos + 1] == 0 && data[pos + 2] == 1)
        return 3;
    if (pos + 4 <= size && data[pos] == 0 && data[pos + 1] == 0 && data[pos + 2] == 0 && data[pos + 3] == 1)
        return 4;
    return 0;
}

} // namespace

H264Source *H264Source::Create()
{
    return new H264Source();
}

H264Source::H264Source()
{
    media_type_ = MEDIA_H264;
    payload_ = 96;
    clock_rate_ = 90000;
}

std::string H264Source::GetMediaDescription(uint16_t port)
{
    char buf[100];
    snprintf(buf, sizeof(buf), "m=video %hu RTP/AVP 96", port);
    return buf;
}

std::string H264Source::GetAttribute()
{
    std::string attr = "a=rtpmap:96 H264/90000\r\na=fmtp:96 packetization-mode=1";
    std::lock_guard<std::mutex> lock(parameter_mutex_);
    // The three bytes after the SPS header byte give the profile, constraint and level digits, so
    // an SPS starting 67 42 00 1F yields 42001F. Until both sets have been seen, the line goes out
    // without them.
    if (sps_.size() >= 4 && !pps_.empty()) {
        char level[32];
        snprintf(level, sizeof(level), ";profile-level-id=%02X%02X%02X",
                 uint8_t(sps_[1]), uint8_t(sps_[2]), uint8_t(sps_[3]));
        attr += level;
        attr += ";sprop-parameter-sets=" + Base64(sps_) + "," + Base64(pps_);
    }
    attr += "\r\n";
    return attr;
}

uint32_t H264Source::GetTimestamp()
{
    auto us = std::chrono::duration_cast<std::chrono::microseconds>(
                  std::chrono::steady_clock::now().time_since_epoch()).count();
    // Rounding to whole milliseconds comes before scaling: 1000600 microseconds become 1001 ms and
    // then 90090 ticks. The cast lets the result wrap at 32 bits, as RTP timestamps do.
    return uint32_t(((uint64_t(us) + 500) / 1000) * 90);
}

std::vector<std::pair<uint32_t, uint32_t>> H264Source::SplitNalUnits(const uint8_t *data, uint32_t size)
{
    std::vector<std::pair<uint32_t, uint32_t>> units;
    uint32_t begin = 0;
    uint32_t pos = 0;
    auto close = [&](uint32_t end) {
        while (end > begin && data[end - 1] == 0)
            --end;   // trailing zero bytes belong to the next start code
        if (end > begin)
            units.emplace_back(begin, end - begin);
    };
    // The bytes 00 00 00 01 67 42 00 00 01 68 give (4, 2) and (9, 1). Each start code closes the
    // unit before it, and the close after the loop takes the last one. Without a start code, the
    // whole buffer less its trailing zeros is one unit.
    while (pos + 3 <= size) {
        if (data[pos] == 0 && data[pos + 1] == 0 && data[pos + 2] <= 1) {
            uint32_t sc = StartCodeAt(data, size, pos);
            if (sc) {
                close(pos);
                pos += sc;
                begin = pos;
                continue;
            }
        }
        ++pos;
    }
    close(size);
    return units;
}

void H264Source::RememberParameterSet(const uint8_t *nal, uint32_t size)
{
    uint8_t type = nal[0] & 0x1F;
    if (type != kNalSps && type != kNalPps)
        return;
    // GetAttribute reads both strings from another thread, so the replacement happens under the
    // lock. A later set of the same type overwrites the earlier one.
    std::lock_guard<std::mutex> lock(parameter_mutex_);
    (type == kNalSps ? sps_ : pps_).assign(reinterpret_cast<const char *>(nal), size);
}

bool H264Source::SendNalUnit(MediaChannelId channelId, const AVFrame &frame, RtpPacket &pkt,
                             const uint8_t *nal, uint32_t size, bool lastOfFrame)
{
    pkt.timestamp = frame.timestamp;
    pkt.type = frame.type;
    uint8_t *payload = pkt.data.get() + RTP_RESERVED_SIZE;

    if (size <= MAX_RTP_PAYLOAD_SIZE) {
        memcpy(payload, nal, size);
        pkt.size = uint16_t(size + RTP_RESERVED_SIZE);
        pkt.last = lastOfFrame ? 1 : 0;
        bool ok = send_frame_callback_(channelId, pkt);
        // Cleared in the shared packet, so just the first packet of a frame is marked as its
        // start.
        pkt.first = 0;
        return ok;
    }

    const uint8_t header = nal[0];
    // The NAL header is spread over two bytes: the indicator keeps its top three bits and the FU
    // header carries its type. For 0x65 the indicator is 0x7C, and the FU header runs 0x85 at the
    // start, 0x05 in the middle and 0x45 at the end.
    uint8_t fuIndicator = (header & 0xE0) | kFuA;
    uint8_t fuHeader = (header & 0x1F) | 0x80;
    // The header byte itself is not sent, since the receiver rebuilds it from the two FU bytes.
    const uint8_t *p = nal + 1;
    uint32_t n = size - 1;

    // A unit of 3000 bytes leaves 2999 to send: 1418, 1418 and 163. Reaching this loop means at
    // least one full fragment, and at least one byte is left afterwards, so the start and end bits
    // never share a packet.
    while (n + 2 > MAX_RTP_PAYLOAD_SIZE) {
        payload[0] = fuIndicator;
        payload[1] = fuHeader;
        memcpy(payload + 2, p, kFuPayload);
        pkt.size = uint16_t(RTP_RESERVED_SIZE + 2 + kFuPayload);
        pkt.last = 0;
        if (!send_frame_callback_(channelId, pkt))
            return false;
        pkt.first = 0;
        p += kFuPayload;
        n -= kFuPayload;
        fuHeader &= 0x7F;
    }

    payload[0] = fuIndicator;
    payload[1] = fuHeader | 0x40;
    memcpy(payload + 2, p, n);
    pkt.size = uint16_t(RTP_RESERVED_SIZE + 2 + n);
    pkt.last = lastOfFrame ? 1 : 0;
    bool ok = send_frame_callback_(channelId, pkt);
    pkt.first = 0;
    return ok;
}

uint32_t H264Source::FrameInterval() const
{
    // The middle of the last three gaps: one late or skipped picture does
    // not move it.
    uint32_t v[3] = {intervals_[0], intervals_[1], intervals_[2]};
    // Unknown gaps are zero and sort to the front. After one gap of 3000 the middle is still 0 and
    // the largest, 3000, is used.
    std::sort(v, v + 3);
    if (v[1])
        return v[1];
    return v[2] ? v[2] : kDefaultInterval;
}

void H264Source::Remember(uint32_t given)
{
    // Unsigned subtraction stays right across the timestamp wrap. A step backwards becomes a huge
    // gap and is rejected like a pause, yet the time is still stored, so measuring resumes with
    // the next picture.
    const uint32_t gap = given - last_given_;
    if (has_last_ && gap > 0 && gap <= kLongestInterval) {
        intervals_[0] = intervals_[1];
        intervals_[1] = intervals_[2];
        intervals_[2] = gap;
    }
    last_given_ = given;
    has_last_ = true;
}

bool H264Source::HandleFrame(MediaChannelId channelId, AVFrame frame)
{
    if (!frame.buffer || frame.size == 0)
        return false;
    const uint8_t *data = frame.buffer.get();
    auto units = SplitNalUnits(data, frame.size);
    if (units.empty())
        return false;

    bool picture = false;
    for (const auto &u : units) {
        // Done before the callback check, so the SDP can list the parameter sets even when no
        // packets can go out.
        RememberParameterSet(data + u.first, u.second);
        const uint8_t type = data[u.first] & 0x1F;
        picture = picture || type == kNalSlice || type == kNalIdr;
    }

    if (!send_frame_callback_)
        return true;

    const uint32_t given = frame.timestamp;   // before it takes the delimiter's
    size_t first = 0;
    if (delimiter_sent_) {
        // This access unit was opened by the delimiter sent after the last
        // picture: its own delimiter is not sent again, and a picture about
        // on time takes the time the delimiter carried.
        if ((data[units[0].first] & 0x1F) == kNalAud)
            first = 1;
        // (once the pictures have shown their pace).
        const int64_t off = int32_t(frame.timestamp - delimiter_timestamp_);
        // With an interval of 3600 the picture may be up to 900 ticks early or late. The signed
        // 32-bit difference keeps this working across the wrap.
        if (picture && intervals_[2] && (off < 0 ? -off : off) <= int64_t(FrameInterval() / 4))
            frame.timestamp = delimiter_timestamp_;
    }
    // A frame without a picture, such as parameter sets alone, leaves the flag set, so the open
    // delimiter still serves the picture that follows.
    if (picture)
        delimiter_sent_ = false;

    RtpPacket pkt;   // one buffer for every packet of the frame; the session copies it
    pkt.first = 1;
    for (size_t i = first; i < units.size(); ++i) {
        if (!SendNalUnit(channelId, frame, pkt, data + units[i].first, units[i].second,
                         i + 1 == units.size()))
            return false;
    }
    if (!picture)
        return true;

    // The pace is learned from the time as given, not the adjusted one; otherwise the predictions
    // would feed back into their own measurement.
    Remember(given);
    AVFrame next = frame;
    next.timestamp = frame.timestamp + FrameInterval();
    // The early delimiter is neither the first nor the last packet of a frame, so it cannot pass
    // for the start of a key frame or set the marker bit.
    pkt.first = 0;
    if (!SendNalUnit(channelId, next, pkt, kAccessUnitDelimiter, sizeof(kAccessUnitDelimiter), false))
        return false;
    delimiter_sent_ = true;
    delimiter_timestamp_ = next.timestamp;
    return true;
}

} // namespace xop
