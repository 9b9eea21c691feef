// The password reset page against a loopback gateway: the account check, the
// SMS code with its countdown, the code check and the new password.
#include <QApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTimer>
#include <QtTest>

#include "CHelper.h"
#include "FakeHttpServer.h"
#include "KvRegisterWidget.h"
#include "LoginSettings.h"
#include "LoginTestSupport.h"
#include "TestSupport.h"
#include "UrlConfig.h"

using namespace LoginTestSupport;

namespace {

// Drives a KvRegisterWidget through its child widgets, found by object name, and compares its
// labels, toasts, signals and the requests logged by the gateway with the expected ones. init()
// gives each test row a new page, an empty request log and routes that answer with success, so a
// test replaces only the routes it is about. Replies arrive through the event loop: a test waits
// for the request, then for its visible result, and then compares the rest. At the end the log
// captured during the run is searched for a password used here.
const QString kPhone = QStringLiteral("13800001111");
const QString kIsUse = QStringLiteral("/gateway/user/user/hero/phone/isUse");
// The phone number is part of the path, so these digits must stay the same as kPhone.
const QString kSend = QStringLiteral("/gateway/user/user/getForgetPassCode/13800001111");
const QString kCheck = QStringLiteral("/gateway/user/user/check/forgetPasswordCode");
const QString kUpdate = QStringLiteral("/gateway/user/user/app/forgetPassUpdate");

// QJsonObject keeps its keys sorted, so the order in which a test lists them does not matter: code
// comes before username in the text either way. The comparisons are byte for byte, so the page
// must send the same compact form.
QByteArray json(const QJsonObject &o)
{
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

// Turns a status and body from a data row into a route's answer. Status 0 is the tables' mark for
// a dropped connection; the reply is then built with 200 and cut. Other values go through as they
// are, so 404 stays 404.
FakeHttpServer::Reply reply(int status, const QByteArray &body)
{
    FakeHttpServer::Reply r = FakeHttpServer::Reply::json(body, status == 0 ? 200 : status);
    if (status == 0)
        r.cutAfter = 0; // the connection drops: a transport error
    return r;
}

} // namespace

class TestRegisterWidget : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void askForCode_data();
    void askForCode();
    void countdown();
    void inputRules();
    void checkCode_data();
    void checkCode();
    void newPassword_data();
    void newPassword();
    void eyeLabels();
    void backToLogin();

private:
    void toPasswordPage();
    // findChild() searches the whole tree below the page and returns null unless both the object
    // name and the type T match, so the names used here have to follow the page's own.
    template<typename T> T *child(const char *name) { return page->findChild<T *>(QLatin1String(name)); }
    // Returned by value: a test sees the requests logged up to this call, and has to call again
    // for later ones.
    QList<FakeHttpServer::Request> sent() const { return gateway.requests(); }

    FakeHttpServer gateway;
    std::unique_ptr<QWidget> host;
    // Owned by host as its child widget. The pointer is valid from init() until cleanup() resets
    // host.
    KvRegisterWidget *page = nullptr;
};

void TestRegisterWidget::initTestCase()
{
    // Qt Test installs its own message handler in qExec: record after it.
    LoginTestSupport::captureLog();
    QVERIFY(CHelper::installTranslators());
    QVERIFY(serveGateway(gateway));
    // Resolved from /etc/hosts: the network test asks no name server.
    REACHABILITY_HOST = QStringLiteral("localhost");
}

