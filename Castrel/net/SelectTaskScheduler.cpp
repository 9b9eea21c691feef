/*
 * Watches sockets with epoll and dispatches what is ready to their channels. UpdateChannel and
 * RemoveChannel keep the descriptor map and the epoll set in step under one mutex, from whichever
 * thread calls them. HandleEvent waits without that mutex, looks the ready descriptors up under
 * it, and runs the callbacks after releasing it.
 */
#include "SelectTaskScheduler.h"

#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

#include "Logger.h"

namespace xop {

SelectTaskScheduler::SelectTaskScheduler(int id)
    : TaskScheduler(id)
    , epoll_fd_(::epoll_create1(EPOLL_CLOEXEC))
    , events_(kMaxEventsPerRound)
{
    if (epoll_fd_ < 0)
        LOG_ERROR("epoll_create1 failed (errno %d): this scheduler serves no sockets.\n", errno);
    // The base class created this channel if its pipe could be opened; it can be registered only
    // now that the epoll descriptor and the map exist.
    if (wakeup_channel_)
        UpdateChannel(wakeup_channel_);
}

SelectTaskScheduler::~SelectTaskScheduler()
{
    if (epoll_fd_ >= 0)
        ::close(epoll_fd_);
}

uint32_t SelectTaskScheduler::InterestOf(const ChannelPtr& channel)
{
    const int events = channel->GetEvents();
    uint32_t want = 0;
    // Hang-up and error are not requested, because epoll reports them regardless.
    if (events & EVENT_IN)
        want |= EPOLLIN | EPOLLPRI;
    if (events & EVENT_OUT)
        want |= EPOLLOUT;
    return want;
}

void SelectTaskScheduler::UpdateChannel(ChannelPtr channel)
{
    std::lock_guard<std::mutex> lock(mutex_);
    const SOCKET fd = channel->GetSocket();
    epoll_event ev{};
    ev.events = InterestOf(channel);
    ev.data.fd = fd;
    auto iter = channels_.find(fd);
    if (iter != channels_.end()) {
        // An empty mask means unregister, so disabling the last interest and updating is enough to
        // drop a channel.
        if (channel->IsNoneEvent()) {
            channels_.erase(iter);
            ::epoll_ctl(epoll_fd_, EPOLL_CTL_DEL, fd, nullptr);
        } else {
            iter->second = channel;
            // The entry may outlive its descriptor's registration (closed
            // and numbered anew): then it is added again.
            if (::epoll_ctl(epoll_fd_, EPOLL_CTL_MOD, fd, &ev) != 0 && errno == ENOENT)
                ::epoll_ctl(epoll_fd_, EPOLL_CTL_ADD, fd, &ev);
        }
    } else if (!channel->IsNoneEvent()) {
        // A descriptor closed without being removed leaves epoll by itself;
        // its number may come back: an ADD that finds it is a MOD.
        if (::epoll_ctl(epoll_fd_, EPOLL_CTL_ADD, fd, &ev) != 0 && errno == EEXIST)
            ::epoll_ctl(epoll_fd_, EPOLL_CTL_MOD, fd, &ev);
        channels_.emplace(fd, channel);
    }
}

void SelectTaskScheduler::RemoveChannel(ChannelPtr& channel)
{
    std::lock_guard<std::mutex> lock(mutex_);
    auto iter = channels_.find(channel->GetSocket());
    // Compares the channel as well as the number: a newer channel may have taken over the same
    // descriptor number and must stay registered.
    if (iter != channels_.end() && iter->second == channel) {
        channels_.erase(iter);
        ::epoll_ctl(epoll_fd_, EPOLL_CTL_DEL, channel->GetSocket(), nullptr);
    }
}

bool SelectTaskScheduler::HandleEvent(int timeout)
{
    const int longest = wakeup_channel_ ? kMaxWaitMs : kMaxWaitWithoutPipeMs;
    // With the wake-up pipe, 0 becomes 2, 10 stays 10 and 200 becomes 50 ms; without it, 10
    // becomes 5. The lower bound keeps an overdue timer from turning the loop into a spin.
    if (timeout <= 0)
        timeout = kMinWaitMs;
    if (timeout > longest)
        timeout = longest;
    if (epoll_fd_ < 0) {
        // Sleeping in place of the wait keeps the loop's pace, so tasks and timers still run.
        std::this_thread::sleep_for(std::chrono::milliseconds(timeout));
        return true;
    }

    const int ready = ::epoll_wait(epoll_fd_, events_.data(), int(events_.size()), timeout);
    // A signal that interrupts the wait is not a failure.
    if (ready < 0)
        return errno == EINTR;
    if (ready == 0)
        return true;

    // The shared pointers keep each channel alive through its callback, even if that callback
    // removes it from the map.
    std::vector<std::pair<ChannelPtr, int>> active;
    active.reserve(size_t(ready));
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (int i = 0; i < ready; ++i) {
            const epoll_event& ev = events_[size_t(i)];
            auto iter = channels_.find(ev.data.fd);
            if (iter == channels_.end())
                continue;  // removed while we waited
            int events = 0;
            if (ev.events & (EPOLLIN | EPOLLPRI))
                events |= EVENT_IN;
            if (ev.events & EPOLLOUT)
                events |= EVENT_OUT;
            if (ev.events & EPOLLHUP)
                events |= EVENT_HUP;
            if (ev.events & EPOLLERR)
                events |= EVENT_ERR;
            active.emplace_back(iter->second, events);
        }
    }
    // The mutex is free here, so callbacks can call UpdateChannel and RemoveChannel.
    for (auto& item : active)
        item.first->HandleEvent(item.second);
    return true;
}

}  // namespace xop
