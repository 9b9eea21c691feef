// The roster of a running lesson against real tablets: fifty of them join,
// report their locks, evaluate and leave, and the teacher's commands reach
// them as the tablets expect.
#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTranslator>
#include <QtTest>

#include <memory>
#include <vector>

#include "ClassSession.h"
#include "EndlessHttpServer.h"
#include "HttpSession.h"
#include "LessonRig.h"
#include "MqttSession.h"
#include "PublicUtils.h"
#include "TestSupport.h"
#include "UserSession.h"

namespace {

// Runs one lesson from start to end and checks the session from both sides. Tablets publish to the
// broker, and what the session makes of it is read from its signals and its two lists, the whole
// roster and the students online. Commands given to the session are read back by a listening
// tablet and, where a row names a path, from the requests that reached the classroom service. The
// tests share the lesson, the tablets and the lock states, so later ones start from what earlier
// ones left. Where nothing should happen, a marker message sent afterwards shows when it is time
// to look.
const QString kGuid = QStringLiteral("guid-roster");
const QString kTeacher = QStringLiteral("t-roster");

// Two digits with a leading zero, so sid(7) is "s07" and sorting the ids as text gives the order
// of the numbers.
QString sid(int n)
{
    return QStringLiteral("s%1").arg(n, 2, 10, QLatin1Char('0'));
}

// Students 1-20 are class "1", 21-50 class "2"; 41-50 are missing from the roster.
QString classOf(int n)
{
    return n <= 20 ? QStringLiteral("1") : QStringLiteral("2");
}

QStringList uuids(const QList<KvMqtt::Student> &list)
{
    QStringList out;
    for (const KvMqtt::Student &s : list)
        out << s.uuid;
    return out;
}

// A small real picture encoded in memory. It has to be a valid PNG because the avatar test loads
// the cached file again and expects an image.
QByteArray png()
{
    QImage image(4, 4, QImage::Format_ARGB32);
    image.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

} // namespace

// QtTest runs the slots in the order they are declared, and the order counts here.
// fiftyTabletsJoin fills the tablets that the later tests publish with; lockReports ends with s04
// as the only unlocked student, which tabletAsksForLockStates expects; quitsRepublishLockStates
// leaves s01 alone online, which padEvaluateWithOneStudent needs. A test added in between has to
// leave these states as it found them.
class TstUserSession : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();

    void rosterFromClassDetails();
    void fiftyTabletsJoin();
    void joinsThatChangeNothing_data();
    void joinsThatChangeNothing();
    void lockReports_data();
    void lockReports();
    void tabletAsksForLockStates();
    void padEvaluate_data();
    void padEvaluate();
    void commands_data();
    void commands();
    void quitsRepublishLockStates();
    void padEvaluateWithOneStudent();
    void avatars_data();
    void avatars();
    void avatarOfAStudentWhoseListWasCopied();
    void endlessAvatarLeavesTheRosterWorking();

private:
    // Students count from 1 and the vector from 0, so pad(1) is tablets[0]. Before
    // fiftyTabletsJoin has filled the vector, at() throws. The pointer stays owned by the vector.
    FakeTablet *pad(int n) { return tablets.at(size_t(n - 1)).get(); }
    // Publishes a lock/auto of student n as a marker and waits until the
    // session has handled it: whatever the same tablet sent before has been
    // handled too.
    void sync(int n = 1);
    QString cmdTopic() const { return QStringLiteral("/edu/scr/cmd/") + kTeacher; }
    // One level below the command prefix, next to cmdTopic; the listener's filter /edu/scr/cmd/#
    // matches both, so tests tell them apart by the topic of the message.
    QString lockTopic() const { return QStringLiteral("/edu/scr/cmd/lock/") + kTeacher; }

    // Members are destroyed in reverse order, so the listener and any remaining tablets go before
    // the rig they were made by.
    LessonRig rig;
    QTemporaryDir loginDir;
    // installTranslator does not take ownership, so the translator is a member and lives as long
    // as the lesson does.
    QTranslator translator;
    std::vector<std::unique_ptr<FakeTablet>> tablets;
    std::unique_ptr<FakeTablet> listener; // subscribed to every command topic
};

void TstUserSession::initTestCase()
{
    // Test mode has to come before the next line: it redirects the standard locations, and without
    // it removeRecursively would delete the user's real application data.
    QStandardPaths::setTestModeEnabled(true);
    QDir(QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation)).removeRecursively();
    QVERIFY(loginDir.isValid());
    // Set before the rig starts, so that the lesson already runs with the login file in the
    // temporary directory.
    PublicUtils::setLoginIniPath(loginDir.filePath(QStringLiteral("login.ini")));
    useAdapterMac(QStringLiteral("02:50:45:4C:00:02"));
    QVERIFY(translator.load(QStringLiteral(":/Translator/src/resources/Pelorin_zh_CN.qm")));
    QCoreApplication::installTranslator(&translator);

    QString why;
    QVERIFY2(rig.start(&why), qPrintable(why));
    QStringList one, two;
    // s01 to s20 go to the first list and s21 to s40 to the second. Stopping at 40 is what leaves
    // the last ten tablets unknown to the class details.
    for (int n = 1; n <= 40; ++n)
        (n <= 20 ? one : two) << sid(n);
    rig.routeClasses({{QStringLiteral("1"), QStringLiteral("One"), 20, one}, {QStringLiteral("2"), QStringLiteral("Two"), 20, two}});
    rig.routeClassroom(rig.classroom, kGuid, QStringLiteral("10.2.0.1"));
    rig.gateway.route("GET", QStringLiteral("/head/a.png"), FakeHttpServer::Reply::text(png(), "image/png"));
    FakeHttpServer::Reply slow = FakeHttpServer::Reply::text(png(), "image/png");
    // Holds the answer back for half a second, long enough for another student to join while the
    // download is still under way.
    slow.delayMs = 500;
    rig.gateway.route("GET", QStringLiteral("/head/slow.png"), slow);
    rig.setTeacher(kTeacher, QStringLiteral("roster"));
    QVERIFY2(rig.beginLesson({QStringLiteral("1"), QStringLiteral("2")}, 2, &why), qPrintable(why));

    listener = rig.tablet(QStringLiteral("listener"));
    QVERIFY(listener);
    // A broker delivers with the lower of the publisher's and the subscriber's QoS. Subscribing
    // with 2 therefore leaves the QoS of each command as the session sent it, which commands()
    // compares.
    QVERIFY(listener->subscribe(QStringLiteral("/edu/scr/cmd/#"), 2));
}

