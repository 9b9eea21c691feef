/*
 * Writes one already grabbed screenshot to a timestamped PNG on a worker thread. The GUI thread
 * grabs the image and passes it to the constructor; after start(), run() saves it and reports
 * result and path through sigCaptureFinished.
 */
#include "ScreenCaptureThread.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <QStandardPaths>

ScreenCaptureThread::ScreenCaptureThread(const QImage &screen, QObject *parent)
    : QThread(parent), m_screen(screen)
{
}

QImage ScreenCaptureThread::grabPrimaryScreen()
{
    QScreen *screen = QGuiApplication::primaryScreen();
    if (!screen)
        return QImage();
    return screen->grabWindow(0, 0, 0, -1, -1).toImage();
}

QString ScreenCaptureThread::imageFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)
           + QStringLiteral("/Temp/ActImage");
}

void ScreenCaptureThread::run()
{
    const QString folder = imageFolder();
    const QString path = folder + QLatin1Char('/')
                         + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMddhhmmsszz"))
                         + QStringLiteral(".png");
    // QImage::save does not create missing folders.
    QDir().mkpath(folder);
    QFile::remove(path);
    // A null grab counts as a failed save, and the signal still goes out.
    const bool saved = !m_screen.isNull() && m_screen.save(path);
    emit sigCaptureFinished(saved, path);
}
