// The player against a real RTSP server: the streaming library's server fed
// with ffmpeg clips by castrel_feeder, a TCP relay that goes silent or cuts,
// and URLs that are no RTSP at all.
#include <QCryptographicHash>
#include <QFile>
#include <QPointer>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <mutex>

#include <signal.h>

#include "FakeHttpServer.h"
#include "RtspDecode.h"
#include "RtspPlayer.h"

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}
#include "TcpRelay.h"
#include "TestSupport.h"
#include "SkipUnlessCi.h"

namespace {

const int ClipW = 1000, ClipH = 200;  // rows of 1000 bytes: the decoder pads them

// Red in BT.601 limited range: Y 81, U 90, V 240. Packed I420 with whole chroma rows.
bool isRedAt(const QByteArray& d, int w, int h, int x, int y)
{
    // Rounding up keeps the last column and row of an odd size: 321 x 241 has chroma planes of 161
    // x 121.
    const int cw = (w + 1) / 2, ch = (h + 1) / 2;
    // A buffer shorter than the size promises counts as not red and is not read past its end. The
    // caller keeps x and y inside the picture.
    if (d.size() < w * h + 2 * cw * ch)
        return false;
    // The U plane starts after w * h bytes, the V plane cw * ch bytes later. One chroma sample
    // covers 2 x 2 pixels, so pixel (320,240) of a 321 x 241 picture reads chroma (160,120), the
    // very last sample.
    const int Y = quint8(d[y * w + x]), U = quint8(d[w * h + (y / 2) * cw + x / 2]),
              V = quint8(d[w * h + cw * ch + (y / 2) * cw + x / 2]);
    // The margin of 25 absorbs coding loss and still keeps other colours out: blue, at Y 41,
    // already fails on luma.
    return qAbs(Y - 81) < 25 && qAbs(U - 90) < 25 && qAbs(V - 240) < 25;
}

// Counts the player's log lines that contain a text; any thread.
struct LogCount
{
    // The counters belong to the process, not to a test, and keep growing over the whole run. A
    // test that compares one resets it just before the fault it causes.
    static std::atomic<int>& failedOnce()
    {
        static std::atomic<int> n{0};
        return n;
    }
    static std::atomic<int>& reconnects()
    {
        static std::atomic<int> n{0};
        return n;
    }
    static QtMessageHandler& previous()
    {
        static QtMessageHandler h = nullptr;
        return h;
    }
    // Counts first, then hands the message on. QtTest's own handler sits behind this one, and
    // without the forwarding QTest::ignoreMessage in packedPicture would never see its warning.
    static void handler(QtMsgType type, const QMessageLogContext& context, const QString& text)
    {
        if (text.contains(QLatin1String("read failed once")))
            ++failedOnce();
        // Matched letter for letter against the player's log, this spelling included. If the
        // wording there changes, the counter stays 0 and the tests that expect a reconnect fail.
        if (text.contains(QLatin1String("start reconnet")))
            ++reconnects();
        previous()(type, context, text);
    }
};

// What the decoder thread hands out, collected under a lock.
struct Pictures
{
    // Guards the members below except count. Tests that read the lists or the last picture take it
    // too, since the decoder thread may still be appending.
    std::mutex lock;
    QList<QByteArray> hashes;
    QList<bool> redCorners;  // per picture: near its top left corner it shows red
    QByteArray last;
    QSize lastSize;
    // Atomic, so that a wait can poll it without the lock. It goes up last in take(), when the
    // picture it counts is already stored.
    std::atomic<int> count{0};

    void take(const QByteArray& data, int w, int h)
    {
        std::lock_guard<std::mutex> g(lock);
        // A hash per picture is enough to recognise clip frames later and saves keeping 300000
        // bytes for each one.
        hashes.append(QCryptographicHash::hash(data, QCryptographicHash::Md5));
        redCorners.append(isRedAt(data, w, h, w / 8, h / 8));
        last = data;
        lastSize = QSize(w, h);
        ++count;
    }
    // Averages the Y plane alone, the first width * height bytes of the last picture. Returns -1
    // as long as no picture has arrived.
    int meanLuma()
    {
        std::lock_guard<std::mutex> g(lock);
        const int n = lastSize.width() * lastSize.height();
        if (n <= 0)
            return -1;
        // 64 bits, because a white picture of 4096 x 4096 would sum to about 4.28 thousand
        // million, more than an int holds.
        qint64 sum = 0;
        for (int i = 0; i < n; ++i)
            sum += quint8(last[i]);
        return int(sum / n);
    }
};

// Ties one player to what it reports. The tests do not delete the player: they call stop() or let
// it fail, then expect it to delete itself. The picture slot writes through a plain pointer to
// this object, so a Watch must stay alive until gone() has returned true.
struct Watch
{
    QObject context;  // receives in the test's thread, outlives the player
    // Turns null by itself when the player is destroyed, which is what gone() waits for.
    QPointer<RtspPlayer> player;
    QList<bool> results;
    Pictures pictures;

