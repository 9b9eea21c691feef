/*
 * Splits a range of tablets over child processes, steers them with text lines on their standard
 * input and reads their answers from standard output. A run goes start, fire, then waitSent, which
 * asks each child for its count. Reads and writes block on the child's pipe, so no event loop has
 * to run. A failed start ends the children it launched, while a failed waitSent leaves them in
 * place.
 */
#include "TabletSwarm.h"

#include <QDeadlineTimer>
#include <QProcess>
#include <QStringList>

#include <time.h>

#include <algorithm>

#ifndef BENCH_TABLETS_PATH
#error "BENCH_TABLETS_PATH names the bench_tablets program"
#endif

TabletSwarm::TabletSwarm() = default;

TabletSwarm::~TabletSwarm()
{
    stop();
}

qint64 TabletSwarm::monotonicNs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return qint64(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

qint64 TabletSwarm::realtimeNs()
{
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    return qint64(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// perProcess must be positive, or first would never advance. With count 500 and perProcess 200 the
// children get first 0, 200 and 400 with 200, 200 and 100 tablets.
bool TabletSwarm::start(const QString &host, quint16 port, const QString &prefix, int count, int perProcess,
                        QString *why)
{
    stop();
    for (int first = 0; first < count; first += perProcess) {
        auto *p = new QProcess;
        p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p->start(QStringLiteral(BENCH_TABLETS_PATH),
                 {host, QString::number(port), prefix, QString::number(first),
                  QString::number(std::min(perProcess, count - first))});
        m_children.append(p);
    }
    // Children connect in parallel; each says "ready" when all of its tablets are up.
    for (QProcess *p : qAsConst(m_children)) {
        // Each child gets its own 120 s, counted from when its turn comes, so the whole wait can
        // be longer.
        QDeadlineTimer deadline(120000);
        while (!p->canReadLine()) {
            if (deadline.hasExpired() || (!p->waitForReadyRead(int(deadline.remainingTime()))
                                          && p->state() != QProcess::Running)) {
                *why = QStringLiteral("a tablet process did not connect all its tablets within 120 s (%1)")
                           .arg(p->errorString());
                stop();
                return false;
            }
        }
        if (p->readLine().trimmed() != "ready") {
            *why = QStringLiteral("a tablet process did not report ready");
            stop();
            return false;
        }
    }
    m_count = count;
    return true;
}

void TabletSwarm::send(const QByteArray &line)
{
    for (QProcess *p : qAsConst(m_children)) {
        p->write(line);
        p->waitForBytesWritten(5000);
    }
}

void TabletSwarm::fire(qint64 startNs, qint64 windowNs, int total, int qos, const QString &topic,
                       const QString &type, const QString &action, const QString &data)
{
    // Every child gets the same line with the full total, not its share. The four strings go in
    // through one arg() call, so a %1 inside the data is not taken for a placeholder.
    send(QStringLiteral("fire %1 %2 %3 %4 %5 %6 %7 %8\n")
             .arg(startNs)
             .arg(windowNs)
             .arg(total)
             .arg(qos)
             .arg(topic, type, action, data)
             .toUtf8());
}

bool TabletSwarm::waitSent(int timeoutMs, int *sent, qint64 *lastNs, QString *why)
{
    send("report\n");
    *sent = 0;
    *lastNs = 0;
    // One deadline covers all children together, so a slow one leaves less time for the rest.
    QDeadlineTimer deadline(timeoutMs);
    for (QProcess *p : qAsConst(m_children)) {
        while (!p->canReadLine()) {
            if (deadline.hasExpired() || p->state() != QProcess::Running) {
                *why = QStringLiteral("a tablet process did not confirm its publishes within %1 ms").arg(timeoutMs);
                return false;
            }
            p->waitForReadyRead(int(std::max<qint64>(1, deadline.remainingTime())));
        }
        // An answer looks like "sent 200 5000000250"; counts are summed and the latest time is
        // kept.
        const QList<QByteArray> parts = p->readLine().trimmed().split(' ');
        if (parts.size() != 3 || parts[0] != "sent") {
            *why = QStringLiteral("a tablet process answered something else than its count");
            return false;
        }
        *sent += parts[1].toInt();
        *lastNs = std::max(*lastNs, parts[2].toLongLong());
    }
    return true;
}

void TabletSwarm::stop()
{
    for (QProcess *p : qAsConst(m_children)) {
        if (p->state() == QProcess::Running) {
            p->write("quit\n");
            // The child sees end of file after the quit line; one still running after 10 s is
            // killed.
            p->closeWriteChannel();
            if (!p->waitForFinished(10000)) {
                p->kill();
                p->waitForFinished(2000);
            }
        }
        delete p;
    }
    m_children.clear();
    m_count = 0;
}
