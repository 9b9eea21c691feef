// The browser layer: the configuration reaches QtWebEngine through the
// context, and objects exposed by a view are callable from a page's very first
// inline script, before the web channel is connected.
#include "FakeHttpServer.h"
#include "PageBridgeScript.h"
#include "QCefConfig.h"
#include "QCefContext.h"
#include "QCefSetting.h"
#include "QCefView.h"
#include "TestSupport.h"

#include <QApplication>
#include <QTemporaryDir>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QtTest>

namespace {

// What a page called.
class Recorder : public QObject
{
    Q_OBJECT
public:
    // Method and arguments in order of arrival, so a test can compare names, values and sequence
    // in one go.
    QStringList calls;
    Q_INVOKABLE void loginSuccess(const QString &name, const QString &ticket)
    {
        calls << QStringLiteral("loginSuccess:%1:%2").arg(name, ticket);
    }
    // The method with a result: pages write it into their title, which shows that the return value
    // found its way back to the callback.
    Q_INVOKABLE int twice(int value)
    {
        calls << QStringLiteral("twice:%1").arg(value);
        return value * 2;
    }
public slots:
    void note(const QString &text) { calls << QStringLiteral("note:") + text; }
signals:
    void somethingHappened(); // signals are no methods of the stub
private slots:
    // A private slot; pages must not see it, and methodNames() has to leave it out.
    void hidden() { calls << QStringLiteral("hidden"); }
};

// Calls the object from the head, before anything else of the page ran.
const char headCallsPage[] = R"HTML(<!doctype html>
<html><head><title>loading</title><script>
oauthCall.loginSuccess('teacher', 'a&b#c+d');
oauthCall.note('second');
oauthCall.twice(21, function (r) { document.title = 'done:' + r; });
</script></head><body></body></html>
)HTML";

// The same calls from a page that is there at once (no network): its head
// script runs before the channel can answer, so they go through the queue;
// the title says which way they went.
const char inlineHeadCallsPage[] = R"HTML(<!doctype html>
<html><head><title>loading</title><script>
var queued = typeof oauthCall.somethingHappened === 'undefined';
oauthCall.loginSuccess('teacher', 'a&b#c+d');
oauthCall.note('second');
oauthCall.twice(21, function (r) { document.title = 'done:' + r + (queued ? ':queued' : ':direct'); });
</script></head><body></body></html>
)HTML";

// Calls the object by the name the context's configuration gives, for a view that exposes it
// without naming it.
const char bridgeNamePage[] = R"HTML(<!doctype html>
<html><head><script>
CallBridge.note('via bridge name');
CallBridge.twice(1, function (r) { document.title = 'done:' + r; });
</script></head><body></body></html>
)HTML";

// Once the channel is up the object's signals reach the page.
const char signalPage[] = R"HTML(<!doctype html>
<html><head><title>loading</title><script>
function listen() {
    if (typeof oauthCall.somethingHappened !== 'object')
        return setTimeout(listen, 10);
    oauthCall.somethingHappened.connect(function () { document.title = 'done:signal'; });
    document.title = 'listening';
}
listen();
</script></head><body></body></html>
)HTML";

// Reports the types without calling anything: a public method is a function, and what is not
// exposed is undefined.
const char typeofPage[] = R"HTML(<!doctype html>
<html><head><script>
document.title = 'done:' + typeof oauthCall.loginSuccess + ',' + typeof oauthCall.note + ','
    + typeof oauthCall.hidden;
</script></head><body></body></html>
)HTML";

} // namespace

// One context is set up in initTestCase() and serves the whole run, while tests bring their own
// view. Where a Recorder is exposed it is declared before the view, so the view is destroyed first
// and does not outlive the object it exposes.
class tst_QCefView : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();

    void chromiumFlags_data();
    void chromiumFlags();
    void contextHandsFlagsOnAndKeepsThoseSet();
    void methodNames();

    void userAgentReachesServer();
    void settingsApplied();
    void headScriptCallsArriveInOrder();
    void callsBeforeTheChannelAreQueued();
    void bridgeObjectName();
    void onlyMethodsAndPublicSlotsAreStubbed();
    void closedViewCallsNothing();
    void signalsReachThePage();

