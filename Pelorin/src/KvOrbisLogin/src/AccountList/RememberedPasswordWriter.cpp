/*
 * Waits for the protection key on behalf of one login, then patches that login's entry in the ini
 * file. Each waiting writer is a child of the key object and holds the password in memory until
 * keyReady or keyUnavailable ends the wait.
 */
#include "RememberedPasswordWriter.h"

#include <QDebug>

#include "AccountStore.h"
#include "ProtectionKey.h"
#include "PublicUtils.h"

RememberedPasswordWriter::RememberedPasswordWriter(const QString &iniPath, const QString &account,
                                                   const QString &password)
    : QObject(ProtectionKey::instance())
    , m_iniPath(iniPath)
    , m_account(account)
    , m_password(password)
{
}

QString RememberedPasswordWriter::unansweredTip()
{
    return QStringLiteral("系统密钥环未响应，本次未能记住密码");
}

void RememberedPasswordWriter::storeWhenKeyArrives(const QString &iniPath, const QString &account,
                                                   const QString &password)
{
    ProtectionKey *key = ProtectionKey::instance();
    key->request();
    if (key->state() == ProtectionKey::Ready || key->state() == ProtectionKey::Unavailable) {
        if (key->state() == ProtectionKey::Unavailable)
            PublicUtils::showFloatTips(unansweredTip(), 3000);
        return; // the login's own save has already done what can be done
    }
    // The tip does not end the wait; a key that comes later still stores the password.
    if (key->overdue())
        PublicUtils::showFloatTips(unansweredTip(), 3000);
    auto *writer = new RememberedPasswordWriter(iniPath, account, password);
    // With the writer as context, the connections end when it is deleted; deleteLater puts that
    // off until the signal has been delivered.
    connect(key, &ProtectionKey::keyReady, writer, [writer] {
        writer->write();
        writer->deleteLater();
    });
    connect(key, &ProtectionKey::keyUnavailable, writer, [writer] {
        PublicUtils::showFloatTips(unansweredTip(), 3000);
        writer->deleteLater();
    });
    connect(key, &ProtectionKey::unanswered, writer, [] { PublicUtils::showFloatTips(unansweredTip(), 3000); });
}

void RememberedPasswordWriter::write()
{
    // The file is read afresh because other logins may have moved, changed or removed the entry
    // during the wait.
    AccountStore store(m_iniPath);
    store.load();
    const int i = store.indexOf(m_account);
    // Only the entry this login wrote: still remembered and still without a password.
    if (i < 0 || store.flag(i) != QLatin1String("true") || !store.passwords.value(i).isEmpty())
        return;
    const QString stored = AccountStore::storedForm(m_password);
    if (stored.isEmpty())
        return;
    // The password list may be shorter than the account list: with i = 2 and one password, two
    // empty ones are added before the assignment.
    while (store.passwords.size() <= i)
        store.passwords.append(QString());
    store.passwords[i] = stored;
    store.writeAll();
    qInfo() << "remembered password stored once the keyring answered";
}
