// Join storm: 60, 500 and 2,000 tablets announce themselves within 100 ms of
// a running lesson (tablet i of N at i * 100 ms / N). The tablets run in
// child processes (bench_tablets, 250 to a process), the HTTP peers on a
// thread of their own, so the GUI thread does only the program's work.
// Each round starts from an empty roster and, beside it, from a roster that
// already holds a full school (2,000 known students). Beside the program:
// mosquitto_sub on the same topics at the program's QoS (0), timed by its own
// clock. Prints per round the time until the roster holds every tablet, the
// subscriber's time to the last join, their ratio and the longest stall of
// the GUI thread (the gap between two ticks of a 1 ms timer, from the first
// join until 200 ms after the roster is complete), then median and spread.
// The machine may be loaded: each stall is split by the kernel's scheduler
// statistics into the time the thread waited for a CPU and the rest, and the
// rest ("own stall") is what the program's code answers for.
#include <QApplication>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <vector>

#include "CLog.h"
#include "LessonRig.h"
#include "PeersThread.h"
#include "PublicUtils.h"
#include "SubscriberClock.h"
#include "TabletSwarm.h"
#include "TestSupport.h"
#include "UserSession.h"
#include "StallMeter.h"

namespace {

constexpr int kSchool = 2000;
constexpr int kPerProcess = 250;
constexpr qint64 kWindowNs = 100 * 1000000LL;
constexpr int kRounds = 5;
const int kSizes[] = {60, 500, 2000};

struct Round
{
    double completeMs = -1;
    double subMs = -1;
    double stallMs = 0;
    double stallWaitMs = 0; // of the longest stall, the wait for a CPU
    double ownStallMs = 0;  // the longest stall less its wait for a CPU
    bool valid() const { return completeMs >= 0 && subMs > 0; }
    double ratio() const { return valid() ? completeMs / subMs : -1; }
};

struct Stats
{
    double median = 0, lo = 0, hi = 0;
};

Stats stats(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return {v[v.size() / 2], v.front(), v.back()};
}

QList<KvMqtt::Student> school()
{
    QList<KvMqtt::Student> list;
    for (int n = 0; n < kSchool; ++n) {
        KvMqtt::Student s;
        s.uuid = QStringLiteral("s%1").arg(n);
        s.name = QStringLiteral("Student s%1").arg(n);
        s.classId = QStringLiteral("1");
        list.append(s);
    }
    return list;
}

Round runRound(TabletSwarm &swarm, SubscriberClock &sub, PeersThread &peers, int tablets, bool fullSchool,
               const QList<KvMqtt::Student> &known)
{
    const int requestsBefore = peers.classroomRequests();
    UserSession *us = UserSession::instance();
    us->clear();
    if (fullSchool)
        us->setStudents(known);
    sub.mark();
    TestSupport::waitUntil([] { return false; }, 100); // let the set-up settle

    Round r;
    qint64 completeNs = -1;
    const QMetaObject::Connection counted = QObject::connect(us, &UserSession::userCount, [&](int count) {
        if (count >= tablets && completeNs < 0)
            completeNs = TabletSwarm::monotonicNs();
    });
    StallMeter stalls;

    // The children get the command ahead of the first join.
    const qint64 startNs = TabletSwarm::monotonicNs() + 30 * 1000000LL;
    const qint64 realMinusMono = TabletSwarm::realtimeNs() - TabletSwarm::monotonicNs();
    swarm.fire(startNs, kWindowNs, tablets, 1, QStringLiteral("/edu/scr/status/1/%id"), QStringLiteral("status"),
               QStringLiteral("join"), QStringLiteral("{\"classid\":\"1\"}"));
    TestSupport::waitUntil([&] { return TabletSwarm::monotonicNs() >= startNs; }, 1000);
    stalls.start();
    TestSupport::waitUntil([&] { return completeNs >= 0; }, 30000);
    const qint64 settleUntil = TabletSwarm::monotonicNs() + 200 * 1000000LL;
    TestSupport::waitUntil([&] { return TabletSwarm::monotonicNs() >= settleUntil; }, 1000);
    stalls.stop();
    QObject::disconnect(counted);
    r.stallMs = stalls.longestMs();
    r.stallWaitMs = stalls.longestWaitMs();
    r.ownStallMs = stalls.ownMs();
    StallMeter::printStacks(qPrintable(QStringLiteral("%1 tablets").arg(tablets)));
    if (completeNs >= 0)
        r.completeMs = (completeNs - startNs) / 1e6;

    int sent = 0;
    qint64 lastNs = 0;
    QString why;
    if (!swarm.waitSent(30000, &sent, &lastNs, &why) || sent != tablets)
        std::fprintf(stderr, "tablets: %d of %d joins sent (%s)\n", sent, tablets, qPrintable(why));
    const qint64 subAt = sub.timeOfNth(tablets, "/edu/scr/status/1/", 30000);
    if (subAt > 0)
        r.subMs = (subAt - realMinusMono - startNs) / 1e6;
    // Every join is reported to the classroom service; the next round starts
    // once those requests are in, so no round measures an earlier one's tail.
    if (!peers.waitClassroomRequests(requestsBefore + tablets))
        std::fprintf(stderr, "the classroom service did not get every join's report (the program gave some up)\n");
    TestSupport::waitUntil([] { return false; }, 200);
    return r;
}

} // namespace

