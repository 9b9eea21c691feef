// The per-user protection of remembered passwords: the key file, the Secret
// Service (gnome-keyring on a private session bus) and values that must not
// open.
#include <QtTest>
#include <QFile>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <unistd.h>

#include "DataProtection.h"
#include "ProtectionKey.h"

class TestDataProtection : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void roundTrip_data();
    void roundTrip();
    void keyFileIsTheUsersOnly();
    void anotherKeyDoesNotOpen();
    void alteredValuesAreRefused_data();
    void alteredValuesAreRefused();
    void keyFileReadableByOthersIsRefused();
    void withoutSessionBusTheKeyFileServes();
    void secretService();

private:
    QTemporaryDir dir;
};

void TestDataProtection::initTestCase()
{
    QVERIFY(dir.isValid());
}

void TestDataProtection::init()
{
    ProtectionKey::instance()->setKeychainEnabled(false);
    ProtectionKey::instance()->setKeyFilePath(dir.filePath(QStringLiteral("user-a/protect.key")));
}

void TestDataProtection::roundTrip_data()
{
    QTest::addColumn<QByteArray>("plain");
    QTest::newRow("password") << QByteArray("abc_123456");
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("utf-8") << QString::fromUtf8("密码pass").toUtf8();
    QTest::newRow("long") << QByteArray(4096, 'x');
}

void TestDataProtection::roundTrip()
{
    QFETCH(QByteArray, plain);
    const QByteArray sealed = DataProtection::protect(plain);
    QVERIFY(DataProtection::isProtected(sealed));
    QVERIFY(sealed.startsWith(DataProtection::kVersionPrefix));
    if (!plain.isEmpty())
        QVERIFY(!sealed.contains(plain));
    // Every protection draws a new nonce.
    QVERIFY(DataProtection::protect(plain) != sealed);
    QByteArray opened = "junk";
    QVERIFY(DataProtection::unprotect(sealed, &opened));
    QCOMPARE(opened, plain);
    QCOMPARE(ProtectionKey::instance()->source(), ProtectionKey::KeyFile);
}

void TestDataProtection::keyFileIsTheUsersOnly()
{
    QVERIFY(!DataProtection::protect("x").isEmpty());
    struct stat st {};
    QCOMPARE(::stat(QFile::encodeName(ProtectionKey::instance()->keyFilePath()).constData(), &st), 0);
    QCOMPARE(int(st.st_mode & 0777), 0600);
    QCOMPARE(st.st_uid, ::geteuid());
    QCOMPARE(int(st.st_size), ProtectionKey::kKeySize);
}

void TestDataProtection::anotherKeyDoesNotOpen()
{
    const QByteArray sealed = DataProtection::protect("secret_pw");
    ProtectionKey::instance()->setKeyFilePath(dir.filePath(QStringLiteral("user-b/protect.key")));
    QByteArray opened = "junk";
    QVERIFY(!DataProtection::unprotect(sealed, &opened));
    QVERIFY(opened.isEmpty());
    // And back with the first user's key it opens again.
    ProtectionKey::instance()->setKeyFilePath(dir.filePath(QStringLiteral("user-a/protect.key")));
    QVERIFY(DataProtection::unprotect(sealed, &opened));
    QCOMPARE(opened, QByteArray("secret_pw"));
}

void TestDataProtection::alteredValuesAreRefused_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("prefix") << "prefix";
    QTest::newRow("nonce") << "nonce";
    QTest::newRow("cipher text") << "cipher";
    QTest::newRow("tag") << "tag";
    QTest::newRow("cut short") << "cut";
    QTest::newRow("only the prefix") << "bare";
    QTest::newRow("plain bytes") << "plain";
}

void TestDataProtection::alteredValuesAreRefused()
{
    QFETCH(QString, how);
    QByteArray v = DataProtection::protect("secret_pw");
    const int prefix = DataProtection::kVersionPrefix.size();
    if (how == QLatin1String("prefix"))
        v[3] = v[3] ^ 0x01;
    else if (how == QLatin1String("nonce"))
        v[prefix + 2] = v[prefix + 2] ^ 0x01;
    else if (how == QLatin1String("cipher"))
        v[prefix + 12 + 1] = v[prefix + 12 + 1] ^ 0x01;
    else if (how == QLatin1String("tag"))
        v[v.size() - 1] = v[v.size() - 1] ^ 0x01;
    else if (how == QLatin1String("cut"))
        v.chop(1);
    else if (how == QLatin1String("bare"))
        v = DataProtection::kVersionPrefix;
    else
        v = "secret_pw";
    QByteArray opened = "junk";
    QVERIFY(!DataProtection::unprotect(v, &opened));
    QVERIFY(opened.isEmpty());
}

void TestDataProtection::keyFileReadableByOthersIsRefused()
{
    const QString path = dir.filePath(QStringLiteral("loose/protect.key"));
    ProtectionKey::instance()->setKeyFilePath(path);
    QVERIFY(!DataProtection::protect("x").isEmpty());
    QVERIFY(QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther));
    ProtectionKey::instance()->reset();
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("key file refused")));
    QVERIFY(DataProtection::protect("x").isEmpty());
    QCOMPARE(ProtectionKey::instance()->source(), ProtectionKey::None);
}

void TestDataProtection::withoutSessionBusTheKeyFileServes()
{
    if (qEnvironmentVariableIsSet("PELORIN_TEST_KEYRING"))
        QSKIP("the Secret Service run");
    // No session bus at all (and none started for an X display): QtKeychain
    // finds no Secret Service.
    qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    qunsetenv("DISPLAY");
    ProtectionKey::instance()->setKeychainEnabled(true);
    const QByteArray sealed = DataProtection::protect("no_bus_pw");
    QVERIFY(!sealed.isEmpty());
    QCOMPARE(ProtectionKey::instance()->source(), ProtectionKey::KeyFile);
    QVERIFY(QFile::exists(ProtectionKey::instance()->keyFilePath()));
}

void TestDataProtection::secretService()
{
    if (!qEnvironmentVariableIsSet("PELORIN_TEST_KEYRING"))
        QSKIP("run by tst_dataprotection_keyring under dbus-run-session with gnome-keyring");
    const QString keyFile = dir.filePath(QStringLiteral("keyring/protect.key"));
    ProtectionKey::instance()->setKeyFilePath(keyFile);
    ProtectionKey::instance()->setKeychainEnabled(true);
    const QByteArray sealed = DataProtection::protect("keyring_pw");
    QVERIFY(!sealed.isEmpty());
    QCOMPARE(ProtectionKey::instance()->source(), ProtectionKey::Keychain);
    QVERIFY(!QFile::exists(keyFile));
    // A fresh read takes the same key from the keyring.
    ProtectionKey::instance()->reset();
    QByteArray opened;
    QVERIFY(DataProtection::unprotect(sealed, &opened));
    QCOMPARE(opened, QByteArray("keyring_pw"));
    QCOMPARE(ProtectionKey::instance()->source(), ProtectionKey::Keychain);
    // The key file of the same user is another key: it does not open the value.
    ProtectionKey::instance()->setKeychainEnabled(false);
    QVERIFY(!DataProtection::unprotect(sealed, &opened));
}

QTEST_GUILESS_MAIN(TestDataProtection)
#include "tst_dataprotection.moc"
