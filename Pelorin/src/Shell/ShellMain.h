#pragma once

#include <QString>

class QSettings;

// main of Pelorin: prepares the process and runs the passes of the status
// loop. Returns 0 on the early single-instance exits; every other run ends
// in PassEnd (which does not return unless a test replaced it; then the
// final phase code is returned).
class ShellMain
{
public:
    static int run(int argc, char **argv);

    // The parts of start-up a test may look at.
    static QString styleSheetPath();      // ":/qss/src/resources/qss/skin.qss"
    static QString styleSheetFrom(const QByteArray &bytes); // up to the first zero byte, Latin-1
    // [Log] of KvConfig.ini: installs the log when enable is true, writes
    // enable=false when the group is missing. Returns the wanted log path
    // (empty when no log was installed).
    static QString setUpLog(QSettings &settings, const QString &appDir);
    // How many passes have reset login.ini in this process (0 or 1).
    static int loginResets();
};
