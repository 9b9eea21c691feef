// The bullet-comment session in a lesson against real peers (broker,
// gateway, classroom service, tablets) on a real X server: start and stop
// with their notices and records, lanes and their queues, the teacher's
// tablet, and bad or plentiful comments.
#include <QApplication>
#include <QJsonArray>
#include <QLabel>
#include <QScreen>
#include <QSignalSpy>
#include <QTranslator>
#include <QtTest>

#include "BarrageControl.h"
#include "BarrageItem.h"
#include "BarrageScreen.h"
#include "ClassSession.h"
#include "LessonRig.h"
#include "MqttSession.h"
#include "RecordWatch.h"
#include "TestSupport.h"
#include "UserSession.h"

namespace {

// The teacher's id ends both topics the tests publish to: comments go to "/edu/scr/cmd/" plus this
// id, while start and end messages go to "/edu/scr/cmd/barrage/" plus this id.
const QString kTeacher = QStringLiteral("t-barrage");
const QString kLesson = QStringLiteral("guid-barrage");
// The path routed on the gateway; the activity paths below are routed on the classroom service, so
// the two request logs are read separately.
const QString kUpload = QStringLiteral("/gateway/edu/previewWorkUp/uploadInteractive");
const QString kNewActy = QStringLiteral("/classroom/v1/activity/newacty");
const QString kFinish = QStringLiteral("/classroom/v1/activity/finish");
const QString kAddStudents = QStringLiteral("/classroom/v1/activity/addstudents");

using RecordWatch::formOrder;
// A reference to the list that keepMessage() appends to, not a copy, so init() empties the shared
// log by clearing this.
QStringList& g_log = RecordWatch::log();

// The comments now on the overlay, found as its child widgets. Without an overlay, as after a
// stop, the list is empty. Comments still waiting for a lane are not among them; waitingIn()
// counts those.
QList<BarrageItem*> items()
{
    BarrageScreen* overlay = BarrageScreen::screen();
    return overlay ? overlay->findChildren<BarrageItem*>() : QList<BarrageItem*>();
}

} // namespace

// Runs every test in one lesson: initTestCase() sets up the peers and three student tablets once,
// and init() then stops the session, waits for its records to arrive and clears the logs. A test
// can therefore count requests from zero, though the singleton control and the connections live
// on. QtTest runs the slots in the order they are declared here, with init() before each data row
// too.
class TestBarrageControl : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();

    void laneCount_data();
    void laneCount();
    void fontSize_data();
    void fontSize();
    void runWithRecords();
    void secondCommentWaitsForTheLane();
    void stopWhileOffAndStartWhileOn();
    void teachersTablet_data();
    void teachersTablet();
    void manyComments();

private:
    // Sends one comment and waits for its arrival; content always comes from the argument, even if
    // extra has its own.
    void comment(FakeTablet& pad, const QString& content, const QJsonObject& extra = {});
    QList<FakeHttpServer::Request> records() const;

    // Declared ahead of the tablets, so it is destroyed after them.
    LessonRig rig;
    QTranslator translator;
    // The tablet at index n - 1 belongs to student bn, so pads.at(0) is b1.
    std::vector<std::unique_ptr<FakeTablet>> pads;
    // Activity forms counted by earlier runs of init() and since cleared from the server's log.
    // Added to those still in the log, it gives the total to hold against the recorder's running
    // count.
    int seenBefore = 0;
};

