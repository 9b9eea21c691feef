/*
 * Builds, parses and writes the MQTT envelope. A message made by the constructor starts with
 * sender and data as text, one parsed from a JSON payload starts with them as objects, and four
 * flags record which forms are current. The accessors convert on first use and cache the result in
 * mutable fields, so even const calls write to the object, and sharing one between threads needs a
 * lock.
 */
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
    // QJsonDocument takes only an array or object at the top, so the text is wrapped in an array
    // and the two brackets are cut off again: a"b becomes ["a\"b"] and then "a\"b".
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
    // The caller's own text goes out, keeping its key order and spacing; the parsed document
    // serves only as the check.
    return text;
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
    return fromJson(payload.toUtf8());
}

MqttMsgProtocol MqttMsgProtocol::fromJson(const QByteArray &payload)
{
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(payload, &error);
    if (error.error != QJsonParseError::NoError) {
        qWarning() << "MqttMsgProtocol::fromJson parse error" << error.error << error.errorString();
        return MqttMsgProtocol(QString(), QString(), QString(), QString());
    }
    // JSON that is valid but no object, such as [1], yields an empty object here, so even id,
    // platform and source end up empty, unlike after a parse error.
    return fromObject(doc.object());
}

MqttMsgProtocol MqttMsgProtocol::fromObject(const QJsonObject &obj)
{
    MqttMsgProtocol msg{QString(), QString(), QString(), QString()};
    msg.m_type = obj.value(QStringLiteral("type")).toString();
    msg.m_action = obj.value(QStringLiteral("action")).toString();
    msg.m_id = obj.value(QStringLiteral("id")).toString();
    msg.m_platform = obj.value(QStringLiteral("platform")).toString();
    msg.m_source = obj.value(QStringLiteral("source")).toString();
    // Kept as objects; their texts are written only if someone asks.
    msg.m_senderObject = obj.value(QStringLiteral("sender")).toObject();
    msg.m_dataObject = obj.value(QStringLiteral("data")).toObject();
    msg.m_senderParsed = msg.m_dataParsed = true;
    // The constructor marks the text forms as current; unless that is cleared, sender() and data()
    // would return its empty strings instead of the parsed content.
    msg.m_senderText = msg.m_dataText = false;
    return msg;
}

QString MqttMsgProtocol::sender() const
{
    if (!m_senderText) {
        m_sender = compactJson(m_senderObject);
        m_senderText = true;
    }
    return m_sender;
}

QString MqttMsgProtocol::data() const
{
    if (!m_dataText) {
        m_data = compactJson(m_dataObject);
        m_dataText = true;
    }
    return m_data;
}

QJsonObject MqttMsgProtocol::senderObject() const
{
    if (!m_senderParsed) {
        m_senderObject = QJsonDocument::fromJson(m_sender.toUtf8()).object();
        m_senderParsed = true;
    }
    return m_senderObject;
}

QJsonObject MqttMsgProtocol::dataObject() const
{
    if (!m_dataParsed) {
        m_dataObject = QJsonDocument::fromJson(m_data.toUtf8()).object();
        m_dataParsed = true;
    }
    return m_dataObject;
}

QString MqttMsgProtocol::toJson() const
{
    // Put together by hand because QJsonObject sorts its keys, which would move action to the
    // front.
    return QStringLiteral("{\"id\":") + jsonString(m_id)
           + QStringLiteral(",\"platform\":") + jsonString(m_platform)
           + QStringLiteral(",\"source\":") + jsonString(m_source)
           + QStringLiteral(",\"type\":") + jsonString(m_type)
           + QStringLiteral(",\"action\":") + jsonString(m_action)
           + QStringLiteral(",\"sender\":") + (m_senderText ? jsonObjectText(m_sender) : sender())
           + QStringLiteral(",\"data\":") + (m_dataText ? jsonObjectText(m_data) : data())
           + QLatin1Char('}');
}

QVariant MqttMsgProtocol::dataValue(const QString &key) const
{
    const QJsonValue value = dataObject().value(key);
    // A key that holds JSON null passes this test; only a missing key stops here.
    if (value.isUndefined())
        return QVariant();
    return value.toVariant();
}
