#pragma once

#include <QString>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>

namespace castreltest {

// A loopback address of 127.0.0.0/8 that no other test process uses: derived
// from the process id and a per-process counter, never 127.0.0.1.
std::string uniqueLoopback();

// A TCP port that was free on the address a moment ago (bound with port 0,
// then released); for outside programs that must be told a port.
uint16_t freeTcpPort(const std::string& ip);
// Two consecutive free UDP ports starting at an even number (RTP/RTCP).
uint16_t freeUdpPortPair(const std::string& ip);

// Blocking client helpers over plain POSIX sockets, independent of the
// library's own socket code.
int connectTo(const std::string& ip, uint16_t port);
bool sendAll(int fd, const void* data, size_t len);
// Reads exactly len bytes (false on EOF or error); waits at most timeoutMs
// per read so a broken peer cannot hang the test.
bool recvAll(int fd, void* data, size_t len, int timeoutMs = 10000);
// Reads until EOF; returns the bytes. timeoutMs bounds each wait.
std::string recvUntilClosed(int fd, int timeoutMs = 10000);
// True when the peer has closed (read returns 0) within timeoutMs.
bool waitForEof(int fd, int timeoutMs = 10000);
void closeFd(int fd);

// Runs a program and collects its output; returns the exit code (-1 when it
// could not start or ran past timeoutMs and was killed).
int runProgram(const QString& program, const QStringList& args, QByteArray* output = nullptr,
               int timeoutMs = 60000);
bool haveProgram(const QString& program);

// Counts events from any thread and lets the test wait for a number of them.
struct Counter
{
    std::mutex mutex;
    std::condition_variable cv;
    int value = 0;
    void add()
    {
        std::lock_guard<std::mutex> lock(mutex);
        ++value;
        cv.notify_all();
    }
    bool waitFor(int n, int seconds = 20)
    {
        std::unique_lock<std::mutex> lock(mutex);
        return cv.wait_for(lock, std::chrono::seconds(seconds), [&] { return value >= n; });
    }
    int get()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return value;
    }
};

}  // namespace castreltest
