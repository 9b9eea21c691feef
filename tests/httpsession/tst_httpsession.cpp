/*
 * Runs the one HttpSession of the process against three fake servers on a loopback address of its
 * own and checks both sides of each exchange: the bytes a server receives and what the session
 * makes of the answer. A case routes an answer, calls the session and waits for the request or the
 * signal. The session lives on from case to case, so init() puts its base URL, its timeout and the
 * servers' routes back, while stored activity ids remain. cleanup() holds a case until its
 * requests are answered.
 */
#include "FakeHttpServer.h"
#include "HttpSession.h"
#include "TestSupport.h"
#include "UrlConfig.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QtTest>

// QFETCH and addColumn carry values in a QVariant, which requires a declared metatype.
Q_DECLARE_METATYPE(FakeHttpServer::Reply)

using Fields = QList<QPair<QString, QString>>;
// The alias is needed because the comma inside QPair<QString, QString> would split the macro's
// argument in two.
Q_DECLARE_METATYPE(Fields)

namespace {

// An answer with a bare HTTP status, without a body or a content type.
FakeHttpServer::Reply statusReply(int code)
{
    FakeHttpServer::Reply r;
    r.status = code;
    r.contentType = QByteArray();
    return r;
}

// Both ids consist of letters, digits and hyphens, which percent-encoding leaves as they are. The
// expected bodies can therefore contain them unchanged.
const QString kTeacher = QStringLiteral("6f1c2d3e-4a5b-4c6d-8e9f-0a1b2c3d4e5f");
const QString kLesson = QStringLiteral("c0ffee00-1111-2222-3333-444455556666");

} // namespace

class TestHttpSession : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void formPosts_data();
    void formPosts();
    void baseUrl_data();
    void baseUrl();
    void parseReply_data();
    void parseReply();
    void beginClassAnswers_data();
    void beginClassAnswers();
    void endClassReportsTheAnswer();
    void reportsOfAWholeClassArrive();
    void activityIds();
    void uploadImage_data();
    void uploadImage();
    void uploadRefusesUnreadableFile();
    void networkEvents();

private:
    // Shared by all cases. Activity ids stored by one case are still there in the next, so
    // activityIds() asks for an unknown id with a number that no case begins.
    HttpSession *session = nullptr;
    QString m_address;
    FakeHttpServer m_classroom; // :9000
    FakeHttpServer m_gateway;   // :8081
    FakeHttpServer m_local;     // the local classroom server, :80
    QTemporaryDir m_dir;
};

void TestHttpSession::initTestCase()
{
    // The ports are fixed, so an address of its own keeps the test apart from other servers on the
    // machine.
    m_address = TestSupport::uniqueLoopbackAddress();
    QVERIFY(m_classroom.listen(m_address, 9000));
    QVERIFY(m_gateway.listen(m_address, 8081));
    QVERIFY(m_local.listen(m_address, 80));
    // The address and the mode have to be set before deriveUrls() works out CLASSROOM_URL from
    // them, and the session is first asked for only after that.
    SERVER_URL = QStringLiteral("http://") + m_address;
    TEST_MODE = true;
    deriveUrls();
    session = HttpSession::instance();
    QVERIFY(m_dir.isValid());
}

void TestHttpSession::init()
{
    for (FakeHttpServer *s : {&m_classroom, &m_gateway, &m_local}) {
        s->clearRoutes();
        s->clearLog();
    }
    // Cases point the session at other servers and shorten its timeout, so both are restored
    // before each one.
    session->setBaseUrl(CLASSROOM_URL);
    session->setTransferTimeout(15000);
}

// Every request of a case is answered before the next case routes its own
// (an answer held back would reach the next case's servers) and before the
// process ends (a transfer at exit holds Qt's network thread past its 5 s for
// ending, and Qt then leaves that thread's objects undeleted).
void TestHttpSession::cleanup()
{
    QTRY_VERIFY2(session->findChildren<QNetworkReply *>().isEmpty(),
                 "a request of the case was not answered (bound against a hang)");
}

