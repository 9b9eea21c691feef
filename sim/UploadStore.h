#pragma once

#include "FakeHttpServer.h"

#include <QObject>
#include <QTemporaryDir>

// Files uploaded to a server of the simulator (question pictures, photos,
// theme answers, the tablets' answer pictures): kept in a folder of their
// own and served back under "/files/<n>-<name>" by the same server.
class UploadStore : public QObject
{
    Q_OBJECT
public:
    UploadStore(FakeHttpServer &http, const QString &who, QObject *parent = nullptr);

    // The upload routes of the local classroom server and of the gateway.
    void addLocalRoute();
    void addGatewayRoute(const std::function<bool(const FakeHttpServer::Request &)> &authorised);
    // Stores data under name and returns the URL it is served at.
    QString store(const QString &name, const QByteArray &data, const QByteArray &contentType);
    // The folder a file may be written into before it is served (by serveFile).
    QString folder() const { return m_dir.path(); }
    QString serveFile(const QString &path, const QByteArray &contentType);

signals:
    // A stored file was fetched (its path below the server).
    void served(const QString &urlPath);

private:
    FakeHttpServer::Reply upload(const FakeHttpServer::Request &req, const QString &route);

    FakeHttpServer &m_http;
    QString m_who;
    QTemporaryDir m_dir;
    int m_files = 0;
};
