/*
 * Drives the shared KvNetworkManager against servers inside the test process and checks both
 * sides: what arrived on the wire and what the callbacks were told. Plain requests go to a
 * FakeHttpServer that a test first gives its routes; uploads also go to a small TLS server with a
 * certificate made on the spot. Callbacks write into locals or an UploadLog, while QTRY macros
 * spin the event loop until the last report is in. The manager and the fake server live across
 * tests, so init() resets routes, request log and time-out before each run. Tests that watch
 * connections close also drop the old ones first.
 */
#include "FakeHttpServer.h"
#include "KvNetworkManager.h"
#include "SkipUnlessCi.h"
#include "TestSupport.h"

#include <QProcess>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslSocket>
#include <QTcpServer>
#include <QtTest>

// Lets a Reply be stored in a QVariant, which Qt Test needs to carry it from addColumn and newRow
// in the _data methods to QFETCH in the tests.
Q_DECLARE_METATYPE(FakeHttpServer::Reply)

namespace {

// Records the reports of one upload, in order, with what came before them.
struct UploadLog
{
    // Reports in order of arrival. error() and final() hand out pointers into this list, so use
    // them once the upload has ended and nothing more is appended.
    QList<HttpFileResult> reports;
    // The error report (status other than 200), null when there is none.
    const HttpFileResult *error() const
    {
        // Status 200 marks both progress and success here; failures carry a QNetworkReply error
        // number instead. The first such report is returned, even if the final one also differs
        // from 200.
        for (const HttpFileResult &r : reports)
            if (r.status != 200)
                return &r;
        return nullptr;
    }
    HttpFileCallback callback()
    {
        // The lambda keeps a pointer to this log, so the log must stay at its address and outlive
        // the upload it is given to.
        return [this](const HttpFileResult &r) { reports.append(r); };
    }
    bool hasFinal() const
    {
        // This is what the tests wait on: progress and error reports come with finished unset, so
        // their arrival alone does not end the wait.
        for (const HttpFileResult &r : reports)
            if (r.finished)
                return true;
        return false;
    }
    const HttpFileResult *final() const
    {
        // Returns the first finished report. upload() compares it with the last entry of the list
        // to show that nothing follows the final report.
        for (const HttpFileResult &r : reports)
            if (r.finished)
                return &r;
        return nullptr;
    }
};

// Returns the path on success and an empty string when opening or writing fails, so a caller can
// check the file with isEmpty(). The file is closed, and so flushed, when f goes out of scope,
// before an upload opens it. An existing file of that name is overwritten.
QString writeFile(const QString &path, const QByteArray &content)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(content) != content.size())
        return QString();
    return path;
}

// An HTTPS peer for uploads: a certificate made for its address by openssl,
// and one JSON answer once the whole request has arrived.
class TlsUploadServer : public QTcpServer
{
public:
    QByteArray received; // the last request, head and body
    QSslCertificate certificate;

    // Makes a fresh self-signed certificate, loads it with its key and listens on a port chosen by
    // the system, which the caller reads from serverPort(). Returns false if openssl cannot be
    // run, fails or takes over 30 seconds, if a file cannot be read or parsed, or if listening
    // fails.
    bool start(const QString &address, const QString &dir)
    {
        const QString key = dir + "/tls-key.pem", cert = dir + "/tls-cert.pem";
        QProcess openssl;
        // The option -nodes leaves the key without a passphrase, since QSslKey below is given
        // none. The address goes into subjectAltName as an IP entry because a client that connects
        // by address checks it there; without it even a trusted certificate would fail the host
        // check.
        openssl.start("openssl", {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", cert,
                                  "-days", "1", "-subj", "/CN=" + address, "-addext", "subjectAltName=IP:" + address});
        if (!openssl.waitForFinished(30000) || openssl.exitCode() != 0)
            return false;
        QFile k(key), c(cert);
        if (!k.open(QIODevice::ReadOnly) || !c.open(QIODevice::ReadOnly))
            return false;
        m_key = QSslKey(k.readAll(), QSsl::Rsa);
        certificate = QSslCertificate(c.readAll());
        return !m_key.isNull() && !certificate.isNull() && listen(QHostAddress(address));
    }

protected:
    // Taking the raw descriptor here, instead of letting QTcpServer queue a plain socket, lets the
    // connection be a QSslSocket from its first byte.
    void incomingConnection(qintptr descriptor) override
    {
        auto *socket = new QSslSocket(this);
        if (!socket->setSocketDescriptor(descriptor)) {
            delete socket;
            return;
        }
        // Certificate and key must be in place before startServerEncryption() below, as the
        // handshake presents them.
        socket->setLocalCertificate(certificate);
        socket->setPrivateKey(m_key);
        // Bytes gathered for this one connection. The buffer belongs to the socket in effect: it
        // is freed when the socket is destroyed, which follows its disconnection.
        auto *in = new QByteArray;
        connect(socket, &QObject::destroyed, [in]() { delete in; });
        connect(socket, &QSslSocket::disconnected, socket, &QObject::deleteLater);
        // A request may come in many pieces, so each readyRead adds to the buffer and returns
        // until head and body are complete. These are decrypted bytes: if the handshake fails
        // nothing gets here and received stays empty.
        connect(socket, &QSslSocket::readyRead, socket, [this, socket, in]() {
            *in += socket->readAll();
            const int end = in->indexOf("\r\n\r\n");
            if (end < 0)
                return;
            // Lower case makes the header search independent of how the client spells the name.
            // The copy in received keeps the original bytes.
            const QByteArray head = in->left(end).toLower();
            const int at = head.indexOf("content-length:");
            // Skips the 15 characters of "content-length:" and reads up to the end of that line,
            // so "content-length: 42" gives 42 once trimmed. Without the header the body counts as
            // empty.
            const qint64 length = at < 0 ? 0 : head.mid(at + 15, head.indexOf('\r', at) - at - 15).trimmed().toLongLong();
            // The 4 is the blank line "\r\n\r\n" after the head. With the head ending at 200 and a
            // length of 42, the request is whole at 246 bytes.
            if (in->size() < end + 4 + length)
                return;
            received = *in;
            const QByteArray body = R"({"code":200,"data":[{"fileName":"tls.png"}]})";
            socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: "
                          + QByteArray::number(body.size()) + "\r\n\r\n" + body);
            // Closes only after the pending answer has been written, so the client still gets the
            // whole JSON.
            socket->disconnectFromHost();
        });
        socket->startServerEncryption();
    }

