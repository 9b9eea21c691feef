/*
 * Wraps the system calls for one stream socket: a descriptor is created or handed in, then either
 * bound, listened on and accepted from, or connected. The address family is stored beside it and
 * decides which address form bind, accept and connect work with. Failures come back as return
 * values, and bind, listen and connect also log them.
 */
#include "TcpSocket.h"

#include <poll.h>

#include "Logger.h"
#include "SocketUtil.h"

namespace xop {

TcpSocket::TcpSocket(SOCKET sockfd, bool ipv6) : sockfd_(sockfd), ipv6_(ipv6) {}

TcpSocket::~TcpSocket() = default;

SOCKET TcpSocket::Create(bool ipv6)
{
    ipv6_ = ipv6;
    sockfd_ = ::socket(ipv6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    return sockfd_;
}

bool TcpSocket::Bind(const std::string& ip, uint16_t port)
{
    if (!SocketUtil::Bind(sockfd_, ip, port, ipv6_)) {
        LOG_ERROR(" <socket=%d> bind <%s:%u> failed.\n", sockfd_, ip.c_str(), port);
        return false;
    }
    return true;
}

bool TcpSocket::Listen(int backlog)
{
    if (::listen(sockfd_, backlog) != 0) {
        LOG_ERROR("<socket=%d> listen failed.\n", sockfd_);
        return false;
    }
    return true;
}

SOCKET TcpSocket::Accept()
{
    sockaddr_storage addr;
    socklen_t len = ipv6_ ? sizeof(sockaddr_in6) : sizeof(sockaddr_in);
    SOCKET fd;
    do {
        // The accepted socket does not inherit close-on-exec from the listener, so the flag is
        // asked for again.
        fd = ::accept4(sockfd_, reinterpret_cast<sockaddr*>(&addr), &len, SOCK_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    return fd < 0 ? kInvalidSocket : fd;
}

bool TcpSocket::Connect(const std::string& ip, uint16_t port, int timeout_ms)
{
    if (timeout_ms > 0)
        SocketUtil::SetNonBlock(sockfd_);

    sockaddr_storage addr;
    socklen_t len = 0;
    bool ok = false;
    if (SocketUtil::MakeAddress(ip, port, ipv6_, &addr, &len)) {
        int rc;
        do {
            // With a timeout, a signal ends this loop: the attempt goes on in the kernel and is
            // awaited by the poll below.
            rc = ::connect(sockfd_, reinterpret_cast<sockaddr*>(&addr), len);
        } while (rc != 0 && errno == EINTR && timeout_ms <= 0);
        if (rc == 0)
            return true;
        if (timeout_ms > 0 && (errno == EINPROGRESS || errno == EINTR)) {
            // Writable only says the attempt ended; SO_ERROR says how.
            pollfd pfd{sockfd_, POLLOUT, 0};
            int ready;
            do {
                ready = ::poll(&pfd, 1, timeout_ms);
            } while (ready < 0 && errno == EINTR);
            if (ready > 0) {
                int err = 0;
                socklen_t errLen = sizeof(err);
                // A refused connection also polls as ready, but leaves ECONNREFUSED in err, so ok
                // stays false.
                if (::getsockopt(sockfd_, SOL_SOCKET, SO_ERROR, &err, &errLen) == 0 && err == 0)
                    ok = true;
            }
        }
    }
    if (timeout_ms > 0)
        SocketUtil::SetBlock(sockfd_);
    if (!ok)
        LOG_ERROR("<socket=%d> connect failed.\n", sockfd_);
    return ok;
}

void TcpSocket::Close()
{
    if (sockfd_ != kInvalidSocket) {
        ::close(sockfd_);
        // Forgetting the number makes a second Close harmless; the system may already have given
        // it to another file.
        sockfd_ = kInvalidSocket;
    }
}

void TcpSocket::ShutdownWrite()
{
    if (sockfd_ != kInvalidSocket)
        ::shutdown(sockfd_, SHUT_WR);
}

}  // namespace xop
