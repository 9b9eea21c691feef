/*
 * Resamples and remixes 16-bit PCM with libswresample, in blocks whose size Init fixes. Init
 * builds the converter and both buffers; Convert copies a block in, lets the converter run and
 * copies out what it produced. The converter keeps samples between calls, so blocks of one stream
 * must arrive in order, and the output buffer grows when a call may yield more than was planned.
 * After a failed Init there is no converter, and Convert returns -1.
 */
#include "AudioResample.h"

#include <cstring>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/mem.h>
#include <libavutil/opt.h>
#include <libavutil/samplefmt.h>
#include <libswresample/swresample.h>
}

#include "Logger.h"

uint64_t AudioResample::LayoutForChannels(int channels)
{
    switch (channels) {
    case 1: return AV_CH_LAYOUT_MONO;
    case 2: return AV_CH_LAYOUT_STEREO;
    case 3: return AV_CH_LAYOUT_SURROUND;
    case 4: return AV_CH_LAYOUT_4POINT0;
    case 5: return AV_CH_LAYOUT_SURROUND | AV_CH_LOW_FREQUENCY | AV_CH_BACK_CENTER;
    case 6: return AV_CH_LAYOUT_5POINT1_BACK;
    default: break;
    }
    if (channels >= 7) {
        // No layout of our own for these: FFmpeg's default for the count, so a
        // 7- or 8-channel device still converts instead of failing.
        AVChannelLayout layout;
        av_channel_layout_default(&layout, channels);
        // Only a native-order layout has a mask. The 0 given otherwise makes
        // av_channel_layout_from_mask fail, and Init with it.
        const uint64_t mask = layout.order == AV_CHANNEL_ORDER_NATIVE ? layout.u.mask : 0;
        av_channel_layout_uninit(&layout);
        return mask;
    }
    return 0;
}

AudioResample::~AudioResample()
{
    swr_free(&swr_);
    FreeBuffers();
}

void AudioResample::FreeBuffers()
{
    // Interleaved samples lie in one block that starts at element 0, so that goes first and the
    // pointer array after it. av_freep also nulls the pointers, which makes a second call
    // harmless.
    if (inData_) {
        av_freep(&inData_[0]);
        av_freep(&inData_);
    }
    if (outData_) {
        av_freep(&outData_[0]);
        av_freep(&outData_);
    }
    outAllocated_ = 0;
}

bool AudioResample::AllocOutput(int frames)
{
    if (outData_) {
        av_freep(&outData_[0]);
        av_freep(&outData_);
    }
    // Stays 0 when the allocation fails, so the next Convert finds the buffer too small and tries
    // again.
    outAllocated_ = 0;
    if (av_samples_alloc_array_and_samples(&outData_, &outLinesize_, outChannels_, frames,
                                           AV_SAMPLE_FMT_S16, 0) < 0) {
        outData_ = nullptr;
        return false;
    }
    outAllocated_ = frames;
    return true;
}

int AudioResample::Init(int inChannels, int inSamplerate, int inFrames, int outChannels,
                        int outSamplerate)
{
    swr_free(&swr_);
    FreeBuffers();
    if (inChannels <= 0 || outChannels <= 0 || inSamplerate <= 0 || outSamplerate <= 0 || inFrames <= 0)
        return -1;
    swr_ = swr_alloc();
    if (!swr_)
        return -1;
    inLayout_ = LayoutForChannels(inChannels);
    outLayout_ = LayoutForChannels(outChannels);
    AVChannelLayout inLayout{}, outLayout{};
    if (av_channel_layout_from_mask(&inLayout, inLayout_) < 0
        || av_channel_layout_from_mask(&outLayout, outLayout_) < 0) {
        swr_free(&swr_);
        return -1;
    }
    // The counts are read back from the layouts, so the buffer sizes agree with what the converter
    // was told.
    inChannels_ = inLayout.nb_channels;
    outChannels_ = outLayout.nb_channels;
    inFrames_ = inFrames;
    inSamplerate_ = inSamplerate;
    outSamplerate_ = outSamplerate;
    // The options take effect in swr_init, so they have to be set before it.
    av_opt_set_chlayout(swr_, "in_chlayout", &inLayout, 0);
    av_opt_set_int(swr_, "in_sample_rate", inSamplerate, 0);
    av_opt_set_sample_fmt(swr_, "in_sample_fmt", AV_SAMPLE_FMT_S16, 0);
    av_opt_set_chlayout(swr_, "out_chlayout", &outLayout, 0);
    av_opt_set_int(swr_, "out_sample_rate", outSamplerate, 0);
    av_opt_set_sample_fmt(swr_, "out_sample_fmt", AV_SAMPLE_FMT_S16, 0);
    av_channel_layout_uninit(&inLayout);
    av_channel_layout_uninit(&outLayout);
    if (swr_init(swr_) < 0) {
        swr_free(&swr_);
        return -1;
    }
    if (av_samples_alloc_array_and_samples(&inData_, &inLinesize_, inChannels_, inFrames_,
                                           AV_SAMPLE_FMT_S16, 0) < 0) {
        inData_ = nullptr;
        swr_free(&swr_);
        return -1;
    }
    // Rounded up, so a fraction of a frame still has room: 256 frames from 48000 to 44100 Hz are
    // 235.2, hence 236.
    outCapacity_ = static_cast<int>(av_rescale_rnd(inFrames_, outSamplerate_, inSamplerate_, AV_ROUND_UP));
    if (!AllocOutput(outCapacity_)) {
        swr_free(&swr_);
        FreeBuffers();
        return -1;
    }
    return 0;
}

int AudioResample::Convert(const uint8_t* in, int inBytes, uint8_t* out, int* outBytes)
{
    if (outBytes)
        *outBytes = 0;
    if (!swr_ || !in || !out)
        return -1;
    // Two bytes a sample: 480 stereo frames make 1920 bytes.
    const int blockBytes = inFrames_ * inChannels_ * 2;
    if (inBytes != blockBytes) {
        LOG_ERROR("block of %d bytes, expected %d", inBytes, blockBytes);
        return -1;
    }
    memcpy(inData_[0], in, static_cast<size_t>(inBytes));
    // Frames held back from earlier blocks, counted at the input rate so that they add to
    // inFrames_. With them a call can yield more than outCapacity_.
    const int64_t delay = swr_get_delay(swr_, inSamplerate_);
    const int needed = static_cast<int>(
        av_rescale_rnd(delay + inFrames_, outSamplerate_, inSamplerate_, AV_ROUND_UP));
    if (needed > outAllocated_ && !AllocOutput(needed))
        return -1;
    const int frames = swr_convert(swr_, outData_, outAllocated_,
                                   const_cast<const uint8_t**>(inData_), inFrames_);
    if (frames < 0)
        return -1;
    // Alignment 1 means no padding, so the size is exactly frames × channels × 2.
    const int size = av_samples_get_buffer_size(nullptr, outChannels_, frames, AV_SAMPLE_FMT_S16, 1);
    if (size < 0)
        return -1;
    memcpy(out, outData_[0], static_cast<size_t>(size));
    if (outBytes)
        *outBytes = size;
    return size;
}
