#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

class QTimer;

// The user's random data-protection key: kept in the Secret Service (through
// QtKeychain) when one answers, otherwise in a key file that only the user
// may read (mode 0600) under the user's data folder. Made on first use.
//
// The Secret Service is asked without waiting: a keyring may sit behind a
// prompt for as long as the user likes. key() gives the key once it is known
// and starts the lookup otherwise; keyReady() tells when it arrives. A
// lookup that outlasts answerBound() is reported with unanswered(), but its
// jobs keep running (each lives until its own finished) and a late answer
// still brings the key.
class ProtectionKey : public QObject
{
    Q_OBJECT
public:
    enum Source { None, Keychain, KeyFile };
    enum State { Unknown, Pending, Ready, Unavailable };
    static const int kKeySize = 32;

    static ProtectionKey *instance();

    // The key (kKeySize bytes), or empty while it is being looked up and when
    // neither store gave or took one. Never waits for the Secret Service.
    QByteArray key();
    // Starts the lookup when nothing is known yet.
    void request();
    State state() const { return m_state; }
    Source source() const { return m_source; }
    // True while a lookup has not answered within the bound (it may still).
    bool overdue() const { return m_overdue; }

    // Where the key file lives; by default AppDataLocation + "/protect.key".
    QString keyFilePath() const;
    void setKeyFilePath(const QString &path);
    void setKeychainEnabled(bool enabled);
    // How long a Secret Service may take before unanswered() (10 s).
    int answerBound() const { return m_answerBound; }
    void setAnswerBound(int ms) { m_answerBound = ms; }
    // Forgets the key read so far; the next key() reads the stores again.
    // A lookup still in flight finishes, but its answer is dropped.
    void reset();

signals:
    void keyReady();
    // No key will come from this lookup: neither store gave one.
    void keyUnavailable();
    // The Secret Service did not answer within the bound.
    void unanswered();

private:
    ProtectionKey();
    void startRead();
    void startWrite();
    void finishWithKeychain(const QByteArray &key);
    void fallBackToKeyFile();
    QByteArray fromKeyFile();
    void armBound();

    QByteArray m_key;
    Source m_source = None;
    State m_state = Unknown;
    bool m_overdue = false;
    QString m_keyFilePath;
    bool m_keychainEnabled = true;
    int m_answerBound = 10000;
    // Tells the answers of a lookup from those of one that reset() dropped.
    quint64 m_generation = 0;
    QTimer *m_bound = nullptr;
};