    // Has to run before start(), or the first result and pictures could be emitted with nobody
    // connected.
    void attach(RtspPlayer* p)
    {
        player = p;
        // Queued to the thread of the context, so results is touched by the test's thread alone
        // and needs no lock. The price is a delay: a result can still wait in the event queue when
        // the player is already gone.
        QObject::connect(p, &RtspPlayer::playResult, &context, [this](bool ok) { results.append(ok); },
                         Qt::QueuedConnection);
        // Direct, so take() runs in the emitting thread at the moment of the signal. That is why
        // Pictures locks.
        QObject::connect(p, &RtspPlayer::yuvDataChanged, p,
                         [this](QByteArray d, int w, int h) {
                             pictures.take(d, w, h);
                             // Wakes the test's event loop, which waits for pictures.
                             QMetaObject::invokeMethod(&context, [] {}, Qt::QueuedConnection);
                         }, Qt::DirectConnection);
    }
    bool gone(int ms = 20000)
    {
        return TestSupport::waitUntil([this] { return player.isNull(); }, ms);
    }
};

}  // namespace

class TestRtspPlayer : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();
    void picturesEqualFfmpegs();
    void packedPicture_data();
    void packedPicture();
    void unplayable_data();
    void unplayable();
    void stopWhilePlayingEndsQuietly();
    void stoppedServerCostsOneFailedRead();
    void brokenStreamIsReopened_data();
    void brokenStreamIsReopened();
    void oddSized444BecomesI420();
    void damagedStreamsPlayOn_data();
    void damagedStreamsPlayOn();
    void stopDuringRetriesReportsFailure();

private:
    bool makeClip(const QString& path, const QString& source, int frames);
    // Returns the process once it reports that it listens, else null. With players at 0 the option
    // is left out and the feeder's default applies.
    QProcess* startFeeder(const QString& ip, quint16 port, const QString& clip, int loops, int players = 0);
    // GStreamer's RTSP server with a launch line, on ip:8554/live.
    QProcess* startGstServer(const QString& ip, const QString& launch);
    // Takes the process over: it is either deleted here or entered in m_feeders.
    QProcess* waitListening(QProcess* p);
    void killFeeder(QProcess* feeder);
    // A red server on ip and a player that shows its pictures; null when not.
    QProcess* playRed(Watch& w, const QString& ip);

    QTemporaryDir m_dir;
    QString m_bars, m_red, m_blue, m_odd444;
    // Servers that were started and not yet killed. killFeeder takes a process out before deleting
    // it, so the list holds no dangling pointers.
    QList<QProcess*> m_feeders;
};

// A key frame every 10 frames with its parameter sets repeated lets a player that joins late start
// decoding soon. Without B frames the decoding order is the display order. False when ffmpeg
// fails, crashes or cannot be started.
bool TestRtspPlayer::makeClip(const QString& path, const QString& source, int frames)
{
    const QStringList args{"-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i", source,
                           "-frames:v", QString::number(frames), "-c:v", "libx264", "-pix_fmt", "yuv420p",
                           "-g", "10", "-bf", "0", "-x264-params", "repeat-headers=1",
                           "-f", "h264", path};
    return QProcess::execute("ffmpeg", args) == 0;
}

