// Writes the same lines through three loggers, from 1 and 8 threads, and prints
// lines per second (until every line is in the file) and the p50/p99 cost of
// one logging call side by side. Bounded: --lines N per run (default 200000).
#include "LogMessageHandler.h"
#include "QLogControl.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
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
#include <mutex>
#include <thread>
#include <vector>

using Clock = std::chrono::steady_clock;

namespace {

struct Result
{
    const char *name;
    int threads;
    long lines;
    double linesPerSecond;
    double p50Ns;
    double p99Ns;
    qint64 bytes;
};

// Runs `call(thread, index)` from `threads` threads, timing every call, then
// `finish()` until the lines are in the file.
Result measure(const char *name, int threads, long total, const std::function<void(int, long)> &call,
               const std::function<void()> &finish, const std::function<qint64()> &bytes)
{
    const long perThread = total / threads;
    std::vector<std::vector<uint32_t>> costs(static_cast<size_t>(threads));
    for (auto &c : costs)
        c.resize(size_t(perThread));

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

    std::vector<uint32_t> all;
    all.reserve(size_t(perThread * threads));
    for (auto &c : costs)
        all.insert(all.end(), c.begin(), c.end());
    std::sort(all.begin(), all.end());
    auto pct = [&](double p) { return double(all[size_t(p * double(all.size() - 1))]); };
    return {name, threads, perThread * threads, double(perThread * threads) / seconds, pct(0.50),
            pct(0.99), bytes()};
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

qint64 fileSize(const QString &path)
{
    return QFileInfo(path).size();
}

qint64 folderSize(const QString &path)
{
    qint64 total = 0;
    for (const QFileInfo &info : QDir(path).entryInfoList(QDir::Files))
        total += info.size();
    return total;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    long total = 200000;
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "--lines") == 0)
            total = std::max(8L, std::atol(argv[i + 1]));

    QTemporaryDir dir;
    if (!dir.isValid())
        return 1;

    const QString kvlogDir = dir.filePath(QStringLiteral("kvlog"));
    QLog::QLogControl::instance()->setShowLog(false);
    QLog::QLogControl::instance()->installLog(kvlogDir);

    std::vector<Result> results;
    for (int threads : {1, 8}) {
        // The log library: qDebug() through the installed handler.
        const qint64 before = folderSize(kvlogDir);
        Result kv = measure(
            "KvLog qDebug()", threads, total, [](int t, long i) { qDebug("thread %d line %ld", t, i); },
            [] { flushLog(60000); }, [&] { return folderSize(kvlogDir); });
        kv.bytes -= before;
        results.push_back(kv);

        // spdlog's asynchronous logger with a file sink, same line layout.
        {
            const std::string path =
                dir.filePath(QStringLiteral("spdlog-%1.log").arg(threads)).toStdString();
            auto pool = std::make_shared<spdlog::details::thread_pool>(8192, 1);
            auto sink = std::make_shared<spdlog::sinks::basic_file_sink_mt>(path, true);
            auto logger = std::make_shared<spdlog::async_logger>(
                "bench", sink, pool, spdlog::async_overflow_policy::block);
            logger->set_formatter(std::make_unique<spdlog::pattern_formatter>(
                "[%l][%Y-%m-%d %H:%M:%S-%e][%g][%#][%!]%v", spdlog::pattern_time_type::local,
                std::string("\r\n")));
            logger->set_level(spdlog::level::debug);
            results.push_back(measure(
                "spdlog async file", threads, total,
                [&](int t, long i) {
                    logger->log(spdlog::source_loc{__FILE__, __LINE__, static_cast<const char *>(__func__)},
                                spdlog::level::debug, "thread {} line {}", t, i);
                },
                [&] {
                    logger->flush();
                    logger.reset();
                    pool.reset(); // joins the worker after the queue is empty
                },
                [&] { return fileSize(QString::fromStdString(path)); }));
        }

        // Plain buffered fwrite of the same text, FILE's own lock between threads.
        {
            const QString path = dir.filePath(QStringLiteral("fwrite-%1.log").arg(threads));
            FILE *file = std::fopen(path.toLocal8Bit().constData(), "ab");
            if (!file)
                return 1;
            results.push_back(measure(
                "buffered fwrite", threads, total,
                [file](int t, long i) {
                    char buf[512];
                    const int n = formatLine(buf, sizeof(buf), __FILE__, __LINE__, __func__, t, i);
                    std::fwrite(buf, 1, size_t(n), file);
                },
                [&] { std::fclose(file); }, [&] { return fileSize(path); }));
        }
    }

    std::printf("\nbuild: %s; spdlog: default queue of 8192, blocking when full\n", KVLOG_BENCH_BUILD);
    std::printf("%-20s %7s %10s %14s %10s %10s %10s\n", "logger", "threads", "lines", "lines/s",
                "p50 ns", "p99 ns", "MiB");
    for (const Result &r : results)
        std::printf("%-20s %7d %10ld %14.0f %10.0f %10.0f %10.1f\n", r.name, r.threads, r.lines,
                    r.linesPerSecond, r.p50Ns, r.p99Ns, double(r.bytes) / (1024.0 * 1024.0));
    return 0;
}
