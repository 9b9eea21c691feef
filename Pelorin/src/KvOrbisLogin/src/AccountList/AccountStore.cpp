/*
 * Holds the remembered accounts as parallel lists, where one index names the same entry in all
 * four, and moves them to and from the ini file. The load method fills the lists; save and
 * keepAccount rebuild an entry at the front and then write everything back. The remove method
 * changes only the lists in memory, so its caller must follow it with writeAll. Passwords stay in
 * their stored form in the lists and are opened only when password() is asked for one.
 */
#include "AccountStore.h"

#include <QDebug>
#include <QSettings>

#include "DataProtection.h"

namespace {

// The comparison is exact: any other spelling, such as "True", counts as not remembered.
const QString kTrue = QStringLiteral("true");

// Lets the lists differ in length: with three accounts and two timestamps, entry 2 simply has an
// empty timestamp.
QString at(const QStringList &list, int i)
{
    return i >= 0 && i < list.size() ? list.at(i) : QString();
}

void removeAt(QStringList &list, int i)
{
    if (i >= 0 && i < list.size())
        list.removeAt(i);
}

} // namespace

AccountStore::AccountStore(const QString &iniPath)
    : m_path(iniPath)
{
}

void AccountStore::readAccountIni(const QString &key, QStringList &list) const
{
    QSettings settings(m_path, QSettings::IniFormat);
    const QVariant value = settings.value(QStringLiteral("config/") + key);
    // A missing key gives an invalid variant and so an empty list; a lone string, as QSettings
    // reads back a list of one, becomes a list with one element.
    list = value.canConvert<QStringList>() ? value.toStringList() : QStringList();
}

void AccountStore::writeAccountIni(const QString &key, const QStringList &list) const
{
    // The changes reach the file at the latest when this local object is destroyed.
    QSettings settings(m_path, QSettings::IniFormat);
    settings.beginGroup(QStringLiteral("config"));
    settings.setValue(key, list);
    settings.endGroup();
}

void AccountStore::load()
{
    readAccountIni(QStringLiteral("account"), accounts);
    readAccountIni(QStringLiteral("password"), passwords);
    readAccountIni(QStringLiteral("isrembered"), flags);
    readAccountIni(QStringLiteral("timestamp"), timestamps);
}

void AccountStore::writeAll() const
{
    writeAccountIni(QStringLiteral("account"), accounts);
    writeAccountIni(QStringLiteral("password"), passwords);
    writeAccountIni(QStringLiteral("isrembered"), flags);
    writeAccountIni(QStringLiteral("timestamp"), timestamps);
}

QString AccountStore::account(int i) const
{
    return at(accounts, i);
}

QString AccountStore::password(int i) const
{
    return readStoredForm(at(passwords, i));
}

bool AccountStore::needsKey(int i) const
{
    return DataProtection::isProtected(QByteArray::fromBase64(at(passwords, i).toLatin1()));
}

QString AccountStore::flag(int i) const
{
    const QString f = at(flags, i);
    return f.isEmpty() ? QStringLiteral("false") : f;
}

qint64 AccountStore::timestamp(int i) const
{
    return at(timestamps, i).toLongLong(); // not a number: 0
}

bool AccountStore::passwordStillValid(int i, qint64 now) const
{
    // The limit itself is already too late. An unreadable timestamp counts as 0, far more than 15
    // days ago, so its password is not filled in.
    return now - timestamp(i) < kRememberMs;
}

void AccountStore::putFront(const QString &account, const QString &stored, const QString &flag,
                            const QString &timestamp)
{
    accounts.prepend(account);
    passwords.prepend(stored);
    flags.prepend(flag);
    timestamps.prepend(timestamp);
}

void AccountStore::save(const QString &account, const QString &password, const QString &flag, qint64 now)
{
    // Without a key storedForm returns empty while the flag stays "true"; RememberedPasswordWriter
    // later looks for exactly that pair.
    const QString stored = flag == kTrue ? storedForm(password) : QString();
    const int i = indexOf(account);
    if (i >= 0) {
        // The old values must be read before remove, after which index i belongs to the next
        // entry.
        const QString oldFlag = this->flag(i);
        const qint64 oldTime = timestamp(i);
        remove(i);
        // A second login on day 10 keeps the first timestamp, so the period still ends on day 15;
        // a login on day 16 starts a new one.
        const bool keep = oldFlag == kTrue && flag == kTrue && now - oldTime < kRememberMs;
        putFront(account, stored, flag, QString::number(keep ? oldTime : now));
    } else if (!account.isEmpty()) {
        putFront(account, stored, flag, QString::number(now));
    }
    writeAll();
}

void AccountStore::keepAccount(const QString &account, qint64 now)
{
    if (account.isEmpty())
        return;
    const int i = indexOf(account);
    if (i >= 0) {
        // The stored form is moved without being opened, so this works without the key.
        const QString stored = at(passwords, i);
        const QString oldFlag = flag(i);
        const QString oldTime = at(timestamps, i);
        remove(i);
        putFront(account, stored, oldFlag, oldTime.isEmpty() ? QStringLiteral("0") : oldTime);
    } else {
        putFront(account, QString(), QStringLiteral("false"), QString::number(now));
    }
    writeAll();
}

void AccountStore::remove(int i)
{
    removeAt(accounts, i);
    removeAt(passwords, i);
    removeAt(flags, i);
    removeAt(timestamps, i);
}

QString AccountStore::storedForm(const QString &password)
{
    if (password.isEmpty())
        return QString();
    const QByteArray sealed = DataProtection::protect(password.toUtf8());
    if (sealed.isEmpty()) {
        qWarning() << "remembered password not stored: no data-protection key";
        return QString();
    }
    return QString::fromLatin1(sealed.toBase64());
}

QString AccountStore::readStoredForm(const QString &element)
{
    if (element.isEmpty())
        return QString();
    // Both the protected form and the older one are Base64, so the decoded bytes decide which it
    // is.
    const QByteArray raw = QByteArray::fromBase64(element.toLatin1());
    if (!DataProtection::isProtected(raw))
        return QString::fromUtf8(raw); // an older element: Base64 of the plain text
    QByteArray plain;
    if (!DataProtection::unprotect(raw, &plain)) {
        qWarning() << "remembered password cannot be opened (another user's key, a lost key or altered bytes)";
        return QString();
    }
    return QString::fromUtf8(plain);
}

QString AccountStore::masked(const QString &account)
{
    // Short names are not padded: "abcdef" gives "abc*****", and a name of up to three characters
    // is shown whole before the asterisks.
    return account.left(3) + QStringLiteral("*****") + account.mid(7, 4);
}