void TestRtspPlayer::initTestCase()
{
    if (QStandardPaths::findExecutable("ffmpeg").isEmpty()) {
        SKIP_UNLESS_CI("ffmpeg is missing");
    }
    QVERIFY(QFile::exists(FEEDER_PATH));
    m_bars = m_dir.filePath("bars.h264");
    m_red = m_dir.filePath("red.h264");
    m_blue = m_dir.filePath("blue.h264");
    QVERIFY(makeClip(m_bars, QString("testsrc2=size=%1x%2:rate=25").arg(ClipW).arg(ClipH), 100));
    QVERIFY(makeClip(m_red, "color=c=red:size=320x240:rate=25", 50));
    QVERIFY(makeClip(m_blue, "color=c=blue:size=320x240:rate=25", 50));
    // 4:4:4 of 321 x 241: coded as 336 x 256 in whole macroblocks, the crop leaves the odd size.
    m_odd444 = m_dir.filePath("odd444.h264");
    // In 4:4:4 the crop counts single pixels, so odd sizes are possible: 336 - 15 = 321 and 256 -
    // 15 = 241. In 4:2:0 it would move in steps of two.
    QCOMPARE(QProcess::execute("ffmpeg", {"-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                                          "color=c=red:size=322x242:rate=25", "-frames:v", "50", "-c:v", "libx264",
                                          "-pix_fmt", "yuv444p", "-g", "10", "-bf", "0", "-x264-params",
                                          "repeat-headers=1", "-bsf:v", "h264_metadata=crop_right=15:crop_bottom=15",
                                          "-f", "h264", m_odd444}),
             0);
    // Installed once for all tests. The handler returned here is the one that LogCount::handler
    // forwards to.
    LogCount::previous() = qInstallMessageHandler(&LogCount::handler);
}

// QtTest calls this after each test function and each data row, also after a failed one, so a test
// may return early and leave its server running.
void TestRtspPlayer::cleanup()
{
    for (QProcess* f : m_feeders)
        killFeeder(f);
    m_feeders.clear();
}

QProcess* TestRtspPlayer::startFeeder(const QString& ip, quint16 port, const QString& clip, int loops, int players)
{
    auto* p = new QProcess(this);
    QStringList args{"server", "--ip", ip, "--port", QString::number(port), "--suffix", "live", "--h264", clip,
                     "--loops", QString::number(loops), "--linger-ms", "0"};
    if (players > 0)
        args << "--players" << QString::number(players);
    p->start(FEEDER_PATH, args);
    return waitListening(p);
}

QProcess* TestRtspPlayer::startGstServer(const QString& ip, const QString& launch)
{
    auto* p = new QProcess(this);
    // Errors of the server go straight to the test's own stderr, while stdout stays a pipe that
    // waitListening can read.
    p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p->start(QStringLiteral(GST_SERVER_PATH), {ip, "8554", "--launch", launch, "live"});
    return waitListening(p);
}

QProcess* TestRtspPlayer::waitListening(QProcess* p)
{
    // A process that never started is deleted at once. One that did start enters the list before
    // the wait, so cleanup() finds it even if it never gets to listen.
    if (!p->waitForStarted()) {
        delete p;
        return nullptr;
    }
    m_feeders.append(p);
    QByteArray out;
    // The output is collected over several reads because the word may arrive in pieces. A process
    // that exits ends the wait early instead of using up the 10 s.
    TestSupport::waitUntil([&] {
        out += p->readAllStandardOutput();
        return out.contains("LISTENING") || p->state() == QProcess::NotRunning;
    }, 10000);
    return out.contains("LISTENING") ? p : nullptr;
}

void TestRtspPlayer::killFeeder(QProcess* feeder)
{
    if (!feeder)
        return;
    m_feeders.removeAll(feeder);
    // On Unix this is SIGKILL, which also ends a process halted by SIGSTOP and gives it no chance
    // to say goodbye to its clients. The wait after it makes sure the process is gone before its
    // address and port are used again.
    feeder->kill();
    feeder->waitForFinished();
    delete feeder;
}

QProcess* TestRtspPlayer::playRed(Watch& w, const QString& ip)
{
    QProcess* red = startFeeder(ip, 8554, m_red, 1000);
    if (!red)
        return nullptr;
    w.attach(new RtspPlayer);
    w.player->start(QString("rtsp://%1:8554/live").arg(ip));
    // Five pictures prove that the stream is really being decoded. On null the server may still
    // run; cleanup() deals with it.
    return TestSupport::waitUntil([&] { return w.pictures.count >= 5; }, 30000) ? red : nullptr;
}