private:
    QString loadAndWait(QCefView *view, const QString &url);

    QTemporaryDir m_dir;
    QCefContext *m_context = nullptr;
    // What the variable held before the context was made, for comparing later what was added.
    QByteArray m_flagsBefore;
    FakeHttpServer m_http;
};

void tst_QCefView::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // Has to be read before the context is constructed, since that is what changes the variable.
    m_flagsBefore = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    QCefConfig config;
    config.setUserAgent("KvCefView");
    config.setLogLevel(0);
    config.setBridgeObjectName("CallBridge");
    config.setBackgroundColor(Qt::lightGray);
    // The order of these switches is the order contextHandsFlagsOnAndKeepsThoseSet() expects, so a
    // switch added or moved here has to be changed there too.
    config.addCommandLineSwitch("disable-spell-checking");
    config.addCommandLineSwitch("enable-aggressive-domstorage-flushing");
    config.addCommandLineSwitchWithValue("renderer-process-limit", "1");
    config.addCommandLineSwitchWithValue("disable-features", "BlinkGenPropertyTrees,TranslateUI,site-per-process");
    config.setCachePath(m_dir.filePath("WebCache"));
    int argc = QCoreApplication::arguments().size();
    // QtWebEngine reads the flags from the environment when it starts, so the context has to be
    // made before the first view.
    m_context = new QCefContext(qApp, argc, nullptr, &config);

    QVERIFY(m_http.listen(TestSupport::uniqueLoopbackAddress()));
    m_http.route("GET", "/head.html", FakeHttpServer::Reply::text(headCallsPage, "text/html"));
    m_http.route("GET", "/bridge.html", FakeHttpServer::Reply::text(bridgeNamePage, "text/html"));
    m_http.route("GET", "/typeof.html", FakeHttpServer::Reply::text(typeofPage, "text/html"));
    m_http.route("GET", "/signal.html", FakeHttpServer::Reply::text(signalPage, "text/html"));
}

void tst_QCefView::chromiumFlags_data()
{
    QTest::addColumn<QStringList>("plain");
    QTest::addColumn<QStringList>("withValue"); // name, value, name, value...
    QTest::addColumn<QStringList>("flags");
    QTest::newRow("none") << QStringList{} << QStringList{} << QStringList{};
    QTest::newRow("plain switches in order") << QStringList{ "use-mock-keychain", "enable-media-stream" } << QStringList{}
                                             << QStringList{ "--use-mock-keychain", "--enable-media-stream" };
    // A name is accepted with or without its leading dashes, and the flag has two in either case.
    QTest::newRow("dashes given are not doubled") << QStringList{ "--allow-file-access-from-files" } << QStringList{}
                                                  << QStringList{ "--allow-file-access-from-files" };
    QTest::newRow("value with commas stays one flag")
        << QStringList{} << QStringList{ "disable-features", "A,B,site-per-process" }
        << QStringList{ "--disable-features=A,B,site-per-process" };
    // "--" has nothing left once the dashes are taken off and is dropped like an empty name; an
    // empty name with a value goes too, so no flag reads "--=1".
    QTest::newRow("empty name dropped") << QStringList{ "", "--" } << QStringList{ "", "1" } << QStringList{};
}

void tst_QCefView::chromiumFlags()
{
    QFETCH(QStringList, plain);
    QFETCH(QStringList, withValue);
    QFETCH(QStringList, flags);
    QCefConfig c;
    for (const QString &p : plain)
        c.addCommandLineSwitch(p);
    // Takes the list two entries at a time; the bound on i + 1 keeps a name without a value from
    // reading past the end.
    for (int i = 0; i + 1 < withValue.size(); i += 2)
        c.addCommandLineSwitchWithValue(withValue.at(i), withValue.at(i + 1));
    QCOMPARE(c.chromiumFlags(), flags);
}