void TstUserSession::cleanupTestCase()
{
    QString why;
    rig.endLesson(&why);
    tablets.clear();
}

// The mode sent is the state the student already has: a locked s07 reports mode 1. The session
// answers with a userUpdate while the lock states stay as they were, so a test can call this in
// between without disturbing the next one. Student n has to be online, with a tablet in the
// vector.
void TstUserSession::sync(int n)
{
    QSignalSpy updated(UserSession::instance(), &UserSession::userUpdate);
    const bool locked = UserSession::instance()->findOnlineStudent(sid(n)).locked;
    QVERIFY(pad(n)->publishEnvelope(cmdTopic(), QStringLiteral("lock"), QStringLiteral("auto"),
                                    {{"studentid", sid(n)}, {"mode", locked ? 1 : 0}}, 2));
    // Looks for this student among all updates received, since an update for somebody else must
    // not end the wait early.
    QTRY_VERIFY_WITH_TIMEOUT(std::any_of(updated.cbegin(), updated.cend(),
                                         [n](const QList<QVariant> &a) {
                                             return a.first().value<KvMqtt::Student>().uuid == sid(n);
                                         }),
                             10000);
}

void TstUserSession::rosterFromClassDetails()
{
    // Two classes' details both stay in the roster, each student with its class.
    UserSession *us = UserSession::instance();
    // The class details arrive over HTTP after the lesson has begun, so the roster fills some time
    // later. Forty is reached only when both classes are in and neither has replaced the other.
    QTRY_COMPARE_WITH_TIMEOUT(us->students().size(), 40, 10000);
    QCOMPARE(us->findStudent(sid(3)).classId, QStringLiteral("1"));
    QCOMPARE(us->findStudent(sid(33)).classId, QStringLiteral("2"));
    // Nobody has joined yet, so a student known from the class details alone already has the
    // default picture and counts as locked, while the online list is still empty.
    QCOMPARE(us->findStudent(sid(33)).avatar, PublicUtils::defaultAvatar(sid(33)));
    QVERIFY(us->findStudent(sid(33)).locked);
    QVERIFY(us->onlineStudents().isEmpty());
}

void TstUserSession::fiftyTabletsJoin()
{
    UserSession *us = UserSession::instance();
    QSignalSpy in(us, &UserSession::userIn);
    QSignalSpy count(us, &UserSession::userCount);
    // All fifty connect before the first one joins. A connection alone puts nobody online; the
    // join message below does that.
    for (int n = 1; n <= 50; ++n) {
        auto t = rig.tablet(sid(n), QStringLiteral("Student ") + sid(n));
        QVERIFY(t);
        tablets.push_back(std::move(t));
    }
    // One after the other, so the online list has a known order.
    for (int n = 1; n <= 50; ++n) {
        // Joins with QoS 1 on a topic made of class and student, for example /edu/scr/status/2/s45
        // for student 45.
        QVERIFY(pad(n)->publishEnvelope(QStringLiteral("/edu/scr/status/%1/%2").arg(classOf(n), sid(n)),
                                        QStringLiteral("status"), QStringLiteral("join"), {{"classid", classOf(n)}}, 1));
        // Waiting for each userIn before the next join fixes the online list as s01 to s50. Later
        // tests compare whole arrays against that order, such as the lock states in
        // tabletAsksForLockStates and in commands.
        QTRY_COMPARE_WITH_TIMEOUT(in.count(), n, 10000);
    }
    QCOMPARE(count.last().first().toInt(), 50);
    QStringList joined;
    for (const QList<QVariant> &args : in)
        joined << args.first().value<KvMqtt::Student>().uuid;
    // Fifty signals could also be one student reported twice and another missed; without
    // duplicates, the count proves fifty different students.
    joined.removeDuplicates();
    QCOMPARE(joined.size(), 50);
    QCOMPARE(us->onlineStudents().size(), 50);

    // Student 45 is in neither class list, so the name and the class can only come from the join
    // itself; the picture and the lock are the defaults.
    const KvMqtt::Student s45 = us->findOnlineStudent(sid(45));
    QCOMPARE(s45.classId, QStringLiteral("2"));
    QCOMPARE(s45.name, QStringLiteral("Student s45"));
    QCOMPARE(s45.avatar, PublicUtils::defaultAvatar(sid(45)));
    QVERIFY(s45.locked);
    // Students missing from the roster were added to it.
    QCOMPARE(us->students().size(), 50);
    QCOMPARE(us->findStudent(sid(45)).classId, QStringLiteral("2"));
    // The ten added students are all class 2, so class 1 must still have its twenty.
    QCOMPARE(us->classStudents(QStringLiteral("1")).size(), 20);

    // Every join is recorded with the classroom service.
    QTRY_COMPARE_WITH_TIMEOUT(rig.classroom.requestsTo(QStringLiteral("/classroom/v1/course/join")).size(), 50, 20000);
    QStringList posted;
    for (const FakeHttpServer::Request &r : rig.classroom.requestsTo(QStringLiteral("/classroom/v1/course/join"))) {
        QCOMPARE(r.formValue(QStringLiteral("courseguid")), kGuid);
        posted << r.formValue(QStringLiteral("uid"));
    }
    // Requests may reach the service in another order than the joins were handled, so both lists
    // are sorted and only their contents are compared.
    posted.sort();
    joined.sort();
    QCOMPARE(posted, joined);
    // formValue finds a field wherever it stands, so the raw body is checked to pin uid as the
    // first one.
    QVERIFY(rig.classroom.requestsTo(QStringLiteral("/classroom/v1/course/join")).first().body.startsWith("uid=s"));
}