void TestRtspPlayer::picturesEqualFfmpegs()
{
    const QString raw = m_dir.filePath("bars.yuv");
    QCOMPARE(QProcess::execute("ffmpeg", {"-hide_banner", "-loglevel", "error", "-y", "-i", m_bars, "-f",
                                          "rawvideo", "-pix_fmt", "yuv420p", raw}),
             0);
    QFile file(raw);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // 1000 x 200 x 3 / 2 = 300000 bytes. This holds because both sides are even.
    const int frameBytes = ClipW * ClipH * 3 / 2;
    // Maps the hash of a frame to its place in the clip. H.264 decoding is exact to the bit, so
    // the player's pictures must hash like ffmpeg's.
    QHash<QByteArray, int> index;
    for (int i = 0; !file.atEnd(); ++i)
        index.insert(QCryptographicHash::hash(file.read(frameBytes), QCryptographicHash::Md5), i);
    // Equal frames share one entry, so this checks that the clip's frames differ enough to tell
    // their order.
    QVERIFY(index.size() >= 90);

    const QString ip = TestSupport::uniqueLoopbackAddress();
    QVERIFY(startFeeder(ip, 8554, m_bars, 1, 1));
    Watch w;
    w.attach(new RtspPlayer);
    w.player->start(QString("rtsp://%1:8554/live").arg(ip));
    // Ten more than the run demanded below, which leaves room for a few pictures lost at the
    // start.
    QVERIFY(TestSupport::waitUntil([&] { return w.pictures.count >= 60; }, 30000));
    w.player->stop();
    QVERIFY(w.gone());
    QCOMPARE(w.results, QList<bool>{true});

    std::lock_guard<std::mutex> g(w.pictures.lock);
    QCOMPARE(w.pictures.lastSize, QSize(ClipW, ClipH));
    // 50 pictures in a row, each the clip's next frame.
    int previous = -1, run = 0, best = 0;
    for (const QByteArray& h : w.pictures.hashes) {
        const int at = index.value(h, -1);
        // A known frame continues the run if it follows its predecessor, else it starts a new run
        // at 1; an unknown picture sets it to 0. Frames 3, 4, 5, 7 give runs of 1, 2, 3, 1.
        run = (at >= 0 && (previous < 0 || at == previous + 1)) ? run + 1 : (at >= 0 ? 1 : 0);
        previous = at;
        best = qMax(best, run);
    }
    QVERIFY2(best >= 50, qPrintable(QString("longest run of clip frames: %1").arg(best)));
}

// Decoded frames of every shape become packed I420 without padding: odd sizes
// keep whole chroma rows, other formats are converted, huge ones refused.
void TestRtspPlayer::packedPicture_data()
{
    QTest::addColumn<int>("format");
    QTest::addColumn<int>("w");
    QTest::addColumn<int>("h");
    QTest::addColumn<bool>("packed");
    QTest::newRow("420, padded rows") << int(AV_PIX_FMT_YUV420P) << 1000 << 200 << true;
    QTest::newRow("420 full range, odd size") << int(AV_PIX_FMT_YUVJ420P) << 33 << 17 << true;
    QTest::newRow("444, odd size") << int(AV_PIX_FMT_YUV444P) << 35 << 21 << true;
    QTest::newRow("beyond 4096") << int(AV_PIX_FMT_YUV420P) << 4097 << 16 << false;
}

