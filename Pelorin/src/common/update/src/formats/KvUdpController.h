#pragma once

#include <QHostAddress>
#include <QJsonObject>
#include <QObject>
#include <QString>

class QUdpSocket;

// The local UDP link between the main program (sender) and the update
// service (receiver): one JSON object per datagram to 127.0.0.1:32199.
class KvUdpController : public QObject
{
    Q_OBJECT
public:
    struct UpdateMsg {
        qint32 installType = 1;
        QString appName;
        QString url;
        QString version;
        QString context;
        QString md5;
        qint64 totalSize = 0;
        QString contextSaveDir;
    };

    static constexpr quint16 Port = 32199;
    // Member that marks an update message; receivers test only its presence.
    static const QString TitleKey;
    // Its value: six digits, the same in every sender.
    static const QString TitleValue;

    static KvUdpController *instance();

    // Uses a new socket without parent from now on; the earlier one stays a
    // child and is no longer used.
    void resetSocket();
    QUdpSocket *socket() const { return m_socket; }
    // The receiver's side: binds 127.0.0.1:32199 for this process alone (no
    // other program may take the messages) and reads every datagram; false,
    // logged, when the port is taken.
    bool startListen();

    void sendMsg(const UpdateMsg &msg);
    // The sender's side: true when whoever holds 127.0.0.1:32199 is root,
    // the update service; a message to a port some user took first would
    // hand that user the job. Otherwise false with the reason.
    static bool receiverIsRoot(QString *why = nullptr);
    static QByteArray encode(const UpdateMsg &msg);

signals:
    void sigRcvUpdateMsg(QJsonObject msg);
    // The same message with the address and port it came from, for a
    // receiver that asks who sent it.
    void sigRcvUpdateMsgFrom(QJsonObject msg, QHostAddress sender, quint16 senderPort);

public slots:
    // Takes one pending datagram; emits it when it is an update message.
    void slotRcvMsg();

private:
    KvUdpController();
    QUdpSocket *m_socket = nullptr;
};
