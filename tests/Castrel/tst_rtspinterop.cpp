#include <QtTest>

#include "CastrelTestUtil.h"
#include "SkipUnlessCi.h"

using namespace castreltest;

namespace {

const int kFrames = 50;

QString feederPath()
{
    return QStringLiteral(CASTREL_TEST_BINARY_DIR "/castrel_feeder");
}

QString peersDir()
{
    return QStringLiteral(CASTREL_TEST_SOURCE_DIR "/peers");
}

// The feeder as a child process; its output lines are read as they come.
struct Feeder
{
    QProcess proc;
    QByteArray out;

    bool start(const QStringList& args)
    {
        proc.setProcessChannelMode(QProcess::SeparateChannels);
        proc.start(feederPath(), args);
        return proc.waitForStarted(10000);
    }
    // Waits for a line starting with prefix and returns the rest of it.
    QString waitLine(const QString& prefix, int timeoutMs = 30000)
    {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < timeoutMs) {
            for (const QByteArray& line : out.split('\n'))
                if (line.startsWith(prefix.toUtf8()))
                    return QString::fromUtf8(line.mid(prefix.size())).trimmed();
            if (proc.state() == QProcess::NotRunning && !proc.bytesAvailable())
                break;
            proc.waitForReadyRead(500);
            out += proc.readAllStandardOutput();
        }
        return QString();
    }
    int finish(int timeoutMs = 60000)
    {
        if (!proc.waitForFinished(timeoutMs)) {
            proc.kill();
            proc.waitForFinished(5000);
            return -1;
        }
        out += proc.readAllStandardOutput();
        return proc.exitStatus() == QProcess::NormalExit ? proc.exitCode() : -1;
    }
};

struct Player
{
    Player(const QString& c, const QString& t, const QString& u) : client(c), transport(t), url(u) {}

    QString client;  // ffprobe, ffmpeg or gst
    QString transport;
    QString url;
    QProcess proc;

    void start()
    {
        proc.setProcessChannelMode(QProcess::MergedChannels);
        if (client == "ffprobe") {
            proc.start("ffprobe", {"-v", "error", "-rtsp_transport", transport, "-timeout", "10000000", "-count_frames",
                                   "-select_streams", "v", "-show_entries", "stream=nb_read_frames", "-of", "csv=p=0",
                                   "-read_intervals", QString("%+#%1").arg(kFrames), url});
        } else if (client == "ffmpeg") {
            // Every decoded frame once: ffmpeg's frame-rate conversion would
            // drop one whose time stamp a busy sender put close to the last.
            proc.start("ffmpeg", {"-nostdin", "-v", "error", "-rtsp_transport", transport, "-timeout", "10000000", "-i",
                                  url, "-map", "0:v", "-fps_mode", "passthrough", "-frames:v", QString::number(kFrames),
                                  "-f", "framecrc", "-"});
        } else {
            proc.start("gst-launch-1.0", {"-q", "rtspsrc", "location=" + url, "protocols=" + transport, "!",
                                          "rtph264depay", "!", "h264parse", "!", "avdec_h264", "!", "fakesink",
                                          QString("num-buffers=%1").arg(kFrames)});
        }
    }
    // Decoded frames as the player reports them; gst-launch ends by itself
    // (exit 0) only once its sink has had every frame.
    int frames(QByteArray* output)
    {
        if (!proc.waitForFinished(90000)) {
            proc.kill();
            proc.waitForFinished(5000);
        }
        *output = proc.readAll();
        if (client == "ffprobe")
            return output->trimmed().split('\n').last().trimmed().toInt();
        if (client == "ffmpeg") {
            int n = 0;
            for (const QByteArray& line : output->split('\n'))
                if (!line.isEmpty() && !line.startsWith('#') && line.count(',') >= 5)
                    ++n;
            return n;
        }
        return proc.exitStatus() == QProcess::NormalExit && proc.exitCode() == 0 ? kFrames : 0;
    }
};

}  // namespace

// Datagrams this machine's kernel dropped because a socket's receive buffer
// was full (RcvbufErrors of /proc/net/snmp), or 0 when it cannot be read.
static qint64 udpReceiveBufferErrors()
{
    QFile f("/proc/net/snmp");
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> lines = f.readAll().split('\n');
    for (int i = 0; i + 1 < lines.size(); ++i) {
        if (!lines[i].startsWith("Udp:") || !lines[i + 1].startsWith("Udp:"))
            continue;
        const QList<QByteArray> names = lines[i].simplified().split(' ');
        const QList<QByteArray> values = lines[i + 1].simplified().split(' ');
        const int at = names.indexOf("RcvbufErrors");
        return at > 0 && at < values.size() ? values[at].toLongLong() : 0;
    }
    return 0;
}

