/*
 * Converts a packet between its colon-separated text and its fields; parsing never fails, as
 * missing fields become empty and an unreadable command becomes 0.
 */
#include "IpMsgProtocol.h"

#include <QDateTime>
#include <QStringList>

IpMsgProtocol::IpMsgProtocol(QObject *parent)
    : QObject(parent)
    , m_version(QStringLiteral("1"))
    , m_packetNo(QString::number(QDateTime::currentDateTime().toMSecsSinceEpoch()))
{
}

IpMsgProtocol::IpMsgProtocol(const QString &text, QObject *parent) : QObject(parent)
{
    // Empty parts must be kept, or an empty user or host would shift all later fields.
    const QStringList fields = text.split(QLatin1Char(':'), Qt::KeepEmptyParts);
    auto field = [&fields](int i) { return i < fields.size() ? fields.at(i) : QString(); };
    m_version = field(0);
    m_packetNo = field(1);
    m_user = field(2);
    m_host = field(3);
    bool ok = false;
    const qint64 command = field(4).toLongLong(&ok, 10);
    m_command = ok ? command : 0;
    // Puts colons inside extra back: "1:5:u:h:3:a:b" splits into seven parts, and the last two
    // become "a:b".
    if (fields.size() >= 6)
        m_extra = fields.mid(5).join(QLatin1Char(':'));
}

QString IpMsgProtocol::toString() const
{
    return QStringList{m_version, m_packetNo, m_user, m_host, QString::number(m_command), m_extra}
        .join(QLatin1Char(':'));
}
