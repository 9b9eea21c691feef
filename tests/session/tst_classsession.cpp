// A lesson against real peers: mosquitto, the gateway and the classroom
// service over loopback HTTP, and tablets with their own MQTT clients.
#include <QApplication>
#include <QFileDialog>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTranslator>
#include <QUdpSocket>
#include <QUrl>
#include <QtTest>

#include "ClassSession.h"
#include "HttpSession.h"
#include "IpMsgUdpHelper.h"
#include "LessonRig.h"
#include "MqttSession.h"
#include "PublicUtils.h"
#include "TcpRelay.h"
#include "TestSupport.h"
#include "UserSession.h"
#include "SkipUnlessCi.h"

namespace {

// The adapter list is made to show this address, so the client id can be predicted: without its
// colons it is 0250454C0001, and lessonRoundTrip expects exactly that followed by the application
// name. A change here needs the same change in the literals there.
const QString kMac = QStringLiteral("02:50:45:4C:00:01");

// Compares only the envelope's type and action. An absent key reads as an empty string, so a
// payload without them is simply no match, and the callers check retain, QoS and data separately.
bool isEnvelope(const FakeTablet::Message &m, const char *type, const char *action)
{
    const QJsonObject o = m.json();
    return o.value(QStringLiteral("type")).toString() == QLatin1String(type)
        && o.value(QStringLiteral("action")).toString() == QLatin1String(action);
}

// The topics the broker saw our client subscribe to, in order, with their QoS.
QStringList subscriptionsInLog(const QByteArray &log, const QString &clientId)
{
    // Works as a small state machine over the log: a "Received SUBSCRIBE from" line opens or
    // closes our block, the topic lines inside it are collected, and a SUBACK line closes it.
    // Topic lines name no client, so inOurs is the only thing that ties them to ours.
    QStringList topics;
    bool inOurs = false;
    // A topic line is a number, a colon, a space, a tab, the topic and its QoS. "12: \t/a/b (QoS
    // 0)" is captured as "/a/b" and "0" and ends up in the list as "/a/b q0".
    static const QRegularExpression entry(QStringLiteral("^\\d+: \\t(.+) \\(QoS (\\d)\\)$"));
    for (const QByteArray &raw : log.split('\n')) {
        const QString line = QString::fromUtf8(raw);
        if (line.contains(QLatin1String("Received SUBSCRIBE from "))) {
            // Matched at the end of the line, so a client whose id merely starts with ours does
            // not count. A SUBSCRIBE from another client also switches collecting off.
            inOurs = line.endsWith(QLatin1String("Received SUBSCRIBE from ") + clientId);
            continue;
        }
        const QRegularExpressionMatch m = entry.match(line);
        if (!m.hasMatch()) {
            // Other log lines may fall between the topics of one SUBSCRIBE without ending the
            // block; only a SUBACK does.
            inOurs = inOurs && !line.contains(QLatin1String("Sending SUBACK"));
            continue;
        }
        if (inOurs)
            topics << m.captured(1) + QStringLiteral(" q") + m.captured(2);
    }
    return topics;
}

// The teacher's classes in every case: "1" is a part of "12", and one id
// holds characters other than letters and digits.
void routeLessonClasses(LessonRig &rig)
{
    // The order and the counts are used by the cases: lessonRoundTrip expects the creation post in
    // this order, and studentCount adds up these numbers. Class "7" is left out of the choice
    // there, so that a known but unchosen class is covered.
    rig.routeClasses({{QStringLiteral("1"), QStringLiteral("Class One"), 30, {QStringLiteral("s1")}},
                      {QStringLiteral("12"), QStringLiteral("Class Twelve"), 25, {QStringLiteral("s12")}},
                      {QStringLiteral("7"), QStringLiteral("Class Seven"), 20, {QStringLiteral("s7")}},
                      {QStringLiteral("g7/二班.1"), QStringLiteral("Class Two"), 15, {QStringLiteral("s2b")}}});
}

} // namespace

// Runs the program's session singletons against the rig's peers and judges them by what the peers
// received and which signals came. The singletons live through the whole run, so each case starts
// from init(), which gives it a new teacher and empty request logs, and ends in cleanup(), which
// takes down a lesson still running. Signal spies are created before the action they watch, since
// a spy does not see what was emitted earlier.
class TstClassSession : public QObject
{
    Q_OBJECT
public:
    // Both values come from PRIVATE_NETWORK_TEST_MAIN, which tries to enter the private network
    // before the application object exists. The reason text is kept for the skip message of the
    // offline rows.
    explicit TstClassSession(bool isolated, QString why)
        : isolated(isolated)
        , whyNotIsolated(std::move(why))
    {
    }

private slots:
    // Qt Test calls initTestCase once, and init and cleanup around every data row, not just around
    // every function. Two rows of one case therefore have different teachers and lesson ids.
    void initTestCase();
    void init();
    void cleanup();

    void lessonRoundTrip_data();
    void lessonRoundTrip();
    void brokerLossEndsLessonOnce();
    void endTriggers_data();
    void endTriggers();
    void messagesThatDoNotEndTheLesson_data();
    void messagesThatDoNotEndTheLesson();
    void lateFinishOfAnEarlierLesson();
    void stopBeforeTheLessonIsCreated_data();
    void stopBeforeTheLessonIsCreated();
    void failedCreation_data();
    void failedCreation();
    void emptyClassIdsStartNothing();
    void gatewayAnswers_data();
    void gatewayAnswers();
    void openActivity_data();
    void openActivity();
    void studentCount_data();
    void studentCount();

private:
    void discoverLocalServer();
    bool running(QString *why, const QString &teacher, const QStringList &classes = {QStringLiteral("1")});

    // Decides whether the offline rows of lessonRoundTrip may run; the other cases do not look at
    // it.
    const bool isolated;
    const QString whyNotIsolated;
    LessonRig rig;
    FakeHttpServer localServer; // the local classroom server of offline lessons, :80
    // Holds login.ini for the length of the run, so that the login record is written to a
    // directory that is removed with the test object.
    QTemporaryDir loginDir;
    // A member because installTranslator does not take ownership: the translator has to live as
    // long as texts are looked up through it.
    QTranslator translator;
    // Owned here while PublicUtils::fileDialog holds a plain pointer to it, so that pointer must
    // be cleared before the dialog is deleted.
    std::unique_ptr<QFileDialog> fileDialog;
    // Set only after the discovery has succeeded, because a failed check returns early; a later
    // offline row then tries again.
    bool localFound = false;
    int lessonNo = 0;
};

