#pragma once

// A periodic task run by CTimeTaskManager's worker thread.
class CTimeTask
{
public:
    virtual ~CTimeTask() = default;
    // Called on the scheduler's thread with the id the task was added under.
    virtual void OnTimer(int id) = 0;
};
