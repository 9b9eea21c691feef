/*
 * Records what a sound card plays by reading the monitor source of a PulseAudio sink, and queues
 * it as 10 ms blocks. Start launches Run and waits for Open's result; Run then ticks every 10 ms,
 * and TakePackets drains the stream. TakePacket cuts the bytes into exact blocks and Emit converts
 * them where needed and queues them for Read. The stream and the carried-over bytes belong to the
 * capture thread until it is joined, while blocks, converter and start state each have their own
 * mutex. An object serves one run: after Stop it cannot be started again.
 */
#include "RtcSoundCardCapture.h"

#include <pulse/pulseaudio.h>

#include <chrono>
#include <cstring>

#include "AudioResample.h"
#include "Logger.h"
#include "PulseLoop.h"
#include "ThreadPriority.h"
#include "WASAPINotify.h"

namespace webrtc {

namespace {
using Clock = std::chrono::steady_clock;
constexpr int kTickMs = 10;
// Empty ticks in a row after which the stream counts as paused (100 ms).
constexpr int kPauseTicks = 10;
// Applies to each server step, not to Open as a whole: with the default sink, five steps may take
// up to 1,000 ms each.
constexpr int kOpenTimeoutMs = 1000;

void debugOutput(const std::string& line)
{
    xop::Logger::Instance().Write(line);
}

void onSubscribe(pa_context*, pa_subscription_event_type_t type, uint32_t, void* data)
{
    // The type also carries the kind of change, so the facility bits are masked out first. Only a
    // flag is set because this runs inside the main loop's dispatch, where a blocking query would
    // re-enter the loop; Run acts on the flag at its next tick.
    if ((type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK) == PA_SUBSCRIPTION_EVENT_SERVER)
        *static_cast<bool*>(data) = true;
}
}  // namespace

RtcSoundCardCapture::RtcSoundCardCapture(int index, int rate, int count)
    : deviceIndex(index), outSamplerate(rate), outChannels(count)
{
}

RtcSoundCardCapture::~RtcSoundCardCapture()
{
    Stop();
}

int32_t RtcSoundCardCapture::Read(uint8_t* dst, int32_t& frames, int32_t& channels)
{
    std::unique_ptr<Block> block;
    {
        std::lock_guard<std::mutex> lock(queueMutex);
        if (blocks.empty()) {
            frames = 0;
            return -1;
        }
        // Ownership moves out under the lock, so the copy below does not hold up the capture
        // thread.
        block = std::move(blocks.front());
        blocks.pop_front();
    }
    // No size is passed: dst must have room for a full record of kBlockBytes.
    memcpy(dst, block->data, block->length);
    // Two bytes per sample: 1,920 bytes in stereo are 480 frames.
    frames = static_cast<int32_t>(block->length / 2 / block->channels);
    channels = static_cast<int32_t>(block->channels);
    return 0;
}

size_t RtcSoundCardCapture::QueuedBlocks()
{
    std::lock_guard<std::mutex> lock(queueMutex);
    return blocks.size();
}

bool RtcSoundCardCapture::Start(int timeoutMs)
{
    if (thread.joinable() || stopped)
        return false;
    thread = std::thread(&RtcSoundCardCapture::Run, this);
    bool started;
    {
        std::unique_lock<std::mutex> lock(startMutex);
        // The predicate covers a spurious wake-up as well as an Open that finished before this
        // wait began.
        startCv.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return startState != 0; });
        started = startState == 1;
    }
    // Reached on failure and on timeout alike. Stop joins the thread, so Start can take longer
    // than timeoutMs.
    if (!started)
        Stop();
    return started;
}

void RtcSoundCardCapture::Stop()
{
    // Set before the wake-up; otherwise the thread could wake, see no request and go back to
    // waiting.
    stopRequested = true;
    {
        std::lock_guard<std::mutex> lock(startMutex);
        // Run clears this pointer under the same lock before its PulseLoop is destroyed, so the
        // loop is alive here.
        if (loop)
            loop->Wakeup();
    }
    if (thread.joinable())
        thread.join();
    stopped = true;
    // The carried-over bytes have no lock; they may be touched here only because the thread has
    // ended.
    partial.clear();
    partialBytes = 0;
    std::lock_guard<std::mutex> lock(queueMutex);
    blocks.clear();
}

