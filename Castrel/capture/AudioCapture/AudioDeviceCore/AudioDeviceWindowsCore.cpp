/*
 * Records one PulseAudio source and hands it on as 10 ms blocks of 16-bit PCM to the attached
 * MicBlockQueue. Init opens a control connection for device lists, volume and mute; after a source
 * is selected, InitCapture fixes the format and StartCapture runs a thread with a connection of
 * its own. stateMutex guards the settings and the control connection, while threadMutex and
 * threadCv guard threadState: 1 running, -1 failed to start, 2 ended. StopCapture also drops the
 * preparation, so each new start needs InitCapture first. Playback devices can be listed and
 * selected, but playback cannot be started.
 */
#include "AudioDeviceWindowsCore.h"

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <chrono>
#include <cstring>

#include "Logger.h"
#include "MicBlockQueue.h"
#include "PulseLoop.h"
#include "ThreadPriority.h"

namespace {
using Clock = std::chrono::steady_clock;
constexpr int kServerTimeoutMs = 1000;
constexpr int kStartWaitMs = 1000;
constexpr int kStopWaitMs = 2000;
constexpr int kSilenceLimitMs = 500;
constexpr uint16_t kDefaultIndex = 0xFFFF;  // index -1: the default device
const char* const kUnknown = "<Device not available>";

void copyName(char out[128], const std::string& text)
{
    const std::string& s = text.empty() ? std::string(kUnknown) : text;
    strncpy(out, s.c_str(), 127);
    // strncpy writes no terminator when the text has 127 bytes or more, so longer names are cut
    // and closed here.
    out[127] = '\0';
}

uint32_t toLevel(pa_volume_t v)
{
    // Adding half of PA_VOLUME_NORM rounds to the nearest level: half volume, 32768 of 65536,
    // gives 128. A source amplified above the norm gives more than 255.
    return static_cast<uint32_t>((static_cast<uint64_t>(v) * 255 + PA_VOLUME_NORM / 2) / PA_VOLUME_NORM);
}
}  // namespace

AudioDeviceWindowsCore::AudioDeviceWindowsCore() = default;

AudioDeviceWindowsCore::~AudioDeviceWindowsCore()
{
    // The capture thread works on this object's members, so it has to be joined before they are
    // destroyed.
    StopCapture();
    Terminate();
}

int32_t AudioDeviceWindowsCore::LayerType(int32_t& out) const
{
    out = 2;
    return 0;
}

int32_t AudioDeviceWindowsCore::Init()
{
    std::lock_guard<std::recursive_mutex> lock(stateMutex);
    if (initialized)
        return 0;
    recWarning = recError = false;
    control.reset(new PulseLoop("Castrel microphone"));
    if (!control->Connect(kServerTimeoutMs)) {
        // Dropping the failed connection keeps the rule the other methods test: a non-null control
        // has been connected.
        control.reset();
        return -1;
    }
    // Walk the devices once, as the device list would be read on start-up.
    control->Sinks();
    control->Sources();
    initialized = true;
    return 0;
}

int32_t AudioDeviceWindowsCore::Terminate()
{
    std::lock_guard<std::recursive_mutex> lock(stateMutex);
    if (!initialized)
        return 0;
    initialized = false;
    recording = false;
    control.reset();
    return 0;
}

bool AudioDeviceWindowsCore::IsInitialized() const
{
    std::lock_guard<std::recursive_mutex> lock(stateMutex);
    return initialized;
}

std::vector<AudioDeviceWindowsCore::Endpoint> AudioDeviceWindowsCore::CaptureEndpoints()
{
    std::vector<Endpoint> out;
    if (!control)
        return out;
    // Sources that monitor a sink carry what the machine plays, not a microphone. They are
    // skipped, so capture indexes count the remaining sources only.
    for (const PulseLoop::Device& d : control->Sources())
        if (d.monitorOf == PA_INVALID_INDEX)
            out.push_back(Endpoint{d.index, d.name, d.description});
    return out;
}

std::vector<AudioDeviceWindowsCore::Endpoint> AudioDeviceWindowsCore::RenderEndpoints()
{
    std::vector<Endpoint> out;
    if (!control)
        return out;
    for (const PulseLoop::Device& d : control->Sinks())
        out.push_back(Endpoint{d.index, d.name, d.description});
    return out;
}