void TstClassSession::initTestCase()
{
    // Comes before anything else so that standard locations already point to Qt's test directories
    // when the sessions are first used.
    QStandardPaths::setTestModeEnabled(true);
    QVERIFY(loginDir.isValid());
    PublicUtils::setLoginIniPath(loginDir.filePath(QStringLiteral("login.ini")));
    useAdapterMac(kMac);
    // openActivity compares its tips with Chinese texts, so this translation must be loaded and
    // installed before that case runs.
    QVERIFY(translator.load(QStringLiteral(":/Translator/src/resources/Pelorin_zh_CN.qm")));
    QCoreApplication::installTranslator(&translator);

    QString why;
    // A failure here makes Qt Test skip the cases altogether, which is wanted, as none of them can
    // run without the broker and the two services.
    QVERIFY2(rig.start(&why), qPrintable(why));
    routeLessonClasses(rig);
    UserSession *us = UserSession::instance();
    us->schoolId = QStringLiteral("S9");
    us->subjectId = QStringLiteral("math-3");
    // Chosen for the encoding check: it holds non-ASCII letters, spaces and an ampersand. Sent
    // unescaped, the ampersand would end the form value early; lessonRoundTrip expects it as %26.
    us->subjectName = QStringLiteral("数学 & more");
}

void TstClassSession::init()
{
    // Each case is a lesson of its own teacher, so retained messages of an
    // earlier case never meet a later one.
    ++lessonNo;
    // The uuid is part of the lesson's topics and the username part of the account topic, so both
    // must change from lesson to lesson.
    rig.setTeacher(QStringLiteral("t%1").arg(lessonNo), QStringLiteral("teacher%1").arg(lessonNo));
    // Also puts back the default answers, which undoes a creation or finish route replaced by the
    // case before.
    rig.routeClassroom(rig.classroom, QStringLiteral("guid-%1").arg(lessonNo), QStringLiteral("10.1.0.%1").arg(lessonNo));
    // Many checks expect an exact number of requests to a path, which only works when each case
    // starts with empty logs.
    rig.classroom.clearLog();
    rig.gateway.clearLog();
}

void TstClassSession::cleanup()
{
    QString why;
    // True for a case that leaves its lesson running, and also for one whose failed check returned
    // early. Cases that close the lesson themselves set the flag to false, so it is not closed a
    // second time here.
    if (rig.lessonUp)
        QVERIFY2(rig.endLesson(&why), qPrintable(why));
    UserSession::instance()->clear();
    // openActivity writes running activities straight into the shared ClassSession; without this
    // reset they would still be set in the next case.
    ClassSession::instance()->activities = 0;
}

// Done at most once with success, by the first offline row, and kept for the rows after it. Needs
// the private network, because it listens on port 80 and relies on LAN discovery.
void TstClassSession::discoverLocalServer()
{
    if (localFound)
        return;
    QVERIFY(localServer.listen(rig.address, 80));
    // Watches from before the announcement, since the server is reported online while
    // announceLocalClassroomServer is still waiting.
    QSignalSpy found(IpMsgUdpHelper::instance(), &IpMsgUdpHelper::stateChanged);
    QVERIFY(announceLocalClassroomServer(rig.address));
    QCOMPARE(found.first().first().toBool(), true);
    // The address carries no port, which is why localServer has to listen on 80, the default of
    // http.
    QCOMPARE(IpMsgUdpHelper::instance()->serverUrl(), QStringLiteral("http://") + rig.address);
    localFound = true;
}

bool TstClassSession::running(QString *why, const QString &teacher, const QStringList &classes)
{
    Q_UNUSED(teacher)
    return rig.beginLesson(classes, 2, why);
}

// ---- the lesson round trip -------------------------------------------------

void TstClassSession::lessonRoundTrip_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<QStringList>("classIds");
    QTest::addColumn<QByteArray>("classes");   // the "classes" form value
    QTest::addColumn<QStringList>("statusFilters");

    // Offline, the creation post names only the first chosen class, with school id "0", even when
    // "5" and "6" are chosen. The status subscription uses "0" in place of a class id.
    const QByteArray local5 = R"([{"class_id":"5","school_id":"0"}])";
    QTest::newRow("offline, one class") << 0 << QStringList{"5"} << local5 << QStringList{"/edu/scr/status/0/#"};
    QTest::newRow("offline, two classes") << 0 << QStringList{"5", "6"} << local5
                                          << QStringList{"/edu/scr/status/0/#"};
    // Local teaching and online lessons share their expectations; only the mode number in the
    // announcement differs.
    for (int mode : {1, 2}) {
        const QByteArray tag = mode == 1 ? "local teaching" : "online";
        QTest::newRow(tag + ", one class")
            << mode << QStringList{"12"} << QByteArray(R"([{"class_id":"12","school_id":"S9"}])")
            << QStringList{"/edu/scr/status/12/#"};
        // The classes go in the order of the class list, not of the choice.
        QTest::newRow(tag + ", two classes")
            << mode << QStringList{"7", "1"}
            << QByteArray(R"([{"class_id":"1","school_id":"S9"},{"class_id":"7","school_id":"S9"}])")
            << QStringList{"/edu/scr/status/7/#", "/edu/scr/status/1/#"};
    }
}

