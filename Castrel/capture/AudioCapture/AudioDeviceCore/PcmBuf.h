/*
 * Owns a private copy of one block's PCM bytes, together with the channel count, rate and byte
 * size that describe it.
 */
#pragma once

#include <cstdint>
#include <cstring>

// One converted 10 ms block.
class PcmBuf
{
public:
    PcmBuf(int channels_, int samplerate_, const uint8_t* bytes, int size_)
        : channels(channels_), samplerate(samplerate_), data(new uint8_t[size_ > 0 ? size_ : 1]), size(size_)
    {
        if (size > 0)
            memcpy(data, bytes, static_cast<size_t>(size));
    }
    // A shallow copy would delete the same array twice.
    PcmBuf(const PcmBuf&) = delete;
    PcmBuf& operator=(const PcmBuf&) = delete;
    virtual ~PcmBuf() { delete[] data; }

    int32_t channels;
    int32_t samplerate;
    uint8_t* data;
    int32_t size;
};