void TestHttpSession::formPosts_data()
{
    // The order of the fields matters: the body must contain them in the order in which they are
    // listed.
    QTest::addColumn<QString>("op");
    QTest::addColumn<Fields>("fields");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QByteArray>("body");

    const QString classes = QStringLiteral(R"([{"class_id":"c1","school_id":"s1"}])");
    // Brackets, braces, quotes, colons and commas are all encoded, while the underscore in
    // class_id stays.
    const QByteArray classesEnc = "%5B%7B%22class_id%22%3A%22c1%22%2C%22school_id%22%3A%22s1%22%7D%5D";
    const QByteArray uid = kTeacher.toLatin1();
    const QByteArray lesson = kLesson.toLatin1();

    QTest::newRow("begin class, plain subject")
        << "httpBeginClass"
        << Fields{{"uid", kTeacher}, {"subjectid", "12"}, {"subjectName", "Math"}, {"classes", classes}}
        << "/classroom/v1/course/create"
        << "uid=" + uid + "&subjectid=12&subjectName=Math&classes=" + classesEnc;
    // These four characters have a meaning in a form body. Left as they are, the & would end the
    // field early and the + would be read as a space.
    QTest::newRow("begin class, subject with & = + %")
        << "httpBeginClass"
        << Fields{{"uid", kTeacher}, {"subjectid", "7"}, {"subjectName", "A&B=C+D%E"}, {"classes", "[]"}}
        << "/classroom/v1/course/create"
        << "uid=" + uid + "&subjectid=7&subjectName=A%26B%3DC%2BD%25E&classes=%5B%5D";
    // A space becomes %20 and not +, and each Chinese character becomes its three UTF-8 bytes: 语
    // is %E8%AF%AD.
    QTest::newRow("begin class, Chinese subject")
        << "httpBeginClass"
        << Fields{{"uid", kTeacher}, {"subjectid", "3"}, {"subjectName", QString::fromUtf8("语文 一")}, {"classes", "[]"}}
        << "/classroom/v1/course/create"
        << "uid=" + uid + "&subjectid=3&subjectName=%E8%AF%AD%E6%96%87%20%E4%B8%80&classes=%5B%5D";
    QTest::newRow("end class")
        << "httpEndClass" << Fields{{"uid", kTeacher}, {"courseguid", kLesson}, {"liveserverip", "10.0.0.9"}}
        << "/classroom/v1/course/finish"
        << "uid=" + uid + "&courseguid=" + lesson + "&liveserverip=10.0.0.9";
    QTest::newRow("student join") << "httpStudentJoin" << Fields{{"uid", "stu-1"}, {"courseguid", kLesson}}
                                  << "/classroom/v1/course/join" << "uid=stu-1&courseguid=" + lesson;
    QTest::newRow("begin activity")
        << "httpBeginAction"
        << Fields{{"uid", kTeacher}, {"courseguid", kLesson}, {"actyname", QString::fromUtf8("屏幕广播")},
                  {"studentids", R"(["a","b"])"}, {"files", "[]"}}
        << "/classroom/v1/activity/newacty"
        << "uid=" + uid + "&courseguid=" + lesson
               + "&actyname=%E5%B1%8F%E5%B9%95%E5%B9%BF%E6%92%AD&studentids=%5B%22a%22%2C%22b%22%5D&files=%5B%5D";
    QTest::newRow("activity join") << "httpActionJoin" << Fields{{"actyguid", "g-1"}, {"studentids", "[]"}}
                                   << "/classroom/v1/activity/addstudents" << QByteArray("actyguid=g-1&studentids=%5B%5D");
    QTest::newRow("end activity")
        << "httpEndAction"
        << Fields{{"uid", kTeacher}, {"actyguid", "g-1"}, {"files", R"([{"filepath":"a b"}])"}}
        << "/classroom/v1/activity/finish"
        << "uid=" + uid + "&actyguid=g-1&files=%5B%7B%22filepath%22%3A%22a%20b%22%7D%5D";
    QTest::newRow("screenshot") << "httpScreenShot" << Fields{{"uid", kTeacher}, {"actyguid", "g-2"}, {"files", "[]"}}
                                << "/classroom/v1/activity/centerimg"
                                << "uid=" + uid + "&actyguid=g-2&files=%5B%5D";
    QTest::newRow("begin random") << "httpBeginRandom" << Fields{{"courseguid", kLesson}, {"studentids", R"(["x"])"}}
                                  << "/classroom/v1/randomselect/create"
                                  << "courseguid=" + lesson + "&studentids=%5B%22x%22%5D";
    QTest::newRow("evaluate")
        << "httpEvaluate" << Fields{{"result", "3"}, {"studentids", R"(["x"])"}, {"courseguid", kLesson}}
        << "/classroom/v1/manager/evaluate"
        << "result=3&studentids=%5B%22x%22%5D&courseguid=" + lesson;
    // The same operation as in the row above with another path, as httpEvaluate is given the full
    // address by its caller.
    QTest::newRow("evaluate a question answer")
        << "httpEvaluate" << Fields{{"actyguid", "q"}, {"qid", "1"}, {"answer", "A;B"}, {"source", "pc"}}
        << "/classroom/v1/imageques/evaluate" << QByteArray("actyguid=q&qid=1&answer=A%3BB&source=pc");
}

