/*
 * Exercises DownloadFileThread against HTTP servers on loopback addresses. A typical test adds
 * tasks, waits until a Reports object has the final report, then checks the reports, the target
 * file and the ".part" file beside it. A final report has bytesSent 0 for success and -1 for
 * failure; the reports before it carry progress or an error status. Most tests share one server,
 * whose routes and log are cleared between them, and one folder, which is not.
 */
#include "DownloadFileThread.h"
#include "EndlessHttpServer.h"
#include "FakeHttpServer.h"
#include "KvNetworkManager.h"
#include "TestSupport.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QtTest>

#include <atomic>
#include <chrono>

Q_DECLARE_METATYPE(FakeHttpServer::Reply)

namespace {

// Collects reports from the download thread.
class Reports
{
public:
    // The returned function keeps a pointer to this object, so the object has to be alive whenever
    // a report arrives. The lock is needed because the test thread polls the list while the
    // download thread appends to it.
    HttpFileCallback callback()
    {
        return [this](const HttpFileResult &r) {
            QMutexLocker lock(&m_mutex);
            m_list.append(r);
        };
    }
    // Hands out a copy taken under the lock, so callers can loop over it while further reports
    // arrive.
    QList<HttpFileResult> all() const
    {
        QMutexLocker lock(&m_mutex);
        return m_list;
    }
    // Final reports, by the task id in their param.
    int finals(const QString &taskId = QString()) const
    {
        int n = 0;
        // An empty task id counts the final reports of the tasks together; oneAtATime() uses that
        // to wait for three tasks at once.
        for (const HttpFileResult &r : all())
            if (r.finished && (taskId.isEmpty() || r.param.value("taskId").toString() == taskId))
                ++n;
        return n;
    }
    // Gives a default-constructed result when there is no final report yet, so wait with finals()
    // before relying on its fields.
    HttpFileResult final(const QString &taskId) const
    {
        for (const HttpFileResult &r : all())
            if (r.finished && r.param.value("taskId").toString() == taskId)
                return r;
        return HttpFileResult();
    }
    // Keeps the order of arrival. Once a task is done its final report is the last entry, and the
    // tests find the report before it at size() - 2.
    QList<HttpFileResult> of(const QString &taskId) const
    {
        QList<HttpFileResult> out;
        for (const HttpFileResult &r : all())
            if (r.param.value("taskId").toString() == taskId)
                out.append(r);
        return out;
    }

private:
    mutable QMutex m_mutex;
    QList<HttpFileResult> m_list;
};

// Fills a body that can be computed again for comparison. Byte 0 is 'a', byte 1 is 'h' and byte
// 251 is (1757 + 1) % 26 = 16, a 'q'. The i / 251 term stretches the repeat from 26 bytes to 3263,
// so lost or misplaced chunks are more likely to show.
QByteArray pattern(int size)
{
    QByteArray b(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        b[i] = char('a' + (i * 7 + i / 251) % 26);
    return b;
}

// A file that cannot be opened and an empty file both give an empty array, so tests that care
// about the difference check QFile::exists() as well.
QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Leaves maxBytes at its default; the size tests set it afterwards. The "mine" entry lets a test
// check that the caller's own param values come back next to the task id.
DownloadFileTask task(const QString &url, const QString &file, Reports &reports)
{
    DownloadFileTask t;
    t.url = url;
    t.filePath = file;
    t.param = QJsonObject{{"mine", 1}};
    t.callback = reports.callback();
    return t;
}

} // namespace

class TestDownloadFileThread : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();

    void oneAtATime();
    void alreadyThere();
    void refusedSchemes_data();
    void refusedSchemes();
    void failures_data();
    void failures();
    void unwritableTarget_data();
    void unwritableTarget();
    void unwritableTargetSlowBody();
    void cutConnectionThenWhole();
    void sizeBound_data();
    void sizeBound();
    void sizeBoundEndlessBody();
    void cancel();
    void restartAfterStop();
    void handOverWhileStopping();

private:
    QString m_address;
    FakeHttpServer m_server;
    QTemporaryDir m_dir;
};

