/*
 * Collects received bytes in one growing array and lets a parser search and consume them from the
 * front. Read and Append make room and advance the write index, the searches look only at unread
 * bytes, and the Retrieve and Read* helpers advance the read index. Pointers from Peek or a search
 * must not be kept across Read or Append, which may shift or reallocate the bytes.
 */
#include "BufferReader.h"

#include <algorithm>
#include <cstring>

namespace xop {

static const char kCrlf[] = "\r\n";

BufferReader::BufferReader(uint32_t initial_size) : buffer_(initial_size, 0) {}

BufferReader::~BufferReader() = default;

const char* BufferReader::FindFirstCrlf() const
{
    // The search also yields the end when fewer than two bytes are readable, so no length check is
    // needed.
    const char* crlf = std::search(Peek(), Peek() + ReadableBytes(), kCrlf, kCrlf + 2);
    return crlf == Peek() + ReadableBytes() ? nullptr : crlf;
}

const char* BufferReader::FindLastCrlf() const
{
    if (ReadableBytes() < 2)
        return nullptr;
    const char* begin = Peek();
    const char* end = Peek() + ReadableBytes();
    if (end[-2] == '\r' && end[-1] == '\n')
        return end - 2;
    // Scans backwards, with p on the line feed; stopping above begin keeps p[-1] inside the data.
    // For "a\r\nb" p starts at offset 2 and the result is offset 1.
    for (const char* p = end - 2; p > begin; --p) {
        if (p[-1] == '\r' && p[0] == '\n')
            return p - 1;
    }
    return nullptr;
}

const char* BufferReader::FindLastCrlfCrlf() const
{
    static const char kDouble[] = "\r\n\r\n";
    if (ReadableBytes() < 4)
        return nullptr;
    const char* begin = Peek();
    const char* end = Peek() + ReadableBytes();
    const char* found = std::find_end(begin, end, kDouble, kDouble + 4);
    return found == end ? nullptr : found;
}

void BufferReader::RetrieveAll()
{
    writer_index_ = 0;
    reader_index_ = 0;
}

void BufferReader::Retrieve(size_t len)
{
    // A len at or past the unread amount empties the buffer, so the read index can't overtake the
    // write index.
    if (len < ReadableBytes())
        reader_index_ += static_cast<uint32_t>(len);
    else
        RetrieveAll();
}

void BufferReader::RetrieveUntil(const char* end)
{
    // end is exclusive: to consume a line with its terminator, pass the found CRLF plus 2.
    if (end < Peek() || end > Peek() + ReadableBytes())
        return;
    Retrieve(static_cast<size_t>(end - Peek()));
}

uint32_t BufferReader::ReadAll(std::string& data)
{
    uint32_t size = ReadableBytes();
    if (size > 0) {
        data.assign(Peek(), size);
        RetrieveAll();
    }
    return size;
}

uint32_t BufferReader::ReadUntilCrlf(std::string& data)
{
    const char* crlf = FindFirstCrlf();
    if (!crlf)
        return 0;
    // The terminator is included, so an empty line returns 2 and 0 only means that no full line
    // has arrived.
    uint32_t size = static_cast<uint32_t>(crlf - Peek() + 2);
    data.assign(Peek(), size);
    Retrieve(size);
    return size;
}

bool BufferReader::MakeRoom(size_t len)
{
    if (WritableBytes() >= len)
        return true;
    // Move what is still unread to the front before growing, so a connection
    // that always keeps a partial message does not grow without end.
    if (reader_index_ > 0) {
        uint32_t readable = ReadableBytes();
        std::memmove(Begin(), Peek(), readable);
        reader_index_ = 0;
        writer_index_ = readable;
        if (WritableBytes() >= len)
            return true;
    }
    if (buffer_.size() > kMaxBufferSize)
        return false;
    // Grows by the shortage or kReadChunk, whichever is larger: an empty 2048-byte buffer asked
    // for 4096 is 2048 short and becomes 6144.
    buffer_.resize(buffer_.size() + std::max<size_t>(len - WritableBytes(), kReadChunk));
    return true;
}

int BufferReader::Read(SOCKET sockfd)
{
    if (!MakeRoom(kReadChunk)) {
        // Set here because no system call failed: a stale EAGAIN would read as "nothing yet".
        errno = ENOBUFS;
        return -1;
    }
    ssize_t bytes_read;
    do {
        bytes_read = ::recv(sockfd, Begin() + writer_index_, kReadChunk, 0);
    } while (bytes_read < 0 && errno == EINTR);
    if (bytes_read > 0)
        writer_index_ += static_cast<uint32_t>(bytes_read);
    return static_cast<int>(bytes_read);
}

void BufferReader::Append(const char* data, size_t len)
{
    if (len == 0 || !MakeRoom(len))
        return;
    std::memcpy(Begin() + writer_index_, data, len);
    writer_index_ += static_cast<uint32_t>(len);
}

}  // namespace xop