// The message handler, the translation and the peers come first, then the control, then the
// lesson. Any failed step ends the set-up, and QtTest then runs none of the tests.
void TestBarrageControl::initTestCase()
{
    QStandardPaths::setTestModeEnabled(true);
    RecordWatch::install();
    QVERIFY(translator.load(QStringLiteral(":/Translator/src/resources/Pelorin_zh_CN.qm")));
    QCoreApplication::installTranslator(&translator);
    QString why;
    QVERIFY2(rig.start(&why), qPrintable(why));
    rig.routeClasses({{QStringLiteral("1"), QStringLiteral("七年级一班"), 3, {"b1", "b2", "b3"}}});
    rig.routeClassroom(rig.classroom, kLesson, QStringLiteral("127.0.0.1"));
    rig.setTeacher(kTeacher, QStringLiteral("barrage"));
    // The result is not needed: the call makes sure the control exists before the lesson begins.
    BarrageControl::instance();
    QVERIFY2(rig.beginLesson({QStringLiteral("1")}, 2, &why), qPrintable(why));
    // runWithRecords() looks for this token in the upload's access_token header.
    UserSession::instance()->token = QStringLiteral("tok-b");
    for (int n = 1; n <= 3; ++n) {
        // The tablet's own name differs from the roster's "Name b1" on purpose, so that a test can
        // tell which of the two a comment shows.
        auto pad = rig.tablet(QStringLiteral("b%1").arg(n), QStringLiteral("平板名%1").arg(n));
        QVERIFY(pad);
        QVERIFY(pad->publishEnvelope(QStringLiteral("/edu/scr/status/1/b%1").arg(n), QStringLiteral("status"),
                                     QStringLiteral("join"), {{"classid", "1"}}, 1));
        pads.push_back(std::move(pad));
    }
    // The join messages are handled some time after they are published, so the tests may start
    // only when all three students count as online.
    QVERIFY(TestSupport::waitUntil([] { return UserSession::instance()->onlineStudents().size() == 3; }, 10000));
    // The finish form must carry these three values under other keys: fileName as file_name,
    // fileAccpath as filepath and convertPath as convert_path.
    rig.gateway.route("POST", kUpload, FakeHttpServer::Reply::json(
        R"({"code":200,"data":[{"fileName":"b.png","fileAccpath":"store/b.png","convertPath":"conv/b.png"}]})"));
    // The guid given here must come back in the finish and addstudents forms, which ties them to
    // the activity that was begun.
    rig.classroom.route("POST", kNewActy, FakeHttpServer::Reply::json(R"({"code":200,"data":{"acty_guid":"bar-7"}})"));
    for (const QString& path : {kFinish, kAddStudents})
        rig.classroom.route("POST", path, FakeHttpServer::Reply::json(R"({"code":200})"));
}

void TestBarrageControl::cleanupTestCase()
{
    BarrageControl::instance()->stop(true);
    BarrageControl::laneDraw = nullptr;
    QString why;
    rig.endLesson(&why);
    pads.clear();
}

// Stopping comes first, because it may itself cause more records. Only when these have reached the
// server are the logs cleared; otherwise a late form would be counted in the next test.
void TestBarrageControl::init()
{
    BarrageControl* control = BarrageControl::instance();
    control->stop(true);
    ClassSession::instance()->activities = 0;
    // Every comment goes to lane 0 unless a test sets its own draw, so the queue of that lane can
    // be predicted.
    BarrageControl::laneDraw = [](int) { return 0; };
    // Both conditions are needed: nothing left to send, and every posted form seen by the server.
    // With 3 forms counted earlier and 3 in the log, the wait ends when formsPosted() is 6.
    QVERIFY(TestSupport::waitUntil([&] {
        return !control->recordsPending() && seenBefore + records().size() == control->recorder()->formsPosted();
    }, 30000));
    // Must come before classroom.clearLog(), since records() reads that log.
    seenBefore += records().size();
    rig.gateway.clearLog();
    rig.classroom.clearLog();
    g_log.clear();
}

QList<FakeHttpServer::Request> TestBarrageControl::records() const
{
    return RecordWatch::activityRecords(rig.classroom);
}

// A failed check in here leaves only this helper; the calling test is marked as failed but goes
// on.
void TestBarrageControl::comment(FakeTablet& pad, const QString& content, const QJsonObject& extra)
{
    QJsonObject data = extra;
    data.insert("content", content);
    // 16711680 is 0xff0000, the red that runWithRecords() expects as "#ff0000" in the label's
    // style.
    if (!data.contains("fontcolor"))
        data.insert("fontcolor", 16711680);
    QVERIFY(RecordWatch::deliver(pad, "/edu/scr/cmd/" + kTeacher, pad.envelope("barrage", "send", data)));
}

