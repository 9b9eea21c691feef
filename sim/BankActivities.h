#pragma once

#include "FakeHttpServer.h"

#include <QHash>
#include <QJsonValue>
#include <QList>
#include <QMap>
#include <QObject>
#include <QStringList>

// The classroom service's side of the question bank: the activities that
// "题库出题" creates from question ids, the answers the tablets hand in, the
// question paper the tablets are sent to and the statistics the analysis
// page shows (served to any origin: the page comes from the web server).
class BankActivities : public QObject
{
    Q_OBJECT
public:
    struct Activity {
        QString guid;
        int mode = 0;
        QList<qint64> questionIds;
        QStringList addressed;                       // empty: everybody
        QMap<QString, QHash<qint64, QString>> answers; // student -> question id -> answer
    };

    explicit BankActivities(const QString &name, QObject *parent = nullptr);
    void addRoutes(FakeHttpServer &http);

    const Activity *activity(const QString &guid) const;
    void submit(const QString &guid, const QString &student, const QHash<qint64, QString> &answers);

private:
    using Request = FakeHttpServer::Request;
    using Reply = FakeHttpServer::Reply;
    static Reply answer(int code, const QJsonValue &data = QJsonValue(), const QString &msg = QString());
    Reply create(const FakeHttpServer &http, const Request &req);
    Reply statistics(const Request &req) const;

    QString m_name;
    QHash<QString, Activity> m_activities;
    int m_next = 0;
};
