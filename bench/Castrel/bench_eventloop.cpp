// Event-loop benchmark: latency from queueing a task on another thread to its
// run on the scheduler thread, and loopback echo throughput over 1, 10 and
// 100 connections. Loopback only, bounded in count; prints a table.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "EventLoop.h"
#include "TcpServer.h"

using Clock = std::chrono::steady_clock;

namespace {

// Each measurement builds its own event loop and prints its own table row. The latency part passes
// one task at a time to the scheduler and waits for it. The throughput part runs this server on a
// one-thread loop, while client threads push bytes through it and count what returns. A shortfall
// in that count marks the row as not valid.
class EchoServer : public xop::TcpServer
{
public:
    using xop::TcpServer::TcpServer;
    // Stopping here, not in the base destructor, keeps the OnConnect override in effect until Stop
    // returns.
    ~EchoServer() override { Stop(); }

protected:
    xop::TcpConnection::Ptr OnConnect(xop::SOCKET sockfd) override
    {
        auto conn = xop::TcpServer::OnConnect(sockfd);
        conn->SetReadCallback([](xop::TcpConnection::Ptr c, xop::BufferReader& buffer) {
            // Peek points into the read buffer, so the bytes are sent before RetrieveAll discards
            // them.
            c->Send(buffer.Peek(), buffer.ReadableBytes());
            buffer.RetrieveAll();
            return true;
        });
        return conn;
    }
};

// Nearest-rank percentile of a non-empty list: for 20000 samples, p = 0.99 gives 0.99 * 19999 +
// 0.5 = 19799.51, so index 19799. The list is taken by value, so sorting leaves the caller's order
// alone.
double percentile(std::vector<double> v, double p)
{
    std::sort(v.begin(), v.end());
    size_t i = std::min(v.size() - 1, static_cast<size_t>(p * double(v.size() - 1) + 0.5));
    return v[i];
}

// Only one task is outstanding at a time, so a sample holds the hand-over and wake-up, not a wait
// behind earlier samples.
void taskLatency(uint32_t threads, int samples)
{
    xop::EventLoop loop(threads);
    auto scheduler = loop.GetTaskScheduler();
    std::vector<double> micros;
    micros.reserve(size_t(samples));
    std::mutex mutex;
    std::condition_variable cv;
    for (int i = 0; i < samples; ++i) {
        bool done = false;
        Clock::time_point ran;
        Clock::time_point queued = Clock::now();
        // The task writes to locals of this iteration by reference; the wait below keeps them
        // alive until it has run.
        scheduler->AddTriggerEvent([&] {
            std::lock_guard<std::mutex> lock(mutex);
            ran = Clock::now();
            done = true;
            cv.notify_one();
        });
        std::unique_lock<std::mutex> lock(mutex);
        // The predicate covers a task that finished before this thread began to wait, whose notify
        // would otherwise be lost.
        cv.wait(lock, [&] { return done; });
        micros.push_back(std::chrono::duration<double, std::micro>(ran - queued).count());
    }
    std::printf("| task latency, %u thread(s) | %6d tasks | p50 %8.1f us | p99 %8.1f us |\n", threads, samples,
                percentile(micros, 0.5), percentile(micros, 0.99));
}

// Returns a connected blocking socket that the caller must close, or -1.
int connectTo(const std::string& ip, uint16_t port)
{
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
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

void echoThroughput(int connections, size_t totalBytes)
{
    const std::string ip = "127.0.0.77";
    xop::EventLoop loop(1);
    EchoServer server(&loop);
    // Port 0 lets the kernel pick a free port, which GetPort then reports.
    if (!server.Start(ip, 0)) {
        std::printf("| echo: cannot listen |\n");
        return;
    }
    const uint16_t port = server.GetPort();
    // The division drops the remainder: 128 MiB over 100 connections is 1342177 bytes each, 28
    // fewer in total.
    const size_t perConnection = totalBytes / size_t(connections);
    const size_t chunk = 16 * 1024;
    std::atomic<size_t> echoed{0};
    std::vector<std::thread> clients;
    auto start = Clock::now();
    for (int c = 0; c < connections; ++c) {
        clients.emplace_back([&] {
            int fd = connectTo(ip, port);
            if (fd < 0)
                return;
            // Writer and reader run at once, so the stream never waits on
            // a round trip.
            std::thread writer([&, fd] {
                std::vector<char> out(chunk, 'e');
                size_t sent = 0;
                while (sent < perConnection) {
                    // The last send is cut to what remains, so exactly perConnection bytes go out.
                    // MSG_NOSIGNAL turns a closed peer into an error return instead of SIGPIPE.
                    ssize_t n = ::send(fd, out.data(), std::min(chunk, perConnection - sent), MSG_NOSIGNAL);
                    if (n <= 0)
                        return;
                    sent += size_t(n);
                }
            });
            std::vector<char> in(chunk);
            size_t got = 0;
            while (got < perConnection) {
                pollfd pfd{fd, POLLIN, 0};
                // Ten seconds without data ends the read, so lost bytes cannot block this loop for
                // good.
                if (::poll(&pfd, 1, 10000) <= 0)
                    break;
                ssize_t n = ::recv(fd, in.data(), chunk, 0);
                if (n <= 0)
                    break;
                got += size_t(n);
            }
            // The writer uses the same descriptor, so it is joined before the close.
            writer.join();
            echoed += got;
            ::close(fd);
        });
    }
    for (auto& t : clients)
        t.join();
    // The time includes connecting and starting the threads, and any poll that ran out.
    double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    std::printf("| echo, %3d connection(s)   | %6zu MiB   | %8.1f MiB/s      | %6.2f s      |\n", connections,
                echoed.load() >> 20, double(echoed.load()) / (1 << 20) / seconds, seconds);
    // The echo answers without waiting for its send queue, which drops what
    // comes past its 500 entries: then the clients wait out their poll and
    // the rate says nothing.
    const size_t expected = perConnection * size_t(connections);
    // A client that failed to connect adds nothing to echoed, so it also lands here.
    if (echoed.load() < expected)
        std::printf("|   not valid: %zu of %zu bytes dropped by a full send queue |\n", expected - echoed.load(),
                    expected);
}

}  // namespace

int main()
{
    // Line buffering shows each row as it is finished, even when the output goes to a pipe.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    std::printf("| measurement                | count       | result              | extra        |\n");
    std::printf("|----------------------------|-------------|---------------------|--------------|\n");
    taskLatency(1, 20000);
    taskLatency(2, 20000);
    // The 128 MiB are shared by all connections of a row, so the rows move about the same amount
    // of data.
    for (int n : {1, 10, 100})
        echoThroughput(n, size_t(128) << 20);
    return 0;
}