int16_t AudioDeviceWindowsCore::RenderDeviceCount()
{
    std::lock_guard<std::recursive_mutex> lock(stateMutex);
    // -1 means there is no connection, unlike 0, which means the list is empty.
    return control ? static_cast<int16_t>(RenderEndpoints().size()) : -1;
}

int16_t AudioDeviceWindowsCore::CaptureDeviceCount()
{
    std::lock_guard<std::recursive_mutex> lock(stateMutex);
    return control ? static_cast<int16_t>(CaptureEndpoints().size()) : -1;
}

int32_t AudioDeviceWindowsCore::RenderDeviceName(uint16_t index, char name[128], char id[128])
{
    return DeviceName(false, index, name, id);
}

int32_t AudioDeviceWindowsCore::CaptureDeviceName(uint16_t index, char name[128], char id[128])
{
    return DeviceName(true, index, name, id);
}

int32_t AudioDeviceWindowsCore::DeviceName(bool capture, uint16_t index, char name[128], char id[128])
{
    std::lock_guard<std::recursive_mutex> lock(stateMutex);
    if (!control)
        return -1;
    PulseLoop::Device d;
    if (index == kDefaultIndex) {
        const bool found = capture ? control->SourceByName("@DEFAULT_SOURCE@", &d)
                                   : control->SinkByName("@DEFAULT_SINK@", &d);
        if (!found)
            return -1;
    } else {
        // The list is read anew on each call, so an index may mean another device once one has
        // been plugged in or removed.
        const std::vector<Endpoint> list = capture ? CaptureEndpoints() : RenderEndpoints();
        if (index >= list.size())
            return -1;
        d.name = list[index].name;
        d.description = list[index].description;
    }
    // The readable description goes to name and the server's own device name to id; both buffers
    // must hold 128 bytes.
    copyName(name, d.description);
    copyName(id, d.name);
    return 0;
}

int32_t AudioDeviceWindowsCore::SelectDefaultRenderDevice(int32_t kind)
{
    std::lock_guard<std::recursive_mutex> lock(stateMutex);
    outputDeviceIndex = kind;
    usingOutputDeviceIndex = false;
    return 0;
}

int32_t AudioDeviceWindowsCore::SelectRenderDevice(uint16_t index)
{
    std::lock_guard<std::recursive_mutex> lock(stateMutex);
    if (!control || index >= RenderEndpoints().size())
        return -1;
    outputDeviceIndex = index;
    usingOutputDeviceIndex = true;
    return 0;
}

int32_t AudioDeviceWindowsCore::SelectDefaultCaptureDevice(int32_t kind)
{
    std::lock_guard<std::recursive_mutex> lock(stateMutex);
    // The choice is locked once capture is prepared, because InitCapture has already taken the
    // source's name and format.
    if (recIsInitialized)
        return -1;
    inputDeviceIndex = kind;
    usingInputDeviceIndex = false;
    return 0;
}

int32_t AudioDeviceWindowsCore::SelectCaptureDevice(uint16_t index)
{
    std::lock_guard<std::recursive_mutex> lock(stateMutex);
    // Needs Init first; an index equal to the number of devices is already out of range.
    if (recIsInitialized || !control || index >= CaptureEndpoints().size())
        return -1;
    inputDeviceIndex = index;
    usingInputDeviceIndex = true;
    return 0;
}

// Resolves the selection at the moment of the call, so a changed default source is picked up the
// next time. Takes no lock itself; its callers hold stateMutex.
bool AudioDeviceWindowsCore::SelectedSource(std::string* name, uint32_t* index)
{
    if (!control || inputDeviceIndex == -1)
        return false;
    if (usingInputDeviceIndex) {
        const std::vector<Endpoint> list = CaptureEndpoints();
        if (static_cast<size_t>(inputDeviceIndex) >= list.size())
            return false;
        *name = list[static_cast<size_t>(inputDeviceIndex)].name;
        *index = list[static_cast<size_t>(inputDeviceIndex)].index;
        return true;
    }
    PulseLoop::Device d;
    if (!control->SourceByName("@DEFAULT_SOURCE@", &d))
        return false;
    *name = d.name;
    *index = d.index;
    return true;
}

