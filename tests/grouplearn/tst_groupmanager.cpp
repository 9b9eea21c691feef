// The group-learning dialog in a lesson against a real broker, the gateway,
// the classroom service and 30 tablets: the start notice, the fixed groups,
// their registration, face-to-face grouping with its countdown, forced
// grouping, every way out, and the dialog deleted while it waits.
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTranslator>
#include <QtTest>

#include "ClassGroupModel.h"
#include "ClassSession.h"
#include "GroupListPopup.h"
#include "GroupLearnController.h"
#include "GroupManager.h"
#include "GroupSelecting.h"
#include "GroupStudentList.h"
#include "GroupTypeSelect.h"
#include "KvNetworkManager.h"
#include "LessonRig.h"
#include "ModalAnswerer.h"
#include "MqttSession.h"
#include "MyStackedWidget.h"
#include "NoGroupedStudentList.h"
#include "PublicUtils.h"
#include "SelectTipButton.h"
#include "SpinBox.h"
#include "StudentModel.h"
#include "TestSupport.h"
#include "UserSession.h"
#include "WidgetGrab.h"

namespace {
// Also the last segment of the command topics, so the client's notices and the tablets' picks are
// both addressed by it.
const QString kTeacher = QStringLiteral("t-group");
// Size of the roster. Counts of students online are one lower, 29, and the expected numbers of
// ungrouped students start from that.
const int kStudents = 30;
// Answered by the gateway; the two paths below belong to the classroom service, which has its own
// server and request log.
const QString kFixedPath = QStringLiteral("/gateway/edu/group/selByClassIds");
const QString kCreatePath = QStringLiteral("/classroom/v1/groupstudy/createtmp");
const QString kListPath = QStringLiteral("/classroom/v1/groupstudy/grouplist");

QString sid(int n) { return QStringLiteral("s%1").arg(n); }

// Any value that is neither an array nor an object comes out as an empty object, since toObject()
// returns one for it.
QByteArray json(const QJsonValue &value)
{
    return value.isArray() ? QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact)
                           : QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact);
}

// Members go in as objects with a uuid, the form the gateway uses, although the model later holds
// plain ids.
QJsonObject groupObject(const QString &classId, const QString &id, const QString &name, const QStringList &members)
{
    QJsonArray list;
    for (const QString &m : members)
        list.append(QJsonObject{{"uuid", m}});
    return {{"classId", classId}, {"groupId", id}, {"groupName", name}, {"eduGroupStuList", list}};
}

// Two classes with groups and one without, as the gateway answers.
QJsonArray fixedGroupsData()
{
    // One inner array for each class. The empty one makes no row in the model, so this answer
    // gives 2 rows. The name A&B+C%组 contains characters that a form field must escape;
    // registration() checks that it arrives whole.
    return QJsonArray{QJsonArray{groupObject("1", "g11", "星火组", {"s1", "s2"}),
                                 groupObject("1", "g12", "A&B+C%组", {"s3"})},
                      QJsonArray{},
                      QJsonArray{groupObject("2", "g21", "远航组", {"s16", "s17", "s18"})}};
}

// The code in the body stands beside the HTTP status, and the client has to look at both;
// fixedGroupAnswers() breaks them one at a time.
FakeHttpServer::Reply ok(const QJsonValue &data)
{
    return FakeHttpServer::Reply::json(json(QJsonObject{{"code", 200}, {"data", data}}));
}

// One (type, action) per notice on the group-study topics, in arrival order.
QStringList notices(const QList<FakeTablet::Message> &messages)
{
    // The topic has to match completely, teacher id included. Picks go to /edu/scr/cmd/ and the
    // teacher id with no type between, so they are not taken for notices. An ended grouping comes
    // out as "group/end".
    QStringList out;
    for (const auto &m : messages) {
        for (const char *type : {"group", "study", "groupstudy"}) {
            if (m.topic == QStringLiteral("/edu/scr/cmd/%1/%2").arg(QLatin1String(type), kTeacher)) {
                const QJsonObject o = m.json();
                out << o.value("type").toString() + "/" + o.value("action").toString();
            }
        }
    }
    return out;
}
} // namespace

// The broker, the servers, the lesson and the tablets last for the whole run, while the dialog,
// the spy, the answerer and the server routes are renewed for each test. A test may therefore
// overwrite a route or delete the dialog, but must leave the lesson running.
class TstGroupManager : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void startNoticeAndFixedGroupRequest();
    void fixedGroupAnswers_data();
    void fixedGroupAnswers();
    void offlineLessonOffersFaceToFaceOnly();
    void groupCount_data();
    void groupCount();
    void registration_data();
    void registration();
    void idReplacement_data();
    void idReplacement();
    void faceToFacePicks();
    void countdownLabelsAndQuestion();
    void countdownRunsOutReclockAndFinish();
    void memberPageFollowsItsGroup();
    void forcedGrouping();
    void groupPopupHeight_data();
    void groupPopupHeight();
    void ends_data();
    void ends();
    void deletedWhileCreateHeldBack();
    void answersAfterTheEnd_data();
    void answersAfterTheEnd();
    void deletedWhileQuestionOpen_data();
    void deletedWhileQuestionOpen();
    void platformLink_data();
    void platformLink();
    void screenshots();

private:
    void makeManager();
    void toFaceToFace(int groups);
    // Publishes a pick from the tablet of student and waits until the
    // client has handed it to its listeners (taken or not).
    bool pick(int student, const QJsonObject &data, const QString &source = QStringLiteral("pad"),
              const QString &topic = QString());
    QStringList members(int group) const;
    QList<FakeTablet::Message> retainedNotices(int topics);
    void waitForNotice(const QString &notice);

    LessonRig rig;
    QTranslator translator;
    QTemporaryDir loginDir;
    QTemporaryDir openerDir; // a fake xdg-open, first on PATH for the whole run
    // Position n - 1 holds student n, which pick() relies on.
    std::vector<std::unique_ptr<FakeTablet>> tablets;
    // Subscribed to all command topics, so its log holds the client's notices and also the picks
    // that tablets publish.
    std::unique_ptr<FakeTablet> listener;
    // Becomes null when a test deletes the dialog itself, so the delete in cleanup() then does
    // nothing.
    QPointer<GroupManager> manager;
    // Answers the modal questions, which would otherwise hold up the test. It is new for each
    // test, so its list of dialogs seen starts empty.
    ModalAnswerer *answerer = nullptr;
    // Float tips land here through the handler set in initTestCase().
    QStringList tips;
    // Records what the client's MQTT session delivers; pick() searches it for its own message.
    QSignalSpy *received = nullptr;
    // Counts on through the whole run, so no two picks share a tag and pick() cannot mistake an
    // earlier message for its own.
    int picks = 0;
};