void TestHttpSession::formPosts()
{
    QFETCH(QString, op);
    QFETCH(Fields, fields);
    QFETCH(QString, path);
    QFETCH(QByteArray, body);

    m_classroom.route("POST", path, FakeHttpServer::Reply::json(R"({"code":200,"data":{}})"));
    // The encoding is compared before anything is sent, so a wrong form shows up here and not as a
    // transport problem.
    const QByteArray form = HttpSession::formBody(fields);
    QCOMPARE(form, body);

    // The rows name the operation as text because the methods differ in their parameters. A name
    // without a branch here would send nothing and fail at the request count below.
    if (op == "httpBeginClass") session->httpBeginClass(form);
    else if (op == "httpEndClass") session->httpEndClass(form, false);
    else if (op == "httpStudentJoin") session->httpStudentJoin(form);
    else if (op == "httpBeginAction") session->httpBeginAction(1, form);
    else if (op == "httpActionJoin") session->httpActionJoin(form);
    else if (op == "httpEndAction") session->httpEndAction(form);
    else if (op == "httpScreenShot") session->httpScreenShot(form);
    else if (op == "httpBeginRandom") session->httpBeginRandom(form);
    else if (op == "httpEvaluate") session->httpEvaluate(CLASSROOM_URL + path, form);
    QTRY_COMPARE(m_classroom.requestCount(), 1);

    const FakeHttpServer::Request req = m_classroom.requests().first();
    QCOMPARE(req.method, QByteArray("POST"));
    QCOMPARE(req.path, path);
    QCOMPARE(req.header("content-type"), QByteArray("application/x-www-form-urlencoded"));
    // The raw bytes are compared first; the loop then decodes each field as a server would, which
    // proves that the encoding can be reversed.
    QCOMPARE(req.body, body);
    // What the server decodes is what the caller meant.
    for (const auto &field : fields)
        QCOMPARE(req.formValue(field.first), field.second);
}

void TestHttpSession::baseUrl_data()
{
    QTest::addColumn<bool>("offline");
    QTest::newRow("online: classroom host, port 9000") << false;
    QTest::newRow("offline: local server, no port") << true;
}

void TestHttpSession::baseUrl()
{
    QFETCH(bool, offline);
    QCOMPARE(CLASSROOM_URL, "http://" + m_address + ":9000");
    // Without a port the address means port 80, where the local server listens. The path stays the
    // same in both modes.
    session->setBaseUrl(offline ? "http://" + m_address : CLASSROOM_URL);
    FakeHttpServer &expected = offline ? m_local : m_classroom;
    FakeHttpServer &other = offline ? m_classroom : m_local;
    expected.route("POST", "/classroom/v1/course/join", FakeHttpServer::Reply::json(R"({"code":200})"));
    session->httpStudentJoin("uid=s&courseguid=l");
    QTRY_COMPARE(expected.requestCount(), 1);
    QCOMPARE(expected.requests().first().path, QStringLiteral("/classroom/v1/course/join"));
    // The request must not reach the server of the other mode as well.
    QCOMPARE(other.requestCount(), 0);
}

