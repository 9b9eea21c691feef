/*
 * Turns BGRA pictures into H.264 or HEVC packets, one at a time and synchronously. Init ties the
 * session to a VA display, settles the parameters, creates the encoder, then sets up a pool of
 * video-memory surfaces and a reusable bitstream buffer. EncodeFrame converts to NV12 in system
 * memory, copies that into a free surface, submits it and waits for the packet. Destroy undoes
 * Init except for the session, which the destructor closes.
 */
#include "QsvEncoder.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

#include <libyuv/convert_from_argb.h>

#include "VaapiFrameAllocator.h"

namespace {
constexpr int kParameterSetSize = 1024;

// Rounds up to a multiple of 16, as the SDK wants for surface sizes: 1080 gives 1095 & ~15 = 1088,
// and 1920 stays 1920.
mfxU16 Align16(int value)
{
    return mfxU16((value + 15) & ~15);
}
}  // namespace

QsvEncoder::QsvEncoder()
    : sps_(kParameterSetSize), pps_(kParameterSetSize)
{
    MFXInit(impl_, &version_, &session_);  // a failure shows in Init
}

// Destroy comes first because it needs both the session and the allocator to release the encoder
// and its surfaces.
QsvEncoder::~QsvEncoder()
{
    Destroy();
    allocator_.reset();
    if (session_)
        MFXClose(session_);
    session_ = nullptr;
}

// Opens and closes a throwaway session. Success does not show that a given codec, size or render
// node works; Init finds that out.
bool QsvEncoder::IsSupported()
{
    mfxVersion version{{0, 1}};
    mfxSession session = nullptr;
    if (MFXInit(MFX_IMPL_HARDWARE_ANY | MFX_IMPL_VIA_VAAPI, &version, &session) != MFX_ERR_NONE)
        return false;
    MFXClose(session);
    return true;
}

// Needs no session. Fields not set here stay zero, and an unknown codec leaves params cleared.
bool QsvEncoder::FillParams(const QsvConfig& config, mfxVideoParam& params)
{
    params = mfxVideoParam{};
    mfxInfoMFX& mfx = params.mfx;
    if (config.codec == "h264") {
        mfx.CodecId = MFX_CODEC_AVC;
        mfx.CodecProfile = MFX_PROFILE_AVC_BASELINE;
    } else if (config.codec == "hevc") {
        mfx.CodecId = MFX_CODEC_HEVC;
        mfx.CodecProfile = MFX_PROFILE_HEVC_MAIN;
    } else {
        return false;
    }
    mfx.TargetUsage = MFX_TARGETUSAGE_BEST_SPEED;
    mfx.GopPicSize = mfxU16(config.gop);
    // A reference distance of 1 means no B-frames, so packets come out in input order.
    mfx.GopRefDist = 1;
    mfx.GopOptFlag = MFX_GOP_STRICT;
    mfx.IdrInterval = mfxU16(config.gop);
    mfx.RateControlMethod = MFX_RATECONTROL_CBR;
    mfx.TargetKbps = mfxU16(config.bitrateKbps);
    mfx.MaxKbps = mfxU16(config.bitrateKbps);
    mfx.NumSlice = 1;
    mfx.FrameInfo.FrameRateExtN = mfxU32(config.framerate);
    mfx.FrameInfo.FrameRateExtD = 1;
    mfx.FrameInfo.FourCC = MFX_FOURCC_NV12;
    mfx.FrameInfo.ChromaFormat = MFX_CHROMAFORMAT_YUV420;
    mfx.FrameInfo.PicStruct = MFX_PICSTRUCT_PROGRESSIVE;
    // The surface is padded and the crop marks the real picture: 1920x1080 gets a 1920x1088
    // surface.
    mfx.FrameInfo.Width = Align16(config.width);
    mfx.FrameInfo.Height = Align16(config.height);
    mfx.FrameInfo.CropX = 0;
    mfx.FrameInfo.CropY = 0;
    mfx.FrameInfo.CropW = mfxU16(config.width);
    mfx.FrameInfo.CropH = mfxU16(config.height);
    params.AsyncDepth = 1;
    params.IOPattern = MFX_IOPATTERN_IN_VIDEO_MEMORY;
    return true;
}