private:
    QSslKey m_key;
};

} // namespace

// Qt Test runs the private slots in the order declared: initTestCase() once, then init() ahead of
// each test function and of each data row. A slot ending in _data fills the table for the test of
// the same name.
class TestKvNetworkManager : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();

    void reply_data();
    void reply();
    void refusedConnection();
    void requests_data();
    void requests();
    void passwordStaysOutOfTheLog();
    void callbacksRunOnTheGuiThread();

    void upload_data();
    void upload();
    void uploadSkipsMissingFiles();
    void uploadTokenInvalid();
    void uploadRefused();
    void uploadAnswers_data();
    void uploadAnswers();
    void uploadOverTls_data();
    void uploadOverTls();
    void fileShortenedDuringUpload();
    void cancelledUploadStopsSending();
    void destroyedReceiverGetsNoReport();

private:
    // Loopback address taken for this run; m_server listens on it, and uploadAnswers() looks for
    // an unused port on it.
    QString m_address;
    FakeHttpServer m_server;
    // Holds the files to upload and the TLS key and certificate; removed with its content when the
    // test object is destroyed.
    QTemporaryDir m_dir;
    // The instance shared by the whole process, not owned here. Settings and signal connections
    // made on it outlast a test unless undone.
    KvNetworkManager *net = nullptr;
};

void TestKvNetworkManager::initTestCase()
{
    m_address = TestSupport::uniqueLoopbackAddress();
    // The port is fixed, so the test depends on the address being free for it. A failure here
    // stops the run before any test.
    QVERIFY(m_server.listen(m_address, 8081));
    QVERIFY(m_dir.isValid());
    net = KvNetworkManager::instance();
}

void TestKvNetworkManager::init()
{
    m_server.clearRoutes();
    m_server.clearLog();
    // reply() and uploadAnswers() change the time-out on the shared manager; setting it back here
    // keeps a 300 ms limit from leaking into the next row or test.
    net->setTransferTimeout(15000);
}

// Table of server answers and the HttpResult each must become. httpStatus is the status of the
// HTTP answer, code the number inside the JSON, and the two may differ. dataType is 1 for an
// object in data, 2 for an array and 0 for anything else.
void TestKvNetworkManager::reply_data()
{
    using Reply = FakeHttpServer::Reply;
    QTest::addColumn<Reply>("answer");
    QTest::addColumn<int>("httpStatus");
    QTest::addColumn<int>("code");
    QTest::addColumn<int>("dataType");
    QTest::addColumn<QString>("msg");
    QTest::addColumn<QString>("errorMsg");
    QTest::addColumn<QString>("dataString");
    QTest::addColumn<int>("dataSize"); // keys of data, or elements of dataArray
    QTest::addColumn<bool>("tokenInvalid");

    QTest::newRow("msg, data object")
        << Reply::json(R"({"code":200,"msg":"ok","data":{"a":1,"b":"x"}})") << 200 << 200 << 1 << "ok" << ""
        << "" << 2 << false;
    QTest::newRow("message wins over msg")
        << Reply::json(R"({"code":200,"msg":"m1","message":"m2"})") << 200 << 200 << 0 << "m2" << "" << "" << 0
        << false;
    QTest::newRow("message alone") << Reply::json(R"({"code":200,"message":"done"})") << 200 << 200 << 0
                                   << "done" << "" << "" << 0 << false;
    QTest::newRow("data array") << Reply::json(R"({"code":200,"data":[1,2,3]})") << 200 << 200 << 2 << ""
                                << "" << "" << 3 << false;
    QTest::newRow("data string") << Reply::json(R"({"code":200,"data":"path/to/x"})") << 200 << 200 << 0
                                 << "" << "" << "path/to/x" << 0 << false;
    QTest::newRow("data number has no text") << Reply::json(R"({"code":200,"data":12})") << 200 << 200 << 0
                                             << "" << "" << "" << 0 << false;
    // HTTP succeeds while the JSON reports 500: httpStatus stays 200, and message and errorMsg are
    // kept apart instead of one replacing the other.
    QTest::newRow("error code with errorMsg")
        << Reply::json(R"({"code":500,"errorMsg":"broken","message":"no"})") << 200 << 500 << 0 << "no"
        << "broken" << "" << 0 << false;
    // A code given as a string is not converted: "200" must read as 0, so it does not pass for
    // success.
    QTest::newRow("code as text counts 0") << Reply::json(R"({"code":"200"})") << 200 << 0 << 0 << "" << ""
                                           << "" << 0 << false;
    QTest::newRow("403 invalid token") << Reply::json(R"({"code":403,"msg":"token"})") << 200 << 403 << 0
                                       << "token" << "" << "" << 0 << true;
    // The JSON body is still read when HTTP itself fails, so the invalid token is noticed here
    // too. "Error transferring" is only the start of Qt's error text; reply() compares it as a
    // prefix because the rest names the URL.
    QTest::newRow("403 also behind HTTP 403") << Reply::json(R"({"code":403})", 403) << 403 << 403 << 0 << ""
                                              << "Error transferring" << "" << 0 << true;
    // With no usable JSON the text "json is empty" takes the place of the network error;
    // httpStatus still tells 500. The rows for HTML, an array body and an empty object expect the
    // same text behind a 200.
    QTest::newRow("empty 500 body") << FakeHttpServer::Reply::withStatus(500) << 500 << 0 << 0 << "" << "json is empty" << ""
                                    << 0 << false;
    QTest::newRow("500 with JSON") << Reply::json(R"({"code":500,"msg":"down"})", 500) << 500 << 500 << 0
                                   << "down" << "Error transferring" << "" << 0 << false;
    QTest::newRow("not JSON") << Reply::text("<html>hello</html>", "text/html") << 200 << 0 << 0 << ""
                              << "json is empty" << "" << 0 << false;
    QTest::newRow("JSON array body") << Reply::json("[1,2]") << 200 << 0 << 0 << "" << "json is empty" << ""
                                     << 0 << false;
    QTest::newRow("empty object") << Reply::json("{}") << 200 << 0 << 0 << "" << "json is empty" << "" << 0
                                  << false;
    // Parsed whole, the text after the zero byte would make the JSON invalid. Expecting msg "a"
    // shows that only the part before it counts.
    QTest::newRow("zero byte ends the text")
        << Reply::json(QByteArray(R"({"code":200,"msg":"a"})") + '\0' + "garbage") << 200 << 200 << 0 << "a"
        << "" << "" << 0 << false;
    Reply never;
    never.neverAnswer = true;
    QTest::newRow("time-out") << never << 0 << 0 << 0 << "" << "json is empty" << "" << 0 << false;
}

