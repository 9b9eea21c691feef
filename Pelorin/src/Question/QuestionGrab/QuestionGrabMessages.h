#pragma once

#include <QJsonObject>
#include <QString>

// The messages of the screenshot question tool to the tablets: each type on
// its own topic ("/edu/scr/cmd/" + type + "/" + teacher), QoS 2 and retained,
// so a tablet that connects later gets the latest one. "classroomid" is
// always the lesson's id.
namespace QuestionGrabMessages {

QString topic(const QString &type);
// Publishes type/action with the lesson id ahead of the extra data.
void publish(const QString &type, const QString &action, const QJsonObject &extra = QJsonObject());

} // namespace QuestionGrabMessages
