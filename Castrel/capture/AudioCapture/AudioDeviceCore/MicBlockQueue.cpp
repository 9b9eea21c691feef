/*
 * Takes raw 16-bit microphone blocks, converts each to 48,000 Hz stereo and queues the result for
 * a reader. Both recording setters must have been given non-zero values before a converter exists;
 * until then PushBlock discards its input. One recursive mutex covers formats, converter, scratch
 * buffer and queue.
 */
#include "MicBlockQueue.h"

#include "AudioResample.h"
#include "Logger.h"
#include "PcmBuf.h"

MicBlockQueue::MicBlockQueue(size_t convBytes) : convBuffer(convBytes, 0) {}

MicBlockQueue::~MicBlockQueue() = default;

void MicBlockQueue::SetRecordingSamplerate(int32_t rate)
{
    std::lock_guard<std::recursive_mutex> lock(mutex);
    if (rate == recSamplerate)
        return;
    recSamplerate = rate;
    RebuildResampler();
}

void MicBlockQueue::SetRecordingChannels(int32_t count)
{
    std::lock_guard<std::recursive_mutex> lock(mutex);
    if (count == recChannels)
        return;
    recChannels = count;
    RebuildResampler();
}

void MicBlockQueue::ResetFormats()
{
    std::lock_guard<std::recursive_mutex> lock(mutex);
    recSamplerate = recChannels = playSamplerate = playChannels = 0;
}

void MicBlockQueue::RebuildResampler()
{
    // The first setter called finds the other value still 0 and leaves; the second one builds the
    // converter.
    if (recSamplerate == 0 || recChannels == 0)
        return;
    resampler.reset(new AudioResample());
    // A hundredth of the rate is 10 ms, such as 441 frames at 44,100 Hz.
    if (resampler->Init(recChannels, recSamplerate, recSamplerate / 100, 2, 48000) != 0)
        resampler.reset();
}

void MicBlockQueue::PushBlock(const uint8_t* pcm, uint32_t frames)
{
    std::lock_guard<std::recursive_mutex> lock(mutex);
    if (!resampler)
        return;
    int out = 0;
    const int inBytes = static_cast<int>(frames) * recChannels * 2;
    if (resampler->Convert(pcm, inBytes, convBuffer.data(), &out) < 0
        || static_cast<size_t>(out) > convBuffer.size()) {
        LOG_ERROR("microphone block of %u frames not converted; dropped", frames);
        return;
    }
    // PcmBuf copies the bytes, so convBuffer is free for the next block.
    blocks.push_back(std::make_shared<PcmBuf>(2, 48000, convBuffer.data(), out));
    while (blocks.size() > kMaxBlocks)
        blocks.pop_front();
}

int32_t MicBlockQueue::PopBlock(uint8_t* dst)
{
    std::lock_guard<std::recursive_mutex> lock(mutex);
    if (blocks.empty())
        return 0;
    std::shared_ptr<PcmBuf> block = blocks.front();
    blocks.pop_front();
    // No size is passed: dst must hold the whole block, 1,920 bytes for 480 stereo frames.
    memcpy(dst, block->data, static_cast<size_t>(block->size));
    return block->size;
}

size_t MicBlockQueue::Blocks()
{
    std::lock_guard<std::recursive_mutex> lock(mutex);
    return blocks.size();
}

int32_t MicBlockQueue::RecordingSamplerate()
{
    std::lock_guard<std::recursive_mutex> lock(mutex);
    return recSamplerate;
}

int32_t MicBlockQueue::RecordingChannels()
{
    std::lock_guard<std::recursive_mutex> lock(mutex);
    return recChannels;
}
