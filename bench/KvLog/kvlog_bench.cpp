// Writes the same lines through six loggers, from 1 and 8 threads, and prints
// lines per second (until every line is in the file), the p50/p99 cost of one
// logging call, how many lines and bytes reached the file and the growth of
// memory, side by side. Each row runs in a process of its own, so that its
// peak memory is its own; rows are interleaved over several rounds and their
// medians and spread printed, so that a busy machine shows as spread instead
// of as a difference between loggers. Bounded: --lines N per run (default
// 200000), --rounds R (default 5).
//
// The loggers: the log library's qDebug() path; spdlog's asynchronous file
// logger as its users set it up for a burst (a queue that holds the whole run),
// and with its default-sized queue of 8192 (blocking the caller when full, and
// overwriting the oldest queued line instead); plain buffered fwrite; and the
// floor, qDebug() into a message handler that does nothing. Every logger
// writes the same text: level, time, file, line, function and message.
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

struct Logger
{
    const char *name;
    bool writesFile;
    const char *note; // why its figures are not comparable, or null
};

const Logger kLoggers[] = {
    {"KvLog qDebug()", true, nullptr},
    {"spdlog async, queue holds run", true, nullptr},
    {"spdlog async, queue 8192, block", true, "its queue fills: callers wait for its writer"},
    {"spdlog async, 8192, overrun", true, "drops lines by design when its queue is full"},
    {"buffered fwrite", true, "no time-stamp cache or queue: a floor for file output"},
    {"qDebug() no-op handler", false, "writes nothing: the floor of a qDebug() call"},
};
constexpr int kLoggerCount = int(sizeof(kLoggers) / sizeof(kLoggers[0]));
enum { KvLogRow = 0, SpdlogFairRow = 1, FloorRow = 5, kPairedRow = 99 };

struct Result
{
    double linesPerSecond = 0;
    double p50Ns = 0;
    double p99Ns = 0;
    double cpuNs = 0;  // CPU time of the calling threads per line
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

// Runs `call(thread, index)` from `threads` threads, then `finish()` until the
// lines are in the file. Every eighth call is timed, so that reading the clock
// adds little to the cost of the others.
constexpr long kTimedEvery = 8;

Result measure(int threads, long total, const std::function<void(int, long)> &call,
               const std::function<void()> &finish)
{
    const long perThread = total / threads;
    std::vector<std::vector<uint32_t>> costs(static_cast<size_t>(threads));
    std::vector<double> cpuSeconds(size_t(threads), 0.0);
    for (auto &c : costs)
        c.resize(size_t(perThread / kTimedEvery + 1));

    Result result;
    result.startKiB = statusKiB("VmRSS");
    const auto start = Clock::now();
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([&, t] {
            auto &mine = costs[size_t(t)];
            for (long i = 0; i < perThread; ++i) {
                if (i % kTimedEvery != 0) {
                    call(t, i);
                    continue;
                }
                const auto a = Clock::now();
                call(t, i);
                const auto b = Clock::now();
                mine[size_t(i / kTimedEvery)] = uint32_t(std::min<int64_t>(
                    std::chrono::duration_cast<std::chrono::nanoseconds>(b - a).count(), UINT32_MAX));
            }
            timespec cpu;
            clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpu);
            cpuSeconds[size_t(t)] = double(cpu.tv_sec) + double(cpu.tv_nsec) / 1e9;
        });
    }
    for (auto &w : workers)
        w.join();
    finish();
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    result.peakKiB = statusKiB("VmHWM");

    std::vector<uint32_t> all;
    for (auto &c : costs)
        all.insert(all.end(), c.begin(), c.end());
    std::sort(all.begin(), all.end());
    auto pct = [&](double p) { return double(all[size_t(p * double(all.size() - 1))]); };
    result.linesPerSecond = double(perThread * threads) / seconds;
    result.p50Ns = pct(0.50);
    result.p99Ns = pct(0.99);
    double cpu = 0;
    for (double c : cpuSeconds)
        cpu += c;
    result.cpuNs = cpu * 1e9 / double(perThread * threads);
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

