// The students' screens session in a lesson against real peers (broker,
// gateway, classroom service, tablets) on a real X server: both message
// tables with their near misses and bad input, and the records of each
// activity on the classroom service.
#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QScreen>
#include <QSignalSpy>
#include <QtTest>

#include "ClassSession.h"
#include "HttpSession.h"
#include "KvDisplayingWidget.h"
#include "KvVideoComparator.h"
#include "LessonRig.h"
#include "MqttMsgProtocol.h"
#include "MqttSession.h"
#include "PublicUtils.h"
#include "RecordWatch.h"
#include "TestSupport.h"
#include "UserSession.h"
#include "VideoLayout.h"
#include "VideoSession.h"

// Lets a reply be stored in a QVariant, which the "reply" column of failedUpload_data() and its
// QFETCH need.
Q_DECLARE_METATYPE(FakeHttpServer::Reply)

namespace {

using RecordWatch::formOrder;
// A reference to the watcher's own list, not a copy, so clearing it in failedUpload() empties the
// list the watcher fills.
QStringList& g_log = RecordWatch::log();

const QString kTeacher = QStringLiteral("t-screens");
const QString kLesson = QStringLiteral("guid-screens");
const QString kUrl = QStringLiteral("rtsp://127.0.0.9:8554/live");
const QString kUpload = QStringLiteral("/gateway/edu/previewWorkUp/uploadInteractive");
const QString kNewActy = QStringLiteral("/classroom/v1/activity/newacty");
const QString kFinish = QStringLiteral("/classroom/v1/activity/finish");
const QString kCenterImg = QStringLiteral("/classroom/v1/activity/centerimg");
const QString kAddStudents = QStringLiteral("/classroom/v1/activity/addstudents");

// The upload answer whose values must turn up again in the activity record: fileAccpath
// "store/s.png" is expected there as filepath, and convertPath "conv/s.png" as convert_path, as
// displayRecord() checks.
FakeHttpServer::Reply uploaded()
{
    return FakeHttpServer::Reply::json(
        R"({"code":200,"data":[{"fileName":"s.png","fileAccpath":"store/s.png","convertPath":"conv/s.png"}]})");
}

// Answer to the creation of an activity. Later forms must carry its guid "act-1". A delay above 0
// holds the answer back, so a case can act while the creation is still in flight.
FakeHttpServer::Reply created(int delayMs = 0)
{
    FakeHttpServer::Reply r = FakeHttpServer::Reply::json(R"({"code":200,"data":{"acty_guid":"act-1"}})");
    r.delayMs = delayMs;
    return r;
}

// Turns the short topic names of the table into full topics. A name that matches none of the
// branches, such as "elsewhere", gives another teacher's topic, so a mistyped name in a row raises
// no error and simply tests that topic.
QString topicOf(const QString& kind)
{
    if (kind == "screen")
        return "/edu/scr/screen/" + kTeacher;
    if (kind == "showhow")
        return "/edu/scr/screen/showhow/" + kTeacher;
    if (kind == "pad")
        return "/edu/scr/status/pad/" + kTeacher;
    if (kind == "broadcast")
        return "/edu/scr/screen/broadcast/" + kTeacher;
    if (kind == "longer")
        return "/edu/scr/screen/" + kTeacher + "/x";
    return "/edu/scr/screen/someone-else";
}

} // namespace

// One lesson, set up in initTestCase(), serves all cases, so the cases share the session
// singletons, the servers' logs and the retained messages on the broker. init() therefore closes
// whatever a case left open, waits for its late requests and restores the default answers. A new
// case should leave nothing behind that init() does not undo.
class TestVideoSession : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();

    void messageTable_data();
    void messageTable();
    void closeAllWithNothingOpenSendsNothing();
    void lateSubscriberSeesTheEnd();
    void displayRecord();
    void endInTheFirstSecond();
    void acksBeforeTheCreationAnswer();
    void failedUpload_data();
    void failedUpload();

