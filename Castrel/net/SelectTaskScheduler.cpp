#include "SelectTaskScheduler.h"

#include <chrono>
#include <thread>

namespace xop {

SelectTaskScheduler::SelectTaskScheduler(int id) : TaskScheduler(id)
{
    if (wakeup_channel_)
        UpdateChannel(wakeup_channel_);
}

SelectTaskScheduler::~SelectTaskScheduler() = default;

void SelectTaskScheduler::UpdateChannel(ChannelPtr channel)
{
    std::lock_guard<std::mutex> lock(mutex_);
    SOCKET fd = channel->GetSocket();
    auto iter = channels_.find(fd);
    if (iter != channels_.end()) {
        if (channel->IsNoneEvent())
            channels_.erase(iter);
        else
            iter->second = channel;
        rebuild_ = true;
    } else if (!channel->IsNoneEvent()) {
        channels_.emplace(fd, channel);
        rebuild_ = true;
    }
}

void SelectTaskScheduler::RemoveChannel(ChannelPtr& channel)
{
    std::lock_guard<std::mutex> lock(mutex_);
    auto iter = channels_.find(channel->GetSocket());
    if (iter != channels_.end() && iter->second == channel) {
        channels_.erase(iter);
        rebuild_ = true;
    }
}

bool SelectTaskScheduler::HandleEvent(int timeout)
{
    std::vector<pollfd> fds;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (channels_.empty()) {
            fds.clear();
        } else {
            if (rebuild_) {
                pollfds_.clear();
                pollfds_.reserve(channels_.size());
                for (const auto& entry : channels_) {
                    int events = entry.second->GetEvents();
                    short want = 0;
                    if (events & EVENT_IN)
                        want |= POLLIN | POLLPRI;
                    if (events & EVENT_OUT)
                        want |= POLLOUT;
                    pollfds_.push_back(pollfd{entry.first, want, 0});
                }
                rebuild_ = false;
            }
            fds = pollfds_;
        }
    }

    if (timeout <= 0)
        timeout = kMinWaitMs;
    if (timeout > kMaxWaitMs)
        timeout = kMaxWaitMs;

    if (fds.empty()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(timeout));
        return true;
    }

    int ready = ::poll(fds.data(), fds.size(), timeout);
    if (ready < 0)
        return errno == EINTR;
    if (ready == 0)
        return true;

    std::vector<std::pair<ChannelPtr, int>> active;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (const pollfd& pfd : fds) {
            if (pfd.revents == 0)
                continue;
            auto iter = channels_.find(pfd.fd);
            if (iter == channels_.end())
                continue;  // removed while we waited
            int events = 0;
            if (pfd.revents & (POLLIN | POLLPRI))
                events |= EVENT_IN;
            if (pfd.revents & POLLOUT)
                events |= EVENT_OUT;
            if (pfd.revents & POLLHUP)
                events |= EVENT_HUP;
            if (pfd.revents & (POLLERR | POLLNVAL))
                events |= EVENT_ERR;
            active.emplace_back(iter->second, events);
        }
    }
    for (auto& item : active)
        item.first->HandleEvent(item.second);
    return true;
}

}  // namespace xop
