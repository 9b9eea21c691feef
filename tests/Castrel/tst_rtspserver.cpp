/*
 * Speaks RTSP to a running server over raw sockets and checks the replies, the media and what
 * happens when connections or the server go away. Requests are written with H in place of host and
 * port; Fixture starts a server with one session on a port the system picks, and its text() fills
 * the address in. The tests use the replies as their clock: a reply that has been read means the
 * server has dealt with that request. Effects that have no reply, such as a closed socket, are
 * waited for.
 */
#include <QtTest>

#include <condition_variable>
#include <cstring>
#include <mutex>
#include <memory>
#include <string>

#include "AACSource.h"
#include "CastrelTestUtil.h"
#include "DigestAuthentication.h"
#include "EventLoop.h"
#include "H264Source.h"
#include "MediaSession.h"
#include "RawRtspClient.h"
#include "RtspServer.h"

using namespace castreltest;

// One step of a conversation: a request (H stands for host:port) and the
// reply expected as a regular expression over the whole reply; an empty
// expectation means no reply at all.
using Step = QPair<QString, QString>;
using Script = QList<Step>;
Q_DECLARE_METATYPE(Script)

namespace {

// A regular expression, not plain text: the line ends here reach the regex engine as escapes,
// while the requests below hold real ones. %1 takes the CSeq.
const char* kOptionsReply = "RTSP/1.0 200 OK\\r\\nCSeq: %1\\r\\nPublic: OPTIONS, DESCRIBE, SETUP, TEARDOWN, PLAY\\r\\n\\r\\n";

QString options(int cseq) { return QString("OPTIONS rtsp://H/live/desktop RTSP/1.0\r\nCSeq: %1\r\n\r\n").arg(cseq); }
QString describe(int cseq, const QString& suffix = "live/desktop")
{
    return QString("DESCRIBE rtsp://H/%1 RTSP/1.0\r\nCSeq: %2\r\nAccept: application/sdp\r\n\r\n").arg(suffix).arg(cseq);
}
// setupTcp(3, "track1", 2, 3) asks for RTP on channel 2 and RTCP on channel 3 of the same
// connection.
QString setupTcp(int cseq, const QString& track, int a, int b)
{
    return QString("SETUP rtsp://H/live/desktop/%1 RTSP/1.0\r\nCSeq: %2\r\nTransport: RTP/AVP/TCP;unicast;interleaved=%3-%4\r\n\r\n")
        .arg(track).arg(cseq).arg(a).arg(b);
}
QString play(int cseq) { return QString("PLAY rtsp://H/live/desktop RTSP/1.0\r\nCSeq: %1\r\nSession: 1\r\nRange: npt=0.000-\r\n\r\n").arg(cseq); }

xop::MediaSession* makeSession(const std::string& suffix, bool audio = true)
{
    xop::MediaSession* session = xop::MediaSession::Create(suffix, 2);
    session->AddSource(xop::MEDIA_CHANNEL_VIDEO, xop::H264Source::Create());
    if (audio)
        session->AddSource(xop::MEDIA_CHANNEL_AUDIO, xop::AACSource::Create(48000, 2, false));
    return session;
}

// A key frame: SPS, PPS and a small IDR slice.
xop::AVFrame keyFrame()
{
    static const uint8_t au[] = {0, 0, 0, 1, 0x67, 0x42, 0xc0, 0x1e, 0xd9, 0, 0, 0, 1, 0x68, 0xce, 0x3c, 0x80,
                                 0, 0, 0, 1, 0x65, 0x88, 0x84, 0x00, 0x33, 0xff};
    xop::AVFrame frame(sizeof(au));
    std::memcpy(frame.buffer.get(), au, sizeof(au));
    frame.type = xop::VIDEO_FRAME_KEY;
    frame.timestamp = xop::H264Source::GetTimestamp();
    return frame;
}

// The member order matters: loop comes first, so it exists when the server is created from its
// address and is destroyed after the server.
struct Fixture
{
    xop::EventLoop loop{1};
    std::shared_ptr<xop::RtspServer> server = xop::RtspServer::Create(&loop);
    std::string ip = uniqueLoopback();
    uint16_t port = 0;
    xop::MediaSessionId id = 0;

