// A screenshot question answered by every joined tablet within 200 ms, at
// 60 and at 500 tablets (rounds interleaved). The tablets run in child
// processes (bench_tablets), the HTTP peers on a thread of their own, so the
// GUI thread does only the program's work. Prints per round the time from
// the first submission until the answering panel counted all of them (it then
// ends by itself), until the objective results have painted the statistics'
// bars on the screen (made is not enough), and
// the longest GUI stall (gap between two ticks of a 1 ms timer); beside it
// mosquitto_sub on the same topic at the program's QoS (0), timed by its own
// clock (-F '%U'): its time to the last submission. Then median and spread.
// The machine may be loaded: "own stall" is the longest stall less the time
// the thread waited for a CPU in it (the kernel's scheduler statistics).
#include <QApplication>
#include <QImage>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <map>
#include <memory>
#include <vector>

#include "CLog.h"
#include "LessonRig.h"
#include "PeersThread.h"
#include "PublicUtils.h"
#include "QuestionAnswerItem.h"
#include "QuestionBeginAnswerWidget.h"
#include "QuestionGrabDlg.h"
#include "QuestionSubmissionDetailsWidget.h"
#include "SubscriberClock.h"
#include "TabletSwarm.h"
#include "TestSupport.h"
#include "UserSession.h"
#include "StallMeter.h"

namespace {

const int kSizes[] = {60, 500};
constexpr int kMaxTablets = 500;
constexpr qint64 kWindowNs = 200 * 1000000LL;
constexpr int kRounds = 5;

// When the classroom service received the round's question list and
// statistics requests (monotonic ns, set on the peers' thread).
std::atomic<qint64> g_listAskedNs{0};
std::atomic<qint64> g_statsAskedNs{0};

// The first paint of a window (monotonic ns).
class FirstPaint : public QObject
{
public:
    qint64 atNs = 0;
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && atNs == 0)
            atNs = TabletSwarm::monotonicNs();
        return false;
    }
};

struct Round
{
    double panelMs = -1;
    double barsMs = -1;
    double subMs = -1;
    double listMs = -1;    // the question list reached the service
    double paintMs = -1;   // the results window's first paint
    double statsMs = -1;   // the statistics request reached the service
    double stallMs = 0;
    double ownStallMs = 0; // the longest stall less its wait for a CPU
    bool valid() const { return panelMs >= 0 && barsMs >= 0 && subMs > 0; }
    double ratio() const { return valid() ? barsMs / subMs : -1; }
};

QString spread(std::vector<double> v, const char *fmt)
{
    std::sort(v.begin(), v.end());
    return QString::asprintf(fmt, v[v.size() / 2], v.front(), v.back());
}

// The first tablets join afresh, so the lesson holds exactly them.
bool joinTablets(TabletSwarm &swarm, PeersThread &peers, int tablets)
{
    UserSession *us = UserSession::instance();
    us->clear();
    const int before = peers.classroomRequests();
    swarm.fire(TabletSwarm::monotonicNs() + 20 * 1000000LL, 100 * 1000000LL, tablets, 1,
               QStringLiteral("/edu/scr/status/1/%id"), QStringLiteral("status"), QStringLiteral("join"),
               QStringLiteral("{\"classid\":\"1\"}"));
    if (!TestSupport::waitUntil([&] { return us->onlineStudents().size() >= tablets; }, 30000))
        return false;
    int sent = 0;
    qint64 last = 0;
    QString why;
    swarm.waitSent(30000, &sent, &last, &why);
    // The joins' reports to the classroom service are in before the round.
    peers.waitClassroomRequests(before + tablets);
    TestSupport::waitUntil([] { return false; }, 200);
    return true;
}

