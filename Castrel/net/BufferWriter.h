#pragma once

#include <cstdint>
#include <deque>
#include <memory>

#include "Socket.h"

namespace xop {

// Send queue of a connection: each packet is copied once on Append and sent
// from there, resuming after partial sends.
class BufferWriter
{
public:
    static constexpr uint32_t kMaxQueueLength = 500;

    explicit BufferWriter(uint32_t capacity = kMaxQueueLength);
    virtual ~BufferWriter();

    // False (nothing queued) for an empty packet or a full queue.
    bool Append(std::shared_ptr<char> data, uint32_t size, uint32_t index = 0);
    bool Append(const char* data, uint32_t size, uint32_t index = 0);

    // Sends what the socket takes: >= 0 when the queue may go on (bytes sent
    // this call), < 0 on a send error that should close the connection.
    int Send(SOCKET sockfd, int timeout = 0);

    bool IsEmpty() const { return buffer_.empty(); }
    bool IsFull() const { return buffer_.size() >= max_queue_length_; }
    uint32_t Size() const { return static_cast<uint32_t>(buffer_.size()); }

private:
    struct Packet
    {
        std::shared_ptr<char> data;
        uint32_t size;
        uint32_t writeIndex;
    };

    std::deque<Packet> buffer_;
    uint32_t max_queue_length_ = 0;
};

}  // namespace xop