// Qt Test runs this before every data row as well as before every plain test, so no row sees the
// fields, countdown or page position of the one before.
void TestRegisterWidget::init()
{
    // The gateway lives for the whole run. Requests left in its log would satisfy the next
    // waitForRequests() at once, and a route changed by the last row would still answer.
    gateway.clearLog();
    gateway.clearRoutes();
    // A data value of "1" says that the phone number has an account, so the default answers lead
    // through to the sent code.
    gateway.route("POST", kIsUse, FakeHttpServer::Reply::json(R"({"code":200,"data":"1"})"));
    gateway.route("GET", kSend, FakeHttpServer::Reply::json(R"({"code":200})"));
    gateway.route("POST", kCheck, FakeHttpServer::Reply::json(R"({"code":200})"));
    gateway.route("POST", kUpdate, FakeHttpServer::Reply::json(R"({"code":200})"));
    // A toast still showing from the row before would be taken for the result of this one.
    hideToasts();
    host = std::make_unique<QWidget>();
    host->resize(458, 459);
    page = new KvRegisterWidget(host.get());
    host->show();
    QVERIFY(QTest::qWaitForWindowExposed(host.get()));
}

void TestRegisterWidget::cleanup()
{
    host.reset();
}

void TestRegisterWidget::cleanupTestCase()
{
    // This is the password that newPassword() sends and passes on with loginIn, so a change in its
    // data rows has to be made here too. It is searched for here because the captured log is
    // complete only after the last test.
    const QStringList leaks = linesHolding({QStringLiteral("New_pass_9")});
    QVERIFY2(leaks.isEmpty(), qPrintable(leaks.join(QLatin1Char('\n'))));
}

// Each row gives the answers to the account check and to the code request, then how far the page
// may get. The paths column holds the requests in order: none for a malformed number, one if the
// check stops the page, two if a code is asked for.
void TestRegisterWidget::askForCode_data()
{
    QTest::addColumn<QString>("phone");
    QTest::addColumn<int>("checkStatus"); // 0: the connection drops
    QTest::addColumn<QByteArray>("checkBody");
    QTest::addColumn<int>("sendStatus");
    QTest::addColumn<QByteArray>("sendBody");
    QTest::addColumn<QStringList>("paths");
    QTest::addColumn<QString>("message"); // regisMsglabel1
    QTest::addColumn<QString>("toast");
    QTest::addColumn<bool>("counting");

    const QByteArray ok = R"({"code":200})";
    const QByteArray inUse = R"({"code":200,"data":"1"})";
    const QString network = QStringLiteral("网络异常，请检查网络设置");
    // The button is enabled even for ten digits: the length is checked on the click, and nothing
    // is sent.
    QTest::newRow("ten digits") << "1380000111" << 200 << inUse << 200 << ok << QStringList() << "手机号码格式不正确"
                                << "" << false;
    QTest::newRow("no account (data 0)") << kPhone << 200 << QByteArray(R"({"code":200,"data":"0"})") << 200 << ok
                                         << QStringList{kIsUse} << "账号不存在" << "" << false;
    QTest::newRow("code sent") << kPhone << 200 << inUse << 200 << ok << QStringList{kIsUse, kSend} << ""
                               << "验证码发送成功" << true;
    // Only "0" means that there is no account; an empty value does not stop the page.
    QTest::newRow("empty data still asks for the code")
        << kPhone << 200 << QByteArray(R"({"code":200,"data":""})") << 200 << ok << QStringList{kIsUse, kSend} << ""
        << "验证码发送成功" << true;
    QTest::newRow("code refused") << kPhone << 200 << inUse << 200
                                  << QByteArray(R"({"code":5003,"msg":"发送过于频繁"})") << QStringList{kIsUse, kSend}
                                  << "" << "发送过于频繁" << false;
    // The body says 200, but the HTTP status is 500. The status decides, so the network text
    // appears and no countdown starts.
    QTest::newRow("code request, server error") << kPhone << 200 << inUse << 500 << ok << QStringList{kIsUse, kSend}
                                                << "" << network << false;
    // The opposite case: HTTP succeeds and the code inside the body refuses. The toast then shows
    // the server's own msg, and no code is requested.
    QTest::newRow("account check refused") << kPhone << 200 << QByteArray(R"({"code":500,"msg":"服务繁忙"})") << 200
                                           << ok << QStringList{kIsUse} << "" << "服务繁忙" << false;
    QTest::newRow("account check, not found") << kPhone << 404 << QByteArray("{}") << 200 << ok
                                              << QStringList{kIsUse} << "" << network << false;
    QTest::newRow("account check, connection dropped") << kPhone << 0 << inUse << 200 << ok << QStringList{kIsUse}
                                                       << "" << network << false;
}

