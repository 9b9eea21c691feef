#pragma once

#include <QMutex>
#include <QObject>
#include <QString>

// The screen broadcast's driver: lives in a thread of its own and is the only
// caller of the desktop-sharing library, so the user interface never waits
// for the capture, the encoder or the network. Requests come and results go
// by queued signals.
class ScreenBroadCastThread : public QObject
{
    Q_OBJECT
public:
    // What the driver needs of the lesson, read on the GUI thread at each
    // start (the lesson and discovery sessions belong to it).
    struct Lesson
    {
        int mode = 2;                 // 0 offline, 1 local teaching, 2 cloud
        QString liveServerIp;         // the lesson's live server
        QString localServerAddress;   // the local classroom server found, or empty
        QString teacherId;
    };

    static constexpr quint16 kRtspPort = 554;
    // How long the local classroom server's broker port may take to answer.
    static constexpr int kProbeMs = 1000;

    explicit ScreenBroadCastThread(QObject *parent = nullptr);

    void setLesson(const Lesson &lesson);
    QString pushUrl() const;
    // Why the last start failed, for the log: the library's result code or
    // the refused push address.
    QString failureCause() const;

    // The RTSP host of a start: the local classroom server in modes 0 and 1
    // when its broker port answers, else the live server.
    static QString chooseHost(const Lesson &lesson);

signals:
    void sigStartFinished(bool bOk, QString strRtspAddress, QString strErrorMsg);
    void sigStopFinished(bool bOk, QString strErrorMsg);

public slots:
    void slotStart();
    void slotStop();

private:
    void setFailureCause(const QString &cause);
    mutable QMutex m_mutex;
    Lesson m_lesson;
    QString m_pushUrl;
    QString m_failureCause;
};