void TstGroupManager::initTestCase()
{
    // Moves the standard paths to test locations, so the run does not write among the user's own
    // files.
    QStandardPaths::setTestModeEnabled(true);
    QVERIFY(translator.load(QStringLiteral(":/Translator/src/resources/Pelorin_zh_CN.qm")));
    // Installed before a widget is built, so that texts translated during construction come out in
    // Chinese, as the tests expect them.
    QCoreApplication::installTranslator(&translator);
    QVERIFY(loginDir.isValid());
    PublicUtils::setLoginIniPath(loginDir.filePath(QStringLiteral("login.ini")));
    // The handler captures this object; cleanupTestCase() takes it out again before the object
    // goes away.
    PublicUtils::setFloatTipsHandler([this](const QString &text, int, QWidget *) { tips << text; });
    // The desktop services keep the opener they found first.
    QVERIFY(openerDir.isValid());
    // The script writes the address it is given to a .tmp file and then renames it. A test that
    // sees opened.txt can therefore read it at once without finding half a line.
    QFile script(openerDir.filePath("xdg-open"));
    QVERIFY(script.open(QIODevice::WriteOnly));
    // The single arg() fills all places marked %1; the %s for printf is no such place and stays as
    // it is.
    script.write(QStringLiteral("#!/bin/sh\nprintf '%s\\n' \"$1\" > '%1.tmp'\nmv '%1.tmp' '%1'\n")
                     .arg(openerDir.filePath("opened.txt"))
                     .toUtf8());
    script.close();
    script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // Put in front so that this script is found before an installed one. The old PATH has to stay
    // behind it, because the script itself needs mv.
    qputenv("PATH", openerDir.path().toLocal8Bit() + ':' + qgetenv("PATH"));
    QString why;
    QVERIFY2(rig.start(&why), qPrintable(why));
    QStringList first, second;
    // Students 1 to 15 make up the first class and 16 to 30 the second; the join messages further
    // down use the same split.
    for (int n = 1; n <= kStudents; ++n)
        (n <= 15 ? first : second) << sid(n);
    rig.routeClasses({{QStringLiteral("1"), QStringLiteral("七年级一班"), 15, first},
                      {QStringLiteral("2"), QStringLiteral("七年级二班"), 15, second}});
    rig.routeClassroom(rig.classroom, QStringLiteral("guid-group"), QStringLiteral("127.0.0.1"));
    rig.setTeacher(kTeacher, QStringLiteral("group"));
    QVERIFY2(rig.beginLesson({QStringLiteral("1"), QStringLiteral("2")}, 2, &why), qPrintable(why));
    listener = rig.tablet(QStringLiteral("listener"));
    QVERIFY(listener && listener->subscribe(QStringLiteral("/edu/scr/cmd/#"), 2));
    // Student 30 stays away: he is in the roster but not in the lesson.
    for (int n = 1; n < kStudents; ++n) {
        auto t = rig.tablet(sid(n), QStringLiteral("学生%1").arg(n));
        QVERIFY(t);
        // The join is published on the status topic of the student's own class, and the wait below
        // sees its effect in onlineStudents().
        QVERIFY(t->publishEnvelope(QStringLiteral("/edu/scr/status/%1/%2").arg(n <= 15 ? 1 : 2).arg(sid(n)),
                                   QStringLiteral("status"), QStringLiteral("join"),
                                   {{"classid", n <= 15 ? "1" : "2"}}, 1));
        tablets.push_back(std::move(t));
    }
    // All 29 must be in before a test starts: 20 grouped students leave 9 ungrouped only if
    // everyone is online.
    QVERIFY(TestSupport::waitUntil(
        [] { return UserSession::instance()->onlineStudents().size() == kStudents - 1; }, 10000));
    // Long enough for replies held back by 300 ms to arrive, and short enough for a request
    // without an answer to fail well within the 5 seconds the tests wait.
    KvNetworkManager::instance()->setTransferTimeout(500);
    // The countdown advances by hand unless a test shortens it.
    GroupSelecting::setTickInterval(24 * 3600 * 1000);
}

void TstGroupManager::cleanupTestCase()
{
    PublicUtils::setFloatTipsHandler({});
    QString why;
    rig.endLesson(&why);
    tablets.clear();
}

// Tests overwrite routes with failing or late replies, so the good ones are set again here. The
// logs are emptied so that request and notice counts cover the current test alone.
void TstGroupManager::init()
{
    answerer = new ModalAnswerer(this);
    received = new QSignalSpy(MqttSession::instance(), &MqttSession::receiveMsg);
    tips.clear();
    rig.gateway.route("POST", kFixedPath, ok(fixedGroupsData()));
    rig.classroom.route("POST", kCreatePath, ok(QJsonObject{{"acty_guid", "acty-1"}}));
    rig.classroom.route("GET", kListPath, ok(QJsonArray{}));
    rig.gateway.clearLog();
    rig.classroom.clearLog();
    listener->clearMessages();
    // The interval is static and outlives the dialog; countdownRunsOutReclockAndFinish() leaves it
    // at 1 ms.
    GroupSelecting::setTickInterval(24 * 3600 * 1000);
}

