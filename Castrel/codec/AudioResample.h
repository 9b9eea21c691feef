#pragma once

#include <cstdint>

struct SwrContext;

// Converts interleaved signed 16-bit PCM between channel counts and sample
// rates, one fixed-size block per call (the callers pass 10 ms blocks).
class AudioResample
{
public:
    AudioResample() = default;
    AudioResample(const AudioResample&) = delete;
    AudioResample& operator=(const AudioResample&) = delete;
    virtual ~AudioResample();

    // 0 on success, -1 on failure. `inFrames` is the frame count of every later
    // Convert call.
    int Init(int inChannels, int inSamplerate, int inFrames, int outChannels, int outSamplerate);
    // Converts exactly one block (`inBytes` = inFrames × inChannels × 2) into
    // `out`; returns the bytes written (also in *outBytes), or -1.
    int Convert(const uint8_t* in, int inBytes, uint8_t* out, int* outBytes);

    // The layout mask used for a channel count; 0 when there is none.
    static uint64_t LayoutForChannels(int channels);

    int OutChannels() const { return outChannels_; }
    int OutCapacityFrames() const { return outCapacity_; }

private:
    void FreeBuffers();
    bool AllocOutput(int frames);

    uint64_t inLayout_ = 0;
    uint64_t outLayout_ = 0;
    int inChannels_ = 0;
    int outChannels_ = 0;
    int inFrames_ = 0;
    int outCapacity_ = 0;
    int inSamplerate_ = 0;
    int outSamplerate_ = 0;
    int inFormat_ = 1;
    int outFormat_ = 1;
    SwrContext* swr_ = nullptr;
    uint8_t** inData_ = nullptr;
    int inLinesize_ = 0;
    uint8_t** outData_ = nullptr;
    int outLinesize_ = 0;
    int outAllocated_ = 0;
};
