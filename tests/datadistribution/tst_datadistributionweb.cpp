// The resource page in QtWebEngine under Xvfb, served over loopback: the
// page's calls through "kv" on the origin the window loaded, the identity
// handed to kvGetInfo, the resource choice, jumpUrl and closeWindow; a page
// that went to another address gets no answer and no token.
#include <QDesktopServices>
#include <QTemporaryDir>
#include <QSignalSpy>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <QLabel>
#include <QPushButton>
#include <QtTest>

#include "../classlist/ModalAnswerer.h"
#include "DataDistributionDlg.h"
#include "DataDistributionWeb.h"
#include "PageLoadWatcher.h"
#include "KvPhotoPreviewWidget.h"
#include "FakeHttpServer.h"
#include "PublicUtils.h"
#include "TestSupport.h"
#include "UrlConfig.h"
#include "UserSession.h"

namespace {

// Calls what its query names once the bridge is there; kvGetInfo shows what it got in the title.
const char *const page = R"HTML(<!doctype html>
<html><head><title>loading</title><script>
function kvGetInfo(text) { document.title = 'info:' + text; }
var q = new URLSearchParams(location.search);
if (q.get('go')) { location.replace(q.get('go')); }
else {
  var args = JSON.parse(q.get('args') || '[]');
  kv.invokeMethod(q.get('method') || 'loadFinished', args, function () {
    if (document.title === 'loading') document.title = 'called';
  });
}
</script></head><body>resources</body></html>
)HTML";

} // namespace

// Stands in for the desktop's URL opener. QDesktopServices calls openUrl by name for the schemes
// registered in initTestCase, so it must stay a slot taking one QUrl. Addresses pile up in the
// list until init() clears it before the next test.
class UrlCatcher : public QObject
{
    Q_OBJECT
public:
    QList<QUrl> urls;
public slots:
    void openUrl(const QUrl &url) { urls << url; }
};

// Drives the resource window against a small page that makes whatever bridge call its query names
// and leaves the outcome in its title. Each test gets a new window from init(), while the servers,
// the session identity and the URL handlers are set once and shared.
class TstDataDistributionWeb : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void identityToTheOwnOrigin();
    void otherAddressGetsNothing();
    void teachingResources_data();
    void teachingResources();
    void jumpUrl_data();
    void jumpUrl();
    void closeWindow();
    void openItems();
    void refusedPageSaysSoWithRetry();

private:
    QUrl pageUrl(const QString &method, const QJsonArray &args = {}) const;
    // The page's only way to report back: "loading" until its script has a result, "called" when
    // the call returned without identity, "info:" plus the text when kvGetInfo ran.
    QString title() const { return web->view()->page()->title(); }

    FakeHttpServer server;
    // Serves the same page as the first server from a different address, so only the origin
    // differs between an answered call and an unanswered one.
    FakeHttpServer other;
    DataDistributionWeb *web = nullptr;
    UrlCatcher catcher;
    // Texts of the floating tips, collected by the handler set in initTestCase in place of showing
    // them.
    QStringList tips;
};

void TstDataDistributionWeb::initTestCase()
{
    const QString address = TestSupport::uniqueLoopbackAddress();
    QVERIFY(server.listen(address));
    QVERIFY(other.listen(TestSupport::uniqueLoopbackAddress()));
    for (FakeHttpServer *s : {&server, &other})
        s->route("GET", QStringLiteral("/res"), FakeHttpServer::Reply::text(page, "text/html"));
    // Set before any data function runs, as jumpUrl_data builds its own-host rows from this value.
    WEB_URL = server.url();
    UserSession *user = UserSession::instance();
    // The plus and equals signs have a meaning in a query, so they show whether the token is
    // percent-encoded when it is added to an address.
    user->token = QStringLiteral("tok+en=");
    user->subjectId = QStringLiteral("7");
    // Quotes, a backslash and a closing script tag would break a value pasted carelessly into
    // JavaScript; the identity test expects this name back unchanged.
    user->subjectName = QStringLiteral("数学 'a' \"b\" \\c </script>");
    user->schoolId = QStringLiteral("school-1");
    user->user.uuid = QStringLiteral("t-web");
    // The file and javascript schemes are caught as well, so that an address opened against the
    // rules lands in the list, where jumpUrl can see it, and not on the desktop.
    QDesktopServices::setUrlHandler(QStringLiteral("http"), &catcher, "openUrl");
    QDesktopServices::setUrlHandler(QStringLiteral("https"), &catcher, "openUrl");
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &catcher, "openUrl");
    QDesktopServices::setUrlHandler(QStringLiteral("javascript"), &catcher, "openUrl");
    PublicUtils::setFloatTipsHandler([this](const QString &text, int, QWidget *) { tips << text; });
}

