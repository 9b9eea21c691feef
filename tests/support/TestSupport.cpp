#include "TestSupport.h"

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QHostAddress>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTimer>

#include <atomic>
#include <unistd.h>

namespace TestSupport {

namespace {

bool freeOn(const QHostAddress &addr, quint16 port)
{
    QTcpServer probe;
    return probe.listen(addr, port);
}

} // namespace

QString uniqueLoopbackAddress()
{
    static std::atomic<unsigned> counter{0};
    // 15 bits of the pid and 9 bits of the counter fill the 24 free bits of
    // 127.0.0.0/8; the pid part is never 0, so 127.0.0.x never comes out.
    const unsigned pidPart = (unsigned(::getpid()) % 32767u) + 1u;
    for (int attempt = 0; attempt < 512; ++attempt) {
        const unsigned n = (pidPart << 9) | (counter.fetch_add(1) & 511u);
        const unsigned a = (n >> 16) & 255u, b = (n >> 8) & 255u, c = n & 255u;
        if (c == 0 || c == 255)
            continue;
        const QString text = QStringLiteral("127.%1.%2.%3").arg(a).arg(b).arg(c);
        const QHostAddress addr(text);
        if (freeOn(addr, 0) && freeOn(addr, 1883) && freeOn(addr, 8081) && freeOn(addr, 9000)
            && (::geteuid() != 0 || freeOn(addr, 554)))
            return text;
    }
    qFatal("no free loopback address for pid %d", int(::getpid()));
    return {};
}

bool waitUntil(const std::function<bool()> &pred, int timeoutMs)
{
    if (pred())
        return true;
    QDeadlineTimer deadline(timeoutMs);
    QEventLoop loop;
    QTimer guard; // wakes the loop at the deadline at the latest
    guard.setSingleShot(true);
    guard.setTimerType(Qt::PreciseTimer);
    QObject::connect(&guard, &QTimer::timeout, &loop, &QEventLoop::quit);
    while (!pred()) {
        if (deadline.hasExpired())
            return pred();
        // A timer may fire a little early: re-arm it for what is left, or the
        // loop would wait for an event that never comes.
        if (!guard.isActive())
            guard.start(int(qMax<qint64>(1, deadline.remainingTime())));
        loop.processEvents(QEventLoop::WaitForMoreEvents | QEventLoop::AllEvents);
    }
    return true;
}

QString mosquittoPath()
{
    QString p = QStandardPaths::findExecutable(QStringLiteral("mosquitto"));
    if (p.isEmpty())
        p = QStandardPaths::findExecutable(QStringLiteral("mosquitto"),
                                           {QStringLiteral("/usr/sbin"), QStringLiteral("/usr/local/sbin")});
    return p;
}

} // namespace TestSupport