void TestRegisterWidget::askForCode()
{
    QFETCH(QString, phone);
    QFETCH(int, checkStatus);
    QFETCH(QByteArray, checkBody);
    QFETCH(int, sendStatus);
    QFETCH(QByteArray, sendBody);
    QFETCH(QStringList, paths);
    QFETCH(QString, message);
    QFETCH(QString, toast);
    QFETCH(bool, counting);
    // Takes the place of the defaults from init(). This must happen before the click, which starts
    // the first request.
    gateway.route("POST", kIsUse, reply(checkStatus, checkBody));
    gateway.route("GET", kSend, reply(sendStatus, sendBody));

    child<QLineEdit>("regislineEdit")->setText(phone);
    QPushButton *codeButton = child<QPushButton>("verCodeBtn");
    QVERIFY(codeButton->isEnabled());
    QTest::mouseClick(codeButton, Qt::LeftButton);
    if (!paths.isEmpty()) {
        QVERIFY(gateway.waitForRequests(paths.size(), 10000));
        // A logged request does not mean that the page has handled the reply. A row that sends
        // something ends with either a toast or a label text, so the first of them to appear marks
        // the end.
        QTRY_VERIFY_WITH_TIMEOUT(!visibleToast().isEmpty() || !child<QLabel>("regisMsglabel1")->text().isEmpty(),
                                 10000);
    }
    // For the row without requests this is the only wait: a request sent by mistake gets one turn
    // to show up.
    QCoreApplication::processEvents();
    QStringList got;
    for (const FakeHttpServer::Request &r : sent()) {
        // Qt sends a request once more when its connection drops unanswered.
        if (got.isEmpty() || got.last() != r.path)
            got << r.path;
        QCOMPARE(r.header("device_type"), QByteArray("client"));
    }
    QCOMPARE(got, paths);
    if (!paths.isEmpty())
        QCOMPARE(sent().first().body, json({{"username", phone}}));
    // The code request carries the phone number in its path only, with no query.
    if (paths.size() == 2) {
        QCOMPARE(sent().at(1).method, QByteArray("GET"));
        QVERIFY(sent().at(1).query.isEmpty());
    }
    QCOMPARE(child<QLabel>("regisMsglabel1")->text(), message);
    QCOMPARE(visibleToast(), toast);
    // The countdown may run only once a code has really been sent; after a refusal the user can
    // ask again at once.
    QCOMPARE(page->countdownTimer()->isActive(), counting);
}

void TestRegisterWidget::countdown()
{
    // Shortens the tick so that the full count from 60 fits into the test. It is set before the
    // click, which leads to the start of the timer.
    page->setCountdownInterval(1);
    QStringList texts;
    QList<bool> enabled;
    QPushButton *codeButton = child<QPushButton>("verCodeBtn");
    // Qt calls slots in the order of their connection. This one is connected after the page was
    // built, and the expected texts rely on it reading the button after the page has updated it
    // for the same tick.
    connect(page->countdownTimer(), &QTimer::timeout, this, [&] {
        texts << codeButton->text();
        enabled << codeButton->isEnabled();
    });
    child<QLineEdit>("regislineEdit")->setText(kPhone);
    QTest::mouseClick(codeButton, Qt::LeftButton);
    // The timer starts only after both the account check and the code request have been answered.
    QTRY_VERIFY_WITH_TIMEOUT(page->countdownTimer()->isActive(), 10000);
    // Typing while it runs does not enable the button again.
    QTRY_VERIFY_WITH_TIMEOUT(texts.size() >= 3, 10000);
    // Takes a digit away and puts it back, since a change of the number is what enables the button
    // otherwise.
    child<QLineEdit>("regislineEdit")->setText(QStringLiteral("1380000111"));
    child<QLineEdit>("regislineEdit")->setText(kPhone);
    QVERIFY(!codeButton->isEnabled());
    QTRY_VERIFY_WITH_TIMEOUT(!page->countdownTimer()->isActive(), 10000);

    QStringList expected;
    // Sixty texts from "60s" to "1s" and then the normal label make 61 ticks. Comparing the whole
    // list also shows that no second is skipped or repeated.
    for (int s = 60; s >= 1; --s)
        expected << QString::number(s) + QStringLiteral("s");
    expected << QStringLiteral("获取验证码");
    QCOMPARE(texts, expected);
    QVERIFY(!enabled.first());
    QVERIFY(enabled.last());
    QVERIFY(codeButton->isEnabled());
}

