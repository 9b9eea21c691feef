// The single-sign-on window: the service's page calls "oauthCall" from its
// head script and the ticket arrives whole; pages of another origin are not
// heard; closing the window closes the view and deletes the window.
#include "FakeHttpServer.h"
#include "KvOrganizeLoginCallBack.h"
#include "KvOrganizeLoginWdiget.h"
#include "QCefView.h"
#include "TestSupport.h"

#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

namespace {

// The service's login page: reports the login from its head script, then tells
// the test it ran.
const char loginPage[] = R"HTML(<!doctype html>
<html><head><title>loading</title><script>
oauthCall.loginSuccess('teacher01', 'TGT-1&x=2#frag+plus');
oauthCall.loginSuccess('teacher01', 'TGT-1&x=2#frag+plus', function () { document.title = 'done'; });
</script></head><body>login</body></html>
)HTML";

} // namespace

// Loads the login page into a real web view from one of two loopback servers and watches what
// reaches the callback object. The servers differ in address alone, so the outcome depends on the
// origin of the page.
class tst_KvOrganizeLogin : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void windowShape();
    void callerOrigin_data();
    void callerOrigin();
    void closeButtonEndsThePage();

private:
    FakeHttpServer m_sso;
    FakeHttpServer m_other;
};

void tst_KvOrganizeLogin::initTestCase()
{
    QVERIFY(m_sso.listen(TestSupport::uniqueLoopbackAddress()));
    // The second server takes the port of the first, which must be listening by then. Both serve
    // the same page, so the host is the one difference between the two origins.
    QVERIFY(m_other.listen(TestSupport::uniqueLoopbackAddress(), m_sso.port()));
    for (FakeHttpServer *s : { &m_sso, &m_other })
        s->route("GET", "/sso-oauth/client/login", FakeHttpServer::Reply::text(loginPage, "text/html"));
}

void tst_KvOrganizeLogin::windowShape()
{
    KvOrganizeLoginWdiget w;
    QCOMPARE(w.size(), QSize(1154, 820));
    QCOMPARE(w.minimumSize(), w.maximumSize());
    QCOMPARE(w.windowModality(), Qt::ApplicationModal);
    QVERIFY(w.windowFlags() & Qt::FramelessWindowHint);
    QCOMPARE(w.windowTitle(), QString("第三方登录"));
    QVERIFY(w.findChild<QPushButton *>("pbClose"));
    QCefView *view = w.findChild<QCefView *>("cefWidget");
    QVERIFY(view);
    QVERIFY(!view->testAttribute(Qt::WA_NativeWindow));
    QVERIFY(!view->testAttribute(Qt::WA_AcceptTouchEvents));
}

void tst_KvOrganizeLogin::callerOrigin_data()
{
    QTest::addColumn<bool>("onServiceOrigin");
    QTest::newRow("service's page: heard") << true;
    QTest::newRow("page of another origin: refused") << false;
}

void tst_KvOrganizeLogin::callerOrigin()
{
    QFETCH(bool, onServiceOrigin);
    KvOrganizeLoginCallBack callback;
    QSignalSpy logins(&callback, &KvOrganizeLoginCallBack::sig_loginSuccess);
    auto *w = new KvOrganizeLoginWdiget;
    // Callback and expected origin are set before navigate(), because the page calls oauthCall
    // from its head script as soon as it loads.
    w->registerCallback("oauthCall", &callback);
    callback.setPage(w->cefView(), QUrl(m_sso.url()));
    QSignalSpy titles(w->cefView(), &QCefView::titleChanged);
    w->show();
    // One expectation takes up one message, and the page calls twice, so two are needed. The test
    // fails if either refusal is not logged.
    if (!onServiceOrigin)
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("oauthCall refused"));
    if (!onServiceOrigin)
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("oauthCall refused"));
    FakeHttpServer &server = onServiceOrigin ? m_sso : m_other;
    w->navigate(server.url("/sso-oauth/client/login") + "?deviceId=abc&themeType=2");
    // The title turns to "done" in the function passed with the second call, so by then both calls
    // have been handled. This happens for the refused page too.
    QVERIFY(TestSupport::waitUntil([&] {
        for (const auto &args : titles)
            if (args.at(0).toString() == "done")
                return true;
        return false;
    }, 30000));
    if (onServiceOrigin) {
        QCOMPARE(logins.size(), 2);
        QCOMPARE(logins.first().at(0).toString(), QString("teacher01"));
        // The ticket holds &, =, # and +, which would be cut or changed if it passed through a URL
        // unescaped.
        QCOMPARE(logins.first().at(1).toString(), QString("TGT-1&x=2#frag+plus"));
    } else {
        QCOMPARE(logins.size(), 0);
    }
    delete w;
}

void tst_KvOrganizeLogin::closeButtonEndsThePage()
{
    // The window deletes itself on closing, and QPointer turns null when that happens, which is
    // what the last checks read.
    QPointer<KvOrganizeLoginWdiget> w = new KvOrganizeLoginWdiget;
    QSignalSpy closed(w.data(), &KvOrganizeLoginWdiget::sigWebWidgetClose);
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w.data()));
    QPointer<QCefView> view = w->cefView();
    emit w->closeButton()->clicked();
    QCOMPARE(closed.size(), 1);
    QVERIFY(!w->isVisible());
    QVERIFY(!view->isVisible());
    // No event loop runs here to carry out the deferred deletion, so it is forced. The view goes
    // together with its window.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(w.isNull());
    QVERIFY(view.isNull());
}

QTEST_MAIN(tst_KvOrganizeLogin)
#include "tst_kvorganizelogin.moc"
