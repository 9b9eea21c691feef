#include "TcpConnection.h"

namespace xop {

TcpConnection::TcpConnection(std::shared_ptr<TaskScheduler> task_scheduler, SOCKET sockfd)
    : read_buffer_(new BufferReader)
    , write_buffer_(new BufferWriter(kMaxQueuedPackets))
    , task_scheduler_(std::move(task_scheduler))
    , channel_(new Channel(sockfd))
{
    ipv6_ = SocketUtil::IsIpv6Socket(sockfd);

    channel_->SetReadCallback([this]() { this->HandleRead(); });
    channel_->SetWriteCallback([this]() { this->HandleWrite(); });
    channel_->SetCloseCallback([this]() { this->HandleClose(); });
    channel_->SetErrorCallback([this]() { this->HandleError(); });

    SocketUtil::SetNonBlock(sockfd);
    SocketUtil::SetSendBufSize(sockfd, kSendBufferSize);
    SocketUtil::SetKeepAlive(sockfd);
    channel_->EnableReading();
}

void TcpConnection::Start()
{
    bool expected = false;
    if (!started_.compare_exchange_strong(expected, true) || is_closed_.load())
        return;
    task_scheduler_->UpdateChannel(channel_);
    HandleStart();
}

TcpConnection::~TcpConnection()
{
    // A connection dropped without closing must not stay registered with
    // callbacks that point at it.
    if (!is_closed_.load())
        task_scheduler_->RemoveChannel(channel_);
    SOCKET fd = channel_->GetSocket();
    if (fd >= 0)
        ::close(fd);
}

void TcpConnection::Send(std::shared_ptr<char> data, uint32_t size)
{
    if (is_closed_.load())
        return;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        write_buffer_->Append(std::move(data), size);
    }
    SendQueued();
}

void TcpConnection::Send(const char* data, uint32_t size)
{
    if (is_closed_.load())
        return;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        write_buffer_->Append(data, size);
    }
    SendQueued();
}

void TcpConnection::SendBurst(std::vector<BufferWriter::Piece>&& packets, std::shared_ptr<const void> owner)
{
    if (is_closed_.load() || packets.empty())
        return;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        write_buffer_->AppendBurst(std::move(packets), std::move(owner));
    }
    SendQueued();
}

void TcpConnection::SendQueued()
{
    // The socket was full at the last try and write readiness is awaited:
    // the queue leaves when it comes, not with one more try per packet.
    if (channel_->IsWriting())
        return;
    HandleWrite();
}

uint32_t TcpConnection::QueuedPackets()
{
    std::lock_guard<std::mutex> lock(mutex_);
    return write_buffer_->Size();
}

void TcpConnection::Disconnect()
{
    // Not under the mutex: once the scheduler's loop has ended the task runs
    // right here, and it takes the mutex itself.
    auto conn = shared_from_this();
    task_scheduler_->RunSoon([conn]() {
        std::lock_guard<std::mutex> closeLock(conn->mutex_);
        conn->Close();
    });
}

uint16_t TcpConnection::GetPeerPort() const
{
    return SocketUtil::GetPeerPort(channel_->GetSocket(), ipv6_);
}

void TcpConnection::HandleDisconnect() {}

void TcpConnection::HandleRead()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (is_closed_.load())
            return;
        int ret = read_buffer_->Read(channel_->GetSocket());
        if (ret < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
            return;  // spurious readiness: nothing to read yet
        if (ret <= 0) {
            Close();
            return;
        }
    }

    if (read_cb_) {
        bool ret = read_cb_(shared_from_this(), *read_buffer_);
        if (!ret) {
            std::lock_guard<std::mutex> lock(mutex_);
            Close();
        }
    }
}

void TcpConnection::HandleWrite()
{
    if (is_closed_.load())
        return;
    if (!mutex_.try_lock()) {
        // The holder may be reading, not writing: ask for write readiness so
        // what this caller queued leaves with the next round.
        channel_->EnableWriting();
        task_scheduler_->UpdateChannel(channel_);
        if (is_closed_.load())  // closed meanwhile: do not stay registered
            task_scheduler_->RemoveChannel(channel_);
        return;
    }

    int ret = write_buffer_->Send(channel_->GetSocket());
    if (ret < 0) {
        Close();
        mutex_.unlock();
        return;
    }

    if (write_buffer_->IsEmpty()) {
        if (channel_->IsWriting()) {
            channel_->DisableWriting();
            task_scheduler_->UpdateChannel(channel_);
        }
    } else if (!channel_->IsWriting()) {
        channel_->EnableWriting();
        task_scheduler_->UpdateChannel(channel_);
    }

    mutex_.unlock();
}

void TcpConnection::Close()
{
    bool expected = false;
    if (!is_closed_.compare_exchange_strong(expected, true))
        return;
    task_scheduler_->RemoveChannel(channel_);

    auto self = shared_from_this();
    if (close_cb_)
        close_cb_(self);
    if (disconnect_cb_)
        disconnect_cb_(self);
}

void TcpConnection::HandleClose()
{
    std::lock_guard<std::mutex> lock(mutex_);
    Close();
}

void TcpConnection::HandleError()
{
    std::lock_guard<std::mutex> lock(mutex_);
    Close();
}

}  // namespace xop
