// Linux layer: Intel Media SDK (libmfx, API 1.0) over VA-API on a DRM render
// node, with our own NV12 surface allocator.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <mfx/mfxvideo.h>

class VaapiFrameAllocator;

struct QsvConfig
{
    std::string codec;  // "h264" or "hevc"
    int width = 0;
    int height = 0;
    int bitrateKbps = 0;
    int framerate = 0;
    int gop = 0;
};

class QsvEncoder
{
public:
    QsvEncoder();
    QsvEncoder(const QsvEncoder&) = delete;
    QsvEncoder& operator=(const QsvEncoder&) = delete;
    virtual ~QsvEncoder();

    virtual bool Init(const QsvConfig& config);
    virtual void Destroy();
    virtual bool IsInitialized() const { return initialized_; }
    // Bytes of one picture written to `out`, 0 for none, -1 when not
    // initialised or the conversion failed, or a negative SDK status.
    virtual int EncodeFrame(const uint8_t* bgra, int width, int height, uint8_t* out, int capacity);
    virtual void ForceIDR();
    virtual void SetBitrate(int kbps);
    virtual int GetSequenceParams(uint8_t* out, int capacity);

    static bool IsSupported();

    // The encoding parameters for `config` (coding option buffers not
    // attached); false for a codec name other than "h264" and "hevc".
    static bool FillParams(const QsvConfig& config, mfxVideoParam& params);

private:
    bool initialized_ = false;
    mfxIMPL impl_ = MFX_IMPL_HARDWARE_ANY | MFX_IMPL_VIA_VAAPI;
    mfxVersion version_{{0, 1}};
    mfxSession session_ = nullptr;
    std::unique_ptr<VaapiFrameAllocator> allocator_;
    mfxVideoParam params_{};
    mfxExtCodingOption codingOption_{};
    mfxExtCodingOption2 codingOption2_{};
    mfxExtBuffer* extBuffers_[2] = {};
    bool encoderCreated_ = false;
    mfxBitstream bitstream_{};
    std::vector<mfxU8> bitstreamBuffer_;
    std::vector<mfxFrameSurface1> surfaces_;
    mfxFrameAllocResponse response_{};
    std::vector<mfxU8> sps_;
    mfxU16 spsLength_ = 0;
    std::vector<mfxU8> pps_;
    mfxU16 ppsLength_ = 0;
    mfxU16 frameType_ = 0;
    std::vector<uint8_t> nv12_;
};