void TestDownloadFileThread::initTestCase()
{
    // The port is fixed, so listening depends on getting an address where 8081 is free.
    m_address = TestSupport::uniqueLoopbackAddress();
    QVERIFY(m_server.listen(m_address, 8081));
    QVERIFY(m_dir.isValid());
}

// Request counts are compared exactly, so the log has to start empty. The folder keeps its files,
// and a target that exists is not downloaded again, so tests need file names of their own or must
// remove what they wrote.
void TestDownloadFileThread::init()
{
    m_server.clearRoutes();
    m_server.clearLog();
}

void TestDownloadFileThread::oneAtATime()
{
    const QByteArray a = pattern(300000), c = pattern(5);
    FakeHttpServer::Reply slow = FakeHttpServer::Reply::text(a, "application/octet-stream");
    // The delay leaves time to add the other two tasks while the first is still running, so that a
    // second connection would show in maxConnections().
    slow.delayMs = 50;
    m_server.route("GET", "/f/a", slow);
    m_server.route("GET", "/f/c", FakeHttpServer::Reply::text(c, "application/octet-stream"));
    // /f/b is not routed: 404

    DownloadFileThread thread;
    Reports reports;
    const QString dir = m_dir.filePath("one/sub"); // created on demand
    const QString ia = thread.addTask(task(m_server.url("/f/a"), dir + "/a.bin", reports));
    // The failing task sits in the middle on purpose: the third one shows that the queue goes on
    // after an error.
    const QString ib = thread.addTask(task(m_server.url("/f/b"), dir + "/b.bin", reports));
    const QString ic = thread.addTask(task(m_server.url("/f/c"), dir + "/c.bin", reports));
    QVERIFY(!ia.isEmpty() && !ib.isEmpty() && !ic.isEmpty());
    QTRY_COMPARE_WITH_TIMEOUT(reports.finals(), 3, 10000);

    QCOMPARE(m_server.requestCount(), 3);
    QCOMPARE(m_server.maxConnections(), 1);
    QCOMPARE(readAll(dir + "/a.bin"), a);
    QCOMPARE(readAll(dir + "/c.bin"), c);
    QVERIFY(!QFile::exists(dir + "/b.bin"));
    QVERIFY(!QFile::exists(dir + "/a.bin.part"));

    const HttpFileResult done = reports.final(ia);
    QCOMPARE(done.status, 200);
    QCOMPARE(done.bytesSent, qint64(0));
    QCOMPARE(done.filePath, dir + "/a.bin");
    QCOMPARE(done.param.value("mine").toInt(), 1);
    QCOMPARE(reports.final(ib).bytesSent, qint64(-1));
    // Progress of the large one counts up to its size.
    const QList<HttpFileResult> ofA = reports.of(ia);
    // At least one progress report and the final one. The last progress report must have reached
    // the full 300000 bytes while still not being marked as finished.
    QVERIFY(ofA.size() >= 2);
    QCOMPARE(ofA.at(ofA.size() - 2).bytesSent, qint64(a.size()));
    QCOMPARE(ofA.at(ofA.size() - 2).finished, false);
    // The thread ends by itself once its queue is empty; nothing here asks it to stop.
    QTRY_VERIFY(thread.isFinished());
}

void TestDownloadFileThread::alreadyThere()
{
    const QString file = m_dir.filePath("there.bin");
    QFile f(file);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("old");
    f.close();
    DownloadFileThread thread;
    Reports reports;
    // An empty id says that no download was queued. The callback has run by then, so the checks
    // below need no waiting.
    QCOMPARE(thread.addTask(task(m_server.url("/f/x"), file, reports)), QString());
    // Reported before addTask returned, on this thread.
    QCOMPARE(reports.all().size(), 1);
    QCOMPARE(reports.all().first().finished, true);
    QCOMPARE(reports.all().first().bytesSent, qint64(0));
    QCOMPARE(reports.all().first().filePath, file);
    QCOMPARE(m_server.requestCount(), 0);
    QVERIFY(!thread.isRunning());
    // The old content proves that the existing file was neither fetched again nor truncated.
    QCOMPARE(readAll(file), QByteArray("old"));
}

