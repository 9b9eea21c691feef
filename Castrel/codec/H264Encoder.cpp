/*
 * Encodes BGRA pictures to H.264 through one of three encoders behind one interface. Init opens
 * x264 and then tries the hardware encoder named by SetCodec; if that fails, x264 does the work.
 * Which one is in use is not stored but read from nvenc_ and qsv_, in the same order in each
 * method that chooses. Encode gathers the bytes in a scratch buffer kept between calls and hands
 * the caller a copy.
 */
#include "H264Encoder.h"

#include <algorithm>
#include <cstring>

#include "FFmpegH264Encoder.h"
#include "QsvEncoder.h"
#include "nvenc.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace {
// A packet that starts a key frame's access unit. x264's first packet begins
// with a 3-byte start code before its SEI, so the NAL header byte after a
// 4-byte start code (SEI, SPS, IDR slice) alone would miss it: the key flag
// decides as well.
bool StartsKeyUnit(const AVPacket* packet)
{
    if (packet->flags & AV_PKT_FLAG_KEY)
        return true;
    // Four bytes of start code and the NAL header byte read below.
    if (packet->size < 5)
        return false;
    const uint8_t nal = packet->data[4];
    return nal == 0x06 || nal == 0x27 || nal == 0x65 || nal == 0x67;
}
}  // namespace

H264Encoder::H264Encoder()
    : qsv_(std::make_unique<QsvEncoder>()), x264_(std::make_unique<ffmpeg::H264Encoder>())
{
}

H264Encoder::~H264Encoder()
{
    Destroy();
}

void H264Encoder::SetCodec(std::string name)
{
    // Read only by Init, so a new name has no effect on an encoder that is already open.
    codec_ = std::move(name);
}

bool H264Encoder::Init(int framerate, int bitrateKbps, int width, int height)
{
    params_.framerate = framerate;
    params_.pixelFormat = 28;
    params_.bitrate = bitrateKbps * 1000;
    // A key frame every two seconds: 50 frames at 25 fps.
    params_.gop = 2 * framerate;
    params_.width = width;
    params_.height = height;
    // A hardware encoder of an earlier Init has the old size: close it first.
    if (nvenc_)
        nvenc_close(nvenc_);
    qsv_->Destroy();
    // Only x264 can make Init fail. It is opened first, so a hardware encoder that does not start
    // still leaves one that works.
    if (!x264_->Init(params_))
        return false;

    if (codec_ == "h264_nvenc" && is_supported()) {
        nvenc_ = nvenc_create();
        if (nvenc_) {
            NvencConfig config;
            config.width = width;
            config.height = height;
            config.framerate = framerate;
            config.bitrate = params_.bitrate;
            config.gop = params_.gop;
            config.codec = "h264";
            config.format = 87;
            // nvenc_close also nulls nvenc_, and that null is what sends the other methods on to
            // the next encoder.
            if (!nvenc_init(nvenc_, config))
                nvenc_close(nvenc_);
        }
    }
    if (codec_ == "h264_qsv" && QsvEncoder::IsSupported()) {
        QsvConfig config;
        config.codec = "h264";
        config.width = width;
        config.height = height;
        config.bitrateKbps = params_.bitrate / 1000;
        config.framerate = framerate;
        config.gop = params_.gop;
        if (!qsv_->Init(config))
            qsv_->Destroy();
    }
    return true;
}

void H264Encoder::Destroy()
{
    if (nvenc_)
        nvenc_close(nvenc_);
    qsv_->Destroy();
    x264_->Destroy();
}

std::string H264Encoder::ActiveEncoder() const
{
    // The same order of tests as in ForceIDR, SetBitrate and Encode; a change here has to be made
    // there too, or the name would not match the encoder at work.
    if (nvenc_)
        return "h264_nvenc";
    if (qsv_->IsInitialized())
        return "h264_qsv";
    return "x264";
}

void H264Encoder::ForceIDR()
{
    if (nvenc_)
        nvenc_request_idr(nvenc_);
    else if (qsv_->IsInitialized())
        qsv_->ForceIDR();
    else
        x264_->ForceIDR();
}

void H264Encoder::SetBitrate(int kbps)
{
    // NVENC takes bit/s, the other two kbit/s: 2000 becomes 2000000 here only.
    if (nvenc_)
        nvenc_set_bitrate(nvenc_, kbps * 1000);
    else if (qsv_->IsInitialized())
        qsv_->SetBitrate(kbps);
    else
        x264_->SetBitrate(kbps);
}

int H264Encoder::Encode(const uint8_t* bgra, int width, int height, int size,
                        std::vector<uint8_t>& out)
{
    out.clear();
    // The x264 context stands for a finished Init, even when a hardware encoder does the work.
    if (!x264_->GetAVCodecContext())
        return -1;
    if (!bgra || width <= 0 || height <= 0 || size < width * height * 4)
        return 0;
    // Room for one uncompressed picture of the configured size, which is also the limit given to
    // the hardware encoders.
    scratch_.resize(size_t(params_.width) * params_.height * 4);

    int total = 0;
    if (nvenc_) {
        void* texture = nvenc_get_texture(nvenc_);
        NvencMappedTexture mapped;
        // The input buffer has the encoder's size; copy what fits of the picture.
        if (nvenc_map_texture(nvenc_, texture, mapped)) {
            // Rows are copied one by one because the pitch of the mapped buffer may be larger than
            // width × 4. The source step uses the picture's own width, so a wider picture is
            // cropped on the right.
            const int rows = std::min(height, params_.height);
            const int rowBytes = std::min(width, params_.width) * 4;
            for (int y = 0; y < rows; ++y)
                memcpy(mapped.data + size_t(y) * mapped.pitch, bgra + size_t(y) * width * 4,
                       size_t(rowBytes));
            nvenc_unmap_texture(nvenc_, texture);
            total = nvenc_encode_texture(nvenc_, texture, scratch_.data(), int(scratch_.size()));
        }
    } else if (qsv_->IsInitialized()) {
        total = qsv_->EncodeFrame(bgra, width, height, scratch_.data(), int(scratch_.size()));
    } else {
        ffmpeg::AVPacketPtr packet = x264_->Encode(bgra, width, height, size, 0);
        if (!packet)
            return 0;
        const AVCodecContext* context = x264_->GetAVCodecContext();
        // A key unit gets the context's extradata, where FFmpeg keeps the parameter sets, in front
        // of it, so a decoder can start there.
        const size_t header = StartsKeyUnit(packet.get()) ? size_t(context->extradata_size) : 0;
        if (scratch_.size() < header + size_t(packet->size))
            scratch_.resize(header + size_t(packet->size));
        if (header)
            memcpy(scratch_.data(), context->extradata, header);
        memcpy(scratch_.data() + header, packet->data, size_t(packet->size));
        total = int(header + size_t(packet->size));
    }
    // An error from a hardware encoder also ends as 0; -1 is kept for an encoder that is not
    // initialised.
    if (total < 1)
        return 0;
    out.assign(scratch_.begin(), scratch_.begin() + total);
    return total;
}
