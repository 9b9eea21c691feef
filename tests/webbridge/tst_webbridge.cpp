// The "kv" bridge object: pages served over loopback call it through the web
// channel; only a page on the configured origin reaches the view, and
// "openKeyword" starts the on-screen keyboard found on PATH.
#include "FakeHttpServer.h"
#include "TestSupport.h"
#include "WebEngineCallBack.h"

#include <QFile>
#include <QFileSystemWatcher>
#include <QTemporaryDir>
#include <QWebChannel>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QtTest>

namespace {

// Gives the page "kv" before its own scripts run: calls made before the
// channel is up are queued and sent once it is.
const char* const bootstrap = R"JS(
(function () {
    var pending = [];
    var real = null;
    window.kv = {
        invokeMethod: function (name, args, done) {
            if (real)
                real.invokeMethod(name, args, done);
            else
                pending.push([name, args, done]);
        }
    };
    function connect() {
        if (typeof qt === 'undefined' || !qt.webChannelTransport) {
            setTimeout(connect, 10);
            return;
        }
        new QWebChannel(qt.webChannelTransport, function (channel) {
            real = channel.objects.kv;
            pending.forEach(function (p) { real.invokeMethod(p[0], p[1], p[2]); });
            pending = [];
        });
    }
    connect();
})();
)JS";

// Calls the method named in the query (default "echo") and shows the result
// in the title.
const char* const page = R"HTML(<!doctype html>
<html><head><title>loading</title></head><body><script>
var method = new URLSearchParams(location.search).get('method') || 'echo';
kv.invokeMethod(method, [1, 'two', {k: true}], function (result) {
    document.title = 'done:' + JSON.stringify(result);
});
</script></body></html>
)HTML";

// What the view's slot saw.
struct ViewSlot
{
    // In order of arrival: method name and arguments of each call that got through.
    QList<QPair<QString, QVariantList>> calls;
    // Returned for every method alike, so a page that receives it shows that the answer came from
    // the slot.
    QVariantList answer{ "ok", 42 };
    // The connection captures this object without a context, so the ViewSlot has to be alive
    // whenever the bridge emits.
    void attach(WebEngineCallBack* bridge)
    {
        QObject::connect(bridge, &WebEngineCallBack::sigSendCallBackMsg,
                         [this](const QString& method, const QVariantList& args) {
                             // The signal has a return value: the emitter receives what the
                             // connected slot returns, and a default-constructed, empty list when
                             // no slot is connected.
                             calls.append({ method, args });
                             return answer;
                         });
    }
};

} // namespace

// Profile and servers are made once and shared; every test builds its own bridge and page. The
// servers differ only in their address, so a refusal can come from nothing but the host part of
// the origin.
class tst_WebBridge : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();

    void sameOrigin_data();
    void sameOrigin();
    void directCalls_data();
    void directCalls();

    void pageOnOriginReachesView();
    void pageElsewhereIsRefused_data();
    void pageElsewhereIsRefused();
    void openKeywordStartsOnboard();

private:
    // A page with the channel, "kv" and the bootstrap, serving `bridge`.
    QWebEnginePage* makePage(WebEngineCallBack* bridge, QObject* owner);
    QString loadAndWait(QWebEnginePage* page, const QUrl& url);

    QTemporaryDir m_dir;
    QString m_marker;
    QString m_channelScript;
    // QtWebEngine wants pages deleted before their profile. The tests ensure it by giving pages a
    // local owner or deleting them by hand.
    QWebEngineProfile* m_profile = nullptr;
    FakeHttpServer m_allowed;
    FakeHttpServer m_other;
};

