/*
 * Opens a listening TCP socket, watches it through the event loop and hands accepted connections
 * to a callback. Listen creates the socket and its channel, a read event on that channel runs
 * OnAccept, and Close, also run by the destructor, takes the channel out of the loop before
 * closing the socket. One mutex guards the socket and the channel across these calls.
 */
#include "Acceptor.h"

#include "EventLoop.h"
#include "SocketUtil.h"

namespace xop {

Acceptor::Acceptor(EventLoop* eventLoop) : event_loop_(eventLoop), tcp_socket_(new TcpSocket) {}

Acceptor::~Acceptor()
{
    Close();
}

int Acceptor::Listen(const std::string& ip, uint16_t port)
{
    std::lock_guard<std::mutex> locker(mutex_);

    // Listening again replaces the earlier socket. Its channel leaves the loop before the
    // descriptor closes, because the system may give the same number to the next socket.
    if (tcp_socket_->GetSocket() != kInvalidSocket) {
        if (channel_ptr_)
            event_loop_->RemoveChannel(channel_ptr_);
        tcp_socket_->Close();
    }

    bool ipv6 = SocketUtil::IsIpv6Address(ip);
    SOCKET sockfd = tcp_socket_->Create(ipv6);
    if (sockfd == kInvalidSocket)
        return -1;
    channel_ptr_.reset(new Channel(sockfd));
    SocketUtil::SetReuseAddr(sockfd);
    // OnAccept accepts until a call fails, so a blocking socket would stall the loop once the
    // backlog is empty.
    SocketUtil::SetNonBlock(sockfd);

    if (!tcp_socket_->Bind(ip, port) || !tcp_socket_->Listen(1024)) {
        tcp_socket_->Close();
        channel_ptr_.reset();
        return -1;
    }

    channel_ptr_->SetReadCallback([this]() { this->OnAccept(); });
    channel_ptr_->EnableReading();
    event_loop_->UpdateChannel(channel_ptr_);
    return 0;
}

void Acceptor::Close()
{
    std::lock_guard<std::mutex> locker(mutex_);
    if (tcp_socket_->GetSocket() != kInvalidSocket) {
        if (channel_ptr_)
            event_loop_->RemoveChannel(channel_ptr_);
        tcp_socket_->Close();
    }
}

uint16_t Acceptor::GetPort()
{
    std::lock_guard<std::mutex> locker(mutex_);
    if (tcp_socket_->GetSocket() == kInvalidSocket)
        return 0;
    return SocketUtil::GetSocketPort(tcp_socket_->GetSocket());
}

void Acceptor::OnAccept()
{
    std::lock_guard<std::mutex> locker(mutex_);
    if (tcp_socket_->GetSocket() == kInvalidSocket)
        return;
    // A class that joins at once fills the backlog: take what waits (a
    // bounded number, so the loop's other sockets are not kept waiting)
    // instead of one connection per round of the loop.
    for (int taken = 0; taken < kMaxAcceptsPerRound; ++taken) {
        SOCKET sockfd = tcp_socket_->Accept();
        if (sockfd == kInvalidSocket)
            return;
        // The callback takes over the descriptor and runs with mutex_ held, so it must not call
        // Listen, Close or GetPort on this acceptor.
        if (new_connection_callback_)
            new_connection_callback_(sockfd);
        else
            SocketUtil::Close(sockfd);
    }
}

}  // namespace xop
