#pragma once

#include "FakeHttpServer.h"

#include <QStringList>

// The web pages under "/classroom-pad-front/" of a server: one small page of our
// own that shows "我的题库", "在线选题", the analysis of a bank activity and the
// teaching resources by the route after "#", and talks to the program through
// its "kv" bridge. The page reads the bank's questions, the resources and the
// classroom services that hold the statistics from config.json, and reports
// what it did to "seen", which prints one line each.
class WebPages
{
public:
    // services: base addresses of the classroom services the analysis asks.
    explicit WebPages(const QStringList &services);
    bool addRoutes(FakeHttpServer &http);

private:
    QStringList m_services;
};