    explicit Fixture(bool audio = true)
    {
        id = server->AddSession(makeSession("live/desktop", audio));
        // port stays 0 when the start fails, which conversations() checks before it connects.
        if (server->Start(ip, 0))
            port = server->GetPort();
    }
    ~Fixture()
    {
        // releasedOnTheLoopThread() moves the pointer out, so it may be null here.
        if (server)
            server->Stop();
    }

    std::string text(const QString& request) const
    {
        QString r = request;
        r.replace("rtsp://H/", QString("rtsp://%1:%2/").arg(QString::fromStdString(ip)).arg(port));
        return r.toStdString();
    }
};

}  // namespace

class TestRtspServer : public QObject
{
    Q_OBJECT
private slots:
    // Conversations with the exact reply texts. A step expected to get no
    // reply is followed by an OPTIONS whose reply must come next.
    void conversations_data()
    {
        QTest::addColumn<Script>("script");
        const QString ok = "RTSP/1.0 200 OK\\r\\nCSeq: %1\\r\\n";
        // A dot does not match a newline by default, hence the group of alternatives for the SDP
        // body.
        const QString sdpReply = "RTSP/1.0 200 OK\\r\\nCSeq: 2\\r\\nContent-Length: \\d+\\r\\nContent-Type: application/sdp\\r\\n\\r\\nv=0\\r\\n(.|\\r|\\n)*";
        QTest::newRow("options first") << Script{{options(1), QString(kOptionsReply).arg(1)}};
        QTest::newRow("describe of an unknown suffix") << Script{
            {describe(2, "live/nothing"), "RTSP/1.0 404 Not Found\\r\\nCSeq: 2\\r\\n\\r\\n"},
            {options(3), QString(kOptionsReply).arg(3)}};
        QTest::newRow("setup before describe") << Script{
            {setupTcp(2, "track0", 0, 1), "RTSP/1.0 500 Internal Server Error\\r\\nCSeq: 2\\r\\n\\r\\n"}};
        QTest::newRow("play before describe gets no reply") << Script{{play(2), ""}};
        QTest::newRow("teardown and get_parameter before describe get no reply") << Script{
            {"TEARDOWN rtsp://H/live/desktop RTSP/1.0\r\nCSeq: 2\r\n\r\n", ""},
            {"GET_PARAMETER rtsp://H/live/desktop RTSP/1.0\r\nCSeq: 3\r\n\r\n", ""}};
        // The first SETUP reply captures the session id, and \1 in the later replies stands for
        // that same id, so both tracks and the requests after them must share one session. The
        // last OPTIONS shows that TEARDOWN leaves the connection open.
        QTest::newRow("tcp interleaved, both tracks, play, keep-alive, teardown") << Script{
            {describe(2), sdpReply},
            {setupTcp(3, "track0", 0, 1), ok.arg(3) + "Transport: RTP/AVP/TCP;unicast;interleaved=0-1\\r\\nSession: (\\d+)\\r\\n\\r\\n"},
            {setupTcp(4, "track1", 2, 3), ok.arg(4) + "Transport: RTP/AVP/TCP;unicast;interleaved=2-3\\r\\nSession: \\1\\r\\n\\r\\n"},
            {play(5), ok.arg(5) + "Range: npt=0.000-\\r\\nSession: \\1; timeout=60\\r\\n\\r\\n"},
            {"GET_PARAMETER rtsp://H/live/desktop RTSP/1.0\r\nCSeq: 6\r\nSession: 1\r\n\r\n", ok.arg(6) + "Session: \\1\\r\\n\\r\\n"},
            {"TEARDOWN rtsp://H/live/desktop RTSP/1.0\r\nCSeq: 7\r\nSession: 1\r\n\r\n", ok.arg(7) + "Session: \\1\\r\\n\\r\\n"},
            {options(8), QString(kOptionsReply).arg(8)}};
        QTest::newRow("udp setup") << Script{
            {describe(2), sdpReply},
            {"SETUP rtsp://H/live/desktop/track0 RTSP/1.0\r\nCSeq: 3\r\nTransport: RTP/AVP;unicast;client_port=40000-40001\r\n\r\n",
             ok.arg(3) + "Transport: RTP/AVP;unicast;client_port=40000-40001;server_port=(\\d+)-\\d+\\r\\nSession: \\d+\\r\\n\\r\\n"}};
        QTest::newRow("multicast setup") << Script{
            {describe(2), sdpReply},
            {"SETUP rtsp://H/live/desktop/track0 RTSP/1.0\r\nCSeq: 3\r\nTransport: RTP/AVP;multicast;port=5000-5001\r\n\r\n",
             "RTSP/1.0 461 Unsupported transport\\r\\nCSeq: 3\\r\\n\\r\\n"}};
        // The session has track0 and track1. The values probe the edges of the number: one past
        // the last track, 255, a negative one and one too large for a byte. The last step shows
        // that the refusals leave the connection usable.
        QTest::newRow("tracks the session does not have") << Script{
            {describe(2), sdpReply},
            {setupTcp(3, "track2", 4, 5), "RTSP/1.0 404 Not Found\\r\\nCSeq: 3\\r\\n\\r\\n"},
            {setupTcp(4, "track255", 0, 1), "RTSP/1.0 404 Not Found\\r\\nCSeq: 4\\r\\n\\r\\n"},
            {setupTcp(5, "track-1", 0, 1), "RTSP/1.0 404 Not Found\\r\\nCSeq: 5\\r\\n\\r\\n"},
            {setupTcp(6, "track999", 0, 1), "RTSP/1.0 404 Not Found\\r\\nCSeq: 6\\r\\n\\r\\n"},
            {setupTcp(7, "track0", 0, 1), ok.arg(7) + "Transport: RTP/AVP/TCP;unicast;interleaved=0-1\\r\\nSession: \\d+\\r\\n\\r\\n"}};
        // The second step sends nothing and reads the reply that is already due from the first
        // write.
        QTest::newRow("two requests in one write are both answered") << Script{
            {options(1) + options(2), QString(kOptionsReply).arg(1)},
            {"", QString(kOptionsReply).arg(2)}};
        // A frame is '$', a channel byte, a two-byte length with the high byte first, then the
        // data: 0 and 4 announce the four bytes abcd. In the row after this one 0x75 and 0x30 give
        // 0x7530 = 30000, the number of r characters.
        QTest::newRow("interleaved frames around requests are skipped") << Script{
            {QString("$") + QChar(1) + QChar(0) + QChar(4) + "abcd" + options(1), QString(kOptionsReply).arg(1)}};
        // Longer than one read and than the input a connection keeps: skipped
        // as it arrives, the request behind it is answered.
        QTest::newRow("interleaved frame longer than a read") << Script{
            {QString("$") + QChar(1) + QChar(0x75) + QChar(0x30) + QString(30000, 'r') + QString("$") + QChar(0)
                 + QChar(0) + QChar(2) + "xy" + options(1),
             QString(kOptionsReply).arg(1)}};
    }
    void conversations()
    {
        QFETCH(Script, script);
        Fixture f;
        QVERIFY(f.port != 0);
        RawRtspClient client;
        QVERIFY(client.connect(f.ip, f.port));
        QRegularExpression previous;
        QString captured;
        // Starts at 100 to stay clear of the CSeq values in the scripts, so a reply to a probe
        // can't be mistaken for one to a step.
        int probe = 100;
        for (const Step& step : script) {
            if (!step.first.isEmpty())
                QVERIFY(client.send(f.text(step.first)));
            QString expected = step.second;
            // Silence is proved without a timeout: replies come in order, so if the step had been
            // answered, that answer would be read before the probe's and fail the match.
            if (expected.isEmpty()) {
                QVERIFY(client.send(f.text(options(probe))));
                expected = QString(kOptionsReply).arg(probe++);
            }
            // Each step is a match of its own, so a regex back-reference could not reach an
            // earlier reply; the captured text is put in place of \1 instead.
            if (!captured.isEmpty())
                expected.replace("\\1", captured);
            const QString reply = QString::fromStdString(client.readReply());
            const QRegularExpression re("^" + expected + "$");
            const QRegularExpressionMatch m = re.match(reply);
            QVERIFY2(m.hasMatch(), qPrintable(QString("expected %1\ngot %2").arg(expected, reply)));
            // Keeps the first id and no later one. The SDP pattern has a group too, but not (\d+),
            // so the DESCRIBE reply does not fill captured with a piece of SDP.
            if (m.lastCapturedIndex() >= 1 && captured.isEmpty() && expected.contains("(\\d+)"))
                captured = m.captured(1);
        }
    }

