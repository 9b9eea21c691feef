// The random pick against a real broker and the lesson's classroom service:
// the teacher's pick with its announcements and records, the tablet's pick
// mirrored full screen, and the draw's evenness.
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QStackedWidget>
#include <QTranslator>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QtTest>

#include "AwardItem.h"
#include "ClassSession.h"
#include "HttpSession.h"
#include "KvRandomWidget.h"
#include "LessonRig.h"
#include "FrameView.h"
#include "MiracastWidget.h"
#include "SkipUnlessCi.h"
#include "MqttSession.h"
#include "PublicUtils.h"
#include "SpinBox.h"
#include "RandomSession.h"
#include "TestSupport.h"
#include "UserSession.h"

namespace {
// This id is also the last level of the topics: commands run over /edu/scr/cmd/t-random, and the
// start and end of the teacher's pick over /edu/scr/cmd/select/t-random.
const QString kTeacher = QStringLiteral("t-random");
const int kStudents = 5;

// Ids count from 1, so the class is s1 to s5. The same string serves as roster id, tablet id and
// last level of the status topic; the three must agree.
QString sid(int n) { return QStringLiteral("s%1").arg(n); }

// The id comes from the position (p0, p1, ...), not from the name, so two pupils with the same
// name still count as two. These lists feed the tests that build a KvRandomWidget directly,
// without a session.
QList<KvMqtt::Student> pupils(const QStringList& names)
{
    QList<KvMqtt::Student> list;
    for (int i = 0; i < names.size(); ++i) {
        KvMqtt::Student s;
        s.uuid = QStringLiteral("p%1").arg(i);
        s.name = names.at(i);
        list.append(s);
    }
    return list;
}

// Gives p0 with 同学0, p1 with 同学1 and so on. The roll test relies on the common prefix to tell a
// pupil's name from other label text.
QList<KvMqtt::Student> pupils(int count)
{
    QStringList names;
    for (int i = 0; i < count; ++i)
        names << QStringLiteral("同学%1").arg(i);
    return pupils(names);
}

// A missing label yields a text such as "<no labelName>", so the comparison in the calling test
// fails with a readable message and no null pointer is followed.
QString labelText(QWidget* w, const char* name)
{
    auto* label = w->findChild<QLabel*>(QLatin1String(name));
    return label ? label->text() : QStringLiteral("<no %1>").arg(QLatin1String(name));
}

// The window as the teacher sees it: layouts settled, then grabbed.
QImage settled(QWidget* w)
{
    // Layout requests wait as posted events. They are delivered before the grab, otherwise the
    // image could show the geometry from before the last change of page.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    return w->grab().toImage();
}

// A missing key reads as an empty string, so a message without type or action simply does not
// match. This lets the check serve as a filter inside waitForMessage() as well as in a QVERIFY.
bool isEnvelope(const FakeTablet::Message& m, const char* type, const char* action)
{
    const QJsonObject o = m.json();
    return o.value(QStringLiteral("type")).toString() == QLatin1String(type)
        && o.value(QStringLiteral("action")).toString() == QLatin1String(action);
}
}  // namespace

// All tests share one lesson, one listener and the process-wide sessions, and Qt Test runs them in
// the order of their declaration. A test that starts a pick, changes a route or raises the mask
// therefore has to undo it before it returns, or the next one starts from its leftovers.
class TstRandomPick : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();

    void drawIsEven();
    void drawShapes_data();
    void drawShapes();
    void teachersPick();
    void closingTheWindowEndsThePick();
    void awards_data();
    void awards();
    void awardNamesItsOwnDraw_data();
    void awardNamesItsOwnDraw();
    void padSelect_data();
    void padSelect();
    void padSelectMirrorsARealStream();

    void pages_data();
    void pages();
    void namesAreElidedTextOnLabelsAndWholeOnThePopup();
    void smallClassRollWalksOnInANewWindow();
    void awardKinds_data();
    void awardKinds();

private:
    QString grabPath(const QString& name);

    // Lives as long as the test object and is removed with it, so grabs that nobody asked for
    // leave no files behind.
    QTemporaryDir grabScratch;
    // Members are destroyed in reverse order, so the listener and any tablets still held go before
    // the rig that created them.
    LessonRig rig;
    QTemporaryDir loginDir;
    // Filled in the order of sid(), so tablets[0] is s1 and tablets[1] is s2. They are held for
    // the whole run, because the lesson needs its students online.
    std::vector<std::unique_ptr<FakeTablet>> tablets;
    // Hears everything below /edu/scr/cmd/, both what the teacher's side sends and what the
    // tablets publish there. Its log is shared, so tests clear it before they wait for a message
    // that resembles an earlier one.
    std::unique_ptr<FakeTablet> listener;
};

