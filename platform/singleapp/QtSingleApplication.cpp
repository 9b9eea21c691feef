#include "QtSingleApplication.h"

#include <QDataStream>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QStandardPaths>
#include <QThread>

#include <unistd.h>

namespace {
// A per-user folder only this user may write: the runtime folder, or a
// private folder below the temporary one when the session has none.
QString instanceFolder()
{
    QString dir = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (dir.isEmpty() || !QFileInfo(dir).isWritable()) {
        dir = QDir::tempPath() + QStringLiteral("/pelorin-%1").arg(::getuid());
        QDir().mkpath(dir);
        QFile::setPermissions(dir, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    return dir;
}

QString safeId(const QString &appId)
{
    QString id;
    for (const QChar c : appId)
        id += (c.isLetterOrNumber() || c == QLatin1Char('-') || c == QLatin1Char('_')) ? c : QLatin1Char('_');
    return id.isEmpty() ? QStringLiteral("app") : id;
}
} // namespace

QtSingleApplication::QtSingleApplication(int &argc, char **argv, bool GUIenabled)
    : QApplication(argc, argv, GUIenabled)
{
    init(QCoreApplication::applicationName());
}

QtSingleApplication::QtSingleApplication(const QString &appId, int &argc, char **argv)
    : QApplication(argc, argv)
{
    init(appId);
}

QtSingleApplication::~QtSingleApplication()
{
    if (m_server) {
        m_server->close();
        delete m_server;
        m_server = nullptr;
    }
    if (m_lock && m_owner)
        m_lock->unlock();
}

QString QtSingleApplication::lockPath(const QString &appId)
{
    return instanceFolder() + QStringLiteral("/%1-%2.lock").arg(safeId(appId)).arg(::getuid());
}

QString QtSingleApplication::serverName(const QString &appId)
{
    return instanceFolder() + QStringLiteral("/%1-%2.socket").arg(safeId(appId)).arg(::getuid());
}

void QtSingleApplication::init(const QString &appId)
{
    m_id = appId;
    m_lock = std::make_unique<QLockFile>(lockPath(appId));
    // A live holder is never stale however old its lock; a dead one always is.
    m_lock->setStaleLockTime(0);
    tryTake();
}

bool QtSingleApplication::tryTake()
{
    if (m_owner)
        return true;
    if (!m_lock->tryLock(0))
        return false;
    m_owner = true;
    const QString name = serverName(m_id);
    // The socket of a dead holder is left behind; the lock says it is ours now.
    QLocalServer::removeServer(name);
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server->listen(name))
        qWarning() << "single instance: cannot listen on" << name << m_server->errorString();
    connect(m_server, &QLocalServer::newConnection, this, &QtSingleApplication::readClient);
    return true;
}

bool QtSingleApplication::isRunning()
{
    return !tryTake();
}

bool QtSingleApplication::claim(int timeoutMs)
{
    // An ended holder may stay a zombie for a moment until its parent reaps it.
    QDeadlineTimer deadline(timeoutMs);
    while (!tryTake()) {
        if (deadline.hasExpired())
            return false;
        QThread::msleep(20);
    }
    return true;
}

bool QtSingleApplication::sendMessage(const QString &message, int timeoutMs)
{
    if (m_owner)
        return false;
    QLocalSocket socket;
    socket.connectToServer(serverName(m_id));
    if (!socket.waitForConnected(timeoutMs))
        return false;
    QByteArray block;
    QDataStream out(&block, QIODevice::WriteOnly);
    out << message;
    socket.write(block);
    if (!socket.waitForBytesWritten(timeoutMs))
        return false;
    // The instance closes the link once it has read the message.
    socket.waitForDisconnected(timeoutMs);
    return true;
}

void QtSingleApplication::readClient()
{
    while (QLocalSocket *socket = m_server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            QDataStream in(socket);
            in.startTransaction();
            QString message;
            in >> message;
            if (!in.commitTransaction()) {
                // A message longer than this is not ours; drop the peer.
                if (socket->bytesAvailable() > 1 << 20)
                    socket->abort();
                return;
            }
            socket->disconnectFromServer();
            emit messageReceived(message);
        });
    }
}
