/*
 * Encrypts and authenticates byte strings with AES-256-GCM under the key from ProtectionKey. A
 * protected value is the prefix, a 12-byte nonce, the ciphertext and a 16-byte tag in that order,
 * and unprotect cuts it apart by the same sizes. Both directions ask for the key on each call and
 * fail while it is still being looked up, so a failure early in the run need not mean a damaged
 * value.
 */
#include "DataProtection.h"

#include <QDebug>

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <memory>

#include "ProtectionKey.h"

namespace {

const int kNonceSize = 12;
const int kTagSize = 16;

using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

// The context is freed on every return path. A failed allocation gives a null pointer, which the
// callers test first in their chain.
CipherContext newContext()
{
    return CipherContext(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
}

const unsigned char *bytes(const QByteArray &a)
{
    return reinterpret_cast<const unsigned char *>(a.constData());
}

// data() detaches a shared array, so writing through this pointer leaves other copies alone.
unsigned char *bytes(QByteArray &a)
{
    return reinterpret_cast<unsigned char *>(a.data());
}

} // namespace

namespace DataProtection {

// The prefix is also authenticated, so a value cannot be moved to another version.
const QByteArray kVersionPrefix = QByteArrayLiteral("KVP1:");

// The result is 33 bytes longer than plain: 10 bytes become 5 + 12 + 10 + 16 = 43. Callers must
// take an empty result as a failure and not store it as a value.
QByteArray protect(const QByteArray &plain)
{
    const QByteArray key = ProtectionKey::instance()->key();
    if (key.size() != ProtectionKey::kKeySize)
        return {};
    // GCM must not see the same nonce twice under one key, so each call draws a new one. Equal
    // inputs therefore give different outputs.
    QByteArray nonce(kNonceSize, Qt::Uninitialized);
    if (RAND_bytes(bytes(nonce), kNonceSize) != 1)
        return {};
    CipherContext ctx = newContext();
    QByteArray cipher(plain.size(), Qt::Uninitialized);
    QByteArray tag(kTagSize, Qt::Uninitialized);
    int len = 0;
    int tail = 0;
    // The order matters: cipher, nonce length, then key and nonce, then the prefix, which is
    // authenticated without output because the target is null, then the data. The tag exists only
    // after the final step.
    const bool ok = ctx
        && EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1
        && EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, kNonceSize, nullptr) == 1
        && EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, bytes(key), bytes(nonce)) == 1
        && EVP_EncryptUpdate(ctx.get(), nullptr, &len, bytes(kVersionPrefix), kVersionPrefix.size()) == 1
        && EVP_EncryptUpdate(ctx.get(), bytes(cipher), &len, bytes(plain), plain.size()) == 1
        && EVP_EncryptFinal_ex(ctx.get(), bytes(cipher) + len, &tail) == 1
        && EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kTagSize, tag.data()) == 1;
    if (!ok) {
        qWarning() << "data protection: encryption failed";
        return {};
    }
    return kVersionPrefix + nonce + cipher + tag;
}

bool isProtected(const QByteArray &data)
{
    return data.startsWith(kVersionPrefix);
}

bool unprotect(const QByteArray &data, QByteArray *plain)
{
    plain->clear();
    // The shortest value that passes is 33 bytes, so the lengths computed below cannot become
    // negative.
    if (!isProtected(data) || data.size() < kVersionPrefix.size() + kNonceSize + kTagSize)
        return false;
    const QByteArray key = ProtectionKey::instance()->key();
    if (key.size() != ProtectionKey::kKeySize)
        return false;
    const QByteArray nonce = data.mid(kVersionPrefix.size(), kNonceSize);
    const QByteArray cipher = data.mid(kVersionPrefix.size() + kNonceSize,
                                       data.size() - kVersionPrefix.size() - kNonceSize - kTagSize);
    QByteArray tag = data.right(kTagSize);
    CipherContext ctx = newContext();
    QByteArray out(cipher.size(), Qt::Uninitialized);
    int len = 0;
    int tail = 0;
    // The decrypted bytes stay in out until the final step has checked the tag, so the caller does
    // not receive unverified data.
    const bool ok = ctx
        && EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1
        && EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, kNonceSize, nullptr) == 1
        && EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, bytes(key), bytes(nonce)) == 1
        && EVP_DecryptUpdate(ctx.get(), nullptr, &len, bytes(kVersionPrefix), kVersionPrefix.size()) == 1
        && EVP_DecryptUpdate(ctx.get(), bytes(out), &len, bytes(cipher), cipher.size()) == 1
        && EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kTagSize, tag.data()) == 1
        && EVP_DecryptFinal_ex(ctx.get(), bytes(out) + len, &tail) == 1;
    if (!ok)
        return false; // another key or altered bytes: the tag does not match
    *plain = out;
    return true;
}

} // namespace DataProtection
