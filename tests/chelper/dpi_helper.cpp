// Runs the start-up passes as the program does: set-up, application object,
// screen check, and again while the check asks for it. Prints what it ended with.
#include "CHelper.h"

#include <QApplication>
#include <QTextStream>

int main(int argc, char **argv)
{
    int passes = 0;
    bool again = true;
    while (again && passes < 20) {
        ++passes;
        QCoreApplication::setOrganizationName(QStringLiteral("sorvano"));
        CHelper::initApp(argv[0]);
        QApplication app(argc, argv);
        again = CHelper::checkDpi();
        if (!again) {
            QTextStream(stdout) << "passes=" << passes << "\n"
                                << "factor=" << qgetenv("QT_SCALE_FACTOR") << "\n"
                                << "ratio=" << app.devicePixelRatio() << "\n"
                                << "settings=" << CHelper::settingsPath(QString()) << "\n";
        }
    }
    return again ? 1 : 0;
}
