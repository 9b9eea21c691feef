// The screen broadcast end to end: tool 1 in a lesson has the streaming
// library capture this test's X screen, showing quadrants of known colours,
// and push it to ffmpeg listening as the lesson's RTSP server on the RTSP
// port of the test's own loopback address; the tablets get the address, the
// badge shows, the activity is recorded, and the received stream decodes to
// the picture. Then the failures of a push that cannot start.
#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QPainter>
#include <QProcess>
#include <QScreen>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include <unistd.h>

#include <memory>

#include "BroadcastRig.h"
#include "BroadcastTip.h"
#include "CFloatTipsWidget.h"
#include "ClassRecordController.h"
#include "ClassSession.h"
#include "DesktopShareNet.h"
#include "IconToolButton.h"
#include "SkipUnlessCi.h"
#include "TcpRelay.h"
#include "TestSupport.h"
#include "UrlConfig.h"
#include "WidgetGrab.h"

namespace {

const QColor kQuadrants[4] = {QColor(220, 40, 40), QColor(40, 200, 40), QColor(40, 40, 220), QColor(240, 240, 240)};

// Four quadrants of known colours over the whole screen.
class Quadrants : public QWidget
{
public:
    Quadrants()
    {
        setWindowFlags(Qt::FramelessWindowHint);
        setGeometry(QGuiApplication::primaryScreen()->geometry());
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        const int w = width() / 2, h = height() / 2;
        for (int i = 0; i < 4; ++i)
            p.fillRect((i % 2) * w, (i / 2) * h, w, h, kQuadrants[i]);
    }
};

// A TCP socket listening on address:port (the kernel's table, so the
// receiver's one connection is not taken by a probe).
bool listening(const QString &address, quint16 port)
{
    const QStringList parts = address.split('.');
    if (parts.size() != 4)
        return false;
    const QString local = QStringLiteral("%1%2%3%4:%5")
                              .arg(parts[3].toInt(), 2, 16, QChar('0'))
                              .arg(parts[2].toInt(), 2, 16, QChar('0'))
                              .arg(parts[1].toInt(), 2, 16, QChar('0'))
                              .arg(parts[0].toInt(), 2, 16, QChar('0'))
                              .arg(port, 4, 16, QChar('0'))
                              .toUpper();
    QFile table(QStringLiteral("/proc/net/tcp"));
    if (!table.open(QIODevice::ReadOnly))
        return false;
    for (const QByteArray &line : table.readAll().split('\n')) {
        const QList<QByteArray> f = line.simplified().split(' ');
        if (f.size() > 3 && f[1] == local.toLatin1() && f[3] == "0A")
            return true;
    }
    return false;
}

QByteArray run(const QString &program, const QStringList &args)
{
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(60000) || p.exitCode() != 0)
        return QByteArray();
    return p.readAllStandardOutput();
}

// Video packets ffprobe finds in a file that may still grow.
int videoPackets(const QString &file)
{
    const QByteArray out = run(QStringLiteral("ffprobe"),
                               {"-v", "error", "-count_packets", "-select_streams", "v:0", "-show_entries",
                                "stream=nb_read_packets", "-of", "csv=p=0", file});
    return out.trimmed().toInt();
}

} // namespace

class TstScreenBroadcast : public QObject
{
    Q_OBJECT
public:
    TstScreenBroadcast(bool isolated, QString why)
        : isolated(isolated)
        , whyNotIsolated(std::move(why))
    {
    }

private slots:
    void initTestCase();
    void cleanup();
    void roundTrip_data();
    void roundTrip();
    void pushFails_data();
    void pushFails();

private:
    void setSize(int width, int height);
    // ffmpeg as the lesson's RTSP server, writing what it receives to file.
    void startReceiver(QProcess &receiver, const QString &file);

    const bool isolated;
    const QString whyNotIsolated;
    BroadcastRig rig;
    QTemporaryDir dir;
    Quadrants screen;
};

void TstScreenBroadcast::initTestCase()
{
    for (const char *program : {"ffmpeg", "ffprobe"}) {
        if (QStandardPaths::findExecutable(QString::fromLatin1(program)).isEmpty())
            SKIP_UNLESS_CI(QStringLiteral("%1 is not installed").arg(program));
    }
    if (geteuid() != 0)
        SKIP_UNLESS_CI(QStringLiteral("the RTSP port 554 needs root"));
    QVERIFY(dir.isValid());
    QString why;
    QVERIFY2(rig.initProcess(&why), qPrintable(why));
    screen.show();
    QVERIFY(QTest::qWaitForWindowExposed(&screen));
}

void TstScreenBroadcast::cleanup()
{
    QString why;
    QVERIFY2(rig.end(&why), qPrintable(why));
    QVERIFY(!DesktopShareNet::IsInitialized());
}

