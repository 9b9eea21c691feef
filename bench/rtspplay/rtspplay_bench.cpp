// Reading tablets' screens: the program's RtspPlayer (headless, then in the
// full-screen projection under Xvfb) beside ffmpeg, the tool a user would
// pick to read an RTSP stream into raw pictures, on the same 1080p25 stream
// served by the library's RTSP server in a process of its own. Each viewer
// reads the clock blocks from the decoded Y plane. Printed per viewer and
// stream count: CPU per stream (the viewer's own process; Xvfb apart), the
// clock-to-picture latency p50/p95 and pictures per second per stream.
//
//   rtspplay_bench [--seconds N] [--source PATH]
//
// Loopback only; every row is bounded in time.
#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QRandomGenerator>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "ClockBlocks.h"
#include "ViewerStats.h"
#include "MiracastWidget.h"
#include "RtspPlayer.h"

namespace {

using ViewerStats::cpuSecondsOf;
using ViewerStats::percentile;

const int W = 1920, H = 1080;

// Shared by the threads that deliver pictures and the one that opens and closes the measuring
// window. The flag is read without the lock; the list is touched only under it.
struct Samples
{
    std::mutex lock;
    std::vector<double> latencyMs;
    std::atomic<bool> counting{false};

    void take(const uint8_t* y, int stride)
    {
        // The subtraction works across processes because the source and the viewer read the same
        // machine's steady clock.
        const double ms = double(ClockBlocks::nowMicros() - ClockBlocks::read(y, stride)) / 1000.0;
        // A misread high bit falls outside the range: bit 30 alone is worth about 1074 s. A
        // misread low bit passes, but bit 10 moves the result by only about 1 ms.
        if (!counting || ms < 0 || ms > 60000)  // a picture torn by a fault reads as nonsense
            return;
        std::lock_guard<std::mutex> g(lock);
        latencyMs.push_back(ms);
    }
};

// Figures stay at -1 until measured, so a row that failed still prints, with its note giving the
// reason.
struct Row
{
    QString viewer;
    int streams = 0;
    double cpuPerStream = -1, p50 = -1, p95 = -1, fps = -1;
    QString note;
};

// User plus system time of all threads of this process so far, in seconds. Callers take the
// difference of two readings.
double cpuSecondsSelf()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// Viewer process: n players or n projections for warm-up + seconds; prints one RESULT line.
int runViewer(const QString& kind, int n, const QString& url, int seconds)
{
    Samples samples;
    QList<MiracastWidget*> windows;
    QList<RtspPlayer*> players;
    for (int i = 0; i < n; ++i) {
        RtspPlayer* player;
        if (kind == "projection") {
            auto* w = new MiracastWidget;
            windows.append(w);
            player = w->player();
        } else {
            player = new RtspPlayer;
        }
        // The direct connection runs this in the emitting thread, at the moment of the signal. A
        // queued one would add the wait for the event loop to the latency.
        QObject::connect(player, &RtspPlayer::yuvDataChanged, player, [&samples](QByteArray d, int w, int h) {
            // The last bit is read at column 47 x 32 + 16 = 1520 and row 16, so a smaller picture
            // would be read outside its bounds. The width serves as the stride: rows are taken as
            // packed.
            if (w >= ClockBlocks::Bits * ClockBlocks::Block && h >= ClockBlocks::Block)
                samples.take(reinterpret_cast<const uint8_t*>(d.constData()), w);
        }, Qt::DirectConnection);
        players.append(player);
        if (kind == "projection")
            windows.last()->play(url);
        else
            player->start(url);
    }
    double cpu0 = 0;
    QElapsedTimer wall;
    // Two seconds for connecting and the first pictures stay out of the figures. CPU, wall time
    // and counting all start at this point, so they cover the same span.
    QTimer::singleShot(2000, [&] {
        cpu0 = cpuSecondsSelf();
        wall.start();
        samples.counting = true;
    });
    QTimer::singleShot(2000 + seconds * 1000, [&] {
        samples.counting = false;
        const double cpu = cpuSecondsSelf() - cpu0, secs = double(wall.elapsed()) / 1000.0;
        std::lock_guard<std::mutex> g(samples.lock);
        // CPU is a percentage of one core per stream: 3 s of CPU over 10 s with 4 streams gives
        // 7.5. Likewise 1000 samples over 10 s and 4 streams give 25 pictures/s.
        std::printf("RESULT %.1f %.1f %.1f %.1f\n", 100.0 * cpu / secs / n, percentile(samples.latencyMs, 0.5),
                    percentile(samples.latencyMs, 0.95), double(samples.latencyMs.size()) / secs / n);
        // Flushed before the players are stopped, so a crash while stopping cannot lose the
        // result. viewerRow goes by this line, not by the exit code.
        std::fflush(stdout);
        for (MiracastWidget* w : windows)
            w->stopPlay();
        for (RtspPlayer* p : players)
            if (kind != "projection")
                p->stop();  // they delete themselves
        // The event loop runs for one more second so that the stopped players can finish and
        // delete themselves before the process quits.
        QTimer::singleShot(1000, qApp, &QCoreApplication::quit);
    });
    const int rc = QCoreApplication::exec();
    qDeleteAll(windows);
    return rc;
}

// Runs one viewer row in a fresh process of this same program, so that the CPU it reads for itself
// holds nothing of earlier rows or of the driver.
Row viewerRow(const QString& self, const QString& kind, int n, const QString& url, int seconds)
{
    Row row;
    row.viewer = kind == "projection" ? "RtspPlayer, projection (Xvfb)" : "RtspPlayer, headless";
    row.streams = n;
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", kind == "projection" ? "xcb" : "offscreen");
    env.insert("QT_LOGGING_RULES", "*.debug=false");
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::SeparateChannels);
    const QStringList args{"--viewer", kind, "--count", QString::number(n), "--url", url, "--seconds",
                           QString::number(seconds)};
    // The projection needs a real X display, which the script provides. The viewer measures its
    // own CPU, so neither the script nor Xvfb enters the figure.
    if (kind == "projection")
        p.start(QStringLiteral(PELORIN_SOURCE_DIR "/scripts/with-display"), QStringList{self} + args);
    else
        p.start(self, args);
    // The 30 s on top of the measured time cover start-up, the 2 s warm-up and the 1 s of
    // stopping. A 10 s row is given up after 40 s.
    if (!p.waitForFinished((seconds + 30) * 1000)) {
        p.kill();
        p.waitForFinished();
        row.note = "did not finish: row not valid";
        return row;
    }
    // Other output is passed over. Fields follow the order of the printf in runViewer: CPU, p50,
    // p95, pictures per second; a missing field would read as 0.
    for (const QByteArray& line : p.readAllStandardOutput().split('\n'))
        if (line.startsWith("RESULT ")) {
            const QList<QByteArray> f = line.mid(7).split(' ');
            row.cpuPerStream = f.value(0).toDouble();
            row.p50 = f.value(1).toDouble();
            row.p95 = f.value(2).toDouble();
            row.fps = f.value(3).toDouble();
        }
    if (row.p50 < 0)
        row.note = "no pictures read: row not valid";
    return row;
}