    // The SDP follows the blank line and is exactly Content-Length bytes.
    void describeCarriesTheSdp()
    {
        Fixture f;
        RawRtspClient client;
        QVERIFY(client.connect(f.ip, f.port));
        QVERIFY(client.send(f.text(describe(2))));
        const std::string reply = client.readReply();
        const size_t blank = reply.find("\r\n\r\n");
        QVERIFY(blank != std::string::npos);
        const std::string sdp = reply.substr(blank + 4);
        // A Content-Length that did not match would make a client cut the SDP short or wait for
        // bytes that do not come.
        QCOMPARE(std::to_string(sdp.size()), headerValue(reply, "Content-Length"));
        QVERIFY(sdp.find("o=- 9") != std::string::npos);
        QVERIFY2(sdp.find("IN IP4 " + f.ip) != std::string::npos, sdp.c_str());
        QVERIFY(sdp.find("a=control:track0\r\n") != std::string::npos);
        QVERIFY(sdp.find("a=control:track1\r\n") != std::string::npos);
    }

    // After PLAY over TCP, a pushed key frame arrives interleaved on
    // channel 0 with an RTP header of payload type 96.
    void mediaFlowsInterleavedAfterPlay()
    {
        Fixture f;
        RawRtspClient client;
        QVERIFY(client.connect(f.ip, f.port));
        QVERIFY(!f.server->PushFrame(f.id, xop::MEDIA_CHANNEL_VIDEO, keyFrame()));  // nobody watches yet
        QVERIFY(client.send(f.text(describe(2))));
        QCOMPARE(statusCode(client.readReply()), 200);
        QVERIFY(client.send(f.text(setupTcp(3, "track0", 0, 1))));
        QCOMPARE(statusCode(client.readReply()), 200);
        QVERIFY(client.send(f.text(play(4))));
        // The PLAY reply is read before the push, since a frame pushed earlier could find a client
        // that is not yet playing.
        QCOMPARE(statusCode(client.readReply()), 200);
        QVERIFY(f.server->PushFrame(f.id, xop::MEDIA_CHANNEL_VIDEO, keyFrame()));
        const std::string frame = client.readFrame();
        // Four bytes of interleaved header plus twelve of RTP header make 16, so more than that
        // means there is payload.
        QVERIFY(frame.size() > 16);
        QCOMPARE(uint8_t(frame[0]), uint8_t('$'));
        QCOMPARE(uint8_t(frame[1]), uint8_t(0));
        // Byte 4 is the first of the RTP header: 0x80 is version 2 with no padding, extension or
        // contributing sources. In the next byte the top bit is the marker, so 0x7f masks it off
        // before the payload type is compared.
        QCOMPARE(uint8_t(frame[4]), uint8_t(0x80));
        QCOMPARE(uint8_t(frame[5]) & 0x7f, 96);
    }

