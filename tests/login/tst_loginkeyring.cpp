// The login window with a keyring that takes its time (the Secret Service
// stand-in holding its answers): the window shows at once without a nested
// wait, the remembered password comes when the keyring answers, a password
// to remember is stored after the login when the key arrives, and a silent
// keyring leaves it unremembered with a tip.
#include <QApplication>
#include <QCheckBox>
#include <QDateTime>
#include <QGroupBox>
#include <QLineEdit>
#include <QListWidget>
#include <QTimer>
#include <QtTest>

#include "AccountListView.h"
#include "AccountStore.h"
#include "CHelper.h"
#include "LoginSettings.h"
#include "LoginTestSupport.h"
#include "LoginWindow.h"
#include "ProtectionKey.h"
#include "PublicUtils.h"
#include "RememberedPasswordWriter.h"
#include "SecretStandIn.h"

namespace {

QString accountIni()
{
    return QStandardPaths::writableLocation(QStandardPaths::DataLocation) + QStringLiteral("/config/account.ini");
}

} // namespace

class TestLoginKeyring : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void windowShowsAtOnceAndFillsLater();
    void passwordStoredWhenTheKeyringAnswers_data();
    void passwordStoredWhenTheKeyringAnswers();

private:
    // A key in the stand-in's keyring, made while it answers at once.
    bool makeKey();
    QStringList tips;
};

void TestLoginKeyring::initTestCase()
{
    if (qEnvironmentVariable("PELORIN_SECRET_STANDIN") != QLatin1String("--late"))
        QSKIP("run by tst_loginkeyring under dbus-run-session with the Secret Service stand-in");
    LoginTestSupport::captureLog();
    QVERIFY(CHelper::installTranslators());
    const QString root = qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/..");
    setLoginConfigFile(root + QStringLiteral("/KvConfig.ini"));
    ProtectionKey::instance()->setKeyFilePath(root + QStringLiteral("/keys/standin.key"));
    PublicUtils::setFloatTipsHandler([this](const QString &text, int, QWidget *) { tips << text; });
}

void TestLoginKeyring::init()
{
    tips.clear();
    QFile::remove(accountIni());
    QDir().mkpath(QFileInfo(accountIni()).absolutePath());
}

void TestLoginKeyring::cleanup()
{
    SecretStandIn::control().call(QStringLiteral("Release"));
    ProtectionKey::instance()->setAnswerBound(10000);
}

bool TestLoginKeyring::makeKey()
{
    SecretStandIn::control().call(QStringLiteral("Release"));
    ProtectionKey *key = ProtectionKey::instance();
    key->setKeychainEnabled(true);
    key->request();
    // Hang guard only: the stand-in answers at once here.
    return QTest::qWaitFor([key] { return key->state() != ProtectionKey::Pending; }, 30000)
           && key->source() == ProtectionKey::Keychain;
}

void TestLoginKeyring::windowShowsAtOnceAndFillsLater()
{
    QVERIFY(makeKey());
    AccountStore store(accountIni());
    store.save(QStringLiteral("13800001111"), QStringLiteral("keyring_pw3"), QStringLiteral("true"),
               QDateTime::currentMSecsSinceEpoch());
    QVERIFY(store.needsKey(0));

    SecretStandIn::control().call(QStringLiteral("Hold"));
    ProtectionKey::instance()->reset();
    // An event handled while the window is being built means a nested wait
    // on the GUI thread (input excluded, the window not yet there).
    bool constructed = false;
    bool ranInsideConstruction = false;
    QTimer::singleShot(0, [&] { ranInsideConstruction = !constructed; });
    auto window = std::make_unique<LoginWindow>();
    constructed = true;
    window->show();
    QCoreApplication::processEvents();
    QVERIFY2(!ranInsideConstruction, "the login window waited for the keyring while being built");
    auto *password = window->findChild<QLineEdit *>(QStringLiteral("editPassword"));
    QCOMPARE(window->findChild<QLineEdit *>(QStringLiteral("editMobile"))->text(), QStringLiteral("13800001111"));
    QVERIFY(password->text().isEmpty());
    QVERIFY(window->findChild<QCheckBox *>(QStringLiteral("chbRemember"))->isChecked());
    QVERIFY(QTest::qWaitFor([] { return SecretStandIn::heldAnswers() > 0; }, 30000));
    if (qEnvironmentVariableIsSet("PELORIN_GRAB_DIR"))
        window->grab().save(qEnvironmentVariable("PELORIN_GRAB_DIR") + QStringLiteral("/login-keyring-waiting.png"));

    SecretStandIn::control().call(QStringLiteral("Release"));
    QTRY_COMPARE_WITH_TIMEOUT(password->text(), QStringLiteral("keyring_pw3"), 30000);
    if (qEnvironmentVariableIsSet("PELORIN_GRAB_DIR"))
        window->grab().save(qEnvironmentVariable("PELORIN_GRAB_DIR") + QStringLiteral("/login-keyring-answered.png"));
}

void TestLoginKeyring::passwordStoredWhenTheKeyringAnswers_data()
{
    QTest::addColumn<bool>("overdue");
    QTest::newRow("answers in time") << false;
    QTest::newRow("answers after the bound: tip, then stored") << true;
}

void TestLoginKeyring::passwordStoredWhenTheKeyringAnswers()
{
    QFETCH(bool, overdue);
    QVERIFY(makeKey());
    SecretStandIn::control().call(QStringLiteral("Hold"));
    ProtectionKey *key = ProtectionKey::instance();
    key->reset();
    key->setAnswerBound(overdue ? 100 : 600000);
    QSignalSpy unanswered(key, &ProtectionKey::unanswered);
    {
        // The login window goes right after a successful login: the rows of
        // its view with it.
        QListWidget list;
        QGroupBox logo;
        QLineEdit account, password;
        QCheckBox remember;
        AccountListView view({&list, &logo, &account, &password, &remember}, accountIni());
        view.load();
        view.save(QStringLiteral("13800002222"), QStringLiteral("saved_pw9"), QStringLiteral("true"));
    }
    AccountStore store(accountIni());
    store.load();
    QCOMPARE(store.accounts, QStringList{QStringLiteral("13800002222")});
    QCOMPARE(store.flag(0), QStringLiteral("true"));
    QVERIFY(store.passwords.value(0).isEmpty());
    if (overdue) {
        QVERIFY2(unanswered.wait(30000), "the bound never reported the silent keyring");
        QTRY_VERIFY_WITH_TIMEOUT(tips.contains(RememberedPasswordWriter::unansweredTip()), 30000);
        store.load();
        QVERIFY(store.passwords.value(0).isEmpty());
    }
    QVERIFY(QTest::qWaitFor([] { return SecretStandIn::heldAnswers() > 0; }, 30000));
    SecretStandIn::control().call(QStringLiteral("Release"));
    QVERIFY(QTest::qWaitFor(
        [&store] {
            store.load();
            return store.password(0) == QLatin1String("saved_pw9");
        },
        30000));
    QVERIFY(store.needsKey(0));
    if (!overdue)
        QVERIFY(tips.isEmpty());
}

LOGIN_TEST_MAIN(TestLoginKeyring)
#include "tst_loginkeyring.moc"
