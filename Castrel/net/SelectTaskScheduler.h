#pragma once

#include <poll.h>

#include <mutex>
#include <unordered_map>
#include <vector>

#include "TaskScheduler.h"

namespace xop {

// The scheduler of the library. It waits with poll(), so descriptors of any
// number can be watched (an fd_set stops at 1024).
class SelectTaskScheduler : public TaskScheduler
{
public:
    explicit SelectTaskScheduler(int id = 0);
    ~SelectTaskScheduler() override;

    void UpdateChannel(ChannelPtr channel) override;
    void RemoveChannel(ChannelPtr& channel) override;
    bool HandleEvent(int timeout) override;

    // Longest wait of one round, so queued work never waits longer.
    static constexpr int kMaxWaitMs = 5;
    static constexpr int kMinWaitMs = 2;

private:
    std::mutex mutex_;
    std::unordered_map<SOCKET, ChannelPtr> channels_;
    // Saved poll set, rebuilt only when the table or an interest changed.
    bool rebuild_ = true;
    std::vector<pollfd> pollfds_;
};

}  // namespace xop