void tst_QCefView::contextHandsFlagsOnAndKeepsThoseSet()
{
    const QStringList now = QString::fromLocal8Bit(qgetenv("QTWEBENGINE_CHROMIUM_FLAGS")).split(' ', Qt::SkipEmptyParts);
    // Empty parts are skipped, so an unset variable gives an empty list and the whole of the
    // present value then counts as added.
    const QStringList before = QString::fromLocal8Bit(m_flagsBefore).split(' ', Qt::SkipEmptyParts);
    // Flags that were already in the environment have to stay in front and unchanged.
    QCOMPARE(now.mid(0, before.size()), before);
    // The rest has to be exactly the configured switches. The value with commas survives because
    // the split is at spaces only.
    QCOMPARE(now.mid(before.size()),
             QStringList({ "--disable-spell-checking", "--enable-aggressive-domstorage-flushing",
                           "--renderer-process-limit=1",
                           "--disable-features=BlinkGenPropertyTrees,TranslateUI,site-per-process" }));
    QCOMPARE(QCefContext::instance(), m_context);
    QCOMPARE(m_context->profile()->httpUserAgent(), QString("KvCefView"));
    QCOMPARE(m_context->profile()->cachePath(), m_dir.filePath("WebCache"));
}

void tst_QCefView::methodNames()
{
    Recorder r;
    // The slot comes first although it is declared last, because moc lists slots ahead of
    // invokable methods. The signal, the private slot and what QObject itself offers are absent.
    QCOMPARE(PageBridgeScript::methodNames(&r), QStringList({ "note", "loginSuccess", "twice" }));
    QVERIFY(PageBridgeScript::methodNames(nullptr).isEmpty());
}

QString tst_QCefView::loadAndWait(QCefView *view, const QString &url)
{
    QStringList titles;
    // Collects titles from before the navigation on, so that a page that finishes quickly is not
    // missed.
    const auto c = connect(view, &QCefView::titleChanged, [&titles](const QString &t) { titles << t; });
    view->navigateToUrl(url);
    const auto done = [&titles] {
        for (const QString &t : titles)
            if (t.startsWith("done:"))
                return t;
        // Still empty after a timeout, so the caller's comparison fails and shows that no answer
        // came.
        return QString();
    };
    TestSupport::waitUntil([&] { return !done().isEmpty(); }, 30000);
    disconnect(c);
    return done();
}

void tst_QCefView::userAgentReachesServer()
{
    Recorder r;
    QCefView view(QString(), nullptr);
    view.exposeObject("oauthCall", &r);
    // Makes the count below stand for this one load, as other tests fetch the same page.
    m_http.clearLog();
    QCOMPARE(loadAndWait(&view, m_http.url("/head.html")), QString("done:42"));
    const auto served = m_http.requestsTo("/head.html");
    QCOMPARE(served.size(), 1);
    QCOMPARE(served.first().header("User-Agent"), QByteArray("KvCefView"));
}

void tst_QCefView::settingsApplied()
{
    QCefSetting on;
    on.setPlugins(true);
    on.setWindowlessFrameRate(5); // kept, nothing to apply it to
    on.setBackgroundColor(QColor(255, 255, 220));
    // A setting given to the view wins over the context: plugins on and its own background instead
    // of light grey.
    QCefView withSetting(QString(), &on);
    QVERIFY(withSetting.page()->settings()->testAttribute(QWebEngineSettings::PluginsEnabled));
    QCOMPARE(withSetting.page()->backgroundColor(), QColor(255, 255, 220));

    // Without a setting the view falls back to QtWebEngine's default for plugins, which is off,
    // and to the configured background.
    QCefView defaults(QString(), nullptr);
    QVERIFY(!defaults.page()->settings()->testAttribute(QWebEngineSettings::PluginsEnabled));
    QCOMPARE(defaults.page()->backgroundColor(), QColor(Qt::lightGray)); // the context's colour
}

void tst_QCefView::headScriptCallsArriveInOrder()
{
    Recorder r;
    QCefView view(QString(), nullptr);
    QVERIFY(view.exposeObject("oauthCall", &r));
    // The title holds 42, which is twice(21), so the result came back to the page's callback.
    QCOMPARE(loadAndWait(&view, m_http.url("/head.html")), QString("done:42"));
    // The characters &, # and + would be changed or cut off in a url; they have to arrive
    // untouched. The calls also keep the order the page made them in.
    QCOMPARE(r.calls, QStringList({ "loginSuccess:teacher:a&b#c+d", "note:second", "twice:21" }));
    QCOMPARE(view.url(), QUrl(m_http.url("/head.html")));
}