void TestKvNetworkManager::reply()
{
    QFETCH(FakeHttpServer::Reply, answer);
    QFETCH(int, httpStatus);
    QFETCH(int, code);
    QFETCH(int, dataType);
    QFETCH(QString, msg);
    QFETCH(QString, errorMsg);
    QFETCH(QString, dataString);
    QFETCH(int, dataSize);
    QFETCH(bool, tokenInvalid);

    // The row without an answer can end only by time-out. 300 ms keeps it short and well inside
    // the 10 seconds waited below.
    if (answer.neverAnswer)
        net->setTransferTimeout(300);
    m_server.route("*", "/api/x", answer);

    QStringList order;
    // Both this slot and the callback append to order, which gives their relative sequence and not
    // merely that both ran.
    QMetaObject::Connection c = connect(net, &KvNetworkManager::sigTokenInvalid, this,
                                        [&order]() { order << "tokenInvalid"; });
    bool called = false;
    HttpResult got;
    net->httpGet(m_server.url(), "/api/x", QString(), QJsonObject(),
                 [&](const HttpResult &r) {
                     order << "callback";
                     got = r;
                     called = true;
                 },
                 QJsonValue(QStringLiteral("mine")));
    QTRY_VERIFY_WITH_TIMEOUT(called, 10000);
    // The slot refers to the local order while net lives on, so it must be cut off before this
    // function returns; a later 403 would otherwise write to a dead list.
    disconnect(c);

    QCOMPARE(got.httpStatus, httpStatus);
    QCOMPARE(got.code, code);
    QCOMPARE(got.dataType, dataType);
    QCOMPARE(got.msg, msg);
    // An empty expectation means that no error text is allowed. It needs its own branch, because
    // any string starts with the empty string.
    if (errorMsg.isEmpty())
        QVERIFY2(got.errorMsg.isEmpty(), qPrintable(got.errorMsg));
    else
        QVERIFY2(got.errorMsg.startsWith(errorMsg), qPrintable(got.errorMsg));
    QCOMPARE(got.dataString, dataString);
    // One column serves both containers: [1,2,3] gives 3 from dataArray, {"a":1,"b":"x"} gives 2
    // keys from data.
    QCOMPARE(dataType == 2 ? got.dataArray.size() : got.data.size(), dataSize);
    QCOMPARE(got.path, QStringLiteral("/api/x"));
    QCOMPARE(got.userData, QJsonValue(QStringLiteral("mine")));
    // The signal must come before the callback, and just once, so a callback already runs in a
    // state where the lost token is known.
    QCOMPARE(order, tokenInvalid ? QStringList({"tokenInvalid", "callback"}) : QStringList{"callback"});
}

void TestKvNetworkManager::refusedConnection()
{
    // An address of our own where nothing listens.
    const QString nobody = TestSupport::uniqueLoopbackAddress();
    bool called = false;
    HttpResult got;
    net->httpPost2("http://" + nobody + ":9000", "/classroom/v1/x", "a=1", [&](const HttpResult &r) {
        got = r;
        called = true;
    });
    QTRY_VERIFY_WITH_TIMEOUT(called, 10000);
    // No HTTP answer ever came, so the status is 0; the refusal shows up as the same "json is
    // empty" text that a bad body gives.
    QCOMPARE(got.httpStatus, 0);
    QCOMPARE(got.code, 0);
    QCOMPARE(got.errorMsg, QStringLiteral("json is empty"));
}

