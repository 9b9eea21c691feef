#pragma once

#include <QString>

// What the simulator prints: one line per event on stdout, flushed at once,
// so a script that runs it can follow the program's progress.
namespace SimEvents {
void say(const QString &what);
// "seen <what>": a request or message of the program that the check waits for.
void seen(const QString &what, const QString &detail = QString());
} // namespace SimEvents