// The result is the highest lane number, not how many lanes there are, as lanes count from 0. The
// rows fit height / 102 - 1, never below 0: 204 gives 1 (lanes 0 and 1), 203 gives 0, 1040 gives
// 9, and 50 gives 0 rather than -1.
void TestBarrageControl::laneCount_data()
{
    QTest::addColumn<int>("height");
    QTest::addColumn<int>("lanes");
    QTest::newRow("1040") << 1040 << 9;
    QTest::newRow("203") << 203 << 0;
    QTest::newRow("204") << 204 << 1;
    QTest::newRow("50") << 50 << 0;
}

void TestBarrageControl::laneCount()
{
    QFETCH(int, height);
    QFETCH(int, lanes);
    QCOMPARE(BarrageControl::laneCountFor(height), lanes);
}

// Numbers are held within 12 to 48, so -5 becomes 12 and 1000000 becomes 48, while 30 stays. A
// missing value or one that is no number gives 18.
void TestBarrageControl::fontSize_data()
{
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<int>("size");
    QTest::newRow("missing") << QVariant() << 18;
    QTest::newRow("-5") << QVariant(-5) << 12;
    QTest::newRow("0") << QVariant(0) << 12;
    QTest::newRow("1e6") << QVariant(1000000) << 48;
    QTest::newRow("abc") << QVariant("abc") << 18;
    QTest::newRow("30") << QVariant(30) << 30;
}

void TestBarrageControl::fontSize()
{
    QFETCH(QVariant, value);
    QFETCH(int, size);
    QCOMPARE(BarrageControl::fontSizeOf(value), size);
}