private:
    // Delivers a payload on a topic as a tablet and waits until the program got it.
    void deliver(const QString& topic, const QByteArray& payload);
    // What the program published on the screen topics since the last call,
    // as "type/action/retain" (a marker of its own closes the list).
    QStringList published();
    void arrange(const QString& before);
    QList<FakeHttpServer::Request> records() const;

    LessonRig rig;
    // Student s1, online for the whole run; the messages that go through the broker in these cases
    // are sent by this tablet.
    std::unique_ptr<FakeTablet> pad;
    // Only listens to the screen topics; published() reads and empties its message list.
    std::unique_ptr<FakeTablet> observer;
    // Raised by each call of published(), so that a call waits for a topic no earlier call has
    // used.
    int marker = 0;
    int seenBefore = 0;  // records of the cases before, no longer in the log
};

void TestVideoSession::initTestCase()
{
    // Sends the standard paths to Qt's test locations, which keeps the run away from the user's
    // own settings and data.
    QStandardPaths::setTestModeEnabled(true);
    RecordWatch::install();
    qRegisterMetaType<FakeHttpServer::Reply>();
    QString why;
    QVERIFY2(rig.start(&why), qPrintable(why));
    // The routes and the teacher have to be in place before beginLesson(): mode 2 fetches the
    // class list first, and the guid answered for the course becomes the lesson id that the
    // payloads below must match.
    rig.routeClasses({{QStringLiteral("1"), QStringLiteral("七年级一班"), 3, {"s1", "s2", "s3"}}});
    rig.routeClassroom(rig.classroom, kLesson, QStringLiteral("127.0.0.1"));
    rig.setTeacher(kTeacher, QStringLiteral("screens"));
    VideoSession::instance();
    QVERIFY2(rig.beginLesson({QStringLiteral("1")}, 2, &why), qPrintable(why));
    // displayRecord() expects this value back in the access_token header of the upload.
    UserSession::instance()->token = QStringLiteral("tok-1");
    pad = rig.tablet(QStringLiteral("s1"), QStringLiteral("学生1"));
    observer = rig.tablet(QStringLiteral("observer"));
    // tablet() gives a null pointer when the connection to the broker fails.
    QVERIFY(pad && observer);
    // The wildcard covers each level below the prefix, so the showhow and broadcast topics and the
    // markers of published() arrive here as well.
    QVERIFY(observer->subscribe(QStringLiteral("/edu/scr/screen/#"), 2));
    // The join is sent like a real student's and then awaited, so that s1 already counts as online
    // when the first case starts.
    QVERIFY(pad->publishEnvelope(QStringLiteral("/edu/scr/status/1/s1"), QStringLiteral("status"),
                                 QStringLiteral("join"), {{"classid", "1"}}, 1));
    QVERIFY(TestSupport::waitUntil([] { return UserSession::instance()->onlineStudents().size() == 1; }, 10000));
}

void TestVideoSession::cleanupTestCase()
{
    VideoSession::instance()->closeAll();
    // Runs the pending deleteLater() calls now, while the lesson still exists, instead of leaving
    // them to some later turn of the event loop.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QString why;
    rig.endLesson(&why);
    pad.reset();
    observer.reset();
}