// URLs come from peers: nothing but http and https is fetched, and the
// refusal comes before any request, on the calling thread.
void TestDownloadFileThread::refusedSchemes_data()
{
    QTest::addColumn<QString>("url");
    QTest::newRow("file") << "file:///etc/hostname";
    QTest::newRow("data") << "data:text/plain;base64,aGVsbG8=";
    QTest::newRow("ftp") << "ftp://127.0.0.1/x.bin";
    QTest::newRow("no scheme") << "/f/x";
}

void TestDownloadFileThread::refusedSchemes()
{
    QFETCH(QString, url);
    const QString file = m_dir.filePath(QStringLiteral("refused-%1.bin").arg(QTest::currentDataTag()));
    DownloadFileThread thread;
    Reports reports;
    // Has to be registered before the call that logs the warning. QtTest also fails the test if
    // the message never comes.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^download refused"));
    QCOMPARE(thread.addTask(task(url, file, reports)), QString());
    const QList<HttpFileResult> got = reports.all();
    // A refusal gives two reports, the error status first and then the final one. There is no task
    // id to look them up by, since addTask returned an empty string.
    QCOMPARE(got.size(), 2);
    QCOMPARE(got.at(0).status, int(QNetworkReply::ProtocolUnknownError));
    QCOMPARE(got.at(0).finished, false);
    QCOMPARE(got.at(1).finished, true);
    QCOMPARE(got.at(1).bytesSent, qint64(-1));
    QCOMPARE(got.at(1).bytesTotal, qint64(-1));
    QCOMPARE(got.at(1).filePath, file);
    QVERIFY(!thread.isRunning());
    QVERIFY(!QFile::exists(file));
    QVERIFY(!QFile::exists(file + ".part"));
    QCOMPARE(m_server.requestCount(), 0);
}

void TestDownloadFileThread::failures_data()
{
    using Reply = FakeHttpServer::Reply;
    QTest::addColumn<Reply>("answer");
    QTest::addColumn<Reply>("second"); // what /f/next answers
    QTest::addColumn<bool>("written");
    QTest::addColumn<int>("errorStatus"); // expected error report, 0 for none

    Reply redirect = FakeHttpServer::Reply::withStatus(302);
    redirect.headers.append(qMakePair(QByteArray("Location"), QByteArray("/f/next")));
    const Reply body = Reply::text("payload", "application/octet-stream");

    // Rows without a redirect give an empty Reply as the second answer, because /f/next is not
    // requested for them.
    QTest::newRow("404") << Reply::text("not here", "text/plain", 404) << Reply() << false
                         << int(QNetworkReply::ContentNotFoundError);
    QTest::newRow("500 with body") << Reply::text("oops", "text/plain", 500) << Reply() << false
                                   << int(QNetworkReply::InternalServerError);
    QTest::newRow("302 to 404") << redirect << Reply::text("gone", "text/plain", 404) << false
                                << int(QNetworkReply::ContentNotFoundError);
    QTest::newRow("302 to a file") << redirect << body << true << 0;
    // An answer without a body is still a success, and it leaves an empty file behind.
    QTest::newRow("204 no content") << FakeHttpServer::Reply::withStatus(204) << Reply() << true << 0;
}

void TestDownloadFileThread::failures()
{
    QFETCH(FakeHttpServer::Reply, answer);
    QFETCH(FakeHttpServer::Reply, second);
    QFETCH(bool, written);
    QFETCH(int, errorStatus);

    m_server.route("GET", "/f/first", answer);
    m_server.route("GET", "/f/next", second);
    const QString file = m_dir.filePath(QStringLiteral("fail-%1.bin").arg(QTest::currentDataTag()));
    DownloadFileThread thread;
    Reports reports;
    const QString id = thread.addTask(task(m_server.url("/f/first"), file, reports));
    // Waits for the final report before looking at the disk, so the file checks see the end state
    // and not a transfer in progress.
    QTRY_COMPARE(reports.finals(id), 1);
    const QList<HttpFileResult> got = reports.of(id);
    QCOMPARE(QFile::exists(file), written);
    QVERIFY(!QFile::exists(file + ".part"));
    if (written) {
        QCOMPARE(reports.final(id).bytesSent, qint64(0));
        // readAll() also gives an empty array for a missing file; the exists() check above is what
        // makes the 204 comparison meaningful.
        QCOMPARE(readAll(file), answer.status == 204 ? QByteArray() : QByteArray("payload"));
    } else {
        QCOMPARE(reports.final(id).bytesSent, qint64(-1));
        QCOMPARE(reports.final(id).bytesTotal, qint64(-1));
        // The error code comes in the report just before the final one, which itself only says
        // that the download failed.
        QCOMPARE(got.at(got.size() - 2).status, errorStatus);
        // An error page never counts as progress of the file.
        for (const HttpFileResult &r : got)
            QVERIFY(r.finished || r.status != 200);
    }
}

