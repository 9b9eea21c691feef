// The screen broadcast from tool 1 beside an ffmpeg x11grab pipeline, on the
// X server of DISPLAY, both pushing to ffmpeg listening as the RTSP server
// on port 554 of a loopback address of its own. A second process of this
// program ("--paint") keeps a moving picture on the screen for both.
// Prints one table; asserts nothing.
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QPainter>
#include <QProcess>
#include <QScreen>
#include <QSettings>
#include <QTimer>

#include <unistd.h>

#include <cstdio>

#include "BroadcastRig.h"
#include "BroadcastTip.h"
#include "IconToolButton.h"
#include "TestSupport.h"
#include "ToolBarHelper.h"
#include "UrlConfig.h"

namespace {

// Quadrants and a square stepping 8 px a frame.
class Painter : public QWidget
{
public:
    // Frameless and sized to the primary screen, so what both senders capture is this picture.
    Painter()
    {
        setWindowFlags(Qt::FramelessWindowHint);
        setGeometry(QGuiApplication::primaryScreen()->geometry());
        connect(&m_timer, &QTimer::timeout, this, [this] {
            // The modulus keeps the 200 px square inside the window: on a 1920 px wide screen
            // m_step runs 0, 8, ... 1712, and the next step, 1720 % 1720, starts again at 0. The
            // window must not be exactly 200 px wide, since the modulus would be zero.
            m_step = (m_step + 8) % (width() - 200);
            update();
        });
        // 40 ms makes 25 steps a second, the rate both senders are set to.
        m_timer.start(40);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        const int w = width() / 2, h = height() / 2;
        p.fillRect(0, 0, w, h, QColor(220, 40, 40));
        p.fillRect(w, 0, w, h, QColor(40, 200, 40));
        p.fillRect(0, h, w, h, QColor(40, 40, 220));
        p.fillRect(w, h, w, h, QColor(240, 240, 240));
        p.fillRect(m_step, h - 100, 200, 200, Qt::black);
    }

private:
    QTimer m_timer;
    int m_step = 0;
};

// Tells from the kernel's socket table whether something listens on address:port. Reading the
// table leaves the listener alone, while a trial connection could be taken for the sender's.
// address must be a dotted IPv4 address, as four parts are indexed unchecked.
bool listening(const QString &address, quint16 port)
{
    const QStringList parts = address.split('.');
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
        // Field 1 is the local address and field 3 the socket state, where 0A is LISTEN. The size
        // check skips the empty last line.
        if (f.size() > 3 && f[1] == local.toLatin1() && f[3] == "0A")
            return true;
    }
    return false;
}

// user+system ticks of a process.
qint64 cpuTicks(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    // -1 marks a process that is gone, so that cpuPercent() can tell it from one that used no
    // time.
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray text = stat.readAll();
    // The process name stands in parentheses and may itself hold spaces or parentheses, so
    // splitting starts behind the last ')'. Index 0 is then the state, the third field of the
    // file, which puts utime at 11 and stime at 12.
    const QList<QByteArray> f = text.mid(text.lastIndexOf(')') + 2).split(' ');
    return f.value(11).toLongLong() + f.value(12).toLongLong();
}

// ffmpeg as the RTSP server: stops after the first decoded picture, or
// decodes everything to nothing.
bool startReceiver(QProcess &p, const QString &address, bool firstPictureOnly)
{
    QStringList args{"-nostdin", "-loglevel", "error", "-rtsp_flags", "listen", "-i",
                     QStringLiteral("rtsp://%1:554/live.sdp").arg(address)};
    // The process ends by itself after one picture, so its exit serves the callers as the arrival
    // signal.
    if (firstPictureOnly)
        args << "-frames:v" << "1";
    args << "-f" << "null" << "-";
    p.start(QStringLiteral("ffmpeg"), args);
    // A started process is not yet a server: a sender launched before the port is open would be
    // refused. Only the port is polled here, not whether ffmpeg is still alive.
    return p.waitForStarted() && TestSupport::waitUntil([&] { return listening(address, 554); }, 30000);
}