void TstUserSession::joinsThatChangeNothing_data()
{
    QTest::addColumn<QByteArray>("payload"); // empty: a second join of student 7
    QTest::newRow("a student already online") << QByteArray();
    // A well-formed join whose sender has a name but no uuid, so there is nothing to enter it
    // under.
    QTest::newRow("a join without a student") << QByteArray(R"({"type":"status","action":"join","source":"pad",)"
                                                            R"("sender":{"name":"nobody"},"data":{"classid":"1"}})");
    QTest::newRow("no json") << QByteArray(R"({"type":"status","action":"join",)");
    // This one parses as JSON, but its top level is an array, which is a different case from the
    // cut-off text above.
    QTest::newRow("no object") << QByteArray(R"(["status","join"])");
}

void TstUserSession::joinsThatChangeNothing()
{
    QFETCH(QByteArray, payload);
    UserSession *us = UserSession::instance();
    QSignalSpy in(us, &UserSession::userIn);
    QSignalSpy count(us, &UserSession::userCount);
    // The count so far is taken as the base, because the fifty real joins have already been posted
    // to the same path.
    const int posts = rig.classroom.requestsTo(QStringLiteral("/classroom/v1/course/join")).size();
    if (payload.isEmpty())
        QVERIFY(pad(7)->publishEnvelope(QStringLiteral("/edu/scr/status/1/s07"), QStringLiteral("status"),
                                        QStringLiteral("join"), {{"classid", "1"}}, 2));
    else
        QVERIFY(pad(7)->publish(QStringLiteral("/edu/scr/status/1/s07"), payload, 2));
    // Nothing is expected to happen, so there is no signal to wait for. The marker comes from the
    // same tablet with the same QoS 2, and it causes userUpdate, which this test does not count.
    sync(7);
    QCOMPARE(in.count(), 0);
    QCOMPARE(count.count(), 0);
    QCOMPARE(us->onlineStudents().size(), 50);
    QCOMPARE(us->students().size(), 50);
    QCOMPARE(rig.classroom.requestsTo(QStringLiteral("/classroom/v1/course/join")).size(), posts);
}

// The rows build on each other, as each one starts from the lock states the row before has left.
// The unlocked students go from all fifty to none, then s03, then s03 and s04, and finally s04
// alone. A row run by itself starts from other states and may fail.
void TstUserSession::lockReports_data()
{
    QTest::addColumn<QString>("topic"); // "lock" or "cmd"
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("action");
    QTest::addColumn<QJsonObject>("data");
    QTest::addColumn<QStringList>("unlocked"); // online students unlocked afterwards
    QTest::addColumn<int>("updates");

    const QJsonValue guid(kGuid);
    QStringList all;
    for (int n = 1; n <= 50; ++n)
        all << sid(n);
    QTest::newRow("all unlocked by a tablet")
        << "lock" << "pad" << "all" << QJsonObject{{"classroomid", guid}, {"mode", 0}} << all << 50;
    // Everyone is unlocked at this point, so a lock that was wrongly obeyed would show at once in
    // the list of unlocked students. The same goes for the next row, where only the lesson's id
    // differs.
    QTest::newRow("the teacher's own lock coming back")
        << "lock" << "pc" << "all" << QJsonObject{{"classroomid", guid}, {"mode", 1}} << all << 0;
    QTest::newRow("a lock of another lesson")
        << "lock" << "pad" << "all" << QJsonObject{{"classroomid", "other"}, {"mode", 1}} << all << 0;
    QTest::newRow("all locked")
        << "lock" << "pad" << "all" << QJsonObject{{"classroomid", guid}, {"mode", 1}} << QStringList() << 50;
    // s02 is unlocked and then locked again within one message, s03 is unlocked, and "nobody" is
    // not online. Four entries may cause only two updates, and s03 alone ends up unlocked.
    QJsonArray list{QJsonObject{{"studentid", "s02"}, {"mode", 0}}, QJsonObject{{"studentid", "s03"}, {"mode", 0}},
                    QJsonObject{{"studentid", "s02"}, {"mode", 1}}, QJsonObject{{"studentid", "nobody"}, {"mode", 0}}};
    QTest::newRow("part, the later entry wins")
        << "lock" << "pad" << "part" << QJsonObject{{"classroomid", guid}, {"list", list}} << QStringList{"s03"} << 2;
    QTest::newRow("a tablet reports itself unlocked")
        << "cmd" << "pad" << "auto" << QJsonObject{{"studentid", "s04"}, {"mode", 0}} << QStringList{"s03", "s04"} << 1;
    // The lesson id is right and the mode would unlock everyone, but on the command topic only a
    // tablet's report about a single student counts, so s03 and s04 stay the only ones.
    QTest::newRow("other lock actions on the command topic")
        << "cmd" << "pad" << "all" << QJsonObject{{"classroomid", guid}, {"mode", 0}} << QStringList{"s03", "s04"} << 0;
    QTest::newRow("a tablet reports itself locked")
        << "cmd" << "pad" << "auto" << QJsonObject{{"studentid", "s03"}, {"mode", 1}} << QStringList{"s04"} << 1;
}

