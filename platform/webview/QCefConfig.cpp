/*
 * Collects Chromium switches in the order they are added and renders them as flags; leading dashes
 * are stripped on entry and put back on output, so "--x" and "x" give the same flag.
 */
#include "QCefConfig.h"

#include <QStringList>

namespace {
QString withoutDashes(QString name)
{
    while (name.startsWith(QLatin1Char('-')))
        name.remove(0, 1);
    return name.trimmed();
}
} // namespace

void QCefConfig::addCommandLineSwitch(const QString &name)
{
    const QString n = withoutDashes(name);
    // A name of nothing but dashes is dropped.
    if (!n.isEmpty())
        m_switches.append({ n, QString() });
}

void QCefConfig::addCommandLineSwitchWithValue(const QString &name, const QString &value)
{
    const QString n = withoutDashes(name);
    if (!n.isEmpty())
        m_switches.append({ n, value });
}

QStringList QCefConfig::chromiumFlags() const
{
    QStringList flags;
    for (const auto &s : m_switches)
        flags << (s.second.isEmpty() ? QStringLiteral("--") + s.first
                                     : QStringLiteral("--%1=%2").arg(s.first, s.second));
    return flags;
}
