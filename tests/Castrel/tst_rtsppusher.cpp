/*
 * Runs an RTSP pusher against a scripted server on a loopback port and checks both sides of the
 * conversation. FakeServer works on its own thread: it reads a request with readRequest(), records
 * it and sends the next answer of its script; once the script is used up it counts interleaved
 * media instead. The tests call OpenUrl() on the test thread and then look at the recorded
 * requests, the media count and the closed flags, which both threads share under one mutex. The
 * last test checks what is freed after a shutdown.
 */
#include <QtTest>

#include <poll.h>

#include <sys/socket.h>
#include <unistd.h>

#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

#include "AACSource.h"
#include "CastrelTestUtil.h"
#include "EventLoop.h"
#include "H264Source.h"
#include "Logger.h"
#include "MediaSession.h"
#include "RawRtspClient.h"
#include "RtspPusher.h"
#include "SocketUtil.h"

using namespace castreltest;

namespace {

// Long enough for any handshake on a busy machine: a pusher that gets its
// answers returns as soon as it records.
constexpr int kHandshakeBudgetMs = 60000;

// Reads one request (header block and Content-Length body) from fd.
std::string readRequest(int fd, std::string& pending)
{
    for (;;) {
        size_t end = pending.find("\r\n\r\n");
        if (end != std::string::npos) {
            // atoi turns an empty value into 0, so a request such as OPTIONS, which has no body,
            // is complete at its blank line.
            size_t body = size_t(std::atoi(headerValue(pending.substr(0, end + 4), "Content-Length").c_str()));
            // The body may arrive in a later read than the headers: with the blank line found at
            // 100 and a Content-Length of 50, the request is complete at 100 + 4 + 50 = 154 bytes,
            // and until then the loop goes on reading.
            if (pending.size() >= end + 4 + body) {
                std::string request = pending.substr(0, end + 4 + body);
                // Bytes behind this request belong to the next one and stay in pending for the
                // next call.
                pending.erase(0, end + 4 + body);
                return request;
            }
        }
        char buf[8192];
        pollfd pfd{fd, POLLIN, 0};
        if (::poll(&pfd, 1, 60000) <= 0)
            return std::string();
        ssize_t n = ::recv(fd, buf, sizeof(buf), 0);
        if (n <= 0)
            return std::string();
        pending.append(buf, size_t(n));
    }
}

// A scripted RTSP server: for each request it receives, the next answer of
// the script is sent ("%d" takes the request's CSeq; "" sends nothing; a
// "|" splits an answer into two writes). It records every request.
class FakeServer
{
public:
    explicit FakeServer(QStringList answers) : answers_(std::move(answers))
    {
        ip = uniqueLoopback();
        listen_ = ::socket(AF_INET, SOCK_STREAM, 0);
        xop::SocketUtil::Bind(listen_, ip, 0);
        ::listen(listen_, 4);
        port = xop::SocketUtil::GetSocketPort(listen_);
        // Started in the body and not in the initializer list, because run() uses members declared
        // after thread_, such as stop_ and mutex_, which must exist by then.
        thread_ = std::thread([this] { run(); });
    }
    // The order matters: stop_ is set first so that run() does not accept again, the shutdowns
    // wake a blocked accept() or poll(), and the descriptors are closed after the join, when the
    // thread can no longer use a number the system might hand out again.
    ~FakeServer()
    {
        stop_ = true;
        ::shutdown(listen_, SHUT_RDWR);
        {
            // A connection still open ends now, not at the reads' hang guard.
            std::lock_guard<std::mutex> lock(mutex_);
            for (int fd : accepted_)
                ::shutdown(fd, SHUT_RDWR);
        }
        thread_.join();
        ::close(listen_);
        for (int fd : accepted_)
            ::close(fd);
    }

    std::string url(const std::string& path = "x") const
    {
        return "rtsp://" + ip + ":" + std::to_string(port) + "/" + path;
    }
    QStringList requests()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return requests_;
    }
    // Interleaved data the pusher sent after the script ran out.
    bool waitForMedia()
    {
        std::unique_lock<std::mutex> lock(mutex_);
        return cv_.wait_for(lock, std::chrono::seconds(60), [this] { return media_ > 0; });
    }
    bool waitForConnections(int n)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        return cv_.wait_for(lock, std::chrono::seconds(60), [&] { return connections_ >= n; });
    }
    // The pusher's side of connection i was closed.
    bool waitForClose(int i)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        // closed_ grows as connections are accepted, so its size is checked first: a wait for
        // connection 1 may begin before that connection exists.
        return cv_.wait_for(lock, std::chrono::seconds(60), [&] { return closed_.size() > size_t(i) && closed_[size_t(i)]; });
    }
    // Closes the current connection from the server side.
    void hangUp()
    {
        // Shuts the socket down without closing it; the descriptor stays in accepted_, where the
        // destructor closes it.
        std::lock_guard<std::mutex> lock(mutex_);
        if (!accepted_.empty())
            ::shutdown(accepted_.back(), SHUT_RDWR);
    }

    std::string ip;
    uint16_t port = 0;