// Follows one lesson from creation to finish and checks each side in turn: the creation post, the
// session's own values, the broker's log, messages from a tablet, and the retained messages that
// tablets find when they come later. The steps build on each other, because the log is read before
// the first tablet connects and the end is checked last.
void TstClassSession::lessonRoundTrip()
{
    QFETCH(int, mode);
    QFETCH(QStringList, classIds);
    QFETCH(QByteArray, classes);
    QFETCH(QStringList, statusFilters);

    FakeHttpServer *service = &rig.classroom;
    if (mode == 0) {
        if (!isolated)
            SKIP_UNLESS_CI(qPrintable(QStringLiteral("offline lessons need a network namespace: ") + whyNotIsolated));
        // The offline lesson is created at the discovered server, so the discovery must be
        // complete before beginLesson.
        discoverLocalServer();
        // Gives the local server the same lesson id and live address that init() gave the
        // classroom service, so the checks below hold for either; only the service pointer decides
        // whose log is read.
        rig.routeClassroom(localServer, QStringLiteral("guid-%1").arg(lessonNo), QStringLiteral("10.1.0.%1").arg(lessonNo));
        // init() clears only the rig's logs, and this server is kept between the offline rows, so
        // the requests of an earlier row have to be dropped here.
        localServer.clearLog();
        service = &localServer;
    }
    const QString u = rig.teacherUuid();
    const QString guid = QStringLiteral("guid-%1").arg(lessonNo);
    const QString live = QStringLiteral("10.1.0.%1").arg(lessonNo);
    ClassSession *cs = ClassSession::instance();
    QSignalSpy ended(cs, &ClassSession::classEnd);

    QString why;
    QVERIFY2(rig.beginLesson(classIds, mode, &why), qPrintable(why));

    // The lesson's creation: values percent-encoded one by one.
    const QList<FakeHttpServer::Request> created = service->requestsTo(QStringLiteral("/classroom/v1/course/create"));
    QCOMPARE(created.size(), 1);
    QCOMPARE(created.first().header("content-type"), QByteArray("application/x-www-form-urlencoded"));
    // Compared byte by byte, so the order of the fields and the escaping are both fixed. The
    // comparison of the decoded value after it shows that the service gets the original JSON back.
    QCOMPARE(created.first().body, "uid=" + u.toUtf8() + "&subjectid=math-3"
                                       "&subjectName=%E6%95%B0%E5%AD%A6%20%26%20more&classes="
                                       + QUrl::toPercentEncoding(QString::fromUtf8(classes)));
    QCOMPARE(created.first().formValue(QStringLiteral("classes")).toUtf8(), classes);
    QCOMPARE(cs->courseGuid, guid);
    QCOMPARE(cs->liveServerIp, live);
    QCOMPARE(UserSession::instance()->courseGuid, guid);
    // Offline the session works with class id "0" instead of the chosen ids, in line with the
    // "/edu/scr/status/0/#" subscription.
    QCOMPARE(cs->classIds(), mode == 0 ? QStringList{"0"} : classIds);
    QCOMPARE(PublicUtils::readLoginInfo(), (QStringList{UserSession::instance()->user.username, "1"}));

    // Client id, session, keep-alive and will as the broker saw them.
    const QString clientId = QStringLiteral("025045") + QStringLiteral("4C0001") + QCoreApplication::applicationName();
    const QByteArray log = rig.lessonLog();
    // In mosquitto's connection line p is the protocol, c1 a clean session and k6 a keep-alive of
    // 6 seconds. A clean session means the broker keeps no subscriptions from an earlier lesson
    // under the same client id.
    QVERIFY2(log.contains(" as " + clientId.toUtf8() + " (p2, c1, k6)."), log.right(3000).constData());
    // Takes the last will in the log. No tablet of this case has connected yet, so it belongs to
    // the program's own connection.
    const int will = log.lastIndexOf("Will message specified");
    QVERIFY(will > 0);
    QVERIFY(log.mid(will).startsWith("Will message specified ("));
    // r1 means retained and q2 means QoS 2. The search is limited to a short stretch after the
    // will's first line, so that text further down the log cannot satisfy it.
    QVERIFY(log.mid(will, 200).contains("bytes) (r1, q2).\n"));
    QVERIFY(log.mid(will, 300).contains(": \t/edu/scr/status/classroom/" + u.toUtf8() + "\n"));

    // The subscriptions, in order, all with QoS 0.
    QStringList expected = statusFilters;
    // The subscription list must match as a whole, so a new, dropped or moved subscription in the
    // program has to be repeated here. The class status filters come first and the account topic
    // last.
    expected << "/edu/scr/status/classroom/" + u << "/edu/scr/status/pad/" + u << "/edu/scr/cmd/lock/" + u
             << "/edu/scr/cmd/" + u << "/edu/scr/cmd/barrage/" + u << "/edu/scr/screen/broadcast/" + u
             << "/edu/scr/screen/showhow/" + u << "/edu/scr/screen/" + u << "/edu/scr/cmd/photograph/" + u
             << "/kvuserlogin/mutex/" + QCoreApplication::applicationName() + "/" + UserSession::instance()->user.username;
    QStringList withQos;
    for (const QString &t : expected)
        withQos << t + " q0";
    QCOMPARE(subscriptionsInLog(log, clientId), withQos);

    // A tablet publishing on each of them is heard.
    auto tablet = rig.tablet(QStringLiteral("probe"));
    QVERIFY(tablet);
    QSignalSpy received(MqttSession::instance(), &MqttSession::receiveMsg);
    QStringList sent;
    // Copied on purpose, because replace() changes the string. MQTT forbids wildcards in a
    // published topic, so "/edu/scr/status/12/#" becomes "/edu/scr/status/12/probe/x", which the
    // filter still matches.
    for (QString filter : expected) {
        const QString topic = filter.replace(QLatin1String("#"), QLatin1String("probe/x"));
        // On the account topic this computer's own address changes nothing.
        const QByteArray payload = topic.startsWith(QLatin1String("/kvuserlogin/"))
            ? PublicUtils::macAddress().toUtf8()
            : tablet->envelope(QStringLiteral("probe"), QStringLiteral("none"));
        QVERIFY(tablet->publish(topic, payload, 1));
        sent << topic;
    }
    // Builds the list anew on each poll from what the spy holds so far. It asks only that each
    // sent topic was heard, so the program's own messages, repeats and a different order do no
    // harm.
    const auto heardAll = [&received, &sent] {
        QStringList heard;
        for (const QList<QVariant> &args : received)
            heard << args.first().toString();
        return std::all_of(sent.cbegin(), sent.cend(), [&heard](const QString &t) { return heard.contains(t); });
    };
    QTRY_VERIFY_WITH_TIMEOUT(heardAll(), 10000);
    // The probes also went to the classroom and account topics, where a lesson can be ended. An
    // unknown type and this computer's own address must leave it running.
    QCOMPARE(ended.count(), 0);

    // A tablet that comes later finds the lesson started and itself locked.
    auto late = rig.tablet(QStringLiteral("late"));
    QVERIFY(late);
    // Retained messages are delivered on subscribing, so a tablet that connects after the
    // announcement still gets it. The broker delivers at the lower of the published and the
    // subscribed QoS, so asking for 2 is what makes the QoS checks below meaningful.
    QVERIFY(late->subscribe(QStringLiteral("/edu/scr/status/classroom/") + u, 2));
    QVERIFY(late->subscribe(QStringLiteral("/edu/scr/cmd/lock/") + u, 2));
    FakeTablet::Message start;
    QVERIFY(late->waitForMessage([](const FakeTablet::Message &m) { return isEnvelope(m, "classroom", "start"); },
                                 5000, &start));
    // The flag is set on a message that the broker sends from its store to a new subscriber, which
    // shows that the announcement was kept and not just seen live.
    QVERIFY(start.retain);
    QCOMPARE(start.qos, 2);
    QCOMPARE(start.json().value(QStringLiteral("source")).toString(), QStringLiteral("pc"));
    QCOMPARE(start.json().value(QStringLiteral("platform")).toString(), QStringLiteral("windows"));
    QCOMPARE(start.json().value(QStringLiteral("sender")).toObject().value(QStringLiteral("uuid")).toString(), u);
    // The announcement carries the ids as chosen, in the order of the choice, and in offline
    // lessons too, where classIds() gives "0".
    const QJsonObject startData{{"classid", QJsonArray::fromStringList(classIds)},
                                {"classroomid", guid},
                                {"error", 0},
                                {"mode", mode},
                                {"rtspaddr", live},
                                {"teacherid", u},
                                {"versioncode", 1}};
    QCOMPARE(dataOf(start), startData);
    FakeTablet::Message lock;
    QVERIFY(late->waitForMessage([](const FakeTablet::Message &m) { return isEnvelope(m, "lock", "all"); }, 5000,
                                 &lock));
    QVERIFY(lock.retain);
    QCOMPARE(lock.qos, 2);
    QCOMPARE(dataOf(lock), (QJsonObject{{"classroomid", guid}, {"mode", 1}}));

    // The teacher ends the lesson: the end reaches the broker before the
    // link closes, the finish is posted, and its answer ends the lesson once.
    QVERIFY2(rig.endLesson(&why), qPrintable(why));
    auto later = rig.tablet(QStringLiteral("later"));
    QVERIFY(later);
    // Again a new subscriber, so what it receives is the message now retained on the topic: the
    // end must have replaced the start.
    QVERIFY(later->subscribe(QStringLiteral("/edu/scr/status/classroom/") + u, 2));
    FakeTablet::Message end;
    QVERIFY(later->waitForMessage([](const FakeTablet::Message &m) { return isEnvelope(m, "classroom", "end"); }, 5000,
                                  &end));
    QVERIFY(end.retain);
    // An orderly end repeats the start's data unchanged, with error 0. The will checked in
    // brokerLossEndsLessonOnce has error 1, which is how tablets can tell the two apart.
    QJsonObject endData = startData;
    QCOMPARE(dataOf(end), endData);
    QTRY_COMPARE_WITH_TIMEOUT(service->requestsTo(QStringLiteral("/classroom/v1/course/finish")).size(), 1, 10000);
    QCOMPARE(service->requestsTo(QStringLiteral("/classroom/v1/course/finish")).first().body,
             "uid=" + u.toUtf8() + "&courseguid=" + guid.toUtf8() + "&liveserverip=" + live.toUtf8());
    // The classEnd argument is false for an orderly end and true when the broker connection was
    // lost.
    QTRY_COMPARE_WITH_TIMEOUT(ended.count(), 1, 10000);
    QCOMPARE(ended.first().first().toBool(), false);
}

