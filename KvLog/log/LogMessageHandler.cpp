#include "LogMessageHandler.h"

#include "LogFileObject.h"
#include "QLogControlPrivate.h"

#include <cstdio>

namespace {

inline void appendDigits(QString &out, int value, int width)
{
    QChar buf[8];
    for (int i = width - 1; i >= 0; --i) {
        buf[i] = QChar(u'0' + value % 10);
        value /= 10;
    }
    out.append(buf, width);
}

// "yyyy-MM-dd hh:mm:ss-zzz", written by hand: this runs for every message.
void appendTime(QString &out, const QDateTime &now)
{
    const QDate date = now.date();
    const QTime time = now.time();
    appendDigits(out, date.year(), 4);
    out.append(QLatin1Char('-'));
    appendDigits(out, date.month(), 2);
    out.append(QLatin1Char('-'));
    appendDigits(out, date.day(), 2);
    out.append(QLatin1Char(' '));
    appendDigits(out, time.hour(), 2);
    out.append(QLatin1Char(':'));
    appendDigits(out, time.minute(), 2);
    out.append(QLatin1Char(':'));
    appendDigits(out, time.second(), 2);
    out.append(QLatin1Char('-'));
    appendDigits(out, time.msec(), 3);
}

QLatin1String levelTag(QtMsgType type)
{
    switch (type) {
    case QtDebugMsg: return QLatin1String("[Debug]");
    case QtWarningMsg: return QLatin1String("[Warning]");
    case QtCriticalMsg: return QLatin1String("[Critical]");
    case QtFatalMsg: return QLatin1String("[Fatal]");
    default: return QLatin1String("");
    }
}

void debuggerOutput(const QString &line)
{
    // The platform's debugger output is standard error.
    const QByteArray bytes = line.toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stderr);
    std::fflush(stderr);
}

bool isFiltered(QtMsgType type, const QString &msg)
{
    return (type == QtWarningMsg && msg.contains(QLatin1String("libpng")))
           || msg.contains(QLatin1String("QPainter::setRenderHint"));
}

// The local time of "now", converting to local time only once per second and
// thread: the conversion looks at the time zone and dominates a message's cost.
QString currentStamp()
{
    thread_local qint64 cachedSecond = -1;
    thread_local QString cachedPrefix;
    const qint64 ms = QDateTime::currentMSecsSinceEpoch();
    const qint64 second = ms >= 0 ? ms / 1000 : (ms - 999) / 1000;
    if (second != cachedSecond) {
        QString prefix;
        prefix.reserve(24);
        appendTime(prefix, QDateTime::fromMSecsSinceEpoch(second * 1000));
        prefix.chop(3); // the milliseconds are added per message
        cachedPrefix = prefix;
        cachedSecond = second;
    }
    QString stamp;
    stamp.reserve(24);
    stamp.append(cachedPrefix);
    appendDigits(stamp, int(ms - second * 1000), 3);
    return stamp;
}

QString buildLine(QtMsgType type, const QMessageLogContext &context, const QString &msg,
                  const QString &stamp)
{
    const QLatin1String tag = levelTag(type);
    const QString file = context.file ? QString::fromUtf8(context.file) : QString();
    const QString function = context.function ? QString::fromUtf8(context.function) : QString();

    QString line;
    line.reserve(tag.size() + stamp.size() + file.size() + function.size() + msg.size() + 24);
    line.append(tag);
    line.append(QLatin1Char('['));
    line.append(stamp);
    line.append(QLatin1String("]["));
    line.append(file);
    line.append(QLatin1String("]["));
    line.append(QString::number(context.line));
    line.append(QLatin1String("]["));
    line.append(function);
    line.append(QLatin1Char(']'));
    line.append(msg);
    line.append(QLatin1String("\r\n"));
    return line;
}

} // namespace

QString formatLogLine(QtMsgType type, const QMessageLogContext &context, const QString &msg,
                      const QDateTime &now)
{
    if (isFiltered(type, msg))
        return QString();
    QString stamp;
    appendTime(stamp, now);
    return buildLine(type, context, msg, stamp);
}

namespace {
// Counts the handler as active for as long as it uses the private part.
struct ActiveHandler
{
    ActiveHandler() { QLog::g_logHandlersActive.fetch_add(1); }
    ~ActiveHandler() { QLog::g_logHandlersActive.fetch_sub(1); }
};

// The private part once installLog has finished, else null.
QLog::QLogControlPrivate *installedPrivate()
{
    QLog::QLogControlPrivate *d = QLog::g_logPrivate.load();
    return d && QLog::g_logInstalled.load(std::memory_order_acquire) ? d : nullptr;
}
} // namespace

void logMessageHandler(QtMsgType type, const QMessageLogContext &context, const QString &msg)
{
    const ActiveHandler active;
    QLog::QLogControlPrivate *d = installedPrivate();
    if (!d)
        return;

    if (isFiltered(type, msg))
        return;
    const QString line = buildLine(type, context, msg, currentStamp());

    if (d->showLog.load(std::memory_order_relaxed))
        debuggerOutput(line);
    d->logFile->append(line);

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
