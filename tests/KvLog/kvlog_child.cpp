// A program that installs the log library and then does one thing the tests
// need to watch from outside: log from many threads, exit, log a fatal
// message, or crash in one of several ways.
#include "QLogControl.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QString>

#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

namespace {

// Written by the dump callback: the dump's path, so the test can match it.
void writeMarker(const QString &dumpPath, void *context)
{
    const char *marker = static_cast<const char *>(context);
    QFile file(QString::fromLocal8Bit(marker));
    if (file.open(QIODevice::WriteOnly))
        file.write(dumpPath.toUtf8());
}

QByteArray g_marker;

void install(const QString &logDir)
{
    g_marker = qgetenv("KVLOG_MARKER");
    QLog::QLogControl::instance()->setShowLog(qgetenv("KVLOG_SHOW") == "1");
    QLog::QLogControl::instance()->installLog(logDir, g_marker.isEmpty() ? nullptr : writeMarker,
                                              g_marker.isEmpty() ? nullptr : g_marker.data());
}

__attribute__((noinline)) void crashNullInWorker()
{
    std::thread worker([] {
        volatile int *volatile nothing = nullptr;
        *nothing = 42;
    });
    worker.join();
}

struct Base
{
    Base() { callHook(); }
    virtual ~Base() = default;
    void callHook() { hook(); }
    virtual void hook() = 0;
};

struct Derived : Base
{
    void hook() override {}
};

volatile int g_depthLimit = 1 << 30; // never reached: the stack runs out first

__attribute__((noinline)) int recurse(int depth)
{
    volatile char pad[1024];
    pad[0] = char(depth);
    if (depth >= g_depthLimit)
        return pad[0];
    return recurse(depth + 1) + pad[0];
}

__attribute__((noinline)) int divide(int a, int b)
{
    return a / b;
}

int runCrash(const QByteArray &kind)
{
    qDebug("about to crash: %s", kind.constData());
    if (kind == "null-thread") {
        crashNullInWorker();
    } else if (kind == "abort") {
        std::abort();
    } else if (kind == "pure-virtual") {
        Derived d;
    } else if (kind == "overflow") {
        return recurse(0);
    } else if (kind == "fpe") {
        volatile int zero = 0;
        return divide(1, zero);
    }
    return 2;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 2)
        return 2;
    const QByteArray mode = argv[1];
    const QString logDir = QString::fromLocal8Bit(qgetenv("KVLOG_DIR"));

    if (mode == "nolog") {
        QLog::QLogControl::instance();
        return 0;
    }
    install(logDir);

    if (mode == "lines" && argc >= 4) {
        const int threads = std::atoi(argv[2]);
        const int count = std::atoi(argv[3]);
        std::vector<std::thread> workers;
        for (int t = 0; t < threads; ++t) {
            workers.emplace_back([t, count] {
                for (int i = 0; i < count; ++i)
                    qDebug("thread %d line %d", t, i);
            });
        }
        for (std::thread &w : workers)
            w.join();
        return 0;
    }
    if (mode == "messages") {
        qDebug("debug text");
        qInfo("info text");
        qWarning("warning text");
        qCritical("critical text");
        qWarning("libpng warning: iCCP: known incorrect sRGB profile");
        qDebug("libpng warning: iCCP: known incorrect sRGB profile");
        qWarning("QPainter::setRenderHint: Painter must be active");
        return 0;
    }
    if (mode == "exit") {
        qDebug("last line before exit");
        std::exit(3);
    }
    if (mode == "fatal") {
        qFatal("fatal line %d", 42);
    }
    if (mode == "crash" && argc >= 3) {
        // Leaves nowhere to write the dump.
        if (qEnvironmentVariableIsSet("KVLOG_REMOVE_CRASHES"))
            QDir(QCoreApplication::applicationDirPath() + QStringLiteral("/logs/crashes"))
                .removeRecursively();
        return runCrash(argv[2]);
    }
    return 2;
}