void TestKvNetworkManager::requests_data()
{
    // Number of the case in requests() that makes the call; rows and switch must be kept in step.
    QTest::addColumn<int>("op");
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QByteArray>("target");
    QTest::addColumn<QByteArray>("contentType");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QByteArray>("token"); // the access_token header, "-" when absent

    QTest::newRow("get with query") << 0 << QByteArray("GET") << QByteArray("/gateway/q?a=1&b=2") << QByteArray()
                                    << QByteArray() << QByteArray("T1");
    QTest::newRow("get without query sends no ?") << 1 << QByteArray("GET") << QByteArray("/gateway/q")
                                                  << QByteArray() << QByteArray() << QByteArray("T1");
    QTest::newRow("get with token") << 2 << QByteArray("GET") << QByteArray("/gateway/q?x=y") << QByteArray()
                                    << QByteArray() << QByteArray("tok");
    QTest::newRow("get, empty token sends none") << 3 << QByteArray("GET") << QByteArray("/gateway/q")
                                                 << QByteArray() << QByteArray() << QByteArray("-");
    // The call passes b before a, yet a is expected first: QJsonObject keeps its keys sorted. The
    // body is compact JSON without spaces.
    QTest::newRow("post object") << 4 << QByteArray("POST") << QByteArray("/gateway/q")
                                 << QByteArray("application/json") << QByteArray(R"({"a":1,"b":"c"})")
                                 << QByteArray("T1");
    QTest::newRow("post array") << 5 << QByteArray("POST") << QByteArray("/gateway/q")
                                << QByteArray("application/json") << QByteArray(R"([1,"x"])") << QByteArray("T1");
    // Only objects and arrays make a body. The value 5 sends nothing, though the content type
    // still says JSON.
    QTest::newRow("post of a plain value is empty") << 6 << QByteArray("POST") << QByteArray("/gateway/q")
                                                    << QByteArray("application/json") << QByteArray()
                                                    << QByteArray("-");
    // The form text goes out as given: %26 is neither decoded nor escaped a second time.
    QTest::newRow("form post") << 7 << QByteArray("POST") << QByteArray("/gateway/q")
                               << QByteArray("application/x-www-form-urlencoded") << QByteArray("a=1&b=%26")
                               << QByteArray("-");
    QTest::newRow("form post with headers") << 8 << QByteArray("POST") << QByteArray("/gateway/q")
                                            << QByteArray("application/x-www-form-urlencoded")
                                            << QByteArray("a=1") << QByteArray("T1");
}

void TestKvNetworkManager::requests()
{
    QFETCH(int, op);
    QFETCH(QByteArray, method);
    QFETCH(QByteArray, target);
    QFETCH(QByteArray, contentType);
    QFETCH(QByteArray, body);
    QFETCH(QByteArray, token);

    m_server.route("*", "/gateway/q", FakeHttpServer::Reply::json(R"({"code":200})"));
    const QString base = m_server.url();
    const QJsonObject headers{{"access_token", "T1"}, {"device_type", "client"}};
    bool called = false;
    HttpResult got;
    const HttpCallback cb = [&](const HttpResult &r) {
        got = r;
        called = true;
    };
    // An object this time, where reply() passes a string: the value must come back in the result
    // unchanged.
    const QJsonValue user(QJsonObject{{"k", 7}});
    switch (op) {
    case 0: net->httpGet(base, "/gateway/q", "a=1&b=2", headers, cb, user); break;
    case 1: net->httpGet(base, "/gateway/q", QString(), headers, cb, user); break;
    // This overload takes the path first, a bare token in place of a header object, and the base
    // address last.
    case 2: net->httpGet("/gateway/q", "x=y", cb, "tok", user, base); break;
    case 3: net->httpGet("/gateway/q", QString(), cb, QString(), user, base); break;
    case 4: net->httpPost(base, "/gateway/q", QJsonObject{{"b", "c"}, {"a", 1}}, headers, cb, user); break;
    case 5: net->httpPost(base, "/gateway/q", QJsonArray{1, "x"}, headers, cb, user); break;
    case 6: net->httpPost(base, "/gateway/q", QJsonValue(5), QJsonObject(), cb, user); break;
    case 7: net->httpPost2(base, "/gateway/q", "a=1&b=%26", cb, user); break;
    case 8: net->httpPost3(base, "/gateway/q", "a=1", headers, cb, user); break;
    }
    QTRY_VERIFY(called);
    QCOMPARE(got.code, 200);
    QCOMPARE(got.userData, user);

    QCOMPARE(m_server.requestCount(), 1);
    const FakeHttpServer::Request req = m_server.requests().first();
    QCOMPARE(req.method, method);
    QCOMPARE(req.target, target);
    QCOMPARE(req.body, body);
    // The GET rows leave contentType empty, which means unchecked here and not required to be
    // absent.
    if (!contentType.isEmpty())
        QCOMPARE(req.header("content-type"), contentType);
    // A missing header becomes "-", so it cannot be confused with one that was sent empty.
    QCOMPARE(req.headers.contains("access_token") ? req.header("access_token") : QByteArray("-"), token);
    if (token == "T1")
        QCOMPARE(req.header("device_type"), QByteArray("client"));
}

void TestKvNetworkManager::passwordStaysOutOfTheLog()
{
    m_server.route("*", "/gateway/login", FakeHttpServer::Reply::json(R"({"code":401})"));
    QStringList logged;
    // A Qt message handler is a plain function pointer, so the lambda below cannot capture
    // anything and reaches the local list through this static pointer.
    static QStringList *sink = nullptr;
    sink = &logged;
    const QtMessageHandler old = qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &m) {
        sink->append(m);
    });
    bool called = false;
    // The same password goes out once as JSON and once as form text, since the two are written
    // differently and a filter for one could miss the other.
    net->httpPost(m_server.url(), "/gateway/login", QJsonObject{{"username", "t"}, {"password", "s3cret"}},
                  QJsonObject(), [&](const HttpResult &) { called = true; });
    net->httpPost2(m_server.url(), "/gateway/login", "username=t&password=s3cret&x=1",
                   [&](const HttpResult &) { called = true; });
    QTRY_COMPARE(m_server.requestCount(), 2);
    QTRY_VERIFY(called);
    // Put back before the checks, so their own output is printed again and nothing is appended to
    // logged after it is gone.
    qInstallMessageHandler(old);
    const QString all = logged.join('\n');
    // Proves that parameters were logged at all. Without it, the next check would also pass on an
    // empty log.
    QVERIFY(all.contains("request param:"));
    QVERIFY2(!all.contains("s3cret"), qPrintable(all));
}

