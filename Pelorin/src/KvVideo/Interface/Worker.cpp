/*
 * Takes a picture of a screen and saves it as a PNG with a unique name, then signals the path
 * along with the caller's integers. Both slots go through the same grab and differ only in the
 * request number that doRequest also returns. A failure is logged and becomes an empty path.
 */
#include "Worker.h"

#include "CaptureName.h"

#include <QDebug>
#include <QDir>
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <QStandardPaths>

#include <atomic>

namespace {

QScreen* applicationScreen()
{
    return QGuiApplication::primaryScreen();
}

// Atomic because the source can be replaced from one thread while a worker reads it in another.
std::atomic<Worker::ScreenSource> g_screenSource{&applicationScreen};

} // namespace

QString Worker::captureFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation)
        + QStringLiteral("/imageCache/screenCapture");
}

void Worker::setScreenSource(ScreenSource source)
{
    // A null source restores the default, so the pointer called in grab is never null.
    g_screenSource = source ? source : &applicationScreen;
}

QString Worker::grab(int type, int action)
{
    QScreen* screen = g_screenSource.load()();
    if (!screen) {
        qWarning() << "screen grab" << type << action << ": no primary screen";
        return QString();
    }
    // Window 0 means the whole screen, and -1 for width and height extends the picture to its
    // right and bottom edges.
    const QPixmap picture = screen->grabWindow(0, 0, 0, -1, -1);
    const QString folder = captureFolder();
    QDir().mkpath(folder);
    const QString path = CaptureName::uniqueBase(folder) + QStringLiteral(".png");
    if (picture.isNull() || !picture.save(path, "png")) {
        qWarning() << "screen grab" << type << action << ": could not write" << path;
        return QString();
    }
    return path;
}

void Worker::doWork(int type, int action)
{
    emit resultReady(type, action, grab(type, action));
}

void Worker::doRequest(int request, int type, int action)
{
    emit requestReady(request, type, action, grab(type, action));
}