Result runSpdlog(int threads, long total, const QString &path, size_t queueLines,
                 spdlog::async_overflow_policy policy, const std::function<void(spdlog::logger &, int, long)> &call)
{
    auto pool = std::make_shared<spdlog::details::thread_pool>(queueLines, 1);
    auto sink = std::make_shared<spdlog::sinks::basic_file_sink_mt>(path.toStdString(), true);
    auto logger = std::make_shared<spdlog::async_logger>("bench", sink, pool, policy);
    // The library's line: [level][time][file][line][function]text CR LF.
    logger->set_formatter(std::make_unique<spdlog::pattern_formatter>(
        "[%l][%Y-%m-%d %H:%M:%S-%e][%g][%#][%!]%v", spdlog::pattern_time_type::local, std::string("\r\n")));
    logger->set_level(spdlog::level::debug);
    spdlog::logger &l = *logger;
    return measure(
        threads, total, [&](int t, long i) { call(l, t, i); },
        [&] {
            logger->flush();
            logger.reset();
            sink.reset();
            pool.reset(); // joins the worker after the queue is empty
        });
}

// KvLog's handler and the no-op handler in turns of 1000 lines on one thread,
// so that both run on the same core at the same moments: the cost ratio of the
// two survives a machine whose speed changes from one run to the next.
int runPaired(long total, const QString &dir)
{
    QLog::QLogControl::instance()->setShowLog(false);
    QLog::QLogControl::instance()->installLog(dir + QStringLiteral("/kvlog"));
    const QtMessageHandler kvlog = qInstallMessageHandler(ignoreMessage);
    constexpr long kTurn = 1000;
    double seconds[2] = {0, 0};
    for (long done = 0, turn = 0; done < total; done += kTurn, ++turn) {
        const int which = int(turn % 2);
        qInstallMessageHandler(which == 0 ? kvlog : ignoreMessage);
        const auto start = Clock::now();
        for (long i = done; i < done + kTurn; ++i)
            qDebug("thread %d line %ld", 0, i);
        seconds[which] += std::chrono::duration<double>(Clock::now() - start).count();
    }
    qInstallMessageHandler(kvlog);
    flushLog(60000);
    const double lines = double(total / 2);
    std::printf("paired %.1f %.1f\n", seconds[0] * 1e9 / lines, seconds[1] * 1e9 / lines);
    return 0;
}

// One row in this process; prints its result for the parent. Every logger's
// call is a lambda of the same signature in this function, so that all carry
// the same function name (Q_FUNC_INFO, as qDebug() passes it) and file.
int runRow(int logger, int threads, long total, const QString &dir)
{
    const QString path = dir + QStringLiteral("/row.log");
    // The function name qDebug() passes from a lambda (int, long) here.
    static const char *const function = [](int, long) { return Q_FUNC_INFO; }(0, 0);
    auto spdlogCall = [](spdlog::logger &log, int t, long i) {
        log.log(spdlog::source_loc{__FILE__, __LINE__, function}, spdlog::level::debug,
                "thread {} line {}", t, i);
    };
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
        r = runSpdlog(threads, total, path, size_t(total) + 1, spdlog::async_overflow_policy::block,
                      spdlogCall);
        countFile(path, &r);
        break;
    case 2:
    case 3:
        r = runSpdlog(threads, total, path, 8192,
                      logger == 2 ? spdlog::async_overflow_policy::block
                                  : spdlog::async_overflow_policy::overrun_oldest,
                      spdlogCall);
        countFile(path, &r);
        break;
    case 4: {
        FILE *file = std::fopen(path.toLocal8Bit().constData(), "ab");
        if (!file)
            return 1;
        r = measure(
            threads, total,
            [file](int t, long i) {
                char buf[512];
                const int n = formatLine(buf, sizeof(buf), __FILE__, __LINE__, function, t, i);
                std::fwrite(buf, 1, size_t(n), file);
            },
            [&] { std::fclose(file); });
        countFile(path, &r);
        break;
    }
    case 5:
        qInstallMessageHandler(ignoreMessage);
        r = measure(
            threads, total, [](int t, long i) { qDebug("thread %d line %ld", t, i); }, [] {});
        break;
    default:
        return 1;
    }
    std::printf("row %.0f %.0f %.0f %.0f %lld %lld %lld %lld\n", r.linesPerSecond, r.p50Ns, r.p99Ns, r.cpuNs,
                (long long)r.kept, (long long)r.bytes, (long long)r.peakKiB, (long long)r.startKiB);
    return 0;
}