void TestDownloadFileThread::unwritableTarget_data()
{
    QTest::addColumn<int>("size");
    QTest::newRow("three bytes") << 3;
    // Large enough that progress is still on its way when the transfer is
    // dropped for the file that cannot be written.
    QTest::newRow("8 MB") << 8 * 1024 * 1024;
}

void TestDownloadFileThread::unwritableTarget()
{
    QFETCH(int, size);
    // The answer is a good one for both sizes, so a failure can only come from the target side.
    m_server.route("GET", "/f/ok", FakeHttpServer::Reply::text(pattern(size), "application/octet-stream"));
    // A folder that cannot exist: its parent is a file (root may write anywhere else).
    const QString blocker = m_dir.filePath("blocker");
    QFile f(blocker);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.close();
    DownloadFileThread thread;
    Reports reports;
    const QString id = thread.addTask(task(m_server.url("/f/ok"), blocker + "/sub/x.bin", reports));
    QTRY_COMPARE(reports.finals(id), 1);
    QCOMPARE(reports.final(id).bytesSent, qint64(-1));
    QVERIFY(!QFile::exists(blocker + "/sub/x.bin"));
    // The thread goes on with the next task.
    const QString next = thread.addTask(task(m_server.url("/f/ok"), m_dir.filePath("next.bin"), reports));
    // Same thread object and same URL, now with a writable target: the failed write must not have
    // blocked the queue.
    QTRY_COMPARE(reports.finals(next), 1);
    QCOMPARE(QFileInfo(m_dir.filePath("next.bin")).size(), qint64(size));
    // Without this the 8 MB row would find the three-byte file of the first row, take it as
    // already downloaded and fail on its size.
    QFile::remove(m_dir.filePath("next.bin"));
}

void TestDownloadFileThread::unwritableTargetSlowBody()
{
    // The body comes long after the headers, so Qt reports progress right
    // after the read that finds the file cannot be written and drops the
    // transfer.
    QTcpServer server;
    // No port is given, so the system picks a free one and the URL below asks for it with
    // serverPort().
    QVERIFY(server.listen(QHostAddress(m_address)));
    connect(&server, &QTcpServer::newConnection, this, [&server] {
        QTcpSocket *socket = server.nextPendingConnection();
        connect(socket, &QTcpSocket::readyRead, socket, [socket] {
            socket->readAll();
            socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\n"
                          "Content-Length: 10\r\n\r\n");
            // The socket is the context of the timer, so the write is dropped if the socket is
            // destroyed during the 300 ms. The ten bytes match the announced Content-Length.
            QTimer::singleShot(300, socket, [socket] { socket->write("0123456789"); });
        });
    });
    const QString blocker = m_dir.filePath("blocker2");
    QFile f(blocker);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.close();
    DownloadFileThread thread;
    Reports reports;
    const QString url = QStringLiteral("http://%1:%2/f/slow").arg(m_address).arg(server.serverPort());
    const QString id = thread.addTask(task(url, blocker + "/sub/x.bin", reports));
    // The failure must be reported exactly once, even though a progress signal may follow the read
    // that gave up on the file.
    QTRY_COMPARE(reports.finals(id), 1);
    QCOMPARE(reports.final(id).bytesSent, qint64(-1));
}

