// The organization login of the login window under Xvfb: a loopback
// single-sign-on service serves the login page (whose head script hands in a
// ticket) and validates the ticket; a loopback gateway logs the user in.
#include "FakeHttpServer.h"
#include "KvOrganizeLoginWdiget.h"
#include "LoginAskDlg.h"
#include "LoginSettings.h"
#include "LoginTestSupport.h"
#include "LoginWindow.h"
#include "PublicUtils.h"
#include "TestSupport.h"
#include "UrlConfig.h"
#include "UserSession.h"

#include <QApplication>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

namespace {

// Holds '&', '=', '#' and '+', each with a meaning of its own in a URL, so it arrives intact only
// if it is percent-encoded. loginPage() repeats the same text and must be changed along with it.
const QString ticket = QStringLiteral("TGT-7&x=1#part+plus");
// Stored with braces, while the requests must carry the bare form in deviceId.
const QString storedDeviceId = QStringLiteral("{0f8fad5b-d9cb-469f-a165-70867728950e}");
const QString deviceId = QStringLiteral("0f8fad5b-d9cb-469f-a165-70867728950e");
const QString appKey = QStringLiteral("0123456789abcdef0123456789abcdef");
const QString loginPath = QStringLiteral("/sso-oauth/client/login");
const QString validatePath = QStringLiteral("/sso-oauth/client/validateTgt");

// The service's page: hands in the ticket from its head script, %1 times.
QByteArray loginPage(int calls)
{
    QByteArray calls_;
    // The calls sit in the head script, so they run while the page is still loading; two calls
    // hand in the same ticket twice in a row.
    for (int i = 0; i < calls; ++i)
        calls_ += "oauthCall.loginSuccess('teacher01', 'TGT-7&x=1#part+plus');\n";
    return "<!doctype html><html><head><title>sso</title><script>\n" + calls_
        + "</script></head><body>login</body></html>";
}

bool logged(const QString &part)
{
    return !LoginTestSupport::linesHolding({ part }).isEmpty();
}

// The page is a top-level window and not a child of the login window, so it is looked up through
// the application. A hidden page counts as closed; null means none is open.
KvOrganizeLoginWdiget *openPage()
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *page = qobject_cast<KvOrganizeLoginWdiget *>(w))
            if (page->isVisible())
                return page;
    return nullptr;
}

} // namespace

// The servers live for the whole run and the login window for one row. A row sets its answers,
// opens the page through openOrganizationPage() and then reads the requests the servers logged.
class tst_LoginOrganization : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void ticket_data();
    void ticket();
    void pageOfAnotherOriginIsNotHeard();

private:
    // The caller must hold on to the returned window for as long as it expects requests or
    // statuses.
    std::unique_ptr<LoginWindow> openOrganizationPage(FakeHttpServer &pageServer);
    // Reads through m_status, so it may be called only after openOrganizationPage() has created
    // the spy.
    QList<int> statuses() const;

    FakeHttpServer m_sso;
    FakeHttpServer m_other;
    FakeHttpServer m_gateway;
    // Replaced with each opened window and dropped in cleanup().
    std::unique_ptr<QSignalSpy> m_status;
};

void tst_LoginOrganization::initTestCase()
{
    const QString gateway = TestSupport::uniqueLoopbackAddress();
    // The settings below name the gateway without a port, and its requests arrive on 8081, so the
    // port is fixed here.
    QVERIFY(m_gateway.listen(gateway, 8081));
    QVERIFY(m_sso.listen(TestSupport::uniqueLoopbackAddress()));
    // Same port as m_sso on another address, so the two origins differ in the host alone.
    QVERIFY(m_other.listen(TestSupport::uniqueLoopbackAddress(), m_sso.port()));
    const QString data = LoginTestSupport::usePrivateDataFolder();
    // Qt Test put its own message handler in place when it started: ours goes on top.
    LoginTestSupport::captureLog();
    setLoginConfigFile(data + "/KvConfig.ini");
    PublicUtils::setLoginIniPath(data + "/login.ini");
    QSettings ini(loginConfigFile(), QSettings::IniFormat);
    ini.setValue("Domain/url", "http://" + gateway);
    ini.setValue("Domain/test", true);
    ini.setValue("Mqtt/url", gateway);
    // Ticket validation goes to m_sso even when the page is loaded from m_other.
    ini.setValue("SSO/url", m_sso.url());
    ini.setValue("SSO/appKey", appKey);
    ini.setValue("Login/cloudSiteUrl", "http://" + gateway + "/site");
    ini.setValue("KOREX/deviceId", storedDeviceId);
    // Written to disk now, before a login window reads the settings.
    ini.sync();
}