class TestRtspInterop : public QObject
{
    Q_OBJECT
    QTemporaryDir dir_;
    QString h264_;
    QString aac_;

private slots:
    void initTestCase()
    {
        for (const char* program : {"ffmpeg", "ffprobe", "gst-launch-1.0"})
            if (!haveProgram(program))
                SKIP_UNLESS_CI(qPrintable(QString("%1 is not installed").arg(program)));
        QVERIFY(dir_.isValid());
        h264_ = dir_.filePath("clip.h264");
        aac_ = dir_.filePath("clip.aac");
        QByteArray out;
        // Key frame every 10 frames, no B-frames: a player that starts at the
        // first frame decodes all of them.
        QCOMPARE(runProgram("ffmpeg", {"-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=320x240:rate=25",
                                       "-frames:v", QString::number(kFrames), "-c:v", "libx264", "-preset", "ultrafast",
                                       "-tune", "zerolatency", "-g", "10", "-bf", "0", "-pix_fmt", "yuv420p", "-f", "h264", h264_},
                            &out),
                 0);
        QCOMPARE(runProgram("ffmpeg", {"-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000",
                                       "-t", "2", "-ac", "2", "-c:a", "aac", "-f", "adts", aac_},
                            &out),
                 0);
    }

    // Every player reads both suffixes of the server at once and decodes every
    // frame the feeder sent (the feeder starts with a key frame once both
    // have answered PLAY).
    void serverToPlayers_data()
    {
        QTest::addColumn<QString>("client");
        QTest::addColumn<QString>("transport");
        for (const char* client : {"ffprobe", "ffmpeg", "gst"})
            for (const char* transport : {"tcp", "udp"})
                QTest::newRow(qPrintable(QString("%1 over %2").arg(client, transport))) << client << transport;
    }
    void serverToPlayers()
    {
        QFETCH(QString, client);
        QFETCH(QString, transport);
        const QString ip = QString::fromStdString(uniqueLoopback());
        Feeder feeder;
        QVERIFY(feeder.start({"server", "--ip", ip, "--suffix", "live/desktop", "--suffix", "live/desktop_sub", "--h264", h264_,
                              "--aac", aac_, "--players", "2", "--wait-ms", "30000", "--linger-ms", "3000"}));
        const QString port = feeder.waitLine("LISTENING ");
        QVERIFY2(!port.isEmpty(), feeder.out.constData());

        const qint64 udpDropsBefore = udpReceiveBufferErrors();
        Player main(client, transport, QString("rtsp://%1:%2/live/desktop").arg(ip, port));
        Player sub(client, transport, QString("rtsp://%1:%2/live/desktop_sub").arg(ip, port));
        main.start();
        sub.start();
        QByteArray mainOut, subOut;
        const int mainFrames = main.frames(&mainOut);
        const int subFrames = sub.frames(&subOut);
        QCOMPARE(feeder.finish(), 0);
        QVERIFY2(feeder.out.contains("PLAYING 2"), feeder.out.constData());
        QVERIFY2(feeder.out.contains(QByteArray("SENT ") + QByteArray::number(kFrames)), feeder.out.constData());
        // Over UDP the kernel drops datagrams when a player a busy machine
        // does not run lets its socket buffer fill: a frame lost so is the
        // transport's, and the counter of such drops says it happened.
        const qint64 udpDrops = udpReceiveBufferErrors() - udpDropsBefore;
        const bool excused = transport == "udp" && udpDrops > 0;
        QVERIFY2(mainFrames == kFrames || (excused && mainFrames > 0),
                 qPrintable(QString("%1 of %2 frames, %3 datagrams dropped by full socket buffers\n%4")
                                .arg(mainFrames).arg(kFrames).arg(udpDrops).arg(QString::fromLatin1(mainOut))));
        QVERIFY2(subFrames == kFrames || (excused && subFrames > 0),
                 qPrintable(QString("%1 of %2 frames, %3 datagrams dropped by full socket buffers\n%4")
                                .arg(subFrames).arg(kFrames).arg(udpDrops).arg(QString::fromLatin1(subOut))));
    }

