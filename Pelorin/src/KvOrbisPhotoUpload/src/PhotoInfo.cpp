/*
 * Derives the name from the path alone: "/a/b.c.jpg" gives "/a/b_p.jpg".
 */
#include "PhotoInfo.h"

#include <QFileInfo>

QString PhotoInfo::thumbnailPath(const QString &photoPath)
{
    const QFileInfo info(photoPath);
    return info.path() + QLatin1Char('/') + info.baseName() + QStringLiteral("_p.") + info.suffix();
}
