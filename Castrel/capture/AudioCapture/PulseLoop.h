#pragma once

#include <pulse/pulseaudio.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// One PulseAudio connection with its own main loop, driven by the thread that
// uses it (one thread at a time). Every wait is bounded. The server is the
// default one, so PULSE_SERVER chooses it.
class PulseLoop
{
public:
    struct Device
    {
        uint32_t index = 0;
        std::string name;
        std::string description;
        uint32_t monitorOf = PA_INVALID_INDEX;  // sources: the sink they monitor
        std::string monitorSource;  // sinks: their monitor source
        uint32_t rate = 0;
        uint8_t channels = 0;
        bool mute = false;
        pa_cvolume volume{};
        bool suspended = false;
    };

    explicit PulseLoop(const char* clientName);
    ~PulseLoop();
    PulseLoop(const PulseLoop&) = delete;
    PulseLoop& operator=(const PulseLoop&) = delete;

    bool Connect(int timeoutMs);
    bool IsReady() const;

    // Runs the loop until done() holds, timeoutMs pass or Wakeup is called.
    bool RunUntil(const std::function<bool()>& done, int timeoutMs);
    // One pass of the loop, waiting at most timeoutMs for events.
    void Iterate(int timeoutMs);
    // May be called from any thread; ends the current wait.
    void Wakeup();
    // Waits for an operation to finish and unrefs it.
    bool Wait(pa_operation* op, int timeoutMs);

    // Active sources in index order (monitors too; see Device::monitorOf).
    std::vector<Device> Sources(int timeoutMs = 2000);
    std::vector<Device> Sinks(int timeoutMs = 2000);
    bool SourceByName(const std::string& name, Device* out, int timeoutMs = 2000);
    bool SinkByName(const std::string& name, Device* out, int timeoutMs = 2000);
    std::string DefaultSinkName(int timeoutMs = 2000);

    pa_context* Context() const { return context_; }

private:
    pa_mainloop* loop_ = nullptr;
    pa_context* context_ = nullptr;
};
