// The login window against a loopback gateway: the password login with its
// failures, the automatic login of the command line and offline mode with a
// local classroom server. The process enters a network namespace of its own
// (when it may), so that the failing lookup and the LAN discovery stay inside.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QStackedWidget>
#include <QUuid>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QStandardPaths>
#include <QSignalSpy>
#include <QUdpSocket>
#include <QtTest>

#include "AccountStore.h"
#include "ClassSession.h"
#include "FakeTablet.h"
#include "HttpSession.h"
#include "IpMsgUdpHelper.h"
#include "KvLoadingWidget.h"
#include "LessonRig.h"
#include "LoginSettings.h"
#include "LoginTestSupport.h"
#include "LoginWindow.h"
#include "MqttSession.h"
#include "PublicUtils.h"
#include "SkipUnlessCi.h"
#include "TestSupport.h"
#include "UrlConfig.h"
#include "UserSession.h"

using namespace LoginTestSupport;

namespace {

// Eleven digits. The row with ten digits is this number without its last digit, and it is turned
// away before any request leaves.
const QString kPhone = QStringLiteral("13800001111");
// cleanupTestCase searches the whole captured log for this text and for the token, so a value that
// could also occur in ordinary log lines would fail the suite.
const QString kPassword = QStringLiteral("Secret_pw1");
const QString kToken = QStringLiteral("tok-9f8e7d6c5b");

// QJsonObject writes its keys in sorted order, whatever order the initializer lists them in. That
// and the compact form make it possible to compare request bodies byte for byte.
QByteArray json(const QJsonObject &o)
{
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

// headPath is empty, so the session has to pick a built-in avatar from sex: 1 leads to
// teacher_man.png, 2 to teacher_women.png.
QByteArray loginOk(int sex = 1)
{
    const QJsonObject user{{"uuid", "u-1"}, {"role", 1}, {"name", "王老师"}, {"username", kPhone},
                           {"nickname", "王"}, {"headPath", ""}, {"sex", sex}};
    return json({{"code", 200}, {"data", QJsonObject{{"app_token", kToken}, {"user", user}}}});
}

// The subject list holds an empty object between two real ones. The session is expected to drop
// it, which leaves 2 subjects with 物理 at index 1. An empty school makes the login fail after an
// otherwise good reply.
QByteArray userInfoOk(const QString &school = QStringLiteral("S1"))
{
    const QJsonArray subjects{QJsonObject{{"subjectId", "m1"}, {"subjectName", "数学"}}, QJsonObject{},
                              QJsonObject{{"subjectId", "p1"}, {"subjectName", "物理"}}};
    return json({{"code", 200},
                 {"data", QJsonObject{{"subjectName", "数学"}, {"subjectId", "m1"}, {"schoolId", school},
                                      {"username", kPhone}, {"subjectList", subjects}}}});
}

} // namespace

// One gateway serves the whole run, while each test and each data row gets a new window. The
// session, the reachability host and the discovery helper are process-wide, so whatever a test
// changes there must be put back by the test itself or by init.
class TestLoginWindow : public QObject
{
    Q_OBJECT
public:
    // The flag decides whether tests that need a failing lookup or LAN discovery may run, and the
    // text ends up in their skip message.
    TestLoginWindow(bool isolated, QString why)
        : isolated(isolated)
        , whyNot(std::move(why))
    {
    }

private slots:
    void initTestCase();
    // Qt Test calls init and cleanup around every data row, not just around every test function,
    // so rows cannot build on each other.
    void init();
    void cleanup();
    void cleanupTestCase();

    void passwordLogin_data();
    void passwordLogin();
    void fieldsEnableLogin();
    void tokenLoginSavesItsOwnAccount();
    void automaticLogin_data();
    void automaticLogin();
    void loginType_data();
    void loginType();
    void settingsWrittenBack();
    void offlineWithoutServer();
    void offlineMode();

private:
    void routeDefaults();
    QString path(const QString &step) const;
    QList<FakeHttpServer::Request> loginRequests() const;
    // Gives null when no child has both this name and this type. The callers use the result
    // without a check, so renaming a widget in the form crashes the tests instead of failing them.
    template<typename T> T *child(const char *name) { return window->findChild<T *>(QLatin1String(name)); }

