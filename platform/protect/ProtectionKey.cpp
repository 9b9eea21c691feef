#include "ProtectionKey.h"

#include <QDebug>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTimer>

#include <qt5keychain/keychain.h>

#include <openssl/rand.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString kService = QStringLiteral("Pelorin");
const QString kEntry = QStringLiteral("data-protection-key");
// A Secret Service that does not answer must not hang the login.
const int kKeychainTimeoutMs = 10000;

bool runJob(QKeychain::Job *job)
{
    QEventLoop loop;
    QObject::connect(job, &QKeychain::Job::finished, &loop, &QEventLoop::quit);
    QTimer::singleShot(kKeychainTimeoutMs, &loop, &QEventLoop::quit);
    bool done = false;
    QObject::connect(job, &QKeychain::Job::finished, [&done] { done = true; });
    job->start();
    if (!done)
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    return done;
}

QByteArray randomKey()
{
    QByteArray key(ProtectionKey::kKeySize, Qt::Uninitialized);
    if (RAND_bytes(reinterpret_cast<unsigned char *>(key.data()), key.size()) != 1)
        return {};
    return key;
}

} // namespace

ProtectionKey *ProtectionKey::instance()
{
    static ProtectionKey key;
    return &key;
}

QString ProtectionKey::keyFilePath() const
{
    if (!m_keyFilePath.isEmpty())
        return m_keyFilePath;
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/protect.key");
}

void ProtectionKey::setKeyFilePath(const QString &path)
{
    m_keyFilePath = path;
    reset();
}

void ProtectionKey::setKeychainEnabled(bool enabled)
{
    m_keychainEnabled = enabled;
    reset();
}

void ProtectionKey::reset()
{
    m_key.clear();
    m_source = None;
}

QByteArray ProtectionKey::key()
{
    if (m_key.size() == kKeySize)
        return m_key;
    if (m_keychainEnabled) {
        m_key = fromKeychain();
        if (m_key.size() == kKeySize) {
            m_source = Keychain;
            return m_key;
        }
    }
    m_key = fromKeyFile();
    m_source = m_key.size() == kKeySize ? KeyFile : None;
    return m_key;
}

QByteArray ProtectionKey::fromKeychain()
{
    QKeychain::ReadPasswordJob read(kService);
    read.setAutoDelete(false);
    read.setKey(kEntry);
    if (!runJob(&read)) {
        qWarning() << "data protection: the Secret Service did not answer";
        return {};
    }
    if (read.error() == QKeychain::NoError) {
        const QByteArray key = QByteArray::fromBase64(read.textData().toLatin1());
        if (key.size() == kKeySize)
            return key;
        qWarning() << "data protection: the key in the Secret Service is unusable";
        return {};
    }
    if (read.error() != QKeychain::EntryNotFound) {
        qInfo() << "data protection: no Secret Service:" << read.errorString();
        return {};
    }
    const QByteArray key = randomKey();
    QKeychain::WritePasswordJob write(kService);
    write.setAutoDelete(false);
    write.setKey(kEntry);
    write.setTextData(QString::fromLatin1(key.toBase64()));
    if (key.isEmpty() || !runJob(&write) || write.error() != QKeychain::NoError) {
        qWarning() << "data protection: the key could not be stored in the Secret Service";
        return {};
    }
    return key;
}

QByteArray ProtectionKey::fromKeyFile()
{
    const QString path = keyFilePath();
    const QByteArray native = QFile::encodeName(path);
    int fd = ::open(native.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0 && errno == ENOENT) {
        QDir().mkpath(QFileInfo(path).absolutePath());
        const QByteArray key = randomKey();
        fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd >= 0) {
            const bool written = !key.isEmpty() && ::write(fd, key.constData(), key.size()) == key.size();
            ::close(fd);
            if (written)
                return key;
            ::unlink(native.constData());
            qWarning() << "data protection: key file not written:" << path;
            return {};
        }
        // Another process made it in the meantime: read that one.
        fd = ::open(native.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    }
    if (fd < 0) {
        qWarning() << "data protection: key file not readable:" << path << std::strerror(errno);
        return {};
    }
    struct stat st {};
    QByteArray key(kKeySize + 1, Qt::Uninitialized);
    const bool owned = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid()
                       && (st.st_mode & 077) == 0;
    const ssize_t got = owned ? ::read(fd, key.data(), key.size()) : -1;
    ::close(fd);
    if (!owned) {
        qWarning() << "data protection: key file refused (not the user's own, or readable by others):" << path;
        return {};
    }
    if (got != kKeySize) {
        qWarning() << "data protection: key file has the wrong size:" << path;
        return {};
    }
    key.resize(kKeySize);
    return key;
}
