// Checks the shared rig itself, so a failing test elsewhere points at the code
// under test and not at a peer that does not behave.
#include "FakeHttpServer.h"
#include "FakeTablet.h"
#include "TcpRelay.h"
#include "TestBroker.h"
#include "TestSupport.h"

#include <QEventLoop>
#include <QHttpMultiPart>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QSet>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QtTest>

#include <cstdio>

// Slots that need a broker or an HTTP server start their own on a fresh loopback address, so no
// traffic or request count carries over from one test to the next.
class TstSupportSelftest : public QObject
{
    Q_OBJECT
private slots:
    void uniqueAddresses();
    void brokerRetainAndWill();
    void brokerKillAndRestart();
    void brokerEndsWithItsTest();
    void relayCutEndsBothSides();
    void httpRoutes_data();
    void httpRoutes();
    void httpRangeAndCut();
    void httpKeepAliveAndMultipart();
    void httpNeverAnswer();
    void httpChunkedUpload();
    void httpDelayedConcurrent();

private:
    QNetworkReply *get(QNetworkAccessManager &nam, const QString &url, const QByteArray &range = {});
};

void TstSupportSelftest::uniqueAddresses()
{
    QSet<QString> seen;
    // Twenty draws must all differ, because tests tell their servers apart by address:
    // brokerEndsWithItsTest, for one, probes the fixed port 1883 and would reach a foreign broker
    // if an address came up twice.
    for (int i = 0; i < 20; ++i) {
        const QString a = TestSupport::uniqueLoopbackAddress();
        QVERIFY2(a.startsWith(QLatin1String("127.")), qPrintable(a));
        QVERIFY(a != QLatin1String("127.0.0.1"));
        QVERIFY2(!seen.contains(a), qPrintable(a));
        seen.insert(a);
    }
}

void TstSupportSelftest::brokerRetainAndWill()
{
    TestBroker broker;
    QVERIFY(broker.start(TestSupport::uniqueLoopbackAddress()));

    FakeTablet pub;
    // MQTT carries the will inside the CONNECT packet, so it has to be set before connect().
    pub.setWill(QStringLiteral("t/will"), "gone", 2, true);
    QVERIFY(pub.connect(broker.host(), broker.port(), QStringLiteral("pub")));
    // Published before the subscriber exists, so the broker can deliver it later only from its
    // retained store.
    QVERIFY(pub.publish(QStringLiteral("t/keep"), "kept", 2, true));

    FakeTablet sub;
    QVERIFY(sub.connect(broker.host(), broker.port(), QStringLiteral("sub")));
    QVERIFY(sub.subscribe(QStringLiteral("t/#"), 2));
    FakeTablet::Message m;
    QVERIFY(sub.waitForTopic(QStringLiteral("t/keep"), 5000, &m));
    QCOMPARE(m.payload, QByteArray("kept"));
    // The broker sets the retain flag on a message it sends because of a new subscription. The
    // envelope further down reaches a subscription that already exists, and so must arrive with
    // the flag clear.
    QVERIFY(m.retain);

    // A tablet envelope is JSON built independently of the program's code.
    QVERIFY(pub.publishEnvelope(QStringLiteral("t/env"), QStringLiteral("status"), QStringLiteral("join"),
                                QJsonObject{{QStringLiteral("classroomid"), QStringLiteral("c1")}}));
    QVERIFY(sub.waitForTopic(QStringLiteral("t/env"), 5000, &m));
    const QJsonObject env = m.json();
    QCOMPARE(env.value(QStringLiteral("type")).toString(), QStringLiteral("status"));
    QCOMPARE(env.value(QStringLiteral("source")).toString(), QStringLiteral("pad"));
    // Nothing in this test gives the tablet an id, so stu-0001 has to be what FakeTablet uses by
    // default.
    QCOMPARE(env.value(QStringLiteral("sender")).toObject().value(QStringLiteral("uuid")).toString(),
             QStringLiteral("stu-0001"));
    QCOMPARE(env.value(QStringLiteral("data")).toObject().value(QStringLiteral("classroomid")).toString(),
             QStringLiteral("c1"));
    QVERIFY(!m.retain);
}

