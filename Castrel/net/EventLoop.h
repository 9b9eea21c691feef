#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "SelectTaskScheduler.h"
#include "TaskScheduler.h"

namespace xop {

// Owns the scheduler threads. Scheduler 0 serves the listening sockets and
// what is registered through the loop; with several threads, connections go
// to the others in turn.
class EventLoop
{
public:
    EventLoop(const EventLoop&) = delete;
    EventLoop& operator=(const EventLoop&) = delete;

    explicit EventLoop(uint32_t num_threads = 1);
    virtual ~EventLoop();

    std::shared_ptr<TaskScheduler> GetTaskScheduler();

    // Forwarded to the first scheduler.
    bool AddTriggerEvent(TriggerEvent callback);
    // TaskScheduler::RunSoon of the first scheduler; runs the task at once
    // when the loop has quit.
    void RunSoon(TriggerEvent callback);
    TimerId AddTimer(TimerEvent timerEvent, uint32_t msec = TimerQueue::kDefaultInterval);
    void RemoveTimer(TimerId timerId);
    void UpdateChannel(ChannelPtr channel);
    void RemoveChannel(ChannelPtr& channel);

    void Loop();
    void Quit();

    uint32_t GetThreadCount() const { return num_threads_; }
    // True on one of the loop's scheduler threads.
    bool IsInLoopThread();

private:
    std::mutex mutex_;
    uint32_t num_threads_ = 1;
    uint32_t index_ = 1;
    std::vector<std::shared_ptr<TaskScheduler>> task_schedulers_;
    std::vector<std::shared_ptr<std::thread>> threads_;
};

}  // namespace xop