void TstUserSession::lockReports()
{
    QFETCH(QString, topic);
    QFETCH(QString, source);
    QFETCH(QString, action);
    QFETCH(QJsonObject, data);
    QFETCH(QStringList, unlocked);
    QFETCH(int, updates);
    UserSession *us = UserSession::instance();
    QSignalSpy updated(us, &UserSession::userUpdate);
    // The marker here is an evaluation and not sync(), because sync() causes a userUpdate of its
    // own and would spoil the count of updates.
    QSignalSpy marker(us, &UserSession::padEvaluate);
    FakeTablet *t = pad(9);
    // The envelope is built by hand because the row chooses the source, "pad" or "pc". Tablet 9
    // sends all the reports, including those that are about other students.
    QVERIFY(t->publish(topic == QLatin1String("lock") ? lockTopic() : cmdTopic(),
                       t->envelope(QStringLiteral("lock"), action, data, QStringLiteral("android"), source), 2));
    // An evaluation from the same tablet follows: once it is shown, the lock
    // report before it has been handled.
    QVERIFY(t->publishEnvelope(cmdTopic(), QStringLiteral("evaluate"), QStringLiteral("part"),
                               {{"evaluate", 5}, {"studentid", QJsonArray{"s09"}}}, 2));
    QTRY_VERIFY_WITH_TIMEOUT(!marker.isEmpty(), 10000);
    QCOMPARE(updated.count(), updates);

    QStringList nowUnlocked;
    for (const KvMqtt::Student &s : us->onlineStudents()) {
        if (!s.locked)
            nowUnlocked << s.uuid;
        // Lock reports change the lock alone; the checked flag has to stay off for everybody.
        QVERIFY(!s.checked);
    }
    // With all fifty unlocked the count says enough. Otherwise the lists are compared entry by
    // entry, so a row has to name its students in the order of the online list.
    if (unlocked.size() == 50)
        QCOMPARE(nowUnlocked.size(), 50);
    else
        QCOMPARE(nowUnlocked, unlocked);
}

void TstUserSession::tabletAsksForLockStates()
{
    // Lock messages from earlier tests went to the same topic; cleared away, they can't be taken
    // for the answer to this request.
    listener->clearMessages();
    QVERIFY(pad(5)->publishEnvelope(QStringLiteral("/edu/scr/status/pad/") + kTeacher, QStringLiteral("status"),
                                    QStringLiteral("join"), {{"classid", "1"}}, 2));
    FakeTablet::Message m;
    QVERIFY(listener->waitForMessage([this](const FakeTablet::Message &x) { return x.topic == lockTopic(); }, 10000, &m));
    QCOMPARE(m.json().value(QStringLiteral("action")).toString(), QStringLiteral("part"));
    QCOMPARE(m.qos, 2);
    QJsonArray expected;
    // s04 was left unlocked by the last lock report, so it has mode 0 and the other 49 have mode
    // 1. Comparing arrays also checks the order, which is that of the online list.
    for (int n = 1; n <= 50; ++n)
        expected.append(QJsonObject{{"mode", n == 4 ? 0 : 1}, {"studentid", sid(n)}});
    QCOMPARE(dataOf(m).value(QStringLiteral("list")).toArray(), expected);
    QCOMPARE(dataOf(m).value(QStringLiteral("classroomid")).toString(), kGuid);
}

void TstUserSession::padEvaluate_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("action");
    QTest::addColumn<QJsonObject>("data");
    QTest::addColumn<bool>("emitted");
    QTest::addColumn<QString>("name");

    // With several students the expected name is the first one's plus a suffix. "First" goes by
    // the online list: here it is s01, for class 2 it is s21, and for a message naming s07 before
    // s05 it is s05.
    QTest::newRow("all") << "pad" << "all" << QJsonObject{{"evaluate", 3}} << true << QStringLiteral("Student s01等同学");
    QTest::newRow("kind 6 is not shown") << "pad" << "all" << QJsonObject{{"evaluate", 6}} << false << QString();
    QTest::newRow("kind 7 is not shown") << "pad" << "part" << QJsonObject{{"evaluate", 7}, {"studentid", QJsonArray{"s05"}}}
                                         << false << QString();
    QTest::newRow("one class") << "pad" << "class" << QJsonObject{{"evaluate", 1}, {"classid", QJsonArray{"2"}}} << true
                               << QStringLiteral("Student s21等同学");
    QTest::newRow("no class") << "pad" << "class" << QJsonObject{{"evaluate", 1}, {"classid", QJsonArray{}}} << false
                              << QString();
    QTest::newRow("one student") << "pad" << "part" << QJsonObject{{"evaluate", 2}, {"studentid", QJsonArray{"s05"}}}
                                 << true << QStringLiteral("Student s05");
    QTest::newRow("two students") << "pad" << "part"
                                  << QJsonObject{{"evaluate", 2}, {"studentid", QJsonArray{"s07", "s05"}}} << true
                                  << QStringLiteral("Student s05等同学");
    // An id that nobody online has still leads to a signal, with an empty name, whereas the empty
    // list in the next row leads to none.
    QTest::newRow("nobody online") << "pad" << "part" << QJsonObject{{"evaluate", 2}, {"studentid", QJsonArray{"zz"}}}
                                   << true << QString();
    QTest::newRow("no student") << "pad" << "part" << QJsonObject{{"evaluate", 2}, {"studentid", QJsonArray{}}} << false
                                << QString();
    QTest::newRow("another action") << "pad" << "group" << QJsonObject{{"evaluate", 4}} << true << QString();
    QTest::newRow("the teacher's own") << "pc" << "all" << QJsonObject{{"evaluate", 3}} << false << QString();
}