void TstGroupManager::cleanup()
{
    // The dialog goes first, while the answerer is still there.
    delete manager.data();
    delete answerer;
    answerer = nullptr;
    delete received;
    received = nullptr;
    // One test sets the mode to 0 and another changes the chosen classes. Both live in a
    // singleton, and putting them back here works even when the test stopped at a failed check.
    ClassSession::instance()->mode = 2;
    ClassSession::instance()->chosenClassIds = QStringList{QStringLiteral("1"), QStringLiteral("2")};
    // Carries out pending deleteLater() calls now, so that no object of this test is still around
    // in the next one.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// As the toolbar starts a group study.
void TstGroupManager::makeManager()
{
    // In an online lesson the fixed-group request goes out from here and its answer comes later.
    // Tests that need those groups have to wait until the model has its 2 rows.
    manager = new GroupManager;
    manager->initPages();
    manager->reset();
    manager->startGroupLearn();
    manager->show();
}

// Uses the page's own controls, so groups must be at least 2; with fewer, a tip appears and the
// stack stays on page 0. A failed check in here leaves only this helper, and the calling test goes
// on.
void TstGroupManager::toFaceToFace(int groups)
{
    makeManager();
    GroupTypeSelect *type = manager->typePage();
    type->faceBtn->click();
    type->spinBox->lineEdit()->setText(QString::number(groups));
    type->startGroupBtn->click();
    QCOMPARE(manager->stackedWidget()->currentIndex(), 1);
}

// The student number chooses the tablet that sends, while the data names who is to be grouped; the
// two may differ. It must lie between 1 and 29. True means that the message was delivered, so a
// pick the client ignores also returns true.
bool TstGroupManager::pick(int student, const QJsonObject &data, const QString &source, const QString &topic)
{
    FakeTablet *t = tablets.at(student - 1).get();
    QJsonObject tagged = data;
    const QString tag = QStringLiteral("pick-%1").arg(++picks);
    tagged.insert("tag", tag);
    if (!t->publish(topic.isEmpty() ? QStringLiteral("/edu/scr/cmd/") + kTeacher : topic,
                    t->envelope(QStringLiteral("group"), QStringLiteral("select"), tagged, QStringLiteral("android"),
                                source),
                    2))
        return false;
    return TestSupport::waitUntil(
        [&] {
            // The second argument of the signal is the payload, where the tag sits. The const view
            // keeps the loop from detaching the spy's list.
            for (const auto &args : qAsConst(*received)) {
                if (args.at(1).toString().contains(tag))
                    return true;
            }
            return false;
        },
        5000);
}

// Finds a notice anywhere since the last clearMessages(). To wait for a second notice of the same
// kind, clear the listener first.
void TstGroupManager::waitForNotice(const QString &notice)
{
    QVERIFY(TestSupport::waitUntil([&] { return notices(listener->messages()).contains(notice); }));
}

// Counts groups from 1, like their names, and looks only at the first class, which is the only one
// in face-to-face grouping. A group that does not exist gives the same empty list as one without
// members.
QStringList TstGroupManager::members(int group) const
{
    const auto classes = GroupLearnController::instance()->classGroupModel()->groups();
    if (classes.isEmpty() || group < 1 || group > classes.first().groups.size())
        return {};
    return classes.first().groups.at(group - 1).studentIds;
}

// A tablet that subscribes late is sent what the broker has retained, as for a student who arrives
// in mid-lesson. After 3 seconds it returns whatever has come, so callers check the number and
// also the retain flag of each message.
QList<FakeTablet::Message> TstGroupManager::retainedNotices(int topics)
{
    auto late = rig.tablet(QStringLiteral("late-%1").arg(QRandomGenerator::global()->generate()));
    if (!late || !late->subscribe(QStringLiteral("/edu/scr/cmd/+/") + kTeacher, 2))
        return {};
    // Only the group-study topics: the lesson keeps other retained commands.
    QList<FakeTablet::Message> ours;
    TestSupport::waitUntil(
        [&] {
            // The tablet hands out its whole log each time, so the list is built anew on every
            // check; otherwise messages would be counted twice.
            ours.clear();
            for (const auto &m : late->messages()) {
                if (!notices({m}).isEmpty())
                    ours << m;
            }
            return ours.size() >= topics;
        },
        3000);
    return ours;
}

void TstGroupManager::startNoticeAndFixedGroupRequest()
{
    // The steps of makeManager() are written out because the spy has to be connected before
    // startGroupLearn() emits its signal.
    manager = new GroupManager;
    manager->initPages();
    QSignalSpy started(manager.data(), &GroupManager::sigGroupLearnStatusChanged);
    manager->reset();
    manager->startGroupLearn();
    QCOMPARE(started.count(), 1);
    QCOMPARE(started.first().first().toBool(), true);
    FakeTablet::Message start;
    QVERIFY(listener->waitForTopic(QStringLiteral("/edu/scr/cmd/groupstudy/") + kTeacher, 5000, &start));
    QCOMPARE(start.qos, 2);
    QCOMPARE(start.json().value("action").toString(), QStringLiteral("start"));
    QCOMPARE(dataOf(start).value("classroomid").toString(), ClassSession::instance()->courseGuid);
    // A subscriber that was already there gets the live copy without the retain flag, so a
    // retained start can only be shown with a later one.
    const auto retained = retainedNotices(1);
    QVERIFY(!retained.isEmpty());
    bool startRetained = false;
    for (const auto &m : retained)
        startRetained |= m.retain && m.topic.contains("/groupstudy/") && m.json().value("action") == "start";
    QVERIFY(startRetained);

    QVERIFY(rig.gateway.waitForRequests(1));
    const auto requests = rig.gateway.requestsTo(kFixedPath);
    QCOMPARE(requests.size(), 1);
    // The whole object is compared: class ids go as strings, in the order chosen, and no further
    // key is sent.
    QCOMPARE(QJsonDocument::fromJson(requests.first().body).object(),
             (QJsonObject{{"classIds", QJsonArray{"1", "2"}}}));
    QCOMPARE(requests.first().header("access_token"), UserSession::instance()->token.toUtf8());
    QCOMPARE(requests.first().header("device_type"), QByteArray("client"));
}

// page is an index in the type page's stack: 0 shows the fixed groups, 2 says that no class has
// any, and 1, used elsewhere, is face-to-face. A failed request stays on 0 and shows a tip.
void TstGroupManager::fixedGroupAnswers_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<int>("classes");
    QTest::addColumn<int>("page");
    QTest::addColumn<bool>("tip");
    QTest::newRow("two classes with groups, one without") << QByteArray("groups") << 2 << 0 << false;
    // Nothing but empty arrays is still a good answer, so it leads to page 2 without a tip.
    QTest::newRow("no class has groups") << QByteArray("none") << 0 << 2 << false;
    QTest::newRow("code 500") << QByteArray("code") << 0 << 0 << true;
    QTest::newRow("HTTP 500") << QByteArray("http") << 0 << 0 << true;
    QTest::newRow("not JSON") << QByteArray("text") << 0 << 0 << true;
    QTest::newRow("no answer") << QByteArray("silent") << 0 << 0 << true;
}

void TstGroupManager::fixedGroupAnswers()
{
    QFETCH(QByteArray, name);
    QFETCH(int, classes);
    QFETCH(int, page);
    QFETCH(bool, tip);
    FakeHttpServer::Reply reply = ok(fixedGroupsData());
    // Both 500 cases carry the full group data. A client that read the data before checking code
    // and status would fill the model and fail here.
    if (name == "none")
        reply = ok(QJsonArray{QJsonArray{}, QJsonArray{}});
    else if (name == "code")
        reply = FakeHttpServer::Reply::json(json(QJsonObject{{"code", 500}, {"data", fixedGroupsData()}}));
    else if (name == "http")
        reply = FakeHttpServer::Reply::json(json(QJsonObject{{"code", 200}, {"data", fixedGroupsData()}}), 500);
    else if (name == "text")
        reply = FakeHttpServer::Reply::text("<html>busy</html>");
    else if (name == "silent")
        reply.neverAnswer = true;
    rig.gateway.route("POST", kFixedPath, reply);
    makeManager();
    GroupTypeSelect *type = manager->typePage();
    const QString failed = QStringLiteral("获取固定分组失败");
    // Waits for whichever of the three outcomes comes first, so a wrong one shows up in the
    // comparisons below and not as a timeout.
    QVERIFY(TestSupport::waitUntil(
        [&] {
            return tips.contains(failed)
                   || GroupLearnController::instance()->classGroupModel()->rowCount() > 0
                   || type->stackedWidget->currentIndex() == 2;
        },
        5000));
    QCOMPARE(tips.contains(failed), tip);
    QCOMPARE(type->stackedWidget->currentIndex(), page);
    const auto model = GroupLearnController::instance()->classGroupModel()->groups();
    QCOMPARE(model.size(), classes);
    if (classes == 2) {
        // The gateway's groups carry only a class id, so the name has to come from the lesson's
        // own class list.
        QCOMPARE(model.at(0).className, QStringLiteral("七年级一班"));
        QCOMPARE(model.at(0).groups.at(1).groupName, QStringLiteral("A&B+C%组"));
        QCOMPARE(model.at(1).classId, QStringLiteral("2"));
        QCOMPARE(model.at(1).groups.first().studentIds, (QStringList{"s16", "s17", "s18"}));
    }
}

void TstGroupManager::offlineLessonOffersFaceToFaceOnly()
{
    // Only the type page reads the mode here: the lesson itself stays online.
    ClassSession::instance()->mode = 0;
    makeManager();
    GroupTypeSelect *type = manager->typePage();
    QCOMPARE(type->stackedWidget->currentIndex(), 1);
    QVERIFY(type->faceBtn->isChecked());
    QVERIFY(!type->fixedBtn->isEnabled());
    // Mode 1 is face-to-face and 0 is fixed groups; registration() expects the 0.
    QCOMPARE(GroupLearnController::instance()->groupMode(), 1);
    // The start notice has gone out, and no fixed-group request follows it.
    QVERIFY(listener->waitForTopic(QStringLiteral("/edu/scr/cmd/groupstudy/") + kTeacher));
    QCOMPARE(rig.gateway.requestsTo(kFixedPath).size(), 0);
}

// starts stands for both sides of the outcome: either the tip appears and page 0 stays, or there
// is no tip, page 1 opens and the model has as many groups as were typed.
void TstGroupManager::groupCount_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("starts");
    QTest::newRow("1") << QStringLiteral("1") << false;
    QTest::newRow("empty") << QString() << false;
    QTest::newRow("2") << QStringLiteral("2") << true;
    QTest::newRow("24") << QStringLiteral("24") << true;
}

void TstGroupManager::groupCount()
{
    QFETCH(QString, typed);
    QFETCH(bool, starts);
    makeManager();
    GroupTypeSelect *type = manager->typePage();
    type->faceBtn->click();
    // Goes through the line edit because an empty field cannot be produced with setValue().
    type->spinBox->lineEdit()->setText(typed);
    type->startGroupBtn->click();
    QCOMPARE(tips.contains(QStringLiteral("最少分为2组")), !starts);
    QCOMPARE(manager->stackedWidget()->currentIndex(), starts ? 1 : 0);
    if (starts)
        QCOMPARE(GroupLearnController::instance()->classGroupModel()->groups().first().groups.size(), typed.toInt());
}

