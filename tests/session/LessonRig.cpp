/*
 * Provides the peers of a lesson on a loopback address (an MQTT broker, two HTTP servers and
 * tablets) and leads the program's own session singletons through a lesson against them. start()
 * comes first, because it opens the servers and points the program's urls at them; the teacher and
 * the HTTP answers must be set before beginLesson(), which depends on both. Steps that can fail
 * return false and put the reason into the string passed in. Beginning and ending wait for signals
 * and messages, not for fixed times, so that one lesson's traffic does not run into the next. The
 * free functions at the end prepare the network surroundings: a private namespace, a fixed adapter
 * address and a classroom server that announces itself.
 */
#include "LessonRig.h"

#include "FixedAdapters.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkReply>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QSignalSpy>
#include <QUdpSocket>

#include <cstdlib>
#include <cstring>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include "ClassSession.h"
#include "HttpSession.h"
#include "IpMsgUdpHelper.h"
#include "MqttSession.h"
#include "NetworkFunctions.h"
#include "TestSupport.h"
#include "UrlConfig.h"
#include "UserSession.h"

namespace {

QByteArray json(const QJsonObject &o)
{
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

} // namespace

LessonRig::LessonRig(QObject *parent)
    : QObject(parent)
{
    // Keeps the latest link state at hand from the start; endLesson() reads 0 as a link that is
    // already down and then does not close the lesson again.
    connect(MqttSession::instance(), &MqttSession::stateChange, this, [this](int state) { brokerState = state; });
}

LessonRig::~LessonRig() = default;

bool LessonRig::start(QString *why)
{
    // The ports below are fixed, so a separate address is what keeps two rigs running at once from
    // colliding.
    address = TestSupport::uniqueLoopbackAddress();
    if (!broker.start(address, 1883)) {
        *why = QStringLiteral("broker did not start on %1").arg(address);
        return false;
    }
    if (!gateway.listen(address, 8081) || !classroom.listen(address, 9000)) {
        *why = QStringLiteral("HTTP peers did not start on %1").arg(address);
        return false;
    }
    // Both globals are set before deriveUrls() is called, so that the derived urls are built from
    // this rig's address.
    SERVER_URL = QStringLiteral("http://") + address;
    TEST_MODE = true;
    deriveUrls();
    return true;
}

// Replaces the whole user, so fields not named here go back to their defaults. The name serves as
// nickname too.
void LessonRig::setTeacher(const QString &uuid, const QString &username, const QString &name)
{
    KvMqtt::User teacher;
    teacher.uuid = uuid;
    teacher.username = username;
    teacher.name = name;
    teacher.nickname = name;
    UserSession::instance()->user = teacher;
}

QString LessonRig::teacherUuid() const
{
    return UserSession::instance()->user.uuid;
}

// Answers the two class queries from the same specs: the list names each class, and the details
// give the students of the one asked for.
void LessonRig::routeClasses(const QList<ClassSpec> &classes)
{
    QJsonArray list;
    for (const ClassSpec &c : classes) {
        list.append(QJsonObject{{QStringLiteral("classId"), c.classId},
                                {QStringLiteral("className"), c.className},
                                {QStringLiteral("gradeId"), QStringLiteral("g7")},
                                {QStringLiteral("classCode"), QStringLiteral("C") + c.classId},
                                {QStringLiteral("headTeacher"), QStringLiteral("h1")},
                                {QStringLiteral("headTeacherName"), QStringLiteral("Head")},
                                {QStringLiteral("teacherCount"), 3},
                                {QStringLiteral("studentCount"), c.studentCount}});
    }
    const QJsonObject answer{{QStringLiteral("code"), 200},
                             {QStringLiteral("msg"), QStringLiteral("ok")},
                             {QStringLiteral("data"), QJsonObject{{QStringLiteral("list"), list}}}};
    gateway.route("POST", QStringLiteral("/gateway/basic/edu/cloud/queryAllByLimit"),
                  FakeHttpServer::Reply::json(json(answer)));

    // The handler keeps its own copy of the specs, since it is called long after this function has
    // returned.
    gateway.route("POST", QStringLiteral("/gateway/basic/edu/cloud/query/class/details"),
                  [classes](const FakeHttpServer::Request &req) {
                      // The id has to come as a JSON string. A number, a missing field or a body
                      // that is not JSON gives an empty id, which normally matches no class; the
                      // answer is then still code 200, with an empty student list.
                      const QString id = QJsonDocument::fromJson(req.body).object().value(QStringLiteral("classId")).toString();
                      QJsonArray students;
                      for (const ClassSpec &c : classes) {
                          if (c.classId != id)
                              continue;
                          for (const QString &s : c.studentIds)
                              students.append(QJsonObject{{QStringLiteral("userId"), s},
                                                          {QStringLiteral("name"), QStringLiteral("Name ") + s},
                                                          {QStringLiteral("username"), QStringLiteral("u") + s},
                                                          {QStringLiteral("headPath"), QString()}});
                      }
                      const QJsonObject a{{QStringLiteral("code"), 200},
                                          {QStringLiteral("data"), QJsonObject{{QStringLiteral("studentList"), students}}}};
                      return FakeHttpServer::Reply::json(json(a));
                  });
}

// Takes the server as a parameter, so a classroom service other than the rig's own can be given
// the same answers. The course guid passed in is the one the lesson is announced with.
void LessonRig::routeClassroom(FakeHttpServer &server, const QString &courseGuid, const QString &liveIp)
{
    const QJsonObject created{{QStringLiteral("code"), 200},
                              {QStringLiteral("message"), QStringLiteral("ok")},
                              {QStringLiteral("data"), QJsonObject{{QStringLiteral("course_guid"), courseGuid},
                                                                   {QStringLiteral("live_server_ip"), liveIp}}}};
    server.route("POST", QStringLiteral("/classroom/v1/course/create"), FakeHttpServer::Reply::json(json(created)));
    const QByteArray ok = "{\"code\":200,\"message\":\"ok\"}";
    for (const char *path : {"/classroom/v1/course/finish", "/classroom/v1/course/join", "/classroom/v1/manager/evaluate",
                             "/classroom/v1/randomselect/evaluate"})
        server.route("POST", QString::fromLatin1(path), FakeHttpServer::Reply::json(ok));
    // Activities and random selections get different guids, so a form that carries the wrong one
    // can be told apart.
    server.route("POST", QStringLiteral("/classroom/v1/activity/newacty"),
                 FakeHttpServer::Reply::json("{\"code\":200,\"data\":{\"acty_guid\":\"act-1\"}}"));
    server.route("POST", QStringLiteral("/classroom/v1/randomselect/create"),
                 FakeHttpServer::Reply::json("{\"code\":200,\"data\":{\"acty_guid\":\"rnd-9\"}}"));
}

// Gives a connected tablet, or null if the connection fails, so callers must check the result.
// With an empty name, uuid "s1" becomes "Student s1"; its username is "us1". An empty host means
// the rig's own broker.
std::unique_ptr<FakeTablet> LessonRig::tablet(const QString &uuid, const QString &name, const QString &avatar,
                                              const QString &host)
{
    auto t = std::make_unique<FakeTablet>();
    t->setStudent(uuid, name.isEmpty() ? QStringLiteral("Student ") + uuid : name, QStringLiteral("u") + uuid,
                  QString(), avatar);
    if (!t->connect(host.isEmpty() ? broker.host() : host, 1883))
        return nullptr;
    return t;
}

// Returns true only when the lesson is created and also announced on the broker, so a test can
// send tablet messages right after it.
bool LessonRig::beginLesson(const QStringList &classIds, int mode, QString *why, const QString &host)
{
    ClassSession *cs = ClassSession::instance();
    // Remembers how long the broker's log was before this lesson, which marks where its own
    // entries start.
    logMark = broker.log().size();
    // Mode 0 goes without the class list; the other modes need it fetched before the lesson
    // begins.
    if (mode != 0) {
        // The spy is set up before the request, because a signal raised earlier than the spy would
        // be missed and the wait would run out.
        QSignalSpy listed(cs, &ClassSession::classListRS);
        cs->getClassList();
        if (!listed.wait(10000) || !listed.first().first().toBool()) {
            *why = QStringLiteral("class list not fetched");
            return false;
        }
    }
    // A tablet that follows the lock topic sees the retained lock once the
    // client has subscribed and announced the lesson.
    auto watcher = tablet(QStringLiteral("watcher-") + teacherUuid());
    if (!watcher || !watcher->subscribe(QStringLiteral("/edu/scr/cmd/lock/") + teacherUuid(), 2)) {
        *why = QStringLiteral("watcher tablet not connected");
        return false;
    }
    QSignalSpy begun(cs, &ClassSession::classBegin);
    cs->beginClass(host.isEmpty() ? broker.host() : host, classIds, mode);
    if (!begun.wait(10000) || !begun.first().first().toBool()) {
        *why = QStringLiteral("lesson not created");
        return false;
    }
    const QString guid = cs->courseGuid;
    // Checks the lesson id besides the action: a retained lock of an earlier lesson for the same
    // teacher reaches the watcher on subscribing and must not pass for this one.
    const bool announced = watcher->waitForMessage(
        [&guid](const FakeTablet::Message &m) {
            const QJsonObject data = m.json().value(QStringLiteral("data")).toObject();
            return m.json().value(QStringLiteral("action")).toString() == QLatin1String("all")
                && data.value(QStringLiteral("classroomid")).toString() == guid;
        },
        10000);
    if (!announced) {
        *why = QStringLiteral("lesson not announced on the broker");
        return false;
    }
    lessonUp = true;
    return true;
}

// Ends the lesson and holds the caller until the link is down, the finish is answered and no reply
// is outstanding.
bool LessonRig::endLesson(QString *why)
{
    lessonUp = false;
    if (brokerState == 0) {
        // The lesson ended with its link already; its reports may still run.
        if (waitForClassroomAnswers())
            return true;
        *why = QStringLiteral("the classroom service's answers did not come within 30 s");
        return false;
    }
    MqttSession *mqtt = MqttSession::instance();
    // Both spies must exist before closeClass(), which sets off the signals they wait for.
    QSignalSpy state(mqtt, &MqttSession::stateChange);
    QSignalSpy finished(HttpSession::instance(), &HttpSession::endClass);
    ClassSession::instance()->closeClass(true);
    // Down, and the finish answered, so nothing of this lesson reaches the next.
    const bool down = TestSupport::waitUntil(
        [&state, &finished] {
            // Looks through all recorded states, not just the last, so a further state change
            // after the drop does not hide it. The drop alone is not enough: the finish must have
            // been answered too.
            for (const QList<QVariant> &args : state) {
                if (args.first().toInt() == 0)
                    return !finished.isEmpty();
            }
            return false;
        },
        10000);
    if (!down) {
        *why = QStringLiteral("broker connection not closed or finish not answered");
        return false;
    }
    // Reports of the lesson (a join a moment before its end) may still run.
    if (!waitForClassroomAnswers()) {
        *why = QStringLiteral("the classroom service's answers did not come within 30 s");
        return false;
    }
    return true;
}

bool waitForClassroomAnswers(int timeoutMs)
{
    // Replies are children of the session's network manager until their
    // deferred delete, which the wait's event processing runs.
    return TestSupport::waitUntil(
        [] { return HttpSession::instance()->findChildren<QNetworkReply *>().isEmpty(); }, timeoutMs);
}

bool enterPrivateNetwork(QString *why)
{
    if (::unshare(CLONE_NEWNET) != 0) {
        *why = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    // Carries no traffic; the interface requests below just need some socket to be made on.
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        *why = QStringLiteral("no socket in the new namespace");
        return false;
    }
    ifreq ifr{};
    // The structure is zeroed and one byte is left free, so the name stays terminated.
    std::strncpy(ifr.ifr_name, "lo", IFNAMSIZ - 1);
    // The present flags are read first and the new ones added, so that the others are kept. If
    // reading fails, nothing is written.
    bool up = ::ioctl(fd, SIOCGIFFLAGS, &ifr) == 0;
    ifr.ifr_flags |= IFF_UP | IFF_RUNNING;
    up = up && ::ioctl(fd, SIOCSIFFLAGS, &ifr) == 0;
    ::close(fd);
    if (!up) {
        *why = QStringLiteral("loopback link not raised");
        return false;
    }
    return true;
}

void useAdapterMac(const QString &mac)
{
    // Static because setInstance() receives a pointer to it that must outlive this call. Later
    // calls change the address on the same object.
    static FixedAdapters adapters;
    adapters.mac = mac;
    NetworkFunctions::setInstance(&adapters);
}

// Plays the classroom server's side of the discovery until the helper reports itself online; if it
// is online already, nothing is sent.
bool announceLocalClassroomServer(const QString &address, int timeoutMs)
{
    IpMsgUdpHelper *helper = IpMsgUdpHelper::instance();
    if (helper->online())
        return true;
    helper->setIntervals(3600000, 3600000, 1000);
    helper->start();
    QUdpSocket server;
    // Binding to the given address makes it the sender address of the datagrams; port 0 lets the
    // system pick a free port.
    if (!server.bind(QHostAddress(address), 0))
        return false;
    const QByteArray answer = "1:" + QByteArray::number(QDateTime::currentMSecsSinceEpoch()) + ":server:classroom:3:";
    QDeadlineTimer deadline(timeoutMs);
    // Datagrams can be lost, so the answer is repeated after each wait of up to 200 ms; a timeout
    // of 1000 ms allows about five.
    while (!helper->online() && !deadline.hasExpired()) {
        server.writeDatagram(answer, QHostAddress::LocalHost, IpMsgUdpHelper::kDiscoveryPort);
        TestSupport::waitUntil([helper] { return helper->online(); }, 200);
    }
    // Asked once more, so an answer that took effect just as the time ran out still counts.
    return helper->online();
}