// The order matters: the rig is started first, then the routes and the teacher are set, then the
// lesson begins, and only then do tablets join it. Any failure here makes Qt Test skip all the
// test functions.
void TstRandomPick::initTestCase()
{
    // Moves the standard locations to test folders. It comes first so that nothing looks up a path
    // in the user's own settings before the switch.
    QStandardPaths::setTestModeEnabled(true);
    QVERIFY(loginDir.isValid());
    PublicUtils::setLoginIniPath(loginDir.filePath(QStringLiteral("login.ini")));
    QString why;
    QVERIFY2(rig.start(&why), qPrintable(why));
    // The roster holds the same ids s1 to s5 that the tablets join with further down.
    QStringList ids;
    for (int n = 1; n <= kStudents; ++n)
        ids << sid(n);
    rig.routeClasses({{QStringLiteral("1"), QStringLiteral("七年级一班"), kStudents, ids}});
    // "guid-random" is the value teachersPick() expects back, as classroomid in the announcement
    // and as courseguid in the posted record.
    rig.routeClassroom(rig.classroom, QStringLiteral("guid-random"), QStringLiteral("127.0.0.1"));
    rig.setTeacher(kTeacher, QStringLiteral("random"));
    QVERIFY2(rig.beginLesson({QStringLiteral("1")}, 2, &why), qPrintable(why));
    // The listener subscribes before any student joins and before any pick, so it misses no
    // command. The # wildcard covers both cmd/t-random and cmd/select/t-random.
    listener = rig.tablet(QStringLiteral("listener"));
    QVERIFY(listener && listener->subscribe(QStringLiteral("/edu/scr/cmd/#"), 2));
    for (int n = 1; n <= kStudents; ++n) {
        auto t = rig.tablet(sid(n), QStringLiteral("学生%1").arg(n));
        QVERIFY(t);
        QVERIFY(t->publishEnvelope(QStringLiteral("/edu/scr/status/1/%1").arg(sid(n)), QStringLiteral("status"),
                                   QStringLiteral("join"), {{"classid", "1"}}, 1));
        tablets.push_back(std::move(t));
    }
    // Joins arrive asynchronously through the broker. Going on before all five are counted would
    // let the first pick run against a half-filled class.
    QVERIFY(TestSupport::waitUntil([] { return UserSession::instance()->onlineStudents().size() == kStudents; },
                                   10000));
    RandomSession::instance();
    // The lifetime is static and so applies to every award of the run. 150 ms keeps pop-ups from
    // lingering into later tests; the one test that needs to look at a pop-up raises it for a
    // single click.
    AwardItem::lifeMsecs = 150;
    // Static because the application keeps only a pointer to an installed translator. Texts are
    // looked up when a window is built, so it is installed before the first window exists.
    static QTranslator translator;
    QVERIFY(translator.load(QStringLiteral(":/Translator/src/resources/Pelorin_zh_CN.qm")));
    QCoreApplication::installTranslator(&translator);
}

// The grabs go to PELORIN_GRAB_DIR when it names a folder; otherwise they
// still paint, into a scratch folder.
QString TstRandomPick::grabPath(const QString& name)
{
    // An empty variable counts the same as an unset one. A folder that is named but does not exist
    // is not created here: the save then returns false and the QVERIFY around it fails.
    const QString dir = qEnvironmentVariableIsEmpty("PELORIN_GRAB_DIR") ? grabScratch.path()
                                                                        : qEnvironmentVariable("PELORIN_GRAB_DIR");
    return dir + QLatin1Char('/') + name + QStringLiteral(".png");
}

void TstRandomPick::cleanupTestCase()
{
    RandomSession::instance()->closeRandom();
    // Windows released with deleteLater() go only when this event is delivered. Sending it here
    // destroys them while the lesson and the rig are still up.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QString why;
    rig.endLesson(&why);
    tablets.clear();
}

// Runs before every data row, not only before every function, so neither a message nor a request
// of an earlier row can satisfy a wait in this one.
void TstRandomPick::init()
{
    listener->clearMessages();
    rig.classroom.clearLog();
}

void TstRandomPick::drawIsEven()
{
    // 10,000 draws of one of 7: chi-square with 6 degrees of freedom stays
    // below 22.46 (p = 0.001) for an even draw.
    QRandomGenerator generator(20261226);
    // The generator has a fixed seed, so the counts are the same on every run and the test cannot
    // fail by chance now and then.
    int counts[7] = {};
    for (int i = 0; i < 10000; ++i)
        ++counts[KvRandomWidget::drawIndices(7, 1, &generator).first()];
    double chi = 0;
    // The expected count is 10000 / 7, about 1428.57; a number drawn 1500 times would add 71.43
    // squared over 1428.57, about 3.57. The .0 keeps the division out of integer arithmetic.
    for (int c : counts)
        chi += (c - 10000.0 / 7) * (c - 10000.0 / 7) / (10000.0 / 7);
    QVERIFY2(chi < 22.46, qPrintable(QString::number(chi)));
}

// Asking for more than there are gives an empty draw, not a shortened one: 3 out of 2 expects 0.
// Asking for exactly all gives the list in its own order.
void TstRandomPick::drawShapes_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("n");
    QTest::addColumn<int>("expected");
    QTest::newRow("equal: list order") << 4 << 4 << 4;
    QTest::newRow("fewer than asked: none") << 2 << 3 << 0;
    QTest::newRow("three of thirty, distinct") << 30 << 3 << 3;
    QTest::newRow("all but one") << 8 << 7 << 7;
}

// Uses the global generator, so the indices differ from run to run; the checks hold for any valid
// draw. Comparing the size of the set with the expected size is what catches a repeated index.
void TstRandomPick::drawShapes()
{
    QFETCH(int, count);
    QFETCH(int, n);
    QFETCH(int, expected);
    const QList<int> got = KvRandomWidget::drawIndices(count, n, QRandomGenerator::global());
    QCOMPARE(got.size(), expected);
    QCOMPARE(QSet<int>(got.begin(), got.end()).size(), expected);
    for (int i : got)
        QVERIFY(i >= 0 && i < count);
    // The literal list fits a draw of four only. Another row with count equal to n but a different
    // size would need its own expected list.
    if (count == n)
        QCOMPARE(got, (QList<int>{0, 1, 2, 3}));
}