void tst_WebBridge::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // A stand-in for the on-screen keyboard that leaves a marker behind.
    m_marker = m_dir.filePath("marker/onboard-started");
    QVERIFY(QDir(m_dir.path()).mkpath("bin"));
    // A directory of its own for the marker, so that a watcher on it wakes for the marker and for
    // nothing else.
    QVERIFY(QDir(m_dir.path()).mkpath("marker"));
    QFile onboard(m_dir.filePath("bin/onboard"));
    QVERIFY(onboard.open(QIODevice::WriteOnly));
    onboard.write(QString("#!/bin/sh\necho started > '%1'\n").arg(m_marker).toUtf8());
    // Flushes the script, and Linux refuses to execute a file that is still open for writing.
    onboard.close();
    // Without the execute bit a search along PATH would pass this file over.
    QVERIFY(onboard.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    // Put in front, so that this script is found before an installed keyboard of the same name.
    qputenv("PATH", m_dir.filePath("bin").toUtf8() + ":" + qgetenv("PATH"));

    QFile js(":/qtwebchannel/qwebchannel.js");
    QVERIFY(js.open(QIODevice::ReadOnly));
    // The library comes first because the bootstrap uses its QWebChannel constructor; both are
    // injected as one script.
    m_channelScript = QString::fromUtf8(js.readAll()) + bootstrap;

    m_profile = new QWebEngineProfile(this); // off the record: nothing written to disk

    const QString a = TestSupport::uniqueLoopbackAddress();
    const QString b = TestSupport::uniqueLoopbackAddress();
    // With equal addresses the second server would be on the configured origin and the refusal
    // tests would prove nothing.
    QVERIFY(a != b);
    QVERIFY(m_allowed.listen(a));
    // The same port on another address: only the host differs.
    QVERIFY(m_other.listen(b, m_allowed.port()));
    for (FakeHttpServer* server : { &m_allowed, &m_other })
        server->route("GET", "/page.html", FakeHttpServer::Reply::text(page, "text/html"));
    // This page never touches kv, which directCalls() needs: its page has no channel, and the only
    // call there should be the one made from C++.
    m_allowed.route("GET", "/plain.html",
                    FakeHttpServer::Reply::text("<!doctype html><title>plain</title>", "text/html"));
}

// Scheme, host and port decide, path and query do not. The rows come in pairs around that rule:
// each part is changed alone and has to make the answer false.
void tst_WebBridge::sameOrigin_data()
{
    QTest::addColumn<QString>("page");
    QTest::addColumn<QString>("origin");
    QTest::addColumn<bool>("same");
    QTest::newRow("path and query do not matter") << "http://127.0.0.5:8081/a/b?x=1" << "http://127.0.0.5:8081" << true;
    QTest::newRow("host case does not matter") << "http://Edu.Example/x" << "http://edu.example/" << true;
    // Port 80 is the default for http, so writing it out has to compare equal to leaving it off.
    QTest::newRow("default port written out") << "http://edu.example:80/x" << "http://edu.example" << true;
    QTest::newRow("other port") << "http://127.0.0.5:8082/" << "http://127.0.0.5:8081" << false;
    QTest::newRow("other host") << "http://127.0.0.6:8081/" << "http://127.0.0.5:8081" << false;
    QTest::newRow("other scheme") << "https://edu.example/" << "http://edu.example" << false;
    // Comparing the beginning of the two strings would accept this address, so the host has to be
    // compared as a whole.
    QTest::newRow("host as a prefix") << "http://edu.example.evil.test/" << "http://edu.example" << false;
    QTest::newRow("local file") << "file:///tmp/page.html" << "http://edu.example" << false;
    QTest::newRow("blank page") << "about:blank" << "http://edu.example" << false;
    // An empty origin matches no page, so a bridge without a configured address refuses calls.
    QTest::newRow("nothing configured") << "http://edu.example/" << "" << false;
}

void tst_WebBridge::sameOrigin()
{
    QFETCH(QString, page);
    QFETCH(QString, origin);
    QFETCH(bool, same);
    QCOMPARE(WebEngineCallBack::sameOrigin(QUrl(page), QUrl(origin)), same);
}