// Returns true at once when already initialised, so new settings need a Destroy first. Failures
// after the encoder exists go through Destroy.
bool QsvEncoder::Init(const QsvConfig& config)
{
    if (initialized_)
        return true;
    // Session, device and allocator.
    if (!session_ && MFXInit(impl_, &version_, &session_) != MFX_ERR_NONE) {
        session_ = nullptr;
        return false;
    }
    if (!allocator_)
        allocator_ = std::make_unique<VaapiFrameAllocator>();
    // The display must be open before its handle goes to the session, and both handle and
    // allocator must be set before the encoder is created.
    if (!allocator_->OpenDevice()
        || MFXVideoCORE_SetHandle(session_, MFX_HANDLE_VA_DISPLAY, allocator_->Display())
               != MFX_ERR_NONE
        || MFXVideoCORE_SetFrameAllocator(session_, allocator_->Allocator()) != MFX_ERR_NONE)
        return false;

    if (!FillParams(config, params_))
        return false;
    codingOption_ = mfxExtCodingOption{};
    codingOption_.Header.BufferId = MFX_EXTBUFF_CODING_OPTION;
    codingOption_.Header.BufferSz = sizeof(codingOption_);
    codingOption_.NalHrdConformance = MFX_CODINGOPTION_OFF;
    codingOption_.MaxDecFrameBuffering = 1;
    codingOption_.AUDelimiter = MFX_CODINGOPTION_OFF;
    codingOption_.PicTimingSEI = MFX_CODINGOPTION_OFF;
    codingOption2_ = mfxExtCodingOption2{};
    codingOption2_.Header.BufferId = MFX_EXTBUFF_CODING_OPTION2;
    codingOption2_.Header.BufferSz = sizeof(codingOption2_);
    codingOption2_.RepeatPPS = MFX_CODINGOPTION_OFF;
    // params_ keeps raw pointers to these buffers and is used again below, so they are members,
    // not locals.
    extBuffers_[0] = &codingOption_.Header;
    extBuffers_[1] = &codingOption2_.Header;
    params_.ExtParam = extBuffers_;
    params_.NumExtParam = 2;

    // Input and output are the same object, so Query corrects values in place. The
    // incompatible-parameter warning reports such a correction and is accepted; other warnings
    // fail Init.
    const mfxStatus query = MFXVideoENCODE_Query(session_, &params_, &params_);
    if (query != MFX_ERR_NONE && query != MFX_WRN_INCOMPATIBLE_VIDEO_PARAM)
        return false;
    if (MFXVideoENCODE_Init(session_, &params_) < MFX_ERR_NONE)
        return false;
    encoderCreated_ = true;

    mfxFrameAllocRequest request{};
    if (MFXVideoENCODE_QueryIOSurf(session_, &params_, &request) < MFX_ERR_NONE) {
        Destroy();
        return false;
    }
    request.Type |= 0x2000;  // MFX_MEMTYPE_FROM_ENCODE, written by the application
    if (allocator_->Alloc(&request, &response_) != MFX_ERR_NONE) {
        Destroy();
        return false;
    }
    surfaces_.assign(response_.NumFrameActual, mfxFrameSurface1{});
    for (size_t i = 0; i < surfaces_.size(); ++i) {
        surfaces_[i].Info = params_.mfx.FrameInfo;
        surfaces_[i].Data.MemId = response_.mids[i];
    }

    mfxVideoParam current{};
    if (MFXVideoENCODE_GetVideoParam(session_, &current) < MFX_ERR_NONE) {
        Destroy();
        return false;
    }
    // The SDK counts in units of 1000 bytes: 500 gives 500000. bitstream_ points into this vector,
    // so resizing it elsewhere would leave a dangling pointer.
    bitstreamBuffer_.assign(size_t(current.mfx.BufferSizeInKB) * 1000, 0);
    bitstream_ = mfxBitstream{};
    bitstream_.Data = bitstreamBuffer_.data();
    bitstream_.MaxLength = mfxU32(bitstreamBuffer_.size());

    // The sizes go in as capacities and come back as lengths. Failure is not fatal: the lengths
    // stay 0 and GetSequenceParams returns 0.
    mfxExtCodingOptionSPSPPS spspps{};
    spspps.Header.BufferId = MFX_EXTBUFF_CODING_OPTION_SPSPPS;
    spspps.Header.BufferSz = sizeof(spspps);
    spspps.SPSBuffer = sps_.data();
    spspps.SPSBufSize = kParameterSetSize;
    spspps.PPSBuffer = pps_.data();
    spspps.PPSBufSize = kParameterSetSize;
    mfxExtBuffer* spsppsBuffer[] = {&spspps.Header};
    mfxVideoParam withSets{};
    withSets.ExtParam = spsppsBuffer;
    withSets.NumExtParam = 1;
    if (MFXVideoENCODE_GetVideoParam(session_, &withSets) >= MFX_ERR_NONE) {
        spsLength_ = spspps.SPSBufSize;
        ppsLength_ = spspps.PPSBufSize;
    }
    initialized_ = true;
    return true;
}

// Can be repeated or follow a partial Init, as each step checks what exists. Surfaces are freed
// before the device closes, because destroying them needs the display.
void QsvEncoder::Destroy()
{
    if (response_.mids && allocator_)
        allocator_->Free(&response_);
    response_ = mfxFrameAllocResponse{};
    surfaces_.clear();
    if (encoderCreated_ && session_)
        MFXVideoENCODE_Close(session_);
    encoderCreated_ = false;
    if (allocator_)
        allocator_->CloseDevice();
    spsLength_ = ppsLength_ = 0;
    frameType_ = 0;
    initialized_ = false;
}