// Follows one pick from start to end and checks each step in three places: the window, the
// messages the tablets get and the record posted to the classroom service.
void TstRandomPick::teachersPick()
{
    RandomSession* session = RandomSession::instance();
    QSignalSpy changed(session, &RandomSession::randomChanged);
    session->startRandom();
    QVERIFY(session->isRunning());
    KvRandomWidget* w = session->window();
    QVERIFY(w && w->isVisible());
    const QString selectTopic = QStringLiteral("/edu/scr/cmd/select/") + kTeacher;
    FakeTablet::Message m;
    QVERIFY(listener->waitForMessage([&](const FakeTablet::Message& x) { return x.topic == selectTopic; }, 5000, &m));
    QVERIFY(isEnvelope(m, "pcselect", "start"));
    QCOMPARE(m.qos, 2);
    QCOMPARE(dataOf(m).value("classroomid").toString(), QStringLiteral("guid-random"));
    // Retained: a tablet that comes later still sees it.
    auto late = rig.tablet(QStringLiteral("late"));
    // A broker sends a stored message as soon as a client subscribes and sets the retain flag on
    // it. Subscribers that were already there get it without the flag, so only this new tablet can
    // prove that the start was retained.
    QVERIFY(late->subscribe(selectTopic, 2));
    QVERIFY(late->waitForMessage([&](const FakeTablet::Message& x) { return x.topic == selectTopic; }, 5000, &m));
    QVERIFY(m.retain);

    // The one control button drives the whole cycle: start rolling, stop with a result, and start
    // again. The tests therefore click it in pairs, each pair being one draw.
    QTest::mouseClick(w->controlButton(), Qt::LeftButton);  // roll
    QCOMPARE(w->state(), int(KvRandomWidget::Rolling));
    QTest::mouseClick(w->controlButton(), Qt::LeftButton);  // stop: one of five
    QCOMPARE(w->state(), int(KvRandomWidget::ResultShown));
    QCOMPARE(w->result().size(), 1);
    QVERIFY(settled(w).save(grabPath(QStringLiteral("randompick"))));
    // The id shown in the window has to reappear unchanged in both the result message and the
    // record. In the record the ids are a JSON array written as text, for instance ["s3"].
    const QString drawn = w->result().first().uuid;
    const QString cmdTopic = QStringLiteral("/edu/scr/cmd/") + kTeacher;
    QVERIFY(listener->waitForMessage([&](const FakeTablet::Message& x) {
        return x.topic == cmdTopic && isEnvelope(x, "select", "result");
    }, 5000, &m));
    QCOMPARE(m.qos, 2);
    QCOMPARE(dataOf(m).value("studentid").toArray(), QJsonArray{drawn});
    const QString create = QStringLiteral("/classroom/v1/randomselect/create");
    // The record is posted asynchronously, so the request is awaited before last() is called;
    // last() on an empty list is not allowed.
    QVERIFY(TestSupport::waitUntil([&] { return !rig.classroom.requestsTo(create).isEmpty(); }));
    const auto req = rig.classroom.requestsTo(create).last();
    QCOMPARE(req.formValue("courseguid"), QStringLiteral("guid-random"));
    QCOMPARE(req.formValue("studentids"), QStringLiteral("[\"%1\"]").arg(drawn));

    // The start message has the same topic as the end message. Without clearing the log, the wait
    // below would find the old start and the check for "end" would fail.
    listener->clearMessages();
    session->endRandom();
    QVERIFY(listener->waitForMessage([&](const FakeTablet::Message& x) { return x.topic == selectTopic; }, 5000, &m));
    QVERIFY(isEnvelope(m, "pcselect", "end"));
    QVERIFY(!session->isRunning());
    QVERIFY(!session->window());
    QCOMPARE(changed.count(), 0);  // the toolbar's own end: no signal
}

// The counterpart of teachersPick(): when the teacher closes the window itself, the session has to
// tell the others, so randomChanged comes once with false, and it comes before close() returns.
void TstRandomPick::closingTheWindowEndsThePick()
{
    RandomSession* session = RandomSession::instance();
    QSignalSpy changed(session, &RandomSession::randomChanged);
    session->startRandom();
    // A QPointer turns null when its object is destroyed, which lets the end of the test see the
    // deletion without touching a dead window.
    QPointer<KvRandomWidget> w = session->window();
    QVERIFY(w);
    w->close();
    QCOMPARE(changed.count(), 1);
    QCOMPARE(changed.first().first().toBool(), false);
    QVERIFY(!session->isRunning());
    QVERIFY(!session->window());
    FakeTablet::Message m;
    QVERIFY(listener->waitForMessage([&](const FakeTablet::Message& x) { return isEnvelope(x, "pcselect", "end"); },
                                     5000, &m));
    // The session lets go of the window at once, but the object itself goes later, in the event
    // loop, so its end has to be waited for.
    QVERIFY(TestSupport::waitUntil([&] { return w.isNull(); }));
}