// Uses keyClicks() rather than setText(), so that the limits on the fields act on each key as they
// would for a user.
void TestRegisterWidget::inputRules()
{
    QLineEdit *phone = child<QLineEdit>("regislineEdit");
    QLineEdit *code = child<QLineEdit>("regisCodelineEdit");
    QLineEdit *password = child<QLineEdit>("settinglineEdit");
    QVERIFY(!child<QPushButton>("verCodeBtn")->isEnabled());
    QVERIFY(!child<QPushButton>("resnextBtn")->isEnabled());
    // The letter is dropped, which leaves 14 digits, and the field stops at 11: the three nines at
    // the end are lost.
    QTest::keyClicks(phone, QStringLiteral("13a800001111999"));
    QCOMPARE(phone->text(), QStringLiteral("13800001111"));
    QVERIFY(child<QPushButton>("verCodeBtn")->isEnabled());
    // A complete phone number is not enough for the next step; the code field is still empty.
    QVERIFY(!child<QPushButton>("resnextBtn")->isEnabled());
    // Without the x there are five digits, and the field takes four.
    QTest::keyClicks(code, QStringLiteral("12x345"));
    QCOMPARE(code->text(), QStringLiteral("1234"));
    QVERIFY(child<QPushButton>("resnextBtn")->isEnabled());
    QTest::keyClicks(password, QString(17, QLatin1Char('a')));
    QCOMPARE(password->text().length(), 16);
    QCOMPARE(password->echoMode(), QLineEdit::Password);
}