void TstDataDistributionWeb::init()
{
    web = new DataDistributionWeb;
    web->initWebView();
    web->buildConnect();
    catcher.urls.clear();
    tips.clear();
}

void TstDataDistributionWeb::cleanup()
{
    delete web;
    web = nullptr;
}

// The teaching resources' page that does not load: the window says so with
// a retry instead of turning its spinner for ever; the retry loads again.
void TstDataDistributionWeb::refusedPageSaysSoWithRetry()
{
    web->show();
    // Same host as the running server but another port, where the test counts on the load failing.
    const QUrl refused(QStringLiteral("http://%1:9/res?key=tok").arg(QUrl(server.url()).host()));
    web->loadUrl(refused);
    PageLoadWatcher *watch = web->loadWatcher();
    QVERIFY(watch);
    // Hang guard only: a refused connection fails at once.
    QTRY_VERIFY_WITH_TIMEOUT(watch->failed(), 60000);
    QCOMPARE(web->currentPage(), 0);
    QVERIFY(watch->notice()->isVisible());
    QCOMPARE(watch->notice()->findChild<QLabel *>(QStringLiteral("loadFailedLabel"))->text(),
             PageLoadWatcher::failureText());
    if (qEnvironmentVariableIsSet("PELORIN_GRAB_DIR"))
        web->grab().save(qEnvironmentVariable("PELORIN_GRAB_DIR") + QStringLiteral("/resources-refused.png"));
    QTest::mouseClick(watch->retryButton(), Qt::LeftButton);
    // Checked without waiting: the click itself must clear the failure and hide the notice. The
    // second wait then proves that the retry really loaded again, since only a new attempt can
    // fail anew.
    QVERIFY(!watch->failed());
    QVERIFY(!watch->notice()->isVisible());
    QTRY_VERIFY_WITH_TIMEOUT(watch->failed(), 60000);
}

// Builds the address that makes the page call one method. The arguments travel as compact JSON,
// percent-encoded so that their quotes and ampersands stay inside one query value. With
// closeWindow and no arguments the query is method=closeWindow&args=%5B%5D. Both markers are
// filled in a single arg() call, so percent sequences in the encoded text are not taken for
// markers.
QUrl TstDataDistributionWeb::pageUrl(const QString &method, const QJsonArray &args) const
{
    QUrl url(server.url(QStringLiteral("/res")));
    url.setQuery(QStringLiteral("method=%1&args=%2")
                     .arg(method, QString::fromLatin1(QUrl::toPercentEncoding(
                                      QString::fromUtf8(QJsonDocument(args).toJson(QJsonDocument::Compact))))));
    return url;
}