void TstScreenBroadcast::setSize(int width, int height)
{
    QSettings settings(kvConfigFilePath(), QSettings::IniFormat);
    settings.setIniCodec("UTF-8");
    settings.remove(QStringLiteral("Rtsp"));
    settings.setValue(QStringLiteral("Rtsp/width"), width);
    settings.setValue(QStringLiteral("Rtsp/height"), height);
    settings.setValue(QStringLiteral("Rtsp/frame"), 25);
    settings.setValue(QStringLiteral("Rtsp/bitrate_kbps"), 2000);
}

void TstScreenBroadcast::startReceiver(QProcess &receiver, const QString &file)
{
    const QString address = rig.rig.lesson.address;
    receiver.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    receiver.start(QStringLiteral("ffmpeg"),
                   {"-nostdin", "-hide_banner", "-loglevel", "error", "-y", "-rtsp_flags", "listen", "-i",
                    QStringLiteral("rtsp://%1:554/x.sdp").arg(address), "-c", "copy", "-flush_packets", "1", file});
    QVERIFY(receiver.waitForStarted());
    QVERIFY(TestSupport::waitUntil([&] { return listening(address, 554); }, 30000));
}

void TstScreenBroadcast::roundTrip_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::newRow("640x360") << 640 << 360;
    QTest::newRow("1920x1080") << 1920 << 1080;
}

void TstScreenBroadcast::roundTrip()
{
    QFETCH(int, width);
    QFETCH(int, height);
    setSize(width, height);
    // Each broadcast's activity record is counted below, not the recorder's
    // give-up after 5 s: on a busy machine its screenshot and upload may take
    // longer than that.
    ClassRecordController *records = ClassRecordController::instance();
    records->setTimeoutInterval(120000);
    const std::shared_ptr<void> restore(nullptr, [records](void *) { records->setTimeoutInterval(5000); });
    QString why;
    QVERIFY2(rig.begin(2, rig.rig.lesson.address, &why), qPrintable(why));
    // Only the toolbar stays over the quadrants (the lesson's roster goes).
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (w->isVisible() && w != &screen && w != rig.rig.bar())
            w->hide();
    }

    // Twice in the same lesson, each time to a receiver of its own.
    for (int round = 1; round <= 2; ++round) {
        const QString file = dir.filePath(QStringLiteral("received-%1-%2.mkv").arg(width).arg(round));
        QProcess receiver;
        startReceiver(receiver, file);
        rig.clickTool();
        QVERIFY(TestSupport::waitUntil([&] { return rig.button()->isToolChecked(); }, 30000));
        QVERIFY(TestSupport::waitUntil([&] { return rig.received(*rig.pad, "start").size() == round; }));
        const QJsonObject data = dataOf(rig.received(*rig.pad, "start").last());
        QCOMPARE(data.value("classroomid").toString(), rig.rig.guid());
        const QUrl url(data.value("url").toString());
        QCOMPARE(url.host(), rig.rig.lesson.address);
        QCOMPARE(url.port(), 554);
        QVERIFY(url.path().startsWith(QStringLiteral("/") + rig.teacher + QStringLiteral("_")));
        QCOMPARE(rig.tip()->streamAddress(), url.toString());
        QVERIFY(ClassSession::instance()->activities & ClassSession::Broadcast);

        // A tablet that joins now finds the address, retained.
        auto late = rig.subscriber(QStringLiteral("late-%1").arg(round));
        QVERIFY(late);
        QVERIFY(TestSupport::waitUntil([&] { return !rig.received(*late, "start").isEmpty(); }));
        QVERIFY(rig.received(*late, "start").first().retain);

        if (round == 1) {
            // The badge, centred 18 px below the top of the screen.
            BroadcastTip *tip = rig.tip();
            QVERIFY(QTest::qWaitForWindowExposed(tip));
            const QRect area = QGuiApplication::primaryScreen()->geometry();
            QCOMPARE(tip->geometry().top(), area.top() + 18);
            QVERIFY(qAbs(tip->geometry().center().x() - area.center().x()) <= 1);
            QCOMPARE(tip->findChild<QLabel *>(QStringLiteral("label"))->text(), QStringLiteral("广播中"));
            const QImage shot = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
            QDir().mkpath(QStringLiteral("grabs"));
            shot.save(QStringLiteral("grabs/broadcast-%1.png").arg(width));
            // Dark badge over the red quadrant, white text in it.
            const QRect badge = tip->geometry();
            QVERIFY(WidgetGrab::lightness(shot.pixelColor(badge.left() + 8, badge.center().y())) < 60);
            QVERIFY(WidgetGrab::inkPixels(shot, badge.adjusted(40, 8, -8, -8)) > 20);
        }

        QVERIFY(TestSupport::waitUntil([&] { return videoPackets(file) >= 10; }, 30000));
        QVERIFY(TestSupport::waitUntil([&] { return rig.activityBegins() == round; }));

        rig.answerConfirmation(true);
        rig.clickTool();
        QCOMPARE(rig.confirmationsSeen, round);
        QVERIFY(TestSupport::waitUntil([&] { return !rig.button()->isToolChecked() && !rig.tip()->isBusy(); }));
        QVERIFY(!DesktopShareNet::IsInitialized());
        QVERIFY(!rig.tip()->isVisible());
        QVERIFY(TestSupport::waitUntil([&] { return rig.received(*rig.pad, "end").size() == round; }));
        QVERIFY(TestSupport::waitUntil([&] { return rig.activityEnds() == round; }));
        // The retained end replaced the start.
        auto later = rig.subscriber(QStringLiteral("later-%1").arg(round));
        QVERIFY(later);
        QVERIFY(TestSupport::waitUntil([&] { return !rig.received(*later, "end").isEmpty(); }));
        QVERIFY(rig.received(*later, "start").isEmpty());

        // The receiver ends with the push; what it kept decodes to the screen.
        QVERIFY(receiver.state() == QProcess::NotRunning || receiver.waitForFinished(20000));
        const QByteArray size = run(QStringLiteral("ffprobe"), {"-v", "error", "-select_streams", "v:0",
                                                                "-show_entries", "stream=codec_name,width,height",
                                                                "-of", "csv=p=0", file});
        QCOMPARE(size.trimmed(), QStringLiteral("h264,%1,%2").arg(width).arg(height).toLatin1());
        const QByteArray rgb = run(QStringLiteral("ffmpeg"), {"-nostdin", "-v", "error", "-i", file, "-vf",
                                                              "select=gte(n\\,5)", "-frames:v", "1", "-f",
                                                              "rawvideo", "-pix_fmt", "rgb24", "-"});
        QCOMPARE(rgb.size(), width * height * 3);
        for (int i = 0; i < 4; ++i) {
            // The middle of each quadrant, away from the toolbar and the badge.
            const int x = (i % 2) * width / 2 + width / 4, y = (i / 2) * height / 2 + height / 4;
            const auto *px = reinterpret_cast<const uchar *>(rgb.constData()) + (y * width + x) * 3;
            const QColor want = kQuadrants[i];
            QVERIFY2(qAbs(px[0] - want.red()) < 40 && qAbs(px[1] - want.green()) < 40 && qAbs(px[2] - want.blue()) < 40,
                     qPrintable(QStringLiteral("quadrant %1: %2,%3,%4").arg(i).arg(px[0]).arg(px[1]).arg(px[2])));
        }
    }
}

