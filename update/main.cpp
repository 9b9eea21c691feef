// update: applies an update staged in config/update.ini beside it, or shows
// its dialog for one that is not downloaded yet. It needs root and gets it
// through pkexec.
#include "QtSingleApplication.h"
#include "UpdateDialog.h"
#include "UpdateLog.h"
#include "UpdateMain.h"

#include <QDebug>
#include <QDir>
#include <QLibraryInfo>
#include <QMessageBox>
#include <QTranslator>

namespace {
// A second start (the one a finished download begins) waits this long for
// the first to end instead of giving up at once.
constexpr int kInstanceWaitMs = 10000;
}

int main(int argc, char *argv[])
{
    QtSingleApplication app(argc, argv, true);
    if (app.isRunning() && !app.claim(kInstanceWaitMs))
        return 0;

    const QString appDir = QCoreApplication::applicationDirPath();
    QDir::setCurrent(appDir);
    const QString plugins = QLibraryInfo::location(QLibraryInfo::PluginsPath);
    QCoreApplication::removeLibraryPath(plugins);
    QCoreApplication::addLibraryPath(plugins);
    // As root, plug-ins come only from Qt's own folder: one dropped into
    // the application folder would run as root.
    if (!isUserAdmin())
        QCoreApplication::addLibraryPath(appDir);

    QTranslator translator;
    if (translator.load(QStringLiteral(":/trans/update")))
        QCoreApplication::installTranslator(&translator);
    installUpdateLog(appDir);
    installUpdateTranslator();
    qInfo() << "start update";

    if (!isUserAdmin()) {
        if (UpdateMain::runApplicationAsAdmin(appDir + QStringLiteral("/update"), QString()))
            exit(0);
        QMessageBox::information(nullptr, QObject::tr("Information"),
                                 QObject::tr("Dear customers, the upgrade program needs administrator privileges to run"),
                                 QObject::tr("OK"));
        exit(0);
    }

    UpdateMain engine;
    engine.setUpdaterRole(true);
    engine.setConfigDir(appDir);
    if (engine.isMoveNeeded()) {
        engine.startUpdate();
    } else if (engine.isUpdateNeeded()) {
        UpdateDialog dialog;
        dialog.setUpdateInfo(engine.getUpdateInfo());
        dialog.exec();
    }
    return 0;
}