// The evaluation of an award names the record of its own draw: an earlier
// draw's id never stands in, a record in flight is waited for, and without a
// record nothing is posted (the tablets still hear of it).
void TstRandomPick::awards_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("delayMs");
    QTest::addColumn<QString>("posted");  // empty: no evaluation posted
    const QByteArray ok = R"({"code":200,"data":{"acty_guid":"acty-new"}})";
    QTest::newRow("answered") << 200 << ok << 0 << "acty-new";
    QTest::newRow("answered late") << 200 << ok << 1500 << "acty-new";
    // The 500 row carries a perfectly good body on purpose: an id that comes with an error status
    // must not be used.
    QTest::newRow("server error") << 500 << ok << 0 << QString();
    QTest::newRow("no json") << 200 << QByteArray("<html>") << 0 << QString();
}

// Makes two draws. The first is recorded as acty-old, then the route is switched to the reply of
// the row and a second draw is made and praised at once. An evaluation naming acty-old would show
// that an outdated id was used.
void TstRandomPick::awards()
{
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(int, delayMs);
    QFETCH(QString, posted);
    const QString create = QStringLiteral("/classroom/v1/randomselect/create");
    const QString evaluate = QStringLiteral("/classroom/v1/randomselect/evaluate");
    RandomSession* session = RandomSession::instance();
    session->startRandom();
    KvRandomWidget* w = session->window();
    // An earlier draw, recorded: its id must not be sent for the next one.
    rig.classroom.route("POST", create, FakeHttpServer::Reply::json(R"({"code":200,"data":{"acty_guid":"acty-old"}})"));
    QTest::mouseClick(w->controlButton(), Qt::LeftButton);
    QTest::mouseClick(w->controlButton(), Qt::LeftButton);
    // Waits until the old id is really stored. Otherwise the second draw could start with no
    // earlier id present, and the test would pass without proving anything.
    QVERIFY(TestSupport::waitUntil([] { return HttpSession::instance()->actyGuid(9) == QLatin1String("acty-old"); }));

    FakeHttpServer::Reply reply = FakeHttpServer::Reply::json(body, status);
    reply.delayMs = delayMs;
    rig.classroom.route("POST", create, reply);
    // From here on, both logs hold only what the second draw causes.
    rig.classroom.clearLog();
    listener->clearMessages();
    QTest::mouseClick(w->controlButton(), Qt::LeftButton);  // again
    QTest::mouseClick(w->controlButton(), Qt::LeftButton);  // stop
    auto* good = w->findChild<QPushButton*>(QStringLiteral("btnGood"));
    QVERIFY(good && good->isEnabled());
    // Has to be registered before the click that leads to the warning. Qt Test also fails the test
    // if the announced message never comes, so this checks the warning as well as silencing it.
    if (posted.isEmpty())
        QTest::ignoreMessage(QtWarningMsg, "the random pick was not recorded: its evaluation is not posted");
    QTest::mouseClick(good, Qt::LeftButton);
    QVERIFY(!good->isEnabled());
    FakeTablet::Message m;
    QVERIFY(listener->waitForMessage([](const FakeTablet::Message& x) { return x.json().value("type") == "evaluate"; },
                                     10000, &m));
    if (posted.isEmpty()) {
        // The tablets heard of it after the record failed; nothing was posted.
        QVERIFY(!HttpSession::instance()->activityPending(9));
        QVERIFY(rig.classroom.requestsTo(evaluate).isEmpty());
    } else {
        // The message to the tablets and the evaluation travel separately, so having seen the
        // first says nothing about the second, which is awaited on its own.
        QVERIFY(TestSupport::waitUntil([&] { return !rig.classroom.requestsTo(evaluate).isEmpty(); }));
        QCOMPARE(rig.classroom.requestsTo(evaluate).first().formValue("actyguid"), posted);
    }
    session->endRandom();
    PublicUtils::hideMask();
    // The rig outlives this test, so the route gets a plain, immediate answer again; a row's error
    // or delay would otherwise affect the draws of later tests.
    rig.classroom.route("POST", create, FakeHttpServer::Reply::json(R"({"code":200,"data":{"acty_guid":"acty-x"}})"));
}

// The records of the draws are answered in the order a case chooses: the
// evaluation goes with the record of the draw it was given for, also when an
// earlier draw's record comes later or the window has closed meanwhile.
void TstRandomPick::awardNamesItsOwnDraw_data()
{
    QTest::addColumn<bool>("again");        // a second draw before any record is answered
    QTest::addColumn<bool>("closeFirst");   // the window closes before the answer
    QTest::addColumn<QString>("posted");
    QTest::newRow("again: the first draw's record comes first") << true << false << "acty-2";
    QTest::newRow("window closed before the record") << false << true << "acty-1";
    QTest::newRow("again, then the window closed") << true << true << "acty-2";
}

