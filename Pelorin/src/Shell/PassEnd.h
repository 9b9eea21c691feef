#pragma once

#include <QString>

#include <functional>

// How a pass of the program ends when it does not start over: restart the
// program (status 1005) and end the process at once, without destructors.
// One replaceable function, so a test can watch the end instead of dying.
class PassEnd
{
public:
    // status: the final phase code; restartPath: the program to start on
    // 1005; settle: process events for a second first (the account conflict
    // ends at once).
    using Function = std::function<void(int status, const QString &restartPath, bool settle)>;

    static void finish(int status, const QString &restartPath, bool settle = true);
    // Installs f (null: the hard exit) and returns the one it replaces.
    static Function install(Function f);

    // The program's own end: restart when asked, settle, flush the log, _exit(0).
    static void hardExit(int status, const QString &restartPath, bool settle);
};