// n ffmpeg processes writing raw pictures into pipes read here.
Row ffmpegRow(bool oneThread, int n, const QString& url, int seconds)
{
    Row row;
    row.viewer = oneThread ? "ffmpeg -threads 1" : "ffmpeg";
    row.streams = n;
    Samples samples;
    std::vector<pid_t> pids;
    std::vector<std::thread> readers;
    std::atomic<bool> done{false};
    for (int i = 0; i < n; ++i) {
        int fds[2];
        if (pipe(fds) != 0)
            break;
        const pid_t pid = fork();
        if (pid == 0) {
            // The pipe becomes ffmpeg's stdout, where "-" sends the raw pictures. Both original
            // descriptors are closed afterwards, as the copy is enough.
            dup2(fds[1], 1);
            const int devNull = open("/dev/null", O_WRONLY);
            dup2(devNull, 2);  // its complaint about the pipe closed at the end
            close(fds[0]);
            close(fds[1]);
            const QByteArray u = url.toUtf8();
            if (oneThread)
                execlp("ffmpeg", "ffmpeg", "-hide_banner", "-loglevel", "error", "-threads", "1", "-rtsp_transport",
                       "tcp", "-fflags", "nobuffer", "-flags", "low_delay", "-i", u.constData(), "-f", "rawvideo",
                       "-pix_fmt", "yuv420p", "-", (char*)nullptr);
            else
                execlp("ffmpeg", "ffmpeg", "-hide_banner", "-loglevel", "error", "-rtsp_transport", "tcp", "-fflags",
                       "nobuffer", "-flags", "low_delay", "-i", u.constData(), "-f", "rawvideo", "-pix_fmt",
                       "yuv420p", "-", (char*)nullptr);
            // Reached only when ffmpeg could not be started. _exit skips the exit handlers and
            // stdio buffers copied from the parent, which would otherwise run or print twice.
            _exit(127);
        }
        // The parent must drop its write end, or the reader would never see the end of the pipe
        // and the join below would hang. Done before the next fork, it also keeps later children
        // from inheriting it.
        close(fds[1]);
        pids.push_back(pid);
        readers.emplace_back([fd = fds[0], &samples, &done] {
            // One yuv420p picture: the full Y plane, then U and V at a quarter each, 1920 x 1080 x
            // 3/2 = 3110400 bytes.
            std::vector<uint8_t> frame(size_t(W * H * 3 / 2));
            while (!done) {
                size_t got = 0;
                // A pipe hands over far less than a picture per read, so pieces are gathered until
                // one is whole. This also keeps every picture starting at the buffer's start,
                // where the Y plane is expected.
                while (got < frame.size()) {
                    const ssize_t r = read(fd, frame.data() + got, frame.size() - got);
                    if (r <= 0) {
                        close(fd);
                        return;
                    }
                    got += size_t(r);
                }
                samples.take(frame.data(), W);
            }
            close(fd);
        });
    }
    std::this_thread::sleep_for(std::chrono::seconds(2));
    double cpu0 = 0;
    for (pid_t pid : pids)
        cpu0 += cpuSecondsOf(pid);
    samples.counting = true;
    QElapsedTimer wall;
    wall.start();
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    // Counting ends before the CPU is read, and the CPU is read while the processes still run,
    // before they are ended and reaped below.
    samples.counting = false;
    double cpu = -cpu0;
    for (pid_t pid : pids)
        cpu += cpuSecondsOf(pid);
    const double secs = double(wall.elapsed()) / 1000.0;
    // The order matters: the flag stops readers at their next picture, and ending ffmpeg closes
    // the pipes, which wakes a reader blocked in read. Only then can the joins return.
    done = true;
    for (pid_t pid : pids)
        kill(pid, SIGTERM);
    for (pid_t pid : pids)
        waitpid(pid, nullptr, 0);
    for (std::thread& t : readers)
        t.join();
    std::lock_guard<std::mutex> g(samples.lock);
    row.cpuPerStream = 100.0 * cpu / secs / n;
    row.p50 = percentile(samples.latencyMs, 0.5);
    row.p95 = percentile(samples.latencyMs, 0.95);
    row.fps = double(samples.latencyMs.size()) / secs / n;
    if (int(pids.size()) != n || samples.latencyMs.empty())
        row.note = "not all readers ran: row not valid";
    return row;
}

}  // namespace

