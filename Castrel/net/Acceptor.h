#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "Channel.h"
#include "TcpSocket.h"

namespace xop {

class EventLoop;

using NewConnectionCallback = std::function<void(SOCKET)>;

// One listening socket, served by the loop's first scheduler.
class Acceptor
{
public:
    explicit Acceptor(EventLoop* eventLoop);
    virtual ~Acceptor();

    void SetNewConnectionCallback(const NewConnectionCallback& cb) { new_connection_callback_ = cb; }

    // 0 on success, -1 when bind or listen fail.
    int Listen(const std::string& ip, uint16_t port);
    void Close();

    // Port actually bound (useful after listening on port 0).
    uint16_t GetPort();

private:
    static constexpr int kMaxAcceptsPerRound = 64;

    void OnAccept();

    EventLoop* event_loop_ = nullptr;
    std::mutex mutex_;
    std::unique_ptr<TcpSocket> tcp_socket_;
    ChannelPtr channel_ptr_;
    NewConnectionCallback new_connection_callback_;
};

}  // namespace xop