void TestKvNetworkManager::callbacksRunOnTheGuiThread()
{
    m_server.route("*", "/gateway/q", FakeHttpServer::Reply::json(R"({"code":200})"));
    m_server.route("POST", "/edu/previewWorkUp/upload", FakeHttpServer::Reply::json(R"({"code":200})"));
    const QString file = writeFile(m_dir.filePath("w.png"), "w");
    QThread *gui = QThread::currentThread();
    // Atomic because a callback that did run on the wrong thread would count at the same time as
    // this one.
    std::atomic<int> offThread{0};
    std::atomic<int> requests{0};
    std::atomic<int> finals{0};
    QString uploadId;
    // Starts non-empty, so that finding it empty at the end proves the call in the worker returned
    // an empty id.
    QString missingId = QStringLiteral("x");
    // Calls the manager from a second thread while the callbacks compare their thread with the
    // main one. The uploads return their ids directly, so the worker has them before it ends.
    QThread *worker = QThread::create([&]() {
        net->httpGet(m_server.url(), "/gateway/q", QString(), QJsonObject(), [&](const HttpResult &) {
            offThread += QThread::currentThread() != gui;
            ++requests;
        });
        uploadId = net->httpPostFilesForOffline(m_server.url(), "/edu/previewWorkUp/upload", {file},
                                                [&](const HttpFileResult &r) {
                                                    offThread += QThread::currentThread() != gui;
                                                    finals += r.finished;
                                                });
        missingId = net->httpPostFilesForOffline(m_server.url(), "/edu/previewWorkUp/upload",
                                                 {m_dir.filePath("nothing.png")}, HttpFileCallback());
    });
    worker->start();
    // This thread runs no event loop while it waits, so a manager call that needed it to answer
    // would hold the worker until the 10 seconds run out. The callbacks are delivered later,
    // inside the QTRY lines. The ids are read after the worker has ended, so they need no lock.
    QVERIFY(worker->wait(10000));
    delete worker;
    QTRY_COMPARE(requests.load(), 1);
    QTRY_COMPARE(finals.load(), 1);
    QCOMPARE(offThread.load(), 0);
    QVERIFY(!uploadId.isEmpty());
    QVERIFY(missingId.isEmpty());
}

void TestKvNetworkManager::upload_data()
{
    QTest::addColumn<bool>("cloud");
    QTest::newRow("cloud") << true;
    QTest::newRow("offline") << false;
}

void TestKvNetworkManager::upload()
{
    QFETCH(bool, cloud);
    // The path as the server sees it. The cloud call passes it without "/gateway", which comes
    // from the base address, and the final report must name the path as it was passed.
    const QString path = cloud ? "/gateway/edu/previewWorkUp/uploadInteractive" : "/edu/previewWorkUp/upload";
    m_server.route("POST", path,
                   FakeHttpServer::Reply::json(
                       R"({"code":200,"data":[{"fileAccpath":"a/b.png","convertPath":"c","fileName":"b.png"}]})"));
    // The PNG signature holds a byte above 127 and both kinds of line end, so any text conversion
    // on the way would show. With the filler the file has 3008 bytes.
    QByteArray png("\x89PNG\r\n\x1a\n", 8);
    png += QByteArray(3000, 'p');
    const QString a = writeFile(m_dir.filePath("shot.png"), png);
    const QString b = writeFile(m_dir.filePath("notes.txt"), "hello\n");
    QVERIFY(!a.isEmpty() && !b.isEmpty());

    UploadLog log;
    // fileType must turn up in the cloud query, while uuid must not; both return untouched in the
    // param of the final report.
    const QJsonObject param{{"fileType", 6}, {"uuid", "u1"}};
    const QString id = cloud
        ? net->httpPostFiles("/edu/previewWorkUp/uploadInteractive", {a, b}, "TOKEN", log.callback(),
                             m_server.url("/gateway"), param)
        : net->httpPostFilesForOffline(m_server.url(), path, {a, b}, log.callback(), param);
    QVERIFY(!id.isEmpty());
    QVERIFY(QUuid::fromString(id) != QUuid());
    QTRY_VERIFY(log.hasFinal());

    QCOMPARE(m_server.requestCount(), 1);
    const FakeHttpServer::Request req = m_server.requests().first();
    QCOMPARE(req.path, path);
    QCOMPARE(req.query, cloud ? QStringLiteral("convertType=1&fileType=6") : QString());
    QCOMPARE(req.header("content-type"),
             QByteArray("multipart/form-data;boundary=--------GI3Ef1ei4KM7KM7ae0ei4ei4ei4ae0"));
    // Each delimiter in the body is the boundary from the header with two more dashes in front: 8
    // dashes there, 10 here. The server could not split the parts if the two disagreed.
    QVERIFY(req.body.startsWith("----------GI3Ef1ei4KM7KM7ae0ei4ei4ei4ae0\r\n"));
    QCOMPARE(req.headers.contains("access_token"), cloud);
    QCOMPARE(req.headers.contains("device_type"), cloud);
    if (cloud) {
        QCOMPARE(req.header("access_token"), QByteArray("TOKEN"));
        QCOMPARE(req.header("device_type"), QByteArray("client"));
    }
    QCOMPARE(req.parts.size(), 2);
    QCOMPARE(req.parts.at(0).name, QStringLiteral("files"));
    QCOMPARE(req.parts.at(0).filename, QStringLiteral("shot.png"));
    QCOMPARE(req.parts.at(0).contentType, QByteArray("image/png"));
    QCOMPARE(req.parts.at(0).data, png);
    QCOMPARE(req.parts.at(1).filename, QStringLiteral("notes.txt"));
    QCOMPARE(req.parts.at(1).contentType, QByteArray("text/plain"));
    QCOMPARE(req.parts.at(1).data, QByteArray("hello\n"));

    const HttpFileResult *last = log.final();
    // The first finished report is also the last in the list, so there is exactly one and no
    // progress comes after it.
    QVERIFY(last == &log.reports.last());
    QCOMPARE(last->status, 200);
    QCOMPARE(last->code, 200);
    // On success the final report carries 0 for both counts; the full size is found in the
    // progress reports before it.
    QCOMPARE(last->bytesSent, qint64(0));
    QCOMPARE(last->bytesTotal, qint64(0));
    QCOMPARE(last->path, cloud ? QStringLiteral("/edu/previewWorkUp/uploadInteractive") : path);
    QCOMPARE(last->param, param);
    QCOMPARE(last->dataArray.size(), 1);
    QCOMPARE(last->dataArray.at(0).toObject().value("fileAccpath").toString(), QStringLiteral("a/b.png"));
    // Progress before the end, with the whole body counted at last.
    qint64 most = 0;
    for (const HttpFileResult &r : log.reports) {
        QCOMPARE(r.status, 200);
        // Takes only progress reports in which everything was sent. A report of 0 of 0 would match
        // too, but leaves most at 0 and fails the check below.
        if (!r.finished && r.bytesSent == r.bytesTotal)
            most = qMax(most, r.bytesTotal);
    }
    // The two files make 3008 + 6 = 3014 bytes; the part headers and delimiters come on top, so
    // the total is at least that.
    QVERIFY(most >= png.size() + 6);
}

