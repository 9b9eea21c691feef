/*
 * Finds or makes the data-protection key and keeps it in memory. A lookup moves from Unknown to
 * Pending while the keychain is asked, and ends as Ready or Unavailable. A missing keychain entry
 * leads from startRead to startWrite, and other failures lead to the key file. The jobs answer
 * through the event loop, so their callbacks compare the generation they started with against the
 * current one before they touch any state. The timer only reports a slow answer and does not end
 * the lookup.
 */
#include "ProtectionKey.h"

#include <QDebug>
#include <QDir>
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

// Service and entry name together locate the stored key. With either changed, the old key is not
// found and values protected with it no longer open.
const QString kService = QStringLiteral("Pelorin");
const QString kEntry = QStringLiteral("data-protection-key");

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
    // Never destroyed: a job may still answer while the process goes down.
    static ProtectionKey *key = new ProtectionKey;
    return key;
}

ProtectionKey::ProtectionKey()
    : m_bound(new QTimer(this))
{
    m_bound->setSingleShot(true);
    connect(m_bound, &QTimer::timeout, this, [this] {
        if (m_state != Pending)
            return;
        // Set before the signal, so a slot that asks overdue() gets true. The state stays Pending.
        m_overdue = true;
        qWarning() << "data protection: the Secret Service did not answer within" << m_answerBound
                   << "ms; its answer is still taken when it comes";
        emit unanswered();
    });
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

// Stopping the timer keeps the old lookup's bound from running out on a new one, and the new
// generation makes its late answer be ignored. No signal is sent.
void ProtectionKey::reset()
{
    m_key.clear();
    m_source = None;
    m_state = Unknown;
    m_overdue = false;
    m_bound->stop();
    ++m_generation;
}

QByteArray ProtectionKey::key()
{
    // With the keychain off this completes at once, so the first call can already return the key,
    // and keyReady() is sent before it returns.
    request();
    return m_state == Ready ? m_key : QByteArray();
}

void ProtectionKey::request()
{
    // A running lookup is not doubled, and Unavailable is final until reset().
    if (m_state != Unknown)
        return;
    if (!m_keychainEnabled) {
        fallBackToKeyFile();
        return;
    }
    m_state = Pending;
    startRead();
}

void ProtectionKey::armBound()
{
    // Once a lookup has been reported as late, it is not timed again.
    if (!m_overdue)
        m_bound->start(m_answerBound);
}

// Each job is made on the heap and deletes itself after its own finished:
// the Secret Service may answer at any later time, and its answer must find
// the job that asked.
void ProtectionKey::startRead()
{
    auto *read = new QKeychain::ReadPasswordJob(kService);
    read->setKey(kEntry);
    const quint64 generation = m_generation;
    connect(read, &QKeychain::Job::finished, this, [this, read, generation] {
        if (generation != m_generation)
            return;
        if (read->error() == QKeychain::NoError) {
            // The key is stored as Base64 text, 44 characters for 32 bytes. Any other decoded size
            // is refused.
            const QByteArray key = QByteArray::fromBase64(read->textData().toLatin1());
            if (key.size() == kKeySize) {
                finishWithKeychain(key);
                return;
            }
            qWarning() << "data protection: the key in the Secret Service is unusable";
            fallBackToKeyFile();
            return;
        }
        // Only a definite "not found" may lead to a new key. Writing after some other error could
        // replace a key that exists but could not be read just now.
        if (read->error() != QKeychain::EntryNotFound) {
            qInfo() << "data protection: no Secret Service:" << read->errorString();
            fallBackToKeyFile();
            return;
        }
        startWrite();
    });
    // Armed before the start, so that the answer has a running timer to stop.
    armBound();
    read->start();
}

void ProtectionKey::startWrite()
{
    const QByteArray key = randomKey();
    if (key.isEmpty()) {
        fallBackToKeyFile();
        return;
    }
    auto *write = new QKeychain::WritePasswordJob(kService);
    write->setKey(kEntry);
    write->setTextData(QString::fromLatin1(key.toBase64()));
    const quint64 generation = m_generation;
    // The new key travels in the callback and is taken into use only once it is stored. Otherwise
    // values could be protected with a key that is gone after the run.
    connect(write, &QKeychain::Job::finished, this, [this, write, key, generation] {
        if (generation != m_generation)
            return;
        if (write->error() != QKeychain::NoError) {
            qWarning() << "data protection: the key could not be stored in the Secret Service:"
                       << write->errorString();
            fallBackToKeyFile();
            return;
        }
        finishWithKeychain(key);
    });
    // A keyring that first asks the user to create it may take long; the
    // bound of the lookup covers this step too.
    write->start();
}

// All fields are set before the signal, so a slot may call key() and get the key.
void ProtectionKey::finishWithKeychain(const QByteArray &key)
{
    m_bound->stop();
    m_key = key;
    m_source = Keychain;
    m_state = Ready;
    m_overdue = false;
    emit keyReady();
}

// Runs to its end without waiting for the event loop. fromKeyFile gives 32 bytes or nothing, and
// that size alone decides between Ready and Unavailable.
void ProtectionKey::fallBackToKeyFile()
{
    m_bound->stop();
    m_key = fromKeyFile();
    const bool ok = m_key.size() == kKeySize;
    m_source = ok ? KeyFile : None;
    m_state = ok ? Ready : Unavailable;
    m_overdue = false;
    if (ok)
        emit keyReady();
    else
        emit keyUnavailable();
}

QByteArray ProtectionKey::fromKeyFile()
{
    const QString path = keyFilePath();
    const QByteArray native = QFile::encodeName(path);
    // A link at this path is refused. Only a missing file leads to a new key; other errors leave
    // what is there untouched.
    int fd = ::open(native.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0 && errno == ENOENT) {
        QDir().mkpath(QFileInfo(path).absolutePath());
        const QByteArray key = randomKey();
        // O_EXCL lets just one of several starting processes create the file, so none overwrites
        // another's key.
        fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd >= 0) {
            const bool written = !key.isEmpty() && ::write(fd, key.constData(), key.size()) == key.size();
            ::close(fd);
            // A partly written file is removed below, as its wrong size would block later runs.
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
    // The extra byte reveals a file that is too long: one of 40 bytes reads as 33, not 32.
    QByteArray key(kKeySize + 1, Qt::Uninitialized);
    // Owner and mode are taken from the open descriptor, so they belong to the file that is read.
    // Mode 0640 & 077 leaves 040 and is refused; 0600 leaves 0.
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
