/*
 * Runs registered tasks every 10 ms on one worker thread. Start arms a timer and launches Run,
 * which calls each due task, works out how long it may sleep and polls the timer and the wake
 * event. AddTask and Stop signal that event so the worker looks again at once. The mutex guards
 * the task map and the running flag, and callbacks run while it is held.
 */
#include "CTimeTaskManager.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/timerfd.h>
#include <time.h>
#include <unistd.h>

#include <cstring>

#include "CTimeTask.h"
#include "Logger.h"

namespace {
constexpr int32_t kIntervalMs = 10;
constexpr long kTimerPeriodNs = 5 * 1000 * 1000;

void drain(int fd)
{
    uint64_t value;
    // Both descriptors are non-blocking, so the loop ends when a read finds nothing left.
    while (::read(fd, &value, sizeof(value)) == static_cast<ssize_t>(sizeof(value))) {
    }
}
}  // namespace

CTimeTaskManager& CTimeTaskManager::Instance()
{
    static CTimeTaskManager instance;
    return instance;
}

CTimeTaskManager::CTimeTaskManager()
{
    wakeEvent = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (wakeEvent < 0)
        LOG_ERROR("eventfd failed: %s", strerror(errno));
}

CTimeTaskManager::~CTimeTaskManager()
{
    Stop();
    if (wakeEvent >= 0)
        ::close(wakeEvent);
}

int64_t CTimeTaskManager::NowMs()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

void CTimeTaskManager::SetWakeEvent()
{
    if (wakeEvent < 0)
        return;
    const uint64_t one = 1;
    if (::write(wakeEvent, &one, sizeof(one)) < 0 && errno != EAGAIN)
        LOG_ERROR("wake event: %s", strerror(errno));
}

bool CTimeTaskManager::IsRunning() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return running;
}

void CTimeTaskManager::Start()
{
    std::lock_guard<std::mutex> life(lifeMutex);
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (running)
            return;
    }
    if (timerId >= 0) {
        ::close(timerId);
        timerId = -1;
    }
    timerId = ::timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    if (timerId >= 0) {
        itimerspec spec{};
        spec.it_interval.tv_nsec = kTimerPeriodNs;
        // A zero first expiry would leave the timer disarmed, whatever the interval.
        spec.it_value.tv_nsec = kTimerPeriodNs;
        timerfd_settime(timerId, 0, &spec, nullptr);
    } else {
        // Tasks still run without a timer, because Run's poll times out after at most 5 ms.
        LOG_ERROR("timerfd failed: %s", strerror(errno));
    }
    {
        std::lock_guard<std::mutex> lock(mutex);
        // Set before the thread exists; otherwise Run could see false and exit at once.
        running = true;
    }
    worker = std::thread(&CTimeTaskManager::Run, this);
}

int32_t CTimeTaskManager::AddTask(CTimeTask* task)
{
    int32_t id;
    {
        std::lock_guard<std::mutex> lock(mutex);
        id = nextId++;
        tasks[id].reset(new Entry{task, id, NowMs() + kIntervalMs, kIntervalMs});
    }
    SetWakeEvent();
    return id;
}

void CTimeTaskManager::RemoveTask(int32_t id)
{
    std::lock_guard<std::mutex> lock(mutex);
    // Run holds this mutex during OnTimer, so the erase waits for a callback in progress.
    tasks.erase(id);
}

void CTimeTaskManager::Stop()
{
    std::lock_guard<std::mutex> life(lifeMutex);
    {
        std::lock_guard<std::mutex> lock(mutex);
        running = false;
    }
    SetWakeEvent();
    // Joined without holding the mutex, which Run needs to see that running is false. The timer is
    // closed only afterwards, since Run polls it.
    if (worker.joinable())
        worker.join();
    if (timerId >= 0) {
        ::close(timerId);
        timerId = -1;
    }
    std::lock_guard<std::mutex> lock(mutex);
    tasks.clear();
}

void CTimeTaskManager::Run()
{
    for (;;) {
        const int64_t now = NowMs();
        uint32_t wait = 5;
        {
            std::lock_guard<std::mutex> lock(mutex);
            if (!running)
                break;
            for (auto& item : tasks) {
                Entry& e = *item.second;
                if (e.due <= now) {
                    // A callback must not call AddTask, RemoveTask or Stop: the mutex is already
                    // held by this thread and is not recursive.
                    e.task->OnTimer(e.id);
                    // Counted from the old due time, not from now, so lateness does not add up:
                    // due 100 served at 103 gives 110.
                    e.due += e.interval;
                }
                const uint32_t left = static_cast<uint32_t>(e.due) - static_cast<uint32_t>(now);
                if (left < wait)
                    wait = left;
            }
        }
        if (wait == 0)
            continue;
        pollfd fds[2];
        int n = 0;
        if (wakeEvent >= 0)
            fds[n++] = pollfd{wakeEvent, POLLIN, 0};
        if (timerId >= 0)
            fds[n++] = pollfd{timerId, POLLIN, 0};
        // Ready descriptors are drained, or they would stay readable and make every later poll
        // return immediately.
        if (::poll(fds, static_cast<nfds_t>(n), static_cast<int>(wait)) > 0) {
            for (int i = 0; i < n; ++i)
                if (fds[i].revents & POLLIN)
                    drain(fds[i].fd);
        }
    }
}
