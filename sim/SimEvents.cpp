/*
 * Builds a whole line, with the local time in front, and writes it in one call.
 */
#include "SimEvents.h"

#include <QTime>

#include <cstdio>

namespace SimEvents {

void say(const QString &what)
{
    const QByteArray line = QTime::currentTime().toString(QStringLiteral("hh:mm:ss")).toUtf8()
                            + " sim: " + what.toUtf8() + '\n';
    std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
    std::fflush(stdout);
}

void seen(const QString &what, const QString &detail)
{
    // Both texts go into one arg() call, so a "%1" inside what is not replaced by the detail.
    say(QStringLiteral("seen %1%2").arg(what, detail.isEmpty() ? QString() : QLatin1Char(' ') + detail));
}

} // namespace SimEvents