private:
    // Serves connections one after another: the next accept() comes after serve() has finished
    // with the current one. A pusher that opens a second connection while holding on to the first
    // gets no answers there, although the listen backlog lets it connect.
    void run()
    {
        int index = 0;
        while (!stop_) {
            int fd = ::accept(listen_, nullptr, nullptr);
            if (fd < 0)
                return;
            {
                std::lock_guard<std::mutex> lock(mutex_);
                accepted_.push_back(fd);
                closed_.push_back(false);
                ++connections_;
                cv_.notify_all();
            }
            serve(fd, index++);
        }
    }

    // Plays the script on one connection. answer is local, so each connection starts at the first
    // answer, while requests_ and media_ go on growing across connections.
    void serve(int fd, int index)
    {
        std::string pending;
        int answer = 0;
        for (;;) {
            if (answer >= answers_.size()) {
                // Script done: count interleaved media until the pusher closes.
                char buf[4096];
                pollfd pfd{fd, POLLIN, 0};
                if (::poll(&pfd, 1, 60000) <= 0)
                    break;
                ssize_t n = ::recv(fd, buf, sizeof(buf), 0);
                if (n <= 0)
                    break;
                // An interleaved frame starts with '$', but a later read may begin in the middle
                // of one. So the first counted read must start with '$', and after that all bytes
                // count.
                std::lock_guard<std::mutex> lock(mutex_);
                if (buf[0] == '$' || media_ > 0)
                    media_ += int(n);
                cv_.notify_all();
                continue;
            }
            std::string request = readRequest(fd, pending);
            if (request.empty())
                break;
            {
                // Recorded before the answer goes out, so once OpenUrl() has returned with the
                // last answer the list holds the whole handshake.
                std::lock_guard<std::mutex> lock(mutex_);
                requests_ << QString::fromStdString(request);
            }
            QString reply = answers_[answer++];
            // Echoes the request's CSeq, for instance 3 for the third request. An answer with a
            // fixed number, such as 99, passes through unchanged.
            reply.replace("%d", QString::fromStdString(headerValue(request, "CSeq")));
            if (reply == "next-connection") {
                answer = 0;  // the following connection starts the script again
                break;
            }
            for (const QString& part : reply.split('|')) {
                if (part.isEmpty())
                    continue;
                const QByteArray bytes = part.toUtf8();
                sendAll(fd, bytes.constData(), size_t(bytes.size()));
                std::this_thread::yield();
            }
        }
        // Wait for the pusher to close its side.
        char buf[4096];
        for (;;) {
            pollfd pfd{fd, POLLIN, 0};
            if (::poll(&pfd, 1, 60000) <= 0)
                break;
            if (::recv(fd, buf, sizeof(buf), 0) <= 0)
                break;
        }
        std::lock_guard<std::mutex> lock(mutex_);
        closed_[size_t(index)] = true;
        cv_.notify_all();
    }

    QStringList answers_;
    int listen_ = -1;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    // Guards the fields below that both threads use: requests_, accepted_, closed_, connections_
    // and media_. A change that one of the waits depends on is followed by a notify on cv_.
    std::mutex mutex_;
    std::condition_variable cv_;
    QStringList requests_;
    std::vector<int> accepted_;
    std::vector<bool> closed_;
    int connections_ = 0;
    int media_ = 0;
};

xop::MediaSession* makeSession(bool audio)
{
    xop::MediaSession* session = xop::MediaSession::Create("live", 2);
    session->AddSource(xop::MEDIA_CHANNEL_VIDEO, xop::H264Source::Create());
    if (audio)
        session->AddSource(xop::MEDIA_CHANNEL_AUDIO, xop::AACSource::Create(48000, 2, false));
    return session;
}

xop::AVFrame keyFrame()
{
    static const uint8_t au[] = {0, 0, 0, 1, 0x65, 0x88, 0x84, 0x00, 0x33, 0xff};
    xop::AVFrame frame(sizeof(au));
    std::memcpy(frame.buffer.get(), au, sizeof(au));
    frame.type = xop::VIDEO_FRAME_KEY;
    frame.timestamp = xop::H264Source::GetTimestamp();
    return frame;
}

