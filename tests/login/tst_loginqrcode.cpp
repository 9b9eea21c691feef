// The QR-code page of the login window against a loopback gateway, with the
// code's life and the poll scaled down: what is asked for, when polling runs,
// and how the page ends.
#include "FakeHttpServer.h"
#include "LoginSettings.h"
#include "LoginTestSupport.h"
#include "LoginWindow.h"
#include "QrCodeWidget.h"
#include "PublicUtils.h"
#include "TestSupport.h"
#include "UrlConfig.h"
#include "UserSession.h"

#include <QCoreApplication>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QtTest>

#include <memory>

namespace {

const QString createPath = QStringLiteral("/gateway/user/user/hero/createQrCodeId");
const QString statusPath = QStringLiteral("/gateway/user/user/hero/qrCode/loginStatus");

const QByteArray confirmed = R"({"code":200,"data":{"token":"tok-qr","user":{"uuid":"u-1","username":"13800001111","sex":2,"headPath":"/h.png"}}})";
const QByteArray waiting = R"({"code":200,"data":{"token":""}})";
const QByteArray refused = R"({"code":500,"message":"no"})";
const QByteArray userInfo = R"({"code":200,"data":{"schoolId":"s-1","username":"13800001111","subjectList":[]}})";

// Ticks of the code's life and the poll interval in the test.
const int tickMs = 5;
const int pollMs = 100;

} // namespace

class tst_LoginQrCode : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void page_data();
    void page();
    void sixtyTicksAskForANewCode();
    void accountTabEndsPolling();
    void openingWithoutQrTypeAsksNothing();

private:
    // A window opened on the QR page (or not), timers scaled.
    std::unique_ptr<LoginWindow> openWindow(bool qrType, int poll = pollMs);
    QList<int> statuses() const;

    FakeHttpServer m_gateway;
    QByteArray m_createReply;
    int m_createStatus = 200;
    bool m_createCut = false;
    QList<QByteArray> m_pollReplies; // the last one repeats
    std::unique_ptr<QSignalSpy> m_status;
};

void tst_LoginQrCode::initTestCase()
{
    const QString address = TestSupport::uniqueLoopbackAddress();
    QVERIFY(m_gateway.listen(address, 8081));
    const QString data = LoginTestSupport::usePrivateDataFolder();
    // Qt Test put its own message handler in place when it started: ours goes on top.
    LoginTestSupport::captureLog();
    setLoginConfigFile(data + "/KvConfig.ini");
    PublicUtils::setLoginIniPath(data + "/login.ini");
    LoginTestSupport::writeKvConfig(loginConfigFile(), address, "localhost");
}

void tst_LoginQrCode::init()
{
    m_gateway.clearLog();
    m_createReply = R"({"code":200,"data":"qr-1"})";
    m_createStatus = 200;
    m_createCut = false;
    m_pollReplies = { waiting };
    int created = 0;
    m_gateway.route("GET", createPath, [this, created](const FakeHttpServer::Request &) mutable {
        if (m_createCut) {
            // The headers, then the line drops inside the body: a network
            // error (a connection closed before any reply is tried again).
            FakeHttpServer::Reply r = FakeHttpServer::Reply::json(R"({"code":200,"data":"qr-x"})" + QByteArray(4000, ' '));
            r.cutAfter = 1000;
            return r;
        }
        ++created;
        QByteArray body = m_createReply;
        body.replace("qr-1", "qr-" + QByteArray::number(created));
        return FakeHttpServer::Reply::json(body, m_createStatus);
    });
    m_gateway.route("POST", statusPath, [this](const FakeHttpServer::Request &) {
        const QByteArray body = m_pollReplies.size() > 1 ? m_pollReplies.takeFirst() : m_pollReplies.first();
        return FakeHttpServer::Reply::json(body);
    });
    m_gateway.route("POST", QStringLiteral("/gateway") + PATH_USER_INFO, FakeHttpServer::Reply::json(userInfo));
}

void tst_LoginQrCode::cleanup()
{
    m_status.reset();
    // The row's window is gone, and with it its connections; a request it
    // wrote just before may still wait unread at the server. Let the server
    // read it and see the close now, so that it is not counted in the next row.
    QVERIFY2(TestSupport::waitUntil([this] { return m_gateway.currentConnections() == 0; }),
             "the gateway still holds a connection of a closed window (bound against a hang)");
    QSettings ini(loginConfigFile(), QSettings::IniFormat);
    ini.remove("LoginType");
}

std::unique_ptr<LoginWindow> tst_LoginQrCode::openWindow(bool qrType, int poll)
{
    QSettings ini(loginConfigFile(), QSettings::IniFormat);
    if (qrType)
        ini.setValue("LoginType/type", 1);
    else
        ini.remove("LoginType");
    ini.sync();
    std::unique_ptr<LoginWindow> w(new LoginWindow);
    w->setQrIntervals(tickMs, poll);
    m_status.reset(new QSignalSpy(w.get(), &LoginWindow::sigLoginStatusChanged));
    w->show();
    return w;
}