    // TEARDOWN keeps the connection and its place among the session's
    // clients; closing the socket removes it.
    void teardownKeepsTheClientUntilClose()
    {
        Fixture f;
        RawRtspClient client;
        QVERIFY(client.connect(f.ip, f.port));
        QVERIFY(client.send(f.text(describe(2))));
        QCOMPARE(statusCode(client.readReply()), 200);
        auto session = f.server->FindMediaSession(f.id);
        // DESCRIBE alone makes the connection a client of the session; neither SETUP nor PLAY has
        // been sent.
        QCOMPARE(session->GetClientCount(), 1u);
        QVERIFY(client.send(f.text("TEARDOWN rtsp://H/live/desktop RTSP/1.0\r\nCSeq: 3\r\nSession: 1\r\n\r\n")));
        QCOMPARE(statusCode(client.readReply()), 200);
        QCOMPARE(session->GetClientCount(), 1u);
        client.close();
        QTRY_COMPARE(session->GetClientCount(), 0u);
    }

    void sessionRegistry()
    {
        Fixture f;
        // The same suffix twice: refused, the session stays with the caller.
        std::unique_ptr<xop::MediaSession> duplicate(makeSession("live/desktop"));
        // 0 means refused; duplicate keeps ownership and frees the session at the end of the test.
        QCOMPARE(f.server->AddSession(duplicate.get()), 0u);
        // A session held by another running server: refused.
        xop::MediaSession* sub = makeSession("live/desktop_sub");
        const xop::MediaSessionId subId = f.server->AddSession(sub);
        QVERIFY(subId != 0 && subId != f.id);
        auto other = xop::RtspServer::Create(&f.loop);
        QCOMPARE(other->AddSession(sub), 0u);

        QVERIFY(!f.server->PushFrame(12345, xop::MEDIA_CHANNEL_VIDEO, keyFrame()));
        f.server->RemoveSession(12345);  // unknown: nothing changes
        QVERIFY(f.server->FindMediaSession("live/desktop_sub"));

        RawRtspClient client;
        QVERIFY(client.connect(f.ip, f.port));
        QVERIFY(client.send(f.text(describe(2, "live/desktop_sub"))));
        QCOMPARE(statusCode(client.readReply()), 200);
        // Succeeds although the client has sent just a DESCRIBE: one client on the session is
        // enough, while mediaFlowsInterleavedAfterPlay() expects false with none.
        QVERIFY(f.server->PushFrame(subId, xop::MEDIA_CHANNEL_VIDEO, keyFrame()));
        f.server->RemoveSession(subId);
        QVERIFY(!f.server->FindMediaSession(subId));
        QVERIFY(client.send(f.text(describe(3, "live/desktop_sub"))));
        QCOMPARE(statusCode(client.readReply()), 404);
    }

