#pragma once

#include <QObject>
#include <QString>

// One packet of the discovery protocol: version:packet number:user:host:command:extra,
// UTF-8 text without line end. Only extra may hold colons.
class IpMsgProtocol : public QObject
{
    Q_OBJECT
public:
    // Low 8 bits of the command; the higher bits are option flags.
    enum Mode { BrEntry = 1, AnsEntry = 3 };

    explicit IpMsgProtocol(QObject *parent = nullptr);
    IpMsgProtocol(const QString &text, QObject *parent = nullptr);

    void setVersion(const QString &version) { m_version = version; }
    void setUser(const QString &user) { m_user = user; }
    void setHost(const QString &host) { m_host = host; }
    void setExtra(const QString &extra) { m_extra = extra; }
    void setCommand(int command) { m_command = command; }

    QString version() const { return m_version; }
    QString packetNo() const { return m_packetNo; }
    QString user() const { return m_user; }
    QString host() const { return m_host; }
    qint64 command() const { return m_command; }
    QString extra() const { return m_extra; }
    int mode() const { return int(m_command & 0xff); }

    QString toString() const;

private:
    QString m_version;
    QString m_packetNo;
    QString m_user;
    QString m_host;
    qint64 m_command = 0;
    QString m_extra;
};
