#pragma once

#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

class QProcess;

namespace castreltest {

// A private pulseaudio for one test: its own runtime folder, socket and
// HOME, never exiting when idle, loaded from a script of the test's modules.
// While it runs PULSE_SERVER points every client of the process at it, so a
// user's sound server is never touched.
class PulseServer
{
public:
    PulseServer();
    ~PulseServer();

    // `modules` are "load-module ..." lines; %DIR% is the server's folder.
    // Fails the running test (QSKIP outside CI) when pulseaudio is missing.
    bool start(const QStringList& modules);
    void stop();

    QString dir() const;
    // Runs pactl against this server; returns its exit code.
    int pactl(const QStringList& args, QByteArray* output = nullptr);

private:
    QTemporaryDir tmp_;
    QProcess* process_ = nullptr;
    QByteArray previousServer_;  // PULSE_SERVER before start, restored by stop
    bool hadPrevious_ = false;
};

// Writes interleaved 16-bit tone into a pipe source's FIFO at real-time
// pace from its own thread. Paused, it keeps the FIFO open and writes nothing.
class PipeFeeder
{
public:
    PipeFeeder(const QString& fifo, int rate, int channels, double frequency);
    ~PipeFeeder();
    void setPaused(bool paused) { paused_ = paused; }
    // The longest time between two writes while not paused, in ms: how long
    // the source it feeds went without sound because this thread was not
    // run (a busy machine), which a test must tell from a fault.
    int64_t longestGapMs() const { return longestGapMs_; }

private:
    void run();
    QString fifo_;
    int rate_, channels_;
    double frequency_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> paused_{false};
    std::atomic<int64_t> longestGapMs_{0};
    std::thread thread_;
};

// Share of a frequency in one channel of interleaved samples (0..1), by Goertzel.
double toneShare(const int16_t* samples, size_t frames, int channels, int channel, int rate, double frequency);
std::vector<int16_t> sineTone(size_t frames, int channels, int rate, double frequency, double amplitude = 8000);

}  // namespace castreltest
