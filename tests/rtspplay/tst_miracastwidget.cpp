// The full-screen projection on a real display against the streaming
// library's RTSP server: work area, colour, unreachable streams and deletion
// while pictures arrive.
#include <QGuiApplication>
#include <QPointer>
#include <QProcess>
#include <QScreen>
#include <QTemporaryDir>
#include <QtTest>

#include "FrameView.h"
#include "MiracastWidget.h"
#include "RtspPlayer.h"
#include "TestSupport.h"
#include "SkipUnlessCi.h"

class TestMiracastWidget : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test runs this once before the first test, and cleanup() after each test, failed ones
    // included.
    void initTestCase();
    void cleanup();
    void coversWorkAreaAndShowsStream();
    void unreachableThenPlayAgain();
    void deleteRightAfterStopWhilePicturesArrive();
    void fiftyRoundsAtSixtyPicturesPerSecond();
    void workAreaLeavesAnOpenboxPanel();

private:
    QString startFeeder(int loops, const QString& clip = QString());
    QProcess* startHelper(const QString& program, const QStringList& args);

    QTemporaryDir m_dir;
    QString m_green, m_green60;
    // Owns the stream servers and the desktop helpers alike; cleanup() ends and frees them.
    QList<QProcess*> m_feeders;
};

void TestMiracastWidget::initTestCase()
{
    if (QStandardPaths::findExecutable("ffmpeg").isEmpty()) {
        SKIP_UNLESS_CI("ffmpeg is missing");
    }
    m_green = m_dir.filePath("green.h264");
    // A key frame with its parameter sets every 10 pictures: a late player starts at once.
    QCOMPARE(QProcess::execute("ffmpeg", {"-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                                          "color=c=0x00ff00:size=320x240:rate=25", "-frames:v", "50", "-c:v",
                                          "libx264", "-pix_fmt", "yuv420p", "-g", "10", "-bf", "0", "-x264-params",
                                          "repeat-headers=1", "-f", "h264", m_green}),
             0);
    // The same two seconds of green at 60 pictures a second, with a key frame every 20 pictures, a
    // third of a second apart.
    m_green60 = m_dir.filePath("green60.h264");
    QCOMPARE(QProcess::execute("ffmpeg", {"-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                                          "color=c=0x00ff00:size=320x240:rate=60", "-frames:v", "120", "-c:v",
                                          "libx264", "-pix_fmt", "yuv420p", "-g", "20", "-bf", "0", "-x264-params",
                                          "repeat-headers=1", "-r", "60", "-f", "h264", m_green60}),
             0);
}

// The process joins the list before it starts, so cleanup() frees it even when the start fails and
// null is returned. Its output goes to the test's own log.
QProcess* TestMiracastWidget::startHelper(const QString& program, const QStringList& args)
{
    auto* p = new QProcess;
    m_feeders.append(p);
    p->setProcessChannelMode(QProcess::ForwardedChannels);
    p->start(program, args);
    return p->waitForStarted() ? p : nullptr;
}

void TestMiracastWidget::cleanup()
{
    for (QProcess* p : m_feeders) {
        p->kill();
        p->waitForFinished();
        delete p;
    }
    m_feeders.clear();
}

// The URL of a running server.
QString TestMiracastWidget::startFeeder(int loops, const QString& clip)
{
    // The port is fixed, so servers are told apart by their address.
    const QString ip = TestSupport::uniqueLoopbackAddress();
    auto* p = new QProcess;
    m_feeders.append(p);
    p->start(FEEDER_PATH, {"server", "--ip", ip, "--port", "8554", "--suffix", "live", "--h264", clip.isEmpty() ? m_green : clip,
                           "--loops", QString::number(loops), "--linger-ms", "0"});
    QByteArray out;
    // Output is gathered across reads because the word may arrive in pieces. A server that dies
    // ends the wait early, and the caller then gets an empty URL.
    TestSupport::waitUntil([&] {
        out += p->readAllStandardOutput();
        return out.contains("LISTENING") || p->state() == QProcess::NotRunning;
    }, 10000);
    return out.contains("LISTENING") ? QString("rtsp://%1:8554/live").arg(ip) : QString();
}

// Strict enough that black, white and grey all fail, which tells the clip from the bars, the empty
// view and the desktop.
static bool greenAt(const QImage& image, QPoint p)
{
    const QRgb c = image.pixel(p);
    return qGreen(c) > 200 && qRed(c) < 60 && qBlue(c) < 60;
}

