/*
 * Runs the class record controller against two HTTP servers on a loopback address, with the real
 * screen showing a known picture. begin() and stop() are followed from the call through the
 * screenshot upload to the gateway on port 8081, then the form post to the classroom service on
 * port 9000, to the signals that answer. The controller and the session are singletons shared by
 * the cases, so init() puts mode, time-out and routes back and checks that nothing is pending. The
 * last case adds a local classroom server found by a UDP announcement.
 */
#include "KvMqttStudent.h" // the session headers need it first
#include "ClassRecordController.h"
#include "ClassSession.h"
#include "FakeHttpServer.h"
#include "IpMsgUdpHelper.h"
#include "ScreenCaptureThread.h"
#include "TestNetNamespace.h"
#include "TestSupport.h"
#include "UrlConfig.h"
#include "UserSession.h"

#include <QPainter>
#include <memory>
#include <QScreen>
#include <QUdpSocket>
#include <QWidget>
#include <QtTest>
#include "SkipUnlessCi.h"

// Lets a whole reply be a column of the failures() table: addColumn and QFETCH need the type known
// to QMetaType.
Q_DECLARE_METATYPE(FakeHttpServer::Reply)

namespace {

const QColor kLeft(200, 30, 40);
const QColor kRight(20, 60, 210);
const QString kTeacher = QStringLiteral("teacher-uuid-1");

// Covers the screen: left half one colour, right half another.
class ColourWall : public QWidget
{
public:
    // Without a frame and on top of other windows, so a grab of the screen holds nothing but the
    // two colours.
    ColourWall() : QWidget(nullptr, Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint) {}

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.fillRect(QRect(0, 0, width() / 2, height()), kLeft);
        // The right half takes the remainder, so an odd width leaves no gap: 1367 pixels are split
        // into 683 and 684.
        p.fillRect(QRect(width() / 2, 0, width() - width() / 2, height()), kRight);
    }
};

// Samples one pixel in the middle of each half, at half height, far from the seam: at 1920 wide
// these are x = 480 and x = 1440. The match is exact, so a capture or encoding that changes a
// colour fails it. A null image counts as no match.
bool hasWallColours(const QImage &image)
{
    if (image.isNull())
        return false;
    const int y = image.height() / 2;
    return image.pixelColor(image.width() / 4, y) == kLeft && image.pixelColor(image.width() * 3 / 4, y) == kRight;
}

// An upload answer with one stored file. The name goes into three fields, two of them with a
// prefix of their own, so a test can tell which field ended up where: 1.png gives store/1.png,
// conv/1.png and 1.png.
FakeHttpServer::Reply uploaded(const QString &name)
{
    return FakeHttpServer::Reply::json(
        QStringLiteral(R"({"code":200,"data":[{"fileAccpath":"store/%1","convertPath":"conv/%1","fileName":"%1"}]})")
            .arg(name)
            .toUtf8());
}

FakeHttpServer::Reply statusReply(int code)
{
    FakeHttpServer::Reply r;
    r.status = code;
    r.contentType = QByteArray();
    return r;
}

int imageCount()
{
    return QDir(ScreenCaptureThread::imageFolder()).entryList({"*.png"}, QDir::Files).size();
}

} // namespace

class TestClassRecordController : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();

    void beginAndStop();
    void failures_data();
    void failures();
    void overlappingBegins();
    void beginFiledInItsOwnLesson();
    void lateAnswerAfterTimeOut();
    void offlineLessonAnswersAtOnce();
    void offlinePostGoesToLocalServer();

private:
    // The process-wide instance, not owned here. What one case leaves pending in it would reach
    // the next.
    ClassRecordController *rec = nullptr;
    std::unique_ptr<ColourWall> m_wall;
    // Has to outlive the servers, whose sockets are opened after it is entered; cleanupTestCase()
    // resets them in that order.
    std::unique_ptr<TestNetNamespace> m_ns;
    bool m_inNamespace = false;
    QString m_address;
    std::unique_ptr<FakeHttpServer> m_gateway;   // :8081
    std::unique_ptr<FakeHttpServer> m_classroom; // :9000
};