bool runChild(int logger, int threads, long total, Result *r)
{
    QTemporaryDir dir;
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--row"), QString::number(logger), QStringLiteral("--threads"),
                 QString::number(threads), QStringLiteral("--lines"), QString::number(total),
                 QStringLiteral("--dir"), dir.path()});
    if (!child.waitForFinished(-1) || child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0)
        return false;
    const QList<QByteArray> f = child.readAllStandardOutput().trimmed().split(' ');
    if (f.size() != 9 || f[0] != "row")
        return false;
    r->linesPerSecond = f[1].toDouble();
    r->p50Ns = f[2].toDouble();
    r->p99Ns = f[3].toDouble();
    r->cpuNs = f[4].toDouble();
    r->kept = f[5].toLongLong();
    r->bytes = f[6].toLongLong();
    r->peakKiB = f[7].toLongLong();
    r->startKiB = f[8].toLongLong();
    return true;
}

double median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

double lowest(const std::vector<double> &v) { return v.empty() ? 0 : *std::min_element(v.begin(), v.end()); }
double highest(const std::vector<double> &v) { return v.empty() ? 0 : *std::max_element(v.begin(), v.end()); }

// "median (min-max)"
std::string spread(const std::vector<double> &v, const char *format)
{
    char a[32], b[32], c[32];
    std::snprintf(a, sizeof(a), format, median(v));
    std::snprintf(b, sizeof(b), format, lowest(v));
    std::snprintf(c, sizeof(c), format, highest(v));
    return std::string(a) + " (" + b + "-" + c + ")";
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    long total = 200000;
    int rounds = 5;
    int row = -1;
    int rowThreads = 1;
    QString rowDir;
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--lines") == 0)
            total = std::max(8L, std::atol(argv[i + 1]));
        else if (std::strcmp(argv[i], "--rounds") == 0)
            rounds = std::max(1, std::atoi(argv[i + 1]));
        else if (std::strcmp(argv[i], "--row") == 0)
            row = std::atoi(argv[i + 1]);
        else if (std::strcmp(argv[i], "--threads") == 0)
            rowThreads = std::max(1, std::atoi(argv[i + 1]));
        else if (std::strcmp(argv[i], "--dir") == 0)
            rowDir = QString::fromLocal8Bit(argv[i + 1]);
    }
    if (row == kPairedRow)
        return runPaired(total, rowDir);
    if (row >= 0)
        return runRow(row, rowThreads, total, rowDir);

    const int threadCounts[] = {1, 8};
    // results[threads index][logger][round]; a failed run leaves no entry.
    std::vector<Result> results[2][kLoggerCount];
    int failed[2][kLoggerCount] = {};
    std::vector<double> pairedKvLog, pairedFloor, pairedRatio;
    for (int round = 0; round < rounds; ++round) {
        for (int ti = 0; ti < 2; ++ti) {
            for (int logger = 0; logger < kLoggerCount; ++logger) {
                Result r;
                if (runChild(logger, threadCounts[ti], total, &r))
                    results[ti][logger].push_back(r);
                else
                    ++failed[ti][logger];
            }
        }
        {
            QTemporaryDir dir;
            QProcess child;
            child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
            child.start(QCoreApplication::applicationFilePath(),
                        {QStringLiteral("--row"), QString::number(kPairedRow), QStringLiteral("--lines"),
                         QString::number(total), QStringLiteral("--dir"), dir.path()});
            const QList<QByteArray> f =
                child.waitForFinished(-1) ? child.readAllStandardOutput().trimmed().split(' ') : QList<QByteArray>();
            if (f.size() == 3 && f[0] == "paired") {
                pairedKvLog.push_back(f[1].toDouble());
                pairedFloor.push_back(f[2].toDouble());
                pairedRatio.push_back(f[1].toDouble() / f[2].toDouble());
            }
        }
        std::fprintf(stderr, "round %d of %d done\n", round + 1, rounds);
    }

    std::printf("\nbuild: %s; %ld lines per run; %d rounds, rows interleaved; median (min-max)\n",
                KVLOG_BENCH_BUILD, total, rounds);
    std::printf("%-32s %3s %27s %8s %8s %7s %7s %7s %6s %6s %6s %15s\n", "logger", "thr", "lines/s", "ns/line",
                "cpu ns", "p50 ns", "p99 ns", "in file", "B/line", "MiB", "peak", "grew MiB");
    const double mib = 1024.0 * 1024.0;
    for (int ti = 0; ti < 2; ++ti) {
        for (int logger = 0; logger < kLoggerCount; ++logger) {
            const std::vector<Result> &rs = results[ti][logger];
            if (rs.empty()) {
                std::printf("%-32s %3d   row not valid: every run failed\n", kLoggers[logger].name,
                            threadCounts[ti]);
                continue;
            }
            std::vector<double> rate, cost, cpu, p50, p99, kept, bytes, peak, grew;
            for (const Result &r : rs) {
                rate.push_back(r.linesPerSecond);
                cpu.push_back(r.cpuNs);
                cost.push_back(1e9 / r.linesPerSecond);
                p50.push_back(r.p50Ns);
                p99.push_back(r.p99Ns);
                kept.push_back(double(r.kept));
                bytes.push_back(double(r.bytes));
                peak.push_back(double(r.peakKiB) / 1024.0);
                grew.push_back(std::max<double>(0, double(r.peakKiB - r.startKiB)) / 1024.0);
            }
            const double keptMin = lowest(kept);
            const double perLine = keptMin > 0 ? median(bytes) / median(kept) : 0;
            std::printf("%-32s %3d %27s %8.0f %8.0f %7.0f %7.0f %7.0f %6.1f %6.1f %6.1f %15s\n",
                        kLoggers[logger].name, threadCounts[ti], spread(rate, "%.0f").c_str(), median(cost),
                        median(cpu), median(p50), median(p99), keptMin, perLine, median(bytes) / mib, median(peak),
                        spread(grew, "%.1f").c_str());
            std::string notes;
            if (failed[ti][logger])
                notes += std::to_string(failed[ti][logger]) + " run(s) failed and are left out; ";
            if (kLoggers[logger].writesFile && keptMin < double(total / threadCounts[ti] * threadCounts[ti]))
                notes += "not every line reached the file; ";
            if (kLoggers[logger].note)
                notes += kLoggers[logger].note;
            if (!notes.empty())
                std::printf("%38s- %s\n", "", notes.c_str());
        }
    }

    // Ratios taken round by round, so that both sides of one ratio ran close
    // together in time.
    std::printf("\nratios, median (min-max) over the rounds:\n");
    for (int ti = 0; ti < 2; ++ti) {
        std::vector<double> vsSpdlog;
        const auto &kv = results[ti][KvLogRow];
        const auto &sp = results[ti][SpdlogFairRow];
        for (size_t i = 0; i < std::min(kv.size(), sp.size()); ++i)
            vsSpdlog.push_back(kv[i].linesPerSecond / sp[i].linesPerSecond);
        std::printf("  %d thread(s): KvLog lines/s / spdlog (queue holds run) lines/s = %s\n",
                    threadCounts[ti], spread(vsSpdlog, "%.2f").c_str());
    }
    std::vector<double> vsFloor, cpuVsFloor;
    const auto &kv = results[0][KvLogRow];
    const auto &fl = results[0][FloorRow];
    for (size_t i = 0; i < std::min(kv.size(), fl.size()); ++i) {
        vsFloor.push_back(fl[i].linesPerSecond / kv[i].linesPerSecond);
        cpuVsFloor.push_back(kv[i].cpuNs / fl[i].cpuNs);
    }
    std::printf("  1 thread: KvLog cost per line / no-op qDebug() cost per line = %s (wall), %s (caller CPU)\n",
                spread(vsFloor, "%.2f").c_str(), spread(cpuVsFloor, "%.2f").c_str());

    std::printf("  1 thread, in turns on one thread: KvLog %s ns/line, no-op %s ns/line, ratio %s\n",
                spread(pairedKvLog, "%.0f").c_str(), spread(pairedFloor, "%.0f").c_str(),
                spread(pairedRatio, "%.2f").c_str());

    std::printf("\nlines/s: lines until all are in the file; ns/line: its inverse per run; cpu ns: CPU\n"
                "time of the calling threads per line (a writer thread's work not counted); p50/p99: one\n"
                "call as its caller waits for it (every %ld-th call timed); in file: fewest lines found\n"
                "in the file in any round; B/line: bytes written per line; MiB: the file; peak: the row's\n"
                "process at its highest, MiB (spdlog's queue is made before the first line); grew MiB:\n"
                "that peak above the process just before the first line. On a busy machine a\n"
                "logger's writer thread takes CPU from its own callers (the scheduler shares CPU out per\n"
                "session): wall figures then favour the no-op row, which has no writer.\n",
                kTimedEvery);
    return 0;
}