const char* kOk = "RTSP/1.0 200 OK\r\nCSeq: %d\r\n\r\n";
const char* kOkSession = "RTSP/1.0 200 OK\r\nCSeq: %d\r\nSession: 12345678\r\n\r\n";

std::mutex g_logMutex;
std::vector<std::string> g_log;
void captureLog(int, std::string line)
{
    std::lock_guard<std::mutex> lock(g_logMutex);
    g_log.push_back(std::move(line));
}

}  // namespace

// Qt Test runs a slot once for each row its _data slot adds. Where a FakeServer is used it is
// declared before the loop and the pusher, so at the end of a slot the pusher goes first, then its
// loop, and the server outlives both.
class TestRtspPusher : public QObject
{
    Q_OBJECT
private slots:
    // Refused or missing answers make OpenUrl fail within its budget, and the
    // pusher lets go of the connection.
    void refusals_data()
    {
        QTest::addColumn<QStringList>("answers");
        // requestsSeen counts the requests up to and including the one the row refuses or leaves
        // unanswered: OPTIONS is 1, ANNOUNCE 2, SETUP 3 and RECORD 4.
        QTest::addColumn<int>("requestsSeen");
        QTest::newRow("401 to OPTIONS") << QStringList{"RTSP/1.0 401 Unauthorized\r\nCSeq: %d\r\n\r\n"} << 1;
        QTest::newRow("404 to ANNOUNCE") << QStringList{kOk, "RTSP/1.0 404 Not Found\r\nCSeq: %d\r\n\r\n"} << 2;
        QTest::newRow("no answer at all") << QStringList{""} << 1;
        QTest::newRow("OPTIONS answered, ANNOUNCE never") << QStringList{kOk, ""} << 2;
        // The pusher has to judge by the status code; a search for OK in the line would take this
        // for success.
        QTest::newRow("an error code with OK in its text") << QStringList{"RTSP/1.0 401 OK\r\nCSeq: %d\r\n\r\n"} << 1;
        // This answer has no %d, so it names 99 while the OPTIONS request carries CSeq 1, and must
        // not count as its answer.
        QTest::newRow("answer to another CSeq") << QStringList{"RTSP/1.0 200 OK\r\nCSeq: 99\r\n\r\n"} << 1;
        QTest::newRow("454 to SETUP") << QStringList{kOk, kOk, "RTSP/1.0 454 Session Not Found\r\nCSeq: %d\r\n\r\n"} << 3;
        QTest::newRow("RECORD never answered") << QStringList{kOk, kOk, kOkSession, ""} << 4;
    }
    void refusals()
    {
        QFETCH(QStringList, answers);
        QFETCH(int, requestsSeen);
        FakeServer server(answers);
        xop::EventLoop loop(1);
        auto pusher = xop::RtspPusher::Create(&loop);
        pusher->AddSession(makeSession(false));
        // The answers given must all come in within the budget however busy
        // the machine: a refusal ends the wait at once, and only a request
        // never answered waits the budget out.
        const int budget = answers.last().isEmpty() ? 10000 : 60000;
        QCOMPARE(pusher->OpenUrl(server.url(), budget), -1);
        QVERIFY(!pusher->IsConnected());
        QVERIFY(!pusher->PushFrame(xop::MEDIA_CHANNEL_VIDEO, keyFrame()));
        QVERIFY(server.waitForClose(0));
        QCOMPARE(server.requests().size(), requestsSeen);
    }

