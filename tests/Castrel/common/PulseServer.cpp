/*
 * Runs a private sound server for a test, feeds tone into a pipe source and measures tones in
 * samples. start writes a script and an environment under the temporary folder, launches the
 * server and points PULSE_SERVER at its socket; pactl finds the server through that variable, and
 * stop restores it. A PipeFeeder has to be created once its FIFO has a reader, because its thread
 * gives up when the open fails. The tone functions share one interleaved layout: frame times
 * channels plus channel.
 */
#include "PulseServer.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cmath>

namespace castreltest {

PulseServer::PulseServer() = default;

PulseServer::~PulseServer()
{
    stop();
}

QString PulseServer::dir() const
{
    return tmp_.path();
}

bool PulseServer::start(const QStringList& modules)
{
    if (QStandardPaths::findExecutable("pulseaudio").isEmpty()
        || QStandardPaths::findExecutable("pactl").isEmpty()) {
        // On a CI machine a missing tool ends the run, so the tests cannot pass there by being
        // skipped. Elsewhere false leaves the choice to the caller.
        if (qEnvironmentVariableIsSet("CI"))
            qFatal("pulseaudio or pactl missing (scripts/install-deps installs them)");
        return false;
    }
    // Kept apart from the value, because qgetenv returns an empty array both for an unset and for
    // an empty variable.
    hadPrevious_ = qEnvironmentVariableIsSet("PULSE_SERVER");
    previousServer_ = qgetenv("PULSE_SERVER");
    const QString d = tmp_.path();
    QDir().mkpath(d + "/home");
    QDir().mkpath(d + "/run");
    // Owner-only access is what the XDG specification demands of a runtime folder.
    QFile::setPermissions(d + "/run", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QFile script(d + "/server.pa");
    script.open(QIODevice::WriteOnly);
    script.write(QString("load-module module-native-protocol-unix auth-anonymous=1 socket=%1/native\n").arg(d).toUtf8());
    // Each line is copied because replace edits the string in place and the list is const.
    for (QString line : modules)
        script.write(line.replace("%DIR%", d).toUtf8() + "\n");
    // Closing flushes the script to disk before the server is started on it.
    script.close();

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", d + "/home");
    env.insert("XDG_RUNTIME_DIR", d + "/run");
    env.insert("XDG_CONFIG_HOME", d + "/home/.config");
    // Removing these three keeps the child away from the sound server, display and session bus of
    // the surrounding session.
    env.remove("PULSE_SERVER");
    env.remove("DISPLAY");
    env.remove("DBUS_SESSION_BUS_ADDRESS");
    process_ = new QProcess();
    process_->setProcessEnvironment(env);
    process_->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // Running as root needs the non-root HOME and runtime folder above;
    // --disallow-exit keeps clients from ending it.
    process_->start("pulseaudio", {"-n", "--daemonize=no", "--exit-idle-time=-1", "--disallow-exit",
                                   "--use-pid-file=no", "--log-target=stderr", "--log-level=error",
                                   "-F", d + "/server.pa"});
    if (!process_->waitForStarted(10000))
        return false;
    // Set in this process, since pactl inherits its environment. It stays set even when the wait
    // below fails, until stop runs.
    qputenv("PULSE_SERVER", QString("unix:%1/native").arg(d).toUtf8());
    // Polls until the socket answers, with 200 pauses of 50 ms, about ten seconds plus the time
    // pactl takes. qWait also runs the event loop, through which QProcess notices that the server
    // has exited.
    for (int i = 0; i < 200; ++i) {
        if (process_->state() != QProcess::Running)
            return false;
        if (pactl({"info"}) == 0)
            return true;
        QTest::qWait(50);
    }
    return false;
}

void PulseServer::stop()
{
    // Makes a second call harmless, and leaves PULSE_SERVER alone when no server was ever
    // launched.
    if (!process_)
        return;
    process_->terminate();
    if (!process_->waitForFinished(5000)) {
        process_->kill();
        process_->waitForFinished(5000);
    }
    delete process_;
    process_ = nullptr;
    if (hadPrevious_)
        qputenv("PULSE_SERVER", previousServer_);
    else
        qunsetenv("PULSE_SERVER");
}

int PulseServer::pactl(const QStringList& args, QByteArray* output)
{
    QProcess p;
    p.start("pactl", args);
    // Also false when pactl could not be started, so that case gives -1 as well.
    if (!p.waitForFinished(10000)) {
        p.kill();
        p.waitForFinished();
        return -1;
    }
    if (output)
        *output = p.readAllStandardOutput();
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

PipeFeeder::PipeFeeder(const QString& fifo, int rate, int channels, double frequency)
    : fifo_(fifo), rate_(rate), channels_(channels), frequency_(frequency)
{
    thread_ = std::thread(&PipeFeeder::run, this);
}

PipeFeeder::~PipeFeeder()
{
    stop_ = true;
    thread_.join();
}

void PipeFeeder::run()
{
    // Opening a FIFO for writing without blocking fails when nobody reads it; the thread then ends
    // without feeding anything. The same flag makes a write to a full pipe return at once.
    const int fd = ::open(fifo_.toLocal8Bit().constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return;
    // One block is 10 ms, for example 480 frames at 48000 Hz, matching the step of the deadline
    // below.
    const size_t frames = static_cast<size_t>(rate_ / 100);
    size_t phase = 0;
    auto next = std::chrono::steady_clock::now();
    auto lastWrite = next;
    bool wrote = false;
    while (!stop_) {
        next += std::chrono::milliseconds(10);
        if (paused_) {
            // Forgets the last write, so the pause itself is not counted as a gap on resuming.
            wrote = false;
        } else {
            const auto now = std::chrono::steady_clock::now();
            if (wrote) {
                const int64_t gap =
                    std::chrono::duration_cast<std::chrono::milliseconds>(now - lastWrite).count();
                if (gap > longestGapMs_)
                    longestGapMs_ = gap;
            }
            lastWrite = now;
            wrote = true;
            std::vector<int16_t> block(frames * static_cast<size_t>(channels_));
            // phase runs on across blocks, so the sine continues without a jump at their borders.
            for (size_t f = 0; f < frames; ++f, ++phase)
                for (int c = 0; c < channels_; ++c)
                    block[f * static_cast<size_t>(channels_) + static_cast<size_t>(c)] =
                        static_cast<int16_t>(8000 * std::sin(2 * M_PI * frequency_ * static_cast<double>(phase) / rate_));
            const ssize_t n = ::write(fd, block.data(), block.size() * 2);
            (void)n;  // a full pipe drops the block, as a device would
        }
        std::this_thread::sleep_until(next);
    }
    ::close(fd);
}

double toneShare(const int16_t* samples, size_t frames, int channels, int channel, int rate, double frequency)
{
    const double w = 2 * M_PI * frequency / rate;
    const double coeff = 2 * std::cos(w);
    double s1 = 0, s2 = 0, energy = 0;
    for (size_t i = 0; i < frames; ++i) {
        const double x = samples[i * static_cast<size_t>(channels) + static_cast<size_t>(channel)];
        energy += x * x;
        // The Goertzel recurrence needs just the two previous states, so one pass over the channel
        // is enough.
        const double s = x + coeff * s1 - s2;
        s2 = s1;
        s1 = s;
    }
    // Silence would otherwise divide by zero below.
    if (energy <= 0 || frames == 0)
        return 0;
    // The squared magnitude at the frequency. A sine of amplitude 1 over 480 frames of whole
    // periods has energy 240 and power 240 × 240 = 57600, which gives a share of 1.
    const double power = s1 * s1 + s2 * s2 - coeff * s1 * s2;
    // A pure tone gives power = energy × frames / 2.
    return power / (energy * static_cast<double>(frames) / 2);
}

std::vector<int16_t> sineTone(size_t frames, int channels, int rate, double frequency, double amplitude)
{
    // Each call starts at phase zero. The amplitude has to stay within 32767 for the samples to
    // fit 16 bits.
    std::vector<int16_t> out(frames * static_cast<size_t>(channels));
    for (size_t f = 0; f < frames; ++f)
        for (int c = 0; c < channels; ++c)
            out[f * static_cast<size_t>(channels) + static_cast<size_t>(c)] =
                static_cast<int16_t>(amplitude * std::sin(2 * M_PI * frequency * static_cast<double>(f) / rate));
    return out;
}

}  // namespace castreltest