// Longest gap between the ticks of a 2 ms timer on the GUI thread.
class StallMeter : public QObject
{
public:
    StallMeter()
    {
        connect(&m_timer, &QTimer::timeout, this, [this] {
            // restart() returns the ms since the previous tick and begins the next gap in one
            // call.
            m_longest = qMax(m_longest, m_clock.restart());
        });
    }
    void begin()
    {
        m_longest = 0;
        m_clock.start();
        m_timer.start(2);
    }
    qint64 end()
    {
        m_timer.stop();
        // The stretch up to now counts as well (a blocking call ends here).
        return qMax(m_longest, m_clock.elapsed());
    }

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_longest = 0;
};

struct Row
{
    // -1 means not measured. The table prints it as "not valid" for toPicture and cpu, and as "-"
    // for the stalls.
    QString name;
    qint64 toPicture = -1;
    double cpu = -1;
    qint64 startStall = -1;
    qint64 stopStall = -1;
};

// CPU use over the window as a percentage of one core, so several busy threads can exceed 100.
// With 100 ticks a second, 600 ticks in 30 s are 6 s of CPU, or 20 %.
double cpuPercent(qint64 pid, int seconds)
{
    const qint64 before = cpuTicks(pid);
    QElapsedTimer clock;
    clock.start();
    // The condition never holds, which turns the wait into a plain pause.
    TestSupport::waitUntil([] { return false; }, seconds * 1000);
    const qint64 after = cpuTicks(pid);
    if (before < 0 || after < 0)
        return -1;
    // Divides by the time that really passed, as the pause may overrun.
    return 100.0 * double(after - before) / double(sysconf(_SC_CLK_TCK)) / (clock.elapsed() / 1000.0);
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    if (app.arguments().contains(QStringLiteral("--paint"))) {
        Painter painter;
        painter.show();
        return QApplication::exec();
    }
    // Unset, unreadable, zero or negative values all fall back to 30 s.
    const int seconds = qEnvironmentVariableIntValue("SECONDS_CPU") > 0 ? qEnvironmentVariableIntValue("SECONDS_CPU") : 30;
    QProcess painter;
    painter.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--paint")});
    painter.waitForStarted();

    BroadcastRig rig;
    QString why;
    if (!rig.initProcess(&why)) {
        fprintf(stderr, "rig: %s\n", qPrintable(why));
        return 1;
    }
    {
        // The inner scope destroys the QSettings object, which writes the values out before
        // rig.begin() runs. Removing the group first drops leftover keys.
        QSettings settings(kvConfigFilePath(), QSettings::IniFormat);
        settings.remove(QStringLiteral("Rtsp"));
        settings.setValue(QStringLiteral("Rtsp/width"), 1920);
        settings.setValue(QStringLiteral("Rtsp/height"), 1080);
        settings.setValue(QStringLiteral("Rtsp/frame"), 25);
        settings.setValue(QStringLiteral("Rtsp/bitrate_kbps"), 2000);
    }
    const QString address = rig.rig.lesson.address;
    if (!rig.begin(2, address, &why)) {
        fprintf(stderr, "lesson: %s\n", qPrintable(why));
        return 1;
    }
    TestSupport::waitUntil([] { return false; }, 1000); // the painter is up

    Row ours{QStringLiteral("Pelorin tool 1 (Castrel FFmpeg push)")};
    {
        QProcess first;
        if (!startReceiver(first, address, true))
            return 1;
        StallMeter stall;
        QElapsedTimer clock;
        // Metering begins before the click, so time spent inside clickTool() itself counts.
        stall.begin();
        clock.start();
        rig.clickTool();
        // Ends on success (tool checked) or once the attempt is no longer busy.
        TestSupport::waitUntil([&] { return rig.button()->isToolChecked() || !rig.tip()->isBusy(); }, 30000);
        ours.startStall = stall.end();
        // A timeout or a failed exit leaves toPicture at -1 instead of recording a misleading
        // time.
        if (TestSupport::waitUntil([&] { return first.state() == QProcess::NotRunning; }, 30000)
            && first.exitCode() == 0)
            ours.toPicture = clock.elapsed();
    }
    {
        // The push reconnects to a receiver that stays.
        QProcess receiver;
        if (startReceiver(receiver, address, false)) {
            // Five seconds let the stream settle, so start-up work stays out of the CPU figure.
            TestSupport::waitUntil([] { return false; }, 5000);
            ours.cpu = cpuPercent(QCoreApplication::applicationPid(), seconds);
        }
        // The stop runs even if no receiver came up, so our push is over before the ffmpeg rows
        // are measured. The receiver is killed only afterwards, which keeps the stop timed against
        // a live peer.
        StallMeter stall;
        stall.begin();
        rig.helper()->btnScreenBroadcast(false); // as the tablet's end: no confirmation
        TestSupport::waitUntil([&] { return !rig.button()->isToolChecked() && !rig.tip()->isBusy(); }, 30000);
        ours.stopStall = stall.end();
        receiver.kill();
        receiver.waitForFinished();
    }

    Row ffmpeg{QStringLiteral("ffmpeg x11grab libx264 veryfast zerolatency")};
    // Frame rate and bitrate repeat the Rtsp settings written above.
    const QStringList sender{"-nostdin", "-loglevel", "error", "-f", "x11grab", "-framerate", "25", "-i",
                             qEnvironmentVariable("DISPLAY"), "-c:v", "libx264", "-preset", "veryfast",
                             "-tune", "zerolatency", "-b:v", "2000k", "-rtsp_transport", "tcp", "-f", "rtsp",
                             QStringLiteral("rtsp://%1:554/ff.sdp").arg(address)};
    {
        QProcess first;
        QProcess push;
        if (startReceiver(first, address, true)) {
            QElapsedTimer clock;
            // Started before the launch, so ffmpeg's own process start is part of its time.
            clock.start();
            push.start(QStringLiteral("ffmpeg"), sender);
            if (TestSupport::waitUntil([&] { return first.state() == QProcess::NotRunning; }, 30000)
                && first.exitCode() == 0)
                ffmpeg.toPicture = clock.elapsed();
        }
        push.kill();
        push.waitForFinished();
    }
    {
        QProcess receiver;
        QProcess push;
        if (startReceiver(receiver, address, false)) {
            push.start(QStringLiteral("ffmpeg"), sender);
            TestSupport::waitUntil([] { return false; }, 5000);
            // A sender that has already exited leaves the cell "not valid".
            if (push.state() == QProcess::Running)
                ffmpeg.cpu = cpuPercent(push.processId(), seconds);
        }
        push.kill();
        push.waitForFinished();
        receiver.kill();
        receiver.waitForFinished();
    }
    rig.end(&why);
    painter.kill();
    painter.waitForFinished();

    const auto cell = [](double v, const char *unit) {
        return v < 0 ? QStringLiteral("not valid") : QStringLiteral("%1 %2").arg(v, 0, 'f', 1).arg(unit);
    };
    printf("screen broadcast, 1920x1080 at 25 fps, 2000 kbit/s, CPU over %d s\n", seconds);
    printf("%-46s %16s %14s %14s %14s\n", "sender", "start->picture", "CPU", "stall start", "stall stop");
    for (const Row &r : {ours, ffmpeg}) {
        printf("%-46s %16s %14s %14s %14s\n", qPrintable(r.name), qPrintable(cell(r.toPicture, "ms")),
               qPrintable(cell(r.cpu, "%")), qPrintable(r.startStall < 0 ? QStringLiteral("-") : cell(r.startStall, "ms")),
               qPrintable(r.stopStall < 0 ? QStringLiteral("-") : cell(r.stopStall, "ms")));
    }
    // Both times must be positive, which also rules out dividing by zero. 300 ms against 400 ms
    // gives 0.75, ours being faster.
    if (ours.toPicture > 0 && ffmpeg.toPicture > 0)
        printf("start->picture ratio %.2f (goal <= 1.0)\n", double(ours.toPicture) / double(ffmpeg.toPicture));
    if (ours.cpu > 0 && ffmpeg.cpu > 0)
        printf("CPU ratio %.2f (goal <= 1.0); goals for the stall: < 50 ms at the start, < 500 ms at the stop\n",
               ours.cpu / ffmpeg.cpu);
    printf("our CPU is the whole program's (the lesson's loopback peers idle in it as well)\n");
    return 0;
}
