// Four tablets' screens compared: the program's comparison window, maximised
// with four tiles, beside four ffplay windows of the tile size (the viewer a
// user would pick, set up for low delay: -rtsp_transport tcp -fflags nobuffer
// -flags low_delay -probesize 32 -analyzeduration 0 -sync video -framedrop,
// drawing through SDL's software path, SDL_FRAMEBUFFER_ACCELERATION=0, not
// Mesa's software GL in its own process), on the same four 720p25 clock
// streams (libx264 zerolatency, served by the library's RTSP server). A
// grabber reads each window's clock blocks from the Xvfb screen every 5 ms.
// Printed per viewer: CPU (% of one core, the viewers' own processes plus
// Xvfb, where both draw), display latency p50/p95 and pictures per second
// per stream; the rows run interleaved in --rounds rounds, medians and their
// spread (min-max) printed.
//
//   comparison_bench [--seconds N] [--rounds N]
//
// Runs itself on its own Xvfb with openbox (scripts/with-display); loopback only.
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QRandomGenerator>
#include <QScreen>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include <unistd.h>

#include "ClockBlocks.h"
#include "ViewerStats.h"
#include "FrameView.h"
#include "KvVideoComparator.h"
#include "RtspStreamView.h"
#include "UserSession.h"
#include "VideoLayout.h"
#include "VideoWidget.h"