void TestHttpSession::parseReply_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("errorMsg");

    QTest::newRow("200 with data") << QByteArray(R"({"code":200,"message":"ok","data":{"x":1}})") << true << 200
                                   << "ok" << "";
    QTest::newRow("200 without data") << QByteArray(R"({"code":200})") << true << 200 << "" << "";
    QTest::newRow("other code") << QByteArray(R"({"code":500,"message":"m","errorMsg":"e"})") << false << 500
                                << "m" << "e";
    // The code has to be a JSON number. The text "200" is read as 0 and so is no success.
    QTest::newRow("code as text") << QByteArray(R"({"code":"200"})") << false << 0 << "" << "";
    QTest::newRow("no code") << QByteArray(R"({"message":"x"})") << false << 0 << "x" << "";
    // The -1 is the value that the test itself puts in beforehand. It shows that the parser does
    // not touch the code when the body is not a JSON object.
    QTest::newRow("not JSON") << QByteArray("<html>") << false << -1 << "json format error" << "";
    QTest::newRow("empty body") << QByteArray() << false << -1 << "json format error" << "";
    // Valid JSON, but an array at the top level is treated like a broken body.
    QTest::newRow("array") << QByteArray("[200]") << false << -1 << "json format error" << "";
}

void TestHttpSession::parseReply()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, ok);
    QFETCH(int, code);
    QFETCH(QString, message);
    QFETCH(QString, errorMsg);

    HttpSession::ReplyInfo info;
    info.code = -1; // left alone on a parse error
    QCOMPARE(HttpSession::parseReply(bytes, info), ok);
    QCOMPARE(info.code, code);
    QCOMPARE(info.message, message);
    QCOMPARE(info.errorMsg, errorMsg);
    // None of the rows has an array as its data, so the list stays empty.
    QVERIFY(info.list.isEmpty());
    // The root is kept for any JSON object, even one with a refusing code, and is empty only where
    // parsing failed.
    QCOMPARE(info.root.isEmpty(), code == -1);
}

void TestHttpSession::beginClassAnswers_data()
{
    using Reply = FakeHttpServer::Reply;
    QTest::addColumn<Reply>("answer");
    QTest::addColumn<bool>("result");
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("ip");

    QTest::newRow("lesson created") << Reply::json(R"({"code":200,"data":{"course_guid":"L1","live_server_ip":"10.1.1.1"}})")
                                    << true << "L1" << "10.1.1.1";
    // The live server is optional: the lesson still counts as created and the address is reported
    // as empty.
    QTest::newRow("no live server") << Reply::json(R"({"code":200,"data":{"course_guid":"L2"}})") << true << "L2" << "";
    // A code of 200 is not enough. Without a course_guid there is no lesson to refer to, so the
    // result is false here and in the next row.
    QTest::newRow("200 without data") << Reply::json(R"({"code":200})") << false << "" << "";
    QTest::newRow("empty course_guid") << Reply::json(R"({"code":200,"data":{"course_guid":""}})") << false << "" << "";
    QTest::newRow("refused by code") << Reply::json(R"({"code":401,"message":"no"})") << false << "" << "";
    QTest::newRow("not JSON") << Reply::text("<html>", "text/html") << false << "" << "";
    QTest::newRow("empty body") << Reply::json("") << false << "" << "";
    QTest::newRow("500") << statusReply(500) << false << "" << "";
    // The HTTP status outweighs the body: the id L3 must not be reported.
    QTest::newRow("500 with a success body")
        << Reply::json(R"({"code":200,"data":{"course_guid":"L3"}})", 500) << false << "" << "";
    Reply never;
    never.neverAnswer = true;
    QTest::newRow("never answers: time-out") << never << false << "" << "";
    Reply refused;
    refused.status = -1; // marker: nobody listens
    QTest::newRow("connection refused") << refused << false << "" << "";
}

