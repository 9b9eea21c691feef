/*
 * Gives tests their own loopback addresses, free ports, blocking IPv4 sockets and child processes.
 * The port helpers bind a throwaway socket and close it again, so a port is only known to have
 * been free at that moment. The descriptor from connectTo belongs to the caller, who passes it to
 * the send and receive helpers and ends with closeFd. The receive helpers poll before each recv,
 * so their time-out limits each wait and not the whole call.
 */
#include "CastrelTestUtil.h"

#include <QProcess>
#include <QStandardPaths>
#include <QStringList>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

namespace castreltest {

std::string uniqueLoopback()
{
    static std::atomic<unsigned> counter{0};
    unsigned pid = static_cast<unsigned>(::getpid());
    unsigned n = counter.fetch_add(1);
    // The process id picks the middle two bytes and the counter the last. Process 1000 gets 16 +
    // 120 = 136 and 1000 / 220 = 4, so its first address is 127.136.4.2. The last byte repeats
    // after 250 calls.
    unsigned b = 16 + (pid % 220);
    unsigned c = (pid / 220) % 250;
    unsigned d = 2 + (n % 250);
    return "127." + std::to_string(b) + "." + std::to_string(c) + "." + std::to_string(d);
}

static uint16_t boundPort(int type, const std::string& ip, uint16_t port)
{
    int fd = ::socket(AF_INET, type, 0);
    if (fd < 0)
        return 0;
    sockaddr_in addr;
    std::memset(&addr, 0, sizeof(addr));
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    inet_pton(AF_INET, ip.c_str(), &addr.sin_addr);
    uint16_t result = 0;
    // Port 0 lets the kernel choose, so the real number has to be read back with getsockname. A
    // failed bind leaves the result 0.
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0) {
        socklen_t len = sizeof(addr);
        if (::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
            result = ntohs(addr.sin_port);
    }
    ::close(fd);
    return result;
}

uint16_t freeTcpPort(const std::string& ip)
{
    return boundPort(SOCK_STREAM, ip, 0);
}

uint16_t freeUdpPortPair(const std::string& ip)
{
    for (int i = 0; i < 100; ++i) {
        uint16_t p = boundPort(SOCK_DGRAM, ip, 0);
        if (p == 0)
            continue;
        // Rounding down to even may name a port the probe never held (40001 becomes 40000), so
        // both halves of the pair are bound again below.
        p &= 0xfffe;
        if (p < 1024)
            continue;
        if (boundPort(SOCK_DGRAM, ip, p) == p && boundPort(SOCK_DGRAM, ip, p + 1) == p + 1)
            return p;
    }
    return 0;
}

int connectTo(const std::string& ip, uint16_t port)
{
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    sockaddr_in addr;
    std::memset(&addr, 0, sizeof(addr));
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    inet_pton(AF_INET, ip.c_str(), &addr.sin_addr);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool sendAll(int fd, const void* data, size_t len)
{
    const char* p = static_cast<const char*>(data);
    while (len > 0) {
        // Without MSG_NOSIGNAL a peer that has closed would raise SIGPIPE and end the test
        // process. send may also take only part of the data, hence the loop.
        ssize_t n = ::send(fd, p, len, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        p += n;
        len -= static_cast<size_t>(n);
    }
    return true;
}

static bool waitReadable(int fd, int timeoutMs)
{
    pollfd pfd{fd, POLLIN, 0};
    int r;
    do {
        r = ::poll(&pfd, 1, timeoutMs);
    } while (r < 0 && errno == EINTR);
    // Also true on hang-up or socket error; the recv that follows then reports which it was.
    return r > 0;
}

bool recvAll(int fd, void* data, size_t len, int timeoutMs)
{
    char* p = static_cast<char*>(data);
    while (len > 0) {
        if (!waitReadable(fd, timeoutMs))
            return false;
        ssize_t n = ::recv(fd, p, len, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        p += n;
        len -= static_cast<size_t>(n);
    }
    return true;
}

std::string recvUntilClosed(int fd, int timeoutMs)
{
    std::string out;
    char buf[65536];
    // A time-out or an error ends the loop just as EOF does, so the caller gets the bytes so far
    // but cannot tell the cases apart.
    while (waitReadable(fd, timeoutMs)) {
        ssize_t n = ::recv(fd, buf, sizeof(buf), 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        out.append(buf, static_cast<size_t>(n));
    }
    return out;
}

bool waitForEof(int fd, int timeoutMs)
{
    char buf[4096];
    while (waitReadable(fd, timeoutMs)) {
        ssize_t n = ::recv(fd, buf, sizeof(buf), 0);
        if (n < 0 && errno == EINTR)
            continue;
        // A reset counts as closed too: TCP sends one when the peer closes with data still unread.
        // Data arriving before the end is dropped.
        if (n == 0 || (n < 0 && errno == ECONNRESET))
            return true;
        if (n < 0)
            return false;
    }
    return false;
}

void closeFd(int fd)
{
    if (fd >= 0)
        ::close(fd);
}

int runProgram(const QString& program, const QStringList& args, QByteArray* output, int timeoutMs)
{
    QProcess proc;
    proc.setProcessChannelMode(QProcess::MergedChannels);
    proc.start(program, args);
    if (!proc.waitForStarted(10000))
        return -1;
    if (!proc.waitForFinished(timeoutMs)) {
        proc.kill();
        // Reaps the killed process, so that what it wrote before is there to read.
        proc.waitForFinished(5000);
        if (output)
            *output = proc.readAll();
        return -1;
    }
    if (output)
        *output = proc.readAll();
    return proc.exitStatus() == QProcess::NormalExit ? proc.exitCode() : -1;
}

bool haveProgram(const QString& program)
{
    return !QStandardPaths::findExecutable(program).isEmpty();
}

}  // namespace castreltest