// Runs before each case and each table row. It works in a fixed order: close what is open, restore
// the defaults, let the outstanding records arrive, and only then empty the logs. Emptying them
// earlier would let a late record of the last case count for the next one.
void TestVideoSession::init()
{
    VideoSession* session = VideoSession::instance();
    session->closeAll();
    if (session->isPadBroadcasting())
        session->endPadBroadcast();
    if (session->isMonitoring())
        session->endMonitor();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // messageTable() compares the whole bit value, so a bit left from the row before would fail a
    // correct row.
    ClassSession::instance()->activities = 0;
    // Set again each time because failedUpload() replaces the upload answer and
    // acksBeforeTheCreationAnswer() the creation answer.
    rig.gateway.route("POST", kUpload, uploaded());
    rig.classroom.route("POST", kNewActy, created());
    for (const QString& path : {kFinish, kCenterImg, kAddStudents})
        rig.classroom.route("POST", path, FakeHttpServer::Reply::json(R"({"code":200})"));
    // Records of what came before reach the server, then are forgotten.
    const ActivityRecorder* recorder = session->recorder();
    // The recorder counts its forms over the whole run, while the server's log is emptied for each
    // case; seenBefore bridges the two. With 7 records forgotten so far and 2 posted by the last
    // case, the wait ends once the log holds 2 and the recorder says 9.
    QVERIFY(TestSupport::waitUntil([&] {
        return !session->recordsPending() && seenBefore + records().size() == recorder->formsPosted();
    }, 30000));
    // Called for its side effect: it waits for the messages still under way and empties the
    // observer's list.
    published();
    // Has to come before clearLog(), since records() reads the very log that is cleared below.
    seenBefore += records().size();
    rig.gateway.clearLog();
    rig.classroom.clearLog();
}

// A failed check here marks the case as failed but returns only from this helper, so the caller
// carries on with its next line.
void TestVideoSession::deliver(const QString& topic, const QByteArray& payload)
{
    QVERIFY(RecordWatch::deliver(*pad, topic, payload));
}

// Finds the end of the program's output without a fixed pause: the marker goes out over the
// program's own connection, behind what it has published already, so its arrival at the observer
// closes the list. This works for empty output too.
QStringList TestVideoSession::published()
{
    const QString end = QStringLiteral("/edu/scr/screen/marker-%1").arg(++marker);
    MqttSession::instance()->pushMessage(end, QStringLiteral("{}"), 2, false);
    // No expected list contains this entry, so a lost marker shows up as a failed comparison with
    // a readable reason and not as "nothing was sent".
    if (!observer->waitForTopic(end, 10000))
        return {QStringLiteral("marker lost")};
    QStringList seen;
    for (const FakeTablet::Message& m : observer->messages()) {
        if (m.topic == end)
            break;
        // Skips markers of other calls, such as one that arrived only after its own wait had run
        // out.
        if (m.topic.startsWith(QLatin1String("/edu/scr/screen/marker-")))
            continue;
        const QJsonObject o = m.json();
        if (o.value("sender").toObject().value("uuid").toString() != kTeacher)
            continue;  // the tablets' own
        // The last part is what stands between the common prefix and the teacher's id.
        // "/edu/scr/screen/showhow/t-screens" loses its prefix and then its last section, which
        // leaves "showhow" and gives "showhow/start showhow". On the plain screen topic nothing is
        // left, hence entries with a trailing space such as "display/end ".
        seen << QStringLiteral("%1/%2 %3")
                    .arg(o.value("type").toString(), o.value("action").toString())
                    .arg(m.topic.mid(QStringLiteral("/edu/scr/screen/").size()).section('/', 0, -2));
    }
    observer->clearMessages();
    return seen;
}

// Brings the session into a starting state from a list such as "display,share", one step after the
// other. An empty list does nothing, and an unknown word is passed over without an error. Most
// steps arrive as tablet messages; the comparison is started from the program's side.
void TestVideoSession::arrange(const QString& before)
{
    const QJsonObject lesson{{"classroomid", kLesson}};
    for (const QString& step : before.split(',', Qt::SkipEmptyParts)) {
        if (step == "display")
            deliver(topicOf("screen"), pad->envelope("display", "start", {{"url", kUrl}}));
        else if (step == "share")
            deliver(topicOf("screen"), pad->envelope("share", "start", {{"url", kUrl}}));
        else if (step == "compare")
            VideoSession::instance()->startCompare(true);
        else if (step == "broadcast")
            deliver(topicOf("broadcast"), pad->envelope("padbroadcast", "start", lesson));
        else if (step == "monitor")
            deliver(topicOf("screen"), pad->envelope("monitor", "start", lesson));
    }
    // Throws away what the preparation itself published, so that the "out" column holds only the
    // reaction to the row's own payload.
    published();
}

