#pragma once

#include <QObject>
#include <QPointer>
#include <QStringList>

class MqttMsgProtocol;
class ClassSession;
#include "KvRandomWidget.h"
class MiracastWidget;
class MqttSession;
class UserSession;

// The random pick of a lesson: the teacher's own pick in its window, the
// "pcselect" announcements, the record of each draw, and the mirror of a
// pick that a tablet runs itself. GUI thread only.
class RandomSession : public QObject
{
    Q_OBJECT
public:
    static RandomSession* instance();

    bool isRunning() const { return m_running; }
    void startRandom();
    void endRandom();
    void closeRandom();
    void sendResult(const QStringList& ids);
    void onMqttMessage(const QString &topic, const MqttMsgProtocol &msg, const QString &payload);

    KvRandomWidget* window() const { return m_window; }
    MiracastWidget* mirror() const { return m_mirror; }

signals:
    void randomChanged(bool random);

private:
    RandomSession();
    ~RandomSession() override;
    void publishSelect(const QString& action);

    UserSession* m_userSession;
    MqttSession* m_mqtt;
    ClassSession* m_classSession;
    QPointer<KvRandomWidget> m_window;
    MiracastWidget* m_mirror = nullptr;
    bool m_running = false;
    // Bit 4 of the running activities is ours to clear only when the mirror set it.
    bool m_mirrorOwnsBit = false;
};