// One program in two roles: without --viewer it drives the benchmark and prints the table; with
// it, it is one of the viewer processes started by viewerRow.
int main(int argc, char** argv)
{
    bool viewer = false;
    // Arguments are searched by hand because the platform must be set before QApplication is
    // constructed, which is when Qt picks it.
    for (int i = 1; i < argc; ++i)
        viewer = viewer || !std::strcmp(argv[i], "--viewer");
    if (!viewer)  // the driver shows nothing; its viewers get their own platform
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    // Gives the word after the key, or the fallback when the key is absent or is the last word.
    auto value = [&](const QString& key, const QString& fallback) {
        const int i = args.indexOf(key);
        return i >= 0 && i + 1 < args.size() ? args.at(i + 1) : fallback;
    };
    const int seconds = value("--seconds", "10").toInt();
    if (args.contains("--viewer"))
        return runViewer(value("--viewer", "players"), value("--count", "1").toInt(), value("--url", ""), seconds);

    // All of 127.x.x.x is loopback on Linux, so a random address lets the fixed port 8554 be used
    // even while another run holds it elsewhere.
    const QString ip = QString("127.%1.%2.%3")
                           .arg(QRandomGenerator::global()->bounded(1, 250))
                           .arg(QRandomGenerator::global()->bounded(1, 250))
                           .arg(QRandomGenerator::global()->bounded(2, 250));
    QProcess source;
    source.start(value("--source", QCoreApplication::applicationDirPath() + "/rtspplay_clock_source"),
                 {"--ip", ip, "--port", "8554"});
    // No viewer starts before the server listens, so a refused first connection cannot spoil a
    // row.
    if (!source.waitForReadyRead(10000) || !source.readLine().startsWith("LISTENING")) {
        std::fprintf(stderr, "the clock source did not start\n");
        return 2;
    }
    const QString url = QString("rtsp://%1:8554/live").arg(ip);
    std::printf("1080p25 clock stream (libx264 veryfast zerolatency, 4 Mbit/s) at %s; %d s per row after 2 s\n",
                qPrintable(url), seconds);
    QList<Row> rows;
    // The comparison at the end finds rows by position, four per stream count in this order:
    // headless, projection, ffmpeg, ffmpeg -threads 1. Change both together.
    for (int n : {1, 4}) {
        rows << viewerRow(app.applicationFilePath(), "players", n, url, seconds);
        rows << viewerRow(app.applicationFilePath(), "projection", n, url, seconds);
        rows << ffmpegRow(false, n, url, seconds);
        rows << ffmpegRow(true, n, url, seconds);
    }
    source.kill();
    source.waitForFinished();

    std::printf("\n%-32s %7s %12s %9s %9s %11s  %s\n", "viewer", "streams", "CPU/stream %", "p50 ms", "p95 ms",
                "pictures/s", "");
    for (const Row& r : rows)
        std::printf("%-32s %7d %12.1f %9.1f %9.1f %11.1f  %s\n", qPrintable(r.viewer), r.streams, r.cpuPerStream,
                    r.p50, r.p95, r.fps, qPrintable(r.note));
    std::printf("\nGoals: RtspPlayer p95 <= 1.0 x ffmpeg's, CPU <= 1.1 x ffmpeg -threads 1\n");
    // Compares the headless player (i) with ffmpeg for p95 (i + 2) and with the single-threaded
    // one for CPU (i + 3). A p95 of 30 ms against 40 prints 0.75; -1 means there was nothing to
    // divide by.
    for (int i = 0; i + 3 < rows.size(); i += 4) {
        const Row &player = rows[i], &ff = rows[i + 2], &ff1 = rows[i + 3];
        std::printf("%d stream(s): p95 %.2f x ffmpeg, CPU %.2f x ffmpeg -threads 1\n", player.streams,
                    ff.p95 > 0 ? player.p95 / ff.p95 : -1.0, ff1.cpuPerStream > 0 ? player.cpuPerStream / ff1.cpuPerStream : -1.0);
    }
    return 0;
}
