#pragma once

#include <QByteArray>
#include <QString>

// The user's random data-protection key: kept in the Secret Service (through
// QtKeychain) when one answers, otherwise in a key file that only the user
// may read (mode 0600) under the user's data folder. Made on first use.
class ProtectionKey
{
public:
    enum Source { None, Keychain, KeyFile };
    static const int kKeySize = 32;

    static ProtectionKey *instance();

    // The key (kKeySize bytes), or empty when neither store gave or took one.
    QByteArray key();
    Source source() const { return m_source; }

    // Where the key file lives; by default AppDataLocation + "/protect.key".
    QString keyFilePath() const;
    void setKeyFilePath(const QString &path);
    void setKeychainEnabled(bool enabled);
    // Forgets the key read so far; the next key() reads the stores again.
    void reset();

private:
    ProtectionKey() = default;
    QByteArray fromKeychain();
    QByteArray fromKeyFile();

    QByteArray m_key;
    Source m_source = None;
    QString m_keyFilePath;
    bool m_keychainEnabled = true;
};