void TestClassRecordController::initTestCase()
{
    // Set before the image folder is asked for and deleted, so that standard paths already lead to
    // the test locations and not to the user's own files.
    QStandardPaths::setTestModeEnabled(true);
    QDir(ScreenCaptureThread::imageFolder()).removeRecursively();

    m_wall = std::make_unique<ColourWall>();
    m_wall->setGeometry(QGuiApplication::primaryScreen()->geometry());
    m_wall->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_wall.get()));
    // An exposed window need not have reached the screen yet, so the grab is repeated until both
    // colours are in it; beginAndStop() looks for them in the uploaded screenshot.
    QTRY_VERIFY(hasWallColours(ScreenCaptureThread::grabPrimaryScreen()));

    // The display is connected; the servers and the program's sockets go
    // into a namespace of our own where one can be made, so the local
    // classroom server can be found there without touching real interfaces.
    m_ns = std::make_unique<TestNetNamespace>(QStringLiteral("cr"));
    QString why;
    if (m_ns->create(&why) && m_ns->enter())
        m_inNamespace = true;
    else
        qInfo() << "no network namespace, the local server case is skipped:" << why;

    m_address = TestSupport::uniqueLoopbackAddress();
    m_gateway = std::make_unique<FakeHttpServer>();
    m_classroom = std::make_unique<FakeHttpServer>();
    QVERIFY(m_gateway->listen(m_address, 8081));
    QVERIFY(m_classroom->listen(m_address, 9000));
    SERVER_URL = QStringLiteral("http://") + m_address;
    TEST_MODE = true;
    // Takes no arguments, so the address and the test flag have to be in their globals before the
    // call.
    deriveUrls();

    KvMqtt::User teacher;
    teacher.uuid = kTeacher;
    UserSession::instance()->user = teacher;
    UserSession::instance()->token = QStringLiteral("TOKEN-9");
    ClassSession::instance()->courseGuid = QStringLiteral("LESSON-1");
    rec = ClassRecordController::instance();
}

void TestClassRecordController::init()
{
    ClassSession::instance()->mode = 2;
    // lateAnswerAfterTimeOut() depends on this value: its answer is delayed by 6000 ms, one second
    // beyond it.
    rec->setTimeoutInterval(5000);
    for (FakeHttpServer *s : {m_gateway.get(), m_classroom.get()}) {
        s->clearRoutes();
        s->clearLog();
    }
    // Defaults for a successful begin and stop; a case that needs another answer routes the same
    // path again.
    m_gateway->route("POST", "/gateway/edu/previewWorkUp/uploadInteractive", uploaded("1.png"));
    m_classroom->route("POST", "/classroom/v1/activity/newacty",
                       FakeHttpServer::Reply::json(R"({"code":200,"data":{"acty_guid":"ACT-1"}})"));
    m_classroom->route("POST", "/classroom/v1/activity/finish", FakeHttpServer::Reply::json(R"({"code":200})"));
    // An operation left over from the previous case would answer into this case's spies and spoil
    // the counts.
    QVERIFY(rec->isIdle());
}

void TestClassRecordController::cleanupTestCase()
{
    m_gateway.reset();
    m_classroom.reset();
    m_ns.reset();
    m_wall.reset();
}

