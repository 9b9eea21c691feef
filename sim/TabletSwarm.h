#pragma once

#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QRandomGenerator>
#include <QTimer>

#include <memory>

class FakeTablet;
class TeacherPad;
class TabletAnswers;
class BankActivities;
class TabletBank;
class TabletFiles;
class TabletHttp;
class TabletStudy;
class QuestionBook;
class UploadStore;

// The students' tablets of one class: each its own MQTT connection. They wait
// for a lesson of their class, join it, answer lock commands with their lock
// state, take evaluations, now and then leave and come back, and leave when
// the lesson ends.
class TabletSwarm : public QObject
{
    Q_OBJECT
public:
    explicit TabletSwarm(const QString &classId, QObject *parent = nullptr);
    ~TabletSwarm() override;

    bool start(const QString &brokerHost, quint16 port, int count);
    // Mean seconds between one tablet leaving and (a while later) coming back.
    void setChurnSeconds(int seconds) { m_churnSeconds = seconds; }
    int joinedCount() const;
    // The tablet tools of the lesson's teacher follow this class's lessons.
    void setTeacherPad(TeacherPad *pad) { m_teacherPad = pad; }
    // The classroom service the tablets hand their answers to (call before start).
    void setClassroom(QuestionBook *book, UploadStore *uploads);
    TabletAnswers *answers() const { return m_answers; }
    // The classroom service's question bank activities (call before start).
    void setBank(BankActivities *activities);

private:
    struct Pad {
        std::unique_ptr<FakeTablet> mqtt;
        QString uuid;
        QString name;
        int index = 0;
        bool joined = false;
        bool away = false; // left on purpose, comes back later
        bool locked = true;
    };
    struct Lesson {
        QString teacher;
        QString courseId;
        bool running = false;
    };

    void onMessage(Pad &pad, const QString &topic, const QByteArray &payload);
    void join(Pad &pad);
    void quit(Pad &pad);
    void churn();
    static QJsonObject dataOf(const QJsonObject &envelope);

    QString m_classId;
    QList<Pad *> m_pads;
    Lesson m_lesson;
    QTimer m_churnTimer;
    int m_churnSeconds = 25;
    QRandomGenerator m_random;
    TeacherPad *m_teacherPad = nullptr;
    TabletAnswers *m_answers = nullptr;
    TabletHttp *m_http = nullptr;
    TabletStudy *m_study = nullptr;
    TabletFiles *m_files = nullptr;
    TabletBank *m_bank = nullptr;
    QuestionBook *m_book = nullptr;
    int m_count = 0;
    bool m_allJoinedSaid = false;
};
