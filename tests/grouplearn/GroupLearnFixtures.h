/*
 * Supplies the small data sets that the group tests share. Filling the roster changes the
 * UserSession singleton, while the other helpers return fresh values; the member ids in the groups
 * are the uuids of roster students.
 */
#pragma once

#include "GroupLearnTypes.h"
#include "UserSession.h"

#include <QList>
#include <QString>

// The class is "c1" for every student, even for s4, whom twoClassGroups() puts into a group of
// "c2".
inline KvMqtt::Student rosterStudent(const QString &uuid, const QString &name, const QString &username)
{
    KvMqtt::Student s;
    s.uuid = uuid;
    s.name = name;
    s.username = username;
    s.classId = QStringLiteral("c1");
    return s;
}

// A roster of CJK and Latin names; "ghost" is in none.
inline void fillRoster()
{
    // Assigning the whole list means a repeated call leaves no duplicates. s2 and s6 share both
    // name and username, so only the uuid tells them apart.
    UserSession::instance()->roster = {
        rosterStudent("s1", QStringLiteral("张三"), QStringLiteral("zhangsan")),
        rosterStudent("s2", QStringLiteral("李四"), QStringLiteral("lisi")),
        rosterStudent("s3", QStringLiteral("王五"), QStringLiteral("wangwu")),
        rosterStudent("s4", QStringLiteral("Anna Smith"), QStringLiteral("anna")),
        rosterStudent("s5", QStringLiteral("欧阳明月"), QStringLiteral("王明月")),
        rosterStudent("s6", QStringLiteral("李四"), QStringLiteral("lisi")),
    };
}

inline GroupLearn::GroupInfo group(const QString &id, const QString &name, const QStringList &members)
{
    return {id, name, members};
}

// Two classes; the id "g1" is in both.
inline QList<GroupLearn::ClassGroupInfo> twoClassGroups()
{
    // The repeated "g1" has different names and members, which shows which class a lookup took it
    // from. "g3" is a group without members.
    return {{"c1", QStringLiteral("一班"),
             {group("g1", QStringLiteral("第一组"), {"s1", "s2"}), group("g2", QStringLiteral("第二组"), {"s3"})}},
            {"c2", QStringLiteral("二班"),
             {group("g1", QStringLiteral("别班一组"), {"s4"}), group("g3", QStringLiteral("第三组"), {})}}};
}