    // With credentials set: 401 with a nonce until the digest response
    // for that nonce arrives; then later requests pass without a challenge.
    void digestAuthentication()
    {
        Fixture f;
        f.server->SetAuthConfig("castrel", "teacher", "s3cret");
        RawRtspClient client;
        QVERIFY(client.connect(f.ip, f.port));
        QVERIFY(client.send(f.text(options(1))));
        QCOMPARE(statusCode(client.readReply()), 200);  // OPTIONS never asks

        const std::string url = f.text("rtsp://H/live/desktop");
        // A correct-looking response before any nonce was issued: still 401.
        QVERIFY(client.send(f.text(QString("DESCRIBE rtsp://H/live/desktop RTSP/1.0\r\nCSeq: 2\r\nAccept: application/sdp\r\n"
                                           "Authorization: Digest username=\"teacher\", response=\"%1\"\r\n\r\n")
                                       .arg(QString(32, 'a')))));
        std::string reply = client.readReply();
        QCOMPARE(statusCode(reply), 401);
        const QRegularExpression challenge("WWW-Authenticate: Digest realm=\"castrel\", nonce=\"([0-9a-f]{32})\"");
        QRegularExpressionMatch m = challenge.match(QString::fromStdString(reply));
        QVERIFY2(m.hasMatch(), reply.c_str());
        std::string nonce = m.captured(1).toStdString();

        xop::DigestAuthentication digest("castrel", "teacher", "s3cret");
        // The right digest for the right nonce, but in capitals: the comparison has to be exact,
        // and the refusal uses the nonce up.
        const std::string wrongCase = QString::fromStdString(digest.GetResponse(nonce, "DESCRIBE", url)).toUpper().toStdString();
        QVERIFY(client.send(f.text(QString("DESCRIBE rtsp://H/live/desktop RTSP/1.0\r\nCSeq: 3\r\nAccept: application/sdp\r\n"
                                           "Authorization: Digest response=\"%1\"\r\n\r\n").arg(QString::fromStdString(wrongCase)))));
        reply = client.readReply();
        QCOMPARE(statusCode(reply), 401);
        m = challenge.match(QString::fromStdString(reply));
        QVERIFY(m.hasMatch());
        QVERIFY(m.captured(1).toStdString() != nonce);  // a fresh nonce
        // The response below has to answer this newer nonce, since the refused attempt replaced
        // the one before.
        nonce = m.captured(1).toStdString();

        const std::string right = digest.GetResponse(nonce, "DESCRIBE", url);
        QVERIFY(client.send(f.text(QString("DESCRIBE rtsp://H/live/desktop RTSP/1.0\r\nCSeq: 4\r\nAccept: application/sdp\r\n"
                                           "Authorization: Digest username=\"teacher\", realm=\"castrel\", nonce=\"%1\", uri=\"%2\", response=\"%3\"\r\n\r\n")
                                       .arg(QString::fromStdString(nonce), QString::fromStdString(url), QString::fromStdString(right)))));
        QCOMPARE(statusCode(client.readReply()), 200);
        // These requests carry no Authorization header; the connection itself counts as
        // authenticated now.
        QVERIFY(client.send(f.text(setupTcp(5, "track0", 0, 1))));
        QCOMPARE(statusCode(client.readReply()), 200);
        QVERIFY(client.send(f.text(play(6))));
        QCOMPARE(statusCode(client.readReply()), 200);

        // Another connection starts unauthenticated.
        RawRtspClient second;
        QVERIFY(second.connect(f.ip, f.port));
        QVERIFY(second.send(f.text(describe(1))));
        QCOMPARE(statusCode(second.readReply()), 401);
    }

