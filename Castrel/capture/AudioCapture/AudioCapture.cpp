/*
 * Collects sound card and microphone blocks on a timer, mixes them and queues the result for Read.
 * Init opens the sources and registers the timer task last; OnTimer then takes one block from each
 * source per tick. Stop removes the task before it releases the sources, but leaves the queue, so
 * what is still in it can be read afterwards.
 */
#include "AudioCapture.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <thread>

#include "AudioDeviceWindowsCore.h"
#include "CTimeTaskManager.h"
#include "MicBlockQueue.h"
#include "PcmByteQueue.h"
#include "RtcSoundCardCapture.h"

AudioCapture::AudioCapture() = default;

AudioCapture::~AudioCapture()
{
    Stop();
}

bool AudioCapture::Init(bool enableMic, bool enableSoundCard)
{
    // A second Init keeps the running sources and ignores its arguments.
    if (initialized)
        return true;
    // Created even when the sound card is disabled; only Start depends on the flag, and OnTimer
    // reads from it either way.
    soundCard.reset(new webrtc::RtcSoundCardCapture(-1, samplerate, channels));
    micBlock.assign(kQueueBytes, 0);
    cardBlock.assign(kQueueBytes, 0);
    mixBlock.assign(kQueueBytes, 0);

    if (enableMic) {
        fprintf(stderr, "captrue mic \n");
        std::thread setup([this] {
            std::unique_ptr<AudioDeviceWindowsCore> device(new AudioDeviceWindowsCore());
            device->Init();
            device->SelectCaptureDevice(0);
            std::unique_ptr<MicBlockQueue> blocks(new MicBlockQueue(192000));
            // The device gets a plain pointer, so the queue has to outlive it.
            device->AttachBuffer(blocks.get());
            bool available = false;
            device->IsCaptureAvailable(available);
            // Needed again because IsCaptureAvailable undoes its own preparation.
            device->InitCapture();
            device->IsCapturePrepared();
            device->StartCapture();
            device->IsCapturing();
            micQueue = std::move(blocks);
            micDevice = std::move(device);
        });
        // Joining here means micQueue and micDevice are set before the timer can use them.
        setup.join();
    }

    queue.reset(new PcmByteQueue(kQueueBytes));

    if (enableSoundCard && !soundCard->Start(1000)) {
        // initialized is still false, so Stop would do nothing; the microphone has to be released
        // here.
        ReleaseSources();
        return false;
    }
    taskId = CTimeTaskManager::Instance().AddTask(this);
    initialized = true;
    return true;
}

void AudioCapture::ReleaseSources()
{
    // The device goes first: its thread may still push into micQueue until it has stopped.
    if (micDevice) {
        micDevice->StopCapture();
        micDevice.reset();
        micQueue.reset();
    }
    if (soundCard) {
        soundCard->Stop();
        soundCard.reset();
    }
}

void AudioCapture::Stop()
{
    if (!initialized)
        return;
    CTimeTaskManager::Instance().RemoveTask(taskId);
    ReleaseSources();
    initialized = false;
}

void AudioCapture::Mix(const int16_t* card, const int16_t* mic, int16_t* out, int samples)
{
    // The gain starts afresh with each call. Two samples of 30000 sum to 60000 and are written as
    // 32767; g drops to 0.546 and recovers to about 0.560, so a following sum of 20000 comes out
    // as 11206.
    double g = 1.0;
    for (int i = 0; i < samples; ++i) {
        const int v = static_cast<int>((static_cast<double>(card[i]) + mic[i]) * g);
        if (v > 32767) {
            out[i] = 32767;
            g = 32767.0 / v;
        } else if (v < -32768) {
            out[i] = -32768;
            g = -32768.0 / v;
        } else {
            out[i] = static_cast<int16_t>(v);
        }
        if (g < 1.0)
            g += (1.0 - g) * 0.03125;
    }
}

void AudioCapture::OnTimer(int)
{
    int32_t frames = 0, count = 0;
    if (soundCard && soundCard->Read(cardBlock.data(), frames, count) != 0)
        frames = count = 0;
    // Two bytes per sample: 480 stereo frames make 1920 bytes.
    const uint32_t cardBytes = static_cast<uint32_t>(frames) * static_cast<uint32_t>(count) * 2;
    if (!micDevice) {
        if (frames != 0 && count != 0)
            queue->Write(cardBlock.data(), cardBytes);
        return;
    }
    const int32_t micBytes = micQueue ? micQueue->PopBlock(micBlock.data()) : 0;
    if (micBytes <= 0) {
        if (frames > 0)
            queue->Write(cardBlock.data(), cardBytes);
        return;
    }
    if (frames == 0) {
        queue->Write(micBlock.data(), static_cast<uint32_t>(micBytes));
        return;
    }
    // A converted microphone block can be a few frames short of the card's.
    const int samples = MixBlocks(reinterpret_cast<const int16_t*>(cardBlock.data()), frames * count,
                                  reinterpret_cast<const int16_t*>(micBlock.data()), micBytes / 2,
                                  reinterpret_cast<int16_t*>(mixBlock.data()));
    queue->Write(mixBlock.data(), static_cast<uint32_t>(samples) * 2);
}

int AudioCapture::MixBlocks(const int16_t* card, int cardSamples, const int16_t* mic, int micSamples,
                            int16_t* out)
{
    // With 960 card and 950 microphone samples, 950 are mixed, the card's last 10 are copied and
    // 960 is returned.
    const int common = std::min(cardSamples, micSamples);
    Mix(card, mic, out, common);
    const int16_t* longer = micSamples > cardSamples ? mic : card;
    const int total = std::max(cardSamples, micSamples);
    std::copy(longer + common, longer + total, out + common);
    return total;
}

int32_t AudioCapture::GetSamples()
{
    if (!queue)
        return 0;
    // Counts frames, not single samples: 1920 bytes are 960 samples, or 480 stereo frames.
    return static_cast<int32_t>(queue->Size() * 8 / static_cast<uint32_t>(bitsPerSample)
                                / static_cast<uint32_t>(channels));
}

int32_t AudioCapture::Read(uint8_t* data, uint32_t frames)
{
    if (!queue || GetSamples() < 1)
        return -1;
    // All or nothing: too few frames give 0 and leave the queue as it was, while -1 means there is
    // not even one frame.
    if (static_cast<uint32_t>(GetSamples()) < frames)
        return 0;
    const uint32_t bytes = frames * static_cast<uint32_t>(bitsPerSample) / 8 * static_cast<uint32_t>(channels);
    std::lock_guard<std::mutex> lock(queue->Mutex());
    // The size is checked again because the first check ran before this lock was taken.
    if (queue->SizeLocked() < bytes)
        return 0;
    memcpy(data, queue->Front(), bytes);
    queue->Consume(bytes);
    return static_cast<int32_t>(frames);
}