QList<int> tst_LoginQrCode::statuses() const
{
    QList<int> out;
    for (const QList<QVariant> &args : *m_status)
        out << int(qvariant_cast<LoginStatus>(args.at(0)));
    return out;
}

void tst_LoginQrCode::page_data()
{
    QTest::addColumn<int>("createStatus");
    QTest::addColumn<QByteArray>("createReply"); // empty: the connection is cut
    QTest::addColumn<QList<QByteArray>>("polls");
    QTest::addColumn<int>("pollsAtLeast");        // polls to wait for
    QTest::addColumn<QList<int>>("statusesAtLeast");
    QTest::addColumn<int>("userInfoRequests");
    QTest::addColumn<bool>("placeholder");        // placeholder and refresh button shown at the end

    QTest::newRow("confirmed on the first poll")
        << 200 << QByteArray(R"({"code":200,"data":"qr-1"})") << QList<QByteArray>{ confirmed }
        << 1 << QList<int>{ 0 } << 1 << false;
    QTest::newRow("empty token: polling goes on")
        << 200 << QByteArray(R"({"code":200,"data":"qr-1"})") << QList<QByteArray>{ waiting }
        << 4 << QList<int>{} << 0 << false;
    QTest::newRow("refused poll: 2 each time")
        << 200 << QByteArray(R"({"code":200,"data":"qr-1"})") << QList<QByteArray>{ refused }
        << 3 << QList<int>{ 2, 2, 2 } << 0 << false;
    QTest::newRow("refused code: placeholder, 2")
        << 200 << refused << QList<QByteArray>{ waiting } << 0 << QList<int>{ 2 } << 0 << true;
    QTest::newRow("empty code id: placeholder, 2")
        << 200 << QByteArray(R"({"code":200,"data":""})") << QList<QByteArray>{ waiting } << 0 << QList<int>{ 2 } << 0 << true;
    QTest::newRow("network error of the code: placeholder, no status")
        << 200 << QByteArray() << QList<QByteArray>{ waiting } << 0 << QList<int>{} << 0 << true;
}

void tst_LoginQrCode::page()
{
    QFETCH(int, createStatus);
    QFETCH(QByteArray, createReply);
    QFETCH(QList<QByteArray>, polls);
    QFETCH(int, pollsAtLeast);
    QFETCH(QList<int>, statusesAtLeast);
    QFETCH(int, userInfoRequests);
    QFETCH(bool, placeholder);
    m_createStatus = createStatus;
    m_createReply = createReply;
    m_createCut = createReply.isEmpty();
    m_pollReplies = polls;

    auto w = openWindow(true);
    QVERIFY(m_gateway.waitForRequests(1));
    QCOMPARE(m_gateway.requestsTo(createPath).size(), 1);
    const auto create = m_gateway.requestsTo(createPath).first();
    QCOMPARE(create.header("device_type"), QByteArray("client"));

    auto *refresh = w->findChild<QWidget *>("refreshWidget");
    auto *refreshButton = w->findChild<QPushButton *>("btnRefreshQr");
    QVERIFY(refresh && refreshButton);
    if (pollsAtLeast > 0) {
        QVERIFY(TestSupport::waitUntil([&] { return m_gateway.requestsTo(statusPath).size() >= pollsAtLeast; }, 10000));
        const auto poll = m_gateway.requestsTo(statusPath).first();
        QCOMPARE(QJsonDocument::fromJson(poll.body).object().value("qrCodeId").toString(), QString("qr-1"));
    }
    if (userInfoRequests > 0)
        QVERIFY(TestSupport::waitUntil([&] { return statuses().contains(0); }, 10000));
    QVERIFY(TestSupport::waitUntil([&] { return statuses().size() >= statusesAtLeast.size(); }, 10000));
    QCOMPARE(statuses().mid(0, statusesAtLeast.size()), statusesAtLeast);
    if (placeholder) {
        QVERIFY(TestSupport::waitUntil([&] { return refreshButton->isVisibleTo(w.get()); }, 10000));
        QVERIFY(refresh->isVisibleTo(w.get()));
        // No code, so nothing is polled and nothing is asked again by itself.
        QCOMPARE(m_gateway.requestsTo(statusPath).size(), 0);
        QCOMPARE(m_gateway.requestsTo(createPath).size(), 1);
        // The refresh button asks for a new code.
        m_createCut = false;
        m_createReply = R"({"code":200,"data":"qr-1"})";
        QTest::mouseClick(refreshButton, Qt::LeftButton);
        QVERIFY(TestSupport::waitUntil([&] { return m_gateway.requestsTo(statusPath).size() >= 1; }, 10000));
        QVERIFY(!refreshButton->isVisibleTo(w.get()));
    } else {
        QVERIFY(!refreshButton->isVisibleTo(w.get()));
    }
    QCOMPARE(m_gateway.requestsTo(QStringLiteral("/gateway") + PATH_USER_INFO).size(), userInfoRequests);
    if (userInfoRequests > 0) {
        const auto info = m_gateway.requestsTo(QStringLiteral("/gateway") + PATH_USER_INFO).first();
        QCOMPARE(info.header("access_token"), QByteArray("tok-qr"));
        QCOMPARE(UserSession::instance()->token, QString("tok-qr"));
        QCOMPARE(UserSession::instance()->user.avatar, QString(":/res/icon/teacher_women.png"));
        // Confirmed: the timers are stopped and no later poll goes out.
        const int polled = m_gateway.requestsTo(statusPath).size();
        QCOMPARE(polled, 1);
        auto *account = w->findChild<QStackedWidget *>("stackedWidget_2");
        QCOMPARE(account->currentIndex(), 0);
        QVERIFY(UserSession::instance()->loginPassword.isEmpty());
    }
    QCOMPARE(LoginTestSupport::linesHolding({ "tok-qr" }), QStringList());
}