    const bool isolated;
    const QString whyNot;
    LessonRig rig;
    // Used by offlineMode alone, which makes it listen there; the other tests talk to the gateway
    // inside the rig.
    FakeHttpServer localServer;
    QString dataRoot;
    QString configFile;
    // Tests that need other settings reset this before they change the file. Assigning a new
    // window directly would construct it while the old one is still alive.
    std::unique_ptr<LoginWindow> window;
};

void TestLoginWindow::initTestCase()
{
    // Comes first because the configuration file, login.ini and the account file that init removes
    // all lie below this folder.
    dataRoot = usePrivateDataFolder();
    // Capturing starts before the first window exists, so the search in cleanupTestCase covers the
    // log of every test.
    captureLog();
    QString why;
    QVERIFY2(rig.start(&why), qPrintable(why));
    configFile = dataRoot + QStringLiteral("/KvConfig.ini");
    setLoginConfigFile(configFile);
    PublicUtils::setLoginIniPath(dataRoot + QStringLiteral("/login.ini"));
    useAdapterMac(QStringLiteral("02:50:45:4C:00:02"));
    // The tests compare tips and toasts with Chinese text, so the translation must be installed
    // before init builds the first window. The check for the resource separates a file that was
    // not linked in from one that does not load.
    QVERIFY(QFile::exists(QStringLiteral(":/Translator/src/resources/Pelorin_zh_CN.qm")));
    auto *translator = new QTranslator(qApp);
    QVERIFY(translator->load(QStringLiteral(":/Translator/src/resources/Pelorin_zh_CN.qm")));
    QCoreApplication::installTranslator(translator);
}

void TestLoginWindow::init()
{
    // Has to precede the window, which picks up the configuration while it is constructed. The
    // rewritten file also has no LoginType group, whatever the previous test stored.
    writeKvConfig(configFile, rig.address, QStringLiteral("localhost"));
    // An account remembered by an earlier row would break the checks that the store holds exactly
    // one account.
    QFile::remove(dataRoot + QStringLiteral("/data/") + QCoreApplication::applicationName()
                  + QStringLiteral("/config/account.ini"));
    // The rows that fail expect readLoginInfo to be empty, so the entry of an earlier success must
    // go.
    QFile::remove(dataRoot + QStringLiteral("/login.ini"));
    // The session is a singleton that outlives the window. A password left from an earlier row
    // would break the token login, which expects an empty one.
    UserSession::instance()->clear();
    UserSession::instance()->token.clear();
    UserSession::instance()->loginPassword.clear();
    // Request counts are absolute, so each row starts from an empty log. The routes are set again
    // because the previous row may have scripted one of them to fail.
    rig.gateway.clearLog();
    routeDefaults();
    hideToasts();
    window = std::make_unique<LoginWindow>();
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    // Without a stored login type the window opens on page 2, so this click brings up the page
    // with phone and password. It also writes type 2 to the configuration file, which loginType
    // has to undo.
    child<QPushButton>("btnAccount")->click();
}

void TestLoginWindow::cleanup()
{
    window.reset();
    hideToasts();
}

void TestLoginWindow::cleanupTestCase()
{
    // The second password is the one used by the token login and by the refused automatic login.
    // linesHolding returns the offending lines, which become the failure message.
    const QStringList leaks = linesHolding({kPassword, kToken, QStringLiteral("Other_pw22")});
    QVERIFY2(leaks.isEmpty(), qPrintable(leaks.join(QLatin1Char('\n'))));
    // An empty log would let the search above pass without having looked at anything.
    QVERIFY(!capturedLog().isEmpty());
}

// Any name other than the first three gives the user information path, so a misspelled step in a
// data row scripts that request without an error.
QString TestLoginWindow::path(const QString &step) const
{
    if (step == QLatin1String("phone"))
        return QStringLiteral("/gateway") + PATH_PHONE_IN_USE;
    if (step == QLatin1String("device"))
        return QStringLiteral("/gateway") + PATH_DEVICE_CHECK;
    if (step == QLatin1String("login"))
        return QStringLiteral("/gateway") + PATH_LOGIN;
    return QStringLiteral("/gateway") + PATH_USER_INFO;
}

// Answers all four steps with success, so a test scripts just the step it wants to go wrong. In
// the phone check "1" stands for a registered number; a row below sends "0" and gets 账号不存在.
void TestLoginWindow::routeDefaults()
{
    rig.gateway.route("POST", path("phone"), FakeHttpServer::Reply::json(R"({"code":200,"data":"1"})"));
    rig.gateway.route("POST", path("device"), FakeHttpServer::Reply::json(R"({"code":200,"data":{}})"));
    rig.gateway.route("POST", path("login"), FakeHttpServer::Reply::json(loginOk()));
    rig.gateway.route("POST", path("info"), FakeHttpServer::Reply::json(userInfoOk()));
}

// Keeps the order of arrival and leaves out requests with other methods, so that they do not
// disturb the counts.
QList<FakeHttpServer::Request> TestLoginWindow::loginRequests() const
{
    QList<FakeHttpServer::Request> out;
    for (const FakeHttpServer::Request &r : rig.gateway.requests()) {
        if (r.method == "POST")
            out << r;
    }
    return out;
}

// ---- password login ----------------------------------------------------------

void TestLoginWindow::passwordLogin_data()
{
    // The steps run in the order phone, device, login, info, and a failing step ends the chain.
    // The scripted step therefore fixes the request count: a refused device check gives 2, a
    // refused login 3.
    QTest::addColumn<QString>("phone");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("step");   // the step whose reply is scripted below
    QTest::addColumn<int>("status");     // its HTTP status; 0: the request is never answered
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("requests");   // requests that reach the gateway
    QTest::addColumn<QString>("tip");    // tlMobileTips, empty: hidden
    QTest::addColumn<QString>("toast");
    QTest::addColumn<bool>("loginEnabled");
    // The number is cast to LoginStatus: 0 follows a success, 2 a refusal by the gateway. Input
    // errors and a phone check that brings no usable reply emit nothing.
    QTest::addColumn<int>("emitted");    // -1: no status

    const QString none;
    const QString wrong = QStringLiteral("账号或密码错误");
    const QString netState = QStringLiteral("网络异常,请检查网络状态");
    // With no step named the body is ignored and the default routes answer. The login button stays
    // disabled after a success, since the window is hidden by then.
    QTest::newRow("success") << kPhone << kPassword << none << 200 << QByteArray() << 4 << none << none << false << 0;
    QTest::newRow("success, teacher is a woman") << kPhone << kPassword << "login" << 200 << loginOk(2) << 4 << none
                                                 << none << false << 0;
    // This row and the next are stopped by the window itself: no request, no status, and the
    // button stays usable. The short password gets the same toast as a wrong one.
    QTest::newRow("ten digits") << "1380000111" << kPassword << none << 200 << QByteArray() << 0
                                << "手机号码格式不正确" << none << true << -1;
    QTest::newRow("five-character password") << kPhone << "abcde" << none << 200 << QByteArray() << 0 << none << wrong
                                             << true << -1;
    // This text is not the one in netState: it ends differently and has a full-width comma, where
    // netState has an ASCII one.
    QTest::newRow("lookup fails") << kPhone << kPassword << "lookup" << 200 << QByteArray() << 0 << none
                                  << "网络异常，请检查网络设置" << true << -1;
    // The body is valid JSON, so it is the HTTP status alone that makes this a network error.
    QTest::newRow("phone check, server error") << kPhone << kPassword << "phone" << 502 << QByteArray("{}") << 1
                                               << none << netState << true << -1;
    QTest::newRow("phone check, never answered") << kPhone << kPassword << "phone" << 0 << QByteArray() << 1 << none
                                                 << netState << true << -1;
    QTest::newRow("phone check, no json") << kPhone << kPassword << "phone" << 200 << QByteArray("<html>") << 1
                                          << none << "JSON格式错误" << true << -1;
    QTest::newRow("phone not registered") << kPhone << kPassword << "phone" << 200
                                          << QByteArray(R"({"code":200,"data":"0"})") << 1 << "账号不存在" << none
                                          << true << -1;
    QTest::newRow("phone check refused") << kPhone << kPassword << "phone" << 200 << QByteArray(R"({"code":500})")
                                         << 1 << none << none << true << 2;
    // The msg of the reply must not reach the user; the toast is the same as for a wrong password.
    QTest::newRow("device check refused") << kPhone << kPassword << "device" << 200
                                          << QByteArray(R"({"code":4001,"msg":"x"})") << 2 << none << wrong << true
                                          << 2;
    // Code 2008 goes to the tip below the phone field, other refusals of the login to the toast.
    QTest::newRow("login refused, 2008") << kPhone << kPassword << "login" << 200 << QByteArray(R"({"code":2008})")
                                         << 3 << "账号不存在或已删除" << none << true << 2;
    QTest::newRow("login refused") << kPhone << kPassword << "login" << 200 << QByteArray(R"({"code":1001})") << 3
                                   << none << wrong << true << 2;
    // Code 200 alone is not a login. This row and the next each leave out one of the two values
    // that are required, the token and the user's uuid.
    QTest::newRow("login 200 without token") << kPhone << kPassword << "login" << 200
                                             << QByteArray(R"({"code":200,"data":{"user":{"uuid":"u-1"}}})") << 3
                                             << none << wrong << true << 2;
    QTest::newRow("login 200 without user id") << kPhone << kPassword << "login" << 200
                                               << json({{"code", 200},
                                                        {"data", QJsonObject{{"app_token", kToken},
                                                                             {"user", QJsonObject{{"name", "x"}}}}}})
                                               << 3 << none << wrong << true << 2;
    QTest::newRow("user information refused") << kPhone << kPassword << "info" << 200 << QByteArray(R"({"code":403})")
                                              << 4 << none << none << true << 2;
    // The gateway accepted everything, yet the login does not complete: the tip is shown, no
    // status is emitted and the button stays disabled. The automatic login reports status 2 for
    // the same reply.
    QTest::newRow("user without school") << kPhone << kPassword << "info" << 200 << userInfoOk(QString()) << 4
                                         << "请联系学校管理员加入学校" << none << false << -1;
}

void TestLoginWindow::passwordLogin()
{
    QFETCH(QString, phone);
    QFETCH(QString, password);
    QFETCH(QString, step);
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(int, requests);
    QFETCH(QString, tip);
    QFETCH(QString, toast);
    QFETCH(bool, loginEnabled);
    QFETCH(int, emitted);

    if (step == QLatin1String("lookup")) {
        if (!isolated)
            SKIP_UNLESS_CI(QStringLiteral("a failing lookup needs a network namespace: ") + whyNot);
        // The .invalid domain is reserved and never resolves. The variable is process-wide and is
        // put back further down.
        REACHABILITY_HOST = QStringLiteral("no-such-host.invalid");
    } else if (!step.isEmpty()) {
        // Status 0 is not a valid HTTP status, so the reply is built with 200 and then held back
        // by neverAnswer.
        FakeHttpServer::Reply reply = FakeHttpServer::Reply::json(body, status == 0 ? 200 : status);
        reply.neverAnswer = status == 0;
        rig.gateway.route("POST", path(step), reply);
        // 300 ms lets the window's own timeout end the request long before the 10 s limit of the
        // wait below.
        if (status == 0)
            window->setTransferTimeout(300);
    }
    QSignalSpy statusSpy(window.get(), &LoginWindow::sigLoginStatusChanged);
    auto *busy = window->findChild<KvLoadingWidget *>();
    QPushButton *login = child<QPushButton>("btnLogin");
    QLabel *tips = child<QLabel>("tlMobileTips");
    child<QLineEdit>("editMobile")->setText(phone);
    child<QLineEdit>("editPassword")->setText(password);
    child<QCheckBox>("chbRemember")->setChecked(true);
    // Holds for the ten digits and the five-character password too: the button needs two filled
    // fields, and the input is judged on the click.
    QVERIFY(login->isEnabled());
    QTest::mouseClick(login, Qt::LeftButton);

    // Rows without a request are decided inside the click, so there is nothing to wait for. The
    // failing lookup sends no request either, but it ends later and has to be awaited.
    if (requests > 0 || step == QLatin1String("lookup")) {
        QVERIFY(busy->isVisible());
        QVERIFY(!login->isEnabled());
        // Where no status is due, the disappearing busy indicator is the only sign that the
        // attempt has ended.
        if (emitted >= 0)
            QVERIFY(statusSpy.wait(10000));
        else
            QTRY_VERIFY_WITH_TIMEOUT(!busy->isVisible(), 10000);
    }
    QCoreApplication::processEvents();
    // Put back before the comparisons below, because a failing QCOMPARE returns at once and would
    // leave the bad host to the following tests.
    REACHABILITY_HOST = QStringLiteral("localhost");

    const QList<FakeHttpServer::Request> sent = loginRequests();
    // Must come before the loop: the lists there have four entries, and no row expects more than 4
    // requests.
    QCOMPARE(sent.size(), requests);
    const QStringList order{path("phone"), path("device"), path("login"), path("info")};
    // The userId of the last body is the uuid from the login reply, so a match shows that the
    // value was carried from one step to the next.
    const QList<QByteArray> bodies{json({{"username", phone}}),
                                   json({{"username", phone}, {"loginType", "1"}}),
                                   json({{"username", phone}, {"password", password}, {"platformCode", "12"}}),
                                   json({{"userId", "u-1"}})};
    for (int i = 0; i < sent.size(); ++i) {
        QCOMPARE(sent.at(i).path, order.at(i));
        QCOMPARE(sent.at(i).body, bodies.at(i));
        QCOMPARE(sent.at(i).header("device_type"), QByteArray("client"));
        QCOMPARE(sent.at(i).header("content-type"), QByteArray("application/json"));
        // The token arrives with the third reply, so only the fourth request, index 3, can carry
        // it; the earlier ones must go out without it.
        QCOMPARE(sent.at(i).header("access_token"), i == 3 ? kToken.toLatin1() : QByteArray());
    }
    // A hidden label may still hold an old text, so it counts as empty.
    QCOMPARE(tips->isVisible() ? tips->text() : QString(), tip);
    QCOMPARE(visibleToast(), toast);
    QCOMPARE(login->isEnabled(), loginEnabled);
    QVERIFY(!busy->isVisible());
    // Exactly one status per attempt: a second one would fail here even if it had the right value.
    QCOMPARE(statusSpy.size(), emitted < 0 ? 0 : 1);
    if (emitted >= 0)
        QCOMPARE(statusSpy.first().first().value<LoginStatus>(), LoginStatus(emitted));

    UserSession *session = UserSession::instance();
    if (emitted == 0) {
        QVERIFY(!window->isVisible());
        QCOMPARE(session->token, kToken);
        QCOMPARE(session->user.uuid, QStringLiteral("u-1"));
        QCOMPARE(session->user.name, QStringLiteral("王老师"));
        QCOMPARE(session->user.avatar, step == QLatin1String("login") ? QStringLiteral(":/res/icon/teacher_women.png")
                                                                      : QStringLiteral(":/res/icon/teacher_man.png"));
        QCOMPARE(session->schoolId, QStringLiteral("S1"));
        QCOMPARE(session->subjectId, QStringLiteral("m1"));
        QCOMPARE(session->subjectName, QStringLiteral("数学"));
        // Three entries were sent, one of them empty.
        QCOMPARE(session->subjectList().size(), 2);
        QCOMPARE(session->subjectList().at(1).subjectName, QStringLiteral("物理"));
        QCOMPARE(session->loginPassword, password);
        QCOMPARE(PublicUtils::readLoginInfo(), (QStringList{kPhone, "0"}));
        // Remembered, protected: the file never holds the password or its Base64.
        AccountStore store(window->accountIniPath());
        store.load();
        QCOMPARE(store.accounts, QStringList{kPhone});
        QCOMPARE(store.flags, QStringList{"true"});
        // Read back through the store the password is the original, while the raw bytes checked
        // below must not show it.
        QCOMPARE(store.password(0), password);
        QFile file(window->accountIniPath());
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray stored = file.readAll();
        QVERIFY(!stored.contains(password.toUtf8()));
        QVERIFY(!stored.contains(password.toUtf8().toBase64()));
    } else {
        // A failed login keeps the window open and writes nothing to login.ini, even when the
        // gateway had already handed out a token.
        QVERIFY(window->isVisible());
        QVERIFY(PublicUtils::readLoginInfo().isEmpty());
    }
}

void TestLoginWindow::fieldsEnableLogin()
{
    QPushButton *login = child<QPushButton>("btnLogin");
    QLineEdit *mobile = child<QLineEdit>("editMobile");
    QLineEdit *password = child<QLineEdit>("editPassword");
    QVERIFY(!login->isEnabled());
    mobile->setText(kPhone);
    QVERIFY(!login->isEnabled());
    // One character is enough to enable the button; the length is not checked until the click.
    password->setText(QStringLiteral("x"));
    QVERIFY(login->isEnabled());
    QVERIFY(child<QPushButton>("btn_eye")->isVisible());
    password->clear();
    QVERIFY(!login->isEnabled());
    QVERIFY(!child<QPushButton>("btn_eye")->isVisible());
    // Letters cannot be typed into the phone field.
    mobile->clear();
    // Typed as key events because QLineEdit does not apply a validator to setText. The "a" is
    // dropped and the digits around it stay.
    QTest::keyClicks(mobile, QStringLiteral("13a8"));
    QCOMPARE(mobile->text(), QStringLiteral("138"));
    // The eye shows the password and hides it again.
    password->setText(QStringLiteral("abcdef"));
    QTest::mouseClick(child<QPushButton>("btn_eye"), Qt::LeftButton);
    QCOMPARE(password->echoMode(), QLineEdit::Normal);
    QTest::mouseClick(child<QPushButton>("btn_eye"), Qt::LeftButton);
    QCOMPARE(password->echoMode(), QLineEdit::Password);
}

// ---- a login that brings a token (QR code, single sign-on) -----------------------

void TestLoginWindow::tokenLoginSavesItsOwnAccount()
{
    // This teacher logged in with a remembered password before.
    window.reset();
    {
        AccountStore store(QStandardPaths::writableLocation(QStandardPaths::DataLocation)
                           + QStringLiteral("/config/account.ini"));
        // The time lies one hour back (3600000 ms), so an entry rewritten with the current time
        // would show up in the comparison of timestamps below.
        store.save(kPhone, kPassword, QStringLiteral("true"), QDateTime::currentMSecsSinceEpoch() - 3600000);
    }
    window = std::make_unique<LoginWindow>();
    window->show();
    // Another teacher's account and password stand in the fields.
    child<QLineEdit>("editMobile")->setText(QStringLiteral("13900002222"));
    // With the remember box checked, a token login that saved from the fields would store this
    // pair, and the comparison of accounts at the end would fail.
    child<QLineEdit>("editPassword")->setText(QStringLiteral("Other_pw22"));
    child<QCheckBox>("chbRemember")->setChecked(true);
    // A snapshot of the stored form, taken just before the login, to compare with the file
    // afterwards.
    AccountStore before(window->accountIniPath());
    before.load();

    QSignalSpy statusSpy(window.get(), &LoginWindow::sigLoginStatusChanged);
    const QJsonObject user{{"uuid", "u-1"}, {"username", kPhone}, {"name", "王老师"}, {"headPath", ""}, {"sex", 2}};
    // The token replaces the first three steps, so the user information is the one request
    // expected below.
    window->tokenObtained(user, kToken);
    QVERIFY(statusSpy.wait(10000));
    QCOMPARE(statusSpy.first().first().value<LoginStatus>(), LoginOnline);
    const QList<FakeHttpServer::Request> sent = loginRequests();
    QCOMPARE(sent.size(), 1);
    QCOMPARE(sent.first().path, path("info"));
    QCOMPARE(sent.first().header("access_token"), kToken.toLatin1());
    QCOMPARE(UserSession::instance()->token, kToken);
    QCOMPARE(UserSession::instance()->user.avatar, QStringLiteral(":/res/icon/teacher_women.png"));
    // No password was entered for this login, and the one remembered in the store must not be
    // taken over into the session.
    QVERIFY(UserSession::instance()->loginPassword.isEmpty());

    // The user information's account, as it was; nothing of the fields.
    AccountStore after(window->accountIniPath());
    after.load();
    QCOMPARE(after.accounts, QStringList{kPhone});
    QCOMPARE(after.passwords, before.passwords);
    QCOMPARE(after.timestamps, before.timestamps);
    QCOMPARE(after.password(0), kPassword);
}

// ---- automatic login -----------------------------------------------------------

void TestLoginWindow::automaticLogin_data()
{
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("how"); // how the gateway answers the login
    QTest::addColumn<int>("emitted");

    QTest::newRow("right password") << kPassword << "ok" << 0;
    // The gateway refuses because of the route set below, not because it compares passwords.
    QTest::newRow("wrong password") << "Other_pw22" << "refused" << 2;
    QTest::newRow("cut connection") << kPassword << "cut" << 2;
    QTest::newRow("no json") << kPassword << "nojson" << 2;
    // Unlike the password login, which shows a tip and emits nothing, this ends with status 2.
    QTest::newRow("empty school") << kPassword << "noschool" << 2;
}

void TestLoginWindow::automaticLogin()
{
    QFETCH(QString, password);
    QFETCH(QString, how);
    QFETCH(int, emitted);
    // No probe: with a host that cannot be found the login still goes out.
    if (isolated)
        REACHABILITY_HOST = QStringLiteral("no-such-host.invalid");
    if (how == QLatin1String("refused")) {
        rig.gateway.route("POST", path("login"), FakeHttpServer::Reply::json(R"({"code":1001})"));
    } else if (how == QLatin1String("cut")) {
        // The body is a good login, so if the cut had no effect the row would report a success and
        // fail.
        FakeHttpServer::Reply cut = FakeHttpServer::Reply::json(loginOk());
        cut.cutAfter = 0;
        rig.gateway.route("POST", path("login"), cut);
    } else if (how == QLatin1String("nojson")) {
        rig.gateway.route("POST", path("login"), FakeHttpServer::Reply::json("not json"));
    } else if (how == QLatin1String("noschool")) {
        rig.gateway.route("POST", path("info"), FakeHttpServer::Reply::json(userInfoOk(QString())));
    }
    // The automatic login has to do its work without a visible window.
    window->hide();
    QSignalSpy statusSpy(window.get(), &LoginWindow::sigLoginStatusChanged);
    window->autoLogin(kPhone, password);
    QVERIFY(statusSpy.wait(10000));
    REACHABILITY_HOST = QStringLiteral("localhost");
    QCOMPARE(statusSpy.size(), 1);
    QCOMPARE(statusSpy.first().first().value<LoginStatus>(), LoginStatus(emitted));

    const QList<FakeHttpServer::Request> sent = loginRequests();
    QVERIFY(!sent.isEmpty());
    // The login itself is the first request: this way skips the phone check and the device check.
    // The failing rows do not fix the total, since "noschool" gets as far as the user information
    // and the others do not.
    QCOMPARE(sent.first().path, path("login"));
    QCOMPARE(sent.first().body, json({{"username", kPhone}, {"password", password}, {"platformCode", "12"}}));
    QCOMPARE(sent.first().header("device_type"), QByteArray("client"));
    if (emitted == 0) {
        QCOMPARE(sent.size(), 2);
        QCOMPARE(UserSession::instance()->loginPassword, password);
        // The account of the arguments, without its password.
        AccountStore store(window->accountIniPath());
        store.load();
        QCOMPARE(store.accounts, QStringList{kPhone});
        // The account is listed but not remembered: the flag is false and the password entry is an
        // empty string, although the session keeps the password.
        QCOMPARE(store.flags, QStringList{"false"});
        QCOMPARE(store.passwords, QStringList{QString()});
    }
}

// ---- settings ------------------------------------------------------------------

void TestLoginWindow::loginType_data()
{
    QTest::addColumn<QString>("stored"); // [LoginType] type; empty: no group
    // Stored type and page index run in opposite directions: 2 is page 0, 1 is page 1, 0 is page
    // 2. A missing or unknown type falls back to page 2.
    QTest::addColumn<int>("page");
    QTest::newRow("no group") << "" << 2;
    QTest::newRow("account") << "2" << 0;
    QTest::newRow("QR code") << "1" << 1;
    QTest::newRow("organization") << "0" << 2;
    QTest::newRow("unknown value") << "5" << 2;
}

void TestLoginWindow::loginType()
{
    QFETCH(QString, stored);
    QFETCH(int, page);
    window.reset();
    // The click on btnAccount in init has stored type 2, so the file is written afresh; otherwise
    // the row "no group" would find a group.
    writeKvConfig(configFile, rig.address, QStringLiteral("localhost"));
    if (!stored.isEmpty()) {
        QSettings s(configFile, QSettings::IniFormat);
        s.setValue(QStringLiteral("LoginType/type"), stored.toInt());
    }
    window = std::make_unique<LoginWindow>();
    auto *pages = child<QStackedWidget>("stackedWidget_2");
    QCOMPARE(pages->currentIndex(), page);
    {
        QSettings s(configFile, QSettings::IniFormat);
        // Opening the window must not create the group when it was absent. An unknown value is
        // replaced, though: 5 opens page 2 and is stored as 0.
        QCOMPARE(s.childGroups().contains(QStringLiteral("LoginType")), !stored.isEmpty());
        if (!stored.isEmpty())
            QCOMPARE(s.value(QStringLiteral("LoginType/type")).toInt(), page == 0 ? 2 : page == 1 ? 1 : 0);
    }
    // Each tab click writes the page at once.
    const QList<QPair<const char *, int>> tabs{{"btnQR", 1}, {"btnLoginOther", 0}, {"btnAccount", 2}};
    for (const auto &tab : tabs) {
        QTest::mouseClick(child<QPushButton>(tab.first), Qt::LeftButton);
        // Opened anew for each tab, so the value is read through another QSettings object than the
        // one the window wrote with.
        QSettings s(configFile, QSettings::IniFormat);
        QCOMPARE(s.value(QStringLiteral("LoginType/type")).toInt(), tab.second);
        QCOMPARE(pages->currentIndex(), tab.second == 2 ? 0 : tab.second == 1 ? 1 : 2);
    }
}

void TestLoginWindow::settingsWrittenBack()
{
    window.reset();
    QFile::remove(configFile);
    {
        // The inner scope matters: the destructor writes the values to the file, which has to
        // happen before the window reads it. Just three keys are given, so the rest must come from
        // defaults.
        QSettings s(configFile, QSettings::IniFormat);
        s.setValue(QStringLiteral("Domain/url"), QStringLiteral("http://") + rig.address);
        s.setValue(QStringLiteral("Domain/test"), true);
        s.setValue(QStringLiteral("Login/organizationName"), QStringLiteral("Org A"));
    }
    window = std::make_unique<LoginWindow>();
    QCOMPARE(ORGANIZATION_NAME, QStringLiteral("Org A"));
    QCOMPARE(child<QComboBox>("orgComboBox")->currentText(), QStringLiteral("Org A"));
    QSettings s(configFile, QSettings::IniFormat);
    // Set before the first value is read, so that non-ASCII text is decoded as UTF-8.
    s.setIniCodec("UTF-8");
    // Missing keys are written back with their defaults, while the organization name that was
    // already there is kept.
    QCOMPARE(s.value(QStringLiteral("Login/reachabilityHost")).toString(), DEFAULT_REACHABILITY_HOST);
    QCOMPARE(s.value(QStringLiteral("Login/cloudSiteUrl")).toString(), DEFAULT_CLOUD_SITE_URL);
    QCOMPARE(s.value(QStringLiteral("Login/organizationName")).toString(), QStringLiteral("Org A"));
    QVERIFY(!s.value(QStringLiteral("Mqtt/url")).toString().isEmpty());
    // QUuid is null both for a missing key and for malformed text, so this one check covers the
    // two cases.
    QVERIFY(!QUuid(s.value(QStringLiteral("KOREX/deviceId")).toString()).isNull());
    REACHABILITY_HOST = QStringLiteral("localhost");
}

// ---- offline mode -----------------------------------------------------------------

void TestLoginWindow::offlineWithoutServer()
{
    // With the discovery stopped there is no classroom server to find, and the click has to end in
    // the toast.
    IpMsgUdpHelper::instance()->stop();
    QSignalSpy statusSpy(window.get(), &LoginWindow::sigLoginStatusChanged);
    QSignalSpy begun(ClassSession::instance(), &ClassSession::classBegin);
    QTest::mouseClick(child<QPushButton>("btnOffline"), Qt::LeftButton);
    QCOMPARE(visibleToast(), QStringLiteral("未检测到云盒，无法使用离线模式"));
    // Gives queued signals a chance to arrive before the test claims that none came.
    QCoreApplication::processEvents();
    QCOMPARE(statusSpy.size(), 0);
    QCOMPARE(begun.size(), 0);
    QVERIFY(window->isVisible());
}

void TestLoginWindow::offlineMode()
{
    if (!isolated)
        SKIP_UNLESS_CI(QStringLiteral("the LAN discovery needs a network namespace: ") + whyNot);
    // The discovery reports a bare address without a port, as the comparison below shows, so the
    // server listens on the default HTTP port.
    QVERIFY(localServer.listen(rig.address, 80));
    rig.routeClassroom(localServer, QStringLiteral("guid-offline"), rig.address);
    // Must be finished before the click, because the window decides at once: without a known
    // server it shows the toast instead of starting.
    QVERIFY(announceLocalClassroomServer(rig.address));
    QCOMPARE(IpMsgUdpHelper::instance()->serverAddress(), rig.address);

    auto tablet = rig.tablet(QStringLiteral("pad-1"));
    QVERIFY(tablet);
    // Subscribed before the lesson starts, so that this tablet receives the start message live;
    // the second tablet below covers the retained copy.
    QVERIFY(tablet->subscribe(QStringLiteral("/edu/scr/status/classroom/0"), 2));

    ClassSession *cs = ClassSession::instance();
    QSignalSpy begun(cs, &ClassSession::classBegin);
    QSignalSpy statusSpy(window.get(), &LoginWindow::sigLoginStatusChanged);
    QTest::mouseClick(child<QPushButton>("btnOffline"), Qt::LeftButton);
    // The status comes during the click, so there is no wait. The lesson itself begins later and
    // is awaited below.
    QCOMPARE(statusSpy.size(), 1);
    QCOMPARE(statusSpy.first().first().value<LoginStatus>(), LoginOffline);
    QVERIFY(!window->isVisible());
    QVERIFY(!IpMsgUdpHelper::instance()->isSearching());
    QCOMPARE(UserSession::instance()->user.uuid, QStringLiteral("0"));
    QCOMPARE(UserSession::instance()->user.name, QStringLiteral("离线模式"));
    QCOMPARE(UserSession::instance()->user.avatar, QStringLiteral(":/res/icon/teacher_man.png"));

    QVERIFY(begun.wait(10000));
    QVERIFY(begun.first().first().toBool());
    QCOMPARE(cs->mode, 0);
    QCOMPARE(cs->mqttHost, rig.address);
    QCOMPARE(cs->chosenClassIds.size(), 1);
    // Offline there is no real class, so an id is made up: six digits without a leading zero, from
    // 100000 to 999999. 012345 would not match.
    QVERIFY2(QRegularExpression(QStringLiteral("^[1-9][0-9]{5}$")).match(cs->chosenClassIds.first()).hasMatch(),
             qPrintable(cs->chosenClassIds.first()));
    const QList<FakeHttpServer::Request> created = localServer.requestsTo(QStringLiteral("/classroom/v1/course/create"));
    QCOMPARE(created.size(), 1);
    // The generated id must reach the server unchanged, together with school "0".
    QCOMPARE(created.first().formValue(QStringLiteral("classes")),
             QStringLiteral(R"([{"class_id":"%1","school_id":"0"}])").arg(cs->chosenClassIds.first()));

    FakeTablet::Message start;
    QVERIFY(tablet->waitForMessage(
        [](const FakeTablet::Message &m) {
            const QJsonObject o = m.json();
            return o.value(QStringLiteral("type")).toString() == QLatin1String("classroom")
                && o.value(QStringLiteral("action")).toString() == QLatin1String("start");
        },
        10000, &start));
    // Retained: a tablet that comes later still learns of the lesson.
    auto late = rig.tablet(QStringLiteral("pad-2"));
    QVERIFY(late);
    QVERIFY(late->subscribe(QStringLiteral("/edu/scr/status/classroom/0"), 2));
    QVERIFY(late->waitForMessage(
        [](const FakeTablet::Message &m) {
            // A broker sets the retain flag when it delivers a stored message to a new subscriber,
            // so the flag tells this copy from a live one.
            return m.retain && m.json().value(QStringLiteral("action")).toString() == QLatin1String("start");
        },
        10000));

    // Both spies exist before closeClass runs, so a signal sent during the call is not missed.
    QSignalSpy ended(cs, &ClassSession::classEnd);
    QSignalSpy finished(HttpSession::instance(), &HttpSession::endClass);
    cs->closeClass(true);
    // Either sign is accepted as the end of the lesson: the signal, or a broker state of 0.
    QTRY_VERIFY_WITH_TIMEOUT(!ended.isEmpty() || rig.brokerState == 0, 10000);
    // The finish post's answer is in before the test ends: a transfer still
    // running at exit holds the network thread past its 5 s for ending, and
    // Qt then leaves that thread's objects undeleted.
    QTRY_VERIFY2(!finished.isEmpty(), "no answer to the lesson's finish post (bound against a hang)");
}

// The test class takes two constructor arguments, so QTEST_MAIN, which creates the object without
// any, would not compile here.
PRIVATE_NETWORK_TEST_MAIN(TestLoginWindow)

#include "tst_loginwindow.moc"