void TestBarrageControl::runWithRecords()
{
    BarrageControl* control = BarrageControl::instance();
    int lane = 0;
    // The four comments below get lanes 0 to 3 in turn, so none has to wait for another. The
    // lambda refers to a local variable and may be used only until this test returns; init()
    // replaces it before the next session starts.
    BarrageControl::laneDraw = [&lane](int) { return lane++; };
    control->start(true);
    QVERIFY(control->running);
    QCOMPARE(ClassSession::instance()->activities, int(ClassSession::Barrage));
    QCOMPARE(control->laneCount(),
             BarrageControl::laneCountFor(QGuiApplication::primaryScreen()->availableGeometry().height()));
    const QString topic = "/edu/scr/cmd/barrage/" + kTeacher;
    auto first = rig.tablet("first-b");
    QVERIFY(first && first->subscribe(topic, 2));
    QVERIFY(first->waitForTopic(topic, 10000));  // the broker has it now
    // This tablet subscribes only after the first has received the start, so what it gets can only
    // be the broker's retained copy. That is how a tablet joining late learns that the session is
    // on.
    auto late = rig.tablet("late-b");
    QVERIFY(late && late->subscribe(topic, 2));
    FakeTablet::Message start;
    QVERIFY(late->waitForTopic(topic, 10000, &start));
    QVERIFY(start.retain);
    QCOMPARE(start.json().value("action").toString(), QStringLiteral("start"));
    QCOMPARE(start.json().value("data").toObject(), (QJsonObject{{"classroomid", kLesson}}));

    QVERIFY(TestSupport::waitUntil([&] { return !rig.classroom.requestsTo(kNewActy).isEmpty(); }, 10000));
    const FakeHttpServer::Request begin = rig.classroom.requestsTo(kNewActy).first();
    // The order of the fields is checked as well as their names, so a form with the same fields
    // rearranged fails.
    QCOMPARE(formOrder(begin.body), QStringLiteral("uid,courseguid,actyname,studentids,files"));
    QCOMPARE(begin.formValue("actyname"), QStringLiteral("弹幕"));
    // No picture exists at the start; the files come with the finish.
    QCOMPARE(begin.formValue("files"), QStringLiteral("[]"));

    // Three tablets, one twice: one lane each, the roster's names.
    comment(*pads.at(0), "<b>加油</b>");
    comment(*pads.at(1), "第二条");
    comment(*pads.at(0), "again");
    // An overlong text with an oversized font: the label must show 25 characters and "...", and
    // the comment must still fly like the others.
    comment(*pads.at(2), QString(10240, QChar(0x4E09)), {{"fontsize", 1000000}});
    // In order of first comment, and b1 only once although it sent two.
    QCOMPARE(control->senders(), (QStringList{"b1", "b2", "b3"}));
    const QList<BarrageItem*> flying = items();
    QCOMPARE(flying.size(), 4);
    QStringList names, texts;
    for (BarrageItem* item : flying) {
        names << item->nameLabel()->text();
        texts << item->textLabel()->text();
        // Lanes are 102 pixels high, so the top of each comment is a multiple of that.
        QCOMPARE(item->y() % 102, 0);
        QVERIFY(item->textLabel()->styleSheet().contains("color: #ff0000"));
    }
    // The tags are kept as typed characters in the label's text, neither removed nor escaped.
    QVERIFY(texts.contains("<b>加油</b>"));
    QVERIFY(texts.contains(QString(25, QChar(0x4E09)) + "..."));
    QVERIFY(names.contains("Name b1"));  // the roster's, not the tablet's own
    // Saves a picture of the screen for looking at by eye, only when the variable names a folder.
    // The pause gives the comments time to move into view.
    if (qEnvironmentVariableIsSet("PELORIN_GRAB_DIR")) {
        QTest::qWait(1500);
        QGuiApplication::primaryScreen()->grabWindow(0).save(qEnvironmentVariable("PELORIN_GRAB_DIR")
                                                             + "/barrage-lanes.png");
    }

    // The start message is on the same topic, so without this the wait below would return it
    // instead of the end.
    late->clearMessages();
    control->stop(true);
    QVERIFY(!control->running);
    QVERIFY(!BarrageScreen::screen());
    QCOMPARE(ClassSession::instance()->activities, 0);
    FakeTablet::Message end;
    QVERIFY(late->waitForTopic(topic, 10000, &end));
    QCOMPARE(end.json().value("action").toString(), QStringLiteral("end"));
    // Waits for both forms, in whichever order they arrive.
    QVERIFY(TestSupport::waitUntil([&] {
        return !rig.classroom.requestsTo(kFinish).isEmpty() && !rig.classroom.requestsTo(kAddStudents).isEmpty();
    }, 20000));
    const FakeHttpServer::Request finish = rig.classroom.requestsTo(kFinish).first();
    QCOMPARE(formOrder(finish.body), QStringLiteral("uid,actyguid,files"));
    QCOMPARE(finish.formValue("actyguid"), QStringLiteral("bar-7"));
    QCOMPARE(finish.formValue("files"),
             QStringLiteral(R"([{"file_name":"b.png","filepath":"store/b.png","convert_path":"conv/b.png"}])"));
    const FakeHttpServer::Request join = rig.classroom.requestsTo(kAddStudents).first();
    QCOMPARE(formOrder(join.body), QStringLiteral("actyguid,studentids"));
    QCOMPARE(join.formValue("actyguid"), QStringLiteral("bar-7"));
    QCOMPARE(join.formValue("studentids"), QStringLiteral(R"(["b1","b2","b3"])"));
    QCOMPARE(rig.gateway.requestsTo(kUpload).size(), 1);
    QCOMPARE(rig.gateway.requestsTo(kUpload).first().header("access_token"), QByteArray("tok-b"));

    // Comments while off are dropped.
    comment(*pads.at(1), "too late");
    QVERIFY(!BarrageScreen::screen());
    QVERIFY(control->senders().isEmpty());
}

