/*
 * Answers the first bytes on a connection with a 200 header and a PNG signature, then keeps
 * writing filler until the peer hangs up. In drip mode a timer owned by the socket writes one byte
 * per tick; otherwise feed() queues a chunk and bytesWritten calls it again as the socket drains.
 * The counters span all connections.
 */
#include "EndlessHttpServer.h"

#include <QTcpSocket>

namespace {
constexpr qint64 kChunk = 64 * 1024;
}

EndlessHttpServer::EndlessHttpServer(QObject *parent) : QObject(parent)
{
    connect(&m_server, &QTcpServer::newConnection, this, &EndlessHttpServer::onNewConnection);
}

EndlessHttpServer::~EndlessHttpServer() = default;

bool EndlessHttpServer::listen(const QString &address, quint16 port)
{
    return m_server.listen(QHostAddress(address), port);
}

QString EndlessHttpServer::url(const QString &path) const
{
    return QStringLiteral("http://%1:%2%3").arg(m_server.serverAddress().toString()).arg(m_server.serverPort()).arg(path);
}

void EndlessHttpServer::onNewConnection()
{
    while (QTcpSocket *socket = m_server.nextPendingConnection()) {
        socket->setParent(this);
        ++m_open;
        // Shared by the copies of the lambda below, so a request that arrives in several pieces is
        // answered once.
        auto started = std::make_shared<bool>(false);
        connect(socket, &QTcpSocket::disconnected, this, [this, socket]() {
            --m_open;
            socket->deleteLater();
        });
        connect(socket, &QTcpSocket::readyRead, this, [this, socket, started]() {
            socket->readAll();
            if (*started)
                return;
            *started = true;
            // Bytes of a PNG signature first, so the body looks like a picture.
            socket->write("HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nConnection: close\r\n\r\n\x89PNG\r\n\x1a\n");
            if (m_dripMs > 0) {
                auto *timer = new QTimer(socket);
                connect(timer, &QTimer::timeout, socket, [this, socket]() {
                    socket->write("x", 1);
                    ++m_sent;
                });
                timer->start(m_dripMs);
            } else {
                connect(socket, &QTcpSocket::bytesWritten, socket, [this, socket]() { feed(socket); });
                feed(socket);
            }
        });
    }
}

void EndlessHttpServer::feed(QTcpSocket *socket)
{
    // Caps the backlog: with up to 64 KiB unsent one more chunk is queued, so at most 128 KiB wait
    // in memory however slowly the peer reads.
    if (socket->bytesToWrite() > kChunk || socket->state() != QAbstractSocket::ConnectedState)
        return;
    static const QByteArray chunk(int(kChunk), 'x');
    socket->write(chunk);
    m_sent += chunk.size();
}
