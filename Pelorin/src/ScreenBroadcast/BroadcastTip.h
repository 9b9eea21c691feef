#pragma once

#include <QPointer>
#include <QString>
#include <QVariant>
#include <QWidget>

#include "ScreenBroadCastThread.h"

class AskDlg;
class QThread;

namespace Ui {
class BroadcastTip;
}

// The teacher's screen broadcast: starts and stops the driver that pushes the
// desktop over RTSP, announces the stream to the tablets (retained, so late
// joiners find it), records the broadcast as a class activity, and is itself
// the small "broadcasting" badge at the top of the screen. GUI thread.
class BroadcastTip : public QWidget
{
    Q_OBJECT
public:
    explicit BroadcastTip(QWidget *parent = nullptr);
    // Waits for a start or stop in flight, stops the library and ends the
    // driver's thread.
    ~BroadcastTip() override;

    void showTip(bool show);
    void startScreenBroadcast();
    void stopScreenBroadcast(const bool &ask);

    // A broadcast is starting or running (a stop then has something to do).
    bool isActive() const { return m_starting || m_on; }
    bool isBusy() const { return m_busy; }
    QString streamAddress() const { return m_address; }

    // The settings group the driver reads, written with its defaults when
    // the file has none.
    static void writeDefaultSettings();

signals:
    void sigStateChanged(bool bStart);
    void sigStartPublish();
    void sigStopPublish();

public slots:
    void slotPublishStart(bool bOk, QString strRtspAddress, QString strErrorMsg);
    void slotPublistStop(bool bOk, QString strErrorMsg);
    void slotActivityStart(bool bOk, QString strActivityId, QVariant userInfo);
    void slotActivityStop(bool bOk, QString strActivityId, QVariant userInfo);

private:
    void createDriver();
    ScreenBroadCastThread::Lesson currentLesson() const;
    void publish(const QString &action, const QString &url);
    // Has the driver stop the library, then ends its thread and waits for it.
    void stopDriver();

    Ui::BroadcastTip *ui;
    bool m_busy = false;
    // The start result has not come back yet.
    bool m_starting = false;
    // Announced and running.
    bool m_on = false;
    // A stop came while the start was in flight: carried out on its result.
    bool m_stopPending = false;
    // Counts the stops carried out, so the confirmation's caller sees one
    // that ran while it waited.
    int m_stops = 0;
    QPointer<AskDlg> m_askDlg;
    QString m_activityId;
    // The activity this broadcast stopped last: only its result clears busy.
    QString m_stoppedActivityId;
    QString m_address;
    QThread *m_thread = nullptr;
    ScreenBroadCastThread *m_driver = nullptr;
};