int main(int argc, char **argv)
{
    // The broker (a child) serves 2,000 tablets: it needs the descriptors.
    rlimit lim{};
    if (getrlimit(RLIMIT_NOFILE, &lim) == 0) {
        lim.rlim_cur = lim.rlim_max;
        setrlimit(RLIMIT_NOFILE, &lim);
    }
    QApplication app(argc, argv);
    QStandardPaths::setTestModeEnabled(true);
    QTemporaryDir loginDir;
    // The program's log, as with logging on in its settings: its lines are
    // written by the log library's thread, not by the GUI thread to stderr.
    CLog::instance()->installLog(loginDir.filePath(QStringLiteral("logs/bench.log")));
    PublicUtils::setLoginIniPath(loginDir.filePath(QStringLiteral("login.ini")));

    LessonRig rig;
    QString why;
    if (!rig.start(&why)) {
        std::fprintf(stderr, "peers did not start: %s\n", qPrintable(why));
        return 1;
    }
    QStringList ids;
    for (int n = 0; n < 60; ++n)
        ids << QStringLiteral("s%1").arg(n);
    rig.routeClasses({{QStringLiteral("1"), QStringLiteral("Bench"), 60, ids}});
    rig.routeClassroom(rig.classroom, QStringLiteral("guid-bench"), QStringLiteral("10.9.0.1"));
    rig.setTeacher(QStringLiteral("t-bench"), QStringLiteral("bench"));
    if (!rig.beginLesson({QStringLiteral("1")}, 2, &why)) {
        std::fprintf(stderr, "lesson did not start: %s\n", qPrintable(why));
        return 1;
    }
    auto marker = rig.tablet(QStringLiteral("marker"));
    SubscriberClock sub;
    if (!marker || !sub.start(rig.broker.host(), QStringLiteral("/edu/scr/status/1/+"), 0, false,
                              [&] { marker->publish(QString::fromLatin1(SubscriberClock::kMarkerTopic), "m", 0); })) {
        std::fprintf(stderr, "mosquitto_sub did not subscribe\n");
        return 1;
    }
    TabletSwarm swarm;
    if (!swarm.start(rig.broker.host(), 1883, QStringLiteral("s"), kSchool, kPerProcess, &why)) {
        std::fprintf(stderr, "tablets did not connect: %s\n", qPrintable(why));
        return 1;
    }
    const QList<KvMqtt::Student> known = school();
    std::unique_ptr<PeersThread> peers = std::make_unique<PeersThread>(rig);

    std::printf("join storm: 60, 500 and 2,000 tablets within %lld ms (tablet i of N at i*%lld/N ms), %d rounds;\n"
                "roster empty or holding %d known students; peer: mosquitto_sub -q 0 -F '%%U' (its own clock)\n\n",
                kWindowNs / 1000000, kWindowNs / 1000000, kRounds, kSchool);
    std::printf("%-6s %-8s %-7s %-14s %-16s %-7s %-15s %-15s %-14s\n", "round", "tablets", "roster",
                "complete (ms)", "sub last (ms)", "ratio", "GUI stall (ms)", "of it CPU wait", "own stall (ms)");
    std::map<std::pair<int, bool>, std::vector<Round>> all;
    for (int round = 1; round <= kRounds; ++round) {
        for (int tablets : kSizes) {
            for (bool full : {false, true}) {
                const Round r = runRound(swarm, sub, *peers, tablets, full, known);
                all[{tablets, full}].push_back(r);
                std::printf("%-6d %-8d %-7s %-14.1f %-16.1f %-7.2f %-15.1f %-15.1f %-14.1f%s\n", round, tablets,
                            full ? "school" : "empty", r.completeMs, r.subMs, r.ratio(), r.stallMs, r.stallWaitMs,
                            r.ownStallMs,
                            r.valid() ? "" : "  (not valid: a side did not see every join within 30 s)");
                std::fflush(stdout);
            }
        }
    }

    std::printf("\nmedian [min-max] over %d rounds\n", kRounds);
    std::printf("%-8s %-7s %-22s %-22s %-19s %-20s %-20s %-s\n", "tablets", "roster", "complete (ms)",
                "sub last (ms)", "ratio", "GUI stall (ms)", "own stall (ms)", "round 1 / round 5 (complete, ratio)");
    bool allValid = true;
    for (const auto &entry : all) {
        const std::vector<Round> &rs = entry.second;
        std::vector<double> c, s, q, g, o;
        for (const Round &r : rs) {
            allValid = allValid && r.valid();
            c.push_back(r.completeMs);
            s.push_back(r.subMs);
            q.push_back(r.ratio());
            g.push_back(r.stallMs);
            o.push_back(r.ownStallMs);
        }
        const Stats sc = stats(c), ss = stats(s), sq = stats(q), sg = stats(g), so = stats(o);
        char buf[5][64];
        std::snprintf(buf[0], 64, "%.1f [%.1f-%.1f]", sc.median, sc.lo, sc.hi);
        std::snprintf(buf[1], 64, "%.1f [%.1f-%.1f]", ss.median, ss.lo, ss.hi);
        std::snprintf(buf[2], 64, "%.2f [%.2f-%.2f]", sq.median, sq.lo, sq.hi);
        std::snprintf(buf[3], 64, "%.1f [%.1f-%.1f]", sg.median, sg.lo, sg.hi);
        std::snprintf(buf[4], 64, "%.1f [%.1f-%.1f]", so.median, so.lo, so.hi);
        std::printf("%-8d %-7s %-22s %-22s %-19s %-20s %-20s %.1f / %.1f ms, %.2f / %.2f\n", entry.first.first,
                    entry.first.second ? "school" : "empty", buf[0], buf[1], buf[2], buf[3], buf[4],
                    rs.front().completeMs,
                    rs.back().completeMs, rs.front().ratio(), rs.back().ratio());
    }
    std::printf("\nA time of -1.0 means that side did not see every join within 30 s; that row is not valid.\n"
                "GUI stall: the longest gap of a 1 ms timer on the GUI thread; of it CPU wait: the time the thread\n"
                "sat runnable in that gap while the machine's other processes had the cores (the kernel's\n"
                "schedstat); own stall: the longest gap less that wait, the figure the program answers for%s.\n",
                StallMeter().splits() ? "" : " (no schedstat here: own stall = GUI stall)");

    peers.reset();
    swarm.stop();
    sub.stop();
    rig.endLesson(&why);
    CLog::instance()->flush();
    return allValid ? 0 : 1;
}