// Every record request is numbered and held back, so the test decides when each answer arrives.
// With a second draw, the praise belongs to acty-2 although acty-1 is answered first; taking the
// first id that arrives would post the wrong one.
void TstRandomPick::awardNamesItsOwnDraw()
{
    QFETCH(bool, again);
    QFETCH(bool, closeFirst);
    QFETCH(QString, posted);
    const QString create = QStringLiteral("/classroom/v1/randomselect/create");
    const QString evaluate = QStringLiteral("/classroom/v1/randomselect/evaluate");
    // The counter is shared with the route's handler, which can outlive this function's variables
    // when a failed check returns early.
    const auto records = std::make_shared<int>(0);
    rig.classroom.route("POST", create, [records](const FakeHttpServer::Request&) {
        FakeHttpServer::Reply r = FakeHttpServer::Reply::json(
            QStringLiteral(R"({"code":200,"data":{"acty_guid":"acty-%1"}})").arg(++*records).toUtf8());
        r.held = true;
        return r;
    });
    RandomSession* session = RandomSession::instance();
    session->startRandom();
    QPointer<KvRandomWidget> w = session->window();
    QTest::mouseClick(w->controlButton(), Qt::LeftButton);  // roll
    QTest::mouseClick(w->controlButton(), Qt::LeftButton);  // stop: the first draw
    // The number in the reply follows the order of arrival. Waiting for the first request to be
    // held before drawing again ties acty-1 to the first draw and acty-2 to the second.
    QVERIFY(TestSupport::waitUntil([&] { return rig.classroom.heldCount(create) == 1; }));
    if (again) {
        QTest::mouseClick(w->controlButton(), Qt::LeftButton);  // again
        QTest::mouseClick(w->controlButton(), Qt::LeftButton);  // stop: the second draw
        QVERIFY(TestSupport::waitUntil([&] { return rig.classroom.heldCount(create) == 2; }));
    }
    // The ids are copied while the window is still there; in the rows that close it, w is null by
    // the time they are compared.
    const QStringList drawn = [&] {
        QStringList ids;
        for (const KvMqtt::Student& s : w->result())
            ids << s.uuid;
        return ids;
    }();
    QTest::mouseClick(w->findChild<QPushButton*>(QStringLiteral("btnGood")), Qt::LeftButton);
    if (closeFirst) {
        // The deletion is forced and then verified, so the evaluation that follows cannot depend
        // on anything kept in the window.
        session->endRandom();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!w);
    }
    // Releases one held reply and returns how many were released. In the rows with two draws the
    // second record is still outstanding after this.
    QCOMPARE(rig.classroom.releaseHeld(create, 1), 1);  // the first draw's record
    if (again)
        QCOMPARE(rig.classroom.releaseHeld(create, 1), 1);
    QVERIFY2(TestSupport::waitUntil([&] { return !rig.classroom.requestsTo(evaluate).isEmpty(); }, 20000),
             "no evaluation posted within 20 s");
    const FakeHttpServer::Request sent = rig.classroom.requestsTo(evaluate).first();
    QCOMPARE(sent.formValue("actyguid"), posted);
    QCOMPARE(sent.formValue("result"), QStringLiteral("6"));
    QCOMPARE(sent.formValue("studentids"), QString::fromUtf8(QJsonDocument(QJsonArray::fromStringList(drawn))
                                                                 .toJson(QJsonDocument::Compact)));
    QVERIFY(listener->waitForMessage([](const FakeTablet::Message& x) { return x.json().value("type") == "evaluate"; },
                                     10000));
    if (!closeFirst)
        session->endRandom();
    // Only when no record is pending any more does the count below mean something: it shows that
    // the award was posted exactly once, not once per record.
    QVERIFY(TestSupport::waitUntil([] { return !HttpSession::instance()->activityPending(9); }));
    QCOMPARE(rig.classroom.requestsTo(evaluate).size(), 1);
    PublicUtils::hideMask();
    rig.classroom.route("POST", create, FakeHttpServer::Reply::json(R"({"code":200,"data":{"acty_guid":"acty-x"}})"));
}

void TstRandomPick::padSelect_data()
{
    QTest::addColumn<QString>("topic");
    QTest::addColumn<QString>("url");
    QTest::addColumn<bool>("mirrored");
    const QString own = QStringLiteral("/edu/scr/cmd/") + kTeacher;
    QTest::newRow("rtsp address") << own << "rtsp://127.0.0.1:1/live" << true;
    // The topic becomes /edu/scr/cmd/t-randomx, which starts with the teacher's own topic. A
    // comparison by prefix would wrongly accept it.
    QTest::newRow("another topic") << own + "x" << "rtsp://127.0.0.1:1/live" << false;
    QTest::newRow("http address") << own << "http://127.0.0.1:1/live" << false;
    QTest::newRow("no address") << own << QString() << false;
}

// Only a start on the teacher's own topic with an rtsp address may open the mirror. The rows need
// no stream, since they check the session's state and not a picture.
void TstRandomPick::padSelect()
{
    QFETCH(QString, topic);
    QFETCH(QString, url);
    QFETCH(bool, mirrored);
    RandomSession* session = RandomSession::instance();
    ClassSession::instance()->activities = 0;
    QSignalSpy changed(session, &RandomSession::randomChanged);
    QJsonObject data;
    // A null address leaves the key out altogether, so that row tests a message without a url, not
    // one with an empty url.
    if (!url.isNull())
        data.insert("url", url);
    // A later message on the own topic marks that the first one was handled.
    QSignalSpy handled(MqttSession::instance(), &MqttSession::receiveMsg);
    // Three rows expect nothing to happen, and that can be checked only once the message has been
    // handled. The noop behind it gives them a definite moment to look.
    QVERIFY(tablets[0]->publishEnvelope(topic, "padselect", "start", data, 2));
    QVERIFY(tablets[0]->publishEnvelope(QStringLiteral("/edu/scr/cmd/") + kTeacher, "noop", "noop", {}, 2));
    QVERIFY(TestSupport::waitUntil([&] {
        for (const QList<QVariant>& args : handled)
            if (args.value(1).toString().contains(QLatin1String("noop")))
                return true;
        return false;
    }, 5000));
    QCOMPARE(bool(session->mirror()), mirrored);
    QCOMPARE(changed.count(), mirrored ? 1 : 0);
    // The flags of several activities share this one integer, so only the MiracastPc bit is
    // tested. It has to be set exactly as long as the mirror exists.
    QCOMPARE(bool(ClassSession::instance()->activities & ClassSession::MiracastPc), mirrored);
    if (!mirrored)
        return;
    QVERIFY(session->isRunning());
    // The end needs no address. It brings the second randomChanged, now with false, so start and
    // end together make two.
    QVERIFY(tablets[0]->publishEnvelope(topic, "padselect", "end", {}, 2));
    QVERIFY(TestSupport::waitUntil([&] { return changed.count() == 2; }));
    QCOMPARE(changed.last().first().toBool(), false);
    QVERIFY(!session->mirror());
    QCOMPARE(ClassSession::instance()->activities & ClassSession::MiracastPc, 0);
}