void TestDownloadFileThread::sizeBound_data()
{
    QTest::addColumn<int>("size");
    QTest::addColumn<qint64>("bound");
    QTest::addColumn<bool>("kept");
    // A bound of 0 means no limit. Otherwise the bound is inclusive: 300000 bytes pass with a
    // bound of 300000, and 300001 do not.
    QTest::newRow("no bound") << 300000 << qint64(0) << true;
    QTest::newRow("under the bound") << 1000 << qint64(1001) << true;
    QTest::newRow("exactly the bound") << 300000 << qint64(300000) << true;
    QTest::newRow("one byte over (announced)") << 300001 << qint64(300000) << false;
    QTest::newRow("far over (announced)") << 8 * 1024 * 1024 << qint64(64 * 1024) << false;
}

void TestDownloadFileThread::sizeBound()
{
    QFETCH(int, size);
    QFETCH(qint64, bound);
    QFETCH(bool, kept);
    const QByteArray body = pattern(size);
    m_server.route("GET", "/f/big", FakeHttpServer::Reply::text(body, "application/octet-stream"));
    DownloadFileThread thread;
    Reports reports;
    const QString file = m_dir.filePath(QStringLiteral("bound-%1.bin").arg(QTest::currentDataTag()));
    DownloadFileTask t = task(m_server.url("/f/big"), file, reports);
    t.maxBytes = bound;
    // "announces" is the wording for a body whose length is known from the headers. The endless
    // body test below expects another text, so the two ways of being cut are told apart.
    if (!kept)
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^download cut: .*/f/big announces"));
    const QString id = thread.addTask(t);
    QTRY_COMPARE_WITH_TIMEOUT(reports.finals(id), 1, 30000);
    if (kept) {
        // Compares the content and not just the size, so a kept file has to be complete and in
        // order.
        QCOMPARE(readAll(file), body);
        QCOMPARE(reports.final(id).bytesSent, qint64(0));
    } else {
        QVERIFY(!QFile::exists(file));
        QCOMPARE(reports.final(id).bytesSent, qint64(-1));
    }
    QVERIFY(!QFile::exists(file + ".part"));
    QFile::remove(file);
}

void TestDownloadFileThread::sizeBoundEndlessBody()
{
    // No length is announced and the body never ends: the transfer is cut
    // once the bound is passed, not when the disk is full.
    EndlessHttpServer endless;
    QVERIFY(endless.listen(m_address));
    DownloadFileThread thread;
    Reports reports;
    const QString file = m_dir.filePath("endless.png");
    DownloadFileTask t = task(endless.url("/photo.png"), file, reports);
    // 2 MiB. The limit of 64 MiB on sent bytes at the end is 32 times that, which leaves ample
    // room for data already in socket buffers.
    t.maxBytes = 2 * 1024 * 1024;
    // With no length in the headers the excess can only be noticed by counting what arrives, hence
    // "sends at least".
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^download cut: .*/photo.png sends at least"));
    const QString id = thread.addTask(t);
    QTRY_COMPARE_WITH_TIMEOUT(reports.finals(id), 1, 60000);
    QCOMPARE(reports.final(id).bytesSent, qint64(-1));
    QVERIFY(!QFile::exists(file));
    QVERIFY(!QFile::exists(file + ".part"));
    // A final report alone would not show that the transfer stopped. The server seeing its
    // connection close does.
    QTRY_COMPARE_WITH_TIMEOUT(endless.openConnections(), 0, 30000);
    // What was sent before the cut reached is bounded by the socket buffers,
    // not by the server's patience.
    QVERIFY2(endless.bodyBytesSent() < 64 * 1024 * 1024, qPrintable(QString::number(endless.bodyBytesSent())));
}