// Registration takes two requests in turn: createtmp returns an acty_guid, and grouplist is then
// asked with it for the server's group ids. Each of the two is made to fail in four ways, which
// with the success row gives 9 rows.
void TstGroupManager::registration_data()
{
    QTest::addColumn<QString>("failAt");
    QTest::addColumn<QByteArray>("how");
    QTest::newRow("success") << QString() << QByteArray();
    for (const QString &path : {kCreatePath, kListPath}) {
        const QByteArray at = path == kCreatePath ? "createtmp " : "grouplist ";
        QTest::newRow(at + "HTTP 500") << path << QByteArray("http");
        QTest::newRow(at + "code 500") << path << QByteArray("code");
        QTest::newRow(at + "no answer") << path << QByteArray("silent");
        QTest::newRow(at + "without its data") << path << QByteArray("nodata");
    }
}

void TstGroupManager::registration()
{
    QFETCH(QString, failAt);
    QFETCH(QByteArray, how);
    // The server answers for class 1 alone and sends its ids as numbers. Class 2 is left out so
    // that the test can see what happens to a class without an entry.
    const QJsonArray list{QJsonObject{{"class_info", QJsonObject{{"classId", "1"}}},
                                      {"group_list", QJsonArray{QJsonObject{{"g_cloudid", "g11"}, {"id", 501}},
                                                                QJsonObject{{"g_cloudid", "g12"}, {"id", 502}}}}}};
    rig.classroom.route("GET", kListPath, ok(list));
    if (!failAt.isEmpty()) {
        FakeHttpServer::Reply reply = ok(QJsonObject{{"acty_guid", "acty-1"}});
        if (how == "http")
            reply.status = 500;
        else if (how == "code")
            reply = FakeHttpServer::Reply::json(json(QJsonObject{{"code", 500}, {"data", QJsonObject{}}}));
        else if (how == "silent")
            reply.neverAnswer = true;
        else
            reply = FakeHttpServer::Reply::json(json(QJsonObject{{"code", 200}}));
        rig.classroom.route(failAt == kCreatePath ? "POST" : "GET", failAt, reply);
    }
    makeManager();
    GroupTypeSelect *type = manager->typePage();
    QVERIFY(TestSupport::waitUntil([] { return GroupLearnController::instance()->classGroupModel()->rowCount() == 2; }));
    QSignalSpy distributed(type, &GroupTypeSelect::sigDistributeTheme);
    type->sendTopicalBtn->click();
    // Off while the requests run, so a second click cannot start another registration. It has to
    // come back on after failure as well as success, or the teacher could not try again.
    QVERIFY(!type->sendTopicalBtn->isEnabled());
    const QString failed = QStringLiteral("小组注册失败，请重试");
    QVERIFY(TestSupport::waitUntil([&] { return tips.contains(failed) || distributed.count() > 0; }, 5000));

    const auto creates = rig.classroom.requestsTo(kCreatePath);
    QCOMPARE(creates.size(), 1);
    const FakeHttpServer::Request &create = creates.first();
    QCOMPARE(create.formValue("uid"), kTeacher);
    QCOMPARE(create.formValue("courseguid"), ClassSession::instance()->courseGuid);
    QCOMPARE(create.formValue("actylocal"), QStringLiteral("2"));
    // All groups travel as JSON text inside one form field. An unescaped & would cut the field
    // short and a bare + would be read as a blank, so the name of the second group tests the
    // encoding.
    const QJsonArray groups = QJsonDocument::fromJson(create.formValue("groups").toUtf8()).array();
    QCOMPARE(groups.size(), 3);
    QCOMPARE(groups.at(1).toObject(),
             (QJsonObject{{"groupname", "A&B+C%组"}, {"groupcloudid", "g12"}, {"classid", "1"},
                          {"groupmember", QJsonArray{"s3"}}}));
    QCOMPARE(groups.at(2).toObject().value("classid").toString(), QStringLiteral("2"));

    // Without an acty_guid there is nothing to ask grouplist about, so a failed first step must
    // end the chain: no second request.
    const bool createFailed = failAt == kCreatePath;
    QCOMPARE(rig.classroom.requestsTo(kListPath).size(), createFailed ? 0 : 1);
    if (!createFailed)
        QCOMPARE(rig.classroom.requestsTo(kListPath).first().queryValue("actyguid"), QStringLiteral("acty-1"));
    QCOMPARE(tips.contains(failed), !failAt.isEmpty());
    QCOMPARE(distributed.count(), failAt.isEmpty() ? 1 : 0);
    QVERIFY(type->sendTopicalBtn->isEnabled());
    if (failAt.isEmpty()) {
        const auto model = GroupLearnController::instance()->classGroupModel()->groups();
        // The numbers 501 and 502 replace g11 and g12 as text. Class 2 had no entry in the answer
        // and keeps g21.
        QCOMPARE(model.at(0).groups.at(0).groupId, QStringLiteral("501"));
        QCOMPARE(model.at(0).groups.at(1).groupId, QStringLiteral("502"));
        QCOMPARE(model.at(1).groups.at(0).groupId, QStringLiteral("g21"));
        QCOMPARE(GroupLearnController::instance()->actyGuid(), QStringLiteral("acty-1"));
        QCOMPARE(GroupLearnController::instance()->groupMode(), 0);
        // After registration the dialog is only hidden and the study goes on, so no end notice may
        // be sent.
        QVERIFY(manager->isHidden());
        QVERIFY(notices(listener->messages()).filter("/end").isEmpty());
    } else {
        QVERIFY(manager->isVisible());
    }
}

// Each row is the data part of a grouplist answer, passed straight to slotDistributeTheme(). ids
// lists the two groups of class 1 and then the one of class 2.
void TstGroupManager::idReplacement_data()
{
    QTest::addColumn<QJsonArray>("answer");
    QTest::addColumn<QStringList>("ids");
    const QJsonObject class1{{"classId", "1"}};
    // An undefined info leaves the key out altogether, which is a different case from an empty
    // object under it.
    const auto entry = [](const QJsonValue &info, const QJsonArray &list) {
        QJsonObject o{{"group_list", list}};
        if (!info.isUndefined())
            o.insert("class_info", info);
        return o;
    };
    const QJsonArray both{QJsonObject{{"g_cloudid", "g11"}, {"id", 7}}, QJsonObject{{"g_cloudid", "g12"}, {"id", 8}}};
    QTest::newRow("both groups") << QJsonArray{entry(class1, both)} << QStringList{"7", "8", "g21"};
    // Without a class id the entry belongs to no class, so its groups are passed over even though
    // their g_cloudid values would match.
    QTest::newRow("class_info missing") << QJsonArray{entry(QJsonValue(QJsonValue::Undefined), both)}
                                        << QStringList{"g11", "g12", "g21"};
    QTest::newRow("class_info empty") << QJsonArray{entry(QJsonObject{}, both)} << QStringList{"g11", "g12", "g21"};
    QTest::newRow("unmatched g_cloudid")
        << QJsonArray{entry(class1, {QJsonObject{{"g_cloudid", "g99"}, {"id", 9}}})} << QStringList{"g11", "g12", "g21"};
    QTest::newRow("id no number") << QJsonArray{entry(class1, {QJsonObject{{"g_cloudid", "g12"}, {"id", "x"}}})}
                                  << QStringList{"g11", "0", "g21"};
    // A server id equal to another group's cloud id renames nothing twice.
    QTest::newRow("server id equals a cloud id")
        << QJsonArray{entry(class1, {QJsonObject{{"g_cloudid", "g11"}, {"id", 12}},
                                     QJsonObject{{"g_cloudid", "12"}, {"id", 13}}})}
        << QStringList{"12", "g12", "g21"};
    // The class id comes as a JSON number here and must still match the text "2" in the model.
    QTest::newRow("second class by number")
        << QJsonArray{entry(QJsonObject{{"classId", 2}}, {QJsonObject{{"g_cloudid", "g21"}, {"id", 31}}})}
        << QStringList{"g11", "g12", "31"};
}

