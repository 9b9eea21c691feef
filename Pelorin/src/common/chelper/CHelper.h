#pragma once

#include <QString>

// Process set-up around the application object: environment and display
// scale before it exists, the screen check right after. When checkDpi asks for
// a new pass the application object is destroyed and built again in the same
// process, so nothing that starts QtWebEngine may run before it has settled.
class CHelper
{
public:
    // Before the application object: bearer poll time-out, Qt's own high-DPI
    // scaling off, and QT_SCALE_FACTOR from the screen stored in setting.ini.
    static void initApp(const char *argv0);
    // Right after the application object: true when the stored screen values
    // were out of date and have been rewritten, so start-up must run again.
    // False when they agree, and also when setting.ini cannot be written (a
    // new pass would find the same difference again) or after too many passes.
    static bool checkDpi();
    // Path of the user's setting.ini, copied from the program's default when missing.
    static QString settingsPath(const QString &exePath);
    // The program's folder, or dir while no application object exists.
    static QString appDir(const QString &dir);

    // Scale factor for a stored physical screen height; storedRatio below 960 rows.
    static double scaleFactorFor(int rheight, double storedRatio);

    // Installs the Chinese translations of the program and of the shared
    // widgets into the running application; true when both loaded.
    static bool installTranslators();
    // Qt's own texts in Chinese (file dialog, standard buttons): the file
    // of Debian's qttranslations5-l10n in Qt's translations folder.
    static QString qtTranslationFile();

    // Most passes in a row that checkDpi asks for before it settles anyway.
    static constexpr int kMaxPasses = 4;
};
