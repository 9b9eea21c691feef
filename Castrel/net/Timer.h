#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <utility>

namespace xop {

// Returns true to run again after its interval, false to be dropped.
using TimerEvent = std::function<bool(void)>;
using TimerId = uint32_t;

class Timer
{
public:
    Timer(const TimerEvent& event, uint32_t msec) : event_callback_(event), interval_(msec) {}

    TimerEvent event_callback_;
    uint32_t interval_ = 0;
    int64_t next_timeout_ = 0;
};

// Timers of one scheduler, ordered by expiry and then by id.
class TimerQueue
{
public:
    // The library arms every timer at 100 ms.
    static constexpr uint32_t kDefaultInterval = 100;

    TimerId AddTimer(const TimerEvent& event, uint32_t msec = kDefaultInterval);
    void RemoveTimer(TimerId timerId);
    // Drops every timer (their callbacks are destroyed outside the lock).
    void Clear();

    // Milliseconds to the earliest expiry; 0 when due, -1 without timers.
    int64_t GetTimeRemaining();
    void HandleTimerEvent();

private:
    static int64_t GetTimeNow();

    std::mutex mutex_;
    std::unordered_map<TimerId, std::shared_ptr<Timer>> timers_;
    std::map<std::pair<int64_t, TimerId>, std::shared_ptr<Timer>> events_;
    uint32_t last_timer_id_ = 0;
};

}  // namespace xop
