#include "CaptureName.h"

#include "PublicUtils.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>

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

QString lessonFolder(const QString& lessonId)
{
    QString name;
    for (const QChar c : lessonId) {
        const bool plain = (c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('A') && c <= QLatin1Char('Z'))
            || (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('-') || c == QLatin1Char('_');
        name += plain ? c : QLatin1Char('_');
    }
    if (name != lessonId || name.isEmpty() || name == QLatin1String("screenCapture")) {
        const QByteArray hash = QCryptographicHash::hash(lessonId.toUtf8(), QCryptographicHash::Sha1).toHex().left(12);
        name = name.left(64) + QLatin1Char('_') + QString::fromLatin1(hash);
    }
    return PublicUtils::imageCacheDir(name);
}

} // namespace CaptureName
