#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

class AudioResample;
class PcmBuf;

// The microphone's latest ten 10 ms blocks, converted to 48,000 Hz stereo.
class MicBlockQueue
{
public:
    static constexpr size_t kMaxBlocks = 10;

    explicit MicBlockQueue(size_t convBytes = 192000);
    ~MicBlockQueue();
    MicBlockQueue(const MicBlockQueue&) = delete;
    MicBlockQueue& operator=(const MicBlockQueue&) = delete;

    void SetRecordingSamplerate(int32_t rate);
    void SetRecordingChannels(int32_t count);
    // Used by AttachBuffer: forgets the formats, keeps the converter.
    void ResetFormats();
    // One block of `frames` frames in the recording format.
    void PushBlock(const uint8_t* pcm, uint32_t frames);
    // The oldest block's bytes, or 0 when none is queued.
    int32_t PopBlock(uint8_t* dst);

    size_t Blocks();
    int32_t RecordingSamplerate();
    int32_t RecordingChannels();

private:
    void RebuildResampler();

    int32_t recSamplerate = 0;
    int32_t recChannels = 0;
    int32_t playSamplerate = 0;
    int32_t playChannels = 0;
    std::unique_ptr<AudioResample> resampler;
    std::vector<uint8_t> convBuffer;
    std::deque<std::shared_ptr<PcmBuf>> blocks;
    std::recursive_mutex mutex;
};