bool AudioDeviceWindowsCore::SelectedSourceInfo(PulseLoop::Device* out)
{
    std::string name;
    uint32_t index;
    // The second lookup, by name, brings the volume, mute state and channel count that
    // SelectedSource leaves out.
    return SelectedSource(&name, &index) && control->SourceByName(name, out);
}

int32_t AudioDeviceWindowsCore::IsRenderAvailable(bool& out)
{
    out = InitRender() == 0;
    return 0;
}

int32_t AudioDeviceWindowsCore::InitRender()
{
    // Nothing in this system plays sound through the layer.
    return -1;
}

bool AudioDeviceWindowsCore::IsRenderPrepared() const { return false; }
int32_t AudioDeviceWindowsCore::StartRender() { return -1; }
int32_t AudioDeviceWindowsCore::StopRender() { return 0; }
bool AudioDeviceWindowsCore::IsRendering() const { return false; }

// Tests by really preparing a capture and then undoing it. Call it before InitCapture, not after:
// StopCapture drops an existing preparation and ends a running recording as well.
int32_t AudioDeviceWindowsCore::IsCaptureAvailable(bool& out)
{
    out = InitCapture() != -1;
    StopCapture();
    return 0;
}

int32_t AudioDeviceWindowsCore::InitCapture()
{
    std::lock_guard<std::recursive_mutex> lock(stateMutex);
    if (recording)
        return -1;
    // Already prepared: the earlier format and source stay in force.
    if (recIsInitialized)
        return 0;
    std::string name;
    uint32_t index = 0;
    if (!SelectedSource(&name, &index))
        return -1;
    PulseLoop::Device source;
    if (!control->SourceByName(name, &source))
        return -1;
    // The server converts any format, so a candidate counts as supported
    // only when it is the source's own format.
    static const int kRates[] = {48000, 44100, 16000, 96000, 32000, 8000};
    int rate = 0, channels = 0;
    // Both rate and channel count must equal the source's own. A 44,100 Hz stereo source is
    // recorded as it is when stereo is among the candidates; one at 22,050 Hz matches nothing.
    for (int r : kRates) {
        for (int c : recChannelsPrio) {
            if (static_cast<uint32_t>(r) == source.rate && c == source.channels) {
                rate = r;
                channels = c;
                break;
            }
        }
        // The inner break leaves only the channel loop, so a found rate has to end this one too.
        if (rate)
            break;
    }
    if (!rate) {
        // No candidate: record 48,000 Hz stereo and let the server convert.
        rate = 48000;
        channels = 2;
    }
    recSampleRate = rate;
    recChannels = channels;
    // Frames in 10 ms: 480 at 48,000 Hz and 441 at 44,100 Hz. With 4 bytes per stereo frame a
    // block is 1920 or 1764 bytes.
    recBlockSize = rate / 100;
    recFrameSize = channels * 2;
    // Kept by name, so the thread opens this source even if the device indexes shift before it
    // starts.
    captureSource = name;
    // The queue learns the format here, before the thread can push its first block.
    if (queue) {
        queue->SetRecordingSamplerate(recSampleRate);
        queue->SetRecordingChannels(recChannels);
    }
    recIsInitialized = true;
    return 0;
}

bool AudioDeviceWindowsCore::IsCapturePrepared() const
{
    std::lock_guard<std::recursive_mutex> lock(stateMutex);
    return recIsInitialized;
}

int32_t AudioDeviceWindowsCore::StartCapture()
{
    {
        std::lock_guard<std::recursive_mutex> lock(stateMutex);
        if (!recIsInitialized)
            return -1;
        // A thread that ended by itself, after an error for instance, stays joinable until
        // StopCapture, so a new start has to be preceded by that call.
        if (captureThread.joinable() || recording)
            return 0;
        {
            std::lock_guard<std::mutex> t(threadMutex);
            // Cleared before the thread exists, or the wait below would see the 2 left by the
            // previous run and return at once.
            threadState = 0;
        }
        shutdown = false;
        captureThread = std::thread(&AudioDeviceWindowsCore::CaptureThread, this);
    }
    bool started;
    {
        // stateMutex is released by now. The new thread needs it to copy its settings, so holding
        // it here would block the thread until the wait ran out.
        std::unique_lock<std::mutex> t(threadMutex);
        threadCv.wait_for(t, std::chrono::milliseconds(kStartWaitMs), [this] { return threadState != 0; });
        started = threadState == 1;
    }
    if (started) {
        recording = true;
        return 0;
    }
    // Reached on a failed start or a timeout. The thread is not joined here; StopCapture does
    // that.
    return -1;
}