void TstSupportSelftest::brokerKillAndRestart()
{
    const QString addr = TestSupport::uniqueLoopbackAddress();
    TestBroker broker;
    QVERIFY(broker.start(addr));
    FakeTablet t;
    QVERIFY(t.connect(broker.host(), broker.port()));
    // The spy is attached before the kill, so a loss noticed early is still recorded.
    QSignalSpy lost(&t, &FakeTablet::connectionLost);
    broker.kill();
    QVERIFY(!broker.isRunning());
    QVERIFY(lost.wait(5000));
    // restart() gets no address and must come back on the old one, where clients expect the
    // broker.
    QVERIFY(broker.restart());
    QCOMPARE(broker.address(), addr);
    // A new client is used, so the check does not depend on the first one reconnecting.
    FakeTablet t2;
    QVERIFY(t2.connect(broker.host(), broker.port()));
}

namespace {
// True once a TCP connection is made; no MQTT is spoken. A refused connection gives false, and one
// that gets no reply gives false after 2 s.
bool accepts(const QString &address)
{
    QTcpSocket probe;
    probe.connectToHost(address, 1883);
    return probe.waitForConnected(2000);
}
} // namespace

void TstSupportSelftest::brokerEndsWithItsTest()
{
    // A test killed by its time-out or a crash must not leave its broker.
    const QString addr = TestSupport::uniqueLoopbackAddress();
    QProcess child;
    // Errors of the child go to this test's own error output, while its standard output stays
    // readable here for the "up" line.
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // Runs this same program again; main() sees --broker-child and starts a broker instead of the
    // tests.
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--broker-child"), addr});
    QVERIFY(child.waitForStarted(10000));
    QVERIFY2(TestSupport::waitUntil([&] { return child.readAllStandardOutput().contains("up"); }, 30000),
             "the child's broker did not come up within 30 s");
    // Shows that the probe can reach the broker while it lives. Without this, the final check
    // would also pass for a broker that never listened on this port.
    QVERIFY(accepts(addr));
    // SIGKILL on Unix: no destructor runs in the child, so its TestBroker gets no chance to stop
    // the broker.
    child.kill();
    QVERIFY(child.waitForFinished(10000));
    // Polled, because the child's exit does not mean that the broker has already gone.
    QVERIFY2(TestSupport::waitUntil([&] { return !accepts(addr); }, 30000),
             "the broker still accepts 30 s after its test was killed");
}

void TstSupportSelftest::relayCutEndsBothSides()
{
    const QString addr = TestSupport::uniqueLoopbackAddress();
    TestBroker broker;
    QVERIFY(broker.start(addr));
    TcpRelay relay;
    // The relay shares the broker's address and so needs another port; 0 asks for a free one,
    // which relay.port() then tells.
    QVERIFY(relay.listen(addr, 0, addr, broker.port()));

    FakeTablet watcher;
    // Connected straight to the broker, so neither the silent link nor the cut touches this
    // client.
    QVERIFY(watcher.connect(addr, broker.port()));
    QVERIFY(watcher.subscribe(QStringLiteral("w/#"), 2));

    // The client behind the relay has a will; cutting the link must make the
    // broker publish it, as when a real network link is lost.
    FakeTablet behind;
    behind.setWill(QStringLiteral("w/lost"), "lost", 2, true);
    QVERIFY(behind.connect(addr, relay.port(), QStringLiteral("behind")));
    QCOMPARE(relay.connectionCount(), 1);
    // A silent link: nothing passes, the connection stays.
    relay.setBlackhole(true);
    // Still succeeds while the relay is silent, because the watcher does not go through it.
    QVERIFY(watcher.subscribe(QStringLiteral("b/#"), 0));
    // A QoS 1 publish is complete only with the broker's PUBACK, which cannot come through the
    // silent relay, so it has to report failure.
    QVERIFY(!behind.publish(QStringLiteral("b/x"), "x", 1, false, 300));
    relay.setBlackhole(false);
    QCOMPARE(relay.connectionCount(), 1);
    relay.cut();
    // Checked without running the event loop in between: cut() must have dropped its connections
    // by the time it returns.
    QCOMPARE(relay.connectionCount(), 0);
    FakeTablet::Message m;
    // The broker sends a will when a connection ends without a DISCONNECT packet, so its arrival
    // proves that the cut reached the broker's side too.
    QVERIFY(watcher.waitForTopic(QStringLiteral("w/lost"), 5000, &m));
    QCOMPARE(m.payload, QByteArray("lost"));
}

