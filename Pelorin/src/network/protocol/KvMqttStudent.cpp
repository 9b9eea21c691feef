/*
 * Builds students from a message's sender: fromJson() parses the text and leaves the fields to
 * fromObject(). Missing keys give empty texts, and role, class and flags keep their defaults.
 */
#include "KvMqttStudent.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace KvMqtt {

Student::Student()
{
    role = 2;
}

Student Student::fromJson(const QString &json)
{
    Student s;
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(json.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError)
        return s;
    // Valid JSON that is an array gives an empty object here, hence empty fields.
    return fromObject(doc.object());
}

Student Student::fromObject(const QJsonObject &obj)
{
    Student s;
    s.uuid = obj.value(QStringLiteral("uuid")).toString();
    s.name = obj.value(QStringLiteral("name")).toString();
    s.username = obj.value(QStringLiteral("username")).toString();
    s.nickname = obj.value(QStringLiteral("nickname")).toString();
    s.headPath = obj.value(QStringLiteral("avatar")).toString();
    return s;
}

} // namespace KvMqtt
