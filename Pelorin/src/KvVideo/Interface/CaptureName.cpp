#include "CaptureName.h"

#include <QDateTime>

#include <atomic>

namespace CaptureName {

qint64 uniqueMillis()
{
    static std::atomic<qint64> last{0};
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    qint64 seen = last.load();
    qint64 next;
    do {
        next = now > seen ? now : seen + 1;
    } while (!last.compare_exchange_weak(seen, next));
    return next;
}

QString uniqueBase(const QString& folder)
{
    return folder + QLatin1Char('/') + QString::number(uniqueMillis());
}

} // namespace CaptureName