// ---- the end of a lesson ---------------------------------------------------

void TstClassSession::brokerLossEndsLessonOnce()
{
    TcpRelay relay;
    // Broker and relay both use port 1883, so the relay needs a loopback address of its own. The
    // lesson is given that address as its host, while the tablets still connect to the broker
    // directly and survive the cut.
    const QString relayAddress = TestSupport::uniqueLoopbackAddress();
    QVERIFY(relay.listen(relayAddress, 1883, rig.broker.host(), 1883));
    const QString u = rig.teacherUuid();
    ClassSession *cs = ClassSession::instance();
    QSignalSpy ended(cs, &ClassSession::classEnd);
    QSignalSpy finished(HttpSession::instance(), &HttpSession::endClass);

    QString why;
    QVERIFY2(rig.beginLesson({QStringLiteral("1")}, 2, &why, relayAddress), qPrintable(why));
    // Makes sure the lesson really runs through the relay; otherwise the cut would hit nothing and
    // the wait below would only time out.
    QVERIFY(relay.connectionCount() >= 1);
    // Breaks the link without an MQTT DISCONNECT. That is what makes the broker publish the will;
    // after a DISCONNECT it would discard it.
    relay.cut();

    QTRY_COMPARE_WITH_TIMEOUT(ended.count(), 1, 10000);
    QCOMPARE(ended.first().first().toBool(), true);

    // The broker stands in with the lesson's will, retained.
    auto late = rig.tablet(QStringLiteral("late"));
    QVERIFY(late);
    QVERIFY(late->subscribe(QStringLiteral("/edu/scr/status/classroom/") + u, 2));
    FakeTablet::Message will;
    QVERIFY(late->waitForMessage([](const FakeTablet::Message &m) { return isEnvelope(m, "classroom", "end"); }, 10000,
                                 &will));
    QVERIFY(will.retain);
    // Error 1 proves that this is the will and not an end sent by the program.
    QCOMPARE(dataOf(will).value(QStringLiteral("error")).toInt(), 1);
    QCOMPARE(dataOf(will).value(QStringLiteral("classroomid")).toString(), cs->courseGuid);
    QCOMPARE(will.json().value(QStringLiteral("sender")).toObject().value(QStringLiteral("uuid")).toString(), u);

    // The answer to the finish post comes as well; the lesson ended already.
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 10000);
    // Checked only after the finish has been answered, so a second classEnd caused by that answer
    // would already be counted in the next line.
    QCOMPARE(rig.classroom.requestsTo(QStringLiteral("/classroom/v1/course/finish")).size(), 1);
    QCOMPARE(ended.count(), 1);
}

void TstClassSession::endTriggers_data()
{
    QTest::addColumn<QString>("trigger");
    // With true the case waits for a finish post before the teacher's own close. With false it
    // does not look for one at that point.
    QTest::addColumn<bool>("finishPosted");
    QTest::addColumn<int>("classEnds");
    QTest::newRow("the teacher") << "teacher" << true << 1;
    QTest::newRow("a tablet") << "tablet" << false << 1;
    // The account guard answers a login elsewhere: the lesson is ended for the
    // tablets and the service once, and no classEnd starts a second end.
    QTest::newRow("a login elsewhere") << "conflict" << true << 0;
}

