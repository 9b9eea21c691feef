/*
 * Drives a mosquitto connection from one thread that polls two descriptors: the library's socket
 * and an eventfd through which other threads interrupt the wait. Each round asks the library for
 * its socket and whether it wants to write, polls, then reads, writes and does the periodic
 * upkeep. stop() ends the loop at once or after a bounded flush, and joins the thread.
 */
#include "MqttNetworkThread.h"

#include <mosquitto.h>

#include <chrono>

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace {

long long nowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch()).count();
}

} // namespace

MqttNetworkThread::MqttNetworkThread(mosquitto *mosq, std::function<void()> ended, std::function<void()> tick)
    : m_mosq(mosq), m_ended(std::move(ended)), m_tick(std::move(tick))
{
    m_wakeFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
}

MqttNetworkThread::~MqttNetworkThread()
{
    stop();
    if (m_wakeFd >= 0)
        ::close(m_wakeFd);
}

void MqttNetworkThread::start()
{
    // A thread whose run() has returned stays joinable until joined, so stop() must come before a
    // restart.
    if (m_thread.joinable())
        return;
    m_stop = false;
    m_flushUntilMs = 0;
    m_thread = std::thread([this] { run(); });
}

void MqttNetworkThread::wake()
{
    if (m_wakeFd < 0)
        return;
    const uint64_t one = 1;
    ssize_t n = ::write(m_wakeFd, &one, sizeof one);
    (void)n;
}

void MqttNetworkThread::stop(int flushMs)
{
    if (!m_thread.joinable())
        return;
    // m_stop stays false here, so the loop goes on writing until nothing is left or the deadline
    // passes.
    if (flushMs > 0)
        m_flushUntilMs = nowMs() + flushMs;
    else
        m_stop = true;
    wake();
    m_thread.join();
}

void MqttNetworkThread::run()
{
    // Keep-alive is checked at least this often; libmosquitto's own loop does
    // the same at its one-second select timeout.
    const int miscMs = 250;
    long long lastMisc = nowMs();
    bool ended = false;
    while (!m_stop) {
        const int fd = mosquitto_socket(m_mosq);
        if (fd < 0) {
            ended = true;
            break;
        }
        const bool wantWrite = mosquitto_want_write(m_mosq);
        const long long flushUntil = m_flushUntilMs;
        if (flushUntil && (!wantWrite || nowMs() >= flushUntil))
            break;

        pollfd fds[2] = {{m_wakeFd, POLLIN, 0}, {fd, short(POLLIN | (wantWrite ? POLLOUT : 0)), 0}};
        const int n = ::poll(fds, 2, miscMs);
        if (n > 0 && (fds[0].revents & POLLIN)) {
            uint64_t count = 0;
            // One read resets the eventfd counter, however many wakes were added to it.
            ssize_t r = ::read(m_wakeFd, &count, sizeof count);
            (void)r;
        }
        if (m_stop)
            break;
        int rc = MOSQ_ERR_SUCCESS;
        if (n > 0 && (fds[1].revents & (POLLIN | POLLHUP | POLLERR)))
            rc = mosquitto_loop_read(m_mosq, 1);
        // The read may have closed the socket, so it is asked for again. A poll timeout with
        // output pending also tries a write.
        if (rc == MOSQ_ERR_SUCCESS && mosquitto_socket(m_mosq) >= 0
            && ((n > 0 && (fds[1].revents & POLLOUT)) || (wantWrite && n == 0)))
            rc = mosquitto_loop_write(m_mosq, 1);
        if (mosquitto_socket(m_mosq) >= 0 && nowMs() - lastMisc >= miscMs) {
            lastMisc = nowMs();
            mosquitto_loop_misc(m_mosq);
            if (m_tick)
                m_tick();
        }
        (void)rc;
    }
    // Not called after a requested stop. It runs on this thread, so it must not call stop(), which
    // would join the thread to itself.
    if (ended && m_ended)
        m_ended();
}
