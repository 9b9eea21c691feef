/*
 * Keeps each timer in two maps under one mutex, one to find it by id and one sorted by expiry with
 * the earliest in front. Due callbacks run on the thread that calls HandleTimerEvent. Both maps
 * must change together, and a timer's stored expiry must equal the one in its sorted key, or
 * removal would miss the entry.
 */
#include "Timer.h"

#include "Timestamp.h"

namespace xop {

int64_t TimerQueue::GetTimeNow()
{
    return Timestamp::NowMs();
}

TimerId TimerQueue::AddTimer(const TimerEvent& event, uint32_t msec)
{
    std::lock_guard<std::mutex> lock(mutex_);
    int64_t timeout = GetTimeNow();
    TimerId timerId = ++last_timer_id_;
    auto timer = std::make_shared<Timer>(event, msec);
    timer->next_timeout_ = timeout + msec;
    timers_.emplace(timerId, timer);
    // The id in the key keeps timers of the same millisecond apart, such as (5000, 3) and (5000,
    // 4).
    events_.emplace(std::make_pair(timeout + msec, timerId), timer);
    return timerId;
}

void TimerQueue::RemoveTimer(TimerId timerId)
{
    std::lock_guard<std::mutex> lock(mutex_);
    auto iter = timers_.find(timerId);
    if (iter != timers_.end()) {
        events_.erase(std::make_pair(iter->second->next_timeout_, timerId));
        timers_.erase(iter);
    }
}

void TimerQueue::Clear()
{
    // Destroying a callback can run destructors of what it captured; one that calls this queue
    // would deadlock under the lock.
    std::unordered_map<TimerId, std::shared_ptr<Timer>> timers;
    std::map<std::pair<int64_t, TimerId>, std::shared_ptr<Timer>> events;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        timers.swap(timers_);
        events.swap(events_);
    }
}

int64_t TimerQueue::GetTimeRemaining()
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (timers_.empty())
        return -1;
    int64_t msec = events_.begin()->first.first - GetTimeNow();
    return msec < 0 ? 0 : msec;
}

void TimerQueue::HandleTimerEvent()
{
    std::unique_lock<std::mutex> lock(mutex_);
    if (timers_.empty())
        return;
    int64_t timePoint = GetTimeNow();
    while (!events_.empty()) {
        auto iter = events_.begin();
        if (iter->first.first > timePoint)
            break;
        const auto key = iter->first;
        // This reference keeps the callback alive while it runs, even if the timer is removed
        // meanwhile.
        std::shared_ptr<Timer> timer = iter->second;
        // The callback runs without the queue's lock, so it may add or remove
        // timers of this same queue without deadlocking.
        lock.unlock();
        bool again = timer->event_callback_ ? timer->event_callback_() : false;
        lock.lock();
        auto current = events_.find(key);
        if (current == events_.end() || current->second != timer)
            continue;  // removed by the callback or from another thread
        events_.erase(current);
        if (again) {
            // Counted from the start of this round, so missed intervals are not made up. At
            // timePoint 1000, interval 0 gives 1001, which is past timePoint and ends the loop
            // instead of repeating forever.
            timer->next_timeout_ = timePoint + (timer->interval_ > 0 ? timer->interval_ : 1);
            events_.emplace(std::make_pair(timer->next_timeout_, key.second), timer);
        } else {
            timers_.erase(key.second);
        }
    }
}

}  // namespace xop