// Whichever way a lesson ends, classEnd comes at most once, also when the
// teacher's own close follows.
void TstClassSession::endTriggers()
{
    QFETCH(QString, trigger);
    QFETCH(bool, finishPosted);
    QFETCH(int, classEnds);
    const QString u = rig.teacherUuid();
    ClassSession *cs = ClassSession::instance();
    QSignalSpy ended(cs, &ClassSession::classEnd);
    // These two spies serve the login elsewhere: the state must end at 0, and connectBreak must
    // stay silent because the program drops the link itself.
    QSignalSpy state(MqttSession::instance(), &MqttSession::stateChange);
    QSignalSpy broken(MqttSession::instance(), &MqttSession::connectBreak);
    QString why;
    QVERIFY2(rig.beginLesson({QStringLiteral("1")}, 2, &why), qPrintable(why));
    auto tablet = rig.tablet(QStringLiteral("pad1"));
    QVERIFY(tablet);

    if (trigger == QLatin1String("teacher")) {
        cs->closeClass(true);
    } else if (trigger == QLatin1String("tablet")) {
        // A file choice left open goes with the lesson.
        fileDialog.reset(new QFileDialog);
        // A Qt dialog instead of the platform's own keeps its visibility and result readable here,
        // and open() returns at once where exec() would block the case.
        fileDialog->setOption(QFileDialog::DontUseNativeDialog);
        fileDialog->open();
        PublicUtils::fileDialog = fileDialog.get();
        QVERIFY(tablet->publishEnvelope(QStringLiteral("/edu/scr/status/classroom/") + u, QStringLiteral("classroom"),
                                        QStringLiteral("end"), {{"classroomid", cs->courseGuid}}));
    } else {
        // Any address other than this computer's on the account topic counts as a login elsewhere.
        // The same topic with the own address is covered by messagesThatDoNotEndTheLesson.
        QVERIFY(tablet->publish(QStringLiteral("/kvuserlogin/mutex/") + QCoreApplication::applicationName() + "/"
                                    + UserSession::instance()->user.username,
                                "AA:BB:CC:DD:EE:FF", 1));
    }
    if (classEnds) {
        QTRY_COMPARE_WITH_TIMEOUT(ended.count(), 1, 10000);
        QCOMPARE(ended.first().first().toBool(), false);
    }
    if (fileDialog) {
        // No further waiting: the dialog must be closed by the time classEnd has been seen.
        QVERIFY(!fileDialog->isVisible());
        QCOMPARE(fileDialog->result(), int(QDialog::Rejected));
        // Cleared before the dialog is deleted, so the program is not left with a pointer to a
        // destroyed object.
        PublicUtils::fileDialog = nullptr;
        fileDialog.reset();
    }

    if (trigger == QLatin1String("conflict")) {
        // The lesson is closed for the tablets and the link dropped cleanly.
        QTRY_VERIFY_WITH_TIMEOUT(!state.isEmpty() && state.last().first().toInt() == 0, 10000);
        auto late = rig.tablet(QStringLiteral("late"));
        QVERIFY(late->subscribe(QStringLiteral("/edu/scr/status/classroom/") + u, 2));
        FakeTablet::Message end;
        QVERIFY(late->waitForMessage([](const FakeTablet::Message &m) { return isEnvelope(m, "classroom", "end"); },
                                     5000, &end));
        // Error 0 shows that the program sent this end itself before it disconnected; the broker's
        // will would carry 1.
        QCOMPARE(dataOf(end).value(QStringLiteral("error")).toInt(), 0);
        QCOMPARE(broken.count(), 0);
    }
    if (finishPosted)
        QTRY_COMPARE_WITH_TIMEOUT(rig.classroom.requestsTo(QStringLiteral("/classroom/v1/course/finish")).size(), 1, 10000);
    // The end was handled in one go: a classEnd would have come with the finish.
    QCOMPARE(ended.count(), classEnds);

    // The toolbar closes the lesson in answer; its finish answer ends nothing more.
    QSignalSpy finished(HttpSession::instance(), &HttpSession::endClass);
    cs->closeClass(true);
    // The lesson is closed directly and not through endLesson, so the flag is set by hand to keep
    // cleanup() from closing it again. The two waits that follow do what endLesson would have
    // waited for.
    rig.lessonUp = false;
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 10000);
    QTRY_COMPARE_WITH_TIMEOUT(rig.brokerState, 0, 10000);
    QCOMPARE(ended.count(), classEnds);
}

void TstClassSession::messagesThatDoNotEndTheLesson_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("end of another lesson") << "other lesson";
    QTest::newRow("end sent by a pc") << "pc";
    QTest::newRow("this computer on the account topic") << "same mac";
}

void TstClassSession::messagesThatDoNotEndTheLesson()
{
    QFETCH(QString, kind);
    const QString u = rig.teacherUuid();
    ClassSession *cs = ClassSession::instance();
    QSignalSpy ended(cs, &ClassSession::classEnd);
    QString why;
    QVERIFY2(rig.beginLesson({QStringLiteral("1")}, 2, &why), qPrintable(why));
    auto tablet = rig.tablet(QStringLiteral("pad1"));
    QVERIFY(tablet);
    const QString classroom = QStringLiteral("/edu/scr/status/classroom/") + u;
    if (kind == QLatin1String("other lesson")) {
        // Of the right type, action and topic, but with a lesson id that is not the running one.
        QVERIFY(tablet->publishEnvelope(classroom, "classroom", "end", {{"classroomid", "another"}}, 1));
    } else if (kind == QLatin1String("pc")) {
        // Names the running lesson, so only the pc source can make the program ignore it. Its own
        // messages carry the same source, and it subscribes to the very topic it announces on, so
        // it must not act on them.
        QVERIFY(tablet->publish(classroom,
                                tablet->envelope("classroom", "end", {{"classroomid", cs->courseGuid}}, "windows", "pc"), 1));
    } else {
        QVERIFY(tablet->publish("/kvuserlogin/mutex/" + QCoreApplication::applicationName() + "/"
                                    + UserSession::instance()->user.username,
                                PublicUtils::macAddress().toUtf8(), 1));
    }
    // A join from the same tablet comes after it: once it is handled, the
    // message before it has been handled too.
    QSignalSpy joined(UserSession::instance(), &UserSession::userIn);
    QVERIFY(tablet->publishEnvelope("/edu/scr/status/1/pad1", "status", "join", {{"classid", "1"}}, 1));
    QTRY_VERIFY_WITH_TIMEOUT(!joined.isEmpty(), 10000);
    QCOMPARE(ended.count(), 0);
}

// The finish answer of the lesson before arrives while the next one runs: it
// ends the earlier lesson, never the running one.
void TstClassSession::lateFinishOfAnEarlierLesson()
{
    ClassSession *cs = ClassSession::instance();
    QSignalSpy ended(cs, &ClassSession::classEnd);
    QSignalSpy finished(HttpSession::instance(), &HttpSession::endClass);
    // The body is not sent while neverAnswer is set: the server logs the request and holds it,
    // which keeps the first lesson's finish open while the next lesson begins.
    FakeHttpServer::Reply slow = FakeHttpServer::Reply::json(R"({"code":200})");
    slow.neverAnswer = true;
    rig.classroom.route("POST", QStringLiteral("/classroom/v1/course/finish"), slow);
    QString why;
    QVERIFY2(rig.beginLesson({QStringLiteral("1")}, 2, &why), qPrintable(why));
    cs->closeClass(true);
    // endLesson cannot be used here, as it waits until every classroom request has its answer, and
    // this one is held back.
    rig.lessonUp = false;
    QTRY_COMPARE_WITH_TIMEOUT(rig.classroom.requestsTo(QStringLiteral("/classroom/v1/course/finish")).size(), 1, 10000);
    // The first lesson's link must be down before the next lesson starts, so that only the finish
    // answer is left over from it.
    QTRY_COMPARE_WITH_TIMEOUT(rig.brokerState, 0, 10000);

    // The next lesson; then the held answer comes (as a failed transfer).
    ++lessonNo;
    rig.setTeacher(QStringLiteral("t%1").arg(lessonNo), QStringLiteral("teacher%1").arg(lessonNo));
    // Routes the finish path normally again for the second lesson. The request already held is not
    // answered by this.
    rig.routeClassroom(rig.classroom, QStringLiteral("guid-%1").arg(lessonNo), QStringLiteral("10.1.0.%1").arg(lessonNo));
    QVERIFY2(rig.beginLesson({QStringLiteral("1")}, 2, &why), qPrintable(why));
    QCOMPARE(ended.count(), 0);
    // The held finish now fails as a transfer, and HttpSession still reports it through endClass.
    // It must be matched to the earlier lesson, since the running one would otherwise be ended by
    // it.
    rig.classroom.dropConnections();
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 10000);
    // A tablet's message after it shows that the answer has been handled.
    auto tablet = rig.tablet(QStringLiteral("pad1"));
    QSignalSpy joined(UserSession::instance(), &UserSession::userIn);
    QVERIFY(tablet->publishEnvelope("/edu/scr/status/1/pad1", "status", "join", {{"classid", "1"}}, 1));
    QTRY_VERIFY_WITH_TIMEOUT(!joined.isEmpty(), 10000);
    QCOMPARE(ended.count(), 0);

    // The running lesson still ends once by its own finish.
    QVERIFY2(rig.endLesson(&why), qPrintable(why));
    // Exactly one classEnd over both lessons, and it belongs to the second: the first one's answer
    // came too late to count.
    QCOMPARE(ended.count(), 1);
}

