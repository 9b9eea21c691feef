#include "AACEncoder.h"

bool AACEncoder::Init(int rate, int count)
{
    // A codec context exists exactly while the encoder is open.
    if (encoder.GetFrameSize() != -1)
        return false;
    samplerate = rate;
    channels = count;
    bitrate = 64000;
    sampleFormat = 1;
    EncoderParams params;
    params.channels = channels;
    params.samplerate = samplerate;
    params.audioBitrate = bitrate;
    params.sampleFormat = sampleFormat;
    return encoder.Init(params);
}