void TestRtspPlayer::packedPicture()
{
    QFETCH(int, format);
    QFETCH(int, w);
    QFETCH(int, h);
    QFETCH(bool, packed);
    AVFrame* frame = av_frame_alloc();
    frame->format = format;
    frame->width = w;
    frame->height = h;
    // Aligning to 64 pads the rows: 1000 luma bytes take 1024.
    QCOMPARE(av_frame_get_buffer(frame, 64), 0);
    // Y rises along the row, U and V are fixed values; padding bytes hold junk.
    const bool full = format == AV_PIX_FMT_YUV444P;
    const int cw = full ? w : (w + 1) / 2, ch = full ? h : (h + 1) / 2;
    // 0xEE is 238. The luma written below runs from 16 to 215 and chroma is 90 or 240, so a 238 in
    // the result can only be copied padding.
    for (int p = 0; p < 3; ++p)
        memset(frame->data[p], 0xEE, size_t(frame->linesize[p]) * (p ? ch : h));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            frame->data[0][y * frame->linesize[0] + x] = quint8(16 + (x * 7 + y) % 200);
    for (int y = 0; y < ch; ++y)
        for (int x = 0; x < cw; ++x) {
            frame->data[1][y * frame->linesize[1] + x] = 90;
            frame->data[2][y * frame->linesize[2] + x] = 240;
        }
    // Has to be announced before the call. QtTest also fails the row if the warning does not come.
    if (!packed)
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("yuv alloc failed"));
    // packI420 gets the address and may leave a scaler here for later calls; freeing it is up to
    // the caller. sws_freeContext accepts null, the case where no conversion was needed.
    SwsContext* sws = nullptr;
    const QByteArray out = RtspDecode::packI420(frame, &sws);
    sws_freeContext(sws);
    if (!packed) {
        QVERIFY(out.isEmpty());
        av_frame_free(&frame);
        return;
    }
    // For 35 x 21 the chroma planes are 18 x 11, which makes 735 + 2 * 198 = 1131 bytes.
    const int ocw = (w + 1) / 2, och = (h + 1) / 2;
    QCOMPARE(out.size(), w * h + 2 * ocw * och);
    QVERIFY(!out.contains(char(0xEE)));
    const auto* o = reinterpret_cast<const quint8*>(out.constData());
    if (!full) {  // copied as it is
        // Row by row, because the source rows are linesize apart and the packed ones w.
        for (int y = 0; y < h; ++y)
            QCOMPARE(memcmp(o + y * w, frame->data[0] + y * frame->linesize[0], size_t(w)), 0);
    }
    // Converted chroma may be off by one through rounding.
    for (int i = 0; i < ocw * och; ++i) {
        QVERIFY(qAbs(int(o[w * h + i]) - 90) <= 1);
        QVERIFY(qAbs(int(o[w * h + ocw * och + i]) - 240) <= 1);
    }
    av_frame_free(&frame);
}

void TestRtspPlayer::unplayable_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("nothing listening") << "closed";
    QTest::newRow("silent server") << "blackhole";
    QTest::newRow("file url") << "file";
    QTest::newRow("http url") << "http";
    QTest::newRow("rtsp without host") << "nohost";
}

void TestRtspPlayer::unplayable()
{
    QFETCH(QString, kind);
    const QString ip = TestSupport::uniqueLoopbackAddress();
    FakeHttpServer http;
    QVERIFY(http.listen(ip));
    TcpRelay relay;
    QString url;
    if (kind == "closed") {
        url = QString("rtsp://%1:8555/live").arg(ip);
    } else if (kind == "blackhole") {
        QVERIFY(startFeeder(ip, 8554, m_red, 100));
        // Port 0 lets the system choose a free one, read back through relay.port(). A working
        // server stands behind the relay, so the silence is the only fault.
        QVERIFY(relay.listen(ip, 0, ip, 8554));
        relay.setBlackhole(true);
        url = QString("rtsp://%1:%2/live").arg(ip).arg(relay.port());
    } else if (kind == "file") {
        // The clip exists and is playable, so the refusal can only come from the kind of URL.
        url = "file://" + m_red;
    } else if (kind == "http") {
        url = http.url("/live");
    } else {
        url = "rtsp:///live";
    }

    Watch w;
    w.attach(new RtspPlayer);
    w.player->start(url);
    // Nobody calls stop() here: a player that cannot open its URL has to end by itself.
    QVERIFY(w.gone(30000));
    // Delivers a result still queued for the context; without it the list could be compared too
    // early.
    QCoreApplication::processEvents();
    QCOMPARE(w.results, QList<bool>{false});
    QCOMPARE(w.pictures.count.load(), 0);
    // An http URL must be turned down before any request is made, not after a failed try.
    QCOMPARE(http.requestCount(), 0);
}

void TestRtspPlayer::stopWhilePlayingEndsQuietly()
{
    const QString ip = TestSupport::uniqueLoopbackAddress();
    QVERIFY(startFeeder(ip, 8554, m_red, 100));
    Watch w;
    w.attach(new RtspPlayer);
    w.player->start(QString("rtsp://%1:8554/live").arg(ip));
    QVERIFY(TestSupport::waitUntil([&] { return w.pictures.count >= 5; }, 30000));
    w.player->stop();
    QVERIFY(w.gone());
    QCoreApplication::processEvents();
    // One true from the opening and no false after it: a requested stop is no failure.
    QCOMPARE(w.results, QList<bool>{true});
}