void TstGroupManager::idReplacement()
{
    QFETCH(QJsonArray, answer);
    QFETCH(QStringList, ids);
    makeManager();
    QVERIFY(TestSupport::waitUntil([] { return GroupLearnController::instance()->classGroupModel()->rowCount() == 2; }));
    manager->slotDistributeTheme(answer);
    QStringList got;
    for (const auto &cls : GroupLearnController::instance()->classGroupModel()->groups())
        for (const auto &g : cls.groups)
            got << g.groupId;
    QCOMPARE(got, ids);
    // The dialog gives way to the next step in every row, even where no id was replaced.
    QVERIFY(manager->isHidden());
}

void TstGroupManager::faceToFacePicks()
{
    // A stray pick before any run changes nothing.
    makeManager();
    QVERIFY(TestSupport::waitUntil([] { return GroupLearnController::instance()->classGroupModel()->rowCount() == 2; }));
    QVERIFY(pick(1, {{"studentid", "s1"}, {"groupid", "2"}}));
    QVERIFY(pick(1, {{"studentid", "s2"}, {"groupid", "1"}}));
    QCOMPARE(GroupLearnController::instance()->classGroupModel()->groups().at(0).groups.at(0).studentIds,
             (QStringList{"s1", "s2"}));
    // toFaceToFace() overwrites the pointer. Without this delete the first dialog would live on
    // and go on receiving picks.
    delete manager.data();
    listener->clearMessages();

    toFaceToFace(5);
    FakeTablet::Message start;
    QVERIFY(listener->waitForMessage(
        [](const FakeTablet::Message &m) {
            return m.topic == "/edu/scr/cmd/group/" + kTeacher && m.json().value("action") == "start";
        },
        5000, &start));
    // maxnum is the number of groups and goes out as a JSON number; the text "5" would not compare
    // equal.
    QCOMPARE(dataOf(start).value("maxnum"), QJsonValue(5));
    QCOMPARE(dataOf(start).value("classroomid").toString(), ClassSession::instance()->courseGuid);
    QCOMPARE(members(5), QStringList());
    // The empty list above would also come back if there were no group 5; the name shows that it
    // exists.
    QCOMPARE(GroupLearnController::instance()->classGroupModel()->groups().first().groups.at(4).groupName,
             QStringLiteral("5组"));

    // Every tablet picks group (n mod 5) + 1; students 1 to 5 then move on.
    for (int n = 1; n < kStudents; ++n)
        QVERIFY(pick(n, {{"studentid", sid(n)}, {"groupid", QString::number(n % 5 + 1)}}));
    // 29 picks must give 29 memberships. A lower sum means a lost pick, a higher one a student in
    // two groups.
    int total = 0;
    for (int g = 1; g <= 5; ++g)
        total += members(g).size();
    QCOMPARE(total, kStudents - 1);
    // Before these picks s1 is in group 2, s2 in 3, s3 in 4, s4 in 5, s6 in 2 and s7 in 3. Each
    // pick waits for its delivery, so the checks below see the state after the last one.
    QVERIFY(pick(1, {{"studentid", sid(1)}, {"groupid", "5"}}));                 // moves from 2 to 5
    QVERIFY(pick(2, {{"studentid", sid(2)}, {"groupid", "9"}}));                 // unknown: leaves group 3
    QVERIFY(pick(3, {{"studentid", sid(3)}, {"groupid", "1"}}, "pc"));           // the teacher's own
    QVERIFY(pick(4, {{"studentid", sid(4)}, {"groupid", "1"}}, "pad",
                 "/edu/scr/cmd/barrage/" + kTeacher));                           // not the pick topic
    QVERIFY(pick(6, {{"studentid", ""}, {"groupid", "1"}}));                     // nobody
    // The group id has to be text. A number counts as a group that does not exist, so s7 leaves
    // group 3 and joins none.
    QVERIFY(pick(7, {{"studentid", sid(7)}, {"groupid", 3}}));                   // a number: group 0
    QVERIFY(members(5).contains(sid(1)));
    QVERIFY(!members(2).contains(sid(1)));
    for (int g = 1; g <= 5; ++g) {
        QVERIFY(!members(g).contains(sid(2)));
        QVERIFY(!members(g).contains(sid(7)));
        QVERIFY(!members(g).contains(QString()));
    }
    // Both are still where the first round put them, 3 % 5 + 1 = 4 and 4 % 5 + 1 = 5: their later
    // messages were delivered but not taken.
    QVERIFY(members(4).contains(sid(3)));
    QVERIFY(members(5).contains(sid(4)));

    manager->groupingPage()->finishGroupBtn->click();
    FakeTablet::Message end;
    QVERIFY(listener->waitForMessage(
        [](const FakeTablet::Message &m) {
            return m.topic == "/edu/scr/cmd/group/" + kTeacher && m.json().value("action") == "end";
        },
        5000, &end));
    QCOMPARE(end.qos, 2);
    // model tells how the grouping came to its end: 1 when the teacher ends it, 0 when the
    // countdown ran out, 2 after ungrouped students were assigned.
    QCOMPARE(dataOf(end).value("model"), QJsonValue(1));
    const QJsonArray result = dataOf(end).value("result").toArray();
    // result is ordered by group, with one array for each, so position 4 is group 5. Members are
    // compared in order as well.
    QCOMPARE(result.size(), 5);
    QJsonArray fifth;
    for (const QString &id : members(5))
        fifth.append(QJsonObject{{"studentid", id}});
    QCOMPARE(result.at(4).toArray(), fifth);
    // s2 and s7 are online and in no group; student 30 is not in the lesson.
    GroupSelecting *page = manager->groupingPage();
    QVERIFY(!page->noGroupedWgt->isHidden());
    QCOMPARE(page->numLabel->text(), QStringLiteral("2"));
    QCOMPARE(page->stackedWidget->currentIndex(), 1);
    // The title no longer says the students are choosing, and no countdown stands still.
    QCOMPARE(page->findChild<QLabel *>(QStringLiteral("titleLabel"))->text(), QStringLiteral("分组完成"));
    QVERIFY(page->remainTimeLabel->isHidden());
    // The picture is only for looking at; no check depends on it.
    if (qEnvironmentVariableIsSet("PELORIN_GRAB_DIR"))
        manager->grab().save(qEnvironmentVariable("PELORIN_GRAB_DIR") + QStringLiteral("/group-finished.png"));

    // After "完成分组" a pick changes no group.
    const QStringList before = members(1);
    QVERIFY(pick(8, {{"studentid", sid(8)}, {"groupid", "1"}}));
    QCOMPARE(members(1), before);
}