// A tablet's own pick with its real screen stream: the teacher's screen shows
// it full screen, bit 4 is set while it runs, and the end takes all back.
void TstRandomPick::padSelectMirrorsARealStream()
{
    if (QStandardPaths::findExecutable("ffmpeg").isEmpty())
        SKIP_UNLESS_CI("ffmpeg is missing");
    QTemporaryDir dir;
    const QString clip = dir.filePath("magenta.h264");
    // Encodes two seconds of plain magenta, 50 frames at 25 per second. A key frame every 10
    // frames with its headers repeated lets a receiver that joins in the middle start decoding
    // soon.
    QCOMPARE(QProcess::execute("ffmpeg", {"-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                                          "color=c=0xff00ff:size=320x240:rate=25", "-frames:v", "50", "-c:v",
                                          "libx264", "-pix_fmt", "yuv420p", "-g", "10", "-bf", "0", "-x264-params",
                                          "repeat-headers=1", "-f", "h264", clip}),
             0);
    // The port is fixed, so a loopback address of its own keeps this server from colliding with
    // another test running at the same time.
    const QString ip = TestSupport::uniqueLoopbackAddress();
    QProcess feeder;
    feeder.start(FEEDER_PATH, {"server", "--ip", ip, "--port", "8554", "--suffix", "live", "--h264", clip,
                               "--loops", "1000", "--linger-ms", "0"});
    QByteArray out;
    // Also stops when the feeder has exited, so a failed start is reported at once by the check
    // below and not after the full ten seconds.
    QVERIFY(TestSupport::waitUntil([&] {
        out += feeder.readAllStandardOutput();
        return out.contains("LISTENING") || feeder.state() == QProcess::NotRunning;
    }, 10000));
    QVERIFY(out.contains("LISTENING"));

    RandomSession* session = RandomSession::instance();
    ClassSession::instance()->activities = 0;
    QSignalSpy changed(session, &RandomSession::randomChanged);
    const QString own = QStringLiteral("/edu/scr/cmd/") + kTeacher;
    QVERIFY(tablets[1]->publishEnvelope(own, "padselect", "start", {{"url", QString("rtsp://%1:8554/live").arg(ip)}}, 2));
    QVERIFY(TestSupport::waitUntil([&] { return session->mirror() != nullptr; }, 5000));
    MiracastWidget* mirror = session->mirror();
    QVERIFY(QTest::qWaitForWindowExposed(mirror));
    // The window is up before the stream is decoded. Waiting for three pictures makes sure the
    // grab shows video and not an empty view.
    QVERIFY(TestSupport::waitUntil([&] { return mirror->view()->pictureCount() >= 3; }, 30000));
    QVERIFY(ClassSession::instance()->activities & ClassSession::MiracastPc);
    QCOMPARE(changed.count(), 1);
    const QImage grab = settled(mirror);
    QVERIFY(grab.save(grabPath(QStringLiteral("random-mirror"))));
    // Lossy encoding and the conversion from YUV shift the colour a little, so the centre is
    // checked against limits: red and blue above 200, green below 60.
    const QRgb centre = grab.pixel(grab.width() / 2, grab.height() / 2);
    QVERIFY2(qRed(centre) > 200 && qBlue(centre) > 200 && qGreen(centre) < 60,
             qPrintable(QColor(centre).name()));

    QVERIFY(tablets[1]->publishEnvelope(own, "padselect", "end", {}, 2));
    QVERIFY(TestSupport::waitUntil([&] { return changed.count() == 2; }));
    QVERIFY(!session->mirror());
    QVERIFY(!session->isRunning());
    QCOMPARE(ClassSession::instance()->activities & ClassSession::MiracastPc, 0);
    feeder.kill();
    feeder.waitForFinished();
}

// How many of how many: the page, the cards and the list that show the draw.
void TstRandomPick::pages_data()
{
    // Up to three drawn pupils are shown as cards on pageResult_1, four or more as a list on
    // pageResult_2. A 0 in the cards column means that the list is checked instead.
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("n");
    QTest::addColumn<QString>("page");
    QTest::addColumn<int>("cards");
    QTest::newRow("one of five") << 5 << 1 << "pageResult_1" << 1;
    QTest::newRow("two of five") << 5 << 2 << "pageResult_1" << 2;
    QTest::newRow("three of five") << 5 << 3 << "pageResult_1" << 3;
    QTest::newRow("four of five") << 5 << 4 << "pageResult_2" << 0;
    QTest::newRow("all three: list order") << 3 << 3 << "pageResult_1" << 3;
    QTest::newRow("all twelve: list order") << 12 << 12 << "pageResult_2" << 0;
}

