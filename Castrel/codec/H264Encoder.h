#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "EncoderParams.h"

struct NvencData;
class QsvEncoder;
namespace ffmpeg {
class H264Encoder;
}

// Turns BGRA pictures into H.264 access units in Annex-B form. x264 is always
// open; NVENC or Quick Sync takes over when asked for and present.
class H264Encoder
{
public:
    H264Encoder();
    H264Encoder(const H264Encoder&) = delete;
    H264Encoder& operator=(const H264Encoder&) = delete;
    virtual ~H264Encoder();

    void SetCodec(std::string name);  // "x264", "h264_nvenc" or "h264_qsv"
    bool Init(int framerate, int bitrateKbps, int width, int height);
    void Destroy();
    // Bytes placed in `out` (0 = nothing this time), -1 when not initialised.
    int Encode(const uint8_t* bgra, int width, int height, int size, std::vector<uint8_t>& out);
    void ForceIDR();
    void SetBitrate(int kbps);

    // Which encoder does the work: "h264_nvenc", "h264_qsv" or "x264".
    std::string ActiveEncoder() const;

private:
    std::string codec_ = "x264";
    EncoderParams params_;
    NvencData* nvenc_ = nullptr;
    std::unique_ptr<QsvEncoder> qsv_;
    std::unique_ptr<ffmpeg::H264Encoder> x264_;
    std::vector<uint8_t> scratch_;
};
