#pragma once

#include <QObject>
#include <QString>

// Stores a remembered password in account.ini once the data-protection key
// is known. The login has already written its entry with an empty password;
// this fills it in when the keyring answers, also after the login window has
// gone. A keyring that does not answer leaves the password unremembered and
// says so with a tip.
class RememberedPasswordWriter : public QObject
{
    Q_OBJECT
public:
    // Starts waiting for the key; deletes itself when done.
    static void storeWhenKeyArrives(const QString &iniPath, const QString &account, const QString &password);

    static QString unansweredTip();

private:
    RememberedPasswordWriter(const QString &iniPath, const QString &account, const QString &password);
    void write();

    QString m_iniPath;
    QString m_account;
    QString m_password;
};
