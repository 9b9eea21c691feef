#pragma once

#include <QStringList>

// What a start does about an instance of the program that may already run:
// decided from whether one runs, the command-line arguments (without the
// program name) and the last entry of login.ini.
class SingleInstanceRule
{
public:
    enum Action {
        NormalStart, // nobody else runs, no arguments
        TakeOver,    // end the other instances, log in with the arguments
        Ask,         // another account: ask whether to log in anew
        Leave,       // leave the running instance alone: this start returns 0
    };

    static Action decide(bool otherRunning, const QStringList &arguments, const QStringList &loginEntry);
    // The words of a login.ini entry without the empty ones.
    static QStringList entryWords(const QStringList &raw);
};
