#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

#include "Channel.h"
#include "Pipe.h"
#include "RingBuffer.h"
#include "Timer.h"

namespace xop {

using TriggerEvent = std::function<void(void)>;

// One reactor thread: waits on its channels, runs the tasks other threads
// queue to it, and fires its timers.
class TaskScheduler
{
public:
    static constexpr int kTriggerQueueSize = 50000;

    explicit TaskScheduler(int id = 1);
    virtual ~TaskScheduler();

    // The loop; runs on the scheduler's own thread until Stop.
    void Start();
    void Stop();

    TimerId AddTimer(const TimerEvent& timerEvent, uint32_t msec = TimerQueue::kDefaultInterval);
    void RemoveTimer(TimerId timerId);
    TimerQueue& GetTimerQueue() { return timer_queue_; }

    // Queues a task for the scheduler's thread; false (dropped) when full or
    // when the loop has ended. A task that was accepted always runs: in the
    // loop, or in the last round after Stop.
    bool AddTriggerEvent(TriggerEvent callback);
    // Like AddTriggerEvent, but a task that finds the queue full runs on the
    // next timer round instead of being dropped, and once the loop has ended
    // it runs at once on the caller's thread (nobody else would run it).
    void RunSoon(TriggerEvent callback);

    virtual void UpdateChannel(ChannelPtr channel) = 0;
    virtual void RemoveChannel(ChannelPtr& channel) = 0;
    // One wait-and-dispatch round; false when the wait itself failed.
    virtual bool HandleEvent(int timeout) = 0;

    int GetId() const { return id_; }
    bool IsShutdown() const { return is_shutdown_.load(); }
    // True once Start has returned: no thread serves this scheduler any more.
    bool HasExited() const { return exited_.load(); }
    // True on the thread that runs Start.
    bool IsInLoopThread() const;
    // Tasks waiting in the trigger queue.
    int PendingTriggerEvents() const { return trigger_events_->Size(); }

protected:
    void Wake();
    void HandleTriggerEvent();

    int id_ = 0;
    std::atomic_bool is_shutdown_{false};
    std::atomic_bool exited_{false};  // set under mutex_
    std::unique_ptr<Pipe> wakeup_pipe_;
    std::shared_ptr<Channel> wakeup_channel_;
    std::unique_ptr<RingBuffer<TriggerEvent>> trigger_events_;

    std::mutex mutex_;
    TimerQueue timer_queue_;
    // A wake-up byte is on its way: producers of one round share it, so the
    // thread wakes once per burst of tasks, not once per task.
    std::atomic_bool wake_pending_{false};

private:
    std::atomic<std::size_t> loop_thread_{0};
};

using TaskSchedulerPtr = std::shared_ptr<TaskScheduler>;

}  // namespace xop