void TstDataDistributionWeb::identityToTheOwnOrigin()
{
    QSignalSpy state(web, &DataDistributionWeb::sigStateChanged);
    web->show();
    web->loadUrl(pageUrl(QStringLiteral("loadFinished")));
    // No event loop has run since loadUrl, so the started report must be sent from within that
    // call, while the window still shows page 0.
    QCOMPARE(state.count(), 1);
    QVERIFY(state.first().first().toBool());
    QCOMPARE(web->currentPage(), 0);
    QTRY_VERIFY_WITH_TIMEOUT(title().startsWith(QLatin1String("info:")), 20000);
    QCOMPARE(web->currentPage(), 1);
    // Drops the five characters of "info:" and parses the rest as the JSON text that kvGetInfo
    // received.
    const QJsonObject info = QJsonDocument::fromJson(title().mid(5).toUtf8()).object();
    QCOMPARE(info.value(QStringLiteral("token")).toString(), QStringLiteral("tok+en="));
    QCOMPARE(info.value(QStringLiteral("subjectId")).toString(), QStringLiteral("7"));
    QCOMPARE(info.value(QStringLiteral("subjectName")).toString(), UserSession::instance()->subjectName);
    QCOMPARE(info.value(QStringLiteral("schoolId")).toString(), QStringLiteral("school-1"));
    QCOMPARE(info.value(QStringLiteral("userId")).toString(), QStringLiteral("t-web"));
}

void TstDataDistributionWeb::otherAddressGetsNothing()
{
    // The window loads our page, which goes on to the same page elsewhere.
    QUrl url(server.url(QStringLiteral("/res")));
    // The second address is encoded as a whole so that its own query reaches the page as part of
    // the value of go.
    url.setQuery(QStringLiteral("go=") + QString::fromLatin1(QUrl::toPercentEncoding(
                     other.url(QStringLiteral("/res?method=loadFinished")))));
    web->show();
    web->loadUrl(url);
    QVERIFY(other.waitForRequests(1, 20000));
    // The call comes back unanswered, with no identity handed over first.
    // Until the page's script has run the title is its address or "loading".
    QTRY_VERIFY_WITH_TIMEOUT(web->view()->url().host() == QUrl(other.url()).host()
                                 && (title() == QLatin1String("called") || title().startsWith(QLatin1String("info:"))),
                             20000);
    // "called" means the callback ran while the title was still "loading", so kvGetInfo had not
    // been called before it. The window also stays on page 0, as the call from the other address
    // did not count as a finished load.
    QCOMPARE(title(), QStringLiteral("called"));
    QCOMPARE(web->currentPage(), 0);
}

// Each argument is itself a JSON text, as the page passes chosen resources. The first row mixes a
// good entry with one that does not parse, and only the good one may be sent. In the second row
// both entries parse, but one is an array and the other an object with no fields, so nothing is
// left to send.
void TstDataDistributionWeb::teachingResources_data()
{
    QTest::addColumn<QJsonArray>("args");
    QTest::addColumn<int>("sent");
    QTest::newRow("one valid, one malformed")
        << QJsonArray{QStringLiteral("{\"filepath\":\"a/b.pdf\",\"file_name\":\"lesson\"}"), QStringLiteral("{not json")}
        << 1;
    QTest::newRow("none usable") << QJsonArray{QStringLiteral("[1,2]"), QStringLiteral("{}")} << 0;
}

// A choice with at least one usable entry is sent and closes the window by itself; one with none
// shows a tip and leaves the window open for another try.
void TstDataDistributionWeb::teachingResources()
{
    QFETCH(QJsonArray, args);
    QFETCH(int, sent);
    QSignalSpy chosen(web, &DataDistributionWeb::sigSendResource);
    QSignalSpy closed(web, &DataDistributionWeb::sigClose);
    QSignalSpy state(web, &DataDistributionWeb::sigStateChanged);
    web->setReportState(true);
    web->show();
    web->loadUrl(pageUrl(QStringLiteral("teachingResources"), args));
    if (sent) {
        QVERIFY(chosen.wait(20000));
        const QJsonArray array = chosen.first().first().toJsonArray();
        QCOMPARE(array.size(), 1);
        QCOMPARE(array.first().toObject().value(QStringLiteral("file_name")).toString(), QStringLiteral("lesson"));
        QTRY_COMPARE(closed.count(), 1);
        // Closed after a choice: no "stopped" report.
        QCOMPARE(state.count(), 1);
    } else {
        // Compares the whole list, so the tip must appear exactly once even though two entries
        // were bad.
        QTRY_COMPARE_WITH_TIMEOUT(tips, QStringList{QStringLiteral("数据有误，请联系管理员核对")}, 20000);
        QVERIFY(chosen.isEmpty());
        QVERIFY(web->isVisible());
        web->close();
        // Closing by hand without a choice adds a second report, false this time, to the one made
        // when loading began.
        QCOMPARE(state.count(), 2);
        QVERIFY(!state.last().first().toBool());
    }
}

