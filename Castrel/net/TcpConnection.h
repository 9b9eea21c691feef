#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "BufferReader.h"
#include "BufferWriter.h"
#include "Channel.h"
#include "SocketUtil.h"
#include "TaskScheduler.h"

namespace xop {

// One connected socket served on the thread of its task scheduler.
class TcpConnection : public std::enable_shared_from_this<TcpConnection>
{
public:
    using Ptr = std::shared_ptr<TcpConnection>;
    using DisconnectCallback = std::function<void(std::shared_ptr<TcpConnection> conn)>;
    using CloseCallback = std::function<void(std::shared_ptr<TcpConnection> conn)>;
    using ReadCallback = std::function<bool(std::shared_ptr<TcpConnection> conn, xop::BufferReader& buffer)>;

    static constexpr int kSendBufferSize = 100 * 1024;
    static constexpr uint32_t kMaxQueuedPackets = 500;

    TcpConnection(std::shared_ptr<TaskScheduler> task_scheduler, SOCKET sockfd);
    virtual ~TcpConnection();

    // Registers the socket with the scheduler; from then on its callbacks run
    // on the scheduler's thread. Called once the object is fully built and
    // its callbacks are set (the server does it after OnConnect), so no
    // callback can run against a half-constructed connection. Idempotent.
    void Start();

    std::shared_ptr<TaskScheduler> GetTaskScheduler() const { return task_scheduler_; }

    void SetReadCallback(const ReadCallback& cb) { read_cb_ = cb; }
    void SetCloseCallback(const CloseCallback& cb) { close_cb_ = cb; }
    void SetDisconnectCallback(const DisconnectCallback& cb) { disconnect_cb_ = cb; }

    // Queues the bytes (dropped when 500 packets wait) and sends what the
    // socket takes now; any thread.
    void Send(std::shared_ptr<char> data, uint32_t size);
    void Send(const char* data, uint32_t size);

    // The packets of a burst, each a few bytes of this connection's own, then
    // a part of a buffer that other connections send too, which `owner`
    // holds. Queued as one entry under one lock (the packets past 500
    // waiting are dropped) and sent together; any thread.
    void SendBurst(std::vector<BufferWriter::Piece>&& packets, std::shared_ptr<const void> owner);

    // Closes the connection on its scheduler's thread; any thread.
    void Disconnect();

    bool IsClosed() const { return is_closed_.load(); }
    SOCKET GetSocket() const { return channel_->GetSocket(); }
    uint16_t GetPeerPort() const;
    bool IsIpv6() const { return ipv6_; }

    // Packets waiting in the send queue.
    uint32_t QueuedPackets();
    std::shared_ptr<xop::Channel> GetChannel() const { return channel_; }

protected:
    friend class TcpServer;

    virtual void HandleDisconnect();
    // Once, at the end of Start: the connection is whole and registered.
    virtual void HandleStart() {}
    virtual void HandleRead();
    virtual void HandleWrite();
    virtual void HandleClose();
    virtual void HandleError();

    // Mutex held by the caller, or from the queued disconnect task.
    void Close();
    // After an append: sends now unless the queue waits for write readiness.
    void SendQueued();

    std::unique_ptr<xop::BufferReader> read_buffer_;
    std::unique_ptr<xop::BufferWriter> write_buffer_;
    std::atomic_bool is_closed_{false};

    std::mutex mutex_;

private:
    std::shared_ptr<TaskScheduler> task_scheduler_;
    std::shared_ptr<xop::Channel> channel_;
    DisconnectCallback disconnect_cb_;
    CloseCallback close_cb_;
    ReadCallback read_cb_;
    bool ipv6_ = false;
    std::atomic_bool started_{false};
};

}  // namespace xop