void tst_LoginOrganization::init()
{
    // The rows compare request counts, and requests of an earlier row would be added to them.
    for (FakeHttpServer *s : { &m_sso, &m_other, &m_gateway })
        s->clearLog();
    // The user information is the same for all rows, so its route is set here; the routes that
    // differ are set in the tests.
    m_gateway.route("POST", "/gateway" + PATH_USER_INFO,
                    FakeHttpServer::Reply::json(R"({"code":200,"data":{"schoolId":"s-1","username":"t01","subjectList":[]}})"));
}

void tst_LoginOrganization::cleanup()
{
    m_status.reset();
    // Rows with a rejected ticket leave the page open. It is closed through its own button signal,
    // so that openPage() in the next row does not find it.
    if (KvOrganizeLoginWdiget *page = openPage())
        emit page->closeButton()->clicked();
    // deleteLater() would otherwise wait for an event loop; this deletes the closed page before
    // the next row starts.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// The statuses in the order they were emitted, as plain numbers: 0 ends a successful login.
QList<int> tst_LoginOrganization::statuses() const
{
    QList<int> out;
    for (const QList<QVariant> &args : *m_status)
        out << int(qvariant_cast<LoginStatus>(args.at(0)));
    return out;
}

// Opens the login window and clicks through to the organization page. For a server other than
// m_sso it changes the global SSO_LOGIN_URL, which the caller has to put back.
std::unique_ptr<LoginWindow> tst_LoginOrganization::openOrganizationPage(FakeHttpServer &pageServer)
{
    std::unique_ptr<LoginWindow> w(new LoginWindow);
    // The spy is attached before show(), so that no early status is missed.
    m_status.reset(new QSignalSpy(w.get(), &LoginWindow::sigLoginStatusChanged));
    if (&pageServer != &m_sso)
        SSO_LOGIN_URL = pageServer.url(loginPath); // a page elsewhere, the service stays where it is
    w->show();
    QPushButton *button = w->findChild<QPushButton *>("orgLoginButton");
    // A missing button is not reported here; the caller's wait for the page then runs out and
    // fails the test.
    if (button)
        QTest::mouseClick(button, Qt::LeftButton);
    return w;
}

// Each row sets how often the page hands in the ticket, both servers' answers, and the expected
// end. Rows with organLogins 0 stop at the validation, so their login answer stays empty.
void tst_LoginOrganization::ticket_data()
{
    QTest::addColumn<int>("pageCalls");
    QTest::addColumn<QByteArray>("validation");
    QTest::addColumn<QByteArray>("organLogin"); // empty: not asked for
    QTest::addColumn<int>("organLogins");
    QTest::addColumn<bool>("pageClosed");
    QTest::addColumn<QString>("ending"); // "status0", "toast", "notice", or a log line that ends it

    // The code is the string "1"; a later row sends the number 1 and expects a refusal.
    const QByteArray valid = R"({"code":"1","data":"sso-user-9"})";
    const QByteArray loggedIn = R"({"code":200,"data":{"app_token":"tok-org","user":{"uuid":"u-9","username":"t01","sex":1,"headPath":"/h.png"}}})";
    QTest::newRow("valid ticket: page closed, login, user information")
        << 1 << valid << loggedIn << 1 << true << "status0";
    // The first accepted ticket closes the page, yet the second validation must still be answered
    // and lead to a login of its own: 2 calls, 2 logins.
    QTest::newRow("two validations after the page is gone")
        << 2 << valid << loggedIn << 2 << true << "status0";
    QTest::newRow("code 1 as a number: page stays") << 1 << QByteArray(R"({"code":1,"data":"sso-user-9"})") << QByteArray() << 0 << false << "ticket not accepted";
    QTest::newRow("code 0: page stays") << 1 << QByteArray(R"({"code":"0","data":"sso-user-9"})") << QByteArray() << 0 << false << "ticket not accepted";
    // The ticket is accepted, but without an id there is no openId to log in with, so the gateway
    // must not be asked.
    QTest::newRow("valid without a user id: nothing sent") << 1 << QByteArray(R"({"code":"1","data":""})") << QByteArray() << 0 << false << "without a user id";
    // 1004 ends in a passing toast, while the 500 of the next row ends in the modal notice.
    QTest::newRow("organization login 1004: toast") << 1 << valid << QByteArray(R"({"code":1004})") << 1 << true << "toast";
    QTest::newRow("organization login 500: notice") << 1 << valid << QByteArray(R"({"code":500})") << 1 << true << "notice";
    // Code 200 is not enough: an empty token here, or an empty user id in the next row, counts as
    // a failed login.
    QTest::newRow("organization login without token: notice")
        << 1 << valid << QByteArray(R"({"code":200,"data":{"app_token":"","user":{"uuid":"u-9"}}})") << 1 << true << "notice";
    QTest::newRow("organization login without user id: notice")
        << 1 << valid << QByteArray(R"({"code":200,"data":{"app_token":"tok-org","user":{"uuid":""}}})") << 1 << true << "notice";
}

// Follows one ticket from the page to the validation, the gateway login and the row's ending,
// checking at each step what was sent.
void tst_LoginOrganization::ticket()
{
    QFETCH(int, pageCalls);
    QFETCH(QByteArray, validation);
    QFETCH(QByteArray, organLogin);
    QFETCH(int, organLogins);
    QFETCH(bool, pageClosed);
    QFETCH(QString, ending);

    m_sso.route("GET", loginPath, FakeHttpServer::Reply::text(loginPage(pageCalls), "text/html"));
    m_sso.route("GET", validatePath, FakeHttpServer::Reply::json(validation));
    bool pageOpenAtLogin = false;
    m_gateway.route("POST", "/gateway" + PATH_ORGAN_LOGIN, [&](const FakeHttpServer::Request &) {
        // Looked up at the moment the request arrives, since a later check could not tell whether
        // the page closed before the login or after it. Once true it stays true over several
        // logins.
        pageOpenAtLogin = pageOpenAtLogin || openPage() != nullptr;
        return FakeHttpServer::Reply::json(organLogin);
    });
    // The notice is modal: close it once it shows.
    bool noticeShown = false;
    QTimer closer;
    // A timer still fires while a modal dialog runs an event loop of its own, where the test's
    // next lines would not be reached.
    connect(&closer, &QTimer::timeout, [&] {
        // The cast gives null when no modal widget is up or when it is another dialog, so the
        // timer simply tries again 20 ms later.
        if (auto *dlg = qobject_cast<LoginAskDlg *>(QApplication::activeModalWidget())) {
            noticeShown = true;
            QCOMPARE(dlg->size(), QSize(380, 241));
            dlg->reject();
        }
    });
    closer.start(20);

    auto w = openOrganizationPage(m_sso);
    QVERIFY(TestSupport::waitUntil([&] { return m_sso.requestsTo(validatePath).size() >= pageCalls; }, 30000));

    // The page: device id without braces, then themeType 2.
    const auto page = m_sso.requestsTo(loginPath);
    QCOMPARE(page.size(), 1);
    // The raw query is compared as a whole, which fixes the order of the two items and rules out
    // others.
    QCOMPARE(page.first().query, "deviceId=" + deviceId + "&themeType=2");
    // The validation: every value arrives whole.
    const auto v = m_sso.requestsTo(validatePath).first();
    QCOMPARE(v.queryValue("appkey"), appKey);
    // The "::" is needed: inside this method a plain "ticket" names the test function.
    QCOMPARE(v.queryValue("tgt"), ::ticket);
    QCOMPARE(v.queryValue("client"), QString("pc"));
    QCOMPARE(v.queryValue("deviceId"), deviceId);
    QStringList names;
    for (const auto &item : v.queryItems().queryItems())
        names << item.first;
    // An unescaped '&' in the ticket would show up here as an extra item "x".
    QCOMPARE(names, QStringList({ "appkey", "tgt", "client", "deviceId" }));
    QCOMPARE(v.header("Content-Type"), QByteArray("application/json"));
    // The gateway login further down does carry this header; the validation must not.
    QVERIFY(v.header("device_type").isEmpty());

    if (organLogins > 0) {
        QVERIFY(TestSupport::waitUntil([&] { return m_gateway.requestsTo("/gateway" + PATH_ORGAN_LOGIN).size() >= organLogins; }, 10000));
        const auto login = m_gateway.requestsTo("/gateway" + PATH_ORGAN_LOGIN).first();
        const QJsonObject body = QJsonDocument::fromJson(login.body).object();
        QCOMPARE(body.value("loginType").toString(), QString("1"));
        // The openId is the "data" value of the validation answer.
        QCOMPARE(body.value("openId").toString(), QString("sso-user-9"));
        QVERIFY(body.contains("platformCode"));
        QCOMPARE(login.header("device_type"), QByteArray("client"));
        QVERIFY(!pageOpenAtLogin);
    }
    if (ending == "status0") {
        QVERIFY(TestSupport::waitUntil([&] { return statuses().contains(0); }, 10000));
        QCOMPARE(UserSession::instance()->token, QString("tok-org"));
        // Status 0 comes after the user information was asked for, so there is a request for
        // first() to return.
        QCOMPARE(m_gateway.requestsTo("/gateway" + PATH_USER_INFO).first().header("access_token"), QByteArray("tok-org"));
        QVERIFY(UserSession::instance()->loginPassword.isEmpty()); // no password for this login kind
    } else if (ending == "notice") {
        // Set by the closer just before it rejects the notice.
        QVERIFY(TestSupport::waitUntil([&] { return noticeShown; }, 10000));
    } else if (ending == "toast") {
        QVERIFY(TestSupport::waitUntil([] { return !LoginTestSupport::visibleToast().isEmpty(); }, 10000));
    } else {
        // The answer was judged; the page is still there and nothing followed.
        QVERIFY(TestSupport::waitUntil([&] { return logged(ending); }, 10000));
    }
    // Checked after the ending was seen, when the page has had its time to close.
    QCOMPARE(openPage() == nullptr, pageClosed);
    QCOMPARE(m_gateway.requestsTo("/gateway" + PATH_ORGAN_LOGIN).size(), organLogins);
    // A failed organization login is told by toast or notice, not by status 2.
    QVERIFY(!statuses().contains(2));
    // Neither the ticket nor the token may turn up in the log, whichever way the row ended.
    QCOMPARE(LoginTestSupport::linesHolding({ "TGT-7", "tok-org" }), QStringList());
}

// The page comes from another host but runs the same script; its call must be refused before any
// server is asked to validate the ticket.
void tst_LoginOrganization::pageOfAnotherOriginIsNotHeard()
{
    m_other.route("GET", loginPath, FakeHttpServer::Reply::text(loginPage(1), "text/html"));
    const QString serviceLogin = SSO_LOGIN_URL;
    auto w = openOrganizationPage(m_other);
    // Put back before the first QVERIFY, because a failing check returns at once and would leave
    // the changed address to later tests. The page has taken its address during the click.
    SSO_LOGIN_URL = serviceLogin;
    KvOrganizeLoginWdiget *page = nullptr;
    QVERIFY(TestSupport::waitUntil([&] { return (page = openPage()) != nullptr; }, 10000));
    QVERIFY(TestSupport::waitUntil([&] { return m_other.requestsTo(loginPath).size() == 1; }, 30000));
    // Without this wait the zero counts below would prove nothing, as the script might not have
    // run yet.
    QVERIFY(TestSupport::waitUntil([] { return logged("oauthCall refused"); }, 30000));
    QCOMPARE(m_sso.requestsTo(validatePath).size(), 0);
    // Neither the real service nor the page's own server may receive the ticket.
    QCOMPARE(m_other.requestsTo(validatePath).size(), 0);
}

LOGIN_TEST_MAIN(tst_LoginOrganization)
#include "tst_loginorganization.moc"
