// Many student tablets in one process for the benchmarks: each tablet is a
// libmosquitto client of its own, all driven by one poll() loop (no select(),
// so the count is bounded by the descriptor limit, not by FD_SETSIZE). The
// parent steers it through standard input, one command a line:
//
//   fire <startNs> <windowNs> <total> <qos> <topic> <type> <action> <data>
//       tablet i (of all processes, i < total) publishes one envelope at
//       startNs + i * windowNs / total on CLOCK_MONOTONIC; "%id" in topic and
//       data is replaced by the tablet's student id.
//   report   answers "sent <count> <lastNs>" once every publish of the last
//            fire has left (QoS 0) or was confirmed (QoS 1, 2).
//   quit     disconnects every tablet and ends.
//
// Usage: bench_tablets <host> <port> <idPrefix> <firstIndex> <count>
// It prints "ready" once every tablet got its CONNACK. It writes nothing
// else unasked, so a parent need not read it while it measures.
#include <mosquitto.h>

#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

namespace {

int64_t monotonicNs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

int64_t epochMs()
{
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    return int64_t(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

std::string replaceAll(std::string text, const std::string &what, const std::string &with)
{
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size()))
        text.replace(at, what.size(), with);
    return text;
}

struct Tablet
{
    mosquitto *mosq = nullptr;
    std::string id;
    int index = 0;       // among the tablets of every process
    int64_t dueNs = -1;  // when its next publish is due; -1: none
    int pendingMid = -1; // a QoS 1/2 publish not yet confirmed
    bool connected = false;
    bool failed = false;
};

struct Fire
{
    int64_t startNs = 0, windowNs = 0;
    int total = 0, qos = 0;
    std::string topic, type, action, data;
};

void onConnect(mosquitto *, void *obj, int rc)
{
    auto *t = static_cast<Tablet *>(obj);
    t->connected = rc == 0;
    t->failed = rc != 0;
}

void onDisconnect(mosquitto *, void *obj, int)
{
    auto *t = static_cast<Tablet *>(obj);
    if (t->connected)
        std::fprintf(stderr, "bench_tablets: tablet %s lost its connection\n", t->id.c_str());
    t->connected = false;
}

void onPublish(mosquitto *, void *obj, int mid)
{
    auto *t = static_cast<Tablet *>(obj);
    if (mid == t->pendingMid)
        t->pendingMid = -1;
}

std::string envelope(const Tablet &t, const Fire &f)
{
    const std::string sender = "{\"uuid\":\"" + t.id + "\",\"name\":\"Student " + t.id + "\",\"username\":\"u" + t.id
        + "\",\"nickname\":\"\",\"avatar\":\"\"}";
    return "{\"id\":\"" + std::to_string(epochMs()) + "\",\"platform\":\"android\",\"source\":\"pad\",\"type\":\""
        + f.type + "\",\"action\":\"" + f.action + "\",\"sender\":" + sender + ",\"data\":"
        + replaceAll(f.data, "%id", t.id) + "}";
}

class Swarm
{
public:
    bool connectAll(const char *host, int port, const std::string &prefix, int first, int count)
    {
        m_tablets.resize(size_t(count));
        for (int k = 0; k < count; ++k) {
            Tablet &t = m_tablets[size_t(k)];
            t.index = first + k;
            t.id = prefix + std::to_string(first + k);
            t.mosq = mosquitto_new(nullptr, true, &t);
            if (!t.mosq)
                return false;
            mosquitto_int_option(t.mosq, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V311);
            mosquitto_connect_callback_set(t.mosq, onConnect);
            mosquitto_disconnect_callback_set(t.mosq, onDisconnect);
            mosquitto_publish_callback_set(t.mosq, onPublish);
            if (mosquitto_connect(t.mosq, host, port, 60) != MOSQ_ERR_SUCCESS) {
                std::fprintf(stderr, "bench_tablets: tablet %s could not connect: %s\n", t.id.c_str(),
                             std::strerror(errno));
                return false;
            }
        }
        const int64_t deadline = monotonicNs() + int64_t(60) * 1000000000;
        while (monotonicNs() < deadline) {
            int up = 0;
            for (const Tablet &t : m_tablets) {
                if (t.failed)
                    return false;
                up += t.connected ? 1 : 0;
            }
            if (up == count)
                return true;
            pollOnce(100, false);
        }
        return false;
    }

    int run()
    {
        std::string line;
        for (;;) {
            int64_t next = -1;
            for (const Tablet &t : m_tablets)
                if (t.dueNs >= 0 && (next < 0 || t.dueNs < next))
                    next = t.dueNs;
            int timeoutMs = 1000;
            if (next >= 0)
                timeoutMs = int(std::max<int64_t>(0, (next - monotonicNs()) / 1000000));
            if (!pollOnce(timeoutMs, true))
                return 0; // standard input closed: the parent is gone
            publishDue();
            answerReport();
            while (readCommand(&line)) {
                if (!handle(line))
                    return 0;
            }
        }
    }

