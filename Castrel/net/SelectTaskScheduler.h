#pragma once

#include <mutex>
#include <unordered_map>
#include <vector>

#include <sys/epoll.h>

#include "TaskScheduler.h"

namespace xop {

// The scheduler of the library. It waits with epoll: a round costs what is
// ready, not what is registered, and descriptors of any number can be
// watched (an fd_set stops at 1024). Interest changes take effect at once,
// also while the thread waits.
class SelectTaskScheduler : public TaskScheduler
{
public:
    explicit SelectTaskScheduler(int id = 0);
    ~SelectTaskScheduler() override;

    void UpdateChannel(ChannelPtr channel) override;
    void RemoveChannel(ChannelPtr& channel) override;
    bool HandleEvent(int timeout) override;

    // Longest wait of one round. With the wake-up pipe every queued task
    // wakes the thread, so the bound only covers timers armed from other
    // threads; without it, queued work waits at most the short bound.
    static constexpr int kMaxWaitMs = 50;
    static constexpr int kMaxWaitWithoutPipeMs = 5;
    static constexpr int kMinWaitMs = 2;
    static constexpr int kMaxEventsPerRound = 1024;

private:
    static uint32_t InterestOf(const ChannelPtr& channel);

    int epoll_fd_ = -1;
    std::mutex mutex_;
    std::unordered_map<SOCKET, ChannelPtr> channels_;
    std::vector<epoll_event> events_;  // scheduler thread only
};

}  // namespace xop
