/*
 * Turns address text into socket structures and back, and sets common descriptor options. Binding
 * goes through MakeAddress; the query functions ask the kernel for the local or peer address and
 * read the family it reports. The functions keep no state of their own, and the option setters do
 * not report failure.
 */
#include "SocketUtil.h"

#include <cstring>

namespace xop {

bool SocketUtil::MakeAddress(const std::string& ip, uint16_t port, bool ipv6, sockaddr_storage* addr,
                             socklen_t* len)
{
    // Clears the fields not set below, such as the IPv6 flow label and scope.
    std::memset(addr, 0, sizeof(*addr));
    if (ipv6) {
        auto* a = reinterpret_cast<sockaddr_in6*>(addr);
        a->sin6_family = AF_INET6;
        // Ports are stored in network byte order: 554 is 0x022A and is stored as the bytes 02 2A.
        a->sin6_port = htons(port);
        *len = sizeof(sockaddr_in6);
        // inet_pton takes numeric text only and returns 1 on success; a host name gives false, as
        // no lookup is done.
        return inet_pton(AF_INET6, ip.c_str(), &a->sin6_addr) == 1;
    }
    auto* a = reinterpret_cast<sockaddr_in*>(addr);
    a->sin_family = AF_INET;
    a->sin_port = htons(port);
    *len = sizeof(sockaddr_in);
    return inet_pton(AF_INET, ip.c_str(), &a->sin_addr) == 1;
}

bool SocketUtil::IsIpv6Address(const std::string& ip)
{
    in6_addr a;
    return inet_pton(AF_INET6, ip.c_str(), &a) == 1;
}

bool SocketUtil::Bind(SOCKET sockfd, const std::string& ip, uint16_t port, bool ipv6)
{
    sockaddr_storage addr;
    socklen_t len = 0;
    // False can mean unusable text or a refused bind; errno describes only the second.
    if (!MakeAddress(ip, port, ipv6, &addr, &len))
        return false;
    return ::bind(sockfd, reinterpret_cast<sockaddr*>(&addr), len) == 0;
}

void SocketUtil::SetNonBlock(SOCKET fd)
{
    int flags = ::fcntl(fd, F_GETFL, 0);
    // Adds one flag to those already set. A failed query returns -1, which must not be written
    // back as a flag set.
    if (flags >= 0)
        ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
}

void SocketUtil::SetBlock(SOCKET fd)
{
    int flags = ::fcntl(fd, F_GETFL, 0);
    if (flags >= 0)
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
}

static void setIntOption(SOCKET fd, int level, int name, int value)
{
    ::setsockopt(fd, level, name, &value, sizeof(value));
}

// This and SO_REUSEPORT are consulted at bind time, so set them before Bind.
void SocketUtil::SetReuseAddr(SOCKET fd) { setIntOption(fd, SOL_SOCKET, SO_REUSEADDR, 1); }
void SocketUtil::SetReusePort(SOCKET fd) { setIntOption(fd, SOL_SOCKET, SO_REUSEPORT, 1); }
void SocketUtil::SetNoDelay(SOCKET fd) { setIntOption(fd, IPPROTO_TCP, TCP_NODELAY, 1); }
void SocketUtil::SetKeepAlive(SOCKET fd) { setIntOption(fd, SOL_SOCKET, SO_KEEPALIVE, 1); }
// Linux doubles the requested size for its own bookkeeping and caps the request at a system limit,
// so the value read back can differ.
void SocketUtil::SetSendBufSize(SOCKET fd, int size) { setIntOption(fd, SOL_SOCKET, SO_SNDBUF, size); }
void SocketUtil::SetRecvBufSize(SOCKET fd, int size) { setIntOption(fd, SOL_SOCKET, SO_RCVBUF, size); }

void SocketUtil::Close(SOCKET fd)
{
    // Lets callers pass kInvalidSocket. The caller's own copy is unchanged and must not be closed
    // again, since the number may be reused.
    if (fd >= 0)
        ::close(fd);
}

static std::string addressText(const sockaddr_storage& addr)
{
    // INET6_ADDRSTRLEN also covers the shorter IPv4 text.
    char text[INET6_ADDRSTRLEN] = {0};
    if (addr.ss_family == AF_INET6) {
        if (inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(&addr)->sin6_addr, text,
                      sizeof(text)))
            return text;
    } else if (addr.ss_family == AF_INET) {
        if (inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(&addr)->sin_addr, text,
                      sizeof(text)))
            return text;
    }
    // Other families and failed conversions give empty text, which the callers replace with their
    // fallback.
    return std::string();
}

static uint16_t addressPort(const sockaddr_storage& addr)
{
    if (addr.ss_family == AF_INET6)
        return ntohs(reinterpret_cast<const sockaddr_in6*>(&addr)->sin6_port);
    if (addr.ss_family == AF_INET)
        return ntohs(reinterpret_cast<const sockaddr_in*>(&addr)->sin_port);
    return 0;
}

std::string SocketUtil::GetPeerIp(SOCKET fd, bool ipv6)
{
    sockaddr_storage addr;
    std::memset(&addr, 0, sizeof(addr));
    socklen_t len = sizeof(addr);
    // Fails on a socket that is not connected. The ipv6 argument only picks the fallback text; the
    // reported family decides the rest.
    if (::getpeername(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0) {
        std::string text = addressText(addr);
        if (!text.empty())
            return text;
    }
    return ipv6 ? "::0" : "0.0.0.0";
}

std::string SocketUtil::GetSocketIp(SOCKET fd, bool ipv6)
{
    sockaddr_storage addr;
    std::memset(&addr, 0, sizeof(addr));
    socklen_t len = sizeof(addr);
    // A socket bound to the wildcard address reports that wildcard, not the loopback fallback.
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0) {
        std::string text = addressText(addr);
        if (!text.empty())
            return text;
    }
    return ipv6 ? "::1" : "127.0.0.1";
}

// The second argument is ignored, because the family comes from the kernel's answer.
uint16_t SocketUtil::GetPeerPort(SOCKET fd, bool)
{
    sockaddr_storage addr;
    std::memset(&addr, 0, sizeof(addr));
    socklen_t len = sizeof(addr);
    if (::getpeername(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
        return 0;
    return addressPort(addr);
}

uint16_t SocketUtil::GetSocketPort(SOCKET fd, bool)
{
    sockaddr_storage addr;
    std::memset(&addr, 0, sizeof(addr));
    socklen_t len = sizeof(addr);
    // After a bind to port 0, this yields the port the kernel chose.
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
        return 0;
    return addressPort(addr);
}

bool SocketUtil::IsIpv6Socket(SOCKET fd)
{
    sockaddr_storage addr;
    std::memset(&addr, 0, sizeof(addr));
    socklen_t len = sizeof(addr);
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
        return false;
    // Tells the family of the socket, not of the peer: a dual-stack socket serving an IPv4 client
    // still gives true.
    return addr.ss_family == AF_INET6;
}

}  // namespace xop
