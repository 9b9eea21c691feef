#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include "ActivityRecorder.h"
#include "KvDisplayingWidget.h"
#include "KvVideoComparator.h"
#include "MiracastWidget.h"

class ClassSession;
class MqttMsgProtocol;
class MqttSession;
class ThreadController;
class UserSession;

// The students' screens of a lesson: a tablet's screen in the display window
// or over the whole screen, up to four compared side by side, and the
// monitoring and tablet-broadcast states the tablets report. Each activity is
// recorded with pictures of the teacher's screen. GUI thread only.
class VideoSession : public QObject
{
    Q_OBJECT
public:
    // Activity codes of the classroom server.
    enum Code { CompareCode = 4, DisplayCode = 5, ShareCode = 8 };
    // What a screen picture is for.
    enum Grab { GrabStart = 0, GrabEnd = 1, GrabDuring = 2 };

    static VideoSession* instance();

    void startCompare(bool notify);
    void endCompare(bool notify);
    void endDisplay(bool notify);
    void endShare(bool notify);
    void endMonitor();
    void endPadBroadcast();
    void closeAll();

    void httpBeginAction(int action, const QString& path);
    void httpEndAction(int action, const QString& path);
    void httpScreenShot(int action, const QString& path);
    void addCompareStudent(const QString& studentId);

    bool isComparing() const { return m_comparing; }
    bool isDisplaying() const { return m_displaying; }
    bool isSharing() const { return m_sharing; }
    bool isMonitoring() const { return m_monitoring; }
    bool isPadBroadcasting() const { return m_padBroadcasting; }
    KvDisplayingWidget* displayWindow() const { return m_display; }
    KvVideoComparator* compareWindow() const { return m_compare; }
    MiracastWidget* shareWindow() const { return m_share; }

    // Pictures asked for and records on their way (for the end of a lesson and tests).
    bool recordsPending() const { return !m_grabsAsked.isEmpty() || m_recorder->isBusy(); }
    ActivityRecorder* recorder() const { return m_recorder; }

    // The activity name sent to the server for a code; empty for others.
    static QString activityName(int code);

signals:
    void stateChange(bool compare);

private:
    VideoSession();
    ~VideoSession() override;

    void onMessage(const QString &topic, const MqttMsgProtocol &msg, const QString &payload);
    void onScreenMessage(const MqttMsgProtocol& msg, const QString& payload);
    void onShowhowMessage(const MqttMsgProtocol& msg);
    void onPadStatus(const MqttMsgProtocol& msg);
    void onPadBroadcast(const MqttMsgProtocol& msg);
    // The "url" of a message when it is an rtsp:// address; logged otherwise.
    static QString streamUrl(const MqttMsgProtocol& msg, const QString& payload);

    void startDisplay(const QString& url);
    void startShare(const QString& url);
    void compareSelected(const QStringList& ids);
    void followTabletCompare(const MqttMsgProtocol& msg);
    void closeDisplayWindow();
    void closeCompareWindow();
    void closeShareWindow();

    // Asks for a picture of the running activity (the start picture at most once).
    void requestGrab(int type, const ActivityRecorder::ActivityPtr& activity);
    void requestStartLater(const ActivityRecorder::ActivityPtr& activity, int ms);
    void requestDuringLater(const ActivityRecorder::ActivityPtr& activity, int ms);
    // The start picture now if its timer has not fired yet, then the end picture.
    void requestEnd(ActivityRecorder::ActivityPtr& activity);
    void onGrabbed(int type, int action, const QString& path);
    void record(int type, const ActivityRecorder::ActivityPtr& activity, const QString& path);

    void publish(const QString& topic, const QString& type, const QString& action, const QJsonObject& data,
                 bool retain);
    QString uid() const;
    QJsonObject lessonData() const;

    MqttSession* m_mqtt;
    UserSession* m_userSession;
    ClassSession* m_classSession;
    ThreadController* m_grabber;
    ActivityRecorder* m_recorder;
    // The activity each asked picture belongs to, in asking order.
    QList<ActivityRecorder::ActivityPtr> m_grabsAsked;
    ActivityRecorder::ActivityPtr m_displayActivity;
    ActivityRecorder::ActivityPtr m_compareActivity;
    ActivityRecorder::ActivityPtr m_shareActivity;

    QPointer<KvDisplayingWidget> m_display;
    QPointer<KvVideoComparator> m_compare;
    QPointer<MiracastWidget> m_share;

    bool m_comparing = false;
    bool m_displaying = false;
    bool m_sharing = false;
    bool m_monitoring = false;
    bool m_padBroadcasting = false;
};