void TstScreenBroadcast::pushFails_data()
{
    QTest::addColumn<bool>("blackHole");
    QTest::newRow("nothing listening") << false;
    QTest::newRow("a server that never answers") << true;
}

// The push cannot start: the teacher gets the tip, the tool stays off, the
// library is released, and the GUI thread serves its events meanwhile.
void TstScreenBroadcast::pushFails()
{
    QFETCH(bool, blackHole);
    setSize(640, 360);
    const QString live = TestSupport::uniqueLoopbackAddress();
    QString why;
    QVERIFY2(rig.begin(2, live, &why), qPrintable(why));
    TcpRelay hole;
    if (blackHole) {
        QVERIFY(hole.listen(live, 554, TestSupport::uniqueLoopbackAddress(), 554));
        hole.setBlackhole(true);
    }
    int ticks = 0;
    QTimer ticker;
    connect(&ticker, &QTimer::timeout, [&] { ticks += rig.tip() && rig.tip()->isBusy() ? 1 : 0; });
    ticker.start(20);
    rig.clickTool();
    // The failed start is reported first, then the library is released.
    QVERIFY(TestSupport::waitUntil([&] { return !rig.tip()->isBusy() && !DesktopShareNet::IsInitialized(); }, 30000));
    ticker.stop();
    QVERIFY(!rig.button()->isToolChecked());
    QVERIFY(CFloatTipsWidget::shared() && CFloatTipsWidget::shared()->isVisible());
    QCOMPARE(CFloatTipsWidget::shared()->text(), QStringLiteral("开启屏幕广播失败，请重试"));
    QVERIFY(!DesktopShareNet::IsInitialized());
    QCOMPARE(ClassSession::instance()->activities & ClassSession::Broadcast, 0);
    if (blackHole) {
        // The relay, on the GUI thread, took the connection while the push waited.
        QVERIFY(hole.acceptedCount() >= 1);
        QVERIFY(ticks > 1);
    }
    QVERIFY(rig.flush());
    QVERIFY(rig.received(*rig.pad, "start").isEmpty());
    QCOMPARE(rig.activityBegins(), 0);
}

PRIVATE_NETWORK_TEST_MAIN(TstScreenBroadcast)
#include "tst_screenbroadcast.moc"