// Works on a widget of its own without a session, so the size of the class is free and nothing is
// sent or recorded.
void TstRandomPick::pages()
{
    QFETCH(int, count);
    QFETCH(int, n);
    QFETCH(QString, page);
    QFETCH(int, cards);
    KvRandomWidget w;
    const QList<KvMqtt::Student> students = pupils(count);
    w.showStartPage(students);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QCOMPARE(w.controlButton()->text(), QStringLiteral("开始选择"));
    auto* spin = w.findChild<SpinBox*>(QStringLiteral("spinBox"));
    QVERIFY(spin);
    QCOMPARE(spin->maximum(), count);
    // The number goes in as text through the editor, as if typed, and the roll is started without
    // Enter. The draw has to use it all the same.
    spin->lineEdit()->setText(QString::number(n));
    const QString tag = QStringLiteral("random-%1-of-%2").arg(n).arg(count);
    QVERIFY(settled(&w).save(grabPath(tag + QStringLiteral("-start"))));

    QSignalSpy results(&w, &KvRandomWidget::resultRandom);
    QTest::mouseClick(w.controlButton(), Qt::LeftButton);
    QCOMPARE(w.controlButton()->text(), QStringLiteral("停止"));
    QVERIFY(!spin->isVisible());
    QVERIFY(settled(&w).save(grabPath(tag + QStringLiteral("-rolling"))));
    QTest::mouseClick(w.controlButton(), Qt::LeftButton);
    QCOMPARE(w.controlButton()->text(), QStringLiteral("再次选择"));
    QCOMPARE(results.count(), 1);
    const QStringList ids = results.first().first().toStringList();
    QCOMPARE(ids.size(), n);
    QCOMPARE(QSet<QString>(ids.begin(), ids.end()).size(), n);
    QStringList drawn;
    for (const KvMqtt::Student& s : w.result())
        drawn << s.uuid;
    QCOMPARE(drawn, ids);  // the signal keeps the draw's order
    // When everyone is drawn, the result is the class list in its own order, as drawShapes()
    // expects of drawIndices().
    if (n == count) {
        QStringList all;
        for (const KvMqtt::Student& s : students)
            all << s.uuid;
        QCOMPARE(ids, all);
    }

    auto* stack = w.findChild<QStackedWidget*>(QStringLiteral("stackedWidget"));
    QCOMPARE(stack->currentWidget()->objectName(), page);
    if (cards > 0) {
        // All three cards are checked in every row, so a card that stays visible without a pupil
        // is caught too. Card 1 shows result 0, hence the i - 1.
        for (int i = 1; i <= 3; ++i) {
            QWidget* card = w.findChild<QWidget*>(QStringLiteral("widgetPerson%1").arg(i));
            QCOMPARE(card->isVisible(), i <= cards);
            if (i <= cards)
                QCOMPARE(labelText(&w, qPrintable(QStringLiteral("labelName%1").arg(i))),
                         w.result().at(i - 1).name);
        }
    } else {
        QCOMPARE(w.findChild<QListView*>(QStringLiteral("listView"))->model()->rowCount(), n);
    }
    const QImage result = settled(&w);
    QVERIFY(result.save(grabPath(tag + QStringLiteral("-result"))));
    // The cards stand on white, the list on its own light grey.
    QCOMPARE(QColor(result.pixel(result.width() / 2, 120)),
             QColor(cards > 0 ? QStringLiteral("#FFFFFF") : QStringLiteral("#F7F7F7")));
}

// Names come from the tablets: shown as text, four characters and "..." on the
// labels, in full with "等同学" on the award pop-up.
void TstRandomPick::namesAreElidedTextOnLabelsAndWholeOnThePopup()
{
    KvRandomWidget w;
    const QString six = QStringLiteral("欧阳小明同学");
    const QString markup = QStringLiteral("<b>x</b>");
    w.showStartPage(pupils({six, markup}));
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    // Before any roll, the label already shows the first pupil of the list, so the six-character
    // name has to come first.
    QCOMPARE(labelText(&w, "labelName"), QStringLiteral("欧阳小明..."));
    auto* name = w.findChild<QLabel*>(QStringLiteral("labelName"));
    QCOMPARE(name->textFormat(), Qt::PlainText);
    w.findChild<SpinBox*>(QStringLiteral("spinBox"))->lineEdit()->setText(QStringLiteral("2"));
    QTest::mouseClick(w.controlButton(), Qt::LeftButton);
    QTest::mouseClick(w.controlButton(), Qt::LeftButton);
    // Works out which card holds the long name, so the checks do not depend on the order of the
    // draw. The other card is 3 - sixAt: 2 for 1, and 1 for 2.
    const int sixAt = w.result().first().name == six ? 1 : 2;
    QCOMPARE(labelText(&w, qPrintable(QStringLiteral("labelName%1").arg(sixAt))), QStringLiteral("欧阳小明..."));
    // The first four characters of the markup are "<b>x", so the label has to read "<b>x...". Were
    // it taken as rich text, the tags would vanish from the screen.
    QCOMPARE(labelText(&w, qPrintable(QStringLiteral("labelName%1").arg(3 - sixAt))), markup.left(4) + "...");
    QCOMPARE(KvRandomWidget::awardName(w.result()), w.result().first().name + QStringLiteral("等同学"));

    // The old lifetime is put back right after the click, so the long one applies to this pop-up
    // alone. This relies on the item reading the value while the click is handled.
    const int life = AwardItem::lifeMsecs;
    AwardItem::lifeMsecs = 60000;  // stays until it has faded in and is grabbed
    QTest::mouseClick(w.findChild<QPushButton*>(QStringLiteral("btnGood")), Qt::LeftButton);
    AwardItem::lifeMsecs = life;
    auto* award = w.findChild<AwardItem*>();
    QVERIFY(award);
    auto* fade = qobject_cast<QGraphicsOpacityEffect*>(award->graphicsEffect());
    QVERIFY(fade);
    QVERIFY(TestSupport::waitUntil([&] { return fade->opacity() >= 0.99; }, 10000));
    auto* awardName = award->findChild<QLabel*>(QStringLiteral("labelName"));
    QCOMPARE(awardName->text(), w.result().first().name + QStringLiteral("等同学"));
    QCOMPARE(awardName->textFormat(), Qt::PlainText);
    // The pop-up is a window of its own over the mask: the screen shows both.
    settled(&w);
    QVERIFY(w.screen()->grabWindow(0).save(grabPath(QStringLiteral("random-award"))));
    delete award;
}

