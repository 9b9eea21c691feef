#ifndef CLASSSESSION_H
#define CLASSSESSION_H

#include <functional>

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include "ClassInfo.h"

class MqttMsgProtocol;
class MqttSession;
class UserSession;

// The owner of a lesson: fetches the teacher's classes and their students,
// creates the lesson with the classroom service, connects the broker with the
// lesson's will, subscribes and announces the lesson, ends it, and keeps the
// values that the tools of a lesson share.
class ClassSession : public QObject
{
    Q_OBJECT
public:
    // Running activities that exclude each other (bits of `activities`).
    enum Activity {
        Displaying = 0x01,
        Comparing = 0x02,
        MiracastPc = 0x04,
        MiracastStudent = 0x08,
        Broadcast = 0x10,
        Barrage = 0x20,
        DataDistribution = 0x40,
    };

    static ClassSession *instance();
    // The new-version dialog of the client update is made by the layer that
    // has it; install its factory before the first instance(). The object
    // gets every network change through its slot setNetworkConnectStatus(bool).
    static void setUpdateDialogFactory(std::function<QObject *()> factory);

    MqttSession *mqtt = nullptr;
    UserSession *userSession = nullptr;
    QList<ClassInfo> classList;
    QStringList chosenClassIds;
    QString courseGuid;
    int mode = 2;
    QString liveServerIp;
    QString mqttHost;
    int activities = 0;
    QString tipText;
    QString commentsDir;
    QString buildDate;
    QString buildTime;
    // Kept until the process ends; null without a factory.
    QObject *updateDialog = nullptr;

    void getClassList();
    void getClassDetails(const QString &classId);
    void feedBack(const QByteArray &body);
    void beginClass(const QString &host, const QStringList &classIds, int mode);
    // While the lesson's creation is still in flight the stop is remembered:
    // the lesson is never announced nor connected, classBegin does not come,
    // and with notify the finish goes out with the id of the creation answer,
    // whose answer brings classEnd(false); a failed creation only gives
    // classBegin(false).
    void closeClass(bool notify);

    QList<ClassInfo> selectedClasses() const;
    QStringList classIds() const;
    // Students of the chosen classes whose id equals the filter, or is one
    // of a JSON array of ids in it; all of them for an empty filter.
    int studentCount(const QString &filter) const;
    bool openActivity(int activity);

signals:
    void feedback(bool result);
    void classListRS(bool result);
    void classBegin(bool result);
    void classEnd(bool exception);
    void userConflict();

private slots:
    void lessonCreated(bool result, const QString &id, const QString &ip);
    void lessonFinished(bool result);
    void mqttStateChanged(int state);
    void mqttMessage(const QString &topic, const MqttMsgProtocol &msg, const QString &payload);
    void brokerLost();
    void networkChanged(bool connected);

private:
    explicit ClassSession(QObject *parent = nullptr);

    // What a gateway request got back.
    struct GatewayAnswer
    {
        bool transferOk = false; // no network error and a 2xx status
        bool json = false;       // the body parsed as a JSON object
        QJsonObject root;
        int code = 0;
    };
    void gatewayPost(const QString &path, const QByteArray &body, const char *operation,
                     std::function<void(const GatewayAnswer &)> handler);

    QString classroomTopic() const;
    QString mutexTopic() const;
    QString classroomData(int error) const;
    void publishEnd();
    QByteArray finishForm() const;
    void accountConflict();
    void endLesson(bool exception);

    // A lesson has been created and its end not yet announced by classEnd.
    bool lessonRunning = false;
    bool creationPending = false;
    // closeClass came while the creation was in flight, and whether it
    // asked for the end to be announced.
    bool stopPending = false;
    bool stopNotify = false;
    // Finish posts whose answer announces an end, and how many of them
    // belong to lessons that are already over.
    int finishInFlight = 0;
    int staleFinishes = 0;
    // The account conflict of this lesson has been acted on.
    bool conflictHandled = false;
};

#endif // CLASSSESSION_H