// With init()'s draw all three comments fall into lane 0: one is shown and two wait. Each waiting
// one enters only when the one before it has left the right edge free.
void TestBarrageControl::secondCommentWaitsForTheLane()
{
    BarrageControl* control = BarrageControl::instance();
    control->start(true);
    comment(*pads.at(0), "first");
    comment(*pads.at(1), "second");
    comment(*pads.at(2), "third");
    QCOMPARE(items().size(), 1);
    QCOMPARE(control->waitingIn(0), 2);
    BarrageItem* first = items().first();
    const int W = QGuiApplication::primaryScreen()->availableGeometry().width();
    QVERIFY(TestSupport::waitUntil([&] { return items().size() == 2; }, 20000));
    QVERIFY(first->x() + first->width() < W);  // wholly in before the next enters
    QCOMPARE(control->waitingIn(0), 1);
    // Stopped now, the third is never shown.
    control->stop(true);
    QCOMPARE(control->waitingIn(0), 0);
    QVERIFY(items().isEmpty());
}

void TestBarrageControl::stopWhileOffAndStartWhileOn()
{
    BarrageControl* control = BarrageControl::instance();
    control->stop(true);  // off: nothing recorded, no grab
    control->start(true);
    control->start(true);  // on: no second activity, no second connection
    QVERIFY(TestSupport::waitUntil([&] { return !rig.classroom.requestsTo(kNewActy).isEmpty(); }, 10000));
    comment(*pads.at(0), "one");
    comment(*pads.at(1), "two");
    QCOMPARE(control->waitingIn(0), 1);
    // One report of the lane releases one waiting comment, not two.
    QVERIFY(TestSupport::waitUntil([&] { return items().size() == 2; }, 20000));
    QCOMPARE(control->waitingIn(0), 0);
    control->stop(true);
    QVERIFY(TestSupport::waitUntil([&] { return !rig.classroom.requestsTo(kFinish).isEmpty(); }, 20000));
    // One of each, so neither the stop while off nor the second start left a record of its own.
    QCOMPARE(rig.classroom.requestsTo(kNewActy).size(), 1);
    QCOMPARE(rig.classroom.requestsTo(kFinish).size(), 1);
    QCOMPARE(rig.gateway.requestsTo(kUpload).size(), 1);
}

// The teacher's tablet starts or ends the tool (its own near misses change
// nothing): the button follows, and every run is recorded whoever starts or
// ends it.
void TestBarrageControl::teachersTablet_data()
{
    // The fourth pairing, started and ended here, is what the tests above already run.
    QTest::addColumn<bool>("tabletStarts");
    QTest::addColumn<bool>("tabletEnds");
    QTest::newRow("started and ended on the tablet") << true << true;
    QTest::newRow("started on the tablet, ended here") << true << false;
    QTest::newRow("started here, ended on the tablet") << false << true;
}

void TestBarrageControl::teachersTablet()
{
    QFETCH(bool, tabletStarts);
    QFETCH(bool, tabletEnds);
    BarrageControl* control = BarrageControl::instance();
    // Both spies are made before the first message, so that a signal caused by a near miss would
    // be counted.
    QSignalSpy state(control, &BarrageControl::stateChange);
    QSignalSpy stopped(control, &BarrageControl::stopBarrage);
    // The third student's connection plays the teacher's tablet; what counts is the topic and the
    // message, and this student sends no comment here.
    FakeTablet& teacherPad = *pads.at(2);
    const QString topic = "/edu/scr/cmd/barrage/" + kTeacher;
    // Returns after the program has received the message, so a check that nothing changed cannot
    // pass merely because the message was still on its way.
    auto send = [&](const char* action, const QString& lesson, const char* source) {
        QVERIFY(RecordWatch::deliver(teacherPad, topic,
                                     teacherPad.envelope("barrage", action, {{"classroomid", lesson}}, "android", source)));
    };
    // Each near miss has one thing wrong: the first has the right lesson but the source "pc", the
    // second the source "pad" but another lesson.
    send("start", kLesson, "pc");
    send("start", "guid-other", "pad");
    QVERIFY(!control->running);
    QCOMPARE(state.size(), 0);
    if (tabletStarts) {
        send("start", kLesson, "pad");
        QCOMPARE(state.size(), 1);
        QCOMPARE(state.last().at(0).toBool(), true);
    } else {
        control->start(true);
    }
    QVERIFY(control->running);
    QVERIFY(TestSupport::waitUntil([&] { return !rig.classroom.requestsTo(kNewActy).isEmpty(); }, 10000));
    QCOMPARE(rig.classroom.requestsTo(kNewActy).first().formValue("actyname"), QStringLiteral("弹幕"));
    comment(*pads.at(0), "seen");
    QCOMPARE(items().size(), 1);
    if (tabletEnds) {
        send("end", kLesson, "pad");
        QCOMPARE(state.last().at(0).toBool(), false);
        // stopBarrage comes only when the tablet ends the session; a stop made here leaves its
        // count at 0.
        QCOMPARE(stopped.size(), 1);
    } else {
        control->stop(true);
        QCOMPARE(stopped.size(), 0);
    }
    QVERIFY(!control->running);
    // The closing picture, the students who commented and the finish.
    QVERIFY(TestSupport::waitUntil([&] {
        return !rig.classroom.requestsTo(kFinish).isEmpty() && !rig.classroom.requestsTo(kAddStudents).isEmpty();
    }, 20000));
    QCOMPARE(rig.classroom.requestsTo(kNewActy).size(), 1);
    QCOMPARE(rig.gateway.requestsTo(kUpload).size(), 1);
    QCOMPARE(rig.classroom.requestsTo(kFinish).first().formValue("actyguid"), QStringLiteral("bar-7"));
    const FakeHttpServer::Request join = rig.classroom.requestsTo(kAddStudents).first();
    QCOMPARE(join.formValue("actyguid"), QStringLiteral("bar-7"));
    // Only b1 commented, so the other online students are not listed.
    QCOMPARE(join.formValue("studentids"), QStringLiteral(R"(["b1"])"));
}

