#include "FontHelper.h"

#include <QFont>

QString FontHelper::cjkFamily()
{
    return QStringLiteral("Noto Sans CJK SC");
}

QStringList FontHelper::substitutedFamilies()
{
    return {QStringLiteral("Microsoft YaHei"), QStringLiteral("微软雅黑"), QStringLiteral("PingFang SC"),
            // the toast's style sheet names the face by its PostScript name first
            QStringLiteral("PingFangSC-Regular")};
}

void FontHelper::installSubstitutes()
{
    const QString target = cjkFamily();
    for (const QString &family : substitutedFamilies()) {
        if (!QFont::substitutes(family).contains(target))
            QFont::insertSubstitution(family, target);
    }
}