void TstGroupManager::countdownLabelsAndQuestion()
{
    toFaceToFace(3);
    GroupSelecting *page = manager->groupingPage();
    // The timer interval is a whole day here, so the label moves only through the direct calls of
    // slotTimeOut().
    QCOMPARE(page->remainTimeLabel->text(), QStringLiteral("02:00"));
    QCOMPARE(page->findChild<QLabel *>(QStringLiteral("titleLabel"))->text(), QStringLiteral("学生选组中"));
    QVERIFY(!page->remainTimeLabel->isHidden());
    page->slotTimeOut();
    QCOMPARE(page->remainTimeLabel->text(), QStringLiteral("01:59"));
    // Starts at 1 because one tick has been made already: 1 + 119 = 120 ticks bring 02:00 down to
    // 00:00.
    for (int i = 1; i < 120; ++i)
        page->slotTimeOut();
    QCOMPARE(page->remainTimeLabel->text(), QStringLiteral("00:00"));
    // Zero stays on show for one more tick with the timer still running; reaching it does not yet
    // open the question.
    QVERIFY(answerer->seen.isEmpty());
    QVERIFY(page->countdown()->isActive());
    // The 121st tick asks; "完成分组" there finishes with model 0.
    answerer->setAnswer([](QDialog *d) { d->reject(); });
    // This call returns only once the question has been answered, so the answer has to be set
    // beforehand.
    page->slotTimeOut();
    QCOMPARE(answerer->seen, QStringList{"AskDlg"});
    QVERIFY(!page->countdown()->isActive());
    FakeTablet::Message end;
    QVERIFY(listener->waitForMessage(
        [](const FakeTablet::Message &m) {
            return m.topic == "/edu/scr/cmd/group/" + kTeacher && m.json().value("action") == "end";
        },
        5000, &end));
    QCOMPARE(dataOf(end).value("model"), QJsonValue(0));
}

void TstGroupManager::countdownRunsOutReclockAndFinish()
{
    // A countdown of milliseconds: the question comes by itself.
    GroupSelecting::setTickInterval(1);
    toFaceToFace(4);
    GroupSelecting *page = manager->groupingPage();
    // The first question starts the countdown again and the second ends the grouping, so the test
    // goes through two full countdowns of 121 ticks each.
    int asked = 0;
    answerer->setAnswer([&](QDialog *d) {
        if (++asked == 1)
            d->accept(); // "重新计时"
        else
            d->reject(); // "完成分组"
    });
    QVERIFY(TestSupport::waitUntil([&] { return asked == 2; }, 60000)); // two countdowns; a hang guard only
    // asked turns 2 inside the answer, before the dialog has acted on it, so the end notice needs
    // a wait of its own.
    QVERIFY(TestSupport::waitUntil([&] { return notices(listener->messages()).endsWith("group/end"); }));
    const QStringList seen = notices(listener->messages());
    // A restart announces itself with another start notice, which the tablets need to begin
    // choosing again.
    QCOMPARE(seen.count("group/start"), 2);
    QVERIFY(seen.endsWith("group/end"));
    QCOMPARE(page->stackedWidget->currentIndex(), 1);
    // "重新计时" emptied the groups.
    for (int g = 1; g <= 4; ++g)
        QCOMPARE(members(g), QStringList());
    // This topic carries the starts as well; the last message is the end, as the checks above have
    // shown.
    const auto ends = listener->messagesOn("/edu/scr/cmd/group/" + kTeacher);
    QCOMPARE(dataOf(ends.last()).value("model"), QJsonValue(0));
}

void TstGroupManager::memberPageFollowsItsGroup()
{
    toFaceToFace(3);
    auto *stack = manager->stackedWidget();
    // The empty class id is that of the face-to-face class; the second argument is the group id,
    // which here equals its number.
    emit manager->groupingPage()->sigShowGroupInfo(QString(), QStringLiteral("2"));
    // The dialog's stack holds the type page at 0, the grouping page at 1, the members at 2 and
    // the ungrouped students at 3.
    QCOMPARE(stack->currentIndex(), 2);
    GroupStudentList *members = manager->memberPage();
    QCOMPARE(members->stackedWidget_4->currentIndex(), 1); // nobody yet
    QVERIFY(pick(5, {{"studentid", sid(5)}, {"groupid", "2"}}));
    QCOMPARE(members->stackedWidget_4->currentIndex(), 0);
    QCOMPARE(members->studentModel()->allStudents().first().uuid, sid(5));
    // The pick carried nothing but the id, so the name has to be looked up in the session's
    // roster.
    QCOMPARE(members->studentModel()->allStudents().first().name, UserSession::instance()->findStudent(sid(5)).name);
    // Another group's pick leaves the page as it is.
    QVERIFY(pick(6, {{"studentid", sid(6)}, {"groupid", "3"}}));
    // Shows that the pick took effect, so the unchanged page below is no accident. this-> is
    // needed because the local pointer hides the method of the same name.
    QVERIFY(this->members(3).contains(sid(6)));
    QCOMPARE(members->studentModel()->allCount(), 1);
    members->goBackBtn->click();
    QCOMPARE(stack->currentIndex(), 1);
}

void TstGroupManager::forcedGrouping()
{
    toFaceToFace(3);
    for (int n = 1; n <= 20; ++n)
        QVERIFY(pick(n, {{"studentid", sid(n)}, {"groupid", QString::number(n % 3 + 1)}}));
    // Group 1 gets the six multiples of 3 up to 18, groups 2 and 3 get seven each. The six in
    // group 1 count again at the end of the test.
    QCOMPARE(members(1).size() + members(2).size() + members(3).size(), 20);
    GroupSelecting *page = manager->groupingPage();
    page->finishGroupBtn->click();
    // 29 students online less the 20 who picked.
    QCOMPARE(page->numLabel->text(), QStringLiteral("9"));
    page->noGroupedBtn->click();
    QCOMPARE(manager->stackedWidget()->currentIndex(), 3);
    NoGroupedStudentList *ungrouped = manager->ungroupedPage();
    QCOMPARE(ungrouped->studentModel()->allCount(), 9);
    QVERIFY(!ungrouped->okBtn->isEnabled());
    QCOMPARE(ungrouped->groupPopup()->names(), (QStringList{"1组", "2组", "3组"}));

    // Three students into group 3.
    listener->clearMessages();
    // Works on a copy, so that ticking students in the model does not disturb the loop or the
    // later check.
    QList<KvMqtt::Student> chosen = ungrouped->studentModel()->allStudents().mid(0, 3);
    for (const auto &s : chosen) {
        KvMqtt::Student ticked = s;
        ticked.checked = true;
        ungrouped->studentModel()->updateStudent(ticked);
    }
    // The index counts from 0 while the names count from 1, so 2 belongs to 3组.
    emit ungrouped->groupPopup()->sigItemClicked(2, QStringLiteral("3组"));
    QCOMPARE(ungrouped->selectGroupNameLabel->text(), QStringLiteral("3组"));
    QVERIFY(ungrouped->okBtn->isEnabled());
    ungrouped->okBtn->click();
    FakeTablet::Message end;
    // The condition asks for model 2 because finishing has already sent an end with another model,
    // which may still come in after the log was cleared.
    QVERIFY(listener->waitForMessage(
        [](const FakeTablet::Message &m) {
            return m.topic == "/edu/scr/cmd/group/" + kTeacher && dataOf(m).value("model") == 2;
        },
        5000, &end));
    const QJsonArray third = dataOf(end).value("result").toArray().at(2).toArray();
    for (const auto &s : chosen)
        QVERIFY(third.contains(QJsonObject{{"studentid", s.uuid}}));
    // 9 less the 3 just placed. As some are left, the page stays open for the next choice.
    QCOMPARE(page->numLabel->text(), QStringLiteral("6"));
    QCOMPARE(manager->stackedWidget()->currentIndex(), 3);

    // The rest, with no group chosen, go into "1组"; the page goes back.
    ungrouped->reset();
    ungrouped->studentModel()->setAllChecked(true);
    emit ungrouped->groupPopup()->sigItemClicked(0, QStringLiteral("1组"));
    ungrouped->okBtn->click();
    // Six from the first round of picks and the six who were left over.
    QCOMPARE(members(1).size(), 6 + 6);
    // With nobody left to place, the page closes by itself and the hint on the grouping page
    // disappears.
    QCOMPARE(manager->stackedWidget()->currentIndex(), 1);
    QVERIFY(page->noGroupedWgt->isHidden());
}