// Sends a GET and runs the event loop until it finishes, for at most 5 s. The caller owns the
// reply, which comes back unfinished if that time runs out.
QNetworkReply *TstSupportSelftest::get(QNetworkAccessManager &nam, const QString &url, const QByteArray &range)
{
    QNetworkRequest req{QUrl(url)};
    if (!range.isEmpty())
        req.setRawHeader("Range", range);
    QNetworkReply *reply = nam.get(req);
    QSignalSpy done(reply, &QNetworkReply::finished);
    // A reply that finished before the spy was attached would emit nothing more, and the wait
    // would last the full 5 s.
    if (!reply->isFinished())
        done.wait(5000);
    return reply;
}

void TstSupportSelftest::httpRoutes_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::newRow("static") << "/a" << 200 << QByteArray("{\"code\":200}");
    // %C3%A4 must come back still percent-encoded: the server hands the query to its handler
    // undecoded.
    QTest::newRow("handler echoes the query") << "/echo?x=1&y=%C3%A4" << 200 << QByteArray("x=1&y=%C3%A4");
    QTest::newRow("scripted error") << "/fail" << 500 << QByteArray("boom");
    // httpRoutes registers nothing for this path, so the status and the body are the server's own
    // answer.
    QTest::newRow("unrouted") << "/nothing" << 404 << QByteArray("no route");
}

void TstSupportSelftest::httpRoutes()
{
    QFETCH(QString, path);
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    FakeHttpServer http;
    QVERIFY(http.listen(TestSupport::uniqueLoopbackAddress()));
    http.route("GET", QStringLiteral("/a"), FakeHttpServer::Reply::json("{\"code\":200}"));
    http.route("GET", QStringLiteral("/echo"), [](const FakeHttpServer::Request &r) {
        return FakeHttpServer::Reply::text(r.query.toUtf8());
    });
    http.route("GET", QStringLiteral("/fail"), FakeHttpServer::Reply::withStatus(500, "boom"));

    QNetworkAccessManager nam;
    // Attached before get(), which handles the whole exchange before it returns.
    QSignalSpy seen(&http, &FakeHttpServer::requestReceived);
    QScopedPointer<QNetworkReply> reply(get(nam, http.url(path)));
    QCOMPARE(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), status);
    QCOMPARE(reply->readAll(), body);
    QCOMPARE(seen.count(), 1);
    QCOMPARE(http.requestCount(), 1);
    QCOMPARE(http.requests().first().method, QByteArray("GET"));
    // The recorded path leaves out the query: "/echo?x=1&y=%C3%A4" is stored as "/echo".
    QCOMPARE(http.requests().first().path, path.section(QLatin1Char('?'), 0, 0));
}

void TstSupportSelftest::httpRangeAndCut()
{
    FakeHttpServer http;
    QVERIFY(http.listen(TestSupport::uniqueLoopbackAddress()));
    const QByteArray data = "0123456789abcdef";
    http.route("GET", QStringLiteral("/file"), FakeHttpServer::Reply::text(data, "application/octet-stream"));
    FakeHttpServer::Reply cut = FakeHttpServer::Reply::text(data, "application/octet-stream");
    cut.cutAfter = 0; // headers never complete
    http.route("GET", QStringLiteral("/cut"), cut);

    QNetworkAccessManager nam;
    // The route holds all 16 bytes and the server cuts the range itself: from offset 10 to the
    // last one, 15, which leaves the six bytes "abcdef".
    QScopedPointer<QNetworkReply> r(get(nam, http.url(QStringLiteral("/file")), "bytes=10-"));
    QCOMPARE(r->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 206);
    QCOMPARE(r->rawHeader("Content-Range"), QByteArray("bytes 10-15/16"));
    QCOMPARE(r->readAll(), data.mid(10));
    // Sent as "Range" and looked up in lower case, so the lookup must not depend on the sender's
    // spelling.
    QCOMPARE(http.requests().first().header("range"), QByteArray("bytes=10-"));

    // Offset 99 lies beyond the last byte, 15, so there is nothing to send and the range must be
    // refused.
    r.reset(get(nam, http.url(QStringLiteral("/file")), "bytes=99-"));
    QCOMPARE(r->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 416);

    r.reset(get(nam, http.url(QStringLiteral("/cut"))));
    // Also fails if the request is still open after get() gives up, since an unfinished reply has
    // no error yet. Which error Qt picks is left open.
    QVERIFY(r->error() != QNetworkReply::NoError);
}