void TestMiracastWidget::coversWorkAreaAndShowsStream()
{
    const QString url = startFeeder(1000);
    QVERIFY(!url.isEmpty());
    MiracastWidget w;
    w.play(url);
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QCOMPARE(w.geometry(), QGuiApplication::primaryScreen()->availableGeometry());
    QVERIFY(w.windowFlags() & Qt::FramelessWindowHint);
    QVERIFY(w.windowFlags() & Qt::WindowStaysOnTopHint);
    QVERIFY(TestSupport::waitUntil([&] { return w.view()->pictureCount() >= 3; }, 30000));
    const QImage grab = w.grab().toImage();
    QVERIFY(greenAt(grab, QPoint(grab.width() / 2, grab.height() / 2)));
    grab.save(m_dir.filePath("projection.png"));
    if (qEnvironmentVariableIsSet("PELORIN_GRAB_DIR"))
        grab.save(qEnvironmentVariable("PELORIN_GRAB_DIR") + "/projection.png");

    // Taken before stopPlay(), while the window still hands it out. The pointer turns null when
    // the player is destroyed, which may happen some time after the stop.
    QPointer<RtspPlayer> player = w.player();
    w.stopPlay();
    QVERIFY(TestSupport::waitUntil([&] { return player.isNull(); }, 20000));
}

void TestMiracastWidget::unreachableThenPlayAgain()
{
    MiracastWidget w;
    const QString ip = TestSupport::uniqueLoopbackAddress();
    // The window has a player from construction on; it is held here because the failed attempt is
    // expected to destroy it without a stopPlay().
    QPointer<RtspPlayer> first = w.player();
    w.play(QString("rtsp://%1:8555/live").arg(ip));
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    // After a failed connection the player goes but the window stays, still black, ready for
    // another play().
    QVERIFY(TestSupport::waitUntil([&] { return first.isNull(); }, 20000));
    QVERIFY(!w.player());
    QVERIFY(w.isVisible());
    const QImage black = w.grab().toImage();
    QCOMPARE(QColor(black.pixel(black.width() / 2, black.height() / 2)), QColor(Qt::black));

    // A later start from the tablet shows its stream.
    const QString url = startFeeder(1000);
    QVERIFY(!url.isEmpty());
    w.play(url);
    // The first player is gone, so play() has to have made a new one by the time it returns.
    QVERIFY(w.player());
    QVERIFY(TestSupport::waitUntil([&] { return w.view()->pictureCount() >= 3; }, 30000));
    const QImage grab = w.grab().toImage();
    QVERIFY(greenAt(grab, QPoint(grab.width() / 2, grab.height() / 2)));
}

void TestMiracastWidget::deleteRightAfterStopWhilePicturesArrive()
{
    const QString url = startFeeder(1000);
    QVERIFY(!url.isEmpty());
    QList<QPointer<RtspPlayer>> players;
    // One server feeds all rounds. Nothing runs between stopPlay() and delete, so the window dies
    // while its player may still be winding down; the players are checked together at the end.
    for (int round = 0; round < 5; ++round) {
        auto* w = new MiracastWidget;
        players.append(w->player());
        w->play(url);
        QVERIFY(TestSupport::waitUntil([&] { return w->view()->pictureCount() >= 2; }, 30000));
        w->stopPlay();
        delete w;
    }
    // A window never shown takes its never-started player with it.
    auto* idle = new MiracastWidget;
    players.append(idle->player());
    delete idle;
    QVERIFY(TestSupport::waitUntil([&] {
        for (const auto& p : players)
            if (p)
                return false;
        return true;
    }, 30000));
}

