/*
 * Starts a fixed set of schedulers, one thread per scheduler, and hands them out to callers. The
 * constructor starts the threads and Quit stops and joins them; in between, timers, tasks and
 * channels given to the loop go to scheduler 0. One mutex guards the scheduler and thread lists,
 * and since it is not recursive, foreign callbacks and joins run outside it.
 */
#include "EventLoop.h"

namespace xop {

EventLoop::EventLoop(uint32_t num_threads) : num_threads_(num_threads > 0 ? num_threads : 1), index_(1)
{
    Loop();
}

EventLoop::~EventLoop()
{
    Quit();
}

std::shared_ptr<TaskScheduler> EventLoop::GetTaskScheduler()
{
    std::lock_guard<std::mutex> locker(mutex_);
    if (task_schedulers_.empty())
        return nullptr;
    // A single scheduler serves everything. With three, index_ runs 1, 2, 1, 2, so scheduler 0 is
    // never handed out here.
    if (task_schedulers_.size() == 1)
        return task_schedulers_.at(0);
    auto task_scheduler = task_schedulers_.at(index_);
    index_++;
    if (index_ >= task_schedulers_.size())
        index_ = 1;
    return task_scheduler;
}

void EventLoop::Loop()
{
    std::lock_guard<std::mutex> locker(mutex_);
    // A second call while the schedulers exist must not start another set of threads.
    if (!task_schedulers_.empty())
        return;
    for (uint32_t n = 0; n < num_threads_; n++) {
        std::shared_ptr<TaskScheduler> task_scheduler_ptr(new SelectTaskScheduler(static_cast<int>(n)));
        task_schedulers_.push_back(task_scheduler_ptr);
        // The thread gets a raw pointer; the shared pointer in task_schedulers_ keeps the object
        // alive while it runs.
        std::shared_ptr<std::thread> thread(new std::thread(&TaskScheduler::Start, task_scheduler_ptr.get()));
        threads_.push_back(thread);
    }
    // The reactor would run at real-time priority on the original platform;
    // here it stays at normal priority, which needs no privileges and cannot
    // starve the rest of the machine.
}

void EventLoop::Quit()
{
    // Join without the lock: a scheduler thread may still be asking the loop
    // for a scheduler (a connection accepted during shutdown).
    std::vector<std::shared_ptr<TaskScheduler>> schedulers;
    std::vector<std::shared_ptr<std::thread>> threads;
    {
        std::lock_guard<std::mutex> locker(mutex_);
        schedulers = task_schedulers_;
        threads = threads_;
    }
    // All schedulers are told to stop before the first join, so they wind down side by side.
    for (auto& scheduler : schedulers)
        scheduler->Stop();
    for (auto& thread : threads) {
        if (!thread->joinable())
            continue;
        // A thread cannot join itself, and destroying a joinable std::thread ends the process, so
        // Quit called from a scheduler thread detaches that one.
        if (thread->get_id() == std::this_thread::get_id())
            thread->detach();
        else
            thread->join();
    }
    std::lock_guard<std::mutex> locker(mutex_);
    threads_.clear();
    task_schedulers_.clear();
}

bool EventLoop::IsInLoopThread()
{
    std::lock_guard<std::mutex> locker(mutex_);
    for (auto& scheduler : task_schedulers_) {
        if (scheduler->IsInLoopThread())
            return true;
    }
    return false;
}

bool EventLoop::AddTriggerEvent(TriggerEvent callback)
{
    std::lock_guard<std::mutex> locker(mutex_);
    if (task_schedulers_.empty())
        return false;
    return task_schedulers_[0]->AddTriggerEvent(std::move(callback));
}

void EventLoop::RunSoon(TriggerEvent callback)
{
    std::shared_ptr<TaskScheduler> first;
    {
        std::lock_guard<std::mutex> locker(mutex_);
        if (!task_schedulers_.empty())
            first = task_schedulers_[0];
    }
    // Called after the lock is released: the task may run right here, and it may call back into
    // this loop.
    if (first)
        first->RunSoon(std::move(callback));
    else
        callback();
}

TimerId EventLoop::AddTimer(TimerEvent timerEvent, uint32_t msec)
{
    std::lock_guard<std::mutex> locker(mutex_);
    if (task_schedulers_.empty())
        return 0;
    return task_schedulers_[0]->AddTimer(timerEvent, msec);
}

void EventLoop::RemoveTimer(TimerId timerId)
{
    std::lock_guard<std::mutex> locker(mutex_);
    if (!task_schedulers_.empty())
        task_schedulers_[0]->RemoveTimer(timerId);
}

void EventLoop::UpdateChannel(ChannelPtr channel)
{
    // Reaches scheduler 0 only; a channel registered with a scheduler from GetTaskScheduler has to
    // be updated and removed there.
    std::lock_guard<std::mutex> locker(mutex_);
    if (!task_schedulers_.empty())
        task_schedulers_[0]->UpdateChannel(channel);
}

void EventLoop::RemoveChannel(ChannelPtr& channel)
{
    std::lock_guard<std::mutex> locker(mutex_);
    if (!task_schedulers_.empty())
        task_schedulers_[0]->RemoveChannel(channel);
}

}  // namespace xop