void TestClassRecordController::beginAndStop()
{
    QSignalSpy started(rec, &ClassRecordController::sigStartFinished);
    QSignalSpy stopped(rec, &ClassRecordController::sigStopFinished);
    QSignalSpy finished(rec, &ClassRecordController::sigFinsihed);

    // The 6 shows up as the upload's fileType, and the last argument comes back untouched as the
    // third value of the answer, which is how a caller recognises its own request.
    rec->begin(QString::fromUtf8("屏幕广播"), {"s1", "s2"}, 6, QString::fromUtf8("屏幕广播"));
    QVERIFY(!rec->isIdle());
    QVERIFY(started.wait(10000));
    QCOMPARE(started.count(), 1);
    QCOMPARE(started.first().at(0).toBool(), true);
    QCOMPARE(started.first().at(1).toString(), QStringLiteral("ACT-1"));
    QCOMPARE(started.first().at(2).toString(), QString::fromUtf8("屏幕广播"));
    QTRY_COMPARE(finished.count(), 1);
    QVERIFY(rec->isIdle());

    // The upload: the screenshot as one PNG part, to the cloud, with the token.
    QCOMPARE(m_gateway->requestCount(), 1);
    const FakeHttpServer::Request up = m_gateway->requests().first();
    QCOMPARE(up.queryItems().queryItemValue("fileType"), QStringLiteral("6"));
    QCOMPARE(up.header("access_token"), QByteArray("TOKEN-9"));
    QCOMPARE(up.header("device_type"), QByteArray("client"));
    QCOMPARE(up.parts.size(), 1);
    QCOMPARE(up.parts.first().contentType, QByteArray("image/png"));
    QVERIFY(up.parts.first().filename.endsWith(".png"));
    const QImage shot = QImage::fromData(up.parts.first().data, "PNG");
    QCOMPARE(shot.size(), QGuiApplication::primaryScreen()->geometry().size());
    QVERIFY(hasWallColours(shot));

    // The form post describes the stored file.
    QCOMPARE(m_classroom->requestCount(), 1);
    const FakeHttpServer::Request post = m_classroom->requests().first();
    QCOMPARE(post.path, QStringLiteral("/classroom/v1/activity/newacty"));
    QCOMPARE(post.header("content-type"), QByteArray("application/x-www-form-urlencoded"));
    QCOMPARE(post.formValue("uid"), kTeacher);
    QCOMPARE(post.formValue("courseguid"), QStringLiteral("LESSON-1"));
    QCOMPARE(post.formValue("actyname"), QString::fromUtf8("屏幕广播"));
    QCOMPARE(post.formValue("studentids"), QStringLiteral(R"(["s1","s2"])"));
    // The upload answer under other keys: convertPath becomes convert_path, fileName file_name and
    // fileAccpath filepath. Comparing text also fixes the key order, which is alphabetical, as
    // QJsonObject writes it.
    QCOMPARE(post.formValue("files"),
             QStringLiteral(R"([{"convert_path":"conv/1.png","file_name":"1.png","filepath":"store/1.png"}])"));
    QVERIFY(post.body.startsWith("uid=" + kTeacher.toLatin1() + "&courseguid=LESSON-1&actyname="));

    // And the end of the activity.
    m_gateway->route("POST", "/gateway/edu/previewWorkUp/uploadInteractive", uploaded("2.png"));
    // The upload now answers 2.png, so the files posted with the end can be told from those of the
    // begin. The id passed here is the one the service gave out at the start.
    rec->stop(QStringLiteral("ACT-1"), 6, QStringLiteral("mine"));
    QVERIFY(!rec->isIdle());
    QVERIFY(stopped.wait(10000));
    QCOMPARE(stopped.first().at(0).toBool(), true);
    QCOMPARE(stopped.first().at(1).toString(), QStringLiteral("ACT-1"));
    QCOMPARE(stopped.first().at(2).toString(), QStringLiteral("mine"));
    QTRY_COMPARE(finished.count(), 2);
    QVERIFY(rec->isIdle());
    const FakeHttpServer::Request fin = m_classroom->requestsTo("/classroom/v1/activity/finish").first();
    // The whole body is compared, encoding included: the brackets, quotes and slashes of the JSON
    // have to be escaped, such as %5B for the opening square bracket and %2F for a slash.
    QCOMPARE(fin.body, "uid=" + kTeacher.toLatin1() + "&actyguid=ACT-1&files="
                           + QUrl::toPercentEncoding(R"([{"convert_path":"conv/2.png","file_name":"2.png","filepath":"store/2.png"}])"));
    QCOMPARE(started.count(), 1);
}

void TestClassRecordController::failures_data()
{
    using Reply = FakeHttpServer::Reply;
    // Where a row lets the upload fail, its post is set to succeed, so a post made in spite of the
    // failure would show in the count.
    QTest::addColumn<bool>("isStop");
    QTest::addColumn<Reply>("upload");
    QTest::addColumn<Reply>("post");
    QTest::addColumn<QString>("expectedId");
    QTest::addColumn<int>("posts"); // form posts that reach the classroom service

    const Reply ok = uploaded("x.png");
    const Reply created = Reply::json(R"({"code":200,"data":{"acty_guid":"ACT-2"}})");
    QTest::newRow("begin: upload refused (HTTP 500)") << false << statusReply(500) << created << "" << 0;
    QTest::newRow("begin: upload answered with an error code")
        << false << Reply::json(R"({"code":500,"data":[]})") << created << "" << 0;
    QTest::newRow("begin: post answered 200 with code 500")
        << false << ok << Reply::json(R"({"code":500})") << "" << 1;
    QTest::newRow("begin: post answered without an activity id")
        << false << ok << Reply::json(R"({"code":200,"data":{}})") << "" << 1;
    QTest::newRow("begin: post answered 404") << false << ok << statusReply(404) << "" << 1;
    // A failed stop reports the id it was given once the upload is through, but an empty one if
    // the upload itself fails, as the next row shows.
    QTest::newRow("stop: post answered 500 keeps the id")
        << true << ok << Reply::json(R"({"code":500})", 500) << "ACT-9" << 1;
    QTest::newRow("stop: upload failed") << true << statusReply(502) << created << "" << 0;
}

