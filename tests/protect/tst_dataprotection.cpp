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
#include "SecretStandIn.h"

namespace {

// The Secret Service is asked without waiting: this waits for its answer.
bool waitForKey()
{
    ProtectionKey *key = ProtectionKey::instance();
    key->request();
    // Only a hang guard: a keyring answers in well under a second.
    return QTest::qWaitFor([key] { return key->state() != ProtectionKey::Pending; }, 60000);
}

} // namespace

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
    void answerAfterTheBound_data();
    void answerAfterTheBound();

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
    QVERIFY(waitForKey());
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
    QVERIFY(waitForKey());
    const QByteArray sealed = DataProtection::protect("keyring_pw");
    QVERIFY(!sealed.isEmpty());
    QCOMPARE(ProtectionKey::instance()->source(), ProtectionKey::Keychain);
    QVERIFY(!QFile::exists(keyFile));
    // A fresh read takes the same key from the keyring.
    ProtectionKey::instance()->reset();
    QVERIFY(waitForKey());
    QByteArray opened;
    QVERIFY(DataProtection::unprotect(sealed, &opened));
    QCOMPARE(opened, QByteArray("keyring_pw"));
    QCOMPARE(ProtectionKey::instance()->source(), ProtectionKey::Keychain);
    // The key file of the same user is another key: it does not open the value.
    ProtectionKey::instance()->setKeychainEnabled(false);
    QVERIFY(!DataProtection::unprotect(sealed, &opened));
}

// A keyring that answers only after the bound: first a read of a key it
// holds (a slow service), then the creation of its keyring behind a prompt
// the user answers late. The bound reports the silence, the job stays alive,
// and the late answer brings the key: no use of a freed job.
void TestDataProtection::answerAfterTheBound_data()
{
    QTest::addColumn<QString>("mode");
    QTest::newRow("late read") << QStringLiteral("--late");
    QTest::newRow("prompt to create the keyring") << QStringLiteral("--prompt");
}

void TestDataProtection::answerAfterTheBound()
{
    QFETCH(QString, mode);
    if (qEnvironmentVariable("PELORIN_SECRET_STANDIN") != mode)
        QSKIP("run by tst_dataprotection_standin under dbus-run-session with the Secret Service stand-in");
    ProtectionKey *key = ProtectionKey::instance();
    key->setKeyFilePath(dir.filePath(QStringLiteral("standin/protect.key")));
    key->setKeychainEnabled(true);
    QByteArray stored;
    if (mode == QLatin1String("--late")) {
        // The key is made while the service answers at once...
        SecretStandIn::control().call(QStringLiteral("Release"));
        QVERIFY(waitForKey());
        QCOMPARE(key->source(), ProtectionKey::Keychain);
        stored = DataProtection::protect("late_pw");
        QVERIFY(!stored.isEmpty());
        // ...and read again from a service that now keeps its answers back.
        SecretStandIn::control().call(QStringLiteral("Hold"));
        key->reset();
    }
    key->setAnswerBound(200);
    QSignalSpy unanswered(key, &ProtectionKey::unanswered);
    QSignalSpy ready(key, &ProtectionKey::keyReady);
    QVERIFY(key->key().isEmpty()); // asked, never waited for
    QCOMPARE(key->state(), ProtectionKey::Pending);
    QVERIFY2(unanswered.wait(30000), "the bound never reported the silent keyring");
    QVERIFY(QTest::qWaitFor([] { return SecretStandIn::heldAnswers() > 0; }, 30000));
    QCOMPARE(key->state(), ProtectionKey::Pending);
    QVERIFY(key->overdue());
    QVERIFY(DataProtection::protect("x").isEmpty());

    SecretStandIn::control().call(QStringLiteral("Release"));
    QVERIFY2(ready.wait(30000), "the late answer did not bring the key");
    QCOMPARE(key->source(), ProtectionKey::Keychain);
    QVERIFY(!QFile::exists(key->keyFilePath()));
    // The finished jobs delete themselves.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
    if (!stored.isEmpty()) {
        QByteArray opened;
        QVERIFY(DataProtection::unprotect(stored, &opened));
        QCOMPARE(opened, QByteArray("late_pw"));
    } else {
        QVERIFY(!DataProtection::protect("prompt_pw").isEmpty());
    }
    key->setAnswerBound(10000);
}

QTEST_GUILESS_MAIN(TestDataProtection)
#include "tst_dataprotection.moc"
