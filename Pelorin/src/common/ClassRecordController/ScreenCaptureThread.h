#pragma once

#include <QImage>
#include <QString>
#include <QThread>

// Saves a screenshot as a PNG file under the activity image folder. The grab
// itself happens on the GUI thread (grabPrimaryScreen) because X11 grabs are
// not thread-safe; encoding and writing the file run here.
class ScreenCaptureThread : public QThread
{
    Q_OBJECT
public:
    explicit ScreenCaptureThread(const QImage &screen, QObject *parent = nullptr);

    // The whole primary screen; a null image when there is none. GUI thread.
    static QImage grabPrimaryScreen();
    // AppDataLocation/Temp/ActImage
    static QString imageFolder();

signals:
    void sigCaptureFinished(bool bOk, QString strFilePath);

protected:
    void run() override;

private:
    QImage m_screen;
};