void TstUserSession::padEvaluate()
{
    QFETCH(QString, source);
    QFETCH(QString, action);
    QFETCH(QJsonObject, data);
    QFETCH(bool, emitted);
    QFETCH(QString, name);
    QSignalSpy shown(UserSession::instance(), &UserSession::padEvaluate);
    FakeTablet *t = pad(11);
    QVERIFY(t->publish(cmdTopic(), t->envelope(QStringLiteral("evaluate"), action, data, QStringLiteral("android"), source),
                       2));
    // A marker evaluation from the same tablet follows it.
    QVERIFY(t->publishEnvelope(cmdTopic(), QStringLiteral("evaluate"), QStringLiteral("part"),
                               {{"evaluate", 5}, {"studentid", QJsonArray{"s09"}}}, 2));
    // None of the rows uses evaluation 5, so a last signal with that value can only be the marker,
    // and the message under test has been handled by then.
    QTRY_VERIFY_WITH_TIMEOUT(!shown.isEmpty() && shown.last().at(1).toInt() == 5, 10000);
    // The marker always adds one signal: two in all if the row's evaluation is shown, one if it is
    // not. If there are two, the first belongs to the row.
    QCOMPARE(shown.count(), emitted ? 2 : 1);
    QCOMPARE(shown.last().first().toString(), QStringLiteral("Student s09"));
    if (emitted) {
        QCOMPARE(shown.first().first().toString(), name);
        QCOMPARE(shown.first().at(1).toInt(), data.value(QStringLiteral("evaluate")).toInt());
    }
}

void TstUserSession::commands_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("topic"); // "lock" or "cmd"
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("action");
    QTest::addColumn<QJsonObject>("data");
    QTest::addColumn<int>("qos");
    QTest::addColumn<bool>("retained");
    QTest::addColumn<QString>("path");     // the classroom call that follows, empty for none
    QTest::addColumn<QByteArray>("body");

    const QJsonValue guid(kGuid);
    QJsonArray everyone;
    QJsonArray lockStates;
    for (int n = 1; n <= 50; ++n) {
        everyone.append(sid(n));
        // Only s03 is unlocked here, matching the copy of the online list that commands() changes
        // for lockStudents.
        lockStates.append(QJsonObject{{"mode", n == 3 ? 0 : 1}, {"studentid", sid(n)}});
    }
    // The studentids and files in the body are percent-encoded empty JSON arrays: %5B%5D is []. A
    // lock for everyone names no student, neither here nor in the message.
    QTest::newRow("lock all, recorded")
        << "lockAll" << "lock" << "lock" << "all" << QJsonObject{{"classroomid", guid}, {"mode", 1}} << 2 << true
        << "/classroom/v1/activity/newacty"
        << QByteArray("uid=t-roster&courseguid=guid-roster&actyname=%E9%94%81%E5%B1%8F&studentids=%5B%5D&files=%5B%5D");
    QTest::newRow("unlock all")
        << "unlockAll" << "lock" << "lock" << "all" << QJsonObject{{"classroomid", guid}, {"mode", 0}} << 2 << true
        << QString() << QByteArray();
    // The message gives a mode for each student, while the recorded body lists just the ids, all
    // fifty of them, whether locked or not.
    QTest::newRow("lock states of a changed list, recorded")
        << "lockStudents" << "lock" << "lock" << "part" << QJsonObject{{"classroomid", guid}, {"list", lockStates}} << 2
        << true << "/classroom/v1/activity/newacty"
        << QByteArray("uid=t-roster&courseguid=guid-roster&actyname=%E9%94%81%E5%B1%8F&studentids=")
               + QUrl::toPercentEncoding(QString::fromUtf8(QJsonDocument(everyone).toJson(QJsonDocument::Compact)))
               + "&files=%5B%5D";
    QTest::newRow("shutdown of everyone, two classes")
        << "shutdownAll" << "cmd" << "shutdown" << "all" << QJsonObject() << 1 << false << "/classroom/v1/activity/newacty"
        << QByteArray("uid=t-roster&courseguid=guid-roster&actyname=%E5%85%B3%E9%97%AD%E5%AD%A6%E7%94%9Fpad"
                      "&studentids=%5B%5D&files=%5B%5D");
    // The same fifty students are handed in as in the row above, but with one class in the lesson
    // the message addresses that class by its id, and the body lists the students one by one.
    QTest::newRow("shutdown of everyone, one class")
        << "shutdownOneClass" << "cmd" << "shutdown" << "class" << QJsonObject{{"classid", QJsonArray{"1"}}} << 1 << false
        << "/classroom/v1/activity/newacty"
        << QByteArray("uid=t-roster&courseguid=guid-roster&actyname=%E5%85%B3%E9%97%AD%E5%AD%A6%E7%94%9Fpad&studentids=")
               + QUrl::toPercentEncoding(QString::fromUtf8(QJsonDocument(everyone).toJson(QJsonDocument::Compact)))
               + "&files=%5B%5D";
    // Here the students handed in are exactly those of class 1 while the lesson has two classes,
    // so the message names the class instead of twenty students.
    QTest::newRow("shutdown of class 1")
        << "shutdownClass1" << "cmd" << "shutdown" << "class" << QJsonObject{{"classid", QJsonArray{"1"}}} << 1 << false
        << QString() << QByteArray();
    // Two students from different classes make up no whole class, so they are named one by one, in
    // the order they were handed in and not in that of the online list.
    QTest::newRow("shutdown of two students")
        << "shutdownTwo" << "cmd" << "shutdown" << "part" << QJsonObject{{"studentid", QJsonArray{"s21", "s01"}}} << 1
        << false << QString() << QByteArray();
    QTest::newRow("roster evaluation")
        << "evaluateRoster" << "cmd" << "evaluate" << "part"
        << QJsonObject{{"evaluate", 3}, {"studentid", QJsonArray{"s01"}}} << 2 << false << "/classroom/v1/manager/evaluate"
        << QByteArray("result=3&studentids=%5B%22s01%22%5D&courseguid=guid-roster");
    // The body ends in the id of the random pick, where the roster evaluation above sends the id
    // of the course.
    QTest::newRow("random pick evaluation")
        << "evaluateRandom" << "cmd" << "evaluate" << "part"
        << QJsonObject{{"evaluate", 0}, {"studentid", QJsonArray{"s02"}}} << 2 << false
        << "/classroom/v1/randomselect/evaluate" << QByteArray("result=0&studentids=%5B%22s02%22%5D&actyguid=rnd-9");
    QTest::newRow("evaluation of everyone")
        << "evaluateAll" << "cmd" << "evaluate" << "all" << QJsonObject{{"evaluate", 6}} << 2 << false << QString()
        << QByteArray();
}