    void unknownSuffixAndDigest_data()
    {
        QTest::addColumn<QString>("auth");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("credentials");
        QTest::addColumn<int>("frames");
        QTest::addColumn<QString>("error");
        QTest::newRow("unknown suffix") << "" << "live/unknown" << "" << 0 << "404 Not Found";
        QTest::newRow("digest, no credentials") << "castrel:teacher:s3cret" << "live/desktop" << "" << 0 << "401 Unauthorized";
        QTest::newRow("digest, wrong password") << "castrel:teacher:s3cret" << "live/desktop" << "teacher:wrong@" << 0 << "401 Unauthorized";
        QTest::newRow("digest, user and password") << "castrel:teacher:s3cret" << "live/desktop" << "teacher:s3cret@" << kFrames << "";
    }
    void unknownSuffixAndDigest()
    {
        QFETCH(QString, auth);
        QFETCH(QString, path);
        QFETCH(QString, credentials);
        QFETCH(int, frames);
        QFETCH(QString, error);
        const QString ip = QString::fromStdString(uniqueLoopback());
        Feeder feeder;
        QStringList args{"server", "--ip", ip, "--suffix", "live/desktop", "--h264", h264_, "--players", "1",
                         "--wait-ms", "60000", "--linger-ms", "3000"};
        if (!auth.isEmpty())
            args << "--auth" << auth;
        QVERIFY(feeder.start(args));
        const QString port = feeder.waitLine("LISTENING ");
        QVERIFY(!port.isEmpty());
        Player player("ffprobe", "tcp", QString("rtsp://%1%2:%3/%4").arg(credentials, ip, port, path));
        player.start();
        QByteArray out;
        const int got = player.frames(&out);
        if (frames > 0) {
            QCOMPARE(feeder.finish(), 0);
        } else {
            // Refused: nobody will play, the feeder is not needed any more.
            feeder.proc.kill();
            feeder.finish();
        }
        QVERIFY2(got == frames, out.constData());
        if (!error.isEmpty())
            QVERIFY2(out.contains(error.toUtf8()), out.constData());
    }

    // The pusher announces and records to ffmpeg's listening RTSP server;
    // the file ffmpeg writes holds every frame sent.
    void pusherToFfmpeg()
    {
        const QString ip = QString::fromStdString(uniqueLoopback());
        const uint16_t port = freeTcpPort(ip.toStdString());
        const QString out = dir_.filePath("pushed.mkv");
        QProcess receiver;
        receiver.setProcessChannelMode(QProcess::MergedChannels);
        receiver.start("ffmpeg", {"-nostdin", "-v", "error", "-rtsp_flags", "listen", "-timeout", "30", "-i",
                                  QString("rtsp://%1:%2/x.sdp").arg(ip).arg(port), "-c", "copy", "-y", out});
        QVERIFY(receiver.waitForStarted());
        Feeder feeder;
        QVERIFY(feeder.start({"pusher", "--url", QString("rtsp://%1:%2/x.sdp").arg(ip).arg(port), "--h264", h264_, "--aac",
                              aac_, "--retries", "25"}));
        QCOMPARE(feeder.finish(), 0);
        QVERIFY2(feeder.out.contains("OPEN OK") && feeder.out.contains("SENT 50"), feeder.out.constData());
        QVERIFY(receiver.waitForFinished(30000));
        QCOMPARE(receiver.exitCode(), 0);
        QByteArray count;
        // Only the count: the stream ends with the delimiter that would have
        // opened the next picture, which ffprobe reports as a unit without one.
        QCOMPARE(runProgram("ffprobe", {"-v", "fatal", "-count_frames", "-select_streams", "v", "-show_entries",
                                        "stream=nb_read_frames", "-of", "csv=p=0", out},
                            &count),
                 0);
        QCOMPARE(count.trimmed().toInt(), kFrames);
    }

    // rtsp-server-perl takes OPTIONS and ANNOUNCE but refuses the SETUP of
    // ".../track0" (it wants its own "streamid=" control names), so the
    // pusher's OpenUrl fails within its budget instead of hanging.
    void pusherToRtspServerPerl()
    {
        if (QProcess::execute("perl", {"-MRTSP::Server", "-e", "1"}) != 0)
            SKIP_UNLESS_CI("RTSP::Server (librtsp-server-perl) is not installed");
        const QString ip = QString::fromStdString(uniqueLoopback());
        const uint16_t clientPort = freeTcpPort(ip.toStdString());
        const uint16_t sourcePort = freeTcpPort(ip.toStdString());
        const uint16_t rtpPort = freeUdpPortPair(ip.toStdString());
        QProcess perl;
        perl.setProcessChannelMode(QProcess::MergedChannels);
        perl.start("perl", {peersDir() + "/rtsp-server.pl", ip, QString::number(clientPort), QString::number(sourcePort),
                            QString::number(rtpPort)});
        QVERIFY(perl.waitForStarted());
        QByteArray banner;
        while (!banner.contains("LISTENING") && perl.waitForReadyRead(10000))
            banner += perl.readAll();
        QVERIFY2(banner.contains("LISTENING"), banner.constData());
        Feeder feeder;
        QVERIFY(feeder.start({"pusher", "--url", QString("rtsp://%1:%2/x").arg(ip).arg(sourcePort), "--h264", h264_}));
        QCOMPARE(feeder.finish(), 2);
        QVERIFY(feeder.out.contains("OPEN FAILED"));
        perl.terminate();
        perl.waitForFinished(5000);
    }
};

QTEST_GUILESS_MAIN(TestRtspInterop)
#include "tst_rtspinterop.moc"