void TestKvNetworkManager::uploadSkipsMissingFiles()
{
    m_server.route("POST", "/edu/previewWorkUp/upload", FakeHttpServer::Reply::json(R"({"code":200})"));
    const QString a = writeFile(m_dir.filePath("one.png"), "1");
    UploadLog log;
    // One unreadable file does not stop the upload: an id is returned and the remaining file is
    // sent alone.
    QVERIFY(!net->httpPostFilesForOffline(m_server.url(), "/edu/previewWorkUp/upload",
                                          {m_dir.filePath("missing.png"), a}, log.callback())
                 .isEmpty());
    QTRY_VERIFY(log.hasFinal());
    QCOMPARE(m_server.requests().first().parts.size(), 1);
    QCOMPARE(m_server.requests().first().parts.first().filename, QStringLiteral("one.png"));

    // Nothing that can be read: nothing sent, no report.
    m_server.clearLog();
    UploadLog none;
    // A directory exists but cannot be read as a file, so it counts like a missing one. With no
    // file left, the returned id is empty.
    QVERIFY(net->httpPostFiles("/x", {m_dir.filePath("missing.png"), m_dir.path()}, "t", none.callback(),
                               m_server.url())
                .isEmpty());
    QVERIFY(net->httpPostFilesForOffline(m_server.url(), "/x", {}, none.callback()).isEmpty());
    // A request sent after them is the first the server sees.
    bool called = false;
    net->httpGet(m_server.url(), "/after", QString(), QJsonObject(), [&](const HttpResult &) { called = true; });
    QTRY_VERIFY(called);
    QCOMPARE(m_server.requestCount(), 1);
    QCOMPARE(m_server.requests().first().path, QStringLiteral("/after"));
    QVERIFY(none.reports.isEmpty());
}

void TestKvNetworkManager::uploadTokenInvalid()
{
    m_server.route("POST", "/gateway/up", FakeHttpServer::Reply::json(R"({"code":403})"));
    const QString a = writeFile(m_dir.filePath("t.png"), "1");
    QSignalSpy invalid(net, &KvNetworkManager::sigTokenInvalid);
    UploadLog log;
    net->httpPostFiles("/up", {a}, "old", log.callback(), m_server.url("/gateway"));
    QTRY_VERIFY(log.hasFinal());
    // One signal for one upload, although the HTTP status was fine: the 403 stands in the JSON, as
    // for plain requests.
    QCOMPARE(invalid.count(), 1);
    QCOMPARE(log.final()->code, 403);
}

void TestKvNetworkManager::uploadRefused()
{
    // A failed upload reports an error, then a final report with -1 counts.
    m_server.route("POST", "/gateway/up", FakeHttpServer::Reply::json(R"({"code":500})", 500));
    const QString a = writeFile(m_dir.filePath("r.png"), "1");
    UploadLog log;
    net->httpPostFiles("/up", {a}, "t", log.callback(), m_server.url("/gateway"));
    QTRY_VERIFY(log.hasFinal());
    QVERIFY(log.error());
    // status holds Qt's error number and not the HTTP status: HTTP 500 becomes
    // InternalServerError, which is 401 in that enum.
    QCOMPARE(log.error()->status, int(QNetworkReply::InternalServerError));
    QCOMPARE(log.error()->finished, false);
    QCOMPARE(log.error()->bytesSent, qint64(-1));
    QVERIFY(log.error() < log.final());
    QCOMPARE(log.final()->bytesSent, qint64(-1));
    QCOMPARE(log.final()->bytesTotal, qint64(-1));
    // The JSON of a failed answer is still parsed, so the final report can tell the server's own
    // code.
    QCOMPARE(log.final()->code, 500);

    // Offline uploads keep 0 in their error report.
    UploadLog offline;
    m_server.route("POST", "/edu/previewWorkUp/upload", FakeHttpServer::Reply::withStatus(404));
    net->httpPostFilesForOffline(m_server.url(), "/edu/previewWorkUp/upload", {a}, offline.callback());
    QTRY_VERIFY(offline.hasFinal());
    QVERIFY(offline.error());
    QCOMPARE(offline.error()->status, int(QNetworkReply::ContentNotFoundError));
    QCOMPARE(offline.error()->bytesSent, qint64(0));
    QCOMPARE(offline.final()->bytesSent, qint64(-1));
}

