/*
 * Builds the question tool's commands: the lesson id and the caller's extra data become one
 * compact JSON payload, wrapped with the session user's details and pushed to that type's topic.
 */
#include "QuestionGrabMessages.h"

#include "ClassSession.h"
#include "CompactJson.h"
#include "MqttMsgProtocol.h"
#include "MqttSession.h"
#include "ProtocolKeywords.h"
#include "UserSession.h"

namespace QuestionGrabMessages {

QString topic(const QString &type)
{
    return TOPIC_CMD + type + QLatin1Char('/') + UserSession::instance()->user.uuid;
}

void publish(const QString &type, const QString &action, const QJsonObject &extra)
{
    QJsonObject data{{QStringLiteral("classroomid"), ClassSession::instance()->courseGuid}};
    // insert() replaces an equal key, so extra must not carry its own "classroomid".
    for (auto it = extra.begin(); it != extra.end(); ++it)
        data.insert(it.key(), it.value());
    const MqttMsgProtocol msg(type, action, UserSession::instance()->user.toJson(), compactJson(data));
    MqttSession::instance()->pushMessage(topic(type), msg.toJson(), 2, true);
}

} // namespace QuestionGrabMessages
