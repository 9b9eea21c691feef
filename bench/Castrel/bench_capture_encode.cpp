// Screen capture and H.264 encoding at 1080p, beside ffmpeg doing the same
// work in the same run:
//   - ms per 1920x1080 frame of the MIT-SHM capturer, of the x11grab capturer
//     and of the ffmpeg program grabbing the same Xvfb screen with x11grab;
//   - frames per second of H264Encoder and of ffmpeg encoding the same BGRA
//     frames with the same libx264 settings (veryfast, zerolatency, no
//     B-frames, constant 4 Mbit/s, key frame every 50 frames).
// Every row runs in a child process of its own so its peak memory is its own.
// Usage: castrel_bench_capture_encode [frames]   (needs Xvfb and ffmpeg)
#include "DXGIScreenCapture.h"
#include "GDIScreenCapture.h"
#include "H264Encoder.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

constexpr int kW = 1920, kH = 1080;
constexpr size_t kFrameBytes = size_t(kW) * kH * 4;

struct Row
{
    double seconds = 0;
    int frames = 0;
    long maxRssKb = 0;
    bool valid = false;
    std::string note;
};

double Now()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Runs `work` in a child; it writes seconds and frames into the pipe.
Row InChild(const std::function<bool(double&, int&)>& work)
{
    int fds[2];
    if (pipe(fds) != 0)
        return {};
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        double seconds = 0;
        int frames = 0;
        const bool ok = work(seconds, frames);
        double out[2] = {ok ? seconds : -1, double(frames)};
        (void)!write(fds[1], out, sizeof(out));
        _exit(0);
    }
    close(fds[1]);
    double in[2] = {-1, 0};
    const bool got = read(fds[0], in, sizeof(in)) == ssize_t(sizeof(in));
    close(fds[0]);
    int status = 0;
    struct rusage usage{};
    wait4(pid, &status, 0, &usage);
    Row row;
    row.seconds = in[0];
    row.frames = int(in[1]);
    row.maxRssKb = usage.ru_maxrss;
    row.valid = got && in[0] > 0 && WIFEXITED(status);
    return row;
}

// Runs a program, `feed` (when given) writing its standard input; wall time
// and memory.
Row RunProgram(const std::vector<std::string>& args, const std::function<void(int)>& feed,
               int frames)
{
    int in[2];
    if (pipe(in) != 0)
        return {};
    const double start = Now();
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(in[0], 0);
        close(in[0]);
        close(in[1]);
        std::vector<char*> argv;
        for (const auto& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    close(in[0]);
    if (feed)
        feed(in[1]);
    close(in[1]);
    int status = 0;
    struct rusage usage{};
    wait4(pid, &status, 0, &usage);
    Row row;
    row.seconds = Now() - start;
    row.frames = frames;
    row.maxRssKb = usage.ru_maxrss;
    row.valid = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    if (!row.valid)
        row.note = "ffmpeg failed";
    return row;
}

// A desktop-like picture: panels, stripes and a box that moves per frame.
std::vector<uint8_t> MakeFrame(int index)
{
    std::vector<uint8_t> px(kFrameBytes);
    for (int y = 0; y < kH; ++y) {
        for (int x = 0; x < kW; ++x) {
            uint8_t* p = &px[(size_t(y) * kW + x) * 4];
            const bool panel = y < 40 || x < 60;
            const uint8_t stripe = uint8_t(((x / 24 + y / 24) % 2) ? 200 : 230);
            const int bx = 300 + index * 17 % 1200, by = 200 + index * 11 % 600;
            const bool box = x >= bx && x < bx + 300 && y >= by && y < by + 200;
            p[0] = panel ? 60 : box ? uint8_t(x ^ y) : stripe;
            p[1] = panel ? 60 : box ? uint8_t(x * 3) : stripe;
            p[2] = panel ? 70 : box ? uint8_t(y * 5) : stripe;
            p[3] = 255;
        }
    }
    return px;
}

constexpr int kDistinct = 8;

pid_t StartXvfb(std::string& display)
{
    int out[2];
    if (pipe(out) != 0)
        return -1;
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(out[1], 1);
        close(out[0]);
        close(out[1]);
        int null = open("/dev/null", O_WRONLY);
        dup2(null, 2);
        execlp("Xvfb", "Xvfb", "-displayfd", "1", "-noreset", "-nolisten", "tcp", "-screen", "0",
               "1920x1080x24", static_cast<char*>(nullptr));
        _exit(127);
    }
    close(out[1]);
    char buffer[32] = {};
    const ssize_t n = read(out[0], buffer, sizeof(buffer) - 1);
    close(out[0]);
    if (n <= 0)
        return -1;
    display = ":" + std::string(buffer, strcspn(buffer, "\n"));
    return pid;
}

constexpr int kRounds = 5;

Row EncodeRow(int frames)
{
    return InChild([frames](double& seconds, int& count) {
        std::vector<std::vector<uint8_t>> pictures;
        for (int i = 0; i < kDistinct; ++i)
            pictures.push_back(MakeFrame(i));
        H264Encoder encoder;
        if (!encoder.Init(25, 4000, kW, kH))
            return false;
        std::vector<uint8_t> out;
        const double start = Now();
        for (count = 0; count < frames; ++count) {
            const auto& p = pictures[size_t(count % kDistinct)];
            if (encoder.Encode(p.data(), kW, kH, int(p.size()), out) < 0)
                return false;
        }
        seconds = Now() - start;
        return true;
    });
}

