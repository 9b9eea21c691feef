#pragma once

#include "FakeHttpServer.h"

#include <QHash>
#include <QJsonArray>
#include <QObject>

// The themes of a group study on the classroom service: the teacher creates
// them (createtheme), the groups' tablets read theirs and hand in their
// answers, and the theme window asks which themes each group had
// (getgroupinfo) and what a group answered to one (themeanswerlist).
class ThemeBoard : public QObject
{
    Q_OBJECT
public:
    explicit ThemeBoard(FakeHttpServer &http, QObject *parent = nullptr);

private:
    struct Theme {
        int id = 0;
        QString name;
        QString content;
        QJsonArray files;
        QList<int> groups;
    };
    struct Answer {
        int id = 0;
        int group = 0;
        int theme = 0;
        QString student;
        QString content;
        QJsonArray files;
    };
    struct Study {
        QList<Theme> themes;
        QList<Answer> answers;
    };
    using Request = FakeHttpServer::Request;
    using Reply = FakeHttpServer::Reply;

    Reply create(const Request &req);
    Reply studyOfStudent(const Request &req);
    Reply submit(const Request &req);
    Reply groupInfo(const Request &req);
    Reply answerList(const Request &req);
    static Reply answer(const QJsonValue &data, int code = 200, const QString &message = QStringLiteral("ok"));

    FakeHttpServer &m_http;
    QHash<QString, Study> m_studies; // by activity guid
    int m_themes = 0;
    int m_answers = 0;
};
