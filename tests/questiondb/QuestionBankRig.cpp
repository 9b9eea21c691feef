/*
 * Runs a lesson with four online tablets and serves a small test page from two web servers, so
 * that tests can drive the "kv" channel object from inside a web view. start() must succeed before
 * anything else is used, and stop() ends the lesson and releases the tablets. The page reports
 * through its title alone: "ready|" once the channel is open, "js:" when pcCallJs is called,
 * "done:" after a run. loadPage(), waitReady() and run() work by polling that title.
 */
#include "QuestionBankRig.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QWebEnginePage>
#include <QWebEngineView>

#include "TestSupport.h"
#include "UserSession.h"

namespace {

// Reaches "kv" with the page's own copy of the channel library, as the
// classroom pages do; run() calls the listed actions in order.
const char *const kPage = R"HTML(<!doctype html>
<html><head><title>loading</title><script src="/qwebchannel.js"></script></head><body><script>
var kv = null;
function pcCallJs(name) { document.title = 'js:' + name; }
function run(steps, tag) {
    var results = [];
    var i = 0;
    function next() {
        if (i >= steps.length) {
            document.title = 'done:' + tag + ':' + JSON.stringify(results) + '|' + location.hash;
            return;
        }
        var s = steps[i++];
        kv.invokeMethod(s[0], s[1], function (r) { results.push(r); next(); });
    }
    next();
}
new QWebChannel(qt.webChannelTransport, function (channel) {
    kv = channel.objects.kv;
    document.title = 'ready|' + location.hash;
});
</script></body></html>
)HTML";

} // namespace

// Brings everything up in dependency order and gives up at the first failure, with the reason in
// why, which must not be null.
bool QuestionBankRig::start(QString *why)
{
    if (!lesson.start(why))
        return false;
    // The library comes from the Qt resources, so the page uses the copy that belongs to the Qt in
    // use.
    QFile js(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
    if (!js.open(QIODevice::ReadOnly)) {
        *why = QStringLiteral("no qwebchannel.js in the Qt resources");
        return false;
    }
    const QByteArray channel = js.readAll();
    QString other_address;
    // The second server needs an address of its own, so that its pages have a different host from
    // the gateway's.
    do {
        other_address = TestSupport::uniqueLoopbackAddress();
    } while (other_address == lesson.address);
    if (!other.listen(other_address, 8081)) {
        *why = QStringLiteral("no second web server on %1").arg(other_address);
        return false;
    }
    // Both servers offer the same page under the same paths; a test can change the host or the
    // path alone and keep everything else equal.
    for (FakeHttpServer *server : {&lesson.gateway, &other}) {
        server->route("GET", QStringLiteral("/qwebchannel.js"), FakeHttpServer::Reply::text(channel, "application/javascript"));
        server->route("GET", QStringLiteral("/t/page.html"), FakeHttpServer::Reply::text(kPage, "text/html"));
        server->route("GET", QStringLiteral("/classroom-pad-front/"), FakeHttpServer::Reply::text(kPage, "text/html"));
    }
    lesson.routeClasses({{"1", QStringLiteral("一班"), 4, {"p1", "p2", "p3", "p4"}}});
    lesson.routeClassroom(lesson.classroom, QStringLiteral("guid-bank"), QStringLiteral("10.2.0.1"));
    lesson.setTeacher(QStringLiteral("t-bank"), QStringLiteral("bank"));
    // Session values are in place before the lesson begins.
    UserSession::instance()->token = QStringLiteral("tok-1");
    UserSession::instance()->subjectName = QStringLiteral("数学");
    if (!lesson.beginLesson({"1"}, 2, why))
        return false;
    const QList<QPair<QString, QString>> pupils = {{"p1", QStringLiteral("张三")}, {"p2", QStringLiteral("李四")},
                                                   {"p3", QStringLiteral("王五")}, {"p4", QStringLiteral("赵六")}};
    // Each tablet subscribes to the commands before it announces its join, so once the session
    // lists the student as online the tablet is already listening. The wait of up to 10 seconds
    // keeps tests from starting with a student missing.
    for (const auto &p : pupils) {
        auto t = lesson.tablet(p.first, p.second);
        if (!t || !t->subscribe(QStringLiteral("/edu/scr/cmd/#"), 2)
            || !t->publishEnvelope(QStringLiteral("/edu/scr/status/1/%1").arg(p.first), QStringLiteral("status"),
                                   QStringLiteral("join"), {{"classid", "1"}}, 1)) {
            *why = QStringLiteral("tablet %1 did not join").arg(p.first);
            return false;
        }
        tablets[p.first] = std::move(t);
        const QString id = p.first;
        if (!TestSupport::waitUntil([id] { return !UserSession::instance()->findOnlineStudent(id).uuid.isEmpty(); },
                                    10000)) {
            *why = QStringLiteral("%1 not online").arg(id);
            return false;
        }
    }
    return true;
}

void QuestionBankRig::stop()
{
    QString why;
    lesson.endLesson(&why);
    tablets.clear();
}

QUrl QuestionBankRig::page(const QString &path) const
{
    return QUrl(lesson.gateway.url(path));
}

QUrl QuestionBankRig::otherPage(const QString &path) const
{
    return QUrl(other.url(path));
}

// Reads the title the browser process has passed on so far, which can lag behind what the script
// has set.
QString QuestionBankRig::title(QWebEngineView *view)
{
    return view->page()->title();
}

// setUrl() returns before the page is loaded; the result tells whether the ready title was seen
// within 20 seconds.
bool QuestionBankRig::loadPage(QWebEngineView *view, const QUrl &url)
{
    view->page()->setUrl(url);
    return waitReady(view);
}

bool QuestionBankRig::waitReady(QWebEngineView *view)
{
    // The page sets this title inside the channel callback, after kv has been assigned, so run()
    // may be called once this returns true.
    return TestSupport::waitUntil([view] { return title(view).startsWith(QLatin1String("ready|")); }, 20000);
}

// Passes the steps as a JSON array of [name, arguments] pairs, which is also a valid script
// literal. The page starts each call only after the previous one has answered, so the results
// stand in the order of the steps.
QString QuestionBankRig::run(QWebEngineView *view, const QList<QPair<QString, QVariantList>> &steps)
{
    QJsonArray list;
    for (const auto &s : steps)
        list.append(QJsonArray{s.first, QJsonArray::fromVariantList(s.second)});
    // The page's title changes reach us later: each run names its own end.
    static int runs = 0;
    // The number keeps the end of an earlier run from being taken for this one: the third run
    // waits for "done:3:".
    const QString done = QStringLiteral("done:%1:").arg(++runs);
    const QString script = QStringLiteral("run(%1, %2);")
                               .arg(QString::fromUtf8(QJsonDocument(list).toJson(QJsonDocument::Compact)))
                               .arg(runs);
    view->page()->runJavaScript(script);
    TestSupport::waitUntil([view, done] { return title(view).startsWith(done); }, 20000);
    const QString shown = title(view);
    // The number is cut out again, so callers can compare fixed texts: done:3:["a"]|#x becomes
    // done:["a"]|#x. After a timeout the title is returned as it stands, which shows how far the
    // page got.
    return shown.startsWith(done) ? QStringLiteral("done:") + shown.mid(done.size()) : shown;
}
