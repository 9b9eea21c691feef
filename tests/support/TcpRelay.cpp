/*
 * Pairs each accepted client socket with a new socket to the target and copies bytes both ways in
 * signal handlers, so the event loop has to run. Bytes a client sends before the target side is
 * connected wait in the pair. Pairs end in dropPair, whether one side closes or cut() is called.
 */
#include "TcpRelay.h"

TcpRelay::TcpRelay(QObject *parent)
    : QObject(parent)
{
    connect(&m_server, &QTcpServer::newConnection, this, &TcpRelay::onNewConnection);
}

TcpRelay::~TcpRelay()
{
    close();
}

bool TcpRelay::listen(const QString &listenAddress, quint16 listenPort,
                      const QString &targetAddress, quint16 targetPort)
{
    m_targetAddress = targetAddress;
    m_targetPort = targetPort;
    return m_server.listen(QHostAddress(listenAddress), listenPort);
}

void TcpRelay::close()
{
    m_server.close();
    cut();
}

QString TcpRelay::address() const
{
    return m_server.serverAddress().toString();
}

quint16 TcpRelay::port() const
{
    return m_server.serverPort();
}

void TcpRelay::cut()
{
    // dropPair removes from m_pairs, so the loop walks a copy.
    const auto pairs = m_pairs;
    for (Pair *p : pairs)
        dropPair(p, true);
}

void TcpRelay::dropPair(Pair *pair, bool abort)
{
    // A pair no longer in the list has already been freed, so a second call for it stops here
    // without touching it.
    if (!m_pairs.removeOne(pair))
        return;
    for (QTcpSocket *s : {pair->client.data(), pair->upstream.data()}) {
        if (!s)
            continue;
        // The handlers come off first, because closing a socket can emit disconnected while this
        // loop is still using the pair.
        s->disconnect(this);
        if (abort)
            s->abort();
        else
            s->disconnectFromHost();
        // The call may come from one of this socket's own signals, so its deletion waits for the
        // event loop.
        s->deleteLater();
    }
    delete pair;
    emit connectionClosed();
}

void TcpRelay::onNewConnection()
{
    while (QTcpSocket *client = m_server.nextPendingConnection()) {
        // Refused connections count here too, but emit no connectionAccepted.
        ++m_accepted;
        if (m_refusing) {
            client->abort();
            client->deleteLater();
            continue;
        }
        auto *pair = new Pair;
        pair->client = client;
        auto *up = new QTcpSocket(this);
        pair->upstream = up;
        m_pairs.append(pair);

        connect(client, &QTcpSocket::readyRead, this, [this, pair, client, up]() {
            const QByteArray data = client->readAll();
            if (m_blackhole)
                return;
            if (up->state() == QAbstractSocket::ConnectedState)
                up->write(data);
            else
                pair->pendingUp += data;
        });
        connect(up, &QTcpSocket::connected, this, [pair, up]() {
            if (!pair->pendingUp.isEmpty()) {
                up->write(pair->pendingUp);
                pair->pendingUp.clear();
            }
        });
        connect(up, &QTcpSocket::readyRead, this, [this, client, up]() {
            const QByteArray data = up->readAll();
            if (!m_blackhole)
                client->write(data);
        });
        // An orderly close on either side is passed on as an orderly close.
        auto closeBoth = [this, pair]() { dropPair(pair, false); };
        connect(client, &QTcpSocket::disconnected, this, closeBoth);
        connect(up, &QTcpSocket::disconnected, this, closeBoth);
        // A connect attempt that fails emits no disconnected, so the client has to be dropped from
        // here.
        connect(up, &QAbstractSocket::errorOccurred, this, [this, pair](QAbstractSocket::SocketError e) {
            // A black hole never answers and never closes, whatever the far side does.
            if (e != QAbstractSocket::RemoteHostClosedError && !m_blackhole)
                dropPair(pair, true);
        });
        up->connectToHost(m_targetAddress, m_targetPort);
        emit connectionAccepted();
    }
}
