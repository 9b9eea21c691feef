/*
 * Drives an RTSP server with one misbehaving client per data row and checks that its other clients
 * are still served. Each row gives the bytes or behaviour of that client and the outcome expected
 * on its connection. The test first brings a bystander to PLAY, then lets the hostile client act
 * and judges what comes back to it. Last, it asks the bystander for a reply and a media frame and
 * lets a newcomer connect, so a row passes only if the server still works for both.
 */
#include <QtTest>

#include <sys/socket.h>

#include <cstring>
#include <memory>
#include <string>

#include "CastrelTestUtil.h"
#include "EventLoop.h"
#include "H264Source.h"
#include "MediaSession.h"
#include "RawRtspClient.h"
#include "RtspServer.h"

using namespace castreltest;

namespace {

// ExpectReply demands the exact number of replies, ExpectClose a closed connection.
// ExpectReplyOrClose accepts a valid reply, a close or silence, and ExpectNothing checks nothing
// on the hostile connection, leaving the verdict to the bystander and the newcomer.
enum Expect { ExpectReply, ExpectClose, ExpectReplyOrClose, ExpectNothing };
enum Kind { SendBytes, SilentClient, StopsReading };

// Builds one H.264 NAL unit: a four-byte start code, a header byte (0x65 for a key picture, 0x41
// for another) and filler up to size + 5 bytes in all. It has the shape of a picture but is not
// decodable.
xop::AVFrame bigFrame(bool key, size_t size)
{
    xop::AVFrame frame(uint32_t(size + 5));
    uint8_t* p = frame.buffer.get();
    p[0] = 0;
    p[1] = 0;
    p[2] = 0;
    p[3] = 1;
    p[4] = key ? 0x65 : 0x41;
    // The filler runs from 0x10 to 0xd7 and is never zero, so no start code can appear inside the
    // payload.
    for (size_t i = 5; i < size + 5; ++i)
        p[i] = uint8_t(0x10 + i % 200);
    frame.type = key ? xop::VIDEO_FRAME_KEY : xop::VIDEO_FRAME_OTHER;
    frame.timestamp = xop::H264Source::GetTimestamp();
    return frame;
}

std::string url(const std::string& ip, uint16_t port)
{
    return "rtsp://" + ip + ":" + std::to_string(port) + "/live/desktop";
}

std::string options(const std::string& u, int cseq)
{
    return "OPTIONS " + u + " RTSP/1.0\r\nCSeq: " + std::to_string(cseq) + "\r\n\r\n";
}

// The three requests go out in one piece, so the caller has three replies to read. PLAY names
// session 1 before the SETUP reply has been seen.
std::string playSequence(const std::string& u)
{
    return "DESCRIBE " + u + " RTSP/1.0\r\nCSeq: 1\r\nAccept: application/sdp\r\n\r\n" + "SETUP " + u +
           "/track0 RTSP/1.0\r\nCSeq: 2\r\nTransport: RTP/AVP/TCP;unicast;interleaved=0-1\r\n\r\n" + "PLAY " + u +
           " RTSP/1.0\r\nCSeq: 3\r\nSession: 1\r\n\r\n";
}

}  // namespace

class TestRtspHostile : public QObject
{
    Q_OBJECT
private slots:
    // Each row: one hostile client; a bystander that was already playing,
    // and a client that connects afterwards, are both still served.
    void hostileClient_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QByteArray>("payload");  // U stands for the session URL
        QTest::addColumn<int>("expect");
        QTest::addColumn<int>("replies");

