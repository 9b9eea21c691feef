#pragma once

#include <QObject>
#include <QString>

// Grabs the primary screen into a PNG under "imageCache/screenCapture" in
// the thread it lives in. The two integers belong to the caller and come back
// unchanged; a picture that could not be written comes back with an empty
// path. Without a primary screen nothing comes back.
class Worker : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    // AppLocalDataLocation/imageCache/screenCapture
    static QString captureFolder();

public slots:
    void doWork(int type, int action);

signals:
    void resultReady(int type, int action, QString result);
};
