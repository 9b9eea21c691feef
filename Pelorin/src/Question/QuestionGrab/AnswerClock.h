#pragma once

#include <QString>

// "mm:ss" of a number of seconds; minutes are not limited ("125:00").
inline QString answerClockText(int seconds)
{
    return QStringLiteral("%1:%2").arg(seconds / 60, 2, 10, QLatin1Char('0')).arg(seconds % 60, 2, 10, QLatin1Char('0'));
}