void TestDownloadFileThread::cutConnectionThenWhole()
{
    const QByteArray content = pattern(200000);
    FakeHttpServer::Reply cut = FakeHttpServer::Reply::text(content, "application/octet-stream");
    // Half of the announced 200000 bytes arrive before the connection closes, so the client can
    // tell that the body is incomplete.
    cut.cutAfter = 100000;
    m_server.route("GET", "/f/cut", cut);
    const QString file = m_dir.filePath("cut.bin");
    DownloadFileThread thread;
    Reports reports;
    const QString first = thread.addTask(task(m_server.url("/f/cut"), file, reports));
    QTRY_COMPARE(reports.finals(first), 1);
    QCOMPARE(reports.final(first).bytesSent, qint64(-1));
    // A partial file left under the final name would be taken as already there by the second
    // attempt, which would then never fetch the rest.
    QVERIFY(!QFile::exists(file));
    QVERIFY(!QFile::exists(file + ".part"));

    // Same path and same target as before, now with the whole body, so the second task is a plain
    // retry.
    m_server.route("GET", "/f/cut", FakeHttpServer::Reply::text(content, "application/octet-stream"));
    const QString second = thread.addTask(task(m_server.url("/f/cut"), file, reports));
    QVERIFY(!second.isEmpty()); // not taken as already there
    QTRY_COMPARE(reports.finals(second), 1);
    QCOMPARE(reports.final(second).bytesSent, qint64(0));
    QCOMPARE(readAll(file), content);
}

// Cancels one running and one queued task while a third waits behind them. A cancelled task sends
// no report at all, not even a final one, and the remaining task must still be downloaded.
void TestDownloadFileThread::cancel()
{
    FakeHttpServer::Reply never;
    never.neverAnswer = true;
    m_server.route("GET", "/f/hang", never);
    m_server.route("GET", "/f/q1", FakeHttpServer::Reply::text("q1", "application/octet-stream"));
    m_server.route("GET", "/f/q2", FakeHttpServer::Reply::text("q2", "application/octet-stream"));

    DownloadFileThread thread;
    Reports reports;
    // Created before the task is added, so the request cannot slip by unseen.
    QSignalSpy seen(&m_server, &FakeHttpServer::requestReceived);
    const QString running = thread.addTask(task(m_server.url("/f/hang"), m_dir.filePath("hang.bin"), reports));
    // Makes sure the first task is really waiting for its answer; otherwise the cancel below might
    // hit it while it is still queued.
    QTRY_COMPARE(seen.count(), 1);
    const QString queued = thread.addTask(task(m_server.url("/f/q1"), m_dir.filePath("q1.bin"), reports));
    const QString kept = thread.addTask(task(m_server.url("/f/q2"), m_dir.filePath("q2.bin"), reports));
    // The queued task is cancelled while the hanging one still blocks the queue. In the other
    // order it could start before its own cancel arrived.
    thread.cancelTask(queued);
    thread.cancelTask(QString()); // nothing
    thread.cancelTask(running);
    QTRY_COMPARE(reports.finals(kept), 1);
    // Waiting for the thread to end rules out late reports, so the empty lists below are final.
    QTRY_VERIFY(thread.isFinished());

    QVERIFY(reports.of(running).isEmpty());
    QVERIFY(reports.of(queued).isEmpty());
    QCOMPARE(readAll(m_dir.filePath("q2.bin")), QByteArray("q2"));
    QVERIFY(!QFile::exists(m_dir.filePath("q1.bin")));
    QVERIFY(!QFile::exists(m_dir.filePath("hang.bin")));
    QVERIFY(!QFile::exists(m_dir.filePath("hang.bin.part")));
    // Its report list would also be empty if the file had been fetched silently; the server log
    // shows that it was never requested.
    QVERIFY(m_server.requestsTo("/f/q1").isEmpty());
}

void TestDownloadFileThread::restartAfterStop()
{
    // Through the client: the thread is made on first use and started again
    // after it stopped.
    m_server.route("GET", "/f/r", FakeHttpServer::Reply::text("r", "application/octet-stream"));
    KvNetworkManager *net = KvNetworkManager::instance();
    Reports reports;
    const QString a = net->downloadFile(task(m_server.url("/f/r"), m_dir.filePath("r1.bin"), reports));
    QTRY_COMPARE(reports.finals(a), 1);
    // The client owns its thread as a child object, which gives the test a way to watch it stop.
    auto *thread = net->findChild<DownloadFileThread *>();
    QVERIFY(thread);
    // Needed so that the second download really has to start a stopped thread and does not just
    // join a running one.
    QTRY_VERIFY(thread->isFinished());
    const QString b = net->downloadFile(task(m_server.url("/f/r"), m_dir.filePath("r2.bin"), reports));
    QTRY_COMPARE(reports.finals(b), 1);
    QCOMPARE(readAll(m_dir.filePath("r2.bin")), QByteArray("r"));
    net->cancelDownload(QStringLiteral("{00000000-0000-0000-0000-000000000000}"));
}