int32_t AudioDeviceWindowsCore::StopCapture()
{
    {
        std::lock_guard<std::recursive_mutex> lock(stateMutex);
        if (!recIsInitialized && !captureThread.joinable())
            return 0;
        // Prepared but never started: there is no thread to wait for, only flags to clear.
        if (!captureThread.joinable()) {
            recIsInitialized = false;
            recording = false;
            return 0;
        }
    }
    // Set after stateMutex has been released. The thread locks it on every pass, so joining while
    // holding it could deadlock.
    shutdown = true;
    bool ended;
    {
        // The thread clears captureLoop under this same mutex before its loop object is destroyed,
        // so Wakeup cannot reach a dead loop.
        std::unique_lock<std::mutex> t(threadMutex);
        if (captureLoop)
            captureLoop->Wakeup();
        ended = threadCv.wait_for(t, std::chrono::milliseconds(kStopWaitMs), [this] { return threadState == 2; });
    }
    // The thread's own waits are bounded, so the join ends even past the limit.
    captureThread.join();
    std::lock_guard<std::recursive_mutex> lock(stateMutex);
    // Cleared only after the join; earlier, a thread still in its loop could miss the request and
    // go on recording.
    shutdown = false;
    recIsInitialized = false;
    recording = false;
    captureDelayMs = 0;
    // -1 reports that the end took longer than the limit, although the thread has been joined by
    // now.
    return ended ? 0 : -1;
}

bool AudioDeviceWindowsCore::IsCapturing() const { return recording; }