bool RtcSoundCardCapture::Open(PulseLoop& pulse)
{
    if (!pulse.Connect(kOpenTimeoutMs))
        return false;
    // Server events tell us when the default output changes.
    pa_context_set_subscribe_callback(pulse.Context(), onSubscribe, &defaultChanged);
    pulse.Wait(pa_context_subscribe(pulse.Context(), PA_SUBSCRIPTION_MASK_SERVER, nullptr, nullptr),
               kOpenTimeoutMs);

    PulseLoop::Device sink;
    // A negative index means the default sink. Others are positions in the sorted list, not
    // PulseAudio indexes: with sinks 3 and 7, position 1 is sink 7.
    if (deviceIndex < 0) {
        const std::string name = pulse.DefaultSinkName(kOpenTimeoutMs);
        if (name.empty() || !pulse.SinkByName(name, &sink, kOpenTimeoutMs)) {
            LOG_ERROR("no default sink");
            return false;
        }
    } else {
        const std::vector<PulseLoop::Device> sinks = pulse.Sinks(kOpenTimeoutMs);
        if (static_cast<size_t>(deviceIndex) >= sinks.size()) {
            LOG_ERROR("no sink %d", deviceIndex);
            return false;
        }
        sink = sinks[static_cast<size_t>(deviceIndex)];
    }
    deviceId = sink.name;
    if (sink.monitorSource.empty() || sink.rate == 0 || sink.channels == 0)
        return false;

    // Takes the sink's own rate and channel count and leaves conversion to Emit. The 16-bit format
    // is what the two bytes per sample in the later size sums rely on.
    pa_sample_spec spec;
    spec.format = PA_SAMPLE_S16LE;
    spec.rate = sink.rate;
    spec.channels = sink.channels;
    // Any channel count: the default map for the first six, aux beyond.
    pa_channel_map map;
    pa_channel_map_init_extend(&map, spec.channels, PA_CHANNEL_MAP_DEFAULT);
    stream = pa_stream_new(pulse.Context(), "Castrel sound card", &spec, &map);
    if (!stream)
        return false;
    pa_buffer_attr attr;
    attr.maxlength = static_cast<uint32_t>(-1);
    // The value -1 asks for the server's default; these three fields matter only to playback
    // streams.
    attr.tlength = attr.prebuf = attr.minreq = static_cast<uint32_t>(-1);
    // One tick of sound per fragment: 1,920 bytes at 48,000 Hz stereo.
    attr.fragsize = static_cast<uint32_t>(pa_usec_to_bytes(kTickMs * 1000, &spec));
    if (pa_stream_connect_record(stream, sink.monitorSource.c_str(), &attr, PA_STREAM_ADJUST_LATENCY) < 0)
        return false;
    // Testing stopRequested lets Stop cut this wait short with its Wakeup.
    pulse.RunUntil([this] {
        const pa_stream_state_t s = pa_stream_get_state(stream);
        return s == PA_STREAM_READY || !PA_STREAM_IS_GOOD(s) || stopRequested;
    }, kOpenTimeoutMs);
    if (pa_stream_get_state(stream) != PA_STREAM_READY) {
        LOG_ERROR("record stream on %s not ready", sink.monitorSource.c_str());
        return false;
    }
    mixSamplerate = static_cast<int>(sink.rate);
    mixChannels = sink.channels;
    return true;
}

void RtcSoundCardCapture::ReportDefaultChange(PulseLoop& pulse)
{
    // Cleared before the query, so an event arriving during it sets the flag again and is reported
    // at the next tick.
    defaultChanged = false;
    const std::string name = pulse.DefaultSinkName(kOpenTimeoutMs);
    if (notify)
        notify->OnDefaultDeviceChanged(WASAPINotify::Render, WASAPINotify::Console,
                                       name.empty() ? nullptr : name.c_str());
}

