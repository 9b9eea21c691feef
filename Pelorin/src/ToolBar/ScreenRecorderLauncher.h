#pragma once

#include <QString>

// The outside screen-recording program. Its path is the setting
// [AppPaths] Tessalux of KvConfig.ini (where the program's installer
// registers it); it is started detached with the teacher's user name and login
// password, without the display scale that this program set for itself.
class ScreenRecorderLauncher
{
public:
    // The configured path; empty when there is none.
    static QString programPath();
    // False when no program is installed at the path or it did not start.
    // The arguments carry a password: they are never logged.
    static bool start(const QString &userName, const QString &password);
    static bool isInstalled();
};
