// Helpers of the RTP and RTSP tests: child programs (ffmpeg), frames of
// made-up NAL units and an H.264 clip cut into access units.
#pragma once

#include "H264Source.h"
#include "Media.h"

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QString>
#include <QStringList>

#include <arpa/inet.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <future>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace rtsptest {

// Child programs run without QProcess, whose helper thread ThreadSanitizer
// cannot see into.
inline pid_t startProgram(const QStringList &args)
{
    std::vector<QByteArray> bytes;
    for (const QString &a : args)
        bytes.push_back(a.toLocal8Bit());
    std::vector<char *> argv;
    for (QByteArray &b : bytes)
        argv.push_back(b.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
        return -1;
    return pid;
}

// Exit code of the program, or -1 when it did not end in time (it is killed then).
inline int waitProgram(pid_t pid, int timeoutMs)
{
    auto status = std::async(std::launch::async, [pid]() {
        int st = 0;
        while (waitpid(pid, &st, 0) < 0 && errno == EINTR) {
        }
        return st;
    });
    if (status.wait_for(std::chrono::milliseconds(timeoutMs)) != std::future_status::ready) {
        kill(pid, SIGKILL);
        status.wait();
        return -1;
    }
    int st = status.get();
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

inline int runProgram(const QStringList &args, int timeoutMs = 60000)
{
    pid_t pid = startProgram(args);
    return pid < 0 ? -1 : waitProgram(pid, timeoutMs);
}

// Whether a socket of the kind (/proc/net/udp or /proc/net/tcp) is bound to the
// IPv4 address and port; for TCP only a listening one counts (state 0A).
inline bool socketBound(const char *table, const std::string &ip, uint16_t port)
{
    in_addr addr{};
    if (inet_pton(AF_INET, ip.c_str(), &addr) != 1)
        return false;
    char want[32];
    snprintf(want, sizeof(want), "%08X:%04X", unsigned(addr.s_addr), unsigned(port));
    const bool tcp = strstr(table, "tcp") != nullptr;
    QFile f(table);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    for (const QByteArray &line : f.readAll().split('\n')) {
        QList<QByteArray> cols = line.simplified().split(' ');
        if (cols.size() > 3 && cols[1] == want && (!tcp || cols[3] == "0A"))
            return true;
    }
    return false;
}

// The picture hashes of an ffmpeg framemd5 file.
inline QList<QByteArray> frameHashes(const QString &path)
{
    QList<QByteArray> out;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return out;
    for (const QByteArray &line : f.readAll().split('\n')) {
        if (!line.isEmpty() && !line.startsWith('#'))
            out << line.split(',').last().trimmed();
    }
    return out;
}

// A NAL unit of the given header byte and size; its filler bytes, shifted by
// seed, never form a start code.
inline QByteArray nal(uint8_t header, int size, int seed = 0)
{
    QByteArray b(size, '\0');
    b[0] = char(header);
    for (int i = 1; i < size; ++i)
        b[i] = char(0x10 + ((i + seed) % 200));
    return b;
}

inline xop::AVFrame frameOf(const QByteArray &bytes, uint8_t type = xop::VIDEO_FRAME_OTHER, uint32_t ts = 1234)
{
    xop::AVFrame f(uint32_t(bytes.size()));
    memcpy(f.buffer.get(), bytes.constData(), size_t(bytes.size()));
    f.type = type;
    f.timestamp = ts;
    return f;
}

// Encodes a test clip with libx264 and cuts it into access units as the
// encoder hands them to a session: the first start code cut, key frames marked.
// Returns an empty list when encoding fails.
inline std::vector<xop::AVFrame> encodeClip(const QString &path, int frames)
{
    std::vector<xop::AVFrame> aus;
    if (runProgram({"ffmpeg", "-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                    "testsrc=size=320x240:rate=25", "-frames:v", QString::number(frames), "-c:v", "libx264",
                    "-preset", "ultrafast", "-tune", "zerolatency", "-g", "10", "-x264-params", "aud=1", "-f",
                    "h264", path})
        != 0)
        return aus;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return aus;
    const QByteArray stream = f.readAll();
    const QByteArray start("\x00\x00\x00\x01", 4);
    auto units = xop::H264Source::SplitNalUnits(reinterpret_cast<const uint8_t *>(stream.constData()),
                                                uint32_t(stream.size()));
    QByteArray au;
    bool key = false;
    auto flush = [&]() {
        if (au.isEmpty())
            return;
        aus.push_back(frameOf(au, key ? xop::VIDEO_FRAME_KEY : xop::VIDEO_FRAME_OTHER,
                              90000u + 3600u * uint32_t(aus.size())));
        au.clear();
        key = false;
    };
    for (const auto &u : units) {
        QByteArray unit = stream.mid(int(u.first), int(u.second));
        int type = unit[0] & 0x1F;
        if (type == 9)   // an access unit begins at its delimiter
            flush();
        if (type == 5)
            key = true;
        au += (au.isEmpty() ? QByteArray() : start) + unit;
    }
    flush();
    return aus;
}

// A lone access unit delimiter: ends the last picture for ffmpeg's parser.
inline xop::AVFrame endOfStream(uint32_t ts)
{
    return frameOf(QByteArray::fromHex("0910"), xop::VIDEO_FRAME_OTHER, ts);
}

} // namespace rtsptest
