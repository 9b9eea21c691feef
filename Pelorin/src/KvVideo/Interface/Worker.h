#pragma once

#include <QObject>
#include <QString>

class QScreen;

// Grabs the primary screen into a PNG under "imageCache/screenCapture" in
// the thread it lives in. The integers belong to the caller and come back
// unchanged with the path. Every request gets its answer: a picture that
// could not be taken (no primary screen) or written comes back with an
// empty path.
class Worker : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    using ScreenSource = QScreen* (*)();

    // AppLocalDataLocation/imageCache/screenCapture
    static QString captureFolder();
    // Where the primary screen is taken from (QGuiApplication's by default);
    // a test takes the screens away with a source that has none.
    static void setScreenSource(ScreenSource source);

public slots:
    void doWork(int type, int action);
    void doRequest(int request, int type, int action);

signals:
    void resultReady(int type, int action, QString result);
    void requestReady(int request, int type, int action, QString result);

private:
    static QString grab(int type, int action);
};