// Each row names a state to start from, one message, and the state, activity bits and published
// messages expected afterwards. Most near misses differ from an accepted message in a single point
// (source, topic, lesson id or url), so a failing row points at the check that changed.
void TestVideoSession::messageTable_data()
{
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("topic");
    QTest::addColumn<QByteArray>("payload");  // a tablet envelope unless it starts with "!"
    QTest::addColumn<QString>("state");       // d display, s share, c compare, b tablet broadcast, m monitor
    // Expected value of ClassSession's activities: display counts 1, comparison 2, share 4 and
    // tablet broadcast 8. Monitoring has no bit, so its row expects 0 although the state is "m".
    QTest::addColumn<int>("bits");
    QTest::addColumn<QStringList>("out");

    // Uses a tablet that never connects, since only its envelope format is needed. The source
    // argument separates messages of a tablet from those marked "pc".
    auto env = [](const char* type, const char* action, const QJsonObject& data, const char* source = "pad") {
        FakeTablet t;
        t.setStudent("s1", "学生1");
        return t.envelope(type, action, data, "android", source);
    };
    const QJsonObject url{{"url", kUrl}};
    const QJsonObject lesson{{"classroomid", kLesson}};
    const QJsonObject other{{"classroomid", "guid-other"}};
    // The 17 characters of the prefix and 10240 more make 10257. Scheme and host are like those of
    // an accepted url, so only the length can be the reason for refusing it.
    const QString big = "rtsp://127.0.0.9/" + QString(10240, 'a');

    QTest::newRow("display start") << "" << "screen" << env("display", "start", url) << "d" << 1 << QStringList();
    // A display start marked "pc" is ignored, whereas a share start marked "pc" further down is
    // accepted: the source check differs by message type and must not be made common to both.
    QTest::newRow("display start from pc") << "" << "screen" << env("display", "start", url, "pc") << "" << 0
                                           << QStringList();
    QTest::newRow("display start on a longer topic") << "" << "longer" << env("display", "start", url) << "" << 0
                                                     << QStringList();
    QTest::newRow("display start for another teacher") << "" << "elsewhere" << env("display", "start", url) << ""
                                                       << 0 << QStringList();
    QTest::newRow("display start without url") << "" << "screen" << env("display", "start", {}) << "" << 0
                                               << QStringList();
    QTest::newRow("display start file:") << "" << "screen" << env("display", "start", {{"url", "file:///etc/passwd"}})
                                         << "" << 0 << QStringList();
    QTest::newRow("display start http:") << "" << "screen"
                                         << env("display", "start", {{"url", "http://127.0.0.9/live"}}) << "" << 0
                                         << QStringList();
    QTest::newRow("display start 10 kB url") << "" << "screen" << env("display", "start", {{"url", big}}) << "" << 0
                                             << QStringList();
    // Reaches the program as the bare text "display start", without the exclamation mark.
    QTest::newRow("display start not JSON") << "" << "screen" << QByteArray("!display start") << "" << 0
                                            << QStringList();
    // The running display is kept and takes over the new url, which messageTable() checks
    // separately for this row; the bit stays 1.
    QTest::newRow("second display start") << "display" << "screen"
                                          << env("display", "start", {{"url", "rtsp://127.0.0.10/x"}}) << "d" << 1
                                          << QStringList();
    // Ending a display takes no lesson id, unlike the end of a share, where the id of another
    // lesson leaves the share open.
    QTest::newRow("display end") << "display" << "screen" << env("display", "end", {}) << "" << 0 << QStringList();
    QTest::newRow("display end from pc") << "display" << "screen" << env("display", "end", {}, "pc") << "d" << 1
                                         << QStringList();
    QTest::newRow("share start") << "" << "screen" << env("share", "start", url) << "s" << 4 << QStringList();
    QTest::newRow("share start from pc") << "" << "screen" << env("share", "start", url, "pc") << "s" << 4
                                         << QStringList();
    QTest::newRow("share start http:") << "" << "screen" << env("share", "start", {{"url", "http://x/y"}}) << "" << 0
                                       << QStringList();
    QTest::newRow("share end") << "share" << "screen" << env("share", "end", lesson) << "" << 0 << QStringList();
    QTest::newRow("share end other lesson") << "share" << "screen" << env("share", "end", other) << "s" << 4
                                            << QStringList();
    // The comparison opens without anything being published: a start that came in as a message is
    // not sent out again, while startCompare(true) in the late subscriber case does publish one.
    QTest::newRow("showhow start from the teacher's tablet")
        << "" << "showhow" << env("showhow", "start", {{"classroomid", kLesson}, {"studentid", QJsonArray{"s1"}}})
        << "c" << 2 << QStringList();
    QTest::newRow("showhow start from pc") << "" << "showhow"
                                           << env("showhow", "start", {{"classroomid", kLesson}}, "pc") << "" << 0
                                           << QStringList();
    QTest::newRow("showhow start other lesson") << "" << "showhow"
                                                << env("showhow", "start", {{"classroomid", "guid-other"}}) << "" << 0
                                                << QStringList();
    // Student ids must be a list of strings. A bare "s1" and the list [1, 2] in the next row both
    // make the whole start void; the message is not accepted with the ids left out.
    QTest::newRow("showhow start ids not a list")
        << "" << "showhow" << env("showhow", "start", {{"classroomid", kLesson}, {"studentid", "s1"}}) << "" << 0
        << QStringList();
    QTest::newRow("showhow start ids not strings")
        << "" << "showhow" << env("showhow", "start", {{"classroomid", kLesson}, {"studentid", QJsonArray{1, 2}}})
        << "" << 0 << QStringList();
    QTest::newRow("showhow end") << "compare" << "showhow" << env("showhow", "end", lesson) << "" << 0
                                 << QStringList();
    // An ack with an unacceptable url leaves the comparison itself running.
    QTest::newRow("showhow ack, http url") << "compare" << "screen"
                                           << env("showhow", "ack", {{"studentid", "s1"}, {"url", "http://x/y"}})
                                           << "c" << 2 << QStringList();
    // When the tablet quits, the program announces the end of each open activity itself. The list
    // is compared in order, so the order of these ends is part of what is tested.
    QTest::newRow("quit ends display and share")
        << "display,share" << "pad" << env("status", "quit", {}) << "" << 0
        << QStringList{"display/end ", "share/end "};
    QTest::newRow("quit ends monitor and broadcast")
        << "monitor,broadcast" << "pad" << env("status", "quit", {}) << "" << 0
        << QStringList{"monitor/end ", "padbroadcast/end broadcast"};
    QTest::newRow("tablet broadcast start") << "" << "broadcast" << env("padbroadcast", "start", lesson) << "b" << 8
                                            << QStringList();
    QTest::newRow("tablet broadcast other lesson") << "" << "broadcast" << env("padbroadcast", "start", other) << ""
                                                   << 0 << QStringList();
    QTest::newRow("tablet broadcast end") << "broadcast" << "broadcast" << env("padbroadcast", "end", lesson) << ""
                                          << 0 << QStringList();
    QTest::newRow("monitor start") << "" << "screen" << env("monitor", "start", lesson) << "m" << 0 << QStringList();
}

