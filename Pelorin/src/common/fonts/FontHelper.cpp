#include "FontHelper.h"

#include <QFont>
#include <QGuiApplication>

QString FontHelper::cjkFamily()
{
    return QStringLiteral("Noto Sans CJK SC");
}

QStringList FontHelper::substitutedFamilies()
{
    return {QStringLiteral("Microsoft YaHei"), QStringLiteral("微软雅黑"), QStringLiteral("PingFang SC"),
            // the toast's style sheet names the face by its PostScript name first
            QStringLiteral("PingFangSC-Regular"),
            // the generic names style sheets and plain QFonts fall back on
            QStringLiteral("Sans Serif"), QStringLiteral("sans-serif")};
}

void FontHelper::installSubstitutes()
{
    const QString target = cjkFamily();
    for (const QString &family : substitutedFamilies()) {
        if (!QFont::substitutes(family).contains(target))
            QFont::insertSubstitution(family, target);
    }
}

void FontHelper::installApplicationFont()
{
    installSubstitutes();
    const QString target = cjkFamily();
    QFont font = QGuiApplication::font();
    const QString previous = font.family();
    if (previous != target && !QFont::substitutes(previous).contains(target))
        QFont::insertSubstitution(previous, target);
    font.setFamily(target);
    QGuiApplication::setFont(font);
}