void AudioDeviceWindowsCore::CaptureThread()
{
    RaiseAudioThreadPriority();
    capturedFrames = 0;
    PulseLoop pulse("Castrel microphone capture");
    {
        std::lock_guard<std::mutex> t(threadMutex);
        // Published so that StopCapture can wake the loop out of its wait; the object lives on
        // this thread's stack.
        captureLoop = &pulse;
    }
    pa_stream* stream = nullptr;
    bool error = false;
    int frameSize, blockFrames;
    std::string sourceName;
    pa_sample_spec spec;
    {
        // The thread works on copies from here on, so its block size stays constant for the whole
        // run.
        std::lock_guard<std::recursive_mutex> lock(stateMutex);
        frameSize = recFrameSize;
        blockFrames = recBlockSize;
        sourceName = captureSource;
        spec.format = PA_SAMPLE_S16LE;
        spec.rate = static_cast<uint32_t>(recSampleRate);
        spec.channels = static_cast<uint8_t>(recChannels);
    }
    const size_t blockBytes = static_cast<size_t>(blockFrames) * static_cast<size_t>(frameSize);
    bool ready = false;
    if (pulse.Connect(kServerTimeoutMs)) {
        // Any channel count: the default map for the first six, aux beyond.
        pa_channel_map map;
        pa_channel_map_init_extend(&map, spec.channels, PA_CHANNEL_MAP_DEFAULT);
        stream = pa_stream_new(pulse.Context(), "Castrel microphone", &spec, &map);
        if (stream) {
            pa_buffer_attr attr;
            // The value -1 leaves a setting to the server. tlength, prebuf and minreq concern
            // playback only.
            attr.maxlength = attr.tlength = attr.prebuf = attr.minreq = static_cast<uint32_t>(-1);
            // Asks for fragments of one block, so data arrives about every 10 ms instead of in
            // large, late portions.
            attr.fragsize = static_cast<uint32_t>(blockBytes);
            if (pa_stream_connect_record(stream, sourceName.c_str(), &attr, PA_STREAM_ADJUST_LATENCY) == 0) {
                // Ends when the stream is ready, has failed or a stop is requested, and at the
                // latest after kStartWaitMs.
                pulse.RunUntil([&] {
                    const pa_stream_state_t s = pa_stream_get_state(stream);
                    return s == PA_STREAM_READY || !PA_STREAM_IS_GOOD(s) || shutdown;
                }, kStartWaitMs);
                ready = pa_stream_get_state(stream) == PA_STREAM_READY;
            }
        }
    }
    {
        std::lock_guard<std::mutex> t(threadMutex);
        // This releases StartCapture from its wait. After -1 the recording loop is skipped and the
        // thread goes straight to the cleanup.
        threadState = ready ? 1 : -1;
    }
    threadCv.notify_all();

    if (ready) {
        std::vector<uint8_t> sync;
        // Room for four blocks, which spares reallocations while leftovers and new fragments are
        // joined.
        sync.reserve(blockBytes * 4);
        auto lastData = Clock::now();
        const auto quietMs = [&] {
            return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - lastData).count();
        };
        while (!shutdown) {
            // Waits for what is left of the silence limit plus 1 ms, so that a timeout lands
            // beyond the limit: after 200 quiet ms it waits up to 301.
            pulse.Iterate(static_cast<int>(std::max<int64_t>(0, kSilenceLimitMs - quietMs())) + 1);
            if (!PA_STREAM_IS_GOOD(pa_stream_get_state(stream))) {
                error = true;
                break;
            }
            std::unique_lock<std::recursive_mutex> lock(stateMutex);
            // pa_stream_readable_size returns the largest size_t on an error, which would
            // otherwise pass as a huge amount of data.
            while (pa_stream_readable_size(stream) > 0 && pa_stream_readable_size(stream) != static_cast<size_t>(-1)) {
                const void* data = nullptr;
                size_t bytes = 0;
                // Zero bytes mean that the buffer is empty, and then pa_stream_drop must not be
                // called.
                if (pa_stream_peek(stream, &data, &bytes) < 0 || bytes == 0)
                    break;
                lastData = Clock::now();
                const size_t at = sync.size();
                if (data)
                    sync.insert(sync.end(), static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + bytes);
                else
                    sync.resize(at + bytes, 0);  // a hole: silence of its length
                // Only now, after the copy: the peeked memory belongs to the stream and is no
                // longer valid once dropped.
                pa_stream_drop(stream);
                capturedFrames += bytes / static_cast<size_t>(frameSize);
            }
            size_t used = 0;
            // Fragments need not match the block size. With 2500 bytes and blocks of 1920, one
            // block is pushed and 580 bytes wait for the next pass.
            while (sync.size() - used >= blockBytes) {
                // Without a queue the blocks are still consumed, so sync does not grow. Pushing
                // under stateMutex keeps AttachBuffer from swapping the queue in the middle of a
                // push.
                if (queue)
                    queue->PushBlock(sync.data() + used, static_cast<uint32_t>(blockFrames));
                used += blockBytes;
            }
            sync.erase(sync.begin(), sync.begin() + static_cast<std::ptrdiff_t>(used));
            // The delay of the leftover in ms: 580 bytes are 145 stereo frames, and 145 * 10 / 480
            // gives 3.
            captureDelayMs = static_cast<uint16_t>(sync.size() / static_cast<size_t>(frameSize) * 10
                                                   / static_cast<size_t>(blockFrames));
            // Released before the next wait, so that volume, device and stop calls can get in
            // between passes.
            lock.unlock();
            // Judged after what was waiting has been read: a thread that was
            // itself starved of the processor finds the samples that came
            // meanwhile, and the microphone is not given up for it.
            if (quietMs() > kSilenceLimitMs) {
                LOG_ERROR("microphone delivered nothing for %d ms", kSilenceLimitMs);
                error = true;
                break;
            }
        }
    }
    if (stream) {
        // A stream that failed or never became ready has nothing to disconnect, but its reference
        // is still given back below.
        if (pa_stream_get_state(stream) == PA_STREAM_READY)
            pa_stream_disconnect(stream);
        pa_stream_unref(stream);
    }
    // Set for a broken stream or a silent source, not for a failed start, which StartCapture
    // reports by its result.
    if (error)
        recError = true;
    std::lock_guard<std::mutex> t(threadMutex);
    // Cleared while pulse still exists; it is destroyed only when this function returns, after the
    // lock is gone.
    captureLoop = nullptr;
    threadState = 2;
    threadCv.notify_all();
}