// Runs one row: prepare, hand in the message, compare the state, then compare what was published.
void TestVideoSession::messageTable()
{
    QFETCH(QString, before);
    QFETCH(QString, topic);
    QFETCH(QByteArray, payload);
    QFETCH(QString, state);
    QFETCH(int, bits);
    QFETCH(QStringList, out);

    arrange(before);
    if (payload.startsWith('!'))
        payload = payload.mid(1);
    if (topic == "longer" || topic == "elsewhere") {
        // Topics the lesson does not subscribe: handed in as if the broker had.
        emit MqttSession::instance()->receiveMsg(topicOf(topic), QString::fromUtf8(payload));
        emit MqttSession::instance()->receiveEnvelope(topicOf(topic), MqttMsgProtocol::fromJson(payload),
                                                      QString::fromUtf8(payload));
    } else {
        deliver(topicOf(topic), payload);
    }

    VideoSession* session = VideoSession::instance();
    QCOMPARE(session->isDisplaying(), state.contains('d'));
    // The window must exist exactly when the flag says so; a window left over after an end fails
    // here even if the flag is right.
    QCOMPARE(session->displayWindow() != nullptr, state.contains('d'));
    QCOMPARE(session->isSharing(), state.contains('s'));
    QCOMPARE(session->shareWindow() != nullptr, state.contains('s'));
    QCOMPARE(session->isComparing(), state.contains('c'));
    QCOMPARE(session->isPadBroadcasting(), state.contains('b'));
    QCOMPARE(session->isMonitoring(), state.contains('m'));
    QCOMPARE(ClassSession::instance()->activities, bits);
    // Compares the complete list, so an unexpected extra message fails the row just as a missing
    // one does.
    QCOMPARE(published(), out);
    if (QTest::currentDataTag() == QLatin1String("second display start"))
        QCOMPARE(session->displayWindow()->url(), QStringLiteral("rtsp://127.0.0.10/x"));
}

