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
    Packet packet;
    packet.data = std::move(data);
    packet.size = size;
    packet.writeIndex = index;
    buffer_.push_back(std::move(packet));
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
    return Append(std::move(copy), size, index);
}

bool BufferWriter::Append(const uint8_t* head, uint32_t headSize, std::shared_ptr<char> data, uint32_t offset,
                          uint32_t size)
{
    if (headSize > kMaxHeadSize || (headSize > 0 && !head) || (size > 0 && !data) || headSize + size == 0)
        return false;
    if (buffer_.size() >= max_queue_length_)
        return false;
    Packet packet;
    packet.data = std::move(data);
    packet.offset = offset;
    packet.size = size;
    packet.headSize = headSize;
    if (headSize > 0)
        std::memcpy(packet.head, head, headSize);
    buffer_.push_back(std::move(packet));
    return true;
}

int BufferWriter::Send(SOCKET sockfd, int timeout)
{
    (void)timeout;
    // What is queued leaves with as few system calls as the socket takes:
    // one sendmsg of up to IOV_MAX pieces, the first from where an earlier
    // partial send stopped.
    static constexpr size_t kMaxIov = IOV_MAX < 1024 ? IOV_MAX : 1024;
    iovec iov[kMaxIov];
    int total = 0;
    while (!buffer_.empty()) {
        size_t count = 0;
        for (auto it = buffer_.begin(); it != buffer_.end() && count + 2 <= kMaxIov; ++it) {
            uint32_t done = it->writeIndex;
            if (done < it->headSize) {
                iov[count].iov_base = it->head + done;
                iov[count].iov_len = it->headSize - done;
                ++count;
                done = it->headSize;
            }
            if (it->size > done - it->headSize) {
                iov[count].iov_base = it->data.get() + it->offset + (done - it->headSize);
                iov[count].iov_len = it->size - (done - it->headSize);
                ++count;
            }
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
                const size_t rest = packet.Total() - packet.writeIndex;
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