// How the answer to an upload arrives, and what the reports then say.
void TestKvNetworkManager::uploadAnswers_data()
{
    using Reply = FakeHttpServer::Reply;
    QTest::addColumn<Reply>("answer");
    QTest::addColumn<bool>("listening");
    QTest::addColumn<int>("error"); // the error report's status, 0: none
    QTest::addColumn<int>("code");

    const QByteArray json = R"({"code":200,"data":[{"fileName":"c.png"}]})";
    // Splits the 42 bytes of JSON into chunks of 10 and 32, with the sizes in hex as "a" and "20",
    // then the closing chunk of size 0. The reports must show the joined text, without the sizes.
    Reply chunked = Reply::json(QByteArray::number(10, 16) + "\r\n" + json.left(10) + "\r\n"
                                + QByteArray::number(json.size() - 10, 16) + "\r\n" + json.mid(10) + "\r\n0\r\n\r\n");
    chunked.headers.append(qMakePair(QByteArray("Transfer-Encoding"), QByteArray("chunked")));
    QTest::newRow("chunked answer") << chunked << true << 0 << 200;
    Reply silent = Reply::json(json);
    silent.neverAnswer = true;
    QTest::newRow("no answer: time-out") << silent << true << int(QNetworkReply::TimeoutError) << 0;
    // Spaces before JSON are legal, so this answer would parse if read to its end. It must fail
    // for its size alone, a little over 9 MiB.
    QTest::newRow("answer far too long") << Reply::json(QByteArray(9 * 1024 * 1024, ' ') + json) << true
                                         << int(QNetworkReply::ProtocolFailure) << 0;
    QTest::newRow("nobody listening") << Reply() << false << int(QNetworkReply::ConnectionRefusedError) << 0;
}

void TestKvNetworkManager::uploadAnswers()
{
    QFETCH(FakeHttpServer::Reply, answer);
    QFETCH(bool, listening);
    QFETCH(int, error);
    QFETCH(int, code);
    m_server.route("POST", "/edu/previewWorkUp/upload", answer);
    // A short time-out for the peer that never answers; the others must end
    // their own way, however long a busy machine stalls the transfer.
    net->setTransferTimeout(answer.neverAnswer ? 300 : 60000);
    const QString a = writeFile(m_dir.filePath("c.png"), QByteArray(5000, 'c'));
    // A free port on the same address: nothing accepts there.
    QTcpServer probe;
    // Listening without a port number lets the system pick a free one. After close() nothing
    // accepts there, so the connection is refused at once instead of running into the time-out.
    QVERIFY(probe.listen(QHostAddress(m_address)));
    const QString nowhere = QStringLiteral("http://%1:%2").arg(m_address).arg(probe.serverPort());
    probe.close();
    UploadLog log;
    QVERIFY(!net->httpPostFilesForOffline(listening ? m_server.url() : nowhere, "/edu/previewWorkUp/upload", {a},
                                          log.callback())
                 .isEmpty());
    // Longer than the 60-second transfer limit, so a stalled transfer ends by its own error before
    // this wait gives up.
    QTRY_VERIFY_WITH_TIMEOUT(log.hasFinal(), 120000);
    if (error == 0) {
        QVERIFY(!log.error());
        QCOMPARE(log.final()->code, code);
        QCOMPARE(log.final()->bytesSent, qint64(0));
        QCOMPARE(log.final()->dataArray.first().toObject().value("fileName").toString(), QStringLiteral("c.png"));
    } else {
        QVERIFY(log.error());
        QCOMPARE(log.error()->status, error);
        QCOMPARE(log.final()->bytesSent, qint64(-1));
        QCOMPARE(log.final()->code, 0);
    }
    // Closes connections left open, such as the one that got no answer, before the next row
    // starts.
    m_server.dropConnections();
}

// Cloud uploads go over https: the body reaches a TLS peer that the
// system trusts; one it does not trust fails the handshake.
void TestKvNetworkManager::uploadOverTls_data()
{
    QTest::addColumn<bool>("trusted");
    QTest::newRow("trusted certificate") << true;
    QTest::newRow("unknown certificate") << false;
}

void TestKvNetworkManager::uploadOverTls()
{
    QFETCH(bool, trusted);
    if (!QSslSocket::supportsSsl())
        SKIP_UNLESS_CI("no TLS library for Qt");
    TlsUploadServer server;
    QVERIFY(server.start(TestSupport::uniqueLoopbackAddress(), m_dir.path()));
    // The default configuration belongs to the whole process, so it is kept here and put back once
    // the upload is over.
    const QSslConfiguration before = QSslConfiguration::defaultConfiguration();
    if (trusted) {
        QSslConfiguration withOurs = before;
        // The certificate is self-signed, so adding it to the CA list is what makes it trusted.
        // The other row leaves the list alone; its server made a new certificate, so trust from
        // the earlier row would not fit it.
        withOurs.setCaCertificates(before.caCertificates() << server.certificate);
        QSslConfiguration::setDefaultConfiguration(withOurs);
    }
    QByteArray content("\x89PNG\r\n\x1a\n", 8);
    // 300008 bytes, so the body spans many TLS records and the server has to join them before the
    // search for content below can succeed.
    content += QByteArray(300000, 't');
    const QString a = writeFile(m_dir.filePath("tls.png"), content);
    UploadLog log;
    const QString url = QStringLiteral("https://%1:%2/gateway").arg(server.serverAddress().toString()).arg(server.serverPort());
    QVERIFY(!net->httpPostFiles("/up", {a}, "TLS-TOKEN", log.callback(), url).isEmpty());
    QTRY_VERIFY_WITH_TIMEOUT(log.hasFinal(), 20000);
    // Comes before the checks, since a failing one returns at once and would leave the changed
    // trust list to later tests.
    QSslConfiguration::setDefaultConfiguration(before);
    if (trusted) {
        QVERIFY(!log.error());
        QCOMPARE(log.final()->code, 200);
        QCOMPARE(log.final()->dataArray.first().toObject().value("fileName").toString(), QStringLiteral("tls.png"));
        // Without a param object the query still carries fileType, as 0; upload() covers the case
        // where it is given.
        QVERIFY(server.received.startsWith("POST /gateway/up?convertType=1&fileType=0 HTTP/1.1\r\n"));
        QVERIFY(server.received.contains("\r\naccess_token: TLS-TOKEN\r\n"));
        QVERIFY(server.received.contains(content));
    } else {
        QVERIFY(log.error());
        QCOMPARE(log.error()->status, int(QNetworkReply::SslHandshakeFailedError));
        QCOMPARE(log.final()->bytesSent, qint64(-1));
        QVERIFY(server.received.isEmpty());
    }
}