// A name takes 35 pixels, with 10 above and 10 below the list: 3 names give 125 and 4 give 160.
// From five on the height stays at 160 and the list scrolls.
void TstGroupManager::groupPopupHeight_data()
{
    QTest::addColumn<int>("names");
    QTest::addColumn<int>("height");
    QTest::newRow("three") << 3 << 10 + 35 * 3 + 10;
    QTest::newRow("four") << 4 << 10 + 35 * 4 + 10;
    QTest::newRow("five scroll") << 5 << 160;
    QTest::newRow("twenty-four") << 24 << 160;
}

void TstGroupManager::groupPopupHeight()
{
    QFETCH(int, names);
    QFETCH(int, height);
    // Declared before the popup, its child, so that the popup is destroyed first; in the other
    // order the parent would try to delete an object on the stack.
    QWidget page;
    GroupListPopup popup(&page);
    QCOMPARE(int(popup.windowFlags()), 0x40000809);
    QStringList list;
    for (int i = 1; i <= names; ++i)
        list << QStringLiteral("%1组").arg(i);
    popup.setNames(list);
    popup.setNames(list); // a second call keeps the one model
    QCOMPARE(popup.size(), QSize(176, height));
}

// Five places to end from, each with both answers to the question, make 10 rows.
void TstGroupManager::ends_data()
{
    QTest::addColumn<QString>("where");
    QTest::addColumn<bool>("accept");
    for (const char *where : {"type page close", "grouping page", "member page", "ungrouped page", "window close"}) {
        QTest::newRow(QByteArray(where) + " accepted") << QString::fromLatin1(where) << true;
        QTest::newRow(QByteArray(where) + " declined") << QString::fromLatin1(where) << false;
    }
}

void TstGroupManager::ends()
{
    QFETCH(QString, where);
    QFETCH(bool, accept);
    if (where == "type page close") {
        makeManager();
    } else {
        toFaceToFace(3);
        QVERIFY(pick(1, {{"studentid", sid(1)}, {"groupid", "1"}}));
        QVERIFY(members(1).contains(sid(1)));
        waitForNotice("group/start");
        if (where == "member page")
            emit manager->groupingPage()->sigShowGroupInfo(QString(), QStringLiteral("1"));
        if (where == "ungrouped page") {
            manager->groupingPage()->finishGroupBtn->click();
            manager->groupingPage()->noGroupedBtn->click();
            waitForNotice("group/end");
        }
    }
    // All the earlier notices must have arrived before the log is cleared, or a late start would
    // turn up among the ends checked below.
    waitForNotice("groupstudy/start");
    const int pageBefore = manager->stackedWidget()->currentIndex();
    listener->clearMessages();
    QSignalSpy status(manager.data(), &GroupManager::sigGroupLearnStatusChanged);
    answerer->setAnswer([accept](QDialog *d) { accept ? d->accept() : d->reject(); });
    // In these two cases the test stands on the grouping page with the countdown running, so
    // declining must leave it running and accepting must stop it.
    const bool counting = where == "grouping page" || where == "window close";

    if (where == "type page close")
        manager->typePage()->closeBtn->click();
    else if (where == "window close")
        manager->close();
    else
        manager->endGroupLearn(true);
    QVERIFY(TestSupport::waitUntil([&] { return answerer->seen.size() == 1; }));
    QCOMPARE(answerer->seen, QStringList{"AskDlg"});

    if (!accept) {
        QVERIFY(manager->isVisible());
        QCOMPARE(manager->stackedWidget()->currentIndex(), pageBefore);
        if (counting)
            QVERIFY(manager->groupingPage()->countdown()->isActive());
        // A tablet's message that passed the broker after the answer.
        QVERIFY(pick(2, {{"studentid", sid(2)}, {"groupid", "2"}}));
        // Serves as an end mark: once this later pick has reached the listener, a notice sent when
        // the question was declined would be there too.
        QVERIFY(listener->waitForMessage([](const FakeTablet::Message &m) { return m.topic == "/edu/scr/cmd/" + kTeacher; }));
        QCOMPARE(notices(listener->messages()), QStringList());
        QCOMPARE(status.count(), 0);
        return;
    }
    waitForNotice("groupstudy/end");
    QVERIFY(!manager->isVisible());
    if (counting)
        QVERIFY(!manager->groupingPage()->countdown()->isActive());
    QCOMPARE(status.count(), 1);
    QCOMPARE(status.first().first().toBool(), false);
    const auto messages = listener->messages();
    // All three ends go out in this order from every page, even from the type page, where no
    // grouping had been started.
    QCOMPARE(notices(messages), (QStringList{"group/end", "study/end", "groupstudy/end"}));
    for (const auto &m : messages)
        QCOMPARE(m.qos, 2);
    QCOMPARE(dataOf(messages.first()).value("model"), QJsonValue(1));
    // s1 had picked group 1 in four of the five places, yet the result is empty: ending the whole
    // study reports no groups.
    QCOMPARE(dataOf(messages.first()).value("result"), QJsonValue(QJsonArray()));
    // 0 only for the row that never left the type page; the others had gone on to face-to-face.
    QCOMPARE(dataOf(messages.at(1)).value("groupmode"), QJsonValue(counting || where != "type page close" ? 1 : 0));
    int retainedEnds = 0;
    // The broker keeps one retained message for a topic, so each end replaces its start. Otherwise
    // a tablet that joins later would enter a study that is over.
    for (const auto &m : retainedNotices(3))
        retainedEnds += m.retain && m.json().value("action") == "end";
    QCOMPARE(retainedEnds, 3);
    QCOMPARE(GroupLearnController::instance()->classGroupModel()->rowCount(), 0);
}

void TstGroupManager::deletedWhileCreateHeldBack()
{
    FakeHttpServer::Reply late = ok(QJsonObject{{"acty_guid", "acty-late"}});
    // 300 ms is below the transfer timeout of 500 ms, so the reply really arrives. Closing the
    // connection after it gives the test something to watch for.
    late.delayMs = 300;
    late.close = true;
    rig.classroom.route("POST", kCreatePath, late);
    makeManager();
    QVERIFY(TestSupport::waitUntil([] { return GroupLearnController::instance()->classGroupModel()->rowCount() == 2; }));
    manager->typePage()->sendTopicalBtn->click();
    QVERIFY(TestSupport::waitUntil([&] { return rig.classroom.requestsTo(kCreatePath).size() == 1; }));
    // Taken while the request is still open, so a lower number later means that the late reply has
    // been sent.
    const int open = rig.classroom.currentConnections();
    delete manager.data();
    // The answer arrives for a dialog that is gone (its connection closes
    // after it); a request sent after it is answered after it.
    QVERIFY(TestSupport::waitUntil([&] { return rig.classroom.currentConnections() < open; }, 5000));
    bool probed = false;
    KvNetworkManager::instance()->httpGet(rig.classroom.url(), QStringLiteral("/probe"), QString(), QJsonObject(),
                                          [&](const HttpResult &) { probed = true; });
    QVERIFY(TestSupport::waitUntil([&] { return probed; }));
    // A handler that still ran would have gone on to grouplist or shown a tip; neither may happen
    // once the dialog is gone.
    QCOMPARE(rig.classroom.requestsTo(kListPath).size(), 0);
    QVERIFY(tips.isEmpty());
}