void TstUserSession::commands()
{
    QFETCH(QString, command);
    QFETCH(QString, topic);
    QFETCH(QString, type);
    QFETCH(QString, action);
    QFETCH(QJsonObject, data);
    QFETCH(int, qos);
    QFETCH(bool, retained);
    QFETCH(QString, path);
    QFETCH(QByteArray, body);

    UserSession *us = UserSession::instance();
    const QStringList two{QStringLiteral("1"), QStringLiteral("2")};
    // Several rows post to the same path. With two requests already there, before is 2, and the
    // row's own request is the one at index 2.
    const int before = path.isEmpty() ? 0 : rig.classroom.requestsTo(path).size();
    listener->clearMessages();

    if (command == QLatin1String("lockAll")) {
        us->lockAll(true, true);
    } else if (command == QLatin1String("unlockAll")) {
        us->lockAll(false, false);
        // Checked without waiting: lockAll has to change the online list itself before it returns,
        // not when the message comes back from the broker.
        for (const KvMqtt::Student &s : us->onlineStudents())
            QVERIFY(!s.locked);
    } else if (command == QLatin1String("lockStudents")) {
        // The roster window hands in a copy of the online list it has changed.
        QList<KvMqtt::Student> changed = us->onlineStudents();
        // Writing through the non-const loop detaches the copy, so the session's own list stays
        // untouched until lockStudents is called.
        for (KvMqtt::Student &s : changed) {
            s.locked = s.uuid != sid(3);
            // Checked is set on every copied student to show that lockStudents takes over the lock
            // but not this flag, as the test for s04 below confirms.
            s.checked = true;
        }
        us->lockStudents(true, changed, true);
        QVERIFY(!us->findOnlineStudent(sid(3)).locked);
        QVERIFY(us->findOnlineStudent(sid(4)).locked);
        QVERIFY(!us->findOnlineStudent(sid(4)).checked);
    } else if (command == QLatin1String("shutdownAll")) {
        us->shutdownPads(us->onlineStudents(), two);
    } else if (command == QLatin1String("shutdownOneClass")) {
        us->shutdownPads(us->onlineStudents(), {QStringLiteral("1")});
    } else if (command == QLatin1String("shutdownClass1")) {
        // Both arguments matter: the twenty students select class 1, and the two lesson classes
        // make it a part of the lesson and not the whole.
        us->shutdownPads(us->classStudents(QStringLiteral("1")), two);
    } else if (command == QLatin1String("shutdownTwo")) {
        us->shutdownPads({us->findOnlineStudent(sid(21)), us->findOnlineStudent(sid(1))}, two);
    } else if (command == QLatin1String("evaluateRoster")) {
        us->evaluate(1, {us->findOnlineStudent(sid(1))}, two, 3);
    } else if (command == QLatin1String("evaluateRandom")) {
        // The evaluation has to carry the id of a pick, so one is begun first and its answer
        // awaited. Evaluating before actyGuid(9) is filled would send a body without rnd-9.
        HttpSession::instance()->httpBeginRandom("courseguid=guid-roster&studentids=%5B%22s02%22%5D");
        QTRY_COMPARE_WITH_TIMEOUT(HttpSession::instance()->actyGuid(9), QStringLiteral("rnd-9"), 10000);
        us->evaluate(2, {us->findOnlineStudent(sid(2))}, two, 0);
    } else if (command == QLatin1String("evaluateAll")) {
        us->evaluate(3, us->onlineStudents(), two, 6);
    }

    FakeTablet::Message m;
    const QString expectedTopic = topic == QLatin1String("lock") ? lockTopic() : cmdTopic();
    // The listener also hears the markers that the late tablets publish further down. One from the
    // previous row may arrive after clearMessages, so they are skipped.
    QVERIFY(listener->waitForMessage(
        [&](const FakeTablet::Message &x) { return x.topic == expectedTopic && !x.payload.contains("marker"); }, 10000,
        &m));
    const QJsonObject env = m.json();
    QCOMPARE(env.value(QStringLiteral("type")).toString(), type);
    QCOMPARE(env.value(QStringLiteral("action")).toString(), action);
    QCOMPARE(env.value(QStringLiteral("source")).toString(), QStringLiteral("pc"));
    QCOMPARE(env.value(QStringLiteral("sender")).toObject().value(QStringLiteral("uuid")).toString(), kTeacher);
    QCOMPARE(dataOf(m), data);
    QCOMPARE(m.qos, qos);

    // Retained or not: a tablet that subscribes now finds it, or finds
    // nothing before its own marker.
    auto late = rig.tablet(QStringLiteral("late-") + command);
    QVERIFY(late);
    // A broker sets the retain flag when it hands a stored message to a new subscription, not on
    // what it passes to one that already exists. The listener can't show the difference, so each
    // row brings in a tablet that subscribes after the command.
    QVERIFY(late->subscribe(expectedTopic, 2));
    QVERIFY(late->publish(expectedTopic, "{\"marker\":1}", 2));
    QVERIFY(late->waitForMessage([](const FakeTablet::Message &x) { return x.payload.contains("marker"); }, 10000));
    const QList<FakeTablet::Message> got = late->messages();
    // The stored message comes with the subscription, ahead of the marker published afterwards:
    // two messages if the command was retained, the marker alone if not.
    QCOMPARE(got.size(), retained ? 2 : 1);
    if (retained) {
        QVERIFY(got.first().retain);
        QCOMPARE(dataOf(got.first()), data);
    }

    if (!path.isEmpty()) {
        // The request is sent separately from the MQTT message, so having seen the command doesn't
        // mean that the service has been called yet.
        QTRY_VERIFY_WITH_TIMEOUT(rig.classroom.requestsTo(path).size() > before, 10000);
        QCOMPARE(rig.classroom.requestsTo(path).at(before).body, body);
    }
}

