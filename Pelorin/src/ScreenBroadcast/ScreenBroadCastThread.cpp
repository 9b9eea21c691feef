/*
 * Brings the desktop-sharing library up, works out the push address and starts the push, then
 * reports the result by signal; a stop ends the push and releases the library. slotStart runs to
 * its end without going back to the event loop, so a stop queued meanwhile is handled after the
 * start's result was emitted. The lesson, the push address and the failure cause are read and
 * written under m_mutex, because other threads call their accessors, while the library calls are
 * made without it.
 */
#include "ScreenBroadCastThread.h"

#include <QDateTime>
#include <QDebug>
#include <QMutexLocker>
#include <QSettings>
#include <QTcpSocket>
#include <QThread>

#include "DesktopShareNet.h"
#include "IpMsgUdpHelper.h"
#include "ScreenShareLibrary.h"
#include "UrlConfig.h"

ScreenBroadCastThread::ScreenBroadCastThread(QObject *parent)
    : QObject(parent)
{
}

// slotStart copies the lesson only after the library's init, so a value set while init still runs
// already counts for that start.
void ScreenBroadCastThread::setLesson(const Lesson &lesson)
{
    QMutexLocker lock(&m_mutex);
    m_lesson = lesson;
}

QString ScreenBroadCastThread::pushUrl() const
{
    QMutexLocker lock(&m_mutex);
    return m_pushUrl;
}

// Blocks the calling thread for up to kProbeMs while the port is tried. Mode 2 or an empty local
// address skips the probe. With mode 1 and a local server that stays silent, the result is
// liveServerIp after about 1000 ms.
QString ScreenBroadCastThread::chooseHost(const Lesson &lesson)
{
    if ((lesson.mode == 0 || lesson.mode == 1) && !lesson.localServerAddress.isEmpty()) {
        QTcpSocket probe;
        probe.connectToHost(lesson.localServerAddress, IpMsgUdpHelper::kServerPort);
        if (probe.waitForConnected(kProbeMs))
            return lesson.localServerAddress;
        qInfo() << "local classroom server" << lesson.localServerAddress << "does not answer:"
                << probe.errorString();
    }
    return lesson.liveServerIp;
}

void ScreenBroadCastThread::slotStart()
{
    qInfo() << "screen broadcast driver thread" << QThread::currentThread();
    // Cleared first, so that after a successful start failureCause() does not still give the
    // reason of an earlier failure.
    setFailureCause(QString());
    QSettings settings(kvConfigFilePath(), QSettings::IniFormat);
    settings.setIniCodec("UTF-8");
    settings.beginGroup(QStringLiteral("Rtsp"));
    const int width = settings.value(QStringLiteral("width"), 1920).toInt();
    const int height = settings.value(QStringLiteral("height"), 1080).toInt();
    const int frame = settings.value(QStringLiteral("frame"), 25).toInt();
    const int bitrateKbps = settings.value(QStringLiteral("bitrate_kbps"), 2000).toInt();
    settings.endGroup();
    qInfo() << "开启屏幕广播:" << width << height << frame << bitrateKbps;

    MediaConfig config;
    // The setting counts in thousands, the library's field in units: the default 2000 becomes
    // 2000000.
    config.bitrate = bitrateKbps * 1000;
    config.framerate = frame;
    config.width = width;
    config.height = height;
    config.subBitrate = 1000000;
    config.subFramerate = 10;
    config.subWidth = 640;
    config.subHeight = 360;
    config.codec = "x264";
    config.monitor = 0;
    config.ffmpegPush = true;
    config.enableMic = false;
    config.enableSoundCard = false;
    config.enableSubStream = false;

    ScreenShareLibrary *library = ScreenShareLibrary::current();
    const int result = library->init(config);
    qInfo() << "开启屏幕广播:"
            << "DesktopShareNet::Init:" << result;
    if (result != 0) {
        // Whatever did start (a capture left running by a failed encoder or
        // sound start) is released here.
        library->destroy();
        setFailureCause(QStringLiteral("DesktopShareNet::Init returned %1 %2")
                            .arg(result)
                            .arg(result == -3   ? QStringLiteral("(the encoder did not start)")
                                 : result == -1 ? QStringLiteral("(no monitor to capture)")
                                                : QStringLiteral("(the screen capture or the sound did not start)")));
        emit sigStartFinished(false, QString(),
                              result == -3 ? QStringLiteral("初始化编码器失败")
                                           : QStringLiteral("获取屏幕数据失败，请稍后重试"));
        return;
    }

    Lesson lesson;
    {
        // Copied in a short block so the probe in chooseHost runs without the mutex; held through
        // it, setLesson would make its caller wait up to a second.
        QMutexLocker lock(&m_mutex);
        lesson = m_lesson;
    }
    // The millisecond stamp gives a later start a path of its own: teacher 42 at 1700000000000
    // pushes to 42_1700000000000.sdp.
    const QString url = QStringLiteral("rtsp://%1:%2/%3_%4.%5")
                            .arg(chooseHost(lesson))
                            .arg(kRtspPort)
                            .arg(lesson.teacherId)
                            .arg(QDateTime::currentMSecsSinceEpoch())
                            .arg(QStringLiteral("sdp"));
    {
        // Stored before the push is tried, so pushUrl() also returns the address of a refused
        // start, and keeps it after a stop.
        QMutexLocker lock(&m_mutex);
        m_pushUrl = url;
    }
    qInfo() << "推流地址：" << url;

    LiveMediaConfig live;
    live.url = url.toUtf8().toStdString();
    live.suffix = "sdp";
    if (library->startLive(live)) {
        emit sigStartFinished(true, url, QString());
        return;
    }
    setFailureCause(QStringLiteral("DesktopShareNet::StartLive refused the push to %1 "
                                   "(the RTSP server refused it or did not answer)")
                        .arg(url));
    // The failure is emitted before the library is released, and sigStopFinished follows, so a
    // receiver gets two signals here. A failed init emits sigStartFinished alone.
    emit sigStartFinished(false, QString(), QStringLiteral("开启屏幕广播失败，请重试"));
    library->stopLive();
    library->destroy();
    emit sigStopFinished(true, QString());
}

void ScreenBroadCastThread::setFailureCause(const QString &cause)
{
    QMutexLocker lock(&m_mutex);
    m_failureCause = cause;
}

QString ScreenBroadCastThread::failureCause() const
{
    QMutexLocker lock(&m_mutex);
    return m_failureCause;
}

// Ends the push before destroying what feeds it. Neither call returns a result, so the stop is
// reported as successful each time.
void ScreenBroadCastThread::slotStop()
{
    ScreenShareLibrary *library = ScreenShareLibrary::current();
    library->stopLive();
    library->destroy();
    emit sigStopFinished(true, QString());
}