void RtcSoundCardCapture::Run()
{
    RaiseAudioThreadPriority();
    checkFormat = true;
    PulseLoop pulse("Castrel sound card");
    {
        std::lock_guard<std::mutex> lock(startMutex);
        // Published before Open, so a Stop during opening can already wake the loop.
        loop = &pulse;
    }
    notify = new WASAPINotify(this);
    notify->AddRef();
    const bool opened = Open(pulse);
    {
        std::lock_guard<std::mutex> lock(startMutex);
        startState = opened ? 1 : -1;
    }
    startCv.notify_all();

    if (opened) {
        auto next = Clock::now() + std::chrono::milliseconds(kTickMs);
        while (!stopRequested) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(next - Clock::now()).count();
            if (left > 0) {
                // May return early when an event arrives, so the time is worked out again; packets
                // are taken only on the tick.
                pulse.Iterate(static_cast<int>(left));
                continue;
            }
            next += std::chrono::milliseconds(kTickMs);
            // After a long delay the missed ticks are skipped, not replayed: with next at 100 and
            // the clock at 135, 110 is already past, so next becomes 145.
            if (next < Clock::now())
                next = Clock::now() + std::chrono::milliseconds(kTickMs);
            if (defaultChanged)
                ReportDefaultChange(pulse);
            if (!PA_STREAM_IS_GOOD(pa_stream_get_state(stream))
                || !PA_CONTEXT_IS_GOOD(pa_context_get_state(pulse.Context()))) {
                debugOutput("capture GetNextPacketSize error \n");
                break;
            }
            TakePackets();
        }
    }

    if (stream) {
        // A failed or unfinished stream is not connected, so it is only unreferenced. Either way
        // this happens before the PulseLoop, and with it the context, goes away.
        if (pa_stream_get_state(stream) == PA_STREAM_READY) {
            pa_stream_disconnect(stream);
            debugOutput("capture stop\n");
        }
        pa_stream_unref(stream);
        stream = nullptr;
    }
    if (pulse.Context())
        pa_context_set_subscribe_callback(pulse.Context(), nullptr, nullptr);
    notify->Release();
    notify = nullptr;
    std::lock_guard<std::mutex> lock(startMutex);
    loop = nullptr;
}

void RtcSoundCardCapture::TakePackets()
{
    // Every packet waiting is taken: the server's fragments need not be 10 ms.
    bool any = false;
    for (;;) {
        const size_t readable = pa_stream_readable_size(stream);
        if (readable == 0 || readable == static_cast<size_t>(-1))
            break;
        const void* data = nullptr;
        size_t bytes = 0;
        // Zero bytes means an empty buffer, for which pa_stream_drop must not be called.
        if (pa_stream_peek(stream, &data, &bytes) < 0 || bytes == 0)
            break;
        any = true;
        if (!data) {
            // A hole: silence of the hole's length.
            const size_t frames = bytes / static_cast<size_t>(mixChannels * 2);
            debugOutput("------slient capture frames size: " + std::to_string(frames) + " \n");
            // Filling the gap keeps later sound at its proper time instead of moving it forward.
            std::vector<uint8_t> zeros(bytes, 0);
            TakePacket(zeros.data(), bytes);
        } else {
            TakePacket(static_cast<const uint8_t*>(data), bytes);
        }
        // Peek returns the same fragment until it is dropped, and its data is invalid afterwards,
        // so TakePacket has to copy what it keeps.
        pa_stream_drop(stream);
    }
    if (any) {
        emptyTicks = 0;
        return;
    }
    // Only a stream that has paused loses its carried-over frames: a server
    // a busy machine runs late for a tick or two sends the rest of the same
    // sound after them, and dropping them would cut a piece out of it.
    if (++emptyTicks >= kPauseTicks) {
        // An empty buffer no longer matches blockBytes, so the next packet that needs it sets it
        // up afresh.
        partial.clear();
        partialBytes = 0;
        blockFrames = 0;
    }
}

