// Join storm: 60 tablets announce themselves within 100 ms of a running
// lesson. Prints, per round, the time until the roster holds all of them and
// the longest stall of the GUI thread meanwhile (the gap between two ticks of
// a 1 ms timer), then the median and the worst round.
#include <QApplication>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

#include "LessonRig.h"
#include "PublicUtils.h"
#include "TestSupport.h"
#include "UserSession.h"

namespace {

constexpr int kTablets = 60;
constexpr int kWindowMs = 100;
constexpr int kRounds = 5;

struct Round
{
    double completeMs = 0;
    double stallMs = 0;
    bool complete = false;
};

Round runRound(std::vector<std::unique_ptr<FakeTablet>> &tablets, int round)
{
    UserSession *us = UserSession::instance();
    us->online.clear();
    const QString classId = QStringLiteral("1");

    // The GUI thread's heartbeat.
    QElapsedTimer clock;
    qint64 lastTick = 0;
    qint64 longest = 0;
    QTimer heartbeat;
    heartbeat.setTimerType(Qt::PreciseTimer);
    heartbeat.setInterval(1);
    QObject::connect(&heartbeat, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        longest = std::max(longest, now - lastTick);
        lastTick = now;
    });

    // Joins spread evenly over the window, published by the tablets' own
    // network threads.
    int sent = 0;
    QTimer sender;
    sender.setTimerType(Qt::PreciseTimer);
    sender.setInterval(std::max(1, kWindowMs / kTablets));
    QObject::connect(&sender, &QTimer::timeout, [&] {
        const int batch = std::max(1, kTablets / kWindowMs);
        for (int i = 0; i < batch && sent < kTablets; ++i, ++sent) {
            tablets[size_t(sent)]->publishEnvelope(QStringLiteral("/edu/scr/status/%1/r%2s%3").arg(classId).arg(round).arg(sent),
                                                   QStringLiteral("status"), QStringLiteral("join"),
                                                   {{"classid", classId}}, 0);
        }
        if (sent == kTablets)
            sender.stop();
    });

    clock.start();
    heartbeat.start();
    sender.start();
    Round r;
    r.complete = TestSupport::waitUntil([us] { return us->online.size() >= kTablets; }, 30000);
    r.completeMs = clock.nsecsElapsed() / 1e6;
    heartbeat.stop();
    r.stallMs = longest / 1e6;
    return r;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QStandardPaths::setTestModeEnabled(true);
    QTemporaryDir loginDir;
    PublicUtils::setLoginIniPath(loginDir.filePath(QStringLiteral("login.ini")));

    LessonRig rig;
    QString why;
    if (!rig.start(&why)) {
        std::fprintf(stderr, "peers did not start: %s\n", qPrintable(why));
        return 1;
    }
    QStringList ids;
    for (int n = 0; n < kTablets; ++n)
        ids << QStringLiteral("b%1").arg(n);
    rig.routeClasses({{QStringLiteral("1"), QStringLiteral("Bench"), kTablets, ids}});
    rig.routeClassroom(rig.classroom, QStringLiteral("guid-bench"), QStringLiteral("10.9.0.1"));
    rig.setTeacher(QStringLiteral("t-bench"), QStringLiteral("bench"));
    if (!rig.beginLesson({QStringLiteral("1")}, 2, &why)) {
        std::fprintf(stderr, "lesson did not start: %s\n", qPrintable(why));
        return 1;
    }

    std::printf("join storm: %d tablets within %d ms, %d rounds\n\n", kTablets, kWindowMs, kRounds);
    std::printf("%-6s %-22s %-22s\n", "round", "roster complete (ms)", "longest GUI stall (ms)");
    std::vector<Round> rounds;
    for (int round = 0; round < kRounds; ++round) {
        // Fresh tablets each round, so every join is a new student.
        std::vector<std::unique_ptr<FakeTablet>> tablets;
        for (int n = 0; n < kTablets; ++n) {
            auto t = rig.tablet(QStringLiteral("r%1s%2").arg(round).arg(n));
            if (!t) {
                std::fprintf(stderr, "tablet %d did not connect\n", n);
                return 1;
            }
            tablets.push_back(std::move(t));
        }
        const Round r = runRound(tablets, round);
        rounds.push_back(r);
        std::printf("%-6d %-22.1f %-22.1f%s\n", round + 1, r.completeMs, r.stallMs, r.complete ? "" : "  (incomplete)");
    }
    std::vector<double> complete, stall;
    for (const Round &r : rounds) {
        complete.push_back(r.completeMs);
        stall.push_back(r.stallMs);
    }
    std::sort(complete.begin(), complete.end());
    std::sort(stall.begin(), stall.end());
    std::printf("%-6s %-22.1f %-22.1f\n", "median", complete[complete.size() / 2], stall[stall.size() / 2]);
    std::printf("%-6s %-22.1f %-22.1f\n", "worst", complete.back(), stall.back());

    rig.endLesson(&why);
    return std::all_of(rounds.begin(), rounds.end(), [](const Round &r) { return r.complete; }) ? 0 : 1;
}