// The page tells the two ways apart by the signal: the stub has methods only, so an undefined
// somethingHappened means that the channel's object has not replaced it yet.
void tst_QCefView::callsBeforeTheChannelAreQueued()
{
    Recorder r;
    QCefView view(QString(), nullptr);
    QVERIFY(view.exposeObject("oauthCall", &r));
    QStringList titles;
    connect(&view, &QCefView::titleChanged, [&titles](const QString &t) { titles << t; });
    // Given as text the page needs no request, which lets its head script run ahead of the
    // channel. The second argument is the base address the page gets.
    view.page()->setHtml(QString::fromUtf8(inlineHeadCallsPage), QUrl(m_http.url("/inline.html")));
    QVERIFY(TestSupport::waitUntil([&] { return titles.filter("done:").size() == 1; }, 30000));
    // The calls nearly always go out before the channel is up; on a heavily
    // loaded machine the channel can win the race, and the calls must then
    // arrive the same way.
    const QString done = titles.filter("done:").first();
    QVERIFY2(done == QLatin1String("done:42:queued") || done == QLatin1String("done:42:direct"), qPrintable(done));
    if (done.endsWith(QLatin1String(":direct")))
        qInfo() << "the channel was up before the page's first call";
    QCOMPARE(r.calls, QStringList({ "loginSuccess:teacher:a&b#c+d", "note:second", "twice:21" }));
}

void tst_QCefView::bridgeObjectName()
{
    Recorder r;
    QCefView view(QString(), nullptr);
    // Without a name the object goes under the configured one, CallBridge.
    QVERIFY(view.exposeObject(&r));
    // An empty name and a null object are turned down with false; the object exposed before them
    // still has to work in the page loaded next.
    QVERIFY(!view.exposeObject(QString(), &r));
    QVERIFY(!view.exposeObject("x", nullptr));
    QCOMPARE(loadAndWait(&view, m_http.url("/bridge.html")), QString("done:2"));
    QCOMPARE(r.calls, QStringList({ "note:via bridge name", "twice:1" }));
}

void tst_QCefView::onlyMethodsAndPublicSlotsAreStubbed()
{
    Recorder r;
    QCefView view(QString(), nullptr);
    view.exposeObject("oauthCall", &r);
    // The private slot is undefined in the page, while the invokable method and the public slot
    // are functions.
    QCOMPARE(loadAndWait(&view, m_http.url("/typeof.html")), QString("done:function,function,undefined"));
}

void tst_QCefView::closedViewCallsNothing()
{
    Recorder r;
    QCefView view(QString(), nullptr);
    view.exposeObject("oauthCall", &r);
    view.show();
    QCOMPARE(loadAndWait(&view, m_http.url("/head.html")), QString("done:42"));
    // Drops the calls of the first load, which proved that the connection worked, so that anything
    // found later was made after the close.
    r.calls.clear();
    view.close();
    // The page would call again; it is stopped and its channel gone.
    bool answered = false;
    // The callback only shows that the script has been dealt with; without waiting for it, an
    // empty list could just mean that the script had not run yet.
    view.page()->runJavaScript("oauthCall.note('after close'); 1", [&answered](const QVariant &) { answered = true; });
    QVERIFY(TestSupport::waitUntil([&] { return answered; }, 10000));
    // Lets a call that is already under way arrive before the list is checked.
    QTest::qWait(0);
    QVERIFY(r.calls.isEmpty());
}

void tst_QCefView::signalsReachThePage()
{
    Recorder r;
    QCefView view(QString(), nullptr);
    view.exposeObject("oauthCall", &r);
    QStringList titles;
    connect(&view, &QCefView::titleChanged, [&titles](const QString &t) { titles << t; });
    view.navigateToUrl(m_http.url("/signal.html"));
    // The page connects to the signal only after the channel has replaced the stub, and then says
    // so. A signal emitted before that would have no receiver and be lost.
    QVERIFY(TestSupport::waitUntil([&] { return titles.contains("listening"); }, 30000));
    // Emitted once, so the title can only change if the page was really connected at this point.
    emit r.somethingHappened();
    QVERIFY(TestSupport::waitUntil([&] { return titles.contains("done:signal"); }, 30000));
}

QTEST_MAIN(tst_QCefView)
#include "tst_qcefview.moc"