void TstSupportSelftest::httpKeepAliveAndMultipart()
{
    FakeHttpServer http;
    QVERIFY(http.listen(TestSupport::uniqueLoopbackAddress()));
    http.route("POST", QStringLiteral("/up"), FakeHttpServer::Reply::json("{}"));
    QNetworkAccessManager nam;
    // Both rounds use one access manager, which can then reuse its connection for the second
    // upload.
    for (int i = 0; i < 2; ++i) {
        auto *multi = new QHttpMultiPart(QHttpMultiPart::FormDataType);
        QHttpPart field;
        field.setHeader(QNetworkRequest::ContentDispositionHeader, QVariant("form-data; name=\"type\""));
        field.setBody("6");
        QHttpPart file;
        file.setHeader(QNetworkRequest::ContentDispositionHeader,
                       QVariant("form-data; name=\"file\"; filename=\"a.png\""));
        file.setHeader(QNetworkRequest::ContentTypeHeader, QVariant("image/png"));
        // Eleven bytes with a non-ASCII byte, line breaks and a line that looks like a boundary. A
        // parser that splits at any line starting with "--" would cut the file short.
        file.setBody(QByteArray("\x89PNG\r\n--x\r\n", 11));
        multi->append(field);
        multi->append(file);
        QNetworkRequest req{QUrl(http.url(QStringLiteral("/up")))};
        req.setRawHeader("access_token", "tok");
        QScopedPointer<QNetworkReply> reply(nam.post(req, multi));
        // The multipart must live as long as the upload reads from it. As a child of the reply it
        // is deleted together with it at the end of the round.
        multi->setParent(reply.data());
        QSignalSpy done(reply.data(), &QNetworkReply::finished);
        QVERIFY(done.wait(5000));
        QCOMPARE(reply->error(), QNetworkReply::NoError);
    }
    QCOMPARE(http.requestCount(), 2);
    const FakeHttpServer::Request req = http.requests().last();
    QCOMPARE(req.header("access_token"), QByteArray("tok"));
    QCOMPARE(req.parts.size(), 2);
    QCOMPARE(req.part(QStringLiteral("type"))->data, QByteArray("6"));
    const FakeHttpServer::Part *file = req.part(QStringLiteral("file"));
    QVERIFY(file);
    QCOMPARE(file->filename, QStringLiteral("a.png"));
    QCOMPARE(file->contentType, QByteArray("image/png"));
    QCOMPARE(file->data, QByteArray("\x89PNG\r\n--x\r\n", 11));
    // Both requests travelled over one kept-alive connection.
    QCOMPARE(http.totalConnections(), 1);
    QCOMPARE(http.requests().first().connectionId, req.connectionId);
}

void TstSupportSelftest::httpNeverAnswer()
{
    FakeHttpServer http;
    QVERIFY(http.listen(TestSupport::uniqueLoopbackAddress()));
    FakeHttpServer::Reply silent;
    silent.neverAnswer = true;
    // The "*" route has to match the POST sent below.
    http.route("*", QStringLiteral("/hang"), silent);
    QNetworkAccessManager nam;
    QNetworkRequest req{QUrl(http.url(QStringLiteral("/hang")))};
    req.setHeader(QNetworkRequest::ContentTypeHeader, "application/x-www-form-urlencoded");
    req.setTransferTimeout(300); // the client gives up; the server never answers
    QScopedPointer<QNetworkReply> reply(nam.post(req, QByteArray("a=1")));
    QSignalSpy done(reply.data(), &QNetworkReply::finished);
    QVERIFY(done.wait(5000));
    // Qt reports this error when the transfer timeout aborts a request. A connection closed by the
    // server would give a different one, so this shows that the server really stayed silent.
    QCOMPARE(reply->error(), QNetworkReply::OperationCanceledError);
    // A request is recorded and its form body parsed even though no answer goes out.
    QCOMPARE(http.requestCount(), 1);
    QCOMPARE(http.requests().first().formValue(QStringLiteral("a")), QStringLiteral("1"));
    QCOMPARE(http.maxConnections(), 1);
}