Round runRound(TabletSwarm &swarm, SubscriberClock &sub, const QString &topic, const QString &picture,
               int tablets, int round)
{
    Round r;
    QuestionGrabDlg dlg;
    dlg.initUI();
    dlg.startQuestionGrab();
    dlg.uploadFiles({picture});
    if (!TestSupport::waitUntil([&] { return dlg.answerPanel()->isVisible(); }, 10000)) {
        std::fprintf(stderr, "round %d: the question was not sent\n", round);
        return r;
    }
    sub.mark();
    TestSupport::waitUntil([] { return false; }, 100); // let the dialog settle

    StallMeter stalls;
    FirstPaint painted;
    dlg.objectiveResults()->installEventFilter(&painted);
    g_listAskedNs.store(0);
    g_statsAskedNs.store(0);
    const qint64 startNs = TabletSwarm::monotonicNs() + 30 * 1000000LL;
    const qint64 realMinusMono = TabletSwarm::realtimeNs() - TabletSwarm::monotonicNs();
    QObject::connect(dlg.answerPanel(), &QuestionBeginAnswerWidget::endAnswer, [&] {
        if (r.panelMs < 0)
            r.panelMs = (TabletSwarm::monotonicNs() - startNs) / 1e6;
    });
    swarm.fire(startNs, kWindowNs, tablets, 2, topic, QStringLiteral("question"), QStringLiteral("submit"),
               QStringLiteral("{\"studentid\":\"%id\"}"));
    TestSupport::waitUntil([&] { return TabletSwarm::monotonicNs() >= startNs; }, 1000);
    stalls.start();
    TestSupport::waitUntil([&] {
        // Shown: both bars painted on the screen, not only made.
        const auto bars = dlg.objectiveResults()->answerBars();
        const bool painted = bars.size() == 2 && std::all_of(bars.cbegin(), bars.cend(), [](QuestionAnswerItem *bar) {
            return !bar->barRect().isEmpty();
        });
        if (r.barsMs < 0 && painted)
            r.barsMs = (TabletSwarm::monotonicNs() - startNs) / 1e6;
        return r.barsMs >= 0;
    }, 30000);
    stalls.stop();
    r.stallMs = stalls.longestMs();
    r.ownStallMs = stalls.ownMs();
    const auto sinceStart = [startNs](qint64 ns) { return ns > 0 ? (ns - startNs) / 1e6 : -1.0; };
    r.listMs = sinceStart(g_listAskedNs.load());
    r.statsMs = sinceStart(g_statsAskedNs.load());
    r.paintMs = sinceStart(painted.atNs);
    StallMeter::printStacks(qPrintable(QStringLiteral("%1 tablets").arg(tablets)));

    int sent = 0;
    qint64 last = 0;
    QString why;
    if (!swarm.waitSent(30000, &sent, &last, &why) || sent != tablets)
        std::fprintf(stderr, "tablets: %d of %d answers sent (%s)\n", sent, tablets, qPrintable(why));
    const qint64 subAt = sub.timeOfNth(tablets, "\"submit\"", 30000);
    if (subAt > 0)
        r.subMs = (subAt - realMinusMono - startNs) / 1e6;
    dlg.objectiveResults()->close();
    return r;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QGuiApplication::setQuitOnLastWindowClosed(false);
    QStandardPaths::setTestModeEnabled(true);
    QTemporaryDir dir;
    // The program's log, as with logging on in its settings: its lines are
    // written by the log library's thread, not by the GUI thread to stderr.
    CLog::instance()->installLog(dir.filePath(QStringLiteral("logs/bench.log")));
    PublicUtils::setLoginIniPath(dir.filePath(QStringLiteral("login.ini")));
    const QString picture = dir.filePath(QStringLiteral("q.png"));
    QImage(80, 60, QImage::Format_RGB32).save(picture);

    LessonRig rig;
    QString why;
    if (!rig.start(&why)) {
        std::fprintf(stderr, "peers did not start: %s\n", qPrintable(why));
        return 1;
    }
    QStringList ids;
    for (int n = 0; n < kMaxTablets; ++n)
        ids << QStringLiteral("q%1").arg(n);
    rig.routeClasses({{QStringLiteral("1"), QStringLiteral("Bench"), kMaxTablets, ids}});
    rig.routeClassroom(rig.classroom, QStringLiteral("guid-qbench"), QStringLiteral("10.9.0.1"));
    rig.setTeacher(QStringLiteral("t-qbench"), QStringLiteral("qbench"));
    if (!rig.beginLesson({QStringLiteral("1")}, 2, &why)) {
        std::fprintf(stderr, "lesson did not start: %s\n", qPrintable(why));
        return 1;
    }
    rig.gateway.route("POST", QStringLiteral("/gateway/edu/previewWorkUp/uploadInteractive"),
                      FakeHttpServer::Reply::json("{\"code\":200,\"data\":[{\"convertPath\":\"c\",\"fileAccpath\":\"f\","
                                                  "\"fileName\":\"q.png\"}]}"));
    rig.classroom.route("POST", QStringLiteral("/classroom/v1/imageques/create"),
                        FakeHttpServer::Reply::json("{\"code\":200,\"data\":{\"url\":\"u\",\"acty_guid\":\"a-bench\"}}"));
    rig.classroom.route("GET", QStringLiteral("/classroom/v1/imageques/queslist"),
                        FakeHttpServer::Reply::json("{\"code\":200,\"data\":[{\"id\":1,\"q_name\":\"1\"}]}"));
    rig.classroom.route("GET", QStringLiteral("/classroom/v1/imageques/quesanalysis"),
                        FakeHttpServer::Reply::json("{\"code\":200,\"data\":{\"ques_analy\":[{\"ans_objective\":\"A\","
                                                    "\"num\":40},{\"ans_objective\":\"B\",\"num\":20}]}}"));
    const QString topic = QStringLiteral("/edu/scr/cmd/") + UserSession::instance()->user.uuid;

    auto marker = rig.tablet(QStringLiteral("marker"));
    SubscriberClock sub;
    if (!marker || !sub.start(rig.broker.host(), topic, 0, true, [&] {
            marker->publish(QString::fromLatin1(SubscriberClock::kMarkerTopic), "m", 0);
        })) {
        std::fprintf(stderr, "mosquitto_sub did not subscribe\n");
        return 1;
    }
    TabletSwarm swarm;
    if (!swarm.start(rig.broker.host(), 1883, QStringLiteral("q"), kMaxTablets, 250, &why)) {
        std::fprintf(stderr, "tablets did not connect: %s\n", qPrintable(why));
        return 1;
    }
    QObject::connect(&rig.classroom, &FakeHttpServer::requestReceived, &rig.classroom,
                     [](const FakeHttpServer::Request &request) {
                         if (request.path.endsWith(QLatin1String("/queslist")))
                             g_listAskedNs.store(TabletSwarm::monotonicNs());
                         else if (request.path.endsWith(QLatin1String("/quesanalysis")))
                             g_statsAskedNs.store(TabletSwarm::monotonicNs());
                     }, Qt::DirectConnection);
    std::unique_ptr<PeersThread> peers = std::make_unique<PeersThread>(rig);

    std::printf("screenshot question: 60 and 500 tablets submit within %lld ms (tablet i of N at i*%lld/N ms), "
                "%d rounds;\npeer: mosquitto_sub -q 0 -F '%%U' (its own clock); ratio = bars painted / sub last\n\n",
                kWindowNs / 1000000, kWindowNs / 1000000, kRounds);
    std::printf("%-6s %-8s %-15s %-16s %-15s %-7s %-15s %-14s  %s\n", "round", "tablets", "panel all (ms)",
                "bars painted (ms)", "sub last (ms)", "ratio", "GUI stall (ms)", "own stall (ms)",
                "list asked / results painted / statistics asked (ms)");
    std::map<int, std::vector<Round>> all;
    for (int round = 1; round <= kRounds; ++round) {
        for (int tablets : kSizes) {
            Round r;
            if (joinTablets(swarm, *peers, tablets))
                r = runRound(swarm, sub, topic, picture, tablets, round);
            else
                std::fprintf(stderr, "round %d: not every tablet joined\n", round);
            all[tablets].push_back(r);
            std::printf("%-6d %-8d %-15.1f %-16.1f %-15.1f %-7.2f %-15.1f %-14.1f  %.1f / %.1f / %.1f%s\n", round,
                        tablets, r.panelMs, r.barsMs, r.subMs, r.ratio(), r.stallMs, r.ownStallMs, r.listMs,
                        r.paintMs, r.statsMs,
                        r.valid() ? "" : "  (not valid: a side did not see every answer within 30 s)");
            std::fflush(stdout);
        }
    }
    std::printf("\nmedian [min-max] over %d rounds\n", kRounds);
    std::printf("%-8s %-22s %-22s %-22s %-19s %-20s %-20s %s\n", "tablets", "panel all (ms)", "bars painted (ms)",
                "sub last (ms)", "ratio", "GUI stall (ms)", "own stall (ms)", "round 1 / round 5 (bars, ratio)");
    bool allValid = true;
    for (const auto &entry : all) {
        const std::vector<Round> &rs = entry.second;
        std::vector<double> p, b, s, q, g, o;
        for (const Round &r : rs) {
            allValid = allValid && r.valid();
            p.push_back(r.panelMs);
            b.push_back(r.barsMs);
            s.push_back(r.subMs);
            q.push_back(r.ratio());
            g.push_back(r.stallMs);
            o.push_back(r.ownStallMs);
        }
        std::printf("%-8d %-22s %-22s %-22s %-19s %-20s %-20s %.1f / %.1f ms, %.2f / %.2f\n", entry.first,
                    qPrintable(spread(p, "%.1f [%.1f-%.1f]")), qPrintable(spread(b, "%.1f [%.1f-%.1f]")),
                    qPrintable(spread(s, "%.1f [%.1f-%.1f]")), qPrintable(spread(q, "%.2f [%.2f-%.2f]")),
                    qPrintable(spread(g, "%.1f [%.1f-%.1f]")), qPrintable(spread(o, "%.1f [%.1f-%.1f]")),
                    rs.front().barsMs, rs.back().barsMs,
                    rs.front().ratio(), rs.back().ratio());
    }
    std::printf("\nA time of -1.0 means it did not happen within 30 s; that row is not valid.\n"
                "GUI stall: the longest gap of a 1 ms timer on the GUI thread; own stall: that gap less the time\n"
                "the thread sat runnable while the machine's other processes had the cores (the kernel's\n"
                "schedstat), the figure the program answers for%s.\n",
                StallMeter().splits() ? "" : " (no schedstat here: own stall = GUI stall)");

    peers.reset();
    swarm.stop();
    sub.stop();
    rig.endLesson(&why);
    CLog::instance()->flush();
    return allValid ? 0 : 1;
}
