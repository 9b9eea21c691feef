#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

class CTimeTask;

// Process-wide scheduler of 10 ms tasks. A 5 ms periodic timerfd wakes the
// worker; an eventfd serves as the auto-reset wake event. Due times are on
// the monotonic clock, so a wall-clock step does not stall the tasks.
class CTimeTaskManager
{
public:
    static CTimeTaskManager& Instance();

    void Start();
    // The id is never reused; the first task gets 0.
    int32_t AddTask(CTimeTask* task);
    // When this returns, the task is not running and will not run again.
    void RemoveTask(int32_t id);
    void Stop();

    bool IsRunning() const;

private:
    struct Entry
    {
        CTimeTask* task;
        int32_t id;
        int64_t due;  // monotonic milliseconds
        int32_t interval;
    };

    CTimeTaskManager();
    ~CTimeTaskManager();
    CTimeTaskManager(const CTimeTaskManager&) = delete;
    CTimeTaskManager& operator=(const CTimeTaskManager&) = delete;

    static int64_t NowMs();
    void Run();
    void SetWakeEvent();

    bool running = false;  // guarded by lifeMutex (written) and read by the worker under mutex
    int32_t nextId = 0;
    std::map<int32_t, std::unique_ptr<Entry>> tasks;
    std::thread worker;
    mutable std::mutex mutex;
    std::mutex lifeMutex;  // serialises Start and Stop
    int wakeEvent = -1;  // eventfd
    int timerId = -1;  // timerfd; -1 when none
};