void TestVideoSession::closeAllWithNothingOpenSendsNothing()
{
    VideoSession::instance()->closeAll();
    QCOMPARE(published(), QStringList());
    QCOMPARE(rig.gateway.requestCount(), 0);
}

// A tablet that joins after a comparison is over must learn that it has ended. The retained end
// has to replace the start on the same topic, or the newcomer would believe that a comparison is
// running.
void TestVideoSession::lateSubscriberSeesTheEnd()
{
    VideoSession* session = VideoSession::instance();
    QSignalSpy state(session, &VideoSession::stateChange);
    session->startCompare(true);
    session->endCompare(true);
    QCOMPARE(published(), (QStringList{"showhow/start showhow", "showhow/end showhow"}));
    // One signal for the start and one for the end; the second carries false.
    QCOMPARE(state.size(), 2);
    QCOMPARE(state.at(1).at(0).toBool(), false);
    auto late = rig.tablet(QStringLiteral("late"));
    QVERIFY(late && late->subscribe("/edu/scr/screen/showhow/" + kTeacher, 2));
    FakeTablet::Message m;
    QVERIFY(late->waitForTopic("/edu/scr/screen/showhow/" + kTeacher, 10000, &m));
    // A broker sets this flag on a message it hands to a new subscriber from its store, so it
    // shows that the end was retained and did not just happen to arrive live.
    QVERIFY(m.retain);
    QCOMPARE(m.json().value("action").toString(), QStringLiteral("end"));
    QCOMPARE(dataOf(m).value("classroomid").toString(), kLesson);
}

QList<FakeHttpServer::Request> TestVideoSession::records() const
{
    return RecordWatch::activityRecords(rig.classroom);
}

