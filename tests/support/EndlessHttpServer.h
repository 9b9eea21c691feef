#pragma once

#include <QObject>
#include <QString>
#include <QTcpServer>
#include <QTimer>

#include <memory>

class QTcpSocket;

// An HTTP server on loopback whose every answer is a 200 with a body that
// never ends: at full speed, or one byte per interval (a peer that drips).
// No Content-Length, so only the client can end the transfer.
class EndlessHttpServer : public QObject
{
    Q_OBJECT
public:
    explicit EndlessHttpServer(QObject *parent = nullptr);
    ~EndlessHttpServer() override;

    bool listen(const QString &address, quint16 port = 0);
    // "http://address:port" + path
    QString url(const QString &path) const;
    // 0 (the default): at full speed; otherwise one byte every intervalMs.
    void setDrip(int intervalMs) { m_dripMs = intervalMs; }

    // Bytes of body sent so far, over all connections.
    qint64 bodyBytesSent() const { return m_sent; }
    int openConnections() const { return m_open; }

private:
    void onNewConnection();
    void feed(QTcpSocket *socket);

    QTcpServer m_server;
    int m_dripMs = 0;
    qint64 m_sent = 0;
    int m_open = 0;
};
