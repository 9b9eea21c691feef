#pragma once

#include "FakeHttpServer.h"

#include <QObject>
#include <QTemporaryDir>

// The update server: answers the version check of the program (the manual
// check on the classroom service, the silent one at the server's root)
// with "no newer version", or, when a newer version is offered, with a real
// package (a script that only says that it ran), its size and its MD5.
class UpdateServerSim : public QObject
{
    Q_OBJECT
public:
    explicit UpdateServerSim(QObject *parent = nullptr);

    // Offers version (e.g. "1.0.10") from now on; false when the package cannot be made.
    // The package appends a line to runLog when it runs.
    bool offer(const QString &version, const QString &runLog);
    // Adds the check route (and the package) to a server whose base URL is base.
    void addRoutes(FakeHttpServer &http);

private:
    FakeHttpServer::Reply check(const FakeHttpServer::Request &req, const FakeHttpServer &http) const;

    QTemporaryDir m_dir;
    QString m_version;
    QByteArray m_package;
    QByteArray m_md5;
};