// Follows one display through its whole record: the start uploads a picture to the gateway, the
// answer's paths go into the creation form, and the end uploads a second picture before the finish
// form with the guid from the creation.
void TestVideoSession::displayRecord()
{
    deliver(topicOf("screen"), pad->envelope("display", "start", {{"url", kUrl}}));
    QVERIFY(TestSupport::waitUntil([&] { return !rig.classroom.requestsTo(kNewActy).isEmpty(); }, 20000));
    const FakeHttpServer::Request begin = rig.classroom.requestsTo(kNewActy).first();
    QCOMPARE(formOrder(begin.body), QStringLiteral("uid,courseguid,actyname,studentids,files"));
    QCOMPARE(begin.formValue("uid"), kTeacher);
    QCOMPARE(begin.formValue("courseguid"), kLesson);
    QCOMPARE(begin.formValue("actyname"), VideoSession::activityName(5));
    // The decoded value and the raw body are both checked: an empty list has to be sent as
    // percent-encoded brackets, not as an empty or absent field.
    QCOMPARE(begin.formValue("studentids"), QStringLiteral("[]"));
    QVERIFY(begin.body.contains("studentids=%5B%5D"));
    QCOMPARE(begin.formValue("files"),
             QStringLiteral(R"([{"file_name":"s.png","filepath":"store/s.png","convert_path":"conv/s.png"}])"));
    const QList<FakeHttpServer::Request> uploads = rig.gateway.requestsTo(kUpload);
    // The creation waits for its upload, so exactly one has been made by now; the second belongs
    // to the end.
    QCOMPARE(uploads.size(), 1);
    QCOMPARE(uploads.first().header("access_token"), QByteArray("tok-1"));
    QCOMPARE(uploads.first().queryValue("convertType"), QStringLiteral("1"));
    const FakeHttpServer::Part* file = uploads.first().part("files");
    QVERIFY(file);
    QVERIFY(QImage::fromData(file->data, "PNG").size() == QGuiApplication::primaryScreen()->size());

    // A capture asked by the tablet before any picture arrived records nothing.
    deliver(topicOf("screen"), pad->envelope("display", "screenshot", {}));
    QVERIFY(VideoSession::instance()->displayWindow()->captures().isEmpty());

    deliver(topicOf("screen"), pad->envelope("display", "end", {}));
    QVERIFY(TestSupport::waitUntil([&] { return !rig.classroom.requestsTo(kFinish).isEmpty(); }, 20000));
    const FakeHttpServer::Request finish = rig.classroom.requestsTo(kFinish).first();
    QCOMPARE(formOrder(finish.body), QStringLiteral("uid,actyguid,files"));
    QCOMPARE(finish.formValue("actyguid"), QStringLiteral("act-1"));
    QCOMPARE(rig.gateway.requestsTo(kUpload).size(), 2);
    // Without captures there is no center image to report.
    QCOMPARE(rig.classroom.requestsTo(kCenterImg).size(), 0);
}

// The end follows the start at once, without waiting for the record of the start. Neither form may
// be lost or overtake the other, so the whole list of paths is compared: creation first, then
// finish, with one upload for each.
void TestVideoSession::endInTheFirstSecond()
{
    deliver(topicOf("screen"), pad->envelope("share", "start", {{"url", kUrl}}));
    deliver(topicOf("screen"), pad->envelope("share", "end", {{"classroomid", kLesson}}));
    QVERIFY(TestSupport::waitUntil([&] { return !rig.classroom.requestsTo(kFinish).isEmpty(); }, 20000));
    QStringList paths;
    for (const FakeHttpServer::Request& r : records())
        paths << r.path;
    QCOMPARE(paths, (QStringList{kNewActy, kFinish}));
    QCOMPARE(rig.classroom.requestsTo(kNewActy).first().formValue("actyname"), VideoSession::activityName(8));
    QCOMPARE(rig.gateway.requestsTo(kUpload).size(), 2);
}