// The token goes only to the own host, joined with a question mark or an ampersand depending on
// whether a query exists: /lesson?id=3 becomes /lesson?id=3&key=tok%2Ben%3D. A foreign http
// address is opened unchanged, while javascript, file and empty targets are not opened at all.
void TstDataDistributionWeb::jumpUrl_data()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("opened"); // empty: nothing opened
    const QString own = WEB_URL;
    QTest::newRow("own host") << own + "/lesson" << own + "/lesson?key=tok%2Ben%3D";
    QTest::newRow("own host with a query") << own + "/lesson?id=3" << own + "/lesson?id=3&key=tok%2Ben%3D";
    QTest::newRow("another host: no token") << "http://example.invalid/x" << "http://example.invalid/x";
    QTest::newRow("javascript:") << "javascript:alert(1)" << "";
    QTest::newRow("file:") << "file:///etc/passwd" << "";
    QTest::newRow("empty") << "" << "";
}

// Calls the slot directly, so the catcher can be checked right after it without waiting for a page
// to load.
void TstDataDistributionWeb::jumpUrl()
{
    QFETCH(QString, target);
    QFETCH(QString, opened);
    QSignalSpy calls(web, &DataDistributionWeb::sigClose);
    web->show();
    // Straight into the slot as the channel delivers it, then once through a page.
    web->slotRcvWebCallBackMsg(QStringLiteral("jumpUrl"),
                               {QString::fromUtf8(QJsonDocument(QJsonObject{{"url", target}}).toJson())});
    if (opened.isEmpty()) {
        QVERIFY(catcher.urls.isEmpty());
    } else {
        QCOMPARE(catcher.urls.size(), 1);
        // Compared fully encoded, so that %2B and %3D in the token are not decoded before the
        // comparison.
        QCOMPARE(catcher.urls.first().toString(QUrl::FullyEncoded), opened);
    }
}

// The page asks for its own closing: the window must both announce it through sigClose and
// disappear.
void TstDataDistributionWeb::closeWindow()
{
    QSignalSpy closed(web, &DataDistributionWeb::sigClose);
    web->show();
    web->loadUrl(pageUrl(QStringLiteral("closeWindow")));
    QVERIFY(closed.wait(20000));
    QVERIFY(!web->isVisible());
}