void tst_LoginQrCode::sixtyTicksAskForANewCode()
{
    // Fast polls; the second code is held back for ten of them (less than a
    // code's life of 60 ticks).
    const int fastPoll = 20;
    m_gateway.route("GET", createPath, [this, fastPoll](const FakeHttpServer::Request &) {
        const int n = m_gateway.requestsTo(createPath).size(); // this request is logged already
        FakeHttpServer::Reply r = FakeHttpServer::Reply::json("{\"code\":200,\"data\":\"qr-" + QByteArray::number(n) + "\"}");
        if (n == 2)
            r.delayMs = fastPoll * 10;
        return r;
    });
    auto w = openWindow(true, fastPoll);
    const auto idOf = [](const FakeHttpServer::Request &r) {
        return QJsonDocument::fromJson(r.body).object().value("qrCodeId").toString();
    };
    // Polling resumes with the new id once it arrives.
    QVERIFY(TestSupport::waitUntil([&] {
        const auto polls = m_gateway.requestsTo(statusPath);
        return !polls.isEmpty() && idOf(polls.last()) == "qr-2";
    }, 20000));
    QVERIFY(m_gateway.requestsTo(createPath).size() >= 2);

    // In arrival order: polls of qr-1, the request of the new code, the few
    // polls that were already on their way (a loaded machine delays them),
    // then only polls of qr-2. Polling on would have sent ten in the wait.
    int createsSeen = 0;
    int firstPolls = 0;
    int oldPollsAfterNewCode = 0;
    QString last;
    for (const auto &r : m_gateway.requests()) {
        if (r.path == createPath) {
            ++createsSeen;
            continue;
        }
        if (r.path != statusPath)
            continue;
        const QString id = idOf(r);
        QVERIFY2(!(last == "qr-2" && id == "qr-1"), "a poll of the old code after the new one");
        last = id;
        if (id == "qr-1")
            ++(createsSeen >= 2 ? oldPollsAfterNewCode : firstPolls);
    }
    QVERIFY(firstPolls >= 1);
    QVERIFY2(oldPollsAfterNewCode <= 3, qPrintable(QString::number(oldPollsAfterNewCode)));
    QVERIFY(statuses().isEmpty());
}

void tst_LoginQrCode::accountTabEndsPolling()
{
    auto w = openWindow(true);
    QVERIFY(TestSupport::waitUntil([&] { return m_gateway.requestsTo(statusPath).size() >= 2; }, 10000));
    auto *account = w->findChild<QPushButton *>("btnAccount");
    auto *qrTab = w->findChild<QPushButton *>("btnQR");
    QVERIFY(account && qrTab);
    QTest::mouseClick(account, Qt::LeftButton);
    QCOMPARE(QSettings(loginConfigFile(), QSettings::IniFormat).value("LoginType/type").toInt(), 2);
    // A poll on its way when the tab was clicked lands, then nothing more.
    QTest::qWait(pollMs * 2);
    m_gateway.clearLog();
    QTest::qWait(pollMs * 5);
    QCOMPARE(m_gateway.requestsTo(statusPath).size(), 0);
    QCOMPARE(m_gateway.requestsTo(createPath).size(), 0);

    QTest::mouseClick(qrTab, Qt::LeftButton);
    QCOMPARE(QSettings(loginConfigFile(), QSettings::IniFormat).value("LoginType/type").toInt(), 1);
    QVERIFY(TestSupport::waitUntil([&] { return m_gateway.requestsTo(createPath).size() == 1; }, 10000));
    QVERIFY(TestSupport::waitUntil([&] { return m_gateway.requestsTo(statusPath).size() >= 1; }, 10000));
}

void tst_LoginQrCode::openingWithoutQrTypeAsksNothing()
{
    auto w = openWindow(false);
    QTest::qWait(pollMs * 5);
    QCOMPARE(m_gateway.requestCount(), 0);
}

LOGIN_TEST_MAIN(tst_LoginQrCode)
#include "tst_loginqrcode.moc"