// The body is read from disk while it is sent: a file cut short meanwhile
// ends the upload as failed instead of sending a body shorter than announced.
void TestKvNetworkManager::fileShortenedDuringUpload()
{
    m_server.route("POST", "/edu/previewWorkUp/upload", FakeHttpServer::Reply::json(R"({"code":200})"));
    // 48 MiB, meant to keep the transfer running when the first progress report arrives; a small
    // file could be gone before it is cut.
    const QString big = writeFile(m_dir.filePath("shrinks.bin"), QByteArray(48 * 1024 * 1024, 's'));
    QVERIFY(!big.isEmpty());
    m_server.dropConnections();
    UploadLog log;
    bool cut = false;
    net->httpPostFilesForOffline(m_server.url(), "/edu/previewWorkUp/upload", {big}, [&](const HttpFileResult &r) {
        log.reports.append(r);
        // Cuts the file once bytes have left, when the announced length can no longer be changed.
        // If the resize fails, cut stays false and the next progress report tries again.
        if (!cut && !r.finished && r.status == 200 && r.bytesSent > 0)
            cut = QFile::resize(big, 1024);
    });
    QTRY_VERIFY_WITH_TIMEOUT(log.hasFinal(), 20000);
    QVERIFY(cut);
    QVERIFY(log.error());
    QCOMPARE(log.error()->status, int(QNetworkReply::UnknownContentError));
    QCOMPARE(log.final()->bytesSent, qint64(-1));
    QTRY_COMPARE(m_server.currentConnections(), 0);
    // The server lists a request once it is whole, so an empty list shows that the missing bytes
    // were not made up with filler.
    QVERIFY(m_server.requestsTo("/edu/previewWorkUp/upload").isEmpty());
}

void TestKvNetworkManager::cancelledUploadStopsSending()
{
    m_server.route("POST", "/edu/previewWorkUp/upload", FakeHttpServer::Reply::json(R"({"code":200})"));
    const QString big = writeFile(m_dir.filePath("big.bin"), QByteArray(48 * 1024 * 1024, 'b'));
    m_server.dropConnections(); // the upload's own connection is then the only one
    QVERIFY(!big.isEmpty());
    UploadLog log;
    QString id;
    int progressAfterCancel = 0;
    bool cancelled = false;
    // The callback reads id by reference, so it relies on reports arriving after this call has
    // returned and filled it in.
    id = net->httpPostFilesForOffline(m_server.url(), "/edu/previewWorkUp/upload", {big},
                                      [&](const HttpFileResult &r) {
                                          log.reports.append(r);
                                          if (!r.finished && r.status == 200 && r.bytesSent > 0) {
                                              // Counts progress that still comes after the cancel.
                                              // Error and final reports are not counted, because a
                                              // cancelled upload must still deliver both.
                                              if (cancelled)
                                                  ++progressAfterCancel;
                                              else {
                                                  net->cancelUpload(id);
                                                  net->cancelUpload(id); // listed once
                                                  cancelled = true;
                                              }
                                          }
                                      });
    QTRY_VERIFY_WITH_TIMEOUT(log.hasFinal(), 20000);
    QCOMPARE(progressAfterCancel, 0);
    QCOMPARE(log.final()->bytesSent, qint64(-1));
    QVERIFY(log.error());
    QCOMPARE(log.error()->status, int(QNetworkReply::OperationCanceledError));
    // The server saw the connection end before a whole request arrived.
    QTRY_COMPARE(m_server.currentConnections(), 0);
    QVERIFY(m_server.requestsTo("/edu/previewWorkUp/upload").isEmpty());
}

void TestKvNetworkManager::destroyedReceiverGetsNoReport()
{
    m_server.route("POST", "/edu/previewWorkUp/upload", FakeHttpServer::Reply::json(R"({"code":200})"));
    const QString big = writeFile(m_dir.filePath("big2.bin"), QByteArray(48 * 1024 * 1024, 'c'));
    m_server.dropConnections();
    // Passed as the last argument of the upload, which ties the reports to its lifetime. It is
    // deleted inside the callback, so it has no parent and no other owner.
    auto *receiver = new QObject;
    int reportsAfter = 0;
    bool gone = false;
    net->httpPostFilesForOffline(m_server.url(), "/edu/previewWorkUp/upload", {big},
                                 [&, receiver](const HttpFileResult &r) {
                                     // Any report after the deletion counts, the final one
                                     // included. This is unlike cancelUpload(), after which the
                                     // error and final reports still come.
                                     if (gone) {
                                         ++reportsAfter;
                                         return;
                                     }
                                     if (!r.finished && r.bytesSent > 0) {
                                         delete receiver; // as a window closing mid-upload
                                         gone = true;
                                     }
                                 },
                                 QJsonObject(), receiver);
    QTRY_VERIFY_WITH_TIMEOUT(gone, 20000);
    // The closed connection shows that the upload itself was stopped, not just its reports
    // silenced.
    QTRY_COMPARE(m_server.currentConnections(), 0);
    // Let any late report arrive: one more request through the same manager.
    bool called = false;
    net->httpGet(m_server.url(), "/after", QString(), QJsonObject(), [&](const HttpResult &) { called = true; });
    QTRY_VERIFY(called);
    QCOMPARE(reportsAfter, 0);
    QVERIFY(m_server.requestsTo("/edu/previewWorkUp/upload").isEmpty());
}

// Makes a QCoreApplication, so no display is needed; its main thread is the GUI thread of the test
// above. The class is declared in a .cpp file, so the moc output has to be included after it.
QTEST_GUILESS_MAIN(TestKvNetworkManager)
#include "tst_kvnetworkmanager.moc"
