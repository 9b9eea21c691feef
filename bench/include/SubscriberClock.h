#pragma once

// mosquitto_sub as a benchmark's peer, timed by its own clock: it prints the
// receive time of every message (-F '%U', Unix time in nanoseconds) into a
// file, line-buffered, so nothing of it is read through the benchmark's event
// loop while a round runs. Read the file after the round.
#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

#include <algorithm>
#include <functional>

#include "TestSupport.h"

class SubscriberClock
{
public:
    static constexpr const char *kMarkerTopic = "bench/marker";

    // Subscribes to filter at qos (the program's own QoS for it) and waits
    // until a marker published through publishMarker() came back. With
    // withPayload the lines hold the payload too (to tell messages apart).
    bool start(const QString &host, const QString &filter, int qos, bool withPayload,
               const std::function<void()> &publishMarker)
    {
        m_path = m_dir.filePath(QStringLiteral("sub.txt"));
        m_proc.setStandardOutputFile(m_path);
        m_proc.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_proc.start(QStringLiteral("stdbuf"),
                     {"-oL", "mosquitto_sub", "-h", host, "-p", "1883", "-q", QString::number(qos), "-t", filter,
                      "-t", QString::fromLatin1(kMarkerTopic), "-F", withPayload ? "%U %t %p" : "%U %t"});
        if (!m_proc.waitForStarted(5000))
            return false;
        return TestSupport::waitUntil([&] {
            publishMarker();
            TestSupport::waitUntil([] { return false; }, 50);
            return readAll().contains(kMarkerTopic);
        }, 20000);
    }

    // Where the next round's lines begin.
    void mark() { m_mark = readAll().size(); }

    // The receive time (Unix ns) of the count-th line since mark() whose
    // text holds needle; waits up to timeoutMs for it. -1 when it never came.
    qint64 timeOfNth(int count, const QByteArray &needle, int timeoutMs)
    {
        qint64 at = -1;
        TestSupport::waitUntil([&] {
            const QList<QByteArray> lines = readAll().mid(m_mark).split('\n');
            int seen = 0;
            qint64 last = -1;
            for (const QByteArray &line : lines) {
                if (!line.contains(needle) || line.contains(kMarkerTopic))
                    continue;
                const int blank = line.indexOf(' ');
                const QList<QByteArray> secs = line.left(blank).split('.');
                if (secs.size() != 2)
                    continue;
                last = std::max(last, secs[0].toLongLong() * 1000000000 + secs[1].leftJustified(9, '0').toLongLong());
                if (++seen == count) {
                    at = last;
                    return true;
                }
            }
            return false;
        }, timeoutMs);
        return at;
    }

    void stop()
    {
        if (m_proc.state() != QProcess::NotRunning) {
            m_proc.kill();
            m_proc.waitForFinished(2000);
        }
    }
    ~SubscriberClock() { stop(); }

private:
    QByteArray readAll() const
    {
        QFile f(m_path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    QTemporaryDir m_dir;
    QString m_path;
    QProcess m_proc;
    int m_mark = 0;
};
