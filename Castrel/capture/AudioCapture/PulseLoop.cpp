/*
 * Wraps PulseAudio's asynchronous API in calls that block for a limited time. A query starts an
 * operation, and Wait drives the main loop through RunUntil and Iterate until the operation ends
 * or time runs out. Meanwhile the callbacks above copy the replies into a result on the caller's
 * stack. Connect must have succeeded first: without a ready context the queries return empty
 * lists, an empty name or false.
 */
#include "PulseLoop.h"

#include <algorithm>
#include <chrono>

#include "Logger.h"

namespace {
using Clock = std::chrono::steady_clock;

template <typename Info>
PulseLoop::Device deviceOf(const Info* i)
{
    PulseLoop::Device d;
    d.index = i->index;
    // PulseAudio's strings are valid only during the callback, so they are copied here.
    d.name = i->name ? i->name : "";
    d.description = i->description ? i->description : "";
    d.rate = i->sample_spec.rate;
    d.channels = i->sample_spec.channels;
    d.mute = i->mute != 0;
    d.volume = i->volume;
    d.suspended = i->state == decltype(i->state)(2);  // PA_SOURCE_SUSPENDED / PA_SINK_SUSPENDED
    return d;
}

struct ListResult
{
    std::vector<PulseLoop::Device> devices;
};

void onSource(pa_context*, const pa_source_info* i, int eol, void* data)
{
    // A non-zero eol marks the end of the list or an error, and carries no entry.
    if (eol || !i)
        return;
    PulseLoop::Device d = deviceOf(i);
    d.monitorOf = i->monitor_of_sink;
    static_cast<ListResult*>(data)->devices.push_back(d);
}

void onSink(pa_context*, const pa_sink_info* i, int eol, void* data)
{
    if (eol || !i)
        return;
    PulseLoop::Device d = deviceOf(i);
    d.monitorSource = i->monitor_source_name ? i->monitor_source_name : "";
    static_cast<ListResult*>(data)->devices.push_back(d);
}

void onServer(pa_context*, const pa_server_info* i, void* data)
{
    if (i && i->default_sink_name)
        *static_cast<std::string*>(data) = i->default_sink_name;
}

void sortByIndex(std::vector<PulseLoop::Device>& v)
{
    // Gives list positions a fixed meaning, since callers select a device by position.
    std::sort(v.begin(), v.end(), [](const PulseLoop::Device& a, const PulseLoop::Device& b) {
        return a.index < b.index;
    });
}
}  // namespace

PulseLoop::PulseLoop(const char* clientName)
{
    loop_ = pa_mainloop_new();
    if (loop_)
        context_ = pa_context_new(pa_mainloop_get_api(loop_), clientName);
}

PulseLoop::~PulseLoop()
{
    // The context uses the loop's API table, so it goes before the loop is freed.
    if (context_) {
        pa_context_disconnect(context_);
        pa_context_unref(context_);
    }
    if (loop_)
        pa_mainloop_free(loop_);
}

bool PulseLoop::Connect(int timeoutMs)
{
    if (!context_)
        return false;
    // With NOAUTOSPAWN a missing server makes the connection fail instead of starting a daemon.
    if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
        LOG_ERROR("PulseAudio connect: %s", pa_strerror(pa_context_errno(context_)));
        return false;
    }
    // The call above only begins the handshake; the loop must run until the context is ready or
    // has failed.
    RunUntil([this] {
        const pa_context_state_t s = pa_context_get_state(context_);
        return s == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(s);
    }, timeoutMs);
    if (!IsReady()) {
        LOG_ERROR("PulseAudio not ready: %s", pa_strerror(pa_context_errno(context_)));
        return false;
    }
    return true;
}

bool PulseLoop::IsReady() const
{
    return context_ && pa_context_get_state(context_) == PA_CONTEXT_READY;
}

void PulseLoop::Iterate(int timeoutMs)
{
    if (!loop_)
        return;
    // The timeout is in microseconds: 20 ms becomes 20,000. A negative value is turned into 0,
    // since PulseAudio would take it as waiting without limit.
    if (pa_mainloop_prepare(loop_, timeoutMs < 0 ? 0 : timeoutMs * 1000) < 0)
        return;
    if (pa_mainloop_poll(loop_) < 0)
        return;
    pa_mainloop_dispatch(loop_);
}

bool PulseLoop::RunUntil(const std::function<bool()>& done, int timeoutMs)
{
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    // The condition is tested before the clock, so one that already holds succeeds even with a
    // timeout of 0.
    while (!done()) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0)
            return false;
        // A Wakeup ends only this pass; done() is then tested again, so a caller that wants to
        // leave early must make done() notice.
        Iterate(static_cast<int>(left));
    }
    return true;
}

void PulseLoop::Wakeup()
{
    if (loop_)
        pa_mainloop_wakeup(loop_);
}

bool PulseLoop::Wait(pa_operation* op, int timeoutMs)
{
    if (!op)
        return false;
    const bool ok = RunUntil([op] { return pa_operation_get_state(op) != PA_OPERATION_RUNNING; },
                             timeoutMs);
    // Cancelling keeps a late reply from writing into the caller's result, which is a local
    // variable gone by then.
    if (!ok)
        pa_operation_cancel(op);
    pa_operation_unref(op);
    return ok;
}

std::vector<PulseLoop::Device> PulseLoop::Sources(int timeoutMs)
{
    ListResult r;
    if (IsReady())
        Wait(pa_context_get_source_info_list(context_, onSource, &r), timeoutMs);
    // A timeout is not reported: whatever entries arrived are sorted and returned.
    sortByIndex(r.devices);
    return r.devices;
}

std::vector<PulseLoop::Device> PulseLoop::Sinks(int timeoutMs)
{
    ListResult r;
    if (IsReady())
        Wait(pa_context_get_sink_info_list(context_, onSink, &r), timeoutMs);
    sortByIndex(r.devices);
    return r.devices;
}

bool PulseLoop::SourceByName(const std::string& name, Device* out, int timeoutMs)
{
    ListResult r;
    if (IsReady())
        Wait(pa_context_get_source_info_by_name(context_, name.c_str(), onSource, &r), timeoutMs);
    // On failure *out is left untouched.
    if (r.devices.empty())
        return false;
    *out = r.devices.front();
    return true;
}

bool PulseLoop::SinkByName(const std::string& name, Device* out, int timeoutMs)
{
    ListResult r;
    if (IsReady())
        Wait(pa_context_get_sink_info_by_name(context_, name.c_str(), onSink, &r), timeoutMs);
    if (r.devices.empty())
        return false;
    *out = r.devices.front();
    return true;
}

std::string PulseLoop::DefaultSinkName(int timeoutMs)
{
    std::string name;
    if (IsReady())
        Wait(pa_context_get_server_info(context_, onServer, &name), timeoutMs);
    // Empty when not connected, on a timeout, or when the server names no default.
    return name;
}