    // The whole handshake, request by request, for a session with video only
    // and with audio as well; answers may come in pieces.
    void handshake_data()
    {
        QTest::addColumn<bool>("audio");
        QTest::addColumn<bool>("split");
        QTest::newRow("video only") << false << false;
        QTest::newRow("video and audio") << true << false;
        QTest::newRow("answers split over two writes") << true << true;
    }
    void handshake()
    {
        QFETCH(bool, audio);
        QFETCH(bool, split);
        // The cut falls inside the word Session, so a pusher that parsed the first piece alone
        // would miss the session id.
        const QString setupOk = split ? "RTSP/1.0 200 OK\r\nCSeq: %d\r\nSess|ion: 12345678\r\n\r\n" : kOkSession;
        // The OPTIONS answer is cut between the carriage return and the line feed. With audio the
        // script has five answers, for OPTIONS, ANNOUNCE, two SETUPs and RECORD; without it four.
        QStringList answers{split ? "RTSP/1.0 200 OK\r|\nCSeq: %d\r\n\r\n" : kOk, kOk, setupOk};
        if (audio)
            answers << setupOk;
        answers << kOkSession;
        FakeServer server(answers);
        xop::EventLoop loop(1);
        auto pusher = xop::RtspPusher::Create(&loop);
        pusher->AddSession(makeSession(audio));
        const std::string url = server.url("live/x.sdp");
        QCOMPARE(pusher->OpenUrl(url, kHandshakeBudgetMs), 0);
        QVERIFY(pusher->IsConnected());

        const QStringList requests = server.requests();
        const QString u = QString::fromStdString(url);
        QCOMPARE(requests.size(), audio ? 5 : 4);
        QCOMPARE(requests[0], QString("OPTIONS %1 RTSP/1.0\r\nCSeq: 1\r\nUser-Agent: -_-\r\n\r\n").arg(u));
        QVERIFY2(requests[1].startsWith(QString("ANNOUNCE %1 RTSP/1.0\r\nContent-Type: application/sdp\r\nCSeq: 2\r\n"
                                                "User-Agent: -_-\r\nSession: \r\nContent-Length: ").arg(u)),
                 qPrintable(requests[1]));
        // Content-Length counts bytes, so the body is measured as UTF-8 and not in QString
        // characters.
        const int blank = requests[1].indexOf("\r\n\r\n");
        QCOMPARE(requests[1].mid(blank + 4).toUtf8().size(),
                 QString::fromStdString(headerValue(requests[1].toStdString(), "Content-Length")).toInt());
        QVERIFY(requests[1].contains("m=video 0 RTP/AVP 96"));
        QCOMPARE(requests[1].contains("m=audio"), audio);
        QCOMPARE(requests[2], QString("SETUP %1/track0 RTSP/1.0\r\nTransport: RTP/AVP/TCP;unicast;mode=record;interleaved=0-1\r\n"
                                      "CSeq: 3\r\nUser-Agent: -_-\r\nSession: \r\n\r\n").arg(u));
        // next is the index of RECORD. CSeq starts at 1 while the list starts at 0, so RECORD
        // carries next + 1: 4 for video only, 5 with audio.
        int next = 3;
        if (audio) {
            // The session of the first SETUP answer is repeated from now on.
            QCOMPARE(requests[3], QString("SETUP %1/track1 RTSP/1.0\r\nTransport: RTP/AVP/TCP;unicast;mode=record;interleaved=2-3\r\n"
                                          "CSeq: 4\r\nUser-Agent: -_-\r\nSession: 12345678\r\n\r\n").arg(u));
            next = 4;
        }
        QCOMPARE(requests[next], QString("RECORD %1 RTSP/1.0\r\nRange: npt=0.000-\r\nCSeq: %2\r\nUser-Agent: -_-\r\n"
                                         "Session: 12345678\r\n\r\n").arg(u).arg(next + 1));

        // Recording: frames go out interleaved.
        QVERIFY(pusher->PushFrame(xop::MEDIA_CHANNEL_VIDEO, keyFrame()));
        QVERIFY(server.waitForMedia());

        // The server hangs up: not connected any more, although the pusher
        // still holds the connection object.
        server.hangUp();
        QTRY_VERIFY_WITH_TIMEOUT(!pusher->IsConnected(), kHandshakeBudgetMs);
        pusher->Close();
    }

    // A second OpenUrl drops the first connection and runs a new handshake.
    void reopenDropsTheOldConnection()
    {
        FakeServer server({kOk, kOk, kOkSession, kOkSession, kOk, kOk, kOkSession, kOkSession});
        xop::EventLoop loop(1);
        auto pusher = xop::RtspPusher::Create(&loop);
        pusher->AddSession(makeSession(false));
        QCOMPARE(pusher->OpenUrl(server.url(), kHandshakeBudgetMs), 0);
        // The server does not get to this connection until the first has ended, so the handshake
        // succeeds within the budget because the pusher drops the old one.
        QCOMPARE(pusher->OpenUrl(server.url(), kHandshakeBudgetMs), 0);
        QVERIFY(server.waitForClose(0));
        QVERIFY(server.waitForConnections(2));
        QVERIFY(pusher->IsConnected());
        // Four requests from each handshake, so index 4 is the first of the second one and must be
        // OPTIONS again.
        QCOMPARE(server.requests().size(), 8);
        QVERIFY(server.requests()[4].startsWith("OPTIONS "));
        pusher->Close();
        QVERIFY(server.waitForClose(1));
        QVERIFY(!pusher->IsConnected());
    }

