#include "MqttMsgProtocol.h"
#include "CompactJson.h"
#include "ProtocolKeywords.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtDebug>

namespace {

// A JSON string literal for text: quotes, backslashes and control characters
// escaped, everything else (keywords, digits, Chinese text) byte for byte.
QString jsonString(const QString &text)
{
    const QByteArray array = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(array.mid(1, array.size() - 2));
}

// The object text as given when it is one JSON object, otherwise {}.
QString jsonObjectText(const QString &text)
{
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return QStringLiteral("{}");
    return text;
}

QString objectAsText(const QJsonValue &value)
{
    if (!value.isObject())
        return QStringLiteral("{}");
    return compactJson(value.toObject());
}

} // namespace

MqttMsgProtocol::MqttMsgProtocol(const QString &type, const QString &action, const QString &sender,
                                 const QString &data)
    : m_id(QString::number(QDateTime::currentMSecsSinceEpoch()))
    , m_platform(PLATFORM_WINDOWS)
    , m_source(SOURCE_PC)
    , m_type(type)
    , m_action(action)
    , m_sender(sender)
    , m_data(data)
{
}

MqttMsgProtocol MqttMsgProtocol::fromJson(const QString &payload)
{
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(payload.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError) {
        qWarning() << "MqttMsgProtocol::fromJson parse error" << error.error << error.errorString();
        return MqttMsgProtocol(QString(), QString(), QString(), QString());
    }
    const QJsonObject obj = doc.object();
    MqttMsgProtocol msg{QString(), QString(), QString(), QString()};
    msg.m_type = obj.value(QStringLiteral("type")).toString();
    msg.m_action = obj.value(QStringLiteral("action")).toString();
    msg.m_id = obj.value(QStringLiteral("id")).toString();
    msg.m_platform = obj.value(QStringLiteral("platform")).toString();
    msg.m_source = obj.value(QStringLiteral("source")).toString();
    msg.m_sender = objectAsText(obj.value(QStringLiteral("sender")));
    msg.m_data = objectAsText(obj.value(QStringLiteral("data")));
    return msg;
}

QString MqttMsgProtocol::toJson() const
{
    return QStringLiteral("{\"id\":") + jsonString(m_id)
           + QStringLiteral(",\"platform\":") + jsonString(m_platform)
           + QStringLiteral(",\"source\":") + jsonString(m_source)
           + QStringLiteral(",\"type\":") + jsonString(m_type)
           + QStringLiteral(",\"action\":") + jsonString(m_action)
           + QStringLiteral(",\"sender\":") + jsonObjectText(m_sender)
           + QStringLiteral(",\"data\":") + jsonObjectText(m_data)
           + QLatin1Char('}');
}

QVariant MqttMsgProtocol::dataValue(const QString &key) const
{
    const QJsonDocument doc = QJsonDocument::fromJson(m_data.toUtf8());
    if (!doc.isObject())
        return QVariant();
    const QJsonValue value = doc.object().value(key);
    if (value.isUndefined())
        return QVariant();
    return value.toVariant();
}