void TstGroupManager::answersAfterTheEnd_data()
{
    QTest::addColumn<bool>("fixedGroups");
    QTest::newRow("fixed groups") << true;
    QTest::newRow("createtmp") << false;
}

// Answers held back until the teacher has ended the study change nothing.
void TstGroupManager::answersAfterTheEnd()
{
    // Here the dialog object lives on, so it is the end of the study, and not a deletion, that has
    // to make the late answer void.
    QFETCH(bool, fixedGroups);
    FakeHttpServer::Reply late = fixedGroups ? ok(fixedGroupsData()) : ok(QJsonObject{{"acty_guid", "acty-late"}});
    late.delayMs = 300;
    late.close = true;
    FakeHttpServer &server = fixedGroups ? rig.gateway : rig.classroom;
    const QString path = fixedGroups ? kFixedPath : kCreatePath;
    server.route("POST", path, late);
    makeManager();
    if (!fixedGroups) {
        // Filled by hand so that there is a group to register without waiting for the fixed-group
        // answer.
        GroupLearn::ClassGroupInfo cls;
        cls.classId = QStringLiteral("1");
        cls.groups << GroupLearn::GroupInfo{QStringLiteral("g11"), QStringLiteral("星火组"), {sid(1)}};
        GroupLearnController::instance()->classGroupModel()->setGroups({cls});
        manager->typePage()->sendTopicalBtn->click();
    }
    // The request must have reached the server before the study ends, or there would be no late
    // answer to test.
    QVERIFY(TestSupport::waitUntil([&] { return server.requestsTo(path).size() == 1; }));
    const int open = server.currentConnections();
    answerer->setAnswer([](QDialog *d) { d->accept(); });
    manager->typePage()->closeBtn->click();
    waitForNotice("groupstudy/end");
    QVERIFY(TestSupport::waitUntil([&] { return server.currentConnections() < open; }, 5000));
    bool probed = false;
    KvNetworkManager::instance()->httpGet(server.url(), QStringLiteral("/probe"), QString(), QJsonObject(),
                                          [&](const HttpResult &) { probed = true; });
    QVERIFY(TestSupport::waitUntil([&] { return probed; }));
    // A late list of groups would refill the model, and a late createtmp answer would set the guid
    // or send a grouplist request. The checks cover both, whichever row is running.
    QCOMPARE(GroupLearnController::instance()->classGroupModel()->rowCount(), 0);
    QCOMPARE(GroupLearnController::instance()->actyGuid(), QString());
    QCOMPARE(rig.classroom.requestsTo(kListPath).size(), 0);
}

void TstGroupManager::deletedWhileQuestionOpen_data()
{
    QTest::addColumn<bool>("atZero");
    QTest::newRow("end question") << false;
    QTest::newRow("question at zero") << true;
}

void TstGroupManager::deletedWhileQuestionOpen()
{
    // Both ways open a question that runs its own event loop inside a method of the dialog. When
    // that returns the dialog no longer exists, so the method must not touch its members any more.
    QFETCH(bool, atZero);
    toFaceToFace(3);
    // A guarded copy for the callback; it turns null with the dialog and is checked at the end.
    QPointer<GroupManager> dialog = manager;
    // The lesson ends while the question is open: the toolbar deletes the dialog.
    answerer->setAnswer([dialog](QDialog *) { delete dialog.data(); });
    // Exactly 121 calls: 120 count down to zero and the last one opens the question. One more
    // would go through a manager that is null by then.
    if (atZero) {
        for (int i = 0; i < 121; ++i)
            manager->groupingPage()->slotTimeOut();
    } else {
        manager->endGroupLearn(true);
    }
    QVERIFY(!dialog);
    QCOMPARE(answerer->seen.size(), 1);
}

// A single class leads straight to its own group list, several lead to the list of classes. %1
// takes the token.
void TstGroupManager::platformLink_data()
{
    QTest::addColumn<QStringList>("classes");
    QTest::addColumn<QString>("expected");
    QTest::newRow("one class") << QStringList{"1"} << QStringLiteral("/educloud/#/group/groupingList?classId=1&key=%1");
    QTest::newRow("two classes") << QStringList{"1", "2"} << QStringLiteral("/educloud/#/group/theclasslist?key=%1");
}

void TstGroupManager::platformLink()
{
    QFETCH(QStringList, classes);
    QFETCH(QString, expected);
    const QString record = openerDir.filePath("opened.txt");
    // A record left by the row before would end the wait at once and be checked in place of the
    // new address.
    QFile::remove(record);

    ClassSession::instance()->chosenClassIds = classes;
    // The link is on page 2, which appears only when no class has groups.
    rig.gateway.route("POST", kFixedPath, ok(QJsonArray{}));
    makeManager();
    GroupTypeSelect *type = manager->typePage();
    QVERIFY(TestSupport::waitUntil([&] { return type->stackedWidget->currentIndex() == 2; }));
    QTest::mouseClick(type->noGroupBtnTipLabel, Qt::LeftButton);
    QVERIFY(TestSupport::waitUntil([&] { return QFile::exists(record); }, 10000));
    QFile opened(record);
    QVERIFY(opened.open(QIODevice::ReadOnly));
    const QString url = QString::fromUtf8(opened.readAll()).trimmed();
    // The token goes into a query value, so it has to be percent-encoded there.
    const QString token = QString::fromLatin1(QUrl::toPercentEncoding(UserSession::instance()->token));
    QVERIFY2(url.endsWith(expected.arg(token)), qPrintable(url));
    QVERIFY2(url.startsWith(rig.gateway.url().section('/', 0, 2)), qPrintable(url));
}

// Takes a picture of each page in the order a teacher meets them. Only the first and the last are
// checked, for not being blank; the others are there to be looked at.
void TstGroupManager::screenshots()
{
    makeManager();
    QVERIFY(TestSupport::waitUntil([] { return GroupLearnController::instance()->classGroupModel()->rowCount() == 2; }));
    manager->resize(manager->sizeHint());
    // Gives layout and painting time to settle before the picture is taken.
    QTest::qWait(50);
    QImage fixed = WidgetGrab::grabTo(manager, "groupmanager_type_fixed");
    QVERIFY(WidgetGrab::inkPixels(fixed, fixed.rect()) > 0);
    delete manager.data();

    toFaceToFace(5);
    for (int n = 1; n <= 12; ++n)
        QVERIFY(pick(n, {{"studentid", sid(n)}, {"groupid", QString::number(n % 4 + 1)}}));
    // One tick by hand, so the picture shows 01:59. The twelve picks fill groups 1 to 4 with three
    // students each and leave group 5 empty, so both kinds appear.
    manager->groupingPage()->slotTimeOut();
    WidgetGrab::grabTo(manager, "groupmanager_grouping");
    emit manager->groupingPage()->sigShowGroupInfo(QString(), QStringLiteral("2"));
    QTest::qWait(50);
    WidgetGrab::grabTo(manager, "groupmanager_members");
    manager->memberPage()->goBackBtn->click();
    manager->groupingPage()->finishGroupBtn->click();
    WidgetGrab::grabTo(manager, "groupmanager_finished");
    manager->groupingPage()->noGroupedBtn->click();
    QTest::qWait(50);
    WidgetGrab::grabTo(manager, "groupmanager_ungrouped");
    manager->ungroupedPage()->showGroupPopup();
    QTest::qWait(50);
    // The popup is grabbed by itself and not as part of the dialog's picture.
    QImage popup = WidgetGrab::grabTo(manager->ungroupedPage()->groupPopup(), "groupmanager_popup");
    QVERIFY(WidgetGrab::inkPixels(popup, popup.rect()) > 0);
}

QTEST_MAIN(TstGroupManager)
#include "tst_groupmanager.moc"