// A server stopped for 3 s (longer than one read's budget, shorter than two)
// costs one failed read; the connection stays.
void TestRtspPlayer::stoppedServerCostsOneFailedRead()
{
    const QString ip = TestSupport::uniqueLoopbackAddress();
    Watch w;
    QProcess* red = playRed(w, ip);
    QVERIFY(red);
    LogCount::failedOnce() = 0;
    LogCount::reconnects() = 0;
    QElapsedTimer stopped;
    stopped.start();
    // The process freezes but the kernel keeps its TCP connection open, so the player meets
    // silence and not a disconnect.
    QCOMPARE(::kill(pid_t(red->processId()), SIGSTOP), 0);
    QTimer wake;  // the reader posts nothing while it waits
    wake.start(20);
    QVERIFY(TestSupport::waitUntil([&] { return LogCount::failedOnce() >= 1; }, 10000));
    // The stop lasts 3 s: the length of the fault, not a wait for a result.
    TestSupport::waitUntil([&] { return stopped.elapsed() >= 3000; }, 4000);
    QCOMPARE(::kill(pid_t(red->processId()), SIGCONT), 0);
    const int before = w.pictures.count;
    QVERIFY(TestSupport::waitUntil([&] { return w.pictures.count >= before + 10; }, 30000));
    QCOMPARE(LogCount::failedOnce().load(), 1);
    QCOMPARE(LogCount::reconnects().load(), 0);
    QCOMPARE(w.results, QList<bool>{true});
    w.player->stop();
    QVERIFY(w.gone());
}

// A stream that broke while playing is opened again: the server killed and
// restarted with another clip, or the connection cut under a running server.
void TestRtspPlayer::brokenStreamIsReopened_data()
{
    QTest::addColumn<bool>("restart");
    QTest::newRow("killed, restarted in blue") << true;
    QTest::newRow("connection cut") << false;
}

void TestRtspPlayer::brokenStreamIsReopened()
{
    QFETCH(bool, restart);
    const QString ip = TestSupport::uniqueLoopbackAddress();
    Watch w;
    TcpRelay relay;
    QProcess* red = startFeeder(ip, 8554, m_red, 1000);
    QVERIFY(red);
    QVERIFY(relay.listen(ip, 0, ip, 8554));
    w.attach(new RtspPlayer);
    w.player->start(QString("rtsp://%1:%2/live").arg(ip).arg(relay.port()));
    QVERIFY(TestSupport::waitUntil([&] { return w.pictures.count >= 5; }, 30000));
    const int redLuma = w.pictures.meanLuma();
    LogCount::reconnects() = 0;
    if (restart) {
        // The old server must be gone first, as the new one takes the same address and port.
        killFeeder(red);
        QVERIFY(startFeeder(ip, 8554, m_blue, 1000));
    } else {
        relay.cut();
    }
    // The second result is the sign that the stream was opened again.
    QVERIFY(TestSupport::waitUntil([&] { return w.results.size() >= 2; }, 30000));
    // Counted after the reopening, so that the luma measured next belongs to the new stream and
    // not to a picture from before the fault.
    const int before = w.pictures.count;
    QVERIFY(TestSupport::waitUntil([&] { return w.pictures.count >= before + 5; }, 30000));
    const int luma = w.pictures.meanLuma();
    if (restart)  // red is Y 81, blue Y 41
        QVERIFY2(redLuma > luma + 20, qPrintable(QString("%1 %2").arg(redLuma).arg(luma)));
    else
        QVERIFY2(qAbs(redLuma - luma) < 5, qPrintable(QString("%1 %2").arg(redLuma).arg(luma)));
    QCOMPARE(w.results, (QList<bool>{true, true}));
    QCOMPARE(LogCount::reconnects().load(), 1);
    w.player->stop();
    QVERIFY(w.gone());
}

// An odd-sized 4:4:4 stream comes out as I420 of the same size, in its colour.
void TestRtspPlayer::oddSized444BecomesI420()
{
    const QString ip = TestSupport::uniqueLoopbackAddress();
    QVERIFY(startFeeder(ip, 8554, m_odd444, 1000));
    Watch w;
    w.attach(new RtspPlayer);
    w.player->start(QString("rtsp://%1:8554/live").arg(ip));
    QVERIFY(TestSupport::waitUntil([&] { return w.pictures.count >= 5; }, 30000));
    w.player->stop();
    QVERIFY(w.gone());
    std::lock_guard<std::mutex> g(w.pictures.lock);
    QCOMPARE(w.pictures.lastSize, QSize(321, 241));
    // 77361 + 2 * 19481 = 116323 bytes.
    QCOMPARE(w.pictures.last.size(), 321 * 241 + 2 * 161 * 121);
    // First pixel, centre and last pixel: a wrong row length or plane offset would shift the
    // colour in at least the far corner.
    for (QPoint p : {QPoint(0, 0), QPoint(160, 120), QPoint(320, 240)})
        QVERIFY2(isRedAt(w.pictures.last, 321, 241, p.x(), p.y()), qPrintable(QString("%1,%2").arg(p.x()).arg(p.y())));
}

