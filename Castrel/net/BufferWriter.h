#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

#include "Socket.h"

namespace xop {

// Send queue of a connection. An entry is either bytes of its own (copied on
// Append) or a burst: packets of a few bytes of this connection's own before
// a part of a buffer shared with other connections (the RTP payloads of a
// frame, which every client sends). What is queued leaves with one sendmsg
// of many packets, resuming inside a packet after a partial send.
class BufferWriter
{
public:
    static constexpr uint32_t kMaxQueueLength = 500;
    static constexpr uint32_t kMaxHeadSize = 16;

    // One packet of a burst: headSize bytes of head, then size bytes at data,
    // which the burst's owner keeps alive.
    struct Piece
    {
        uint8_t head[kMaxHeadSize];
        uint32_t headSize = 0;
        const char* data = nullptr;
        uint32_t size = 0;
    };

    explicit BufferWriter(uint32_t capacity = kMaxQueueLength);
    virtual ~BufferWriter();

    // False (nothing queued) for an empty packet or a full queue.
    bool Append(std::shared_ptr<char> data, uint32_t size, uint32_t index = 0);
    bool Append(const char* data, uint32_t size, uint32_t index = 0);
    // The packets of a burst as one entry; `owner` holds the bytes they point
    // at until the last of them is sent. Packets past the queue's capacity
    // (and empty ones) are dropped. Returns the number queued.
    uint32_t AppendBurst(std::vector<Piece>&& pieces, std::shared_ptr<const void> owner);

    // Sends what the socket takes: >= 0 when the queue may go on (bytes sent
    // this call), < 0 on a send error that should close the connection.
    int Send(SOCKET sockfd, int timeout = 0);

    bool IsEmpty() const { return entries_.empty(); }
    bool IsFull() const { return queued_ >= max_queue_length_; }
    // Packets waiting.
    uint32_t Size() const { return queued_; }

private:
    struct Entry
    {
        std::shared_ptr<const void> owner;
        std::vector<Piece> pieces;
        size_t next = 0;          // first piece not wholly sent
        uint32_t writeIndex = 0;  // bytes of that piece already sent
    };

    std::deque<Entry> entries_;
    uint32_t queued_ = 0;
    uint32_t max_queue_length_ = 0;
};

}  // namespace xop