// The teacher stops while the creation post is still in flight: the stop
// waits for the answer, the lesson never starts, and the finish names the
// lesson the answer created, not the one before.
void TstClassSession::stopBeforeTheLessonIsCreated_data()
{
    QTest::addColumn<bool>("created");
    QTest::newRow("created") << true;
    QTest::newRow("creation refused") << false;
}

void TstClassSession::stopBeforeTheLessonIsCreated()
{
    QFETCH(bool, created);
    // Replaces the creation route that init() has just set; init() of the next row puts it back.
    if (!created)
        rig.classroom.route("POST", QStringLiteral("/classroom/v1/course/create"),
                            FakeHttpServer::Reply::json(R"({"code":500,"message":"busy"})"));
    ClassSession *cs = ClassSession::instance();
    QSignalSpy listed(cs, &ClassSession::classListRS);
    // beginClass is called directly here and not through the rig, so the class list has to be
    // fetched first, as beginLesson would do.
    cs->getClassList();
    QTRY_VERIFY_WITH_TIMEOUT(!listed.isEmpty(), 10000);
    // Leaves a recognisable old id in the session. If the finish were built from it before the
    // creation is answered, the service would receive this id instead of the new one.
    cs->courseGuid = QStringLiteral("guid-of-the-lesson-before");

    QSignalSpy answered(HttpSession::instance(), &HttpSession::beginClass);
    QSignalSpy begun(cs, &ClassSession::classBegin);
    QSignalSpy ended(cs, &ClassSession::classEnd);
    QSignalSpy state(MqttSession::instance(), &MqttSession::stateChange);
    // The two calls follow each other without a turn of the event loop in the test, so the stop is
    // requested before the creation's answer can be handled. lessonUp stays false, and cleanup()
    // has nothing to end.
    cs->beginClass(rig.broker.host(), {QStringLiteral("1")}, 2);
    cs->closeClass(true);
    QTRY_VERIFY_WITH_TIMEOUT(!answered.isEmpty(), 10000);

    const QString finishPath = QStringLiteral("/classroom/v1/course/finish");
    if (created) {
        QTRY_COMPARE_WITH_TIMEOUT(ended.count(), 1, 10000);
        QCOMPARE(ended.first().first().toBool(), false);
        const QList<FakeHttpServer::Request> finishes = rig.classroom.requestsTo(finishPath);
        QCOMPARE(finishes.size(), 1);
        // Both values come from the creation's answer, which shows that the finish was held back
        // until that answer was in.
        QCOMPARE(finishes.first().formValue(QStringLiteral("courseguid")), QStringLiteral("guid-%1").arg(lessonNo));
        QCOMPARE(finishes.first().formValue(QStringLiteral("liveserverip")), QStringLiteral("10.1.0.%1").arg(lessonNo));
        QCOMPARE(begun.count(), 0);
    } else {
        // A refused creation is reported as a failed begin and not as an end: there is no lesson
        // on the service that would need a finish.
        QCOMPARE(begun.count(), 1);
        QCOMPARE(begun.first().first().toBool(), false);
        // A request after it shows that nothing more was sent.
        cs->getClassList();
        // Counts to 2 because the spy already holds the answer to the first class list request
        // above.
        QTRY_COMPARE_WITH_TIMEOUT(listed.count(), 2, 10000);
        QCOMPARE(rig.classroom.requestsTo(finishPath).size(), 0);
        QCOMPARE(ended.count(), 0);
    }
    // Never connected, so never announced.
    QCOMPARE(state.count(), 0);
    QCOMPARE(rig.brokerState, 0);
}

// ---- failures --------------------------------------------------------------

void TstClassSession::failedCreation_data()
{
    QTest::addColumn<QByteArray>("answer");
    // Code 200 and a live server address are not enough; without a lesson id the creation counts
    // as failed.
    QTest::newRow("no lesson id") << QByteArray(R"({"code":200,"data":{"live_server_ip":"10.0.0.1"}})");
    QTest::newRow("no data") << QByteArray(R"({"code":200})");
    QTest::newRow("refused") << QByteArray(R"({"code":500,"message":"no","errorMsg":"busy"})");
    QTest::newRow("no json") << QByteArray("<html>busy</html>");
}

void TstClassSession::failedCreation()
{
    QFETCH(QByteArray, answer);
    rig.classroom.route("POST", QStringLiteral("/classroom/v1/course/create"), FakeHttpServer::Reply::json(answer));
    ClassSession *cs = ClassSession::instance();
    QSignalSpy listed(cs, &ClassSession::classListRS);
    // The class list is fetched first so that the begin gets as far as the creation post, whose
    // answer is what this case is about.
    cs->getClassList();
    QTRY_VERIFY_WITH_TIMEOUT(!listed.isEmpty(), 10000);
    QSignalSpy begun(cs, &ClassSession::classBegin);
    QSignalSpy state(MqttSession::instance(), &MqttSession::stateChange);
    cs->beginClass(rig.broker.host(), {QStringLiteral("1")}, 2);
    QTRY_VERIFY_WITH_TIMEOUT(!begun.isEmpty(), 10000);
    // All four answers lead to the same signal with false, whether the service refused, left out
    // the id or sent something that is not JSON.
    QCOMPARE(begun.first().first().toBool(), false);
    // No broker connection was started for it.
    QCOMPARE(state.count(), 0);
}

