#pragma once

#include "KvMqttStudent.h"

#include <QList>
#include <QString>

// Students as the roster builds them: uuid, name, class; not checked, locked.
inline KvMqtt::Student makeStudent(const QString &uuid, const QString &name, const QString &classId,
                                   bool checked = false, bool locked = true)
{
    KvMqtt::Student s;
    s.uuid = uuid;
    s.name = name;
    s.classId = classId;
    s.checked = checked;
    s.locked = locked;
    return s;
}

// Two classes: c1 holds 张三, 李四 and 王五; c2 holds 赵六 and 孙七.
inline QList<KvMqtt::Student> twoClasses()
{
    return {makeStudent("s1", QStringLiteral("张三"), "c1"), makeStudent("s2", QStringLiteral("李四"), "c1"),
            makeStudent("s3", QStringLiteral("王五"), "c1"), makeStudent("s4", QStringLiteral("赵六"), "c2"),
            makeStudent("s5", QStringLiteral("孙七"), "c2")};
}