// Floods the session with more than the lanes can hold, then checks that it can still be ended,
// that the excess was dropped with a log line, and that nothing stays queued.
void TestBarrageControl::manyComments()
{
    BarrageControl* control = BarrageControl::instance();
    // bounded() leaves out its upper limit, so lanes + 1 is needed to draw the last lane as well.
    BarrageControl::laneDraw = [](int lanes) { return QRandomGenerator::global()->bounded(lanes + 1); };
    control->start(true);
    FakeTablet& pad = *pads.at(0);
    const QString topic = "/edu/scr/cmd/" + kTeacher;
    // Keeps the flood's debug lines out of the log. The "one dropped" line sought below must be of
    // another message type to be kept.
    RecordWatch::quiet() = true;
    // Four times what all lanes may hold waiting, so each lane drops some.
    const int n = 4 * 50 * (control->laneCount() + 1);
    for (int i = 0; i < n; ++i) {
        // Published directly rather than through comment(), which would wait for each arrival and
        // so never let a queue build up.
        const QByteArray payload =
            pad.envelope("barrage", "send", {{"content", QStringLiteral("flood %1").arg(i)}, {"fontsize", 20}});
        QVERIFY(pad.publish(topic, payload, 1));
    }
    // The lesson reads at QoS 0: a broker may drop part of a flood to a slow
    // reader, the end too, which is sent again until it has been handled.
    QVERIFY(TestSupport::waitUntil([&] {
        if (!control->running)
            return true;
        // Each try sends the end and gives the program 5 seconds to act on it before the outer
        // wait sends another. If an earlier end has worked by then, the check above stops the
        // sending.
        pads.at(2)->publish("/edu/scr/cmd/barrage/" + kTeacher,
                            pads.at(2)->envelope("barrage", "end", {{"classroomid", kLesson}}), 2);
        return TestSupport::waitUntil([&] { return !control->running; }, 5000);
    }, 600000)); // a hang guard: a sanitized flood on a busy machine takes minutes
    RecordWatch::quiet() = false;
    QVERIFY(!BarrageScreen::screen());
    QVERIFY(!g_log.filter("one dropped").isEmpty());
    // Includes laneCount() itself, as that is the number of the last lane.
    for (int lane = 0; lane <= control->laneCount(); ++lane)
        QCOMPARE(control->waitingIn(lane), 0);
}

// Makes a QApplication, which the overlay's widgets need, and runs the tests in it.
QTEST_MAIN(TestBarrageControl)
#include "tst_barragecontrol.moc"
