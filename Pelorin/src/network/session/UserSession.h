#ifndef USERSESSION_H
#define USERSESSION_H

#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include "KvMqttStudent.h"
#include "StudentIndex.h"

class AvatarLoader;
class MqttSession;
class MqttMsgProtocol;

// Who takes part in the lesson: the logged-in teacher, the roster of the
// lesson's classes and the students whose tablets are online. Keeps the online
// list and the lock flags in step with the tablets' status messages and sends
// the teacher's roster commands.
class UserSession : public QObject
{
    Q_OBJECT
public:
    struct SubjectInfo
    {
        QString subjectId;
        QString subjectName;
    };

    static UserSession *instance();

    MqttSession *mqtt = nullptr;
    // Tablets that announced themselves in this lesson, in order of arrival.
    // Other modules read both lists; the session alone changes them (an
    // index beside each keeps the lookups by uuid and class off the lists).
    QList<KvMqtt::Student> online;
    // All students of the lesson's classes, plus any joining student that was
    // missing. (The accessor students() returns a copy of it.)
    QList<KvMqtt::Student> roster;
    KvMqtt::User user;
    QString token;
    QString loginPassword;
    QString courseGuid;
    QString subjectId = QStringLiteral("0");
    QString subjectName = QStringLiteral("0");
    QString schoolId = QStringLiteral("0");
    QList<SubjectInfo> subjects;

    void setUser(const KvMqtt::User &teacher);
    void setSubjectList(const QList<SubjectInfo> &list);
    QList<SubjectInfo> subjectList() const;
    void setStudents(const QList<KvMqtt::Student> &list);
    void clear();

    QList<KvMqtt::Student> students() const;
    QList<KvMqtt::Student> onlineStudents() const;
    KvMqtt::Student findStudent(const QString &uuid) const;
    KvMqtt::Student findOnlineStudent(const QString &uuid) const;
    QList<KvMqtt::Student> classStudents(const QString &classId) const;

    void lockAll(bool lock, bool record);
    void lockStudents(bool lock, const QList<KvMqtt::Student> &list, bool record);
    void shutdownPads(const QList<KvMqtt::Student> &targets, const QStringList &classIds);
    void evaluate(int kind, const QList<KvMqtt::Student> &targets, const QStringList &classIds, int result);
    void evaluateTarget(const QList<KvMqtt::Student> &targets, const QStringList &classIds,
                        QString &action, QJsonObject &data) const;
    void beginActivity(int type, const QString &name, const QStringList &ids);

signals:
    void userIn(KvMqtt::Student user);
    void userOut(KvMqtt::Student user);
    void userUpdate(KvMqtt::Student user);
    void userCount(int count);
    void padEvaluate(QString name, int type);

private slots:
    void handleMessage(const QString &topic, const MqttMsgProtocol &msg);
    void avatarFinished(const QString &uuid, const QString &avatar, int target);

private:
    explicit UserSession(QObject *parent = nullptr);

    enum class AvatarTarget { Online, Roster };
    void startAvatarDownload(const KvMqtt::Student &student, AvatarTarget target);
    void publish(const QString &type, const QString &action, const QString &topic,
                 const QJsonObject &data, int qos, bool retain);
    void handleJoin(const MqttMsgProtocol &msg);
    void handleQuit(const MqttMsgProtocol &msg);
    void handleLockEcho(const MqttMsgProtocol &msg);
    void handlePadEvaluate(const MqttMsgProtocol &msg);

    // Caches of the lists' rows: the const lookups fill them too.
    mutable StudentIndex onlineIndex;
    mutable StudentIndex rosterIndex;
    AvatarLoader *avatars = nullptr;
};

Q_DECLARE_METATYPE(KvMqtt::Student)

#endif // USERSESSION_H