    void badUrls_data()
    {
        QTest::addColumn<QString>("url");
        // logsIllegal tells a URL refused for its form from one that fails later: the host name
        // row has a port and a suffix, so it has to fail without the log line.
        QTest::addColumn<bool>("logsIllegal");
        QTest::newRow("no suffix") << "rtsp://127.0.0.1" << true;
        QTest::newRow("port but no suffix") << "rtsp://127.0.0.1:8554" << true;
        QTest::newRow("shorter than the scheme") << "rtsp" << true;
        QTest::newRow("a host name, not an address") << "rtsp://localhost:1/x" << false;
    }
    void badUrls()
    {
        QFETCH(QString, url);
        QFETCH(bool, logsIllegal);
        xop::EventLoop loop(1);
        auto pusher = xop::RtspPusher::Create(&loop);
        pusher->AddSession(makeSession(false));
        {
            std::lock_guard<std::mutex> lock(g_logMutex);
            g_log.clear();
        }
        xop::Logger::Instance().SetLogCallback(&captureLog);
        QCOMPARE(pusher->OpenUrl(url.toStdString()), -1);
        xop::Logger::Instance().SetLogCallback(nullptr);
        QVERIFY(!pusher->IsConnected());
        bool found = false;
        std::lock_guard<std::mutex> lock(g_logMutex);
        for (const std::string& line : g_log)
            found = found || line.find("rtsp url(" + url.toStdString() + ") was illegal.\n") != std::string::npos;
        QCOMPARE(found, logsIllegal);
    }

    void withoutSession()
    {
        // The script could answer OPTIONS, so a failure here comes from the pusher having no
        // session and not from a silent server.
        FakeServer server({kOk});
        xop::EventLoop loop(1);
        auto pusher = xop::RtspPusher::Create(&loop);
        QCOMPARE(pusher->OpenUrl(server.url()), -1);
        QVERIFY(!pusher->PushFrame(xop::MEDIA_CHANNEL_VIDEO, keyFrame()));
    }

    // Every way of ending a recording pusher and its loop closes the
    // connection and frees the pusher, its connection and the scheduler: no
    // queued task keeps the connection and its scheduler alive.
    void shutdownOrders_data()
    {
        QTest::addColumn<QString>("order");
        QTest::newRow("closed, then the loop quits") << "close first";
        QTest::newRow("the loop quits, then closed") << "loop first";
        QTest::newRow("the loop quits, pusher released without Close") << "release";
        QTest::newRow("closed on the loop thread") << "on loop";
    }
    void shutdownOrders()
    {
        QFETCH(QString, order);
        FakeServer server({kOk, kOk, kOkSession, kOkSession});
        auto loop = std::make_unique<xop::EventLoop>(1);
        // A weak pointer watches the scheduler without keeping it alive; a strong one would hide
        // the very leak the test looks for.
        std::weak_ptr<xop::TaskScheduler> scheduler = loop->GetTaskScheduler();
        auto pusher = xop::RtspPusher::Create(loop.get());
        std::weak_ptr<xop::RtspPusher> weakPusher = pusher;
        QVERIFY(pusher->AddSession(makeSession(false)));
        QCOMPARE(pusher->OpenUrl(server.url(), kHandshakeBudgetMs), 0);
        QVERIFY(pusher->PushFrame(xop::MEDIA_CHANNEL_VIDEO, keyFrame()));

        if (order == "close first") {
            pusher->Close();
            loop->Quit();
        } else if (order == "loop first") {
            loop->Quit();
            pusher->Close();
        } else if (order == "release") {
            loop->Quit();
        } else {
            // The lambda uses pusher and done by reference, so the test waits for it to finish
            // before either goes away. Quit() is not called in this order; destroying the loop has
            // to end it.
            Counter done;
            QVERIFY(loop->AddTriggerEvent([&] {
                pusher->Close();
                done.add();
            }));
            QVERIFY(done.waitFor(1));
        }
        pusher.reset();
        // Awaited while the loop object still exists, so the connection has to close through
        // Close() or the pusher's release, not through the loop's destruction.
        QVERIFY(server.waitForClose(0));
        loop.reset();
        // Checked after both resets, when the test holds no strong pointer any more; one left in a
        // queued task would show here.
        QVERIFY(weakPusher.expired());
        QVERIFY(scheduler.expired());
    }
};

QTEST_APPLESS_MAIN(TestRtspPusher)
#include "tst_rtsppusher.moc"