void TstUserSession::quitsRepublishLockStates()
{
    UserSession *us = UserSession::instance();
    QSignalSpy out(us, &UserSession::userOut);
    QSignalSpy count(us, &UserSession::userCount);
    // Everyone but student 1 leaves; a student not online leaving changes nothing.
    auto stranger = rig.tablet(QStringLiteral("stranger"));
    QVERIFY(stranger->publishEnvelope(QStringLiteral("/edu/scr/status/1/stranger"), QStringLiteral("status"),
                                      QStringLiteral("quit"), {{"classid", "1"}}, 1));
    // Unlike the joins, these are sent without waiting for one another. Each tablet has its own
    // connection, so the order in which the session handles them is open.
    for (int n = 2; n <= 50; ++n)
        QVERIFY(pad(n)->publishEnvelope(QStringLiteral("/edu/scr/status/%1/%2").arg(classOf(n), sid(n)),
                                        QStringLiteral("status"), QStringLiteral("quit"), {{"classid", classOf(n)}}, 1));
    // Students 2 to 50 make 49 signals; one for the stranger would push the count past that.
    QTRY_COMPARE_WITH_TIMEOUT(out.count(), 49, 20000);
    QCOMPARE(count.last().first().toInt(), 1);
    QCOMPARE(uuids(us->onlineStudents()), QStringList{sid(1)});
    // The signal for s50 is searched for, since it need not be the last one. It must still carry
    // the student's class although the student is no longer online.
    const auto left50 = std::find_if(out.cbegin(), out.cend(), [](const QList<QVariant> &a) {
        return a.first().value<KvMqtt::Student>().uuid == sid(50);
    });
    QVERIFY(left50 != out.cend());
    QCOMPARE(left50->first().value<KvMqtt::Student>().classId, QStringLiteral("2"));
    // The roster keeps everyone.
    QCOMPARE(us->students().size(), 50);

    // The retained lock states name only who is still online. (The broker
    // keeps a QoS 2 message once it has passed it on.)
    const QJsonArray remaining{QJsonObject{{"mode", us->findOnlineStudent(sid(1)).locked ? 1 : 0}, {"studentid", "s01"}}};
    // The listener's messages needn't be cleared first: the earlier lists named all fifty
    // students, so one with s01 alone can only come from after the quits.
    QVERIFY(listener->waitForMessage(
        [&](const FakeTablet::Message &x) {
            return x.topic == lockTopic() && dataOf(x).value(QStringLiteral("list")).toArray() == remaining;
        },
        10000));
    auto late = rig.tablet(QStringLiteral("late-quit"));
    QVERIFY(late->subscribe(lockTopic(), 2));
    FakeTablet::Message m;
    // Any message will do, because the first one a new subscriber gets here is the stored one. It
    // replaces the lock state retained by the commands before.
    QVERIFY(late->waitForMessage([](const FakeTablet::Message &) { return true; }, 10000, &m));
    QVERIFY(m.retain);
    QCOMPARE(m.json().value(QStringLiteral("action")).toString(), QStringLiteral("part"));
    QCOMPARE(dataOf(m).value(QStringLiteral("list")).toArray(), remaining);
}

// "all" now means a single student, so the name stands without the suffix that the same action
// gets when fifty are online.
void TstUserSession::padEvaluateWithOneStudent()
{
    QSignalSpy shown(UserSession::instance(), &UserSession::padEvaluate);
    QVERIFY(pad(1)->publishEnvelope(cmdTopic(), QStringLiteral("evaluate"), QStringLiteral("all"), {{"evaluate", 2}}, 2));
    QTRY_VERIFY_WITH_TIMEOUT(!shown.isEmpty(), 10000);
    QCOMPARE(shown.first().first().toString(), QStringLiteral("Student s01"));
}

void TstUserSession::avatars_data()
{
    QTest::addColumn<QString>("uuid");
    QTest::newRow("a plain uuid") << "av-1";
    // Put after the cache folder as it is, this would name a file x.png one level above it.
    QTest::newRow("a uuid that climbs out") << "../x";
    QTest::newRow("a uuid with folders") << "a/b/../../../y";
}

// Head images are fetched from the address a tablet gives and land only in
// the image cache.
void TstUserSession::avatars()
{
    QFETCH(QString, uuid);
    UserSession *us = UserSession::instance();
    // Both sides of the later comparison are canonical, with links and ".." resolved. For a
    // directory that doesn't exist canonicalPath gives an empty string, so the cache has to be
    // there by now.
    const QString cache = QDir(PublicUtils::imageCacheDir(QStringLiteral("via"))).canonicalPath();
    QSignalSpy updated(us, &UserSession::userUpdate);
    auto t = rig.tablet(uuid, QStringLiteral("Avatar"), rig.gateway.url(QStringLiteral("/head/a.png")));
    QVERIFY(t);
    // The topic is the same for all rows and contains no uuid, since a slash in it would add topic
    // levels. The session has to take the uuid from the sender in the envelope.
    QVERIFY(t->publishEnvelope(QStringLiteral("/edu/scr/status/2/av"), QStringLiteral("status"), QStringLiteral("join"),
                               {{"classid", "2"}}, 1));
    // The join is handled first and the picture follows, so the wait is for an update whose avatar
    // is an absolute path, the sign of a downloaded file.
    QTRY_VERIFY_WITH_TIMEOUT(std::any_of(updated.cbegin(), updated.cend(),
                                         [&uuid](const QList<QVariant> &a) {
                                             const auto s = a.first().value<KvMqtt::Student>();
                                             return s.uuid == uuid && s.avatar.startsWith(QLatin1Char('/'));
                                         }),
                             10000);
    const QString avatar = us->findOnlineStudent(uuid).avatar;
    const QFileInfo file(avatar);
    QVERIFY2(file.exists(), qPrintable(avatar));
    // For a file, canonicalPath gives the directory it is really in. Equality therefore rules out
    // subfolders of the cache as well as places outside it.
    QCOMPARE(file.canonicalPath(), cache);
    QVERIFY(!QImage(avatar).isNull());
    // The student is in both lists, and the finished download has to update the roster entry as
    // well as the online one.
    QCOMPARE(us->findStudent(uuid).avatar, avatar);
    QVERIFY(!QFileInfo::exists(cache + QStringLiteral("/../x.png")));
    QVERIFY(!QFileInfo::exists(cache + QStringLiteral("/../../y.png")));
    QVERIFY(!QFileInfo::exists(cache + QStringLiteral("/../../../y.png")));
}