void RtcSoundCardCapture::TakePacket(const uint8_t* data, size_t bytes)
{
    if (checkFormat) {
        std::lock_guard<std::mutex> lock(convMutex);
        // Checked once, on the first packet. With equal formats no converter is made and Emit
        // copies the block as it is.
        if (mixChannels != outChannels || mixSamplerate != outSamplerate) {
            resampler.reset(new AudioResample());
            if (resampler->Init(mixChannels, mixSamplerate, mixSamplerate / 100, outChannels,
                                outSamplerate) != 0) {
                LOG_ERROR("no converter for %d Hz, %d channels", mixSamplerate, mixChannels);
                resampler.reset();
            }
        }
        checkFormat = false;
    }
    const size_t frameBytes = static_cast<size_t>(mixChannels) * 2;
    // At 44,100 Hz stereo this is 441 frames of 4 bytes, 1,764 in all.
    const size_t blockBytes = static_cast<size_t>(mixSamplerate / 100) * frameBytes;
    if (bytes == 0 || blockBytes == 0)
        return;
    // Skips the copy, but only when nothing is carried over; otherwise this packet would overtake
    // older bytes.
    if (bytes == blockBytes && partialBytes == 0) {
        Emit(data);
        return;
    }
    if (partial.size() != blockBytes) {
        partial.assign(blockBytes, 0);
        partialBytes = 0;
        blockFrames = mixSamplerate / 100;
    }
    size_t used = 0;
    // With 1,920-byte blocks, 1,000 bytes carried over and a packet of 3,000, the first round
    // takes 920 and the second 1,920; the remaining 160 are kept below.
    while (partialBytes + (bytes - used) >= blockBytes) {
        const size_t take = blockBytes - partialBytes;
        memcpy(partial.data() + partialBytes, data + used, take);
        used += take;
        Emit(partial.data());
        partialBytes = 0;
    }
    // The loop leaves less than one block in total, so the remainder fits.
    memcpy(partial.data() + partialBytes, data + used, bytes - used);
    partialBytes += bytes - used;
}

void RtcSoundCardCapture::Emit(const uint8_t* block)
{
    const int blockBytes = mixSamplerate / 100 * mixChannels * 2;
    std::unique_ptr<Block> queued(new Block);
    {
        std::lock_guard<std::mutex> lock(convMutex);
        if (resampler) {
            // Room for any converter output; what exceeds a record is dropped.
            uint8_t converted[4 * kBlockBytes];
            int out = 0;
            // Convert is not told the buffer's size, so the possible output is checked before it
            // runs.
            if (resampler->OutCapacityFrames() * resampler->OutChannels() * 2 > 2 * kBlockBytes) {
                LOG_ERROR("converted block too large for a record; dropped");
                return;
            }
            // The buffer is larger than a record, so the actual output is checked again before it
            // is copied into one.
            if (resampler->Convert(block, blockBytes, converted, &out) < 0 || out > kBlockBytes) {
                LOG_ERROR("sound card block of %d bytes not converted; dropped", out);
                return;
            }
            memcpy(queued->data, converted, static_cast<size_t>(out));
            queued->length = static_cast<uint32_t>(out);
            queued->channels = static_cast<uint32_t>(outChannels);
        } else {
            if (blockBytes > kBlockBytes) {
                LOG_ERROR("sound card block of %d bytes exceeds a record; dropped", blockBytes);
                return;
            }
            memcpy(queued->data, block, static_cast<size_t>(blockBytes));
            queued->length = static_cast<uint32_t>(blockBytes);
            queued->channels = static_cast<uint32_t>(mixChannels);
        }
    }
    // convMutex is already released here, so the two locks are never held together and a reader
    // does not wait for a conversion.
    std::lock_guard<std::mutex> lock(queueMutex);
    // Makes room first, so the queue never exceeds kMaxBlocks; a slow reader loses the oldest
    // sound.
    while (blocks.size() > kMaxBlocks - 1)
        blocks.pop_front();
    blocks.push_back(std::move(queued));
}

}  // namespace webrtc