// The round of median speed; an invalid round counts as the slowest.
Row Median(std::vector<Row> rows)
{
    std::sort(rows.begin(), rows.end(), [](const Row& x, const Row& y) {
        const double sx = x.valid ? x.frames / x.seconds : -1;
        const double sy = y.valid ? y.frames / y.seconds : -1;
        return sx < sy;
    });
    return rows[rows.size() / 2];
}

template <typename Capture>
Row CaptureRow(int frames)
{
    return InChild([frames](double& seconds, int& count) {
        Capture capture;
        capture.paused = true;  // the grabs below are the only ones
        if (!capture.Init(0, 1000))
            return false;
        capture.GrabFrame();  // warm up
        const double start = Now();
        for (count = 0; count < frames;)
            count += capture.GrabFrame() ? 1 : 0;
        seconds = Now() - start;
        return true;
    });
}

void Print(const char* what, const char* tool, const Row& row, bool perFrameMs)
{
    if (!row.valid) {
        printf("| %-34s | %-28s | %12s | %10s | not valid: %s\n", what, tool, "-", "-",
               row.note.empty() ? "the run failed" : row.note.c_str());
        return;
    }
    const double value = perFrameMs ? row.seconds * 1000.0 / row.frames : row.frames / row.seconds;
    printf("| %-34s | %-28s | %9.2f %s | %7ld MB |\n", what, tool, value,
           perFrameMs ? "ms " : "fps", row.maxRssKb / 1024);
}

}  // namespace

int main(int argc, char** argv)
{
    const int frames = argc > 1 ? atoi(argv[1]) : 300;
    signal(SIGPIPE, SIG_IGN);
    std::string display;
    const pid_t xvfb = StartXvfb(display);
    if (xvfb <= 0) {
        fprintf(stderr, "Xvfb did not start\n");
        return 1;
    }
    setenv("DISPLAY", display.c_str(), 1);
    printf("%d frames of 1920x1080, Xvfb %s, %ld CPUs\n\n", frames, display.c_str(),
           sysconf(_SC_NPROCESSORS_ONLN));
    printf("| %-34s | %-28s | %12s | %10s |\n", "work", "tool", "speed", "peak RSS");
    printf("|%s|%s|%s|%s|\n", std::string(36, '-').c_str(), std::string(30, '-').c_str(),
           std::string(14, '-').c_str(), std::string(12, '-').c_str());

    Print("grab one 1080p frame", "DXGIScreenCapture (MIT-SHM)", CaptureRow<DXGIScreenCapture>(frames),
          true);
    Print("grab one 1080p frame", "GDIScreenCapture (x11grab)", CaptureRow<GDIScreenCapture>(frames),
          true);
    Print("grab one 1080p frame", "ffmpeg -f x11grab",
          RunProgram({"ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-f", "x11grab",
                      "-framerate", "1000", "-video_size", "1920x1080", "-i", display, "-frames:v",
                      std::to_string(frames), "-f", "null", "-"},
                     nullptr, frames),
          true);

    // ffmpeg reads the same eight pictures from a file, looping over it.
    char path[] = "/tmp/castrel-bench-XXXXXX";
    const int fd = mkstemp(path);
    for (int i = 0; fd >= 0 && i < kDistinct; ++i) {
        const std::vector<uint8_t> p = MakeFrame(i);
        if (write(fd, p.data(), p.size()) != ssize_t(p.size()))
            break;
    }
    if (fd >= 0)
        close(fd);
    const std::vector<std::string> ffmpegArgs = {
        "ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-stream_loop", "-1", "-f",
        "rawvideo", "-pix_fmt", "bgra", "-s", "1920x1080", "-r", "25", "-i", path, "-frames:v",
        std::to_string(frames), "-sws_flags", "bicubic", "-pix_fmt", "yuv420p", "-c:v", "libx264",
        "-preset", "veryfast", "-tune", "zerolatency", "-g", "50", "-bf", "0", "-b:v", "4M",
        "-minrate", "4M", "-maxrate", "4M", "-bufsize", "4M", "-forced-idr", "1", "-f", "h264",
        "-y", "/dev/null"};

    // On a shared machine the load changes from second to second: the two
    // alternate for a few rounds and the median round of each is shown.
    std::vector<Row> ours, theirs;
    for (int round = 0; round < kRounds; ++round) {
        ours.push_back(EncodeRow(frames));
        theirs.push_back(RunProgram(ffmpegArgs, nullptr, frames));
    }
    unlink(path);
    const Row a = Median(ours), b = Median(theirs);
    Print("encode 1080p BGRA to H.264", "H264Encoder (x264)", a, false);
    Print("encode 1080p BGRA to H.264", "ffmpeg -c:v libx264", b, false);
    if (a.valid && b.valid)
        printf("\nH264Encoder / ffmpeg frame rate: %.2fx (medians of %d alternating rounds; "
               "ffmpeg's time includes its start-up and reading the file)\n",
               (a.frames / a.seconds) / (b.frames / b.seconds), kRounds);

    kill(xvfb, SIGTERM);
    waitpid(xvfb, nullptr, 0);
    return 0;
}