// Fewer than ten roll through the list in order, and the next roll, in a
// window of its own, goes on after the last one shown.
void TstRandomPick::smallClassRollWalksOnInANewWindow()
{
    const QList<KvMqtt::Student> students = pupils(4);
    QStringList shown;
    // The counter is static and keeps whatever earlier tests left in it. A value of 2 starts this
    // class at 同学2, while 7 lies beyond its end and starts it at 同学0.
    int expected = KvRandomWidget::rollCounter() <= 3 ? KvRandomWidget::rollCounter() : 0;
    for (int window = 0; window < 2; ++window) {
        KvRandomWidget w;
        w.showStartPage(students);
        // Six steps are not a multiple of four, so a restart would show. Beginning at 0, the first
        // window shows 0, 1, 2, 3, 0, 1, and the second has to go on with 2, 3, 0, 1, 2, 3.
        for (int step = 0; step < 6; ++step) {
            w.rollNext();
            QCOMPARE(labelText(&w, "labelName"), students.at(expected).name);
            expected = (expected + 1) % 4;
        }
    }
    // Ten and more roll at random, among the students.
    KvRandomWidget big;
    const QList<KvMqtt::Student> many = pupils(12);
    big.showStartPage(many);
    // Rolling at random must leave the counter alone, so a large class does not move the place
    // where a small one goes on.
    const int counter = KvRandomWidget::rollCounter();
    QSet<QString> names;
    // With 200 random steps among 12 pupils, seeing four names or fewer is practically impossible,
    // while a roll stuck on a few of them would fail.
    for (int step = 0; step < 200; ++step) {
        big.rollNext();
        names.insert(labelText(&big, "labelName"));
    }
    QCOMPARE(KvRandomWidget::rollCounter(), counter);
    QVERIFY2(names.size() > 4, qPrintable(QString::number(names.size())));
    for (const QString& n : names)
        QVERIFY(n.startsWith(QStringLiteral("同学")));
}

// Praise and encouragement reach the tablets as kinds 6 and 7; both buttons
// stay off until the teacher draws again.
void TstRandomPick::awardKinds_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<int>("kind");
    QTest::newRow("praise") << "btnGood" << 6;
    QTest::newRow("encouragement") << "btnTryHard" << 7;
}

void TstRandomPick::awardKinds()
{
    QFETCH(QString, button);
    QFETCH(int, kind);
    RandomSession* session = RandomSession::instance();
    session->startRandom();
    KvRandomWidget* w = session->window();
    QSignalSpy again(w, &KvRandomWidget::reRandom);
    QTest::mouseClick(w->controlButton(), Qt::LeftButton);
    QTest::mouseClick(w->controlButton(), Qt::LeftButton);
    // The record is settled before the award is given, so the evaluation has nothing to wait for
    // and the test looks only at the kind.
    QVERIFY(TestSupport::waitUntil([] { return !HttpSession::instance()->activityPending(9); }));
    auto* good = w->findChild<QPushButton*>(QStringLiteral("btnGood"));
    auto* tryHard = w->findChild<QPushButton*>(QStringLiteral("btnTryHard"));
    listener->clearMessages();
    QTest::mouseClick(w->findChild<QPushButton*>(button), Qt::LeftButton);
    // One award is allowed per draw, so either button switches off both.
    QVERIFY(!good->isEnabled() && !tryHard->isEnabled());
    FakeTablet::Message m;
    QVERIFY(listener->waitForMessage([](const FakeTablet::Message& x) { return x.json().value("type") == "evaluate"; },
                                     10000, &m));
    QCOMPARE(dataOf(m).value("evaluate").toInt(), kind);
    settled(w);
    QVERIFY(w->screen()->grabWindow(0).save(grabPath(QStringLiteral("random-award-%1").arg(kind))));
    // A single click is enough: the buttons come back when the new roll starts, not when it stops.
    // The pick is then ended while it is still rolling.
    QTest::mouseClick(w->controlButton(), Qt::LeftButton);  // again
    QCOMPARE(again.count(), 1);
    QVERIFY(good->isEnabled() && tryHard->isEnabled());
    session->endRandom();
    PublicUtils::hideMask();
}

// The macro supplies main() with the application object and runs the slots. The class is defined
// in this source file, so its moc output has to be included after it.
QTEST_MAIN(TstRandomPick)
#include "tst_randompick.moc"
