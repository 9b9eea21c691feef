#pragma once

#include "KvMqttUser.h"

#include <QJsonObject>

namespace KvMqtt {

// A student of the roster: a user with its class and the roster's flags.
class Student : public User
{
public:
    Student();
    Student(const Student &other) = default;
    Student &operator=(const Student &other) = default;

    // From the "sender" text of a received envelope ("uuid", "name",
    // "username", "nickname", "avatar" -> headPath); no JSON gives a default Student.
    static Student fromJson(const QString &json);
    // The same from the sender object of an envelope parsed already.
    static Student fromObject(const QJsonObject &obj);

    QString classId;
    bool checked = false; // selected in the roster's lists
    bool locked = true;   // the tablet's screen is locked
};

} // namespace KvMqtt