    void disconnectAll()
    {
        for (Tablet &t : m_tablets) {
            if (!t.mosq)
                continue;
            t.connected = false; // a loss from here on is ours
            mosquitto_disconnect(t.mosq);
            mosquitto_loop_write(t.mosq, 1);
            mosquitto_destroy(t.mosq);
            t.mosq = nullptr;
        }
    }

private:
    // One pass of poll() over every tablet's socket (and standard input).
    // False once standard input is closed.
    bool pollOnce(int timeoutMs, bool withStdin)
    {
        m_fds.clear();
        for (Tablet &t : m_tablets) {
            pollfd p{mosquitto_socket(t.mosq), POLLIN, 0};
            if (mosquitto_want_write(t.mosq))
                p.events |= POLLOUT;
            m_fds.push_back(p);
        }
        if (withStdin)
            m_fds.push_back(pollfd{STDIN_FILENO, POLLIN, 0});
        const int n = ::poll(m_fds.data(), m_fds.size(), timeoutMs);
        if (n < 0 && errno != EINTR)
            return false;
        for (size_t k = 0; k < m_tablets.size(); ++k) {
            Tablet &t = m_tablets[k];
            const short ev = m_fds[k].revents;
            if (ev & (POLLIN | POLLHUP | POLLERR))
                mosquitto_loop_read(t.mosq, 1);
            if (ev & POLLOUT)
                mosquitto_loop_write(t.mosq, 1);
        }
        const int64_t now = monotonicNs();
        if (now - m_lastMisc > 1000000000) {
            for (Tablet &t : m_tablets)
                mosquitto_loop_misc(t.mosq);
            m_lastMisc = now;
        }
        if (withStdin && (m_fds.back().revents & POLLIN)) {
            char buf[4096];
            const ssize_t got = ::read(STDIN_FILENO, buf, sizeof buf);
            if (got <= 0)
                return false;
            m_input.append(buf, size_t(got));
        } else if (withStdin && (m_fds.back().revents & (POLLHUP | POLLERR))) {
            return false;
        }
        return true;
    }

    void publishDue()
    {
        const int64_t now = monotonicNs();
        for (Tablet &t : m_tablets) {
            if (t.dueNs < 0 || t.dueNs > now)
                continue;
            t.dueNs = -1;
            const std::string topic = replaceAll(m_fire.topic, "%id", t.id);
            const std::string payload = envelope(t, m_fire);
            int mid = 0;
            const int rc = mosquitto_publish(t.mosq, &mid, topic.c_str(), int(payload.size()), payload.data(),
                                             m_fire.qos, false);
            if (rc != MOSQ_ERR_SUCCESS) {
                std::fprintf(stderr, "bench_tablets: tablet %s could not publish: %s\n", t.id.c_str(),
                             mosquitto_strerror(rc));
                continue;
            }
            if (m_fire.qos > 0 && t.pendingMid < 0)
                t.pendingMid = mid;
            // Written at once when the socket takes it; the rest waits for POLLOUT.
            mosquitto_loop_write(t.mosq, 1);
            ++m_sent;
            m_lastNs = monotonicNs();
        }
    }

    void answerReport()
    {
        if (!m_reportAsked)
            return;
        for (const Tablet &t : m_tablets)
            if (t.dueNs >= 0 || t.pendingMid >= 0 || mosquitto_want_write(t.mosq))
                return;
        std::printf("sent %d %lld\n", m_sent, static_cast<long long>(m_lastNs));
        std::fflush(stdout);
        m_reportAsked = false;
    }

    bool readCommand(std::string *line)
    {
        const size_t nl = m_input.find('\n');
        if (nl == std::string::npos)
            return false;
        *line = m_input.substr(0, nl);
        m_input.erase(0, nl + 1);
        return true;
    }

    bool handle(const std::string &line)
    {
        std::istringstream in(line);
        std::string cmd;
        in >> cmd;
        if (cmd == "quit")
            return false;
        if (cmd == "report") {
            m_reportAsked = true;
            answerReport();
        } else if (cmd == "fire") {
            long long start = 0, window = 0;
            Fire f;
            in >> start >> window >> f.total >> f.qos >> f.topic >> f.type >> f.action >> f.data;
            if (!in || f.total <= 0) {
                std::fprintf(stderr, "bench_tablets: malformed command dropped: %s\n", line.c_str());
                return true;
            }
            f.startNs = start;
            f.windowNs = window;
            m_fire = f;
            m_sent = 0;
            for (Tablet &t : m_tablets)
                t.dueNs = t.index < f.total ? f.startNs + int64_t(t.index) * f.windowNs / f.total : -1;
            publishDue();
        } else if (!cmd.empty()) {
            std::fprintf(stderr, "bench_tablets: unknown command dropped: %s\n", line.c_str());
        }
        return true;
    }

    std::vector<Tablet> m_tablets;
    std::vector<pollfd> m_fds;
    std::string m_input;
    Fire m_fire;
    int m_sent = 0;
    int64_t m_lastNs = 0;
    int64_t m_lastMisc = 0;
    bool m_reportAsked = false;
};

} // namespace

int main(int argc, char **argv)
{
    if (argc != 6) {
        std::fprintf(stderr, "usage: %s <host> <port> <idPrefix> <firstIndex> <count>\n", argv[0]);
        return 2;
    }
    // Dies with the benchmark that started it.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    signal(SIGPIPE, SIG_IGN);
    rlimit lim{};
    if (getrlimit(RLIMIT_NOFILE, &lim) == 0 && lim.rlim_cur < lim.rlim_max) {
        lim.rlim_cur = lim.rlim_max;
        setrlimit(RLIMIT_NOFILE, &lim);
    }
    mosquitto_lib_init();
    Swarm swarm;
    if (!swarm.connectAll(argv[1], std::atoi(argv[2]), argv[3], std::atoi(argv[4]), std::atoi(argv[5]))) {
        std::fprintf(stderr, "bench_tablets: not every tablet connected\n");
        swarm.disconnectAll();
        return 1;
    }
    std::printf("ready\n");
    std::fflush(stdout);
    const int rc = swarm.run();
    swarm.disconnectAll();
    mosquitto_lib_cleanup();
    return rc;
}
