#pragma once

#include <QProcess>
#include <QStringList>

// One measured run of a program started through rss_launcher
// (bench/networkmanager): its success, wall time and peak resident memory.
struct Run {
    bool ok = false;
    double seconds = 0;
    double peakMb = 0;
};

inline Run launch(const QString &launcher, const QStringList &command, int timeoutMs = 300000)
{
    QProcess p;
    p.start(launcher, command);
    Run run;
    if (!p.waitForFinished(timeoutMs))
        return run;
    const QList<QByteArray> f = p.readAllStandardOutput().trimmed().split(' ');
    if (f.size() != 3)
        return run;
    run.ok = f.at(0).toInt() == 0;
    run.peakMb = f.at(1).toDouble() / 1024.0;
    run.seconds = f.at(2).toDouble();
    return run;
}
