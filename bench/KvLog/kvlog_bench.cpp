// Writes the same lines through five loggers, from 1 and 8 threads, and prints
// lines per second (until every line is in the file), the p50/p99 cost of one
// logging call, how many lines reached the file and the peak memory, side by
// side. Each row runs in a process of its own, so that its peak memory is its
// own. Bounded: --lines N per run (default 200000).
//
// The loggers: the log library's qDebug() path; spdlog's asynchronous file
// logger with the queue full blocking the caller, and with the oldest queued
// line overwritten instead (never blocking, losing lines); plain buffered
// fwrite; and the floor, qDebug() into a message handler that does nothing.
#include "LogMessageHandler.h"
#include "QLogControl.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <spdlog/async.h>
#include <spdlog/async_logger.h>
#include <spdlog/details/thread_pool.h>
#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/basic_file_sink.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <functional>
#include <string>
#include <thread>
#include <vector>

using Clock = std::chrono::steady_clock;

namespace {

const char *const kLoggers[] = {"KvLog qDebug()", "spdlog async, block", "spdlog async, overrun_oldest",
                                "buffered fwrite", "qDebug() no-op handler"};
constexpr int kLoggerCount = int(sizeof(kLoggers) / sizeof(kLoggers[0]));

struct Result
{
    double linesPerSecond = 0;
    double p50Ns = 0;
    double p99Ns = 0;
    qint64 kept = 0;   // lines found in the file
    qint64 bytes = 0;  // size of the file
    qint64 peakKiB = 0;
    qint64 startKiB = 0;
};

// A field of /proc/self/status in KiB ("VmHWM", "VmRSS").
qint64 statusKiB(const char *field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray prefix = QByteArray(field) + ':';
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith(prefix))
            return line.mid(prefix.size()).trimmed().split(' ').first().toLongLong();
    return -1;
}

// Runs `call(thread, index)` from `threads` threads, timing every call, then
// `finish()` until the lines are in the file.
Result measure(int threads, long total, const std::function<void(int, long)> &call,
               const std::function<void()> &finish)
{
    const long perThread = total / threads;
    std::vector<std::vector<uint32_t>> costs(static_cast<size_t>(threads));
    for (auto &c : costs)
        c.resize(size_t(perThread));

    Result result;
    result.startKiB = statusKiB("VmRSS");
    const auto start = Clock::now();
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([&, t] {
            auto &mine = costs[size_t(t)];
            for (long i = 0; i < perThread; ++i) {
                const auto a = Clock::now();
                call(t, i);
                const auto b = Clock::now();
                mine[size_t(i)] = uint32_t(std::min<int64_t>(
                    std::chrono::duration_cast<std::chrono::nanoseconds>(b - a).count(), UINT32_MAX));
            }
        });
    }
    for (auto &w : workers)
        w.join();
    finish();
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    result.peakKiB = statusKiB("VmHWM");

    std::vector<uint32_t> all;
    all.reserve(size_t(perThread * threads));
    for (auto &c : costs)
        all.insert(all.end(), c.begin(), c.end());
    std::sort(all.begin(), all.end());
    auto pct = [&](double p) { return double(all[size_t(p * double(all.size() - 1))]); };
    result.linesPerSecond = double(perThread * threads) / seconds;
    result.p50Ns = pct(0.50);
    result.p99Ns = pct(0.99);
    return result;
}

// The line text of the log library's format, made with a cached second as the
// library does, for the fwrite baseline.
int formatLine(char *buf, size_t size, const char *file, int line, const char *function, int t, long i)
{
    thread_local time_t cachedSecond = -1;
    thread_local char prefix[32];
    timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    if (ts.tv_sec != cachedSecond) {
        tm local;
        localtime_r(&ts.tv_sec, &local);
        strftime(prefix, sizeof(prefix), "%Y-%m-%d %H:%M:%S", &local);
        cachedSecond = ts.tv_sec;
    }
    return std::snprintf(buf, size, "[Debug][%s-%03ld][%s][%d][%s]thread %d line %ld\r\n", prefix,
                         ts.tv_nsec / 1000000, file, line, function, t, i);
}

// Every entry's text is "...]thread <t> line <i>", whatever the logger.
void countFile(const QString &path, Result *result)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return;
    const QByteArray data = file.readAll();
    result->bytes = data.size();
    const QByteArray needle("]thread ");
    for (int at = data.indexOf(needle); at >= 0; at = data.indexOf(needle, at + needle.size()))
        ++result->kept;
}

void ignoreMessage(QtMsgType, const QMessageLogContext &, const QString &)
{
}

Result runSpdlog(int threads, long total, const QString &path, spdlog::async_overflow_policy policy)
{
    auto pool = std::make_shared<spdlog::details::thread_pool>(8192, 1);
    auto sink = std::make_shared<spdlog::sinks::basic_file_sink_mt>(path.toStdString(), true);
    auto logger = std::make_shared<spdlog::async_logger>("bench", sink, pool, policy);
    logger->set_formatter(std::make_unique<spdlog::pattern_formatter>(
        "[%l][%Y-%m-%d %H:%M:%S-%e][%g][%#][%!]%v", spdlog::pattern_time_type::local, std::string("\r\n")));
    logger->set_level(spdlog::level::debug);
    return measure(
        threads, total,
        [&](int t, long i) {
            logger->log(spdlog::source_loc{__FILE__, __LINE__, static_cast<const char *>(__func__)},
                        spdlog::level::debug, "thread {} line {}", t, i);
        },
        [&] {
            logger->flush();
            logger.reset();
            sink.reset();
            pool.reset(); // joins the worker after the queue is empty
        });
}