// 50 projections opened and closed while 60 pictures a second arrive: every
// deletion returns while its reader may still run, and no player is left.
// The longest pause of the GUI thread is printed for the reader of the log.
void TestMiracastWidget::fiftyRoundsAtSixtyPicturesPerSecond()
{
    const QString url = startFeeder(100000, m_green60);
    QVERIFY(!url.isEmpty());
    QElapsedTimer beat;
    qint64 longestGap = 0;
    QTimer heartbeat;
    heartbeat.setInterval(5);
    // Measures the time between ticks: if the GUI thread is held for 80 ms, the next tick comes
    // late and the gap is at least that. The first tick only starts the clock. About 5 ms is the
    // normal reading, not zero.
    connect(&heartbeat, &QTimer::timeout, this, [&] {
        if (beat.isValid())
            longestGap = qMax(longestGap, beat.elapsed());
        beat.start();
    });
    heartbeat.start();
    QList<QPointer<RtspPlayer>> players;
    for (int round = 0; round < 50; ++round) {
        auto* w = new MiracastWidget;
        players.append(w->player());
        w->play(url);
        QVERIFY(TestSupport::waitUntil([&] { return w->view()->pictureCount() >= 2; }, 30000));
        w->stopPlay();
        delete w;
    }
    QVERIFY(TestSupport::waitUntil([&] {
        for (const auto& p : players)
            if (p)
                return false;
        return true;
    }, 60000));
    heartbeat.stop();
    // Reported only; no limit is checked, so a slow machine doesn't fail the test here.
    qInfo() << "longest pause of the GUI thread over 50 rounds:" << longestGap << "ms";
}

// Under a window manager with a 40 px panel at the bottom, the projection
// covers the work area and leaves the panel.
void TestMiracastWidget::workAreaLeavesAnOpenboxPanel()
{
    for (const char* tool : {"openbox", "trayer"})
        if (QStandardPaths::findExecutable(tool).isEmpty()) {
            SKIP_UNLESS_CI(qPrintable(QString("%1 is missing").arg(tool)));
        }
    QScreen* screen = QGuiApplication::primaryScreen();
    // The whole screen, the reference for the 40 px that the panel takes away later.
    const QRect full = screen->geometry();
    QProcess* wm = startHelper("openbox", {"--sm-disable"});
    QVERIFY(wm);
    // The panel reserves its strut only once a window manager runs.
    QVERIFY(TestSupport::waitUntil([] {
        QProcess xprop;
        xprop.start("xprop", {"-root", "_NET_SUPPORTING_WM_CHECK"});
        xprop.waitForFinished();
        return xprop.readAllStandardOutput().contains("window id");
    }, 20000));
    QVERIFY(startHelper("trayer", {"--edge", "bottom", "--height", "40", "--widthtype", "percent", "--width", "100",
                                   "--SetDockType", "true", "--SetPartialStrut", "true"}));
    // The strut reaches Qt through the window system some time after the panel starts. The
    // projection must not open before that, or it would be measured against the full screen.
    QVERIFY(TestSupport::waitUntil([&] { return screen->availableGeometry().height() == full.height() - 40; }, 20000));
    const QRect work = screen->availableGeometry();
    // The height alone wouldn't tell which edge was reserved; the full rectangle shows that it is
    // the bottom one.
    QCOMPARE(work, QRect(full.x(), full.y(), full.width(), full.height() - 40));

    const QString url = startFeeder(1000);
    QVERIFY(!url.isEmpty());
    MiracastWidget w;
    w.play(url);
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    // The window manager places the window in its own time, hence the wait. The frame geometry
    // includes any decoration, so a title bar would show up as a mismatch.
    QVERIFY(TestSupport::waitUntil([&] { return w.frameGeometry() == work; }, 10000));
    QVERIFY(TestSupport::waitUntil([&] { return w.view()->pictureCount() >= 3; }, 30000));
    // A decoded picture reaches the screen with the window's next paint.
    QImage shot;
    const bool painted = TestSupport::waitUntil([&] {
        // Grabs the whole screen as displayed, panel included, where w.grab() would only render
        // the widget itself.
        shot = screen->grabWindow(0).toImage();
        // QRect::bottom() is the last row inside: on a screen 1080 high the work area ends at row
        // 1039 and row 1037 is probed. The check of the panel below reads row 1077.
        return greenAt(shot, QPoint(full.width() / 2, work.bottom() - 2));
    }, 30000);
    // Saved before the verdict, so a failed run leaves its picture too.
    if (qEnvironmentVariableIsSet("PELORIN_GRAB_DIR"))
        shot.save(qEnvironmentVariable("PELORIN_GRAB_DIR") + "/projection-openbox.png");
    QVERIFY2(painted, "the picture never reached the bottom of the work area (30 s)");
    QVERIFY(!greenAt(shot, QPoint(full.width() / 2, full.bottom() - 2)));  // the panel
    QPointer<RtspPlayer> player = w.player();
    w.stopPlay();
    QVERIFY(TestSupport::waitUntil([&] { return player.isNull(); }, 20000));
}

QTEST_MAIN(TestMiracastWidget)
#include "tst_miracastwidget.moc"