int32_t AudioDeviceWindowsCore::SetCaptureVolume(uint32_t level)
{
    if (level > 255)
        return -1;
    // The volume and mute calls take volumeMutex first and stateMutex second. Keep that order, as
    // the reverse in one place could deadlock.
    std::lock_guard<std::recursive_mutex> v(volumeMutex);
    std::lock_guard<std::recursive_mutex> lock(stateMutex);
    PulseLoop::Device d;
    if (!SelectedSourceInfo(&d))
        return -1;
    pa_cvolume volume;
    // Gives all channels the same volume: level 128 becomes 32896 of 65536, which CaptureVolume
    // reads back as 128.
    pa_cvolume_set(&volume, d.channels, static_cast<pa_volume_t>(static_cast<uint64_t>(level) * PA_VOLUME_NORM / 255));
    return control->Wait(pa_context_set_source_volume_by_name(control->Context(), d.name.c_str(), &volume, nullptr, nullptr),
                         kServerTimeoutMs) ? 0 : -1;
}

int32_t AudioDeviceWindowsCore::CaptureVolume(uint32_t& level)
{
    std::lock_guard<std::recursive_mutex> v(volumeMutex);
    std::lock_guard<std::recursive_mutex> lock(stateMutex);
    PulseLoop::Device d;
    if (!SelectedSourceInfo(&d))
        return -1;
    // Averaged over the channels: one at full volume and one at zero read as 128.
    level = toLevel(pa_cvolume_avg(&d.volume));
    return 0;
}

int32_t AudioDeviceWindowsCore::MaxCaptureVolume(uint32_t& level) const { level = 255; return 0; }
int32_t AudioDeviceWindowsCore::MinCaptureVolume(uint32_t& level) const { level = 0; return 0; }
int32_t AudioDeviceWindowsCore::CaptureVolumeStep(uint16_t& step) const { step = 1; return 0; }

int32_t AudioDeviceWindowsCore::SetCaptureMute(bool enable)
{
    std::lock_guard<std::recursive_mutex> v(volumeMutex);
    std::lock_guard<std::recursive_mutex> lock(stateMutex);
    std::string name;
    uint32_t index;
    // The name is enough to set the mute state, so the second lookup for the device's details is
    // left out.
    if (!SelectedSource(&name, &index))
        return -1;
    return control->Wait(pa_context_set_source_mute_by_name(control->Context(), name.c_str(), enable ? 1 : 0, nullptr, nullptr),
                         kServerTimeoutMs) ? 0 : -1;
}

int32_t AudioDeviceWindowsCore::CaptureMute(bool& out)
{
    std::lock_guard<std::recursive_mutex> v(volumeMutex);
    std::lock_guard<std::recursive_mutex> lock(stateMutex);
    PulseLoop::Device d;
    if (!SelectedSourceInfo(&d))
        return -1;
    out = d.mute;
    return 0;
}

int32_t AudioDeviceWindowsCore::IsStereoCaptureAvailable(bool& out) const { out = true; return 0; }

int32_t AudioDeviceWindowsCore::SetStereoCapture(bool enable)
{
    std::lock_guard<std::recursive_mutex> lock(stateMutex);
    // Changes the order in which InitCapture tries channel counts; a capture already prepared
    // keeps its format.
    recChannelsPrio[0] = enable ? 2 : 1;
    recChannelsPrio[1] = enable ? 1 : 2;
    return 0;
}

int32_t AudioDeviceWindowsCore::StereoCapture(bool& out) const
{
    std::lock_guard<std::recursive_mutex> lock(stateMutex);
    out = recChannelsPrio[0] == 2;
    return 0;
}

int32_t AudioDeviceWindowsCore::CaptureDelay(uint16_t& ms) const { ms = captureDelayMs; return 0; }
bool AudioDeviceWindowsCore::CaptureWarning() const { return recWarning; }
bool AudioDeviceWindowsCore::CaptureError() const { return recError; }
void AudioDeviceWindowsCore::ClearCaptureWarning() { recWarning = false; }
void AudioDeviceWindowsCore::ClearCaptureError() { recError = false; }

void AudioDeviceWindowsCore::AttachBuffer(MicBlockQueue* q)
{
    std::lock_guard<std::recursive_mutex> lock(stateMutex);
    // The queue is not owned: it must outlive the capture or be detached with null. Attach it
    // before InitCapture, which passes it the rate and channels.
    queue = q;
    if (queue)
        queue->ResetFormats();
}