void TestHttpSession::beginClassAnswers()
{
    QFETCH(FakeHttpServer::Reply, answer);
    QFETCH(bool, result);
    QFETCH(QString, id);
    QFETCH(QString, ip);

    // A further loopback address has no listener on port 9000, so the connection is refused.
    // init() points the session back to the classroom server before the next case.
    if (answer.status == -1)
        session->setBaseUrl("http://" + TestSupport::uniqueLoopbackAddress() + ":9000");
    else
        m_classroom.route("POST", "/classroom/v1/course/create", answer);
    // Shortened so that the unanswered request fails quickly, far inside the 10 s wait below.
    if (answer.neverAnswer)
        session->setTransferTimeout(300);

    QSignalSpy spy(session, &HttpSession::beginClass);
    session->httpBeginClass("uid=u&subjectid=1&subjectName=s&classes=%5B%5D");
    QVERIFY(spy.wait(10000));
    // Every outcome, including a timeout and a refused connection, is reported by exactly one
    // signal, so a caller waiting for it is not left hanging.
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.first().at(0).toBool(), result);
    QCOMPARE(spy.first().at(1).toString(), id);
    QCOMPARE(spy.first().at(2).toString(), ip);
}

void TestHttpSession::endClassReportsTheAnswer()
{
    QSignalSpy spy(session, &HttpSession::endClass);
    m_classroom.route("POST", "/classroom/v1/course/finish", FakeHttpServer::Reply::json(R"({"code":500})"));
    session->httpEndClass("uid=u", false); // not asked for: no signal
    session->httpEndClass("uid=u", true);
    QVERIFY(spy.wait());
    // Both posts have reached the server, yet the spy holds one signal, the one from the call that
    // asked for it.
    QTRY_COMPARE(m_classroom.requestCount(), 2);
    QCOMPARE(spy.count(), 1);
    // takeFirst() also empties the spy, so the next wait and check concern the second answer only.
    QCOMPARE(spy.takeFirst().at(0).toBool(), false);

    m_classroom.route("POST", "/classroom/v1/course/finish", FakeHttpServer::Reply::json(R"({"code":200})"));
    session->httpEndClass("uid=u", true);
    QVERIFY(spy.wait());
    QCOMPARE(spy.takeFirst().at(0).toBool(), true);
}

// A hall of students joining at once: every join report reaches the
// classroom service, though answering them all takes longer than the
// transfer timeout (it counts from a report's sending, not its queueing).
void TestHttpSession::reportsOfAWholeClassArrive()
{
    constexpr int kReports = 150;
    FakeHttpServer::Reply slow = FakeHttpServer::Reply::json(R"({"code":200})");
    slow.delayMs = 150; // 6 connections: 25 rounds of 150 ms, beyond the timeout below
    m_classroom.route("POST", "/classroom/v1/course/join", slow);
    // At 150 ms a round, 3 s are enough for 20 rounds, or 120 reports. A timeout that ran from the
    // queueing would give up about 30 of the 150.
    session->setTransferTimeout(3000);
    for (int n = 0; n < kReports; ++n)
        session->httpStudentJoin(HttpSession::formBody({{QStringLiteral("uid"), QStringLiteral("s%1").arg(n)},
                                                        {QStringLiteral("courseguid"), kLesson}}));
    // Bounds a hang only: a report given up never arrives.
    QTRY_COMPARE_WITH_TIMEOUT(m_classroom.requestsTo(QStringLiteral("/classroom/v1/course/join")).size(), kReports,
                              60000);
    // The count above would also be reached if one report came twice and another was lost; 150
    // different ids rule that out.
    QSet<QString> uids;
    for (const FakeHttpServer::Request &r : m_classroom.requestsTo(QStringLiteral("/classroom/v1/course/join")))
        uids.insert(r.formValue(QStringLiteral("uid")));
    QCOMPARE(uids.size(), kReports); // each student once
}

