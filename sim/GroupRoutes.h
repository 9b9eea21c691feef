#pragma once

#include "FakeHttpServer.h"

#include <functional>

// Group learning on the servers: the fixed groups the gateway keeps for each
// online class (five groups of consecutive students), and the classroom
// service's registration of a lesson's groups with the group list that
// answers it.
namespace GroupRoutes {
void addFixedGroups(FakeHttpServer &gateway, const std::function<bool(const FakeHttpServer::Request &)> &authorised);
void addRegistration(FakeHttpServer &classroom);
} // namespace GroupRoutes
