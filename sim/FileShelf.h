#pragma once

#include "FakeHttpServer.h"

#include <QHash>
#include <QJsonArray>
#include <QObject>

// The send-file activities of data distribution on the classroom service:
// the teacher creates one with the files it uploaded (createsendfile), and
// its address, which the tablets are told, lists those files for them.
class FileShelf : public QObject
{
    Q_OBJECT
public:
    explicit FileShelf(FakeHttpServer &http, QObject *parent = nullptr);

private:
    FakeHttpServer::Reply create(const FakeHttpServer::Request &req);
    FakeHttpServer::Reply list(const FakeHttpServer::Request &req);

    FakeHttpServer &m_http;
    QHash<QString, QJsonArray> m_activities; // files by activity guid
};