void TestHttpSession::activityIds()
{
    // A number for which no activity was begun gives an empty string.
    QCOMPARE(session->actyGuid(42), QString());
    m_classroom.route("POST", "/classroom/v1/activity/newacty",
                      FakeHttpServer::Reply::json(R"({"code":200,"data":{"acty_guid":"A-3"}})"));
    session->httpBeginAction(3, "uid=u");
    QTRY_COMPARE(session->actyGuid(3), QStringLiteral("A-3"));

    // A refused or empty answer keeps what was stored.
    m_classroom.route("POST", "/classroom/v1/activity/newacty", FakeHttpServer::Reply::json(R"({"code":500})"));
    session->httpBeginAction(3, "uid=u");
    m_classroom.route("POST", "/classroom/v1/activity/addstudents", FakeHttpServer::Reply::json(R"({"code":200})"));
    // The refused request has to reach the server before the route changes, or it would get the
    // answer meant for the next one.
    QTRY_COMPARE(m_classroom.requestsTo("/classroom/v1/activity/newacty").size(), 2);
    m_classroom.route("POST", "/classroom/v1/activity/newacty",
                      FakeHttpServer::Reply::json(R"({"code":200,"data":{}})"));
    session->httpBeginAction(3, "uid=u");
    // The empty answer is on its way back before the random pick is asked
    // for, so it has been read once the pick's id is there.
    QTRY_COMPARE(m_classroom.requestsTo("/classroom/v1/activity/newacty").size(), 3);
    // httpBeginRandom takes no number from its caller; its id is stored under 9, apart from the
    // ordinary activities.
    m_classroom.route("POST", "/classroom/v1/randomselect/create",
                      FakeHttpServer::Reply::json(R"({"code":200,"data":{"acty_guid":"R-9"}})"));
    session->httpBeginRandom("courseguid=l");
    QTRY_COMPARE(session->actyGuid(9), QStringLiteral("R-9"));
    // After a refusal and an answer without an id, number 3 still holds A-3 from the first
    // request.
    QCOMPARE(session->actyGuid(3), QStringLiteral("A-3"));
    QCOMPARE(session->actyGuid(4), QString());

    // Two in flight: the later answer wins.
    FakeHttpServer::Reply slow = FakeHttpServer::Reply::json(R"({"code":200,"data":{"acty_guid":"A-slow"}})");
    slow.delayMs = 200;
    m_classroom.route("POST", "/classroom/v1/activity/newacty", [slow](const FakeHttpServer::Request &r) {
        // The body tells the two requests apart: the first is answered after 200 ms and the second
        // at once.
        if (r.body == "n=1")
            return slow;
        return FakeHttpServer::Reply::json(R"({"code":200,"data":{"acty_guid":"A-fast"}})");
    });
    session->httpBeginAction(4, "n=1");
    session->httpBeginAction(4, "n=2");
    // The second request's answer is stored first and is then replaced by the slow one. What
    // counts is the order of the answers, not that of the requests.
    QTRY_COMPARE(session->actyGuid(4), QStringLiteral("A-fast"));
    QTRY_COMPARE(session->actyGuid(4), QStringLiteral("A-slow"));
}

void TestHttpSession::uploadImage_data()
{
    QTest::addColumn<bool>("offline");
    QTest::newRow("online") << false;
    QTest::newRow("offline") << true;
}