void TestDownloadFileThread::handOverWhileStopping()
{
    // Each task is added the moment the previous one reported: the thread is
    // then on its way out, and the new task must still be downloaded. The
    // server runs on a thread of its own so that this thread can add at once.
    QThread serverThread;
    serverThread.start();
    // Serves as the address for calls into the server thread: a functor invoked on it runs in the
    // thread it has been moved to.
    QObject context;
    context.moveToThread(&serverThread);
    FakeHttpServer *server = nullptr;
    // The shared server already holds port 8081 on its own address, so this one needs another.
    const QString address = TestSupport::uniqueLoopbackAddress();
    bool listening = false;
    // The server is created on the thread that will run it, as its sockets belong there. The
    // blocking call makes server and listening valid on return, and it needs the thread's event
    // loop running or it would wait forever.
    QMetaObject::invokeMethod(&context, [&]() {
        server = new FakeHttpServer;
        listening = server->listen(address, 8081);
        server->route("GET", "/f/1", FakeHttpServer::Reply::text("x", "application/octet-stream"));
    }, Qt::BlockingQueuedConnection);
    QVERIFY(listening);
    const QString url = server->url("/f/1");

    const int rounds = 1000;
    // Raised by the callback on the download thread and read by this one, hence atomic.
    std::atomic<int> finals{0};
    QDir().mkpath(m_dir.filePath("loop"));
    {
        // The inner scope destroys the download thread before the server it talks to is deleted.
        DownloadFileThread thread;
        for (int i = 0; i < rounds; ++i) {
            DownloadFileTask t;
            t.url = url;
            t.filePath = m_dir.filePath(QStringLiteral("loop/%1.bin").arg(i));
            t.callback = [&finals](const HttpFileResult &r) {
                // Counts successes only, so a failed download ends its round in the same way as a
                // lost one, through the ten-second guard.
                if (r.finished && r.bytesSent == 0)
                    ++finals;
            };
            QVERIFY(!thread.addTask(t).isEmpty());
            // Wait for the report without delay; a lost task never reports.
            QDeadlineTimer guard(10000);
            // Round i begins with i reports counted and is over at i + 1; round 0 waits for the
            // count to go from 0 to 1. Polling without an event loop lets the next task follow
            // within microseconds.
            while (finals.load() == i && !guard.hasExpired())
                QThread::yieldCurrentThread();
            QVERIFY2(finals.load() == i + 1, qPrintable(QStringLiteral("round %1 lost its report").arg(i)));
            // A varying pause (up to 400 us, spun: a yield can cost a whole
            // time slice on a busy machine) so that the next task meets the
            // thread at every point of its way out.
            const auto until = std::chrono::steady_clock::now()
                               + std::chrono::microseconds(QRandomGenerator::global()->bounded(400));
            while (std::chrono::steady_clock::now() < until) {
            }
        }
    }
    int served = 0;
    QMetaObject::invokeMethod(&context, [&]() {
        // Read and deleted on the server's own thread, where its sockets live; the blocking call
        // keeps served valid for the check below.
        served = server->requestCount();
        delete server;
    }, Qt::BlockingQueuedConnection);
    serverThread.quit();
    // A QThread must not be destroyed while it is running, so its event loop is ended and waited
    // for before the function returns.
    serverThread.wait();
    QCOMPARE(finals.load(), rounds);
    // One request for each round: no task was skipped, and none was fetched twice when the thread
    // restarted.
    QCOMPARE(served, rounds);
}

QTEST_GUILESS_MAIN(TestDownloadFileThread)
#include "tst_downloadfilethread.moc"