namespace {

using ViewerStats::cpuSecondsOf;
using ViewerStats::percentile;

// The default block of 32 would need 1536 columns; 48 x 24 takes 1152. The sources are given the
// same size with --block, and readClock relies on it.
const int StreamW = 1280, StreamH = 720, BlockPx = 24;  // 48 blocks fit in 1280

// Where a picture of the stream's aspect lands inside an area, kept whole.
QRect pictureIn(const QRect& area)
{
    // The picture is centred, with bars on the sides left over: an 800 x 600 area holds 800 x 450,
    // placed 75 pixels down.
    const QSize s = QSize(StreamW, StreamH).scaled(area.size(), Qt::KeepAspectRatio);
    return QRect(area.x() + (area.width() - s.width()) / 2, area.y() + (area.height() - s.height()) / 2, s.width(),
                 s.height());
}

// The clock drawn in a picture shown at rect on the screen image; -1 when unreadable.
qint64 readClock(const QImage& strip, const QRect& picture, const QPoint& stripOrigin)
{
    // One scale serves both axes because pictureIn keeps the aspect. In a picture 640 wide it is
    // 0.5, so the first two blocks are read 6 and 18 pixels from the left edge, 6 pixels down.
    const double scale = double(picture.width()) / StreamW;
    qint64 micros = 0;
    for (int b = 0; b < ClockBlocks::Bits; ++b) {
        // The position is worked out on the screen, then moved into the grabbed strip, whose own
        // corner is 0,0.
        const QPoint at(int(picture.x() + (b * BlockPx + BlockPx / 2) * scale) - stripOrigin.x(),
                        int(picture.y() + (BlockPx / 2) * scale) - stripOrigin.y());
        if (!strip.rect().contains(at))
            return -1;
        micros = (micros << 1) | (qGray(strip.pixel(at)) > 128 ? 1 : 0);
    }
    return micros;
}

struct Row
{
    QString viewer;
    double cpu = -1, p50 = -1, p95 = -1, fps = -1;
    QString note;
};

// Reads the four pictures off the screen every 5 ms for the given time.
Row sample(const QString& viewer, const QList<QRect>& pictures, const QList<qint64>& pids, int seconds)
{
    Row row;
    row.viewer = viewer;
    QScreen* screen = QGuiApplication::primaryScreen();
    std::vector<double> latency;
    // The last clock seen in each picture: a picture that stays on screen over several grabs
    // counts once, with its latency at first sight.
    std::vector<qint64> last(size_t(pictures.size()), -1);
    std::vector<int> changes(size_t(pictures.size()), 0);
    double cpu0 = 0;
    for (qint64 pid : pids)
        cpu0 += cpuSecondsOf(pid);
    QElapsedTimer wall;
    wall.start();
    while (wall.elapsed() < seconds * 1000LL) {
        for (int i = 0; i < pictures.size(); ++i) {
            // Only the top 28 rows (24 x 1.2) are grabbed, to keep the grabber light. The clock is
            // read at row 12 x scale, so pictures enlarged up to about 2.3 times still fit.
            const QRect strip(pictures[i].topLeft(), QSize(pictures[i].width(), int(BlockPx * 1.2)));
            const QImage image = screen->grabWindow(0, strip.x(), strip.y(), strip.width(), strip.height()).toImage();
            // Taken after the grab, so the time of the grab itself is part of the latency, for
            // both viewers alike.
            const qint64 now = ClockBlocks::nowMicros();
            const qint64 clock = readClock(image, pictures[i], strip.topLeft());
            // Drops a strip that could not be read or is all black (0 or less), a clock already
            // counted, and misread values: more than 10 s old or in the future.
            if (clock <= 0 || clock == last[size_t(i)] || now - clock > 10000000 || clock > now)
                continue;  // unchanged, or torn by a repaint
            last[size_t(i)] = clock;
            ++changes[size_t(i)];
            latency.push_back(double(now - clock) / 1000.0);
        }
        // The pause comes after all pictures are grabbed, so the real interval is 5 ms plus the
        // time of the grabs, and a new picture may be noticed that much late.
        QThread::usleep(5000);
    }
    double cpu = -cpu0;
    for (qint64 pid : pids)
        cpu += cpuSecondsOf(pid);
    const double secs = double(wall.elapsed()) / 1000.0;
    // The sum over all given processes as a percentage of one core, not divided by the streams: 6
    // s of CPU in 10 s gives 60.
    row.cpu = 100.0 * cpu / secs;
    row.p50 = percentile(latency, 0.5);
    row.p95 = percentile(latency, 0.95);
    double total = 0;
    for (int c : changes)
        total += c;
    // Changes are averaged over the pictures: 1000 changes in 10 s over four pictures give 25 per
    // second. The max avoids a division by zero for an empty list.
    row.fps = total / secs / std::max(1, int(pictures.size()));
    if (latency.empty())
        row.note = "no pictures read: row not valid";
    return row;
}

// The Xvfb this runs on (its lock file holds the pid), 0 when unknown: its
// CPU is the viewers' drawing, counted for every row.
qint64 xvfbPid()
{
    const QByteArray display = qgetenv("DISPLAY");
    const int colon = display.indexOf(':');
    if (colon < 0)
        return 0;
    // The screen number is cut off: a DISPLAY of ":99.0" leads to /tmp/.X99-lock.
    QFile lock(QString("/tmp/.X%1-lock").arg(QString::fromLatin1(display.mid(colon + 1)).section('.', 0, 0)));
    if (!lock.open(QIODevice::ReadOnly))
        return 0;
    // The pid is padded with blanks in the file, hence the trim. Text that is no number gives 0,
    // the same as unknown.
    return lock.readAll().trimmed().toLongLong();
}

// Takes a copy, so sorting leaves the caller's list alone. {3, 1, 2} gives 2, {4, 1, 3, 2} gives
// 2.5, and an empty list gives -1, the mark for not measured.
double medianOf(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? -1 : v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// The comparison window in a process of its own; prints "PICTURE i x y w h" per tile.
int runComparator(const QStringList& urls)
{
    UserSession* users = UserSession::instance();
    // The students are entered before the window is built and given its list. Their ids s1, s2 and
    // so on are formed again for addVideo below, so both places must change together.
    for (int i = 0; i < urls.size(); ++i) {
        KvMqtt::Student s;
        s.uuid = QStringLiteral("s%1").arg(i + 1);
        s.name = QStringLiteral("学生%1").arg(i + 1);
        users->online << s;
    }
    auto* window = new KvVideoComparator;
    window->setStudents(users->onlineStudents());
    for (int i = 0; i < urls.size(); ++i)
        window->addVideo(QStringLiteral("s%1").arg(i + 1), urls[i]);
    // Polls every 200 ms until the window is maximised, has all its tiles and has shown 25
    // pictures in each, about a second of stream. Positions reported earlier could belong to a
    // layout still changing.
    auto* report = new QTimer;
    QObject::connect(report, &QTimer::timeout, [window, report, n = urls.size()] {
        const QList<VideoWidget*> tiles = window->videoLayout()->videos();
        if (!window->isMaximized() || tiles.size() != n)
            return;
        for (VideoWidget* t : tiles)
            if (t->stream()->view()->pictureCount() < 25)
                return;
        // Stopped first, so the positions are reported only once.
        report->stop();
        for (int i = 0; i < n; ++i) {
            FrameView* view = tiles[i]->stream()->view();
            // Global coordinates, because the grabber in the other process reads the screen and
            // knows nothing of this window.
            const QRect area(view->mapToGlobal(QPoint(0, 0)), view->size());
            const QRect p = pictureIn(area);
            std::printf("PICTURE %d %d %d %d %d\n", i, p.x(), p.y(), p.width(), p.height());
        }
        // Must come after the PICTURE lines, since readPictures stops waiting when it sees TILE.
        // It carries the whole view area, not the picture inside it, and gives the ffplay windows
        // their size.
        std::printf("TILE %d %d %d %d\n", tiles[0]->stream()->view()->mapToGlobal(QPoint(0, 0)).x(),
                    tiles[0]->stream()->view()->mapToGlobal(QPoint(0, 0)).y(), tiles[0]->stream()->view()->width(),
                    tiles[0]->stream()->view()->height());
        // Standard output is a pipe here and the process runs on until it is killed, so unflushed
        // lines would not reach the waiting parent.
        std::fflush(stdout);
    });
    report->start(200);
    return QApplication::exec();
}

// Collects output until the TILE line or the timeout, then parses what has come. On a timeout the
// list may be short or empty and *tile keeps its old value, so the caller checks both.
QList<QRect> readPictures(QProcess& p, QRect* tile, int timeoutMs)
{
    QList<QRect> pictures;
    QElapsedTimer t;
    t.start();
    QByteArray out;
    while (t.elapsed() < timeoutMs && !out.contains("TILE ")) {
        p.waitForReadyRead(200);
        out += p.readAllStandardOutput();
    }
    for (const QByteArray& line : out.split('\n')) {
        const QList<QByteArray> f = line.split(' ');
        if (line.startsWith("PICTURE ") && f.size() == 6)
            pictures << QRect(f[2].toInt(), f[3].toInt(), f[4].toInt(), f[5].toInt());
        if (line.startsWith("TILE ") && f.size() == 5)
            *tile = QRect(f[1].toInt(), f[2].toInt(), f[3].toInt(), f[4].toInt());
    }
    return pictures;
}

// Starts the window manager and the four sources once for the whole run, then measures the two
// viewers in turn in each round and prints the medians. Returns 2 when a source does not start.
int runInside(int seconds, int rounds)
{
    const qint64 xvfb = xvfbPid();
    // Maximising is carried out by the window manager; without one, runComparator might never see
    // its window maximised and would report nothing.
    QProcess windowManager;
    windowManager.start("openbox", {"--sm-disable"});
    windowManager.waitForStarted();
    QThread::msleep(500);

    QList<QProcess*> sources;
    QStringList urls;
    for (int i = 0; i < 4; ++i) {
        const QString ip = QString("127.%1.%2.%3")
                               .arg(QRandomGenerator::global()->bounded(1, 250))
                               .arg(QRandomGenerator::global()->bounded(1, 250))
                               .arg(QRandomGenerator::global()->bounded(2, 250));
        auto* source = new QProcess;
        source->start(CLOCK_SOURCE_PATH, {"--ip", ip, "--port", "8554", "--width", QString::number(StreamW),
                                          "--height", QString::number(StreamH), "--block", QString::number(BlockPx)});
        // Waits up to 10 s for the source to listen, so that the viewers find every stream ready
        // in the first round.
        if (!source->waitForReadyRead(10000) || !source->readLine().startsWith("LISTENING")) {
            std::fprintf(stderr, "a clock source did not start\n");
            return 2;
        }
        sources << source;
        urls << QString("rtsp://%1:8554/live").arg(ip);
    }
    std::printf("four 720p25 clock streams (libx264 veryfast zerolatency); %d s per row after warm-up\n", seconds);

    QList<Row> comparisons, players;
    QRect tile;
    // Both viewers are measured within each round, so a slow change in the machine's load falls on
    // both rather than on one.
    for (int round = 0; round < rounds; ++round) {
        {
            QProcess viewer;
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert("QT_LOGGING_RULES", "*.debug=false;*.info=false");
            viewer.setProcessEnvironment(env);
            // The window runs as a separate process so that its CPU can be read by pid, apart from
            // the grabber's own work in this one.
            viewer.start(QCoreApplication::applicationFilePath(), QStringList{"--comparator"} + urls);
            const QList<QRect> pictures = readPictures(viewer, &tile, 60000);
            if (pictures.size() == 4) {
                QList<qint64> pids{viewer.processId()};
                if (xvfb > 0)
                    pids << xvfb;
                comparisons << sample("comparison window (4 tiles)", pictures, pids, seconds);
            } else {
                Row r;
                r.viewer = "comparison window (4 tiles)";
                r.note = "did not show four tiles: row not valid";
                comparisons << r;
            }
            viewer.kill();
            viewer.waitForFinished();
        }
        // Without a tile size there is nothing to match the ffplay windows to. A size found in an
        // earlier round still serves if this round's window failed.
        if (!tile.isValid())
            continue;
        // ffplay windows of the tile's picture area, in the same places.
        QList<QProcess*> started;
        QList<qint64> pids;
        QList<QRect> pictures;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("SDL_FRAMEBUFFER_ACCELERATION", "0");
        for (int i = 0; i < 4; ++i) {
            // Two by two with gaps of 10: a tile of 900 x 500 puts the windows at 20,20, 930,20,
            // 20,530 and 930,530.
            const QRect area(20 + (i % 2) * (tile.width() + 10), 20 + (i / 2) * (tile.height() + 10), tile.width(),
                             tile.height());
            auto* p = new QProcess;
            p->setProcessEnvironment(env);
            p->start("ffplay", {"-hide_banner", "-loglevel", "error", "-an", "-noborder", "-rtsp_transport", "tcp",
                                "-fflags", "nobuffer", "-flags", "low_delay", "-probesize", "32", "-analyzeduration",
                                "0", "-sync", "video", "-framedrop", "-x", QString::number(area.width()), "-y",
                                QString::number(area.height()), "-left", QString::number(area.x()), "-top",
                                QString::number(area.y()), urls[i]});
            started << p;
            pids << p->processId();
            // The place is computed, not asked of ffplay. It holds because -noborder, -left, -top,
            // -x and -y pin the window to this area.
            pictures << pictureIn(area);
        }
        if (xvfb > 0)
            pids << xvfb;
        // ffplay does not report when it shows pictures, unlike the comparison window, so a fixed
        // wait stands in for its warm-up.
        QThread::sleep(4);  // connected and showing
        players << sample("4 x ffplay", pictures, pids, seconds);
        // Each gets 3 s to end by itself and is then killed, so that no window stays on the screen
        // or takes CPU in the next round.
        for (QProcess* p : started) {
            p->terminate();
            p->waitForFinished(3000);
            p->kill();
            delete p;
        }
    }
    for (QProcess* s : sources) {
        s->kill();
        s->waitForFinished();
        delete s;
    }
    windowManager.terminate();
    windowManager.waitForFinished();

    std::printf("\n%d rounds interleaved, medians (min-max); CPU counts Xvfb%s\n", rounds,
                xvfb > 0 ? "" : " (not found: viewers only)");
    std::printf("%-30s %8s %13s %8s %8s %13s %10s  %s\n", "viewer", "CPU %", "range", "p50 ms", "p95 ms", "range",
                "pics/s", "");
    // First index: 0 for the comparison window, 1 for ffplay. Second index: 0 for CPU, 1 for p95.
    // -1 stands for not measured.
    double medians[2][2] = {{-1, -1}, {-1, -1}};
    int k = 0;
    for (const QList<Row>* rows : {&comparisons, &players}) {
        std::vector<double> cpu, p50, p95, fps;
        QString name, notes;
        for (const Row& r : *rows) {
            name = r.viewer;
            // A round without readable pictures stays out of the medians instead of pulling them
            // down with its -1. The last column tells how many rounds counted, such as 2/3.
            if (r.p95 < 0) {
                notes = r.note;
                continue;
            }
            cpu.push_back(r.cpu);
            p50.push_back(r.p50);
            p95.push_back(r.p95);
            fps.push_back(r.fps);
        }
        if (cpu.empty()) {
            std::printf("%-30s not valid  %s\n", qPrintable(name), qPrintable(notes));
            // Advanced here too, so that ffplay keeps index 1 when the comparison window has no
            // valid row.
            ++k;
            continue;
        }
        medians[k][0] = medianOf(cpu);
        medians[k][1] = medianOf(p95);
        std::printf("%-30s %8.1f %6.1f-%-6.1f %8.1f %8.1f %6.1f-%-6.1f %10.1f  %zu/%d valid\n", qPrintable(name),
                    medianOf(cpu), *std::min_element(cpu.begin(), cpu.end()), *std::max_element(cpu.begin(), cpu.end()),
                    medianOf(p50), medianOf(p95), *std::min_element(p95.begin(), p95.end()),
                    *std::max_element(p95.begin(), p95.end()), medianOf(fps), cpu.size(), int(rows->size()));
        ++k;
    }
    if (medians[1][0] > 0 && medians[1][1] > 0)
        std::printf("\nGoals: CPU <= 0.5 x four ffplay (%.2f), p95 <= 0.8 x ffplay (%.2f)\n",
                    medians[0][0] / medians[1][0], medians[0][1] / medians[1][1]);
    return 0;
}

} // namespace

// One program in three roles: plain, it starts itself again under with-display; with --inside it
// runs the benchmark there; with --comparator it is the window being measured.
int main(int argc, char** argv)
{
    bool inside = false, comparator = false;
    for (int i = 1; i < argc; ++i) {
        inside = inside || !std::strcmp(argv[i], "--inside");
        comparator = comparator || !std::strcmp(argv[i], "--comparator");
    }
    if (!inside && !comparator) {
        // Everything on one Xvfb of its own: viewers, the window manager and the grabber.
        QStringList args{QString::fromLocal8Bit(argv[0]), "--inside"};
        // The caller's options are passed on behind --inside, so --seconds and --rounds reach the
        // inner run.
        for (int i = 1; i < argc; ++i)
            args << QString::fromLocal8Bit(argv[i]);
        QCoreApplication core(argc, argv);
        QProcess run;
        // The inner run writes straight to this process's output, so its table appears as it is
        // printed.
        run.setProcessChannelMode(QProcess::ForwardedChannels);
        run.start(PELORIN_SOURCE_DIR "/scripts/with-display", args);
        // No time limit, since the length depends on --seconds and --rounds.
        run.waitForFinished(-1);
        return run.exitCode();
    }
    qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    // Everything after --comparator is taken as a stream address, so no other option may follow
    // it.
    if (comparator)
        return runComparator(args.mid(args.indexOf("--comparator") + 1));
    const int at = args.indexOf("--seconds");
    const int r = args.indexOf("--rounds");
    // Defaults are 10 s and 3 rounds. Rounds are raised to at least 1, so --rounds 0 still
    // measures once.
    return runInside(at >= 0 && at + 1 < args.size() ? args.at(at + 1).toInt() : 10,
                     r >= 0 && r + 1 < args.size() ? std::max(1, args.at(r + 1).toInt()) : 3);
}
