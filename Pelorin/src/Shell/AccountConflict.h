#pragma once

#include <QString>

// Another machine logged in with this account: tell the teacher, then start
// the program anew and end this process at once.
class AccountConflict
{
public:
    static void handle(const QString &restartPath);
    // The question's text.
    static QString text();
};
