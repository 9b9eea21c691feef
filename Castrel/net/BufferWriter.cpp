#include "BufferWriter.h"

#include <limits.h>
#include <sys/socket.h>
#include <sys/uio.h>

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
    // What is queued leaves with as few system calls as the socket takes:
    // one sendmsg of up to IOV_MAX packets, the first from where an earlier
    // partial send stopped.
    static constexpr size_t kMaxIov = IOV_MAX < 1024 ? IOV_MAX : 1024;
    iovec iov[kMaxIov];
    int total = 0;
    while (!buffer_.empty()) {
        size_t count = 0;
        for (auto it = buffer_.begin(); it != buffer_.end() && count < kMaxIov; ++it, ++count) {
            iov[count].iov_base = it->data.get() + it->writeIndex;
            iov[count].iov_len = it->size - it->writeIndex;
        }
        msghdr msg{};
        msg.msg_iov = iov;
        msg.msg_iovlen = count;
        ssize_t ret;
        do {
            ret = ::sendmsg(sockfd, &msg, MSG_NOSIGNAL);
        } while (ret < 0 && errno == EINTR);
        if (ret > 0) {
            total += static_cast<int>(ret);
            size_t left = static_cast<size_t>(ret);
            while (left > 0) {
                Packet& packet = buffer_.front();
                const size_t rest = packet.size - packet.writeIndex;
                if (left < rest) {
                    packet.writeIndex += static_cast<uint32_t>(left);  // resumes here next time
                    break;
                }
                left -= rest;
                buffer_.pop_front();
            }
            if (!buffer_.empty() && buffer_.front().writeIndex > 0)
                break;  // partial send: the socket is full for now
            continue;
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