// Brings the page to its second step using the default success answer for the code check. No code
// is requested first. The number and the code 4321 typed here are sent again with the new
// password, and the check leaves one request in the gateway's log.
void TestRegisterWidget::toPasswordPage()
{
    child<QLineEdit>("regislineEdit")->setText(kPhone);
    child<QLineEdit>("regisCodelineEdit")->setText(QStringLiteral("4321"));
    QTest::mouseClick(child<QPushButton>("resnextBtn"), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(child<QStackedWidget>("stackedWidget")->currentWidget()->objectName(),
                              QStringLiteral("passwordWidget"), 10000);
}

void TestRegisterWidget::checkCode_data()
{
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<QString>("pageAfter");
    QTest::addColumn<QString>("message");
    QTest::newRow("right code") << QByteArray(R"({"code":200})") << "passwordWidget" << "";
    // The server's msg "x" must not appear: for a refused code the page shows its own text.
    QTest::newRow("wrong code") << QByteArray(R"({"code":4001,"msg":"x"})") << "VerificationCodeWidget" << "验证码错误";
}

void TestRegisterWidget::checkCode()
{
    QFETCH(QByteArray, answer);
    QFETCH(QString, pageAfter);
    QFETCH(QString, message);
    gateway.route("POST", kCheck, FakeHttpServer::Reply::json(answer));
    child<QLineEdit>("regislineEdit")->setText(kPhone);
    child<QLineEdit>("regisCodelineEdit")->setText(QStringLiteral("4321"));
    QTest::mouseClick(child<QPushButton>("resnextBtn"), Qt::LeftButton);
    QVERIFY(gateway.waitForRequests(1, 10000));
    QCOMPARE(sent().first().path, kCheck);
    QCOMPARE(sent().first().body, json({{"code", "4321"}, {"username", kPhone}}));
    // Which wait matters depends on the row. With the right code the page changes while the label
    // stays empty. With the wrong one the page is already the expected one, and only the label
    // shows that the reply has been handled.
    QTRY_COMPARE_WITH_TIMEOUT(child<QStackedWidget>("stackedWidget")->currentWidget()->objectName(), pageAfter, 10000);
    QTRY_COMPARE_WITH_TIMEOUT(child<QLabel>("regisMsglabel2")->text(), message, 10000);
}

// At most one of rule, mismatch and toast is filled in a row. The first two are found on the page
// itself and keep the request from being sent; a toast comes after the server's answer.
void TestRegisterWidget::newPassword_data()
{
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("repeat");
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<QString>("rule");     // passMsgLabel1
    QTest::addColumn<QString>("mismatch"); // passMsgLabel2
    QTest::addColumn<QString>("toast");
    QTest::addColumn<bool>("done");

    const QByteArray ok = R"({"code":200})";
    // "abc12" has five characters where six are needed. "abc-1234" in the next row is long enough
    // but holds a character outside letters, digits and underscore.
    QTest::newRow("five characters") << "abc12" << "abc12" << ok << "6-16位支持字母、数字、下划线" << "" << "" << false;
    QTest::newRow("with a hyphen") << "abc-1234" << "abc-1234" << ok << "6-16位支持字母、数字、下划线" << "" << ""
                                   << false;
    QTest::newRow("two different") << "New_pass_9" << "New_pass_8" << ok << "" << "两次输入密码不一致" << "" << false;
    QTest::newRow("case differs") << "New_pass_9" << "new_pass_9" << ok << "" << "两次输入密码不一致" << "" << false;
    QTest::newRow("refused") << "New_pass_9" << "New_pass_9" << QByteArray(R"({"code":4002,"msg":"验证码已过期"})")
                             << "" << "" << "验证码已过期" << false;
    QTest::newRow("changed") << "New_pass_9" << "New_pass_9" << ok << "" << "" << "密码修改成功" << true;
}

void TestRegisterWidget::newPassword()
{
    QFETCH(QString, password);
    QFETCH(QString, repeat);
    QFETCH(QByteArray, answer);
    QFETCH(QString, rule);
    QFETCH(QString, mismatch);
    QFETCH(QString, toast);
    QFETCH(bool, done);
    gateway.route("POST", kUpdate, FakeHttpServer::Reply::json(answer));
    toPasswordPage();
    // Forgets the code check sent by toPasswordPage(), so that the password update is the first
    // request counted below.
    gateway.clearLog();
    QSignalSpy back(page, &KvRegisterWidget::clickedLoginBtn);
    QSignalSpy loggedIn(page, &KvRegisterWidget::loginIn);
    child<QLineEdit>("settinglineEdit")->setText(password);
    child<QLineEdit>("settingAgainlineEdit")->setText(repeat);
    // The button is enabled for a bad password too; the rules are applied on the click.
    QVERIFY(child<QPushButton>("resBtn")->isEnabled());
    QTest::mouseClick(child<QPushButton>("resBtn"), Qt::LeftButton);
    const bool sends = rule.isEmpty() && mismatch.isEmpty();
    if (sends) {
        QVERIFY(gateway.waitForRequests(1, 10000));
        QCOMPARE(sent().first().path, kUpdate);
        // The server gets the code a second time, together with the number and the new password.
        QCOMPARE(sent().first().body, json({{"code", "4321"}, {"password", password}, {"username", kPhone}}));
        // This wait has to come before the checks below, which read the signals and the cleared
        // fields without waiting.
        QTRY_COMPARE_WITH_TIMEOUT(visibleToast(), toast, 10000);
    } else {
        QCoreApplication::processEvents();
        QCOMPARE(gateway.requestCount(), 0);
    }
    QCOMPARE(child<QLabel>("passMsgLabel1")->text(), rule);
    QCOMPARE(child<QLabel>("passMsgLabel2")->text(), mismatch);
    QCOMPARE(back.size(), done ? 1 : 0);
    QCOMPARE(loggedIn.size(), done ? 1 : 0);
    if (done) {
        // loginIn carries the phone number first and the new password second.
        QCOMPARE(loggedIn.first().at(0).toString(), kPhone);
        QCOMPARE(loggedIn.first().at(1).toString(), password);
        // Back on an empty first page.
        QCOMPARE(child<QStackedWidget>("stackedWidget")->currentWidget()->objectName(),
                 QStringLiteral("VerificationCodeWidget"));
        for (const char *name : {"regislineEdit", "regisCodelineEdit", "settinglineEdit", "settingAgainlineEdit"})
            QVERIFY2(child<QLineEdit>(name)->text().isEmpty(), name);
        for (const char *name : {"regisMsglabel1", "regisMsglabel2", "passMsgLabel1", "passMsgLabel2"})
            QVERIFY2(child<QLabel>(name)->text().isEmpty(), name);
    }
}

// Follows the eye label through empty, hidden, shown, hidden and empty again. Its style sheet
// holds an image only while the field has text, and the echo mode changes with the icon.
void TestRegisterWidget::eyeLabels()
{
    // The label lies on the password page and can be clicked only while that page is the current
    // one.
    toPasswordPage();
    QLineEdit *password = child<QLineEdit>("settinglineEdit");
    QLabel *eye = child<QLabel>("settingLabel");
    const QString plain = eye->styleSheet();
    QVERIFY(!plain.contains(QLatin1String("image")));
    // On an empty field a click changes nothing.
    QTest::mouseClick(eye, Qt::LeftButton);
    QCOMPARE(password->echoMode(), QLineEdit::Password);
    QCOMPARE(eye->styleSheet(), plain);
    password->setText(QStringLiteral("abc123"));
    QVERIFY(eye->styleSheet().contains(QLatin1String("btn_eye_close_normal.svg")));
    QTest::mouseClick(eye, Qt::LeftButton);
    QCOMPARE(password->echoMode(), QLineEdit::Normal);
    QVERIFY(eye->styleSheet().contains(QLatin1String("btn_eye_open_normal.svg")));
    QTest::mouseClick(eye, Qt::LeftButton);
    QCOMPARE(password->echoMode(), QLineEdit::Password);
    password->clear();
    QCOMPARE(eye->styleSheet(), plain);
    QVERIFY(!child<QPushButton>("resBtn")->isEnabled());
}

void TestRegisterWidget::backToLogin()
{
    // Each button clears the page, so the number and message are put in again for the second
    // round, with a new spy that counts from zero.
    for (const char *name : {"loginBtn1", "loginBtn2"}) {
        child<QLineEdit>("regislineEdit")->setText(kPhone);
        child<QLabel>("regisMsglabel1")->setText(QStringLiteral("x"));
        QSignalSpy back(page, &KvRegisterWidget::clickedLoginBtn);
        QTest::mouseClick(child<QPushButton>(name), Qt::LeftButton);
        QCOMPARE(back.size(), 1);
        QVERIFY(child<QLineEdit>("regislineEdit")->text().isEmpty());
        QVERIFY(child<QLabel>("regisMsglabel1")->text().isEmpty());
    }
    // From the password page the way back must also turn the stack to the first page.
    toPasswordPage();
    QSignalSpy back(page, &KvRegisterWidget::clickedLoginBtn);
    QTest::mouseClick(child<QPushButton>("loginBtn4"), Qt::LeftButton);
    QCOMPARE(back.size(), 1);
    QCOMPARE(child<QStackedWidget>("stackedWidget")->currentWidget()->objectName(),
             QStringLiteral("VerificationCodeWidget"));
}

LOGIN_TEST_MAIN(TestRegisterWidget)

#include "tst_registerwidget.moc"
