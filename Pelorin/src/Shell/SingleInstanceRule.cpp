/*
 * Turns three facts into one start-up action without side effects; the caller has to end
 * instances, ask or exit itself.
 */
#include "SingleInstanceRule.h"

SingleInstanceRule::Action SingleInstanceRule::decide(bool otherRunning, const QStringList &arguments,
                                                      const QStringList &loginEntry)
{
    const QStringList entry = entryWords(loginEntry);
    if (!otherRunning)
        return arguments.isEmpty() ? NormalStart : TakeOver;
    if (arguments.isEmpty())
        return Leave;
    if (entry.isEmpty())
        return TakeOver;
    // Only the first words are compared: arguments "b" against the raw entry "", "a", "0" compare
    // with "a" and give Ask.
    if (entry.first() != arguments.first())
        return Ask;
    // Same account: a lesson in progress (flag "1", or no flag) is left alone.
    if (entry.size() < 2 || entry.at(1) == QLatin1String("1"))
        return Leave;
    return TakeOver;
}

QStringList SingleInstanceRule::entryWords(const QStringList &raw)
{
    QStringList words;
    for (const QString &w : raw)
        if (!w.isEmpty())
            words.append(w);
    return words;
}
