/*
 * Serves two separate sides of group learning. For the gateway it computes fixed groups from the
 * roster on each request and stores nothing. For the classroom service, createtmp files the posted
 * groups twice under one new guid: as ready JSON for grouplist, and as Registered objects for
 * registeredGroups. Both stores belong to the process, not to a server, so all servers with these
 * routes share them.
 */
#include "GroupRoutes.h"

#include "SimEvents.h"
#include "SimRoster.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {
QByteArray answer(const QJsonValue &data, int code = 200)
{
    QJsonObject root{{QStringLiteral("code"), code}, {QStringLiteral("msg"), QStringLiteral("ok")},
                     {QStringLiteral("message"), QStringLiteral("ok")}};
    if (!data.isUndefined() && !data.isNull())
        root.insert(QStringLiteral("data"), data);
    return QJsonDocument(root).toJson(QJsonDocument::Compact);
}

// The registered groups of each group activity: the answer of grouplist.
QHash<QString, QJsonArray> &registered()
{
    // Created on first use and kept until the program ends; nothing takes entries out.
    static QHash<QString, QJsonArray> activities;
    return activities;
}

QHash<QString, QList<GroupRoutes::Registered>> &members()
{
    static QHash<QString, QList<GroupRoutes::Registered>> activities;
    return activities;
}
} // namespace

namespace GroupRoutes {

void addFixedGroups(FakeHttpServer &gateway, const std::function<bool(const FakeHttpServer::Request &)> &authorised)
{
    gateway.route("POST", QStringLiteral("/gateway/edu/group/selByClassIds"), [authorised](const FakeHttpServer::Request &req) {
        // The check comes before the body is parsed, and the refusal is the code 403 inside the
        // JSON.
        if (!authorised(req))
            return FakeHttpServer::Reply::json(answer(QJsonValue(), 403));
        const QJsonArray ids = QJsonDocument::fromJson(req.body).object().value(QStringLiteral("classIds")).toArray();
        QJsonArray classes;
        for (const QJsonValue &id : ids) {
            const QString classId = id.toString();
            const QList<SimRoster::Student> students = SimRoster::students(classId, SimRoster::studentsPerClass());
            QJsonArray groups;
            for (int g = 0; g < 5; ++g) {
                QJsonArray members;
                // Group g takes students g*6 to g*6+5, so g = 1 gets indexes 6 to 11. With 8
                // students the second group has two members and the other three are still sent,
                // but empty. Students from index 30 on belong to no group.
                for (int i = g * 6; i < (g + 1) * 6 && i < students.size(); ++i)
                    members.append(QJsonObject{{QStringLiteral("uuid"), students.at(i).uuid},
                                               {QStringLiteral("name"), students.at(i).name}});
                groups.append(QJsonObject{{QStringLiteral("classId"), classId},
                                          {QStringLiteral("groupId"), QStringLiteral("g-%1-%2").arg(classId).arg(g + 1)},
                                          {QStringLiteral("groupName"), QStringLiteral("第%1组").arg(g + 1)},
                                          {QStringLiteral("eduGroupStuList"), members}});
            }
            // Appended as one nested array per class, in the order of the request, so a caller can
            // match results to its ids by position.
            classes.append(groups);
        }
        SimEvents::seen(QStringLiteral("fixed-groups"), QStringLiteral("%1 classes").arg(classes.size()));
        return FakeHttpServer::Reply::json(answer(classes));
    });
}

void addRegistration(FakeHttpServer &classroom)
{
    classroom.route("POST", QStringLiteral("/classroom/v1/groupstudy/createtmp"), [](const FakeHttpServer::Request &req) {
        // "groups" is JSON, percent-encoded inside the form; the form decoding undoes that.
        const QJsonArray groups = QJsonDocument::fromJson(req.formValue(QStringLiteral("groups")).toUtf8()).array();
        // Numbered from the shared store, so two classroom servers in one process do not give out
        // the same guid.
        const QString guid = QStringLiteral("group-%1").arg(registered().size() + 1);
        QHash<QString, QJsonArray> byClass;
        int n = 0;
        QList<Registered> kept;
        for (const QJsonValue &v : groups) {
            const QJsonObject g = v.toObject();
            Registered r;
            // n is raised only further down, when the JSON entry is built, so both copies of a
            // group get the same id: the first has n = 0 here and 1 in both places.
            r.id = n + 1;
            r.name = g.value(QStringLiteral("groupname")).toString();
            r.classId = g.value(QStringLiteral("classid")).toString();
            for (const QJsonValue &m : g.value(QStringLiteral("groupmember")).toArray())
                r.members << m.toString();
            kept << r;
            // Ids run across classes, not within them: groups of classes A, B, A get 1, 2, 3, so A
            // lists 1 and 3. Groups without a class id gather under the empty key.
            byClass[g.value(QStringLiteral("classid")).toString()].append(
                QJsonObject{{QStringLiteral("g_cloudid"), g.value(QStringLiteral("groupcloudid")).toString()},
                            {QStringLiteral("id"), ++n},
                            {QStringLiteral("g_name"), g.value(QStringLiteral("groupname")).toString()}});
        }
        QJsonArray list;
        // The hash has no fixed order, so classes may come in any order; groups within a class
        // keep the order of the request.
        for (auto it = byClass.cbegin(); it != byClass.cend(); ++it)
            list.append(QJsonObject{{QStringLiteral("class_info"), QJsonObject{{QStringLiteral("classId"), it.key()}}},
                                    {QStringLiteral("group_list"), it.value()}});
        registered().insert(guid, list);
        members().insert(guid, kept);
        SimEvents::seen(QStringLiteral("groups-registered"), QStringLiteral("%1: %2 groups").arg(guid).arg(n));
        return FakeHttpServer::Reply::json(answer(QJsonObject{{QStringLiteral("acty_guid"), guid}}));
    });
    classroom.route("GET", QStringLiteral("/classroom/v1/groupstudy/grouplist"), [](const FakeHttpServer::Request &req) {
        // An unknown guid gives an empty array, which is not null, so the reply has code 200 and
        // an empty data list.
        return FakeHttpServer::Reply::json(answer(registered().value(req.queryValue(QStringLiteral("actyguid")))));
    });
}

QList<Registered> registeredGroups(const QString &activity)
{
    // An unknown activity gives an empty list. The caller gets its own copy, and changing it
    // leaves the store as it is.
    return members().value(activity);
}

} // namespace GroupRoutes
