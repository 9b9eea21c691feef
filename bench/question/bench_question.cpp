// 60 joined tablets submit a screenshot question within 200 ms (all students
// answer). Prints per round the time from the first submission until the
// answering panel counted all 60 (it then ends by itself), until the
// objective results show the statistics' bars, and the longest GUI stall
// (gap between two ticks of a 1 ms timer); beside it the time until
// mosquitto_sub -C 60, subscribed to the same topic, printed its 60th line.
// Then the median and the worst round. Goal: panel <= 1.5 x mosquitto_sub,
// stall <= 50 ms.
#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

#include "LessonRig.h"
#include "PublicUtils.h"
#include "QuestionAnswerItem.h"
#include "QuestionBeginAnswerWidget.h"
#include "QuestionGrabDlg.h"
#include "QuestionSubmissionDetailsWidget.h"
#include "TestSupport.h"
#include "UserSession.h"

namespace {

constexpr int kTablets = 60;
constexpr int kWindowMs = 200;
constexpr int kRounds = 5;

struct Round
{
    double panelMs = -1;
    double barsMs = -1;
    double subMs = -1;
    double stallMs = 0;
};

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QGuiApplication::setQuitOnLastWindowClosed(false);
    QStandardPaths::setTestModeEnabled(true);
    QTemporaryDir dir;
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
    for (int n = 0; n < kTablets; ++n)
        ids << QStringLiteral("q%1").arg(n);
    rig.routeClasses({{QStringLiteral("1"), QStringLiteral("Bench"), kTablets, ids}});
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

    std::vector<std::unique_ptr<FakeTablet>> tablets;
    for (int n = 0; n < kTablets; ++n) {
        auto t = rig.tablet(ids[n]);
        if (!t || !t->publishEnvelope(QStringLiteral("/edu/scr/status/1/") + ids[n], QStringLiteral("status"),
                                      QStringLiteral("join"), {{"classid", "1"}}, 1)) {
            std::fprintf(stderr, "tablet %d did not join\n", n);
            return 1;
        }
        tablets.push_back(std::move(t));
    }
    if (!TestSupport::waitUntil([] { return UserSession::instance()->onlineStudents().size() >= kTablets; }, 20000)) {
        std::fprintf(stderr, "not every tablet joined\n");
        return 1;
    }
    const QString topic = QStringLiteral("/edu/scr/cmd/") + UserSession::instance()->user.uuid;

    std::printf("screenshot question: %d tablets submit within %d ms, %d rounds\n\n", kTablets, kWindowMs, kRounds);
    std::printf("%-6s %-16s %-16s %-18s %-20s\n", "round", "panel 60/0 (ms)", "bars shown (ms)", "GUI stall (ms)",
                "mosquitto_sub (ms)");
    std::vector<Round> rounds;
    for (int round = 0; round < kRounds; ++round) {
        QuestionGrabDlg dlg;
        dlg.initUI();
        dlg.startQuestionGrab();
        dlg.uploadFiles({picture});
        if (!TestSupport::waitUntil([&] { return dlg.answerPanel()->isVisible(); }, 10000)) {
            std::fprintf(stderr, "round %d: the question was not sent\n", round + 1);
            return 1;
        }

        // mosquitto_sub on the answers' topic, ready once it printed a marker.
        QProcess sub;
        sub.start(QStringLiteral("mosquitto_sub"), {"-h", rig.broker.host(), "-p", "1883", "-t", topic, "-q", "2"});
        if (!sub.waitForStarted(5000)) {
            std::fprintf(stderr, "mosquitto_sub did not start\n");
            return 1;
        }
        const bool ready = TestSupport::waitUntil([&] {
            tablets[0]->publish(topic, "marker", 0);
            sub.waitForReadyRead(20);
            return sub.readAll().contains("marker");
        }, 10000);
        if (!ready) {
            std::fprintf(stderr, "mosquitto_sub did not subscribe\n");
            return 1;
        }
        TestSupport::waitUntil([&] { return !sub.waitForReadyRead(50); }, 2000); // markers drained
        sub.readAll();

        QElapsedTimer clock;
        Round r;
        qint64 lastTick = 0, longest = 0;
        QTimer heartbeat;
        heartbeat.setTimerType(Qt::PreciseTimer);
        heartbeat.setInterval(1);
        QObject::connect(&heartbeat, &QTimer::timeout, [&] {
            const qint64 now = clock.nsecsElapsed();
            longest = std::max(longest, now - lastTick);
            lastTick = now;
        });
        int lines = 0;
        QObject::connect(&sub, &QProcess::readyReadStandardOutput, [&] {
            lines += sub.readAllStandardOutput().count('\n');
            if (lines >= kTablets && r.subMs < 0)
                r.subMs = clock.nsecsElapsed() / 1e6;
        });
        QObject::connect(dlg.answerPanel(), &QuestionBeginAnswerWidget::endAnswer, [&] {
            if (r.panelMs < 0)
                r.panelMs = clock.nsecsElapsed() / 1e6;
        });
        int sent = 0;
        QTimer sender;
        sender.setTimerType(Qt::PreciseTimer);
        sender.setInterval(std::max(1, kWindowMs / kTablets));
        QObject::connect(&sender, &QTimer::timeout, [&] {
            if (sent < kTablets) {
                tablets[size_t(sent)]->publishEnvelope(topic, QStringLiteral("question"), QStringLiteral("submit"),
                                                       {{"studentid", ids[sent]}}, 2);
                ++sent;
            }
            if (sent == kTablets)
                sender.stop();
        });
        clock.start();
        heartbeat.start();
        sender.start();
        TestSupport::waitUntil([&] {
            if (r.barsMs < 0 && dlg.objectiveResults()->answerBars().size() == 2)
                r.barsMs = clock.nsecsElapsed() / 1e6;
            return r.barsMs >= 0 && r.subMs >= 0;
        }, 30000);
        heartbeat.stop();
        r.stallMs = longest / 1e6;
        sub.kill();
        sub.waitForFinished(2000);
        rounds.push_back(r);
        std::printf("%-6d %-16.1f %-16.1f %-18.1f %-20.1f\n", round + 1, r.panelMs, r.barsMs, r.stallMs, r.subMs);
        dlg.objectiveResults()->close();
    }
    std::vector<double> panel, bars, stall, subs;
    for (const Round &r : rounds) {
        panel.push_back(r.panelMs);
        bars.push_back(r.barsMs);
        stall.push_back(r.stallMs);
        subs.push_back(r.subMs);
    }
    std::printf("%-6s %-16.1f %-16.1f %-18.1f %-20.1f\n", "median", median(panel), median(bars), median(stall), median(subs));
    std::printf("%-6s %-16.1f %-16.1f %-18.1f %-20.1f\n", "worst", *std::max_element(panel.begin(), panel.end()),
                *std::max_element(bars.begin(), bars.end()), *std::max_element(stall.begin(), stall.end()),
                *std::max_element(subs.begin(), subs.end()));
    std::printf("\nA time of -1.0 means it did not happen within 30 s; that row is not valid.\n");

    rig.endLesson(&why);
    const bool valid = std::all_of(rounds.begin(), rounds.end(),
                                   [](const Round &r) { return r.panelMs >= 0 && r.barsMs >= 0 && r.subMs >= 0; });
    return valid ? 0 : 1;
}
