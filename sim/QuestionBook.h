#pragma once

#include "FakeHttpServer.h"

#include <QHash>
#include <QJsonArray>
#include <QMap>
#include <QObject>
#include <QStringList>

// The classroom service's side of questions: the activities the program
// creates, the answers the tablets hand in and what the result windows
// ask about them (question list, statistics, the students of an answer,
// who did not answer, subjective answers, the right answer).
class QuestionBook : public QObject
{
    Q_OBJECT
public:
    struct Answer {
        QString text;    // objective: the letters ("A", "AC"); subjective: the written answer
        QString fileUrl; // subjective: the picture
        QString fileName;
    };
    struct Activity {
        QString guid;
        int type = 0;
        int mode = 0;
        int count = 1;
        int options = 2;
        QString pictureUrl;
        QStringList addressed;                              // empty: everybody
        QMap<QString, QHash<int, Answer>> answers;          // student -> question id -> answer
        QHash<int, QString> right;                          // question id -> right answer
    };

    explicit QuestionBook(QObject *parent = nullptr);
    void addRoutes(FakeHttpServer &http);
    // The students of the lesson's classes (for "not answered" in mode 0).
    void setStudents(const QStringList &uuids) { m_students = uuids; }

    const Activity *activity(const QString &guid) const;
    // A tablet's answers; the question ids are 1 .. count.
    void submit(const QString &guid, const QString &student, const QHash<int, Answer> &answers);
    static int questionId(int index) { return index; }

private:
    using Request = FakeHttpServer::Request;
    using Reply = FakeHttpServer::Reply;
    static Reply answer(const QJsonValue &data = QJsonValue());
    Activity *find(const QString &guid);

    QHash<QString, Activity> m_activities;
    QHash<int, QString> m_questionActy; // question id -> activity, for setimgqsans
    QStringList m_students;
    int m_next = 0;
};
