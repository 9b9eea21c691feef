#pragma once

#include <QString>
#include <QStringList>

// The remembered accounts of account.ini, group [config]: four parallel lists,
// newest account first. A remembered password is kept in the protected form
// of the data-protection layer, Base64-encoded; an older plain Base64 element
// is still read. A password not to be remembered is stored empty.
class AccountStore
{
public:
    // The time from the first remembered login during which the password is
    // filled in again: 15 days.
    static const qint64 kRememberMs = 1296000000;

    explicit AccountStore(const QString &iniPath);

    QString path() const { return m_path; }

    QStringList accounts;
    QStringList passwords;  // stored form
    QStringList flags;      // "true" / "false"
    QStringList timestamps; // ms since the epoch (UTC), decimal

    // Replaces list with the value of "config/" + key (empty when unusable).
    void readAccountIni(const QString &key, QStringList &list) const;
    // Stores list under key in [config].
    void writeAccountIni(const QString &key, const QStringList &list) const;

    void load();
    void writeAll() const;

    int size() const { return accounts.size(); }
    int indexOf(const QString &account) const { return accounts.indexOf(account); }
    // Fields of entry i; past the end of a (hand-edited) list: empty, "false", 0.
    QString account(int i) const;
    QString password(int i) const; // decoded
    // The stored password of entry i is in the protected form.
    bool needsKey(int i) const;
    QString flag(int i) const;
    qint64 timestamp(int i) const;
    // The password of entry i may be filled in at now.
    bool passwordStillValid(int i, qint64 now) const;

    // A successful login: the entry goes to the front; the 15 days keep
    // running from the first remembered login while it stays remembered.
    void save(const QString &account, const QString &password, const QString &flag, qint64 now);
    // A login that knew no password (QR code, single sign-on): an entry that
    // exists moves to the front as it is; a new one is added without one.
    void keepAccount(const QString &account, qint64 now);
    void remove(int i);

    static QString storedForm(const QString &password);
    static QString readStoredForm(const QString &element);
    // "138*****5678": the first three characters, five asterisks and the four from position 7.
    static QString masked(const QString &account);

private:
    void putFront(const QString &account, const QString &stored, const QString &flag, const QString &timestamp);
    QString m_path;
};
