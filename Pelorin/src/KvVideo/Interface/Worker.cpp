#include "Worker.h"

#include "CaptureName.h"

#include <QDebug>
#include <QDir>
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <QStandardPaths>

QString Worker::captureFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation)
        + QStringLiteral("/imageCache/screenCapture");
}

void Worker::doWork(int type, int action)
{
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) {
        qWarning() << "screen grab" << type << action << ": no primary screen";
        return;
    }
    const QPixmap picture = screen->grabWindow(0, 0, 0, -1, -1);
    const QString folder = captureFolder();
    QDir().mkpath(folder);
    const QString path = CaptureName::uniqueBase(folder) + QStringLiteral(".png");
    if (picture.isNull() || !picture.save(path, "png")) {
        qWarning() << "screen grab" << type << action << ": could not write" << path;
        emit resultReady(type, action, QString());
        return;
    }
    emit resultReady(type, action, path);
}
