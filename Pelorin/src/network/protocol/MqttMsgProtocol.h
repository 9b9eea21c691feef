#pragma once

#include <QJsonObject>
#include <QMetaType>
#include <QString>
#include <QVariant>

// The envelope of every MQTT message between the teacher client and the
// tablets: {"id","platform","source","type","action","sender","data"}, with
// sender and data as JSON objects and the rest as strings.
class MqttMsgProtocol
{
public:
    // A message of this client: id = current milliseconds, platform "windows",
    // source "pc". sender is normally the teacher's KvMqtt::User::toJson(), data
    // a JSON object text.
    MqttMsgProtocol(const QString &type = QString(), const QString &action = QString(),
                    const QString &sender = QString(), const QString &data = QString());

    // Parses a received payload. Text that is no JSON gives an envelope as the
    // constructor builds it with empty type, action, sender and data.
    static MqttMsgProtocol fromJson(const QString &payload);
    // The same from the payload's UTF-8 bytes, as they come from the broker.
    static MqttMsgProtocol fromJson(const QByteArray &payload);

    // The compact envelope text in the fixed key order. Strings are escaped; a
    // sender or data that is no JSON object text is written as {}.
    QString toJson() const;

    // The value under key in data; invalid when missing or data is no object.
    QVariant dataValue(const QString &key) const;

    QString id() const { return m_id; }
    QString platform() const { return m_platform; }
    QString source() const { return m_source; }
    QString type() const { return m_type; }
    QString action() const { return m_action; }
    QString sender() const;
    QString data() const;

    // sender and data as objects: parsed once, when the envelope was parsed
    // or at the first use (empty when the text is no JSON object).
    QJsonObject senderObject() const;
    QJsonObject dataObject() const;

private:
    static MqttMsgProtocol fromObject(const QJsonObject &obj);

    QString m_id;
    QString m_platform;
    QString m_source;
    QString m_type;
    QString m_action;
    // Each of sender and data is held as text, as object, or both; the
    // missing form is made from the other when first asked for.
    mutable QString m_sender;
    mutable QString m_data;
    mutable QJsonObject m_senderObject;
    mutable QJsonObject m_dataObject;
    mutable bool m_senderText = true;
    mutable bool m_dataText = true;
    mutable bool m_senderParsed = false;
    mutable bool m_dataParsed = false;
};

Q_DECLARE_METATYPE(MqttMsgProtocol)
