#include "AvatarLoader.h"

#include "KvMqttUser.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThread>

AvatarLoader::AvatarLoader(QObject *parent)
    : QObject(parent)
{
    m_thread = new QThread;
    m_thread->setObjectName(QStringLiteral("avatars"));
    m_worker = new QObject;
    m_worker->moveToThread(m_thread);
    m_thread->start();
    // The loader usually lives as long as the process; its thread ends with
    // the application object all the same.
    if (QCoreApplication::instance())
        connect(QCoreApplication::instance(), &QObject::destroyed, this, [this] { stop(); }, Qt::DirectConnection);
}

AvatarLoader::~AvatarLoader()
{
    stop();
}

void AvatarLoader::stop()
{
    if (!m_thread)
        return;
    m_thread->quit();
    m_thread->wait();
    // The thread has ended: its objects (and fetches still running) go now.
    delete m_worker;
    delete m_thread;
    m_thread = nullptr;
    m_worker = nullptr;
}

void AvatarLoader::load(const QString &uuid, const QString &headPath, int tag)
{
    if (headPath.isEmpty() || !m_worker)
        return;
    QPointer<AvatarLoader> self(this);
    QMetaObject::invokeMethod(m_worker, [this, self, uuid, headPath, tag, worker = m_worker] {
        // A user object of the worker's thread does the fetch with the usual
        // bounds; only its result goes back.
        auto *user = new KvMqtt::User;
        user->setParent(worker);
        user->uuid = uuid;
        user->headPath = headPath;
        QObject::connect(user, &KvMqtt::User::finish, worker, [this, self, user, tag] {
            if (self)
                emit loaded(user->uuid, user->avatar, tag);
            user->deleteLater();
        });
        user->downloadAvatar();
    });
}
