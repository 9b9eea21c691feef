#pragma once

#include "ShellStatus.h"

#include <QString>
#include <QStringList>

class QEventLoop;

// The locals of main that outlive a phase, for one pass of start-up.
struct PassState
{
    int status = ShellStatus::Login;
    // Set by the single-instance rules, used (and cleared) by the login window.
    bool commandLineLoginPending = false;
    int loginResult = 0;
    QString restartPath;
    QStringList arguments; // the command line without the program name
    // Shared by the login and class-list phases; the lesson runs the
    // application's own loop.
    QEventLoop *loop = nullptr;
};
