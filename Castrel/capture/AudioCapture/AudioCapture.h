#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "CTimeTask.h"

class AudioDeviceWindowsCore;
class MicBlockQueue;
class PcmByteQueue;

namespace webrtc {
class RtcSoundCardCapture;
}

// The microphone and what the machine plays, mixed every 10 ms into one
// queue of interleaved 16-bit 48,000 Hz stereo PCM.
class AudioCapture : public CTimeTask
{
public:
    static constexpr uint32_t kQueueBytes = 204800;

    AudioCapture();
    ~AudioCapture() override;
    AudioCapture(const AudioCapture&) = delete;
    AudioCapture& operator=(const AudioCapture&) = delete;

    bool Init(bool enableMic, bool enableSoundCard);
    void Stop();
    void OnTimer(int id) override;

    int32_t GetChannels() const { return channels; }
    int32_t GetSamplerate() const { return samplerate; }
    int32_t GetBitsPerSample() const { return bitsPerSample; }
    int32_t GetSamples();
    int32_t Read(uint8_t* data, uint32_t frames);

    bool IsInitialized() const { return initialized; }
    int32_t TaskId() const { return taskId; }
    PcmByteQueue* Queue() { return queue.get(); }

    // Sums `samples` samples of the two blocks into `out`, clipping with a
    // gain that recovers toward 1.0 by 1/32 per sample.
    static void Mix(const int16_t* card, const int16_t* mic, int16_t* out, int samples);
    // Mixes the samples the two blocks share; the rest of the longer block
    // follows unmixed. Returns the samples written to `out`.
    static int MixBlocks(const int16_t* card, int cardSamples, const int16_t* mic, int micSamples,
                         int16_t* out);

private:
    void ReleaseSources();

    bool initialized = false;
    int32_t taskId = -1;
    int32_t channels = 2;
    int32_t samplerate = 48000;
    int32_t bitsPerSample = 16;
    std::unique_ptr<PcmByteQueue> queue;
    std::unique_ptr<AudioDeviceWindowsCore> micDevice;
    std::unique_ptr<MicBlockQueue> micQueue;
    std::unique_ptr<webrtc::RtcSoundCardCapture> soundCard;
    std::vector<uint8_t> micBlock;
    std::vector<uint8_t> cardBlock;
    std::vector<uint8_t> mixBlock;
};