int QsvEncoder::EncodeFrame(const uint8_t* bgra, int width, int height, uint8_t* out, int capacity)
{
    if (!initialized_ || !bgra || width <= 0 || height <= 0)
        return -1;
    // Full-size luma plus half as much chroma: 1920x1080 takes 2073600 + 1036800 = 3110400 bytes.
    nv12_.resize(size_t(width) * height * 3 / 2);
    uint8_t* y = nv12_.data();
    uint8_t* uv = y + size_t(width) * height;
    // libyuv's ARGB is a little-endian word, so its bytes lie in memory as B, G, R, A. Input rows
    // must be packed, width * 4 bytes each.
    if (libyuv::ARGBToNV12(bgra, width * 4, y, width, uv, width, width, height) != 0)
        return -1;

    mfxFrameSurface1* surface = nullptr;
    // The SDK keeps Locked above zero while it still uses a surface; only one at zero may be
    // overwritten.
    for (auto& s : surfaces_) {
        if (!s.Data.Locked) {
            surface = &s;
            break;
        }
    }
    if (!surface) {
        fprintf(stderr, "\n Could not allocate memory. %s %d\n", __FILE__, __LINE__);
        return -4;
    }
    if (allocator_->Lock(surface->Data.MemId, &surface->Data) != MFX_ERR_NONE)
        return -1;
    const mfxFrameInfo& info = surface->Info;
    const int cropW = std::min<int>(info.CropW, width);
    const int cropH = std::min<int>(info.CropH, height);
    // Row by row, since the surface pitch can be larger than the picture width.
    for (int row = 0; row < cropH; ++row)
        memcpy(surface->Data.Y + size_t(info.CropY + row) * surface->Data.Pitch + info.CropX,
               y + size_t(row) * width, size_t(cropW));
    // Chroma has half the rows but as many bytes in each, U and V being interleaved: 540 rows of
    // 1920 bytes for 1920x1080.
    for (int row = 0; row < cropH / 2; ++row)
        memcpy(surface->Data.UV + size_t(info.CropY / 2 + row) * surface->Data.Pitch + info.CropX,
               uv + size_t(row) * width, size_t(cropW));
    // Ends CPU access before the encoder reads the surface, which it finds through MemId.
    allocator_->Unlock(surface->Data.MemId, &surface->Data);

    mfxEncodeCtrl control{};
    mfxEncodeCtrl* ctrl = nullptr;
    // A forced type applies to one picture; with a null ctrl the encoder follows the GOP settings.
    if (frameType_) {
        control.FrameType = frameType_;
        ctrl = &control;
        frameType_ = 0;
    }
    mfxSyncPoint sync = nullptr;
    for (;;) {
        const mfxStatus status = MFXVideoENCODE_EncodeFrameAsync(session_, ctrl, surface,
                                                                 &bitstream_, &sync);
        // A warning that comes with a sync point still means the picture was accepted.
        if (status > MFX_ERR_NONE && sync)
            break;
        if (status == MFX_ERR_NONE)
            break;
        if (status == MFX_WRN_DEVICE_BUSY) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            continue;
        }
        if (status < MFX_ERR_NONE)
            return 0;  // an error, or the encoder wants more input first
    }
    // The wait is in milliseconds, so up to one minute; the packet is complete only after it
    // succeeds.
    const mfxStatus synced = MFXVideoCORE_SyncOperation(session_, sync, 60000);
    if (synced < MFX_ERR_NONE) {
        fprintf(stderr, "\nReturn value: %d at %s:%d\n", int(synced), __FILE__, __LINE__);
        return synced;
    }
    int result = 0;
    if (bitstream_.DataLength > 0) {
        if (out && bitstream_.DataLength <= mfxU32(capacity)) {
            memcpy(out, bitstream_.Data + bitstream_.DataOffset, bitstream_.DataLength);
            result = int(bitstream_.DataLength);
        }
        // Resets the buffer so that the next packet starts at its beginning instead of being
        // appended. A packet too big for out is dropped here and yields 0.
        bitstream_.DataLength = 0;
        bitstream_.DataOffset = 0;
    }
    return result;
}

// Takes effect at the next picture that reaches submission; ignored before Init.
void QsvEncoder::ForceIDR()
{
    if (initialized_)
        frameType_ = MFX_FRAMETYPE_IDR | MFX_FRAMETYPE_I | MFX_FRAMETYPE_REF;
}

// Starts from the encoder's current parameters so that only the two rates change.
void QsvEncoder::SetBitrate(int kbps)
{
    if (!initialized_)
        return;
    mfxVideoParam current{};
    if (MFXVideoENCODE_GetVideoParam(session_, &current) < MFX_ERR_NONE)
        return;
    current.mfx.TargetKbps = mfxU16(kbps);
    current.mfx.MaxKbps = mfxU16(kbps);
    MFXVideoENCODE_Reset(session_, &current);
}

// Writes the SPS, then the PPS, or nothing if both do not fit: lengths 30 and 8 need a capacity of
// 38.
int QsvEncoder::GetSequenceParams(uint8_t* out, int capacity)
{
    if (!initialized_ || !out || spsLength_ == 0 || ppsLength_ == 0
        || capacity < spsLength_ + ppsLength_)
        return 0;
    memcpy(out, sps_.data(), spsLength_);
    memcpy(out + spsLength_, pps_.data(), ppsLength_);
    return spsLength_ + ppsLength_;
}