// GStreamer's server with damaged payloads or lost packets: the pictures go on
// and the colour comes back within a group of pictures (10 here).
void TestRtspPlayer::damagedStreamsPlayOn_data()
{
    QTest::addColumn<QString>("fault");
    QTest::newRow("clean") << QString();
    QTest::newRow("damaged payload") << "breakmydata skip=24 probability=0.002";
    QTest::newRow("lost packets") << "netsim drop-probability=0.05";
}

void TestRtspPlayer::damagedStreamsPlayOn()
{
    QFETCH(QString, fault);
    if (QStandardPaths::findExecutable("gst-launch-1.0").isEmpty()) {
        SKIP_UNLESS_CI("GStreamer is missing");
    }
    // A white ball moving on red: every picture carries data for the fault to
    // hit. Lost packets are lost NAL units (one slice each) before the payloader.
    QString launch = "( videotestsrc is-live=true pattern=ball background-color=0xffff0000 ! "
                     "video/x-raw,format=I420,width=320,height=240,framerate=25/1 ! "
                     "openh264enc gop-size=10 ! h264parse config-interval=-1 ! video/x-h264,alignment=nal ! ";
    // The fault goes between parser and payloader, so it hits H.264 data before it is split into
    // RTP packets. An empty fault leaves the pipeline whole.
    if (!fault.isEmpty())
        launch += fault + " ! ";
    // The RTSP server finds the stream by the name pay0.
    launch += "rtph264pay name=pay0 pt=96 config-interval=-1 )";
    const QString ip = TestSupport::uniqueLoopbackAddress();
    QVERIFY(startGstServer(ip, launch));
    Watch w;
    w.attach(new RtspPlayer);
    w.player->start(QString("rtsp://%1:8554/live").arg(ip));
    // 150 pictures are 6 s at 25 per second, or 15 groups of pictures, enough for the random
    // faults to strike.
    QVERIFY(TestSupport::waitUntil([&] { return w.pictures.count >= 150; }, 60000));
    w.player->stop();
    QVERIFY(w.gone());
    QCOMPARE(w.results, QList<bool>{true});
    std::lock_guard<std::mutex> g(w.pictures.lock);
    int wrongRun = 0, longest = 0, right = 0;
    for (bool red : w.pictures.redCorners) {
        // Red, wrong, wrong, red gives a longest wrong run of 2 and 2 right ones.
        wrongRun = red ? 0 : wrongRun + 1;
        longest = qMax(longest, wrongRun);
        right += red ? 1 : 0;
    }
    qInfo() << "pictures" << w.pictures.redCorners.size() << "right" << right << "longest wrong run" << longest;
    QVERIFY2(longest <= 10, qPrintable(QString("%1 wrong pictures in a row").arg(longest)));
    QVERIFY(right > w.pictures.redCorners.size() / 2);
}

void TestRtspPlayer::stopDuringRetriesReportsFailure()
{
    const QString ip = TestSupport::uniqueLoopbackAddress();
    Watch w;
    QProcess* red = playRed(w, ip);
    QVERIFY(red);
    killFeeder(red);
    // Nothing listens any more: the player retries until it is stopped. The
    // reader thread posts nothing here, so a short timer wakes the wait.
    QTimer wake;
    wake.start(20);
    // Playing has to end before stop() is called, otherwise this would only repeat the quiet stop
    // of a running stream.
    QVERIFY(TestSupport::waitUntil([&] { return !w.player->isPlaying(); }, 30000));
    w.player->stop();
    QVERIFY(w.gone());
    QCoreApplication::processEvents();
    // True from the first opening, false because the stop came while the stream was lost.
    QCOMPARE(w.results, (QList<bool>{true, false}));
}

QTEST_GUILESS_MAIN(TestRtspPlayer)
#include "tst_rtspplayer.moc"