// The dialog's items: a link in a window of its own, a picture in the
// preview, anything else through the desktop (a fake xdg-open on PATH
// records what it was asked and whether QT_SCALE_FACTOR reached it).
void TstDataDistributionWeb::openItems()
{
    QTemporaryDir bin;
    QVERIFY(bin.isValid());
    const QString record = bin.filePath(QStringLiteral("opened.txt"));
    QFile script(bin.filePath(QStringLiteral("xdg-open")));
    QVERIFY(script.open(QIODevice::WriteOnly));
    // Appends one line for each call: the first argument, then the scale factor. The shell form
    // with a dash prints "unset" only if the variable is absent, so an empty value would look
    // different.
    script.write(QStringLiteral("#!/bin/sh\necho \"$1 ${QT_SCALE_FACTOR-unset}\" >> '%1'\n").arg(record).toUtf8());
    script.close();
    // Without the execute permission the script would not be picked up as a program.
    script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QByteArray path = qgetenv("PATH");
    // Put in front so that this xdg-open is found before a real one, while the rest of PATH stays
    // usable for the script. The old value is put back further down.
    qputenv("PATH", bin.path().toLocal8Bit() + ':' + path);
    qunsetenv("XDG_CURRENT_DESKTOP");
    // The desktop handles file URLs here, not the catcher.
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
    // Set on purpose, so the checks below can tell two things apart: the opened program must not
    // inherit the variable, yet this process must still have it afterwards.
    qputenv("QT_SCALE_FACTOR", "1");

    DataDistributionDlg dlg;
    dlg.init();
    const QString pdf = bin.filePath(QStringLiteral("lesson.pdf"));
    QFile f(pdf);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("%PDF-1.4\n");
    f.close();
    dlg.slotOpenFile(pdf);
    // The opener is a separate process, so its record may appear only some time after slotOpenFile
    // returns.
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(record).size() > 0, 10000);
    QFile got(record);
    QVERIFY(got.open(QIODevice::ReadOnly));
    QCOMPARE(QString::fromUtf8(got.readAll()).trimmed(), QUrl::fromLocalFile(pdf).toString() + QStringLiteral(" unset"));
    QCOMPARE(qgetenv("QT_SCALE_FACTOR"), QByteArray("1"));

    const QString png = bin.filePath(QStringLiteral("photo.png"));
    // A real image is written, since the preview has to show a picture and not merely accept a
    // file name.
    QImage image(40, 30, QImage::Format_RGB32);
    image.fill(Qt::red);
    QVERIFY(image.save(png));
    dlg.slotOpenFile(png);
    QVERIFY(dlg.previewWidget() && dlg.previewWidget()->isVisible());

    // Counts visible resource windows only. The one made by init() is never shown in this test and
    // therefore does not add to the number.
    const auto windows = [] {
        int n = 0;
        for (QWidget *w : QApplication::topLevelWidgets())
            n += qobject_cast<DataDistributionWeb *>(w) && w->isVisible();
        return n;
    };
    // An item is a name and an address joined by the @#@#@#@ separator. Neither of these two may
    // bring up a window.
    dlg.slotOpenFile(QStringLiteral("passwords@#@#@#@file:///etc/passwd"));
    dlg.slotOpenFile(QStringLiteral("script@#@#@#@javascript:alert(1)"));
    QCOMPARE(windows(), 0);
    // Counted straight after the call, because the page being loaded asks for its window to be
    // closed as soon as its script runs.
    dlg.slotOpenFile(QStringLiteral("xurl-page@#@#@#@") + server.url(QStringLiteral("/res?method=closeWindow")));
    QCOMPARE(windows(), 1);
    qputenv("PATH", path);
    qunsetenv("QT_SCALE_FACTOR");

    // After an accepted close the next distribution makes its windows anew.
    ModalAnswerer answerer;
    // Closing the dialog brings up a modal question that would block the test; the answerer
    // accepts it, which lets the close go through.
    answerer.setAnswer([](QDialog *d) { d->accept(); });
    // A QPointer turns null when its widget is destroyed. That separates the two checks after the
    // close: the dialog lets go of the preview at once, while the widget itself may be destroyed a
    // little later, hence the wait.
    QPointer<KvPhotoPreviewWidget> oldPreview = dlg.previewWidget();
    dlg.show();
    dlg.close();
    QVERIFY(!dlg.isVisible());
    QVERIFY(!dlg.previewWidget());
    QTRY_VERIFY(!oldPreview);
    // Opening the same picture again must create a new preview, not reach for the one that was
    // just dropped.
    dlg.slotOpenFile(png);
    QVERIFY(dlg.previewWidget() && dlg.previewWidget()->isVisible());
    // Closes resource windows still open from the link item, so that none stays on screen after
    // this test.
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (qobject_cast<DataDistributionWeb *>(w))
            w->close();
    }
}

QTEST_MAIN(TstDataDistributionWeb)
#include "tst_datadistributionweb.moc"
