#pragma once

#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>

// A TCP forwarder between a client under test and a real peer. cut() drops every
// relayed connection abruptly on both sides (as a lost link would), without the
// peer seeing any orderly protocol shutdown from the client.
class TcpRelay : public QObject
{
    Q_OBJECT
public:
    explicit TcpRelay(QObject *parent = nullptr);
    ~TcpRelay() override;

    // Listens on listenAddress:listenPort (0 = any free port) and forwards every
    // accepted connection to targetAddress:targetPort.
    bool listen(const QString &listenAddress, quint16 listenPort,
                const QString &targetAddress, quint16 targetPort);
    void close();

    QString address() const;
    quint16 port() const;

    // Aborts every relayed connection (both the client's and the peer's side).
    void cut();
    // While refusing, new connections are accepted and closed at once.
    void setRefusing(bool refuse) { m_refusing = refuse; }

    int connectionCount() const { return m_pairs.size(); }
    int acceptedCount() const { return m_accepted; }

signals:
    void connectionAccepted();
    void connectionClosed();

private:
    struct Pair {
        QPointer<QTcpSocket> client;
        QPointer<QTcpSocket> upstream;
        QByteArray pendingUp; // client bytes that arrived before upstream connected
    };
    void onNewConnection();
    void dropPair(Pair *pair, bool abort);

    QTcpServer m_server;
    QString m_targetAddress;
    quint16 m_targetPort = 0;
    QList<Pair *> m_pairs;
    bool m_refusing = false;
    int m_accepted = 0;
};
