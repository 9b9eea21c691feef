#include "ClientVersion.h"

#include <QStringList>

bool isVersionNewer(const QString &a, const QString &b)
{
    const QStringList pa = a.split(QLatin1Char('.'));
    const QStringList pb = b.split(QLatin1Char('.'));
    if (pa.size() < 3 || pb.size() < 3)
        return false;
    for (int i = 0; i < 3; ++i) {
        const qlonglong x = pa.at(i).toLongLong(nullptr, 10);
        const qlonglong y = pb.at(i).toLongLong(nullptr, 10);
        if (x != y)
            return x > y;
    }
    return false;
}
