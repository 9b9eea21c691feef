#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Socket.h"

namespace xop {

// Receive buffer of a connection: bytes between the read and the write
// position are readable; both go back to 0 once everything is consumed.
class BufferReader
{
public:
    static constexpr uint32_t kInitialSize = 2048;
    static constexpr uint32_t kReadChunk = 4096;
    static constexpr uint32_t kMaxBufferSize = 102400000;

    explicit BufferReader(uint32_t initial_size = kInitialSize);
    virtual ~BufferReader();

    uint32_t ReadableBytes() const { return writer_index_ - reader_index_; }
    uint32_t WritableBytes() const { return static_cast<uint32_t>(buffer_.size()) - writer_index_; }

    char* Peek() { return Begin() + reader_index_; }
    const char* Peek() const { return Begin() + reader_index_; }

    const char* FindFirstCrlf() const;
    const char* FindLastCrlf() const;
    const char* FindLastCrlfCrlf() const;

    void RetrieveAll();
    void Retrieve(size_t len);
    void RetrieveUntil(const char* end);
    uint32_t ReadAll(std::string& data);
    uint32_t ReadUntilCrlf(std::string& data);

    uint32_t Size() const { return static_cast<uint32_t>(buffer_.size()); }

    // Receives up to kReadChunk bytes from the socket: > 0 bytes read, 0 the
    // peer closed, < 0 an error (errno says which; EAGAIN means nothing yet)
    // or the buffer would pass kMaxBufferSize.
    int Read(SOCKET sockfd);

    // Appends bytes as if they had been received (tests, loopback users).
    void Append(const char* data, size_t len);

private:
    char* Begin() { return buffer_.data(); }
    const char* Begin() const { return buffer_.data(); }
    bool MakeRoom(size_t len);

    std::vector<char> buffer_;
    uint32_t reader_index_ = 0;
    uint32_t writer_index_ = 0;
};

}  // namespace xop
