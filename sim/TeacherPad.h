#pragma once

#include "SimRoster.h"

#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QTimer>

#include <functional>
#include <memory>

class FakeTablet;
class TabletScreens;
class UploadStore;

// The tablet tools that start on the tablet side: the teacher's own tablet
// starts and ends the screen broadcast and a tablet's random pick; students
// show their screen to the teacher (display) and project it (share). A round
// runs these one after the other, each waiting for the program's side of it;
// every outcome is one printed line ("seen broadcast-received ...").
class TeacherPad : public QObject
{
    Q_OBJECT
public:
    TeacherPad(TabletScreens *screens, QObject *parent = nullptr);
    ~TeacherPad() override;

    bool start(const QString &brokerHost, quint16 port);
    // Where the students' photos are served from: the program's downloads show there.
    void setUploads(UploadStore *uploads);
    // A student's tablet will send a photo of the running collection.
    void expectPhoto() { ++m_photosPlanned; }
    // The lesson the round belongs to and who has joined it (names for the screens).
    void lessonStarted(const QString &teacher, const QString &courseId, const QList<SimRoster::Student> &students);
    void lessonEnded();
    // A round of all tools so many seconds after a lesson starts; repeat: another
    // round every so many seconds (0: once); first 0: no rounds at all.
    void setRounds(int firstAfterSeconds, int repeatSeconds);

private:
    struct Step {
        QString name;
        std::function<void()> begin;
    };
    void onMessage(const QString &topic, const QJsonObject &envelope);
    void nextStep();
    void stepDone(bool ok, const QString &line);
    void publishAs(const SimRoster::Student &who, const QString &topic, const QString &type, const QString &action,
                   const QJsonObject &data, bool retain = false);
    SimRoster::Student someStudent();

    void beginBroadcast();
    void beginScreen(const QString &type, const QString &seen);
    void beginPadSelect();
    void beginPhotos();
    void beginBulletComments();

    TabletScreens *m_screens;
    std::unique_ptr<FakeTablet> m_mqtt;
    QString m_teacher;
    QString m_course;
    QList<SimRoster::Student> m_students;
    QList<Step> m_steps;
    int m_step = -1;
    QTimer m_stepTimeout;
    QTimer m_roundTimer;
    int m_firstSeconds = 0;
    int m_repeatSeconds = 0;
    int m_rounds = 0;
    // What the current step waits for.
    std::function<void(const QString &topic, const QJsonObject &envelope)> m_waiting;
    QString m_screenOf; // the student whose screen the current step shows
    int m_photosSent = 0;
    int m_photosPlanned = 0;
    int m_photosFetched = 0;
};
