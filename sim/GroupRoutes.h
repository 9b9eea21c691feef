#pragma once

#include "FakeHttpServer.h"

#include <QList>
#include <QStringList>

#include <functional>

// Group learning on the servers: the fixed groups the gateway keeps for each
// online class (five groups of consecutive students), and the classroom
// service's registration of a lesson's groups with the group list that
// answers it.
namespace GroupRoutes {
void addFixedGroups(FakeHttpServer &gateway, const std::function<bool(const FakeHttpServer::Request &)> &authorised);
void addRegistration(FakeHttpServer &classroom);

// A group as the classroom service registered it for a group activity.
struct Registered {
    int id = 0; // the service's id, which themes address
    QString name;
    QString classId; // empty for face-to-face groups
    QStringList members;
};
QList<Registered> registeredGroups(const QString &activity);
} // namespace GroupRoutes