        QTest::newRow("overlong request line")
            << int(SendBytes) << ("OPTIONS rtsp://h/" + QByteArray(5000, 'a') + " RTSP/1.0\r\nCSeq: 1\r\n\r\n")
            << int(ExpectClose) << 0;
        QTest::newRow("3000 bytes without a line end") << int(SendBytes) << QByteArray(3000, 'x') << int(ExpectClose) << 0;
        QTest::newRow("request of 2600 bytes in one piece")
            << int(SendBytes) << ("OPTIONS U RTSP/1.0\r\nCSeq: 1\r\nX-Pad: " + QByteArray(2560, 'p') + "\r\n\r\n")
            << int(ExpectReply) << 1;
        QTest::newRow("header block that never ends")
            << int(SendBytes) << ("OPTIONS U RTSP/1.0\r\nCSeq: 1\r\n" + QByteArray(20000, 'h'))
            << int(ExpectReplyOrClose) << 0;
        QTest::newRow("overlong header token")
            << int(SendBytes) << ("OPTIONS U RTSP/1.0\r\nCSeq: " + QByteArray(3000, '9') + "\r\n\r\n")
            << int(ExpectClose) << 0;
        QTest::newRow("missing CSeq") << int(SendBytes) << QByteArray("OPTIONS U RTSP/1.0\r\n\r\n") << int(ExpectClose) << 0;
        QTest::newRow("huge Content-Length")
            << int(SendBytes) << QByteArray("OPTIONS U RTSP/1.0\r\nCSeq: 1\r\nContent-Length: 999999999999\r\n\r\n")
            << int(ExpectClose) << 0;
        // Only the count matters here: each of the five requests must get a reply with a status
        // code, whichever code it is.
        QTest::newRow("bad track numbers")
            << int(SendBytes)
            << QByteArray("DESCRIBE U RTSP/1.0\r\nCSeq: 1\r\nAccept: application/sdp\r\n\r\n"
                          "SETUP U/track-1 RTSP/1.0\r\nCSeq: 2\r\nTransport: RTP/AVP/TCP;unicast;interleaved=0-1\r\n\r\n"
                          "SETUP U/track255 RTSP/1.0\r\nCSeq: 3\r\nTransport: RTP/AVP/TCP;unicast;interleaved=0-1\r\n\r\n"
                          "SETUP U/track99999999999 RTSP/1.0\r\nCSeq: 4\r\nTransport: RTP/AVP;unicast;client_port=1-2\r\n\r\n"
                          "SETUP U/track2 RTSP/1.0\r\nCSeq: 5\r\nTransport: RTP/AVP/TCP;unicast;interleaved=0-1\r\n\r\n")
            << int(ExpectReply) << 5;
        // The empty payload makes hostileClient build the requests itself, numbered CSeq 1 to 20.
        QTest::newRow("twenty pipelined requests") << int(SendBytes) << QByteArray() << int(ExpectReply) << 20;
        QTest::newRow("binary garbage") << int(SendBytes) << QByteArray("\x01\x02\xff\xfe\r\n\r\n\x00\x00garbage\r\n\r\n", 20)
                                        << int(ExpectReplyOrClose) << 0;
        // Announces 0xffff = 65535 bytes on channel 0 but sends only three. The literal is split
        // because "abc" are hex digits and would otherwise join the escape before them; the length
        // 7 keeps the zero byte.
        QTest::newRow("interleaved frame of the largest length")
            << int(SendBytes) << QByteArray("$\x00\xff\xff" "abc", 7) << int(ExpectNothing) << 0;
        QTest::newRow("client that connects and sends nothing") << int(SilentClient) << QByteArray() << int(ExpectNothing) << 0;
        QTest::newRow("client that stops reading mid-stream") << int(StopsReading) << QByteArray() << int(ExpectNothing) << 0;
    }
    void hostileClient()
    {
        QFETCH(int, kind);
        QFETCH(QByteArray, payload);
        QFETCH(int, expect);
        QFETCH(int, replies);

        // Declared before the server, which is given its address, and so destroyed after it.
        xop::EventLoop loop(1);
        auto server = xop::RtspServer::Create(&loop);
        xop::MediaSession* session = xop::MediaSession::Create("live/desktop", 2);
        session->AddSource(xop::MEDIA_CHANNEL_VIDEO, xop::H264Source::Create());
        const xop::MediaSessionId id = server->AddSession(session);
        // The client that stops reading plays a session of its own, so the
        // burst of frames it is sent does not also flood the bystander.
        xop::MediaSession* other = xop::MediaSession::Create("live/other", 2);
        other->AddSource(xop::MEDIA_CHANNEL_VIDEO, xop::H264Source::Create());
        const xop::MediaSessionId otherId = server->AddSession(other);
        const std::string ip = uniqueLoopback();
        QVERIFY(server->Start(ip, 0));
        // Port 0 lets the system choose, so the real port can be read only after Start.
        const uint16_t port = server->GetPort();
        const std::string u = url(ip, port);

        RawRtspClient bystander;
        QVERIFY(bystander.connect(ip, port));
        QVERIFY(bystander.send(playSequence(u)));
        for (int i = 0; i < 3; ++i)
            QCOMPARE(statusCode(bystander.readReply()), 200);

        RawRtspClient hostile;
        QVERIFY(hostile.connect(ip, port));
        // The small receive buffer fills early. The 400 frames of 20005 bytes, about 8 MB, then
        // have nowhere to go, yet each PushFrame must still return true.
        if (kind == StopsReading) {
            int small = 4096;
            ::setsockopt(hostile.fd(), SOL_SOCKET, SO_RCVBUF, &small, sizeof(small));
            QVERIFY(hostile.send(playSequence(url(ip, port).replace(url(ip, port).find("live/desktop"), 12, "live/other"))));
            for (int i = 0; i < 3; ++i)
                QCOMPARE(statusCode(hostile.readReply()), 200);
            // Far more than the hostile client's socket and queue can hold.
            for (int i = 0; i < 400; ++i)
                QVERIFY(server->PushFrame(otherId, xop::MEDIA_CHANNEL_VIDEO, bigFrame(i % 25 == 0, 20000)));
        } else if (kind == SendBytes) {
            std::string bytes = payload.toStdString();
            if (bytes.empty()) {
                for (int i = 1; i <= replies; ++i)
                    bytes += options(u, i);
            }
            // The tokens include what follows the U, so the U in SETUP is left alone. The search
            // resumes after the inserted URL, so inserted text is not searched again.
            for (const char* token : {"U RTSP", "U/track"}) {
                for (size_t p = bytes.find(token); p != std::string::npos; p = bytes.find(token, p + u.size()))
                    bytes.replace(p, 1, u);
            }
            QVERIFY(hostile.send(bytes));
        }

        int got = 0;
        bool closed = false;
        if (expect == ExpectReply || expect == ExpectReplyOrClose) {
            // With zero replies expected one read is still tried, for rows where either outcome is
            // fine; those wait 1 s instead of 10 s, as silence is acceptable.
            for (int i = 0; i < std::max(replies, 1); ++i) {
                std::string reply = hostile.readReply(expect == ExpectReplyOrClose ? 1000 : 10000);
                if (reply.empty())
                    break;
                QVERIFY2(statusCode(reply) > 0, reply.c_str());
                ++got;
            }
            if (expect == ExpectReply)
                QCOMPARE(got, replies);
        } else if (expect == ExpectClose) {
            closed = hostile.waitClosed();
            QVERIFY(closed);
        }

        // The bystander is still answered and still receives media.
        QVERIFY(bystander.send(options(u, 50)));
        std::string reply = bystander.readReply();
        QCOMPARE(headerValue(reply, "CSeq"), std::string("50"));
        // A key frame, so that the picture does not depend on an earlier one.
        QVERIFY(server->PushFrame(id, xop::MEDIA_CHANNEL_VIDEO, bigFrame(true, 100)));
        QVERIFY(!bystander.readFrame().empty());

        // So is somebody new.
        RawRtspClient newcomer;
        QVERIFY(newcomer.connect(ip, port));
        QVERIFY(newcomer.send(options(u, 7)));
        QCOMPARE(headerValue(newcomer.readReply(), "CSeq"), std::string("7"));

        hostile.close();
        server->Stop();
    }
};

QTEST_APPLESS_MAIN(TestRtspHostile)
#include "tst_rtsphostile.moc"