// Calls made directly on the object: handed on only while the attached page
// shows the configured origin.
void tst_WebBridge::directCalls_data()
{
    QTest::addColumn<bool>("slotConnected");
    QTest::addColumn<QString>("page"); // "none", "blank", "origin", "gone"
    QTest::addColumn<QString>("method");
    QTest::addColumn<QVariantList>("result");
    QTest::newRow("no page attached: refused") << true << "none" << "echo" << QVariantList{};
    // The method with the side effect is refused as well, so the origin has to be checked before
    // the name is looked at.
    QTest::newRow("no page attached, openKeyword: refused") << true << "none" << "openKeyword" << QVariantList{};
    QTest::newRow("page on no origin: refused") << true << "blank" << "echo" << QVariantList{};
    QTest::newRow("page gone: refused") << true << "gone" << "echo" << QVariantList{};
    QTest::newRow("on the origin, no slot: empty") << false << "origin" << "echo" << QVariantList{};
    QTest::newRow("on the origin: the slot's answer") << true << "origin" << "anything" << QVariantList{ "ok", 42 };
}

void tst_WebBridge::directCalls()
{
    QFETCH(bool, slotConnected);
    QFETCH(QString, page);
    QFETCH(QString, method);
    QFETCH(QVariantList, result);

    WebEngineCallBack bridge;
    ViewSlot view;
    if (slotConnected)
        view.attach(&bridge);
    // Made without a parent, because the "gone" row deletes it halfway; the other rows delete it
    // at the end.
    auto* p = new QWebEnginePage(m_profile);
    // "none" skips this step. "blank" takes it but loads nothing, so the page has an empty address
    // that matches no origin.
    if (page != QLatin1String("none"))
        bridge.setPage(p, QUrl(m_allowed.url()));
    if (page == QLatin1String("origin")) {
        QSignalSpy loaded(p, &QWebEnginePage::loadFinished);
        p->load(QUrl(m_allowed.url("/plain.html")));
        QVERIFY(loaded.wait(30000));
        QVERIFY(loaded.first().first().toBool());
    }
    if (page == QLatin1String("gone")) {
        delete p;
        // Leaves the bridge with a page that no longer exists, and turns the delete at the end
        // into a no-op.
        p = nullptr;
    }
    const bool handedOn = page == QLatin1String("origin");
    // Also a check in itself: QtTest fails the test when an announced message does not arrive. It
    // has to be announced before the call.
    if (!handedOn)
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("invokeMethod refused"));
    QCOMPARE(bridge.invokeMethod(method, { 1, "two" }), result);
    // One call only when the page is on the origin and a slot is connected; the row without a slot
    // gets past the origin check and still counts 0.
    QCOMPARE(view.calls.size(), slotConnected && handedOn ? 1 : 0);
    if (!view.calls.isEmpty()) {
        QCOMPARE(view.calls.first().first, method);
        QCOMPARE(view.calls.first().second, QVariantList({ 1, "two" }));
    }
    delete p;
}

// Everything is in place before the caller loads an address: the channel, the script and the
// origin. The page belongs to owner and the channel to the page, so they go together at the end of
// the test.
QWebEnginePage* tst_WebBridge::makePage(WebEngineCallBack* bridge, QObject* owner)
{
    auto* p = new QWebEnginePage(m_profile, owner);
    auto* channel = new QWebChannel(p);
    // The bootstrap reads channel.objects.kv, so the name has to be the same in both places.
    channel->registerObject(QStringLiteral("kv"), bridge);
    p->setWebChannel(channel);
    QWebEngineScript script;
    script.setName("kv-bootstrap");
    script.setSourceCode(m_channelScript);
    // Any later and the page's inline script would run before window.kv exists.
    script.setInjectionPoint(QWebEngineScript::DocumentCreation);
    // A script in an isolated world has its own window variables, and the page would not see kv.
    script.setWorldId(QWebEngineScript::MainWorld);
    script.setRunsOnSubFrames(false);
    p->scripts().insert(script);
    // The origin is the first server whichever page is loaded later; that is why pages of the
    // second one are refused.
    bridge->setPage(p, QUrl(m_allowed.url()));
    return p;
}

