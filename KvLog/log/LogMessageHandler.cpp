#include "LogMessageHandler.h"

#include "LogFileObject.h"
#include "LogLineFormat.h"
#include "QLogControlPrivate.h"

#include <cstdio>

namespace {

void debuggerOutput(const char *line, size_t length)
{
    // The platform's debugger output is standard error.
    std::fwrite(line, 1, length, stderr);
    std::fflush(stderr);
}

// Counts the handler as active for as long as it uses the private part.
struct ActiveHandler
{
    ActiveHandler() { QLog::g_logHandlersActive.enter(); }
    ~ActiveHandler() { QLog::g_logHandlersActive.leave(); }
};

// The private part once installLog has finished, else null.
QLog::QLogControlPrivate *installedPrivate()
{
    QLog::QLogControlPrivate *d = QLog::g_logPrivate.load();
    return d && QLog::g_logInstalled.load(std::memory_order_acquire) ? d : nullptr;
}

} // namespace

QString formatLogLine(QtMsgType type, const QMessageLogContext &context, const QString &msg,
                      const QDateTime &now)
{
    const LogLineFormat::Site site(context);
    QByteArray bytes(LogLineFormat::maxLineBytes(site, msg), Qt::Uninitialized);
    const char *end = LogLineFormat::putLine(bytes.data(), type, site, context.line, msg, &now);
    if (!end)
        return QString();
    return QString::fromUtf8(bytes.constData(), int(end - bytes.constData()));
}

void logMessageHandler(QtMsgType type, const QMessageLogContext &context, const QString &msg)
{
    const ActiveHandler active;
    QLog::QLogControlPrivate *d = installedPrivate();
    if (!d)
        return;

    const LogLineFormat::Site site(context);
    const bool show = d->showLog.load(std::memory_order_relaxed);
    // Formatted once, straight into the calling thread's chunk of the queue.
    d->logFile->queue().append(LogLineFormat::maxLineBytes(site, msg), [&](char *out) {
        char *end = LogLineFormat::putLine(out, type, site, context.line, msg);
        if (!end)
            return out; // never logged, nor shown
        if (show)
            debuggerOutput(out, size_t(end - out));
        return end;
    });

    // Qt aborts right after a fatal message: it must be on disk before that.
    if (type == QtFatalMsg)
        d->logFile->flush(2000);
}

bool flushLog(int timeoutMs)
{
    const ActiveHandler active;
    QLog::QLogControlPrivate *d = installedPrivate();
    if (!d)
        return false;
    return d->logFile->flush(timeoutMs);
}