void TestHttpSession::uploadImage()
{
    QFETCH(bool, offline);
    // The base URL is the local server's in both rows. The online upload still has to arrive at
    // the gateway on port 8081, so it does not follow the base URL.
    session->setBaseUrl("http://" + m_address);
    FakeHttpServer &server = offline ? m_local : m_gateway;
    const QString path = offline ? "/edu/previewWorkUp/upload" : "/gateway/edu/previewWorkUp/uploadInteractive";
    server.route("POST", path, FakeHttpServer::Reply::json(R"({"code":200,"data":[]})"));

    // The length is given explicitly. The line breaks among these bytes are of the kind that
    // separates multipart sections, so the comparison at the end shows that binary content passes
    // through unchanged.
    QByteArray png("\x89PNG\r\n\x1a\n", 8);
    png += QByteArray(1000, '\x01');
    const QString file = m_dir.filePath("shot 1.png");
    QFile f(file);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(png);
    // Closing writes the buffered bytes to disk before the upload opens the file.
    f.close();

    QNetworkReply *reply = session->uploadImage(file, "TOKEN-1", offline);
    QVERIFY(reply);
    QSignalSpy finished(reply, &QNetworkReply::finished);
    QVERIFY(finished.wait());
    HttpSession::ReplyInfo info;
    QVERIFY(HttpSession::parseReply(reply->readAll(), info));
    // The caller frees the reply and the reply's manager, as the contract
    // says; the session's later posts must not depend on either.
    QNetworkAccessManager *manager = reply->manager();
    QVERIFY(manager);
    reply->deleteLater();
    manager->deleteLater();
    // Carries out both deletions now and not at some later turn of the event loop, so the post at
    // the end really runs without them.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    QCOMPARE(server.requestCount(), 1);
    const FakeHttpServer::Request req = server.requests().first();
    QCOMPARE(req.path, path);
    // Only the gateway gets the query; the local server is called with the bare path.
    QCOMPARE(req.query, offline ? QString() : QStringLiteral("convertType=1&fileType=5"));
    QCOMPARE(req.header("content-type"),
             QByteArray("multipart/form-data; boundary=--------GI3Ef1ei4KM7KM7ae0ei4ei4ei4ae0"));
    // In the body each delimiter is the boundary from the header with two more hyphens in front,
    // so eight become ten. The closing one has two more at its end.
    QVERIFY(req.body.startsWith("----------GI3Ef1ei4KM7KM7ae0ei4ei4ei4ae0\r\n"));
    QVERIFY(req.body.endsWith("----------GI3Ef1ei4KM7KM7ae0ei4ei4ei4ae0--\r\n"));
    // Offline the two headers must be missing altogether, not merely empty, although a token was
    // passed in.
    QCOMPARE(req.headers.contains("access_token"), !offline);
    QCOMPARE(req.headers.contains("device_type"), !offline);
    if (!offline) {
        QCOMPARE(req.header("access_token"), QByteArray("TOKEN-1"));
        QCOMPARE(req.header("device_type"), QByteArray("client"));
    }
    QCOMPARE(req.parts.size(), 1);
    QCOMPARE(req.parts.first().name, QStringLiteral("files"));
    QCOMPARE(req.parts.first().filename, QStringLiteral("shot 1.png"));
    QCOMPARE(req.parts.first().contentType, QByteArray("image/png"));
    QCOMPARE(req.parts.first().data, png);

    m_classroom.route("POST", "/classroom/v1/course/join", FakeHttpServer::Reply::json(R"({"code":200})"));
    session->setBaseUrl(CLASSROOM_URL);
    // Shows that the session can still post after the upload's manager has been deleted.
    session->httpStudentJoin("uid=after-upload");
    QTRY_COMPARE(m_classroom.requestsTo("/classroom/v1/course/join").size(), 1);
    QCOMPARE(m_classroom.requestsTo("/classroom/v1/course/join").first().body, QByteArray("uid=after-upload"));
}

void TestHttpSession::uploadRefusesUnreadableFile()
{
    // A file that cannot be opened gives a null reply and no request, so the caller has to test
    // the pointer before using it.
    QCOMPARE(session->uploadImage(m_dir.filePath("missing.png"), "t", true), nullptr);
    QCOMPARE(session->uploadImage(m_dir.path(), "t", false), nullptr); // a folder
    // The next request is the first the servers see.
    m_classroom.route("POST", "/classroom/v1/course/join", FakeHttpServer::Reply::json(R"({"code":200})"));
    session->httpStudentJoin("uid=s");
    QTRY_COMPARE(m_classroom.requestCount(), 1);
    // The upload would have gone to one of these two servers; both are still untouched when the
    // later post has arrived.
    QCOMPARE(m_gateway.requestCount() + m_local.requestCount(), 0);
}

void TestHttpSession::networkEvents()
{
    QSignalSpy spy(session, &HttpSession::networkChanged);
    // The events are delivered through the listener interface, as the network library would do it.
    // The signal follows within the call, so the spy can be read at once without waiting.
    rtc::RtcNetworkListener *listener = session;
    listener->networkDisconnect("{A}");
    listener->networkConnect("{A}");
    QCOMPARE(spy.count(), 2);
    QCOMPARE(spy.at(0).at(0).toBool(), false);
    QCOMPARE(spy.at(1).at(0).toBool(), true);
}

// Nothing here needs a window, so the test runs with a plain QCoreApplication and without a
// display.
QTEST_GUILESS_MAIN(TestHttpSession)
#include "tst_httpsession.moc"
