// Feeds arbitrary access units to H264Source: the NAL splitting at start
// codes and the packetization into single-NAL and FU-A packets, checking
// that every packet fits its buffer and that the frame's last packet is
// marked once.
#include "H264Source.h"

#include <cstdint>
#include <cstring>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0 || size > (1u << 20))
        return 0;
    // Exact-size copy: any read past the end is caught.
    std::unique_ptr<uint8_t[]> exact(new uint8_t[size]);
    memcpy(exact.get(), data, size);

    for (const auto& nal : xop::H264Source::SplitNalUnits(exact.get(), uint32_t(size))) {
        if (nal.first > size || nal.second > size - nal.first)
            __builtin_trap();
    }

    xop::H264Source source;
    int lastMarks = 0;
    source.SetSendFrameCallback([&](xop::MediaChannelId, xop::RtpPacket pkt) {
        if (pkt.size < xop::RTP_RESERVED_SIZE || pkt.size > xop::RTP_PACKET_BUFFER_SIZE)
            __builtin_trap();
        lastMarks += pkt.last;
        return true;
    });
    xop::AVFrame frame(uint32_t(size - 1));
    memcpy(frame.buffer.get(), exact.get() + 1, size - 1);
    frame.type = uint8_t(exact[0] % 4);
    frame.timestamp = 1234;
    source.HandleFrame(xop::MEDIA_CHANNEL_VIDEO, frame);
    if (lastMarks > 1)
        __builtin_trap();
    source.GetAttribute();  // the SDP from whatever parameter sets were seen
    return 0;
}