// The roster window keeps copies of the online list; a download must not be
// lost when such a copy outlives the change of the list.
void TstUserSession::avatarOfAStudentWhoseListWasCopied()
{
    UserSession *us = UserSession::instance();
    QSignalSpy in(us, &UserSession::userIn);
    QSignalSpy updated(us, &UserSession::userUpdate);
    auto slow = rig.tablet(QStringLiteral("slow-1"), QStringLiteral("Slow"), rig.gateway.url(QStringLiteral("/head/slow.png")));
    auto next = rig.tablet(QStringLiteral("next-1"), QStringLiteral("Next"));
    QVERIFY(slow && next);
    QVERIFY(slow->publishEnvelope(QStringLiteral("/edu/scr/status/2/slow"), QStringLiteral("status"),
                                  QStringLiteral("join"), {{"classid", "2"}}, 1));
    QTRY_VERIFY_WITH_TIMEOUT(!in.isEmpty(), 10000);
    {
        // The copy shares its data with the session's list until one of them changes. The join of
        // next-1 then makes the session's list detach, so a pointer or reference to the entry of
        // slow-1 taken when its download began would no longer lead into the list.
        const QList<KvMqtt::Student> held = us->onlineStudents();
        QVERIFY(next->publishEnvelope(QStringLiteral("/edu/scr/status/2/next"), QStringLiteral("status"),
                                      QStringLiteral("join"), {{"classid", "2"}}, 1));
        QTRY_COMPARE_WITH_TIMEOUT(in.count(), 2, 10000);
        // Confirms that the copy still shows the old state, so the session's list did change while
        // it was held.
        QVERIFY(held.size() < us->onlineStudents().size());
    }
    // The delayed picture has to reach the current online list, found through the student's uuid.
    QTRY_VERIFY_WITH_TIMEOUT(us->findOnlineStudent(QStringLiteral("slow-1")).avatar.startsWith(QLatin1Char('/')), 10000);
    QVERIFY(QFileInfo::exists(us->findOnlineStudent(QStringLiteral("slow-1")).avatar));
}

// A tablet whose head image never ends: its download is dropped, the student
// keeps the default picture, and the next join is handled as usual.
void TstUserSession::endlessAvatarLeavesTheRosterWorking()
{
    // Declared before the tablets, so the server is destroyed after them and is there for the
    // whole test.
    EndlessHttpServer endless;
    QVERIFY(endless.listen(rig.address));
    UserSession *us = UserSession::instance();
    QSignalSpy in(us, &UserSession::userIn);
    auto flood = rig.tablet(QStringLiteral("flood-1"), QStringLiteral("Flood"), endless.url(QStringLiteral("/a.png")));
    auto after = rig.tablet(QStringLiteral("after-1"), QStringLiteral("After"), rig.gateway.url(QStringLiteral("/head/a.png")));
    QVERIFY(flood && after);
    // Has to be registered before the join that sets off the download. It also demands the
    // warning: QtTest fails the test if no such message is logged.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^downloadAvatar: .*sent more than")));
    QVERIFY(flood->publishEnvelope(QStringLiteral("/edu/scr/status/2/flood"), QStringLiteral("status"),
                                   QStringLiteral("join"), {{"classid", "2"}}, 1));
    QTRY_VERIFY_WITH_TIMEOUT(!in.isEmpty(), 10000);
    // Bytes have to flow first. Before the download starts there are no open connections either,
    // and the next wait would pass without having shown anything.
    QTRY_VERIFY_WITH_TIMEOUT(endless.bodyBytesSent() > 0, 10000);
    QTRY_COMPARE_WITH_TIMEOUT(endless.openConnections(), 0, 20000); // dropped, the link closed
    QCOMPARE(us->findOnlineStudent(QStringLiteral("flood-1")).avatar, PublicUtils::defaultAvatar(QStringLiteral("flood-1")));

    QVERIFY(after->publishEnvelope(QStringLiteral("/edu/scr/status/2/after"), QStringLiteral("status"),
                                   QStringLiteral("join"), {{"classid", "2"}}, 1));
    // Two counts the join of flood-1 too, so exactly one more student has come in.
    QTRY_COMPARE_WITH_TIMEOUT(in.count(), 2, 10000);
    // A picture fetched for the next student shows that downloads still work after one has been
    // dropped, not just the handling of joins.
    QTRY_VERIFY_WITH_TIMEOUT(us->findOnlineStudent(QStringLiteral("after-1")).avatar.startsWith(QLatin1Char('/')), 10000);
    // Looked at once more at the end, so that a late leftover of the dropped download would be
    // noticed.
    QCOMPARE(us->findOnlineStudent(QStringLiteral("flood-1")).avatar, PublicUtils::defaultAvatar(QStringLiteral("flood-1")));
}

QTEST_MAIN(TstUserSession)
#include "tst_usersession.moc"