void TestClassRecordController::failures()
{
    QFETCH(bool, isStop);
    QFETCH(FakeHttpServer::Reply, upload);
    QFETCH(FakeHttpServer::Reply, post);
    QFETCH(QString, expectedId);
    QFETCH(int, posts);

    m_gateway->route("POST", "/gateway/edu/previewWorkUp/uploadInteractive", upload);
    m_classroom->route("POST", isStop ? "/classroom/v1/activity/finish" : "/classroom/v1/activity/newacty", post);
    QSignalSpy answered(rec, isStop ? &ClassRecordController::sigStopFinished : &ClassRecordController::sigStartFinished);
    QSignalSpy finished(rec, &ClassRecordController::sigFinsihed);
    if (isStop)
        rec->stop(QStringLiteral("ACT-9"), 3, 42);
    else
        rec->begin(QStringLiteral("act"), {}, 3, 42);
    QVERIFY(answered.wait(10000));
    QCOMPARE(answered.count(), 1);
    QCOMPARE(answered.first().at(0).toBool(), false);
    QCOMPARE(answered.first().at(1).toString(), expectedId);
    // The caller's value comes back on failure too, and keeps its type: an int here, a string in
    // beginAndStop().
    QCOMPARE(answered.first().at(2).toInt(), 42);
    QTRY_COMPARE(finished.count(), 1);
    QVERIFY(rec->isIdle());
    QCOMPARE(m_classroom->requestCount(), posts);
}

void TestClassRecordController::overlappingBegins()
{
    // The answer is made from the request: the activity name becomes part of the id, so two
    // operations that get mixed up show as a wrong id.
    m_classroom->route("POST", "/classroom/v1/activity/newacty", [](const FakeHttpServer::Request &r) {
        FakeHttpServer::Reply reply = FakeHttpServer::Reply::json(
            QStringLiteral(R"({"code":200,"data":{"acty_guid":"ID-%1"}})").arg(r.formValue("actyname")).toUtf8());
        if (r.formValue("actyname") == "first")
            reply.delayMs = 300; // the first is answered last
        return reply;
    });
    QSignalSpy started(rec, &ClassRecordController::sigStartFinished);
    QSignalSpy finished(rec, &ClassRecordController::sigFinsihed);
    rec->begin(QStringLiteral("first"), {"a"}, 1, QStringLiteral("u1"));
    rec->begin(QStringLiteral("second"), {"b"}, 1, QStringLiteral("u2"));
    QTRY_COMPARE_WITH_TIMEOUT(started.count(), 2, 15000);
    QTRY_VERIFY(rec->isIdle());
    QMap<QString, QString> idByInfo;
    for (const QList<QVariant> &args : started) {
        QVERIFY(args.at(0).toBool());
        idByInfo.insert(args.at(2).toString(), args.at(1).toString());
    }
    QCOMPARE(idByInfo.value("u1"), QStringLiteral("ID-first"));
    QCOMPARE(idByInfo.value("u2"), QStringLiteral("ID-second"));
    QCOMPARE(finished.count(), 1); // only when nothing is left
}

// A lesson ended while its broadcast's begin was still being filed, and the
// next lesson began in the same run of the program: the activity belongs to
// the lesson it began in, not to the one running when the post is made.
void TestClassRecordController::beginFiledInItsOwnLesson()
{
    // A shared_ptr runs its deleter even when it holds null, so the lesson id is put back on every
    // way out, including the early return of a failed check.
    const std::shared_ptr<void> restore(nullptr, [](void *) {
        ClassSession::instance()->courseGuid = QStringLiteral("LESSON-1");
    });
    QSignalSpy started(rec, &ClassRecordController::sigStartFinished);
    rec->begin(QStringLiteral("屏幕广播"), {}, 6, QStringLiteral("屏幕广播"));
    // Changed straight after begin() returns and before the post is made: LESSON-1 can arrive
    // there only if the id was taken during the call.
    ClassSession::instance()->courseGuid = QStringLiteral("LESSON-2");
    QVERIFY(started.wait(10000));
    QVERIFY(started.first().at(0).toBool());
    QTRY_VERIFY(rec->isIdle());
    const QList<FakeHttpServer::Request> posts = m_classroom->requestsTo("/classroom/v1/activity/newacty");
    QCOMPARE(posts.size(), 1);
    QCOMPARE(posts.first().formValue("courseguid"), QStringLiteral("LESSON-1"));
}

