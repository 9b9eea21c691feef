#pragma once

#include <QObject>
#include <QUdpSocket>

// The local classroom server's side of the LAN discovery: answers every entry
// broadcast on port 65503 with an answer entry to the sender.
class DiscoveryResponder : public QObject
{
    Q_OBJECT
public:
    explicit DiscoveryResponder(QObject *parent = nullptr);
    // address: the server's own address, sent in the answer's extra field.
    bool start(const QString &address);

private:
    void readPending();

    QUdpSocket m_socket;
    QString m_address;
    int m_packetNo = 0;
    int m_answers = 0;
};