    // The last reference to the server may go on the event-loop thread (a
    // connection that was answering let go of it last): the server must not
    // wait there for the very thread it is blocking, and its clients close.
    void releasedOnTheLoopThread()
    {
        Fixture f;
        RawRtspClient client;
        QVERIFY(client.connect(f.ip, f.port));
        QVERIFY(client.send(f.text(describe(2))));
        QCOMPARE(statusCode(client.readReply()), 200);
        std::mutex mutex;
        std::condition_variable cv;
        bool go = false;
        bool released = false;
        // Moved out so that the fixture holds no reference, and its destructor has no server left
        // to stop.
        std::shared_ptr<xop::RtspServer> last = std::move(f.server);
        // mutable lets the task reset its own copy. Waiting for go keeps it from doing so while
        // the test still holds one, in which case the server would be destroyed on the test thread
        // and the test would prove nothing.
        QVERIFY(f.loop.AddTriggerEvent([&mutex, &cv, &go, &released, last]() mutable {
            std::unique_lock<std::mutex> lock(mutex);
            cv.wait(lock, [&] { return go; });  // until the test has let go
            // The server is destroyed without the mutex held; the lock is taken again to set
            // released.
            lock.unlock();
            last.reset();
            lock.lock();
            released = true;
            cv.notify_all();
        }));
        last.reset();  // the task now holds the only reference
        {
            std::unique_lock<std::mutex> lock(mutex);
            go = true;
            cv.notify_all();
            // A server that waited for its own loop thread would hang, so the wait is bounded and
            // turns that into a failed check.
            QVERIFY(cv.wait_for(lock, std::chrono::seconds(20), [&] { return released; }));
        }
        QVERIFY(client.waitClosed());
    }

    // A malformed request closes that connection without a reply.
    void malformedRequestCloses()
    {
        Fixture f;
        RawRtspClient client;
        QVERIFY(client.connect(f.ip, f.port));
        QVERIFY(client.send("OPTIONS rtsp://x/live RTSP/1.0\r\n\r\n"));  // no CSeq
        QVERIFY(client.waitClosed());
    }

    // Clients still connected when the server stops are closed, and a server
    // released while clients are connected leaves nothing behind.
    void stopWithPlayingClients()
    {
        Fixture f;
        std::vector<std::unique_ptr<RawRtspClient>> clients;
        for (int i = 0; i < 10; ++i) {
            clients.emplace_back(new RawRtspClient);
            QVERIFY(clients.back()->connect(f.ip, f.port));
            QVERIFY(clients.back()->send(f.text(describe(2) + setupTcp(3, "track0", 0, 1) + play(4))));
        }
        // Three replies, for DESCRIBE, SETUP and PLAY, are read from each client so that all ten
        // are playing before frames are pushed.
        for (auto& c : clients) {
            QCOMPARE(statusCode(c->readReply()), 200);
            QCOMPARE(statusCode(c->readReply()), 200);
            QCOMPARE(statusCode(c->readReply()), 200);
        }
        // The clients do not read these frames, so Stop() may meet data still waiting to be sent.
        for (int i = 0; i < 20; ++i)
            f.server->PushFrame(f.id, xop::MEDIA_CHANNEL_VIDEO, keyFrame());
        f.server->Stop();
        for (auto& c : clients)
            QVERIFY(c->waitClosed());
        // Checked without polling: by the time the clients have seen the close, the server must
        // have dropped its connections.
        QCOMPARE(f.server->ConnectionCount(), size_t(0));
    }
};

QTEST_APPLESS_MAIN(TestRtspServer)
#include "tst_rtspserver.moc"
