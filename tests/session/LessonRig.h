#pragma once

#include <QApplication>
#include <QJsonObject>
#include <QtTest>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>

#include "FakeHttpServer.h"
#include "FakeTablet.h"
#include "TestBroker.h"

// The peers of a lesson on one loopback address: a mosquitto broker on 1883,
// the gateway on 8081 and the classroom service on 9000, with the routes a
// lesson needs, and helpers that start and end a lesson through the sessions.
class LessonRig : public QObject
{
    Q_OBJECT
public:
    struct ClassSpec
    {
        QString classId;
        QString className;
        int studentCount = 0;
        QStringList studentIds; // the roster the class details return
    };

    explicit LessonRig(QObject *parent = nullptr);
    ~LessonRig() override;

    // Starts the peers and points the program's server settings at them.
    bool start(QString *why);

    QString address;
    TestBroker broker;
    FakeHttpServer gateway;   // :8081
    FakeHttpServer classroom; // :9000

    // The teacher of the next lesson (also decides the lesson's topics).
    void setTeacher(const QString &uuid, const QString &username, const QString &name = QStringLiteral("Teacher"));
    // Class list and class details of the gateway.
    void routeClasses(const QList<ClassSpec> &classes);
    // course/create answers with this lesson id and live server; the other
    // classroom calls answer code 200.
    void routeClassroom(FakeHttpServer &server, const QString &courseGuid, const QString &liveIp);

    // A tablet connected to the broker (or to host when given) as the student uuid.
    std::unique_ptr<FakeTablet> tablet(const QString &uuid, const QString &name = QString(),
                                       const QString &avatar = QString(), const QString &host = QString());

    // Fetches the class list, begins the lesson and waits until the client is
    // connected and has announced the lesson (a tablet then gets the retained
    // lock). host defaults to the broker.
    bool beginLesson(const QStringList &classIds, int mode, QString *why, const QString &host = QString());
    // closeClass(true) and waits until the broker connection is down and
    // every request to the classroom service has its answer.
    bool endLesson(QString *why);

    QString teacherUuid() const;
    // What the broker logged since the last beginLesson started.
    QByteArray lessonLog() { return broker.log().mid(logMark); }
    int logMark = 0;
    // A lesson begun by beginLesson and not ended by endLesson.
    bool lessonUp = false;
    // The broker connection's last state as MqttSession reported it.
    int brokerState = 0;
};

// The "data" object of a message's envelope.
inline QJsonObject dataOf(const FakeTablet::Message &m)
{
    return m.json().value(QStringLiteral("data")).toObject();
}

// Waits until every request of the program's classroom service client
// (HttpSession: creations, finishes and the queued reports such as a
// student's join) has its answer and its reply is gone. A transfer still
// running when the test ends holds Qt's network thread past the 5 s it is
// given for ending, and Qt then leaves that thread's objects undeleted.
bool waitForClassroomAnswers(int timeoutMs = TestSupport::kHangGuardMs);

// Moves the process into a network namespace of its own with only the
// loopback link up, so that the local classroom server discovery can run
// without touching the machine's network. Call from main() before anything
// starts a thread. False when the system refuses (not root, no namespaces).
bool enterPrivateNetwork(QString *why);
// A local classroom server at address answers the program's LAN discovery
// (an answer entry on port 65503) until IpMsgUdpHelper reports it online.
// The helper's broadcasts and probes are slowed so they stay out of the way.
// Run inside a private network. False when nothing was found in timeoutMs.
bool announceLocalClassroomServer(const QString &address, int timeoutMs = 10000);

// main() of a test that runs in a private network when it may: the test
// class takes (bool isolated, const QString &whyNot).
#define PRIVATE_NETWORK_TEST_MAIN(TestClass)                                              \
    int main(int argc, char **argv)                                                        \
    {                                                                                      \
        /* Before any thread exists: the namespace belongs to the thread entering it. */   \
        QString whyNotIsolated;                                                            \
        const bool isolated = enterPrivateNetwork(&whyNotIsolated);                        \
        QApplication app(argc, argv);                                                      \
        TestClass tc(isolated, whyNotIsolated);                                            \
        QTEST_SET_MAIN_SOURCE_PATH                                                         \
        return QTest::qExec(&tc, argc, argv);                                              \
    }
// Makes the adapter list show one physical adapter with this hardware
// address, so the client id of the lesson is known.
void useAdapterMac(const QString &mac);
