#pragma once

#include <string>

#include "Socket.h"

namespace xop {

// Small helpers over POSIX socket options and addresses.
class SocketUtil
{
public:
    // Fills an IPv4 (16 bytes) or IPv6 (28 bytes) address from text; false
    // when the text is not an address of that family.
    static bool MakeAddress(const std::string& ip, uint16_t port, bool ipv6, sockaddr_storage* addr,
                            socklen_t* len);
    static bool IsIpv6Address(const std::string& ip);

    static bool Bind(SOCKET sockfd, const std::string& ip, uint16_t port, bool ipv6 = false);
    static void SetNonBlock(SOCKET fd);
    static void SetBlock(SOCKET fd);
    static void SetReuseAddr(SOCKET fd);
    static void SetReusePort(SOCKET fd);
    static void SetNoDelay(SOCKET fd);
    static void SetKeepAlive(SOCKET fd);
    static void SetSendBufSize(SOCKET fd, int size);
    static void SetRecvBufSize(SOCKET fd, int size);
    static void Close(SOCKET fd);

    // Text of the peer address; "0.0.0.0" / "::0" when it cannot be read.
    static std::string GetPeerIp(SOCKET fd, bool ipv6 = false);
    // Text of the local address; "127.0.0.1" / "::1" when it cannot be read.
    static std::string GetSocketIp(SOCKET fd, bool ipv6 = false);
    // Peer and local port; 0 when they cannot be read.
    static uint16_t GetPeerPort(SOCKET fd, bool ipv6 = false);
    static uint16_t GetSocketPort(SOCKET fd, bool ipv6 = false);
    // Whether the local address of the socket is IPv6.
    static bool IsIpv6Socket(SOCKET fd);
};

}  // namespace xop