void TstClassSession::emptyClassIdsStartNothing()
{
    ClassSession *cs = ClassSession::instance();
    QSignalSpy begun(cs, &ClassSession::classBegin);
    cs->beginClass(rig.broker.host(), {}, 2);
    // The class list asked afterwards is answered; the creation was never sent.
    QSignalSpy listed(cs, &ClassSession::classListRS);
    cs->getClassList();
    QTRY_VERIFY_WITH_TIMEOUT(!listed.isEmpty(), 10000);
    QCOMPARE(rig.classroom.requestsTo(QStringLiteral("/classroom/v1/course/create")).size(), 0);
    // Nothing is asked of the gateway for the lesson either, so the empty choice is turned away
    // before any request.
    QCOMPARE(rig.gateway.requestsTo(QStringLiteral("/gateway/basic/edu/cloud/query/class/details")).size(), 0);
    // No failure is signalled: classBegin stays silent, unlike in failedCreation, where it comes
    // with false.
    QCOMPARE(begun.count(), 0);
}

// ---- gateway ---------------------------------------------------------------

void TstClassSession::gatewayAnswers_data()
{
    QTest::addColumn<QString>("call");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<QString>("expected"); // "true", "false", "conflict"

    // The counts are strings in this answer, as "33", while ClassInfo returns them as numbers.
    const QByteArray list = R"({"code":200,"msg":"ok","data":{"list":[{"classId":"41","className":"Four","gradeId":"g4",)"
                            R"("classCode":"C41","headTeacher":"h","headTeacherName":"H","teacherCount":"2","studentCount":"33"}]}})";
    QTest::newRow("class list") << "list" << 200 << list << "true";
    QTest::newRow("class list, token gone") << "list" << 200 << QByteArray(R"({"code":403})") << "conflict";
    QTest::newRow("class list, refused") << "list" << 200 << QByteArray(R"({"code":500,"msg":"x"})") << "false";
    QTest::newRow("class list, no json") << "list" << 200 << QByteArray("oops") << "false";
    // The body is the valid list of the first row, so only the HTTP status can make this one fail.
    QTest::newRow("class list, http error") << "list" << 502 << list << "false";
    QTest::newRow("class details") << "details" << 200
                                   << QByteArray(R"({"code":200,"data":{"studentList":[{"userId":"d1","name":"Dee",)"
                                                 R"("username":"dee","headPath":""}]}})")
                                   << "true";
    QTest::newRow("class details, token gone") << "details" << 200 << QByteArray(R"({"code":403})") << "conflict";
    QTest::newRow("feedback") << "feedback" << 200 << QByteArray(R"({"code":200})") << "true";
    // For feedback a 403 is an ordinary failure; for the class list and the class details the same
    // code means userConflict.
    QTest::newRow("feedback, token gone") << "feedback" << 200 << QByteArray(R"({"code":403})") << "false";
    QTest::newRow("feedback, no json") << "feedback" << 200 << QByteArray("") << "false";
}

void TstClassSession::gatewayAnswers()
{
    QFETCH(QString, call);
    QFETCH(int, status);
    QFETCH(QByteArray, answer);
    QFETCH(QString, expected);
    ClassSession *cs = ClassSession::instance();
    // Set before the call, as the request is expected to carry it in its access_token header.
    UserSession::instance()->token = QStringLiteral("tok-1");
    const QString path = call == QLatin1String("list")      ? QStringLiteral("/gateway/basic/edu/cloud/queryAllByLimit")
                         : call == QLatin1String("details") ? QStringLiteral("/gateway/basic/edu/cloud/query/class/details")
                                                            : QStringLiteral("/gateway/basic/feedbackManage/addFeedback");
    rig.gateway.route("POST", path, FakeHttpServer::Reply::json(answer, status));
    QSignalSpy conflict(cs, &ClassSession::userConflict);
    QSignalSpy listed(cs, &ClassSession::classListRS);
    QSignalSpy feedback(cs, &ClassSession::feedback);
    // A copy, used to check that a failed answer leaves the current list as long as it was.
    const QList<ClassInfo> before = cs->classList;

    if (call == QLatin1String("list")) {
        cs->getClassList();
    } else if (call == QLatin1String("details")) {
        cs->getClassDetails(QStringLiteral("41"));
    } else {
        cs->feedBack(R"({"content":"hello"})");
    }
    QTRY_COMPARE_WITH_TIMEOUT(rig.gateway.requestsTo(path).size(), 1, 10000);
    const FakeHttpServer::Request req = rig.gateway.requestsTo(path).first();
    QCOMPARE(req.header("content-type"), QByteArray("application/json"));
    QCOMPARE(req.header("access_token"), QByteArray("tok-1"));
    QCOMPARE(req.header("device_type"), QByteArray("client"));
    if (call == QLatin1String("list"))
        QCOMPARE(req.body, QByteArray(R"({"pageNum":"0","pageSize":"0","type":"2"})"));
    else if (call == QLatin1String("details"))
        QCOMPARE(req.body, QByteArray(R"({"classId":"41"})"));

    if (call == QLatin1String("list")) {
        if (expected == QLatin1String("conflict")) {
            QTRY_VERIFY_WITH_TIMEOUT(!conflict.isEmpty(), 10000);
            // A lost token is reported only as a conflict, without a classListRS beside it.
            QCOMPARE(listed.count(), 0);
        } else {
            QTRY_COMPARE_WITH_TIMEOUT(listed.count(), 1, 10000);
            QCOMPARE(listed.first().first().toBool(), expected == QLatin1String("true"));
        }
        if (expected == QLatin1String("true")) {
            QCOMPARE(cs->classList.size(), 1);
            const ClassInfo c = cs->classList.first();
            QCOMPARE(c.classId(), QStringLiteral("41"));
            QCOMPARE(c.className(), QStringLiteral("Four"));
            QCOMPARE(c.gradeId(), QStringLiteral("g4"));
            QCOMPARE(c.classCode(), QStringLiteral("C41"));
            QCOMPARE(c.headTeacherName(), QStringLiteral("H"));
            QCOMPARE(c.teacherCount(), 2);
            QCOMPARE(c.studentCount(), 33);
            // Back to the lesson rig's classes for the cases that follow.
            routeLessonClasses(rig);
        } else {
            QCOMPARE(cs->classList.size(), before.size());
        }
    } else if (call == QLatin1String("details")) {
        if (expected == QLatin1String("conflict")) {
            QTRY_VERIFY_WITH_TIMEOUT(!conflict.isEmpty(), 10000);
        } else {
            // The details are recognised by their effect: findStudent gives an empty uuid until
            // "d1" has been taken over, so the case polls for it.
            QTRY_VERIFY_WITH_TIMEOUT(!UserSession::instance()->findStudent(QStringLiteral("d1")).uuid.isEmpty(), 10000);
            const KvMqtt::Student s = UserSession::instance()->findStudent(QStringLiteral("d1"));
            // The answer holds no class id, so "41" can only come from the request. The empty
            // headPath likewise leads to the default avatar for this student's id.
            QCOMPARE(s.classId, QStringLiteral("41"));
            QCOMPARE(s.name, QStringLiteral("Dee"));
            QCOMPARE(s.username, QStringLiteral("dee"));
            QCOMPARE(s.avatar, PublicUtils::defaultAvatar(QStringLiteral("d1")));
            // Students start out locked, which agrees with the lock for all that a lesson
            // announces.
            QVERIFY(s.locked);
        }
        // The replaced details route would otherwise answer the lessons of later cases with
        // student "d1".
        routeLessonClasses(rig);
    } else {
        QTRY_VERIFY_WITH_TIMEOUT(!feedback.isEmpty(), 10000);
        QCOMPARE(feedback.first().first().toBool(), expected == QLatin1String("true"));
        QCOMPARE(req.body, QByteArray(R"({"content":"hello"})"));
        QCOMPARE(conflict.count(), 0);
    }
}

