#pragma once

#include <QList>
#include <QString>

#include <memory>

class QProcess;

// Many student tablets for the benchmarks, in child processes (bench_tablets,
// a few hundred tablets each on one poll() loop), so none of their work runs
// on the thread under test. Tablet i is the student prefix + i. The children
// are steered by lines on their standard input and answer only when asked,
// so nothing arrives from them while a benchmark measures.
class TabletSwarm
{
public:
    TabletSwarm();
    ~TabletSwarm(); // ends the children

    // Starts count tablets, perProcess in each child, and waits until every
    // one is connected to the broker.
    bool start(const QString &host, quint16 port, const QString &prefix, int count, int perProcess,
               QString *why);
    int count() const { return m_count; }

    // Tablets 0 .. total-1 each publish one envelope, tablet i at
    // startNs + i * windowNs / total (CLOCK_MONOTONIC, see monotonicNs()).
    // "%id" in topic and data (compact JSON, no blanks) becomes the student id.
    void fire(qint64 startNs, qint64 windowNs, int total, int qos, const QString &topic, const QString &type,
              const QString &action, const QString &data);
    // Blocks until every publish of the last fire left (QoS 0) or was
    // confirmed by the broker; *lastNs is when the last one was handed to
    // its socket.
    bool waitSent(int timeoutMs, int *sent, qint64 *lastNs, QString *why);
    void stop();

    static qint64 monotonicNs();
    static qint64 realtimeNs();

private:
    void send(const QByteArray &line);

    QList<QProcess *> m_children;
    int m_count = 0;
};