// Loads `url` and returns the title the page's callback sets.
QString tst_WebBridge::loadAndWait(QWebEnginePage* p, const QUrl& url)
{
    // Titles of this load only: the previous page's title lingers until the new one arrives.
    QStringList titles;
    const auto c = QObject::connect(p, &QWebEnginePage::titleChanged, [&titles](const QString& t) { titles << t; });
    p->load(url);
    const auto done = [&titles] {
        for (const QString& t : titles)
            if (t.startsWith("done:"))
                return t;
        return QString();
    };
    // On a timeout the result is an empty string, which then fails the caller's comparison.
    TestSupport::waitUntil([&] { return !done().isEmpty(); }, 30000);
    // The connection writes to the local list, so it has to end before the list does.
    QObject::disconnect(c);
    return done();
}

void tst_WebBridge::pageOnOriginReachesView()
{
    QObject owner;
    WebEngineCallBack bridge(&owner);
    ViewSlot view;
    view.attach(&bridge);
    QWebEnginePage* p = makePage(&bridge, &owner);

    // The slot's list goes back over the channel to the page's callback, and JSON.stringify writes
    // it without spaces.
    QCOMPARE(loadAndWait(p, QUrl(m_allowed.url("/page.html"))), QString(R"(done:["ok",42])"));
    QCOMPARE(view.calls.size(), 1);
    QCOMPARE(view.calls.first().first, QString("echo"));
    const QVariantList args = view.calls.first().second;
    QCOMPARE(args.size(), 3);
    // The arguments come through JSON, so they are compared by converted value and not by their
    // exact variant type.
    QCOMPARE(args.at(0).toInt(), 1);
    QCOMPARE(args.at(1).toString(), QString("two"));
    QCOMPARE(args.at(2).toMap().value("k").toBool(), true);
}

void tst_WebBridge::pageElsewhereIsRefused_data()
{
    QTest::addColumn<bool>("allowedFirst");
    // The second row uses one page and one bridge for both loads, so an approval kept from the
    // first load would show up as a wrongly accepted call.
    QTest::newRow("page from another address") << false;
    QTest::newRow("navigated away from the origin") << true;
}

void tst_WebBridge::pageElsewhereIsRefused()
{
    QFETCH(bool, allowedFirst);
    QObject owner;
    WebEngineCallBack bridge(&owner);
    ViewSlot view;
    view.attach(&bridge);
    QWebEnginePage* p = makePage(&bridge, &owner);
    if (allowedFirst) {
        QCOMPARE(loadAndWait(p, QUrl(m_allowed.url("/page.html"))), QString(R"(done:["ok",42])"));
        view.calls.clear();
    }

    // The log of this server is not cleared between rows, so the count is compared with its value
    // before the load. One more request proves that the page really came from there.
    const int served = m_other.requestsTo("/page.html").size();
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("invokeMethod refused"));
    // The call was made and answered: the page's callback ran, with nothing.
    QCOMPARE(loadAndWait(p, QUrl(m_other.url("/page.html"))), QString("done:[]"));
    QCOMPARE(m_other.requestsTo("/page.html").size(), served + 1);
    QVERIFY(view.calls.isEmpty());
}

void tst_WebBridge::openKeywordStartsOnboard()
{
    QFile::remove(m_marker);
    // The directory is watched because the marker does not exist yet, and a file that is not there
    // cannot be watched.
    QFileSystemWatcher watcher({ QFileInfo(m_marker).path() }); // wakes the wait below

    QObject owner;
    WebEngineCallBack bridge(&owner);
    ViewSlot view;
    view.attach(&bridge);
    QWebEnginePage* p = makePage(&bridge, &owner);
    // Starting the keyboard does not replace the normal course: the view still gets the call and
    // its answer still reaches the page.
    QCOMPARE(loadAndWait(p, QUrl(m_allowed.url("/page.html?method=openKeyword"))), QString(R"(done:["ok",42])"));
    QCOMPARE(view.calls.size(), 1);
    QCOMPARE(view.calls.first().first, QString("openKeyword"));
    // The script runs as a separate process and may write the marker after the page has its
    // answer.
    QVERIFY(TestSupport::waitUntil([this] { return QFile::exists(m_marker); }, 15000));
}

QTEST_MAIN(tst_WebBridge)
#include "tst_webbridge.moc"
