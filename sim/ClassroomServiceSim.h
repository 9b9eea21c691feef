#pragma once

#include "BankActivities.h"
#include "FakeHttpServer.h"
#include "FileShelf.h"
#include "QuestionBook.h"
#include "ThemeBoard.h"
#include "UploadStore.h"

#include <QJsonValue>
#include <QObject>

// The classroom REST service: lessons, joins, activities and evaluations, and
// the class selection check. The cloud runs it on port 9000; the local
// classroom server on port 80.
class ClassroomServiceSim : public QObject
{
    Q_OBJECT
public:
    explicit ClassroomServiceSim(const QString &name, QObject *parent = nullptr);

    bool listen(const QString &address, quint16 port);
    // The live-stream server a created lesson names.
    void setLiveServer(const QString &ip) { m_liveServer = ip; }
    QuestionBook *questions() { return &m_questions; }
    BankActivities *bank() { return &m_bank; }
    UploadStore *uploads() { return &m_uploads; }
    FakeHttpServer &http() { return m_http; }

private:
    using Request = FakeHttpServer::Request;
    using Reply = FakeHttpServer::Reply;
    static Reply answer(const QJsonValue &data = QJsonValue());

    FakeHttpServer m_http;
    QuestionBook m_questions;
    BankActivities m_bank;
    UploadStore m_uploads;
    ThemeBoard m_themes{m_http};
    FileShelf m_files{m_http};
    QString m_name;
    QString m_liveServer = QStringLiteral("127.0.0.1");
    int m_lessons = 0;
    int m_activities = 0;
};
