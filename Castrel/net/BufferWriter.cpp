#include "BufferWriter.h"

#include <cstring>

namespace xop {

BufferWriter::BufferWriter(uint32_t capacity) : max_queue_length_(capacity) {}

BufferWriter::~BufferWriter() = default;

bool BufferWriter::Append(std::shared_ptr<char> data, uint32_t size, uint32_t index)
{
    if (size <= index || !data)
        return false;
    if (buffer_.size() >= max_queue_length_)
        return false;
    buffer_.push_back(Packet{std::move(data), size, index});
    return true;
}

bool BufferWriter::Append(const char* data, uint32_t size, uint32_t index)
{
    if (size <= index || !data)
        return false;
    if (buffer_.size() >= max_queue_length_)
        return false;
    std::shared_ptr<char> copy(new char[size], std::default_delete<char[]>());
    std::memcpy(copy.get(), data, size);
    buffer_.push_back(Packet{std::move(copy), size, index});
    return true;
}

int BufferWriter::Send(SOCKET sockfd, int timeout)
{
    (void)timeout;
    int total = 0;
    while (!buffer_.empty()) {
        Packet& packet = buffer_.front();
        ssize_t ret;
        do {
            ret = ::send(sockfd, packet.data.get() + packet.writeIndex, packet.size - packet.writeIndex,
                         MSG_NOSIGNAL);
        } while (ret < 0 && errno == EINTR);
        if (ret > 0) {
            total += static_cast<int>(ret);
            packet.writeIndex += static_cast<uint32_t>(ret);
            if (packet.writeIndex == packet.size) {
                buffer_.pop_front();
                continue;
            }
            break;  // partial send: the socket is full for now
        }
        if (ret == 0)
            break;
        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINPROGRESS || errno == 0)
            break;
        return -1;
    }
    return total;
}

}  // namespace xop