void TstSupportSelftest::httpChunkedUpload()
{
    // A chunked body and a second, pipelined request on the same connection.
    FakeHttpServer http;
    QVERIFY(http.listen(TestSupport::uniqueLoopbackAddress()));
    http.route("POST", QStringLiteral("/chunked"), FakeHttpServer::Reply::json("{}"));
    QTcpSocket sock;
    sock.connectToHost(http.address(), http.port());
    QVERIFY(sock.waitForConnected(5000));
    // Written by hand to control the exact bytes. Size 5 gives "hello", size 6 gives " world" with
    // its leading space, the ";ext=1" extension is ignored and size 0 ends the body. The next
    // request follows at once, so the parser must stop exactly there and keep the rest for its
    // second pass.
    sock.write("POST /chunked?x=1 HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: chunked\r\n\r\n"
               "5\r\nhello\r\n6;ext=1\r\n world\r\n0\r\n\r\n"
               "POST /chunked HTTP/1.1\r\nHost: h\r\nContent-Length: 3\r\n\r\nabc");
    QVERIFY(http.waitForRequests(2));
    QCOMPARE(http.requests().at(0).body, QByteArray("hello world"));
    QCOMPARE(http.requests().at(0).query, QStringLiteral("x=1"));
    QCOMPARE(http.requests().at(1).body, QByteArray("abc"));
    QByteArray replies;
    QVERIFY(TestSupport::waitUntil([&] {
        // Gathered over all polls, because the answers may arrive in pieces and a status line may
        // be split between two reads.
        replies += sock.readAll();
        return replies.count("HTTP/1.1 200 OK") == 2;
    }));
}

void TstSupportSelftest::httpDelayedConcurrent()
{
    FakeHttpServer http;
    QVERIFY(http.listen(TestSupport::uniqueLoopbackAddress()));
    FakeHttpServer::Reply slow = FakeHttpServer::Reply::json("{\"code\":200}");
    // Long enough to keep the first request unanswered while the second one arrives; quick answers
    // might not overlap.
    slow.delayMs = 200;
    http.route("GET", QStringLiteral("/slow"), slow);
    QNetworkAccessManager nam;
    QScopedPointer<QNetworkReply> a(nam.get(QNetworkRequest(QUrl(http.url(QStringLiteral("/slow?n=1"))))));
    QScopedPointer<QNetworkReply> b(nam.get(QNetworkRequest(QUrl(http.url(QStringLiteral("/slow?n=2"))))));
    QTRY_VERIFY(a->isFinished() && b->isFinished());
    QCOMPARE(a->readAll(), QByteArray("{\"code\":200}"));
    QCOMPARE(b->readAll(), QByteArray("{\"code\":200}"));
    // The second request did not wait behind the first: two connections at once.
    QCOMPARE(http.maxConnections(), 2);
    // Looked up by path alone, so n=1 and n=2 both count.
    QCOMPARE(http.requestsTo(QStringLiteral("/slow")).size(), 2);
}

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // Handled before qExec(), which would reject the unknown option.
    if (argc >= 3 && QByteArray(argv[1]) == "--broker-child") {
        TestBroker broker;
        // On failure no "up" is printed, and the parent's wait for it runs out.
        if (!broker.start(QString::fromLatin1(argv[2])))
            return 1;
        std::printf("up\n");
        // Standard output is a pipe here and therefore buffered; without the flush, "up" would
        // stay in the buffer while exec() runs.
        std::fflush(stdout);
        return app.exec(); // until killed
    }
    TstSupportSelftest test;
    // The number of failed tests becomes the exit status, so 0 means that all passed.
    return QTest::qExec(&test, argc, argv);
}
#include "tst_support_selftest.moc"
