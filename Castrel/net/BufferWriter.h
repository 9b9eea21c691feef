#pragma once

#include <cstdint>
#include <deque>
#include <memory>

#include "Socket.h"

namespace xop {

// Send queue of a connection. A packet is either bytes of its own (copied on
// Append) or a few bytes of its own before a part of a buffer shared with
// other connections (an RTP payload that every client sends). What is queued
// leaves with one sendmsg of many packets, resuming inside a packet after a
// partial send.
class BufferWriter
{
public:
    static constexpr uint32_t kMaxQueueLength = 500;
    static constexpr uint32_t kMaxHeadSize = 16;

    explicit BufferWriter(uint32_t capacity = kMaxQueueLength);
    virtual ~BufferWriter();

    // False (nothing queued) for an empty packet or a full queue.
    bool Append(std::shared_ptr<char> data, uint32_t size, uint32_t index = 0);
    bool Append(const char* data, uint32_t size, uint32_t index = 0);
    // headSize bytes of head (at most kMaxHeadSize, copied), then size bytes
    // of data from offset (shared, not copied).
    bool Append(const uint8_t* head, uint32_t headSize, std::shared_ptr<char> data, uint32_t offset, uint32_t size);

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
        uint32_t offset = 0;      // of the bytes of data to send
        uint32_t size = 0;        // bytes of data
        uint32_t writeIndex = 0;  // bytes of head and data already sent
        uint32_t headSize = 0;
        uint8_t head[kMaxHeadSize];
        uint32_t Total() const { return headSize + size; }
    };

    std::deque<Packet> buffer_;
    uint32_t max_queue_length_ = 0;
};

}  // namespace xop