// One row in this process; prints its result for the parent.
int runRow(int logger, int threads, long total, const QString &dir)
{
    const QString path = dir + QStringLiteral("/row.log");
    Result r;
    switch (logger) {
    case 0: {
        const QString kvlogDir = dir + QStringLiteral("/kvlog");
        QLog::QLogControl::instance()->setShowLog(false);
        QLog::QLogControl::instance()->installLog(kvlogDir);
        r = measure(
            threads, total, [](int t, long i) { qDebug("thread %d line %ld", t, i); },
            [] { flushLog(60000); });
        const QStringList files = QDir(kvlogDir).entryList({QStringLiteral("*.log")}, QDir::Files);
        if (!files.isEmpty())
            countFile(kvlogDir + QLatin1Char('/') + files.first(), &r);
        break;
    }
    case 1:
    case 2:
        r = runSpdlog(threads, total, path,
                      logger == 1 ? spdlog::async_overflow_policy::block
                                  : spdlog::async_overflow_policy::overrun_oldest);
        countFile(path, &r);
        break;
    case 3: {
        FILE *file = std::fopen(path.toLocal8Bit().constData(), "ab");
        if (!file)
            return 1;
        r = measure(
            threads, total,
            [file](int t, long i) {
                char buf[512];
                const int n = formatLine(buf, sizeof(buf), __FILE__, __LINE__, __func__, t, i);
                std::fwrite(buf, 1, size_t(n), file);
            },
            [&] { std::fclose(file); });
        countFile(path, &r);
        break;
    }
    case 4:
        qInstallMessageHandler(ignoreMessage);
        r = measure(
            threads, total, [](int t, long i) { qDebug("thread %d line %ld", t, i); }, [] {});
        break;
    default:
        return 1;
    }
    std::printf("row %.0f %.0f %.0f %lld %lld %lld %lld\n", r.linesPerSecond, r.p50Ns, r.p99Ns,
                (long long)r.kept, (long long)r.bytes, (long long)r.peakKiB, (long long)r.startKiB);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    long total = 200000;
    int row = -1;
    int rowThreads = 1;
    QString rowDir;
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--lines") == 0)
            total = std::max(8L, std::atol(argv[i + 1]));
        else if (std::strcmp(argv[i], "--row") == 0)
            row = std::atoi(argv[i + 1]);
        else if (std::strcmp(argv[i], "--threads") == 0)
            rowThreads = std::max(1, std::atoi(argv[i + 1]));
        else if (std::strcmp(argv[i], "--dir") == 0)
            rowDir = QString::fromLocal8Bit(argv[i + 1]);
    }
    if (row >= 0)
        return runRow(row, rowThreads, total, rowDir);

    std::printf("\nbuild: %s; %ld lines per run; spdlog: queue of 8192 lines, one worker\n",
                KVLOG_BENCH_BUILD, total);
    std::printf("%-30s %7s %12s %9s %9s %10s %9s %9s %9s\n", "logger", "threads", "lines/s", "p50 ns",
                "p99 ns", "in file", "file MiB", "peak MiB", "grew MiB");
    for (int threads : {1, 8}) {
        for (int logger = 0; logger < kLoggerCount; ++logger) {
            QTemporaryDir dir;
            QProcess child;
            child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
            child.start(QCoreApplication::applicationFilePath(),
                        {QStringLiteral("--row"), QString::number(logger), QStringLiteral("--threads"),
                         QString::number(threads), QStringLiteral("--lines"), QString::number(total),
                         QStringLiteral("--dir"), dir.path()});
            const bool done = child.waitForFinished(-1) && child.exitCode() == 0;
            const QList<QByteArray> f = child.readAllStandardOutput().trimmed().split(' ');
            if (!done || f.size() != 8 || f[0] != "row") {
                std::printf("%-30s %7d   row not valid: the run failed\n", kLoggers[logger], threads);
                continue;
            }
            const double mib = 1024.0 * 1024.0;
            std::printf("%-30s %7d %12.0f %9.0f %9.0f %10lld %9.1f %9.1f %9.1f\n", kLoggers[logger], threads,
                        f[1].toDouble(), f[2].toDouble(), f[3].toDouble(), f[4].toLongLong(),
                        f[5].toDouble() / mib, f[6].toDouble() / 1024.0,
                        std::max(0.0, f[6].toDouble() - f[7].toDouble()) / 1024.0);
        }
    }
    std::printf("\nin file: lines found in the file afterwards (overrun_oldest drops lines when its\n"
                "queue is full; the no-op handler writes none). peak MiB: the row's process at its\n"
                "highest; grew MiB: that peak above the process just before the first line.\n");
    return 0;
}
