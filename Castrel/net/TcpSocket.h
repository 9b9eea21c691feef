#pragma once

#include <string>

#include "Socket.h"

namespace xop {

// Thin wrapper around one stream socket. The destructor does not close it:
// the socket belongs to whoever created it.
class TcpSocket
{
public:
    explicit TcpSocket(SOCKET sockfd = kInvalidSocket, bool ipv6 = false);
    virtual ~TcpSocket();

    // Creates a new stream socket of the family chosen by ipv6.
    SOCKET Create(bool ipv6 = false);
    bool Bind(const std::string& ip, uint16_t port);
    bool Listen(int backlog);
    // Accepts one pending connection; kInvalidSocket when none or on error.
    SOCKET Accept();
    // timeout_ms > 0: non-blocking connect that waits at most that long and
    // leaves the socket blocking; 0: plain blocking connect.
    bool Connect(const std::string& ip, uint16_t port, int timeout_ms = 0);
    void Close();
    void ShutdownWrite();

    SOCKET GetSocket() const { return sockfd_; }
    bool IsIpv6() const { return ipv6_; }
    void SetIpv6(bool ipv6) { ipv6_ = ipv6; }
    void SetSocket(SOCKET sockfd) { sockfd_ = sockfd; }

private:
    SOCKET sockfd_;
    bool ipv6_;
};

}  // namespace xop