void TestClassRecordController::lateAnswerAfterTimeOut()
{
    // The service takes 6 s to answer the post: after 5 s the begin has failed,
    // and the late answer changes nothing.
    FakeHttpServer::Reply slow = FakeHttpServer::Reply::json(R"({"code":200,"data":{"acty_guid":"LATE"}})");
    slow.delayMs = 6000;
    m_classroom->route("POST", "/classroom/v1/activity/newacty", slow);
    QSignalSpy started(rec, &ClassRecordController::sigStartFinished);
    QSignalSpy finished(rec, &ClassRecordController::sigFinsihed);
    rec->begin(QStringLiteral("slow"), {}, 6, QStringLiteral("late"));
    QVERIFY(started.wait(10000));
    QCOMPARE(started.first().at(0).toBool(), false);
    QCOMPARE(started.first().at(1).toString(), QString());
    QCOMPARE(started.first().at(2).toString(), QStringLiteral("late"));
    QVERIFY(rec->isIdle());
    // The late answer arrives (and is the second end of nothing pending).
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 2, 10000);
    // The late answer has reached the controller by now and has produced no second start signal.
    QCOMPARE(started.count(), 1);
}

void TestClassRecordController::offlineLessonAnswersAtOnce()
{
    ClassSession::instance()->mode = 0;
    const int before = imageCount();
    QSignalSpy started(rec, &ClassRecordController::sigStartFinished);
    QSignalSpy stopped(rec, &ClassRecordController::sigStopFinished);
    rec->begin(QStringLiteral("act"), {"a"}, 6, 7);
    QCOMPARE(started.count(), 1); // inside the call
    // Offline counts as success with an empty id: no activity was made on a server that could be
    // named.
    QCOMPARE(started.first(), QList<QVariant>({true, QString(), 7}));
    rec->stop(QStringLiteral("ACT-1"), 6, 8);
    QCOMPARE(stopped.count(), 1);
    QCOMPARE(stopped.first(), QList<QVariant>({true, QString(), 8}));
    QVERIFY(rec->isIdle());
    QCOMPARE(imageCount(), before);
    QCOMPARE(m_gateway->requestCount() + m_classroom->requestCount(), 0);
}

void TestClassRecordController::offlinePostGoesToLocalServer()
{
    if (!m_inNamespace)
        SKIP_UNLESS_CI("needs a network namespace of its own to announce a local classroom server");
    // A local classroom server answers the discovery on loopback inside our
    // namespace, where there is no broadcast address to send to.
    const QString local = TestSupport::uniqueLoopbackAddress();
    FakeHttpServer localServer;
    // Port 80 is the default of http, which is why the address expected below carries no port.
    QVERIFY(localServer.listen(local, 80));
    localServer.route("POST", "/classroom/v1/activity/newacty",
                      FakeHttpServer::Reply::json(R"({"code":200,"data":{"acty_guid":"LOCAL-1"}})"));
    IpMsgUdpHelper *helper = IpMsgUdpHelper::instance();
    QSignalSpy found(helper, &IpMsgUdpHelper::stateChanged);
    helper->start();
    QUdpSocket answer;
    // The announcement does not contain the server's address. Binding the sender to it makes it
    // the source of the datagram, so the helper finds it there.
    QVERIFY(answer.bind(QHostAddress(local), 0));
    answer.writeDatagram("1:1:server:box:3:", QHostAddress::LocalHost, 65503);
    QVERIFY(found.wait());
    QCOMPARE(helper->serverUrl(), "http://" + local);

    // The lesson turns offline while the begin is under way.
    QSignalSpy started(rec, &ClassRecordController::sigStartFinished);
    // Begun with mode 2 and switched before the post: the target is chosen when the post is made,
    // unlike the lesson id, which is fixed at the call.
    rec->begin(QStringLiteral("act"), {}, 6, QStringLiteral("off"));
    ClassSession::instance()->mode = 0;
    QVERIFY(started.wait(10000));
    QCOMPARE(started.first().at(0).toBool(), true);
    QCOMPARE(started.first().at(1).toString(), QStringLiteral("LOCAL-1"));
    QCOMPARE(localServer.requestsTo("/classroom/v1/activity/newacty").size(), 1);
    QCOMPARE(m_classroom->requestCount(), 0);
}

QTEST_MAIN(TestClassRecordController)
#include "tst_classrecordcontroller.moc"
