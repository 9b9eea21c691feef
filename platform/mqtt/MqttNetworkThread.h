#pragma once

#include <atomic>
#include <functional>
#include <thread>

struct mosquitto;

// The network side of one MQTT connection: a thread of its own that waits on
// the connection's socket with poll() and runs libmosquitto's reads, writes
// and keep-alive, so that pings are answered however busy the thread that owns
// the client is. libmosquitto's callbacks run on this thread. The thread ends
// by itself when the library has closed the socket, and calls ended() then;
// tick() runs with the keep-alive check, a few times a second.
class MqttNetworkThread
{
public:
    MqttNetworkThread(mosquitto *mosq, std::function<void()> ended, std::function<void()> tick = {});
    ~MqttNetworkThread(); // stop()
    MqttNetworkThread(const MqttNetworkThread &) = delete;
    MqttNetworkThread &operator=(const MqttNetworkThread &) = delete;

    void start();
    // Makes the thread look at the library's outgoing queue now (call after
    // publish, subscribe or disconnect from another thread).
    void wake();
    // Ends the thread and waits for it. With flushMs > 0 it first writes what
    // is queued (a DISCONNECT, typically) for at most that long.
    void stop(int flushMs = 0);
    bool isRunning() const { return m_thread.joinable(); }

private:
    void run();

    mosquitto *m_mosq;
    std::function<void()> m_ended;
    std::function<void()> m_tick;
    std::thread m_thread;
    int m_wakeFd = -1;
    std::atomic<bool> m_stop{false};
    std::atomic<long long> m_flushUntilMs{0};
};
