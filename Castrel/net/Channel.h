/*
 * Couples a socket descriptor with an interest mask and turns readiness bits into callback calls.
 * Changing the mask does not reach epoll by itself, so the scheduler's UpdateChannel has to follow
 * a change. The scheduler later hands the bits it collected to HandleEvent, which runs the
 * callbacks on the calling thread.
 */
#pragma once

#include <atomic>
#include <functional>
#include <memory>

#include "Socket.h"

namespace xop {

// Interest and readiness bits of a channel.
enum EventType
{
    EVENT_NONE = 0,
    EVENT_IN = 1,
    EVENT_PRI = 2,
    EVENT_OUT = 4,
    EVENT_ERR = 8,
    EVENT_HUP = 16,
};

// One socket watched by a task scheduler, with its four callbacks.
class Channel
{
public:
    using EventCallback = std::function<void()>;

    explicit Channel(SOCKET sockfd) : sockfd_(sockfd) {}
    // The descriptor is not closed here; closing it stays with the code that opened it.
    virtual ~Channel() {}

    // Unlike the mask, the callbacks have no synchronisation, so set them before the channel is
    // registered with a scheduler.
    void SetReadCallback(const EventCallback& cb) { read_callback_ = cb; }
    void SetWriteCallback(const EventCallback& cb) { write_callback_ = cb; }
    void SetCloseCallback(const EventCallback& cb) { close_callback_ = cb; }
    void SetErrorCallback(const EventCallback& cb) { error_callback_ = cb; }

    SOCKET GetSocket() const { return sockfd_; }
    int GetEvents() const { return events_.load(); }
    void SetEvents(int events) { events_.store(events); }

    // The atomic read-modify-write leaves the other bits alone: from 5 (in and out),
    // DisableWriting gives 1.
    void EnableReading() { events_.fetch_or(EVENT_IN); }
    void EnableWriting() { events_.fetch_or(EVENT_OUT); }
    void DisableReading() { events_.fetch_and(~EVENT_IN); }
    void DisableWriting() { events_.fetch_and(~EVENT_OUT); }

    bool IsNoneEvent() const { return events_.load() == EVENT_NONE; }
    bool IsWriting() const { return (events_.load() & EVENT_OUT) != 0; }
    bool IsReading() const { return (events_.load() & EVENT_IN) != 0; }

    // Dispatches one readiness mask: read, then write, then close or error.
    void HandleEvent(int events)
    {
        if (events & (EVENT_PRI | EVENT_IN)) {
            if (read_callback_)
                read_callback_();
        }
        if (events & EVENT_OUT) {
            if (write_callback_)
                write_callback_();
        }
        // Hang-up wins over error: mask 24 runs the close callback alone. Mask 17 runs read first,
        // so remaining data can be taken before the close.
        if (events & EVENT_HUP) {
            if (close_callback_)
                close_callback_();
        } else if (events & EVENT_ERR) {
            if (error_callback_)
                error_callback_();
        }
    }

private:
    EventCallback read_callback_;
    EventCallback write_callback_;
    EventCallback close_callback_;
    EventCallback error_callback_;

    SOCKET sockfd_;
    // Written by whichever thread changes interest, read by the scheduler.
    std::atomic<int> events_{EVENT_NONE};
};

using ChannelPtr = std::shared_ptr<Channel>;

}  // namespace xop
