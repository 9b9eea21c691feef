#pragma once

#include <QList>
#include <QMap>
#include <QObject>
#include <QStringList>

#include <functional>

#include "ActivityRecorder.h"
#include "BarrageInfo.h"

class ClassSession;
class MqttMsgProtocol;
class MqttSession;
class ThreadController;
class UserSession;

// The bullet comments of a lesson: started and ended by the teacher (tool
// 10) or the teacher's tablet, the students' comments put into lanes of the
// overlay, one flying in per lane until it is wholly on screen, and the run
// recorded on the classroom server with a closing screenshot. GUI thread.
class BarrageControl : public QObject
{
    Q_OBJECT
public:
    // Activity code of the classroom server.
    static constexpr int Code = 3;
    // Comments waiting for one lane; more are dropped.
    static constexpr int MaxWaiting = 50;

    static BarrageControl* instance();

    void start(bool publish);
    void stop(bool publish);
    bool running = false;

    // Highest lane index for a work area of this height.
    static int laneCountFor(int availableHeight);
    // The draw of a lane from 0 to laneCount; tests put their own here.
    static std::function<int(int laneCount)> laneDraw;
    // The size of a comment's text from its "fontsize" value.
    static int fontSizeOf(const QVariant& value);

    int laneCount() const { return m_laneCount; }
    QStringList senders() const { return m_senders; }
    int waitingIn(int lane) const { return m_waiting.value(lane).size(); }
    bool recordsPending() const { return !m_grabsAsked.isEmpty() || m_recorder->isBusy(); }
    ActivityRecorder* recorder() const { return m_recorder; }

signals:
    void stateChange(bool running);
    void stopBarrage();

private:
    BarrageControl();
    ~BarrageControl() override;

    void onMqttMessage(const QString &topic, const MqttMsgProtocol &msg, const QString &payload);
    void onComment(const MqttMsgProtocol& msg);
    void pickItemStyle(const BarrageInfo& info);
    void feedScreen(int lane);
    void publish(const QString& action);
    void onGrabbed(int type, int action, const QString& path);
    QString topic() const;

    MqttSession* m_mqtt;
    ClassSession* m_classSession;
    UserSession* m_userSession;
    ThreadController* m_controller;
    ActivityRecorder* m_recorder;
    QStringList m_senders;
    int m_laneCount = 0;
    QMap<int, QList<BarrageInfo>> m_waiting;
    QMap<int, bool> m_laneBusy;
    // This run's record; null for a run the teacher's tablet started.
    ActivityRecorder::ActivityPtr m_activity;
    QList<ActivityRecorder::ActivityPtr> m_grabsAsked;
};
