#pragma once

#include "SessionUser.h"

#include <QString>
#include <QStringList>

// Starts a program as a session's user: in a new session of its own
// (setsid), with the user's groups and ids (a later setuid(0) fails), in the
// given folder, with no descriptor of ours but /dev/null on 0, 1 and 2, and
// with only HOME, USER, LOGNAME, SHELL, PATH, LANG and the session's
// DISPLAY, XDG_RUNTIME_DIR and DBUS_SESSION_BUS_ADDRESS in its environment.
// Everything the child needs is prepared before fork; after it the child
// only drops its rights and calls execve.
class UserProcess
{
public:
    // The environment the program gets, as "NAME=value" lines.
    static QStringList cleanEnvironment(const SessionUser &user);

    // Starts the program and returns its pid (also its process group), or -1
    // with the reason in error. The caller reaps it (wait).
    static qint64 start(const SessionUser &user, const QString &program, const QStringList &arguments,
                        const QString &workingDir, QString *error = nullptr);
    // Starts it so that nobody needs to reap it (a helper in between ends
    // at once); true when execve succeeded.
    static bool startDetached(const SessionUser &user, const QString &program, const QStringList &arguments,
                              const QString &workingDir, QString *error = nullptr);

    // Waits up to timeoutMs (-1: for ever) for a child of start(); true with
    // its exit code (-1 for a signal) when it ended.
    static bool waitForExit(qint64 pid, int timeoutMs, int *exitCode);
    // Ends the child's whole process group (SIGKILL) and reaps it.
    static void killGroup(qint64 pid);
};
