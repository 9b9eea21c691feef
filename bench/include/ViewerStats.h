#pragma once

// What the viewer benchmarks measure alike: a percentile of latencies and
// the CPU seconds a process has used so far.
#include <QByteArray>
#include <QList>
#include <QString>

#include <algorithm>
#include <cstdio>
#include <vector>

#include <unistd.h>

namespace ViewerStats {

inline double percentile(std::vector<double> v, double p)
{
    if (v.empty())
        return -1;
    const size_t k = std::min(v.size() - 1, size_t(p * double(v.size())));
    std::nth_element(v.begin(), v.begin() + long(k), v.end());
    return v[k];
}

// User and system time of a process from /proc/<pid>/stat; 0 when gone.
inline double cpuSecondsOf(long long pid)
{
    FILE* f = std::fopen(QString("/proc/%1/stat").arg(pid).toLatin1().constData(), "r");
    if (!f)
        return 0;
    char buf[2048] = {};
    const size_t n = std::fread(buf, 1, sizeof buf - 1, f);
    std::fclose(f);
    const QByteArray all(buf, int(n));
    const QList<QByteArray> fields = all.mid(all.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13)
        return 0;
    return double(fields[11].toLongLong() + fields[12].toLongLong()) / double(sysconf(_SC_CLK_TCK));
}

}  // namespace ViewerStats