// ---- shared values ---------------------------------------------------------

void TstClassSession::openActivity_data()
{
    QTest::addColumn<int>("running");
    QTest::addColumn<int>("requested");
    QTest::addColumn<bool>("allowed");
    QTest::addColumn<QString>("tip");

    using CS = ClassSession;
    // A refusal's tip names the activity that blocks and then the one that was asked for. Running
    // activities are bits in one number and may be combined with |.
    QTest::newRow("compare while displaying") << int(CS::Displaying) << int(CS::Comparing) << false
                                              << QStringLiteral("实物展示中，无法使用演示对比");
    QTest::newRow("compare while showing a student") << int(CS::MiracastStudent) << int(CS::Comparing) << false
                                                     << QStringLiteral("投至学生中，无法使用演示对比");
    QTest::newRow("compare while distributing") << int(CS::DataDistribution) << int(CS::Comparing) << true << QString();
    QTest::newRow("broadcast while displaying and barrage") << int(CS::Displaying | CS::Barrage) << int(CS::Broadcast)
                                                            << false << QStringLiteral("实物展示中，无法使用屏幕广播");
    QTest::newRow("broadcast while comparing and barrage") << int(CS::Comparing | CS::Barrage) << int(CS::Broadcast)
                                                           << false << QStringLiteral("演示对比中，无法使用屏幕广播");
    QTest::newRow("broadcast while distributing") << int(CS::DataDistribution) << int(CS::Broadcast) << false
                                                  << QStringLiteral("资料分发中，无法使用屏幕广播");
    // Two activities run here, and the tip names only one of them, the comparison. The expected
    // text therefore also fixes which one is named.
    QTest::newRow("barrage while comparing and broadcasting") << int(CS::Comparing | CS::Broadcast) << int(CS::Barrage)
                                                              << false << QStringLiteral("演示对比中，无法使用弹幕");
    QTest::newRow("barrage while on the big screen") << int(CS::MiracastPc) << int(CS::Barrage) << false
                                                     << QStringLiteral("投至大屏中，无法使用弹幕");
    QTest::newRow("barrage while distributing") << int(CS::DataDistribution) << int(CS::Barrage) << true << QString();
    QTest::newRow("distribution while broadcasting") << int(CS::Broadcast | CS::Barrage) << int(CS::DataDistribution)
                                                     << false << QStringLiteral("屏幕广播中，无法使用资料分发");
    QTest::newRow("distribution while barrage") << int(CS::Barrage) << int(CS::DataDistribution) << true << QString();
    // 0x7e sets bits 1 to 6 together; displaying is allowed even then.
    QTest::newRow("displaying while everything runs") << 0x7e << int(CS::Displaying) << true << QString();
    QTest::newRow("compare, nothing running") << 0 << int(CS::Comparing) << true << QString();
}

void TstClassSession::openActivity()
{
    QFETCH(int, running);
    QFETCH(int, requested);
    QFETCH(bool, allowed);
    QFETCH(QString, tip);
    ClassSession *cs = ClassSession::instance();
    cs->activities = running;
    // A marker that shows whether the tip was touched: an allowed request must leave it as it is,
    // and a refused one must replace it.
    cs->tipText = QStringLiteral("before");
    QCOMPARE(cs->openActivity(requested), allowed);
    QCOMPARE(cs->tipText, allowed ? QStringLiteral("before") : tip);
    // openActivity only answers the question. It neither starts the requested activity nor stops a
    // running one, so the bits stay the same.
    QCOMPARE(cs->activities, running);
}

void TstClassSession::studentCount_data()
{
    QTest::addColumn<QString>("filter");
    QTest::addColumn<int>("count");
    // An empty filter counts the whole choice: 30 for class 1, 25 for class 12 and 15 for the
    // third make 70. Class 7 with its 20 is not chosen.
    QTest::newRow("all chosen classes") << QString() << 70;
    // Ids must be compared as a whole. Searching for "1" inside "12" would add class 1 and give 55
    // instead of 25.
    QTest::newRow("class 12 only, not class 1 inside it") << "12" << 25;
    QTest::newRow("class 1") << "1" << 30;
    QTest::newRow("two classes as a JSON list") << R"(["1","12"])" << 55;
    // Numbers in the list are accepted like strings, so 12 finds the class with id "12".
    QTest::newRow("JSON list of numbers") << "[12]" << 25;
    QTest::newRow("ids joined by a comma are no id") << "1,12" << 0;
    QTest::newRow("an id with other characters") << "g7/二班.1" << 15;
    // Class 7 is in the filter but not in the lesson, so it adds nothing: 15, not 35.
    QTest::newRow("in a JSON list") << R"(["g7/二班.1","7"])" << 15;
    QTest::newRow("a part of that id") << "二班" << 0;
    QTest::newRow("a class not chosen") << "7" << 0;
    QTest::newRow("an unknown class") << "123" << 0;
}

void TstClassSession::studentCount()
{
    QFETCH(QString, filter);
    QFETCH(int, count);
    ClassSession *cs = ClassSession::instance();
    QString why;
    QVERIFY2(rig.beginLesson({QStringLiteral("12"), QStringLiteral("1"), QStringLiteral("g7/二班.1")}, 2, &why),
             qPrintable(why));
    QCOMPARE(cs->selectedClasses().size(), 3);
    // The choice starts with "12", yet "1" comes first, because the selected classes follow the
    // order of the class list.
    QCOMPARE(cs->selectedClasses().first().classId(), QStringLiteral("1"));
    QCOMPARE(cs->studentCount(filter), count);
}

// Supplies main(), which has to enter the private network before QApplication is created. The moc
// file is included after it because the Q_OBJECT class is defined in this source file and not in a
// header.
PRIVATE_NETWORK_TEST_MAIN(TstClassSession)

#include "tst_classsession.moc"
