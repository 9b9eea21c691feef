#include <QtTest>

#include <memory>

#include "AACSource.h"
#include "EventLoop.h"
#include "H264Source.h"
#include "MediaSession.h"
#include "RtspPusher.h"
#include "RtspServer.h"

// Each hand-over of a source or a session done wrong once: the refusal says
// so, and every object is freed exactly once by whoever owns it (the
// sanitizer reports a double free or a leak).
class TestMediaOwnership : public QObject
{
    Q_OBJECT
private slots:
    void sourceHandOvers()
    {
        std::unique_ptr<xop::MediaSession> session(xop::MediaSession::Create("live", 2));
        std::unique_ptr<xop::MediaSession> other(xop::MediaSession::Create("other", 2));

        // Refused for a channel the session does not have: not adopted, the
        // caller still owns (and here frees) it.
        std::unique_ptr<xop::MediaSource> outOfRange(xop::H264Source::Create());
        QVERIFY(!session->AddSource(xop::MediaChannelId(2), outOfRange.get()));
        QVERIFY(!session->AddSource(xop::MEDIA_CHANNEL_VIDEO, nullptr));

        xop::MediaSource* video = xop::H264Source::Create();
        QVERIFY(session->AddSource(xop::MEDIA_CHANNEL_VIDEO, video));
        // The same source again on its channel: nothing changes.
        QVERIFY(session->AddSource(xop::MEDIA_CHANNEL_VIDEO, video));
        QCOMPARE(session->GetMediaSource(xop::MEDIA_CHANNEL_VIDEO), video);
        // On a second channel, or in another session: refused.
        QVERIFY(!session->AddSource(xop::MEDIA_CHANNEL_AUDIO, video));
        QVERIFY(!other->AddSource(xop::MEDIA_CHANNEL_VIDEO, video));
        QVERIFY(!session->GetMediaSource(xop::MEDIA_CHANNEL_AUDIO));
        QVERIFY(!other->GetMediaSource(xop::MEDIA_CHANNEL_VIDEO));

        // A new source replaces and frees the one the channel held.
        xop::MediaSource* replacement = xop::H264Source::Create();
        QVERIFY(session->AddSource(xop::MEDIA_CHANNEL_VIDEO, replacement));
        QCOMPARE(session->GetMediaSource(xop::MEDIA_CHANNEL_VIDEO), replacement);
    }

    void sessionHandOvers_data()
    {
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("second");
        QTest::addColumn<bool>("secondTakes");
        QTest::newRow("server, then another server") << "server" << "other server" << false;
        QTest::newRow("server, then another server once the loop quit") << "server" << "server after quit" << false;
        QTest::newRow("server, then the same server") << "server" << "server" << false;
        QTest::newRow("server, then a pusher") << "server" << "pusher" << false;
        QTest::newRow("pusher, then a server") << "pusher" << "server" << false;
        QTest::newRow("pusher, then another pusher") << "pusher" << "other pusher" << false;
        QTest::newRow("pusher, then the same pusher") << "pusher" << "pusher" << true;
    }

    void sessionHandOvers()
    {
        QFETCH(QString, first);
        QFETCH(QString, second);
        QFETCH(bool, secondTakes);

        xop::EventLoop loop(1);
        xop::EventLoop otherLoop(1);
        auto server = xop::RtspServer::Create(&loop);
        auto otherServer = xop::RtspServer::Create(&otherLoop);
        auto pusher = xop::RtspPusher::Create(&loop);
        auto otherPusher = xop::RtspPusher::Create(&loop);

        xop::MediaSession* session = xop::MediaSession::Create("live", 2);
        QVERIFY(session->AddSource(xop::MEDIA_CHANNEL_VIDEO, xop::H264Source::Create()));
        QVERIFY(!session->IsAdopted());
        std::weak_ptr<xop::MediaSession> held;
        if (first == "server") {
            const xop::MediaSessionId id = server->AddSession(session);
            QVERIFY(id != 0);
            held = server->FindMediaSession(id);
        } else {
            QVERIFY(pusher->AddSession(session));
            held = pusher->FindMediaSession(1);
        }
        QVERIFY(session->IsAdopted());

        bool took = false;
        if (second == "server") {
            took = server->AddSession(session) != 0;
        } else if (second == "other server") {
            took = otherServer->AddSession(session) != 0;
        } else if (second == "server after quit") {
            // The first owner's loop has ended, but it still holds the session.
            loop.Quit();
            took = otherServer->AddSession(session) != 0;
        } else if (second == "pusher") {
            took = pusher->AddSession(session);
        } else {
            took = otherPusher->AddSession(session);
        }
        QCOMPARE(took, secondTakes);
        QCOMPARE(held.lock().get(), session);  // the first owner still has it

        // Only the first owner frees it.
        server.reset();
        pusher.reset();
        QVERIFY(held.expired());
        otherServer.reset();
        otherPusher.reset();
    }

    // A pusher given a new session releases the one it held.
    void pusherReplacesItsSession()
    {
        xop::EventLoop loop(1);
        auto pusher = xop::RtspPusher::Create(&loop);
        QVERIFY(!pusher->AddSession(nullptr));
        QVERIFY(pusher->AddSession(xop::MediaSession::Create("live", 2)));
        std::weak_ptr<xop::MediaSession> first = pusher->FindMediaSession(1);
        QVERIFY(pusher->AddSession(xop::MediaSession::Create("live", 2)));
        QVERIFY(first.expired());
        QVERIFY(pusher->FindMediaSession(1));
    }
};

QTEST_APPLESS_MAIN(TestMediaOwnership)
#include "tst_mediaownership.moc"