// The forms for joining students and for the finish need the guid that only the creation answer
// brings. With that answer held back for 1500 ms, both acks and the end come too early, and all of
// them must still be posted afterwards with "act-1".
void TestVideoSession::acksBeforeTheCreationAnswer()
{
    rig.classroom.route("POST", kNewActy, created(1500));
    VideoSession::instance()->startCompare(true);
    // Ends as soon as the server has the request; the answer is then still outstanding, which
    // gives the steps below their time window.
    QVERIFY(TestSupport::waitUntil([&] { return !rig.classroom.requestsTo(kNewActy).isEmpty(); }, 20000));
    // Both acks come while the creation is in flight; the window was closed for the second.
    deliver(topicOf("screen"), pad->envelope("showhow", "ack", {{"studentid", "s1"}, {"url", kUrl}}));
    // The first ack adds one video to the open window. The second comes after endCompare() and can
    // only affect the record.
    QCOMPARE(VideoSession::instance()->compareWindow()->videoLayout()->videos().size(), 1);
    VideoSession::instance()->endCompare(true);
    deliver(topicOf("screen"), pad->envelope("showhow", "ack", {{"studentid", "s2"}, {"url", kUrl}}));
    QVERIFY(TestSupport::waitUntil([&] { return rig.classroom.requestsTo(kAddStudents).size() == 2
                                                && !rig.classroom.requestsTo(kFinish).isEmpty(); }, 20000));
    const QList<FakeHttpServer::Request> all = records();
    QCOMPARE(all.first().path, kNewActy);
    const QList<FakeHttpServer::Request> joins = rig.classroom.requestsTo(kAddStudents);
    QCOMPARE(formOrder(joins.first().body), QStringLiteral("actyguid,studentids"));
    QCOMPARE(joins.first().formValue("actyguid"), QStringLiteral("act-1"));
    QCOMPARE(joins.at(1).formValue("actyguid"), QStringLiteral("act-1"));
    // Collected in a set because the order of the two join forms is not fixed; only the creation
    // must come first.
    QSet<QString> students{joins.first().formValue("studentids"), joins.at(1).formValue("studentids")};
    QCOMPARE(students, (QSet<QString>{"[\"s1\"]", "[\"s2\"]"}));
    QCOMPARE(rig.classroom.requestsTo(kFinish).first().formValue("actyguid"), QStringLiteral("act-1"));
}

// Three ways for an upload to fail, at three levels: the HTTP status, a body that cannot be
// parsed, and the code inside a well-formed body.
void TestVideoSession::failedUpload_data()
{
    QTest::addColumn<FakeHttpServer::Reply>("reply");
    // The body claims code 200, so only the HTTP status shows the failure.
    QTest::newRow("500") << FakeHttpServer::Reply::withStatus(500, R"({"code":200,"data":[]})");
    QTest::newRow("not JSON") << FakeHttpServer::Reply::text("<html>busy</html>", "text/html");
    QTest::newRow("code 500") << FakeHttpServer::Reply::json(R"({"code":500,"msg":"full"})");
}

// Without an uploaded picture no record may be posted, neither for the display nor for the
// comparison nor for the student who joined it.
void TestVideoSession::failedUpload()
{
    QFETCH(FakeHttpServer::Reply, reply);
    rig.gateway.route("POST", kUpload, reply);
    // Needed for the exact count below; messages of the row before would otherwise be added to it.
    g_log.clear();
    deliver(topicOf("screen"), pad->envelope("display", "start", {{"url", kUrl}}));
    deliver(topicOf("screen"), pad->envelope("display", "end", {}));
    // An ack waits for the comparison's record, which never comes either.
    VideoSession::instance()->startCompare(true);
    deliver(topicOf("screen"), pad->envelope("showhow", "ack", {{"studentid", "s1"}, {"url", kUrl}}));
    VideoSession::instance()->endCompare(true);
    QVERIFY(TestSupport::waitUntil([] {
        // Four failures are a start and an end for each of the two activities. The count must be
        // met exactly, so a repeated upload attempt that logs a fifth failure would let the wait
        // run out.
        return g_log.filter("upload failed").size() == 4 && !g_log.filter("not posted").isEmpty();
    }, 20000));
    QCOMPARE(records().size(), 0);
}

QTEST_MAIN(TestVideoSession)
#include "tst_videosession.moc"
