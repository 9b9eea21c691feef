#include "TaskScheduler.h"

#include <signal.h>

#include <thread>

namespace xop {

namespace {
std::size_t currentThreadKey()
{
    return std::hash<std::thread::id>()(std::this_thread::get_id());
}

// A peer that closes while we write must not kill the process; every send
// also passes MSG_NOSIGNAL, this covers writes that cannot.
void ignoreSigpipeOnce()
{
    static std::once_flag once;
    std::call_once(once, [] { ::signal(SIGPIPE, SIG_IGN); });
}
}  // namespace

TaskScheduler::TaskScheduler(int id)
    : id_(id)
    , wakeup_pipe_(new Pipe())
    , trigger_events_(new RingBuffer<TriggerEvent>(kTriggerQueueSize))
{
    ignoreSigpipeOnce();
    if (wakeup_pipe_->Create()) {
        wakeup_channel_.reset(new Channel(wakeup_pipe_->ReadFd()));
        wakeup_channel_->EnableReading();
        Pipe* pipe = wakeup_pipe_.get();
        wakeup_channel_->SetReadCallback([pipe]() {
            // Wake-ups are coalesced, so one read takes everything there is.
            char buf[256];
            while (pipe->Read(buf, sizeof(buf)) == int(sizeof(buf))) {
            }
        });
    }
}

TaskScheduler::~TaskScheduler() = default;

bool TaskScheduler::IsInLoopThread() const
{
    return loop_thread_.load() == currentThreadKey();
}

void TaskScheduler::Start()
{
    loop_thread_.store(currentThreadKey());
    while (!is_shutdown_.load()) {
        // Before the queue is looked at: a task queued from here on wakes
        // the wait below.
        wake_pending_.store(false);
        HandleTriggerEvent();
        timer_queue_.HandleTimerEvent();
        int64_t timeout = timer_queue_.GetTimeRemaining();
        HandleEvent(static_cast<int>(timeout));
    }
    // From here on nothing is queued: every accepted task runs once more
    // here (closes, removals), and the timers, which may hold connections
    // that hold this scheduler, are dropped so nothing keeps it alive.
    {
        std::lock_guard<std::mutex> lock(mutex_);
        exited_.store(true);
    }
    while (trigger_events_->Size() > 0)
        HandleTriggerEvent();
    timer_queue_.Clear();
}

void TaskScheduler::Stop()
{
    is_shutdown_.store(true);
    char event = 1;
    wakeup_pipe_->Write(&event, 1);
}

void TaskScheduler::Wake()
{
    if (wake_pending_.exchange(true))
        return;
    char event = 1;
    wakeup_pipe_->Write(&event, 1);
}

TimerId TaskScheduler::AddTimer(const TimerEvent& timerEvent, uint32_t msec)
{
    return timer_queue_.AddTimer(timerEvent, msec);
}

void TaskScheduler::RemoveTimer(TimerId timerId)
{
    timer_queue_.RemoveTimer(timerId);
}

bool TaskScheduler::AddTriggerEvent(TriggerEvent callback)
{
    if (trigger_events_->Size() >= kTriggerQueueSize)
        return false;
    std::lock_guard<std::mutex> lock(mutex_);
    if (exited_.load() || !trigger_events_->Push(std::move(callback)))
        return false;
    Wake();
    return true;
}

void TaskScheduler::RunSoon(TriggerEvent callback)
{
    {
        // Under the lock, so the loop cannot end between the check and the
        // queueing and leave the task behind.
        std::lock_guard<std::mutex> lock(mutex_);
        if (!exited_.load()) {
            if (trigger_events_->Push(callback)) {
                Wake();
                return;
            }
            AddTimer([callback]() {
                callback();
                return false;
            });
            return;
        }
    }
    callback();
}

void TaskScheduler::HandleTriggerEvent()
{
    // Only the tasks queued before this round: a producer as fast as this
    // thread must not keep it here, away from its sockets and timers.
    int count = trigger_events_->Size();
    TriggerEvent callback;
    while (count-- > 0 && trigger_events_->Pop(callback)) {
        if (callback)
            callback();
        callback = nullptr;
    }
}

}  // namespace xop
