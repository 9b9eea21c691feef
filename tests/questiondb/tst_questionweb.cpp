// The question bank's web window with test pages on the web origin of a
// lesson (the gateway), and the same pages from another loopback address:
// page actions and their results, browser opens, picture previews, praise
// reaching the tablets, the maximise toggle.
#include "AwardItem.h"
#include "WidgetGrab.h"
#include "FontHelper.h"
#include "KvPhotoPreviewWidget.h"
#include "PageLoadWatcher.h"
#include "PublicUtils.h"
#include "QuestionBankRig.h"
#include "QuestionWeb.h"
#include "SaveShot.h"
#include "SendingSvgUI.h"
#include "TestSupport.h"
#include "UrlConfig.h"
#include "UserSession.h"

#include <QDesktopServices>
#include <QDir>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QLayout>
#include <QMouseEvent>
#include <QPushButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTranslator>
#include <QWebEngineView>
#include <QtTest>

namespace {

using Steps = QList<QPair<QString, QVariantList>>;

// One plain colour, so a single pixel is enough to tell which picture a file holds.
QByteArray png(const QColor &colour)
{
    return WidgetGrab::pngBytes(QSize(64, 48), colour);
}

// What the system browser would have been asked to open.
class BrowserCatcher : public QObject
{
    Q_OBJECT
public:
    // In the order of the requests; init() empties it for each case.
    QList<QUrl> opened;
public slots:
    // Has to be a slot taking a QUrl, because QDesktopServices finds the handler by its name at
    // run time.
    void openUrl(const QUrl &url) { opened.append(url); }
};

} // namespace

// The lesson is shared by the cases, the window is not: makeWeb() builds a new one whenever a case
// asks for it.
class TestQuestionWeb : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();

    void actions_data();
    void actions();
    void loadingUntilReported();
    void failedLoadSaysSoWithRetry_data();
    void failedLoadSaysSoWithRetry();
    void browserAddress_data();
    void browserAddress();
    void openInBrowserFromPage();
    void previewPictures();
    void previewRefused_data();
    void previewRefused();
    void previewWindowGone();
    void praise();
    void otherAddressRefused();
    void maximiseTwice();

private:
    QuestionWeb *makeWeb();

    QuestionBankRig m_rig;
    QTemporaryDir m_loginDir;
    QTranslator m_translator;
    BrowserCatcher m_browser;
    // Owns the current window. It survives the end of its case until the next makeWeb(), an
    // explicit reset or cleanupTestCase(), and pointers from an earlier makeWeb() are then
    // invalid.
    std::unique_ptr<QuestionWeb> m_web;
};

// Prepares the surroundings before the rig starts, then diverts browser opens and adds the routes
// that the cases share.
void TestQuestionWeb::initTestCase()
{
    FontHelper::installApplicationFont();
    QStandardPaths::setTestModeEnabled(true);
    // Must follow the switch to test mode, or it would delete the user's real data folder.
    // Starting without old data keeps the results of an earlier run out of this one.
    QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)).removeRecursively();
    QVERIFY(m_translator.load(QStringLiteral(":/Translator/src/resources/Pelorin_zh_CN.qm")));
    QCoreApplication::installTranslator(&m_translator);
    QVERIFY(m_loginDir.isValid());
    PublicUtils::setLoginIniPath(m_loginDir.filePath(QStringLiteral("login.ini")));
    useAdapterMac(QStringLiteral("02:50:45:4C:00:34"));
    // praise() waits for the award picture to disappear, so its life is kept short.
    AwardItem::lifeMsecs = 300;
    QString why;
    QVERIFY2(m_rig.start(&why), qPrintable(why));
    // The address tests write port 8081 out in full and take WEB_URL as the page's own origin, so
    // both are confirmed against the lesson first.
    QCOMPARE(QUrl(WEB_URL).port(), 8081);
    QCOMPARE(QUrl(WEB_URL).host(), m_rig.lesson.address);
    // The schemes that should be refused are caught as well: should one slip through, it is
    // recorded and no real program is started.
    for (const char *scheme : {"http", "https", "file", "ftp", "javascript"})
        QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), &m_browser, "openUrl");
    // Both servers offer the same pictures, so an empty log at the other address means that it was
    // not asked, not that it had nothing to give.
    for (FakeHttpServer *server : {&m_rig.lesson.gateway, &m_rig.other}) {
        server->route("GET", QStringLiteral("/a/img.png"), FakeHttpServer::Reply::text(png(Qt::red), "image/png"));
        server->route("GET", QStringLiteral("/b/img.png"), FakeHttpServer::Reply::text(png(Qt::blue), "image/png"));
    }
    m_rig.lesson.classroom.route("POST", QStringLiteral("/classroom/v1/imageques/evaluate"),
                                 FakeHttpServer::Reply::json("{\"code\":200}"));
}

// The window goes before the servers, and the handlers are removed while the object they point to
// still exists.
void TestQuestionWeb::cleanupTestCase()
{
    m_web.reset();
    for (const char *scheme : {"http", "https", "file", "ftp", "javascript"})
        QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
    m_rig.stop();
}

// Every count in a case starts from zero. The tablets' messages are not cleared here; praise()
// does that itself.
void TestQuestionWeb::init()
{
    m_browser.opened.clear();
    m_rig.lesson.gateway.clearLog();
    m_rig.lesson.classroom.clearLog();
    m_rig.other.clearLog();
}

// Gives an initialised, titled and visible window. It must be shown, since the cases ask whether
// its buttons are visible, which is false for children of a hidden window.
QuestionWeb *TestQuestionWeb::makeWeb()
{
    // The new window is built before the old one is destroyed, so the two exist side by side for a
    // moment.
    m_web.reset(new QuestionWeb(nullptr));
    m_web->init();
    m_web->setTitle(QStringLiteral("我的题库"));
    m_web->show();
    return m_web.get();
}

void TestQuestionWeb::actions_data()
{
    QTest::addColumn<Steps>("steps");
    // The outer array has one entry for each step, and an action without a result gives []: two
    // such steps give [[],[]].
    QTest::addColumn<QString>("results");  // the page's list of results
    QTest::addColumn<QString>("title");    // titleLabel afterwards
    QTest::addColumn<bool>("backShown");
    QTest::addColumn<QStringList>("handedOn"); // actions passed to the owner

    const QVariantList none;
    QTest::newRow("loadFinished") << Steps{{"loadFinished", none}} << "[[]]" << "我的题库" << false << QStringList{};
    QTest::newRow("one back title") << Steps{{"setBackTitle", {"题目详情"}}} << "[[]]" << "题目详情" << true
                                    << QStringList{};
    // The titles behave as a stack: from the window's own title to A, then B, back to A, and back
    // to the own title. The button hides only when no earlier title is left.
    QTest::newRow("two back titles, back twice")
        << Steps{{"setBackTitle", {"A"}}, {"setBackTitle", {"B"}}, {"backToSelectQues", none},
                 {"backToSelectQues", none}}
        << "[[],[],[],[]]" << "我的题库" << false << QStringList{};
    // Going back with nothing stored leaves the title as it is.
    QTest::newRow("back without history") << Steps{{"backToSelectQues", none}} << "[[]]" << "我的题库" << false
                                          << QStringList{};
    QTest::newRow("not-submitted before any list") << Steps{{"getNotCommitStudent", none}} << "[[]]" << "我的题库"
                                                   << false << QStringList{};
    // Actions the window does not carry out itself go to its owner, in the page's order.
    QTest::newRow("unknown action handed on") << Steps{{"sendQues", {11, 12}}, {"whatever", {"x"}}} << "[[],[]]"
                                              << "我的题库" << false << QStringList{"sendQues", "whatever"};
    // Each action gets fewer arguments than it needs, "tkzan" two where praise() passes three.
    // None may have an effect, yet each still answers the page with an empty list.
    QTest::newRow("missing arguments")
        << Steps{{"setBackTitle", none}, {"tkzan", {"A", 1}}, {"openWebview", none}, {"openInBrowser", none},
                 {"previewImg", none}}
        << "[[],[],[],[],[]]" << "我的题库" << false << QStringList{};
}

void TestQuestionWeb::actions()
{
    QFETCH(Steps, steps);
    QFETCH(QString, results);
    QFETCH(QString, title);
    QFETCH(bool, backShown);
    QFETCH(QStringList, handedOn);
    QuestionWeb *web = makeWeb();
    QStringList passed;
    connect(web, &QuestionWeb::sigSendWebCallBackMsg, this, [&passed](const QString &method, const QVariantList &) {
        passed << method;
        // The page still sees [] for these actions, so a value returned by the owner does not
        // reach it.
        return QVariantList{"ignored"};
    });
    web->loadUrl(m_rig.page());
    QVERIFY(QuestionBankRig::waitReady(web->view()));
    const QString shown = QuestionBankRig::run(web->view(), steps);
    // Nothing follows the bar, because this page was loaded without a hash.
    QCOMPARE(shown, QStringLiteral("done:%1|").arg(results));
    QCOMPARE(web->titleLabel->text(), title);
    QCOMPARE(web->windowTitle(), title);
    QCOMPARE(web->goBackBtn->isVisible(), backShown);
    QCOMPARE(passed, handedOn);
    // Covers the row with an "openInBrowser" that has no address.
    QVERIFY(m_browser.opened.isEmpty());
}

// Ready script and finished loading are two things here: the loading page stays up until the page
// itself sends "loadFinished", and it returns with every new address.
void TestQuestionWeb::loadingUntilReported()
{
    QuestionWeb *web = makeWeb();
    web->loadUrl(m_rig.page());
    QVERIFY(QuestionBankRig::waitReady(web->view()));
    QVERIFY(web->loading()); // the page has not said it is ready
    // Index 0 is the loading page; the view is shown only after the report.
    QCOMPARE(web->stackedWidget->currentIndex(), 0);
    QCOMPARE(QuestionBankRig::run(web->view(), {{"loadFinished", {}}}), QStringLiteral("done:[[]]|"));
    QVERIFY(!web->loading());
    QCOMPARE(web->stackedWidget->currentWidget(), web->view());
    QVERIFY(!web->webLoadingWgt->isRunning());
    QVERIFY(saveShot(web, QStringLiteral("questionweb-loaded.png")));

    // "openWebview": the loading page again, then the page at the new address.
    const QUrl next = m_rig.page(QStringLiteral("/t/page.html?v=2#/pc/x"));
    // The result is not compared, since this action replaces the page that would show it.
    QuestionBankRig::run(web->view(), {{"openWebview", {next.toString()}}});
    QVERIFY(QuestionBankRig::waitReady(web->view()));
    QCOMPARE(web->currentUrl(), next);
    QVERIFY(web->loading());
    QCOMPARE(QuestionBankRig::title(web->view()), QStringLiteral("ready|#/pc/x"));

    // The list the owner stored, as the page reads it.
    const QJsonArray students{QJsonObject{{"name", "张三"}, {"username", "up1"}, {"userId", "p1"},
                                          {"headPath", "h"}, {"relativeHeadPath", "h"}}};
    web->setNotCommitStudents(students);
    QCOMPARE(QuestionBankRig::run(web->view(), {{"getNotCommitStudent", {}}}),
             QStringLiteral("done:[%1]|#/pc/x").arg(QString::fromUtf8(QJsonDocument(students).toJson(QJsonDocument::Compact))));

    // The back button runs the page's function and restores the title.
    QCOMPARE(QuestionBankRig::run(web->view(), {{"setBackTitle", {"详情"}}}), QStringLiteral("done:[[]]|#/pc/x"));
    QVERIFY(web->goBackBtn->isVisible());
    QTest::mouseClick(web->goBackBtn, Qt::LeftButton);
    // The page's title proves that its own function ran; the label in the next line is the
    // window's side of the same click.
    QTRY_COMPARE(QuestionBankRig::title(web->view()), QStringLiteral("js:backToSelectQues"));
    QCOMPARE(web->titleLabel->text(), QStringLiteral("我的题库"));
    QVERIFY(!web->goBackBtn->isVisible());
}

namespace {
// Kept outside the test class because a message handler is a plain function without an object.
QStringList g_pageLog;
// Messages are passed on to the handler that was there before. It is null until the first
// installation returns, and a message may arrive in between, hence the check in keepPageLog().
QtMessageHandler g_pageLogNext = nullptr;
void keepPageLog(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    g_pageLog << text;
    if (g_pageLogNext)
        g_pageLogNext(type, context, text);
}
} // namespace

// A page that does not come (refused, or silent past the bound) leaves no
// spinner turning: the window says so, logs the address once (token
// masked), and its retry button asks the server again.
void TestQuestionWeb::failedLoadSaysSoWithRetry_data()
{
    QTest::addColumn<bool>("silent");
    QTest::newRow("refused") << false;
    QTest::newRow("no answer within the bound") << true;
}

void TestQuestionWeb::failedLoadSaysSoWithRetry()
{
    QFETCH(bool, silent);
    QUrl url;
    if (silent) {
        FakeHttpServer::Reply held = FakeHttpServer::Reply::text("<html></html>", "text/html");
        // Ten minutes, far beyond the bound, so only the window's own limit can end this load.
        held.delayMs = 600000;
        m_rig.lesson.gateway.route("GET", QStringLiteral("/silent/page.html"), held);
        url = m_rig.page(QStringLiteral("/silent/page.html?key=tok-secret-9"));
        // Set before the window loads anything, so that the limit already applies to the first
        // attempt.
        PageLoadWatcher::setBoundMs(1500);
    } else {
        url = QUrl(QStringLiteral("http://%1:9/refused/page.html?key=tok-secret-9").arg(m_rig.lesson.address));
    }
    g_pageLog.clear();
    g_pageLogNext = qInstallMessageHandler(keepPageLog);
    // Runs on every way out, also when a check fails and leaves the function, so later cases get
    // the former message handler and a bound of 30 s.
    auto restore = qScopeGuard([] {
        qInstallMessageHandler(g_pageLogNext);
        PageLoadWatcher::setBoundMs(30000);
    });
    QuestionWeb *web = makeWeb();
    PageLoadWatcher *watch = web->loadWatcher();
    QVERIFY(watch);
    web->loadUrl(url);
    QVERIFY(web->loading());
    // Hang guard only: the failure comes at once or after the 1.5 s bound.
    QTRY_VERIFY_WITH_TIMEOUT(watch->failed(), 60000);
    QVERIFY(watch->notice()->isVisible());
    // The spinner must stop together with the notice, or the window would look busy and failed at
    // once.
    QVERIFY(!web->webLoadingWgt->isRunning());
    QCOMPARE(watch->notice()->findChild<QLabel *>(QStringLiteral("loadFailedLabel"))->text(),
             QStringLiteral("页面加载失败，请检查网络后重试"));
    QCOMPARE(watch->retryButton()->text(), QStringLiteral("重试"));
    QVERIFY(saveShot(web, silent ? QStringLiteral("questionweb-silent.png") : QStringLiteral("questionweb-refused.png")));
    QStringList lines;
    // Other messages may be logged meanwhile; only those about the failed page have to be exactly
    // one.
    for (const QString &line : g_pageLog)
        if (line.contains(QLatin1String("page not loaded")))
            lines << line;
    QCOMPARE(lines.size(), 1);
    // The address stays recognisable in the log while the value of its key is replaced by ***.
    QVERIFY2(lines.first().contains(QLatin1String("key=***")) && !lines.first().contains(QLatin1String("tok-secret-9")),
             qPrintable(lines.first()));

    // Only the silent row uses this number; the refused address never reaches the gateway.
    const int asked = m_rig.lesson.gateway.requestsTo(QStringLiteral("/silent/page.html")).size();
    QTest::mouseClick(watch->retryButton(), Qt::LeftButton);
    // Checked straight after the click, without letting events run, so the second failure cannot
    // have arrived yet.
    QVERIFY(!watch->failed());
    QVERIFY(!watch->notice()->isVisible());
    QVERIFY(web->webLoadingWgt->isRunning());
    // Proves that the button causes a real request and does not just reset the display: with one
    // request before, the wait is for two.
    if (silent)
        QTRY_COMPARE_WITH_TIMEOUT(m_rig.lesson.gateway.requestsTo(QStringLiteral("/silent/page.html")).size(),
                                  asked + 1, 60000);
    // The watcher has to notice the failure of a retry just as it did the first.
    QTRY_VERIFY_WITH_TIMEOUT(watch->failed(), 60000);
    // Ends the window while the short bound and the log handler are still in place; the scope
    // guard puts them back afterwards.
    m_web.reset();
}

// Two rules are covered: the key is added only to addresses on the own origin, and only http and
// https addresses are opened at all.
void TestQuestionWeb::browserAddress_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("opened"); // empty: nothing opens
    const QString own = WEB_URL;
    // With a hash route the key goes behind the route, not before the #, as the page reads its
    // parameters from there.
    QTest::newRow("hash route") << own + "/classroom-pad-front/#/pc/report/1"
                                << own + "/classroom-pad-front/#/pc/report/1?key=tok-1";
    // The route already has a question mark, so the key is joined with &.
    QTest::newRow("query in the route") << own + "/classroom-pad-front/#/pc/report?a=1"
                                        << own + "/classroom-pad-front/#/pc/report?a=1&key=tok-1";
    QTest::newRow("no route") << own + "/report.html" << own + "/report.html?key=tok-1";
    // %26 has to stay encoded: decoded, the value "b&c" would break into "b" and a second
    // parameter "c".
    QTest::newRow("address query") << own + "/report.html?a=b%26c" << own + "/report.html?a=b%26c&key=tok-1";
    // The port is the same but the host is not, so the address opens unchanged and the key is not
    // given away.
    QTest::newRow("another host") << "http://127.0.0.1:8081/x#/pc/y" << "http://127.0.0.1:8081/x#/pc/y";
    QTest::newRow("https elsewhere") << "https://example.invalid/a?b=1" << "https://example.invalid/a?b=1";
    QTest::newRow("file") << "file:///etc/passwd" << "";
    QTest::newRow("javascript") << "javascript:alert(1)" << "";
    // The own host does not help when the scheme is not allowed.
    QTest::newRow("ftp") << "ftp://" + QUrl(own).host() + "/x" << "";
}

void TestQuestionWeb::browserAddress()
{
    QFETCH(QString, address);
    QFETCH(QString, opened);
    // Needs no window. The fully encoded form is compared so that a change in the percent-encoding
    // shows up; a refused address gives an empty string.
    QCOMPARE(QuestionWeb::browserUrl(address, QStringLiteral("tok-1")).toString(QUrl::FullyEncoded), opened);
}

void TestQuestionWeb::openInBrowserFromPage()
{
    QuestionWeb *web = makeWeb();
    web->loadUrl(m_rig.page());
    QVERIFY(QuestionBankRig::waitReady(web->view()));
    const QString own = WEB_URL + QStringLiteral("/classroom-pad-front/#/pc/report/1");
    // Four requests, of which the file and the script address are dropped, so the two that remain
    // move up to positions 0 and 1.
    QuestionBankRig::run(web->view(), {{"openInBrowser", {own}}, {"openInBrowser", {"file:///etc/passwd"}},
                                       {"openInBrowser", {"javascript:alert(1)"}},
                                       {"openInBrowser", {"http://127.0.0.1:8081/other"}}});
    QCOMPARE(m_browser.opened.size(), 2);
    // The page sent no key: the window added the lesson's own, and only to its own origin.
    QCOMPARE(m_browser.opened.at(0).toString(QUrl::FullyEncoded), own + QStringLiteral("?key=tok-1"));
    QCOMPARE(m_browser.opened.at(1).toString(), QStringLiteral("http://127.0.0.1:8081/other"));
}

void TestQuestionWeb::previewPictures()
{
    QuestionWeb *web = makeWeb();
    web->loadUrl(m_rig.page());
    QVERIFY(QuestionBankRig::waitReady(web->view()));
    const QString red = m_rig.lesson.gateway.url(QStringLiteral("/a/img.png"));
    const QString blue = m_rig.lesson.gateway.url(QStringLiteral("/b/img.png"));

    QuestionBankRig::run(web->view(), {{"previewImg", {red}}});
    // The first picture must be there before it is asked for again, otherwise the second request
    // would not find a stored file.
    QTRY_VERIFY(web->preview() && web->preview()->isVisible());
    QuestionBankRig::run(web->view(), {{"previewImg", {red}}});
    QTRY_COMPARE(m_rig.lesson.gateway.requestsTo(QStringLiteral("/a/img.png")).size(), 1);
    QuestionBankRig::run(web->view(), {{"previewImg", {blue}}});
    QTRY_COMPARE(m_rig.lesson.gateway.requestsTo(QStringLiteral("/b/img.png")).size(), 1);
    // Same file name, two pictures: each keeps its own file.
    const QString redPath = QuestionWeb::previewPath(QUrl(red));
    const QString bluePath = QuestionWeb::previewPath(QUrl(blue));
    QVERIFY(redPath != bluePath);
    QTRY_VERIFY(QFileInfo::exists(bluePath));
    // Any point would do, since the pictures are one colour throughout.
    QCOMPARE(QImage(redPath).pixelColor(5, 5), QColor(Qt::red));
    QCOMPARE(QImage(bluePath).pixelColor(5, 5), QColor(Qt::blue));
    QVERIFY(QFileInfo(redPath).absolutePath().endsWith(QLatin1String("/Temp/QuestionDB")));
    // Repeated at the end because the earlier check could pass before a second download had even
    // begun. By now the blue picture is complete.
    QCOMPARE(m_rig.lesson.gateway.requestsTo(QStringLiteral("/a/img.png")).size(), 1);
}

void TestQuestionWeb::previewRefused_data()
{
    QTest::addColumn<QString>("address");
    // Left empty where no request should be made, so there is nothing to wait for; the 404 row
    // does reach the server.
    QTest::addColumn<QString>("served"); // path the server would have seen
    QTest::newRow("ftp") << QStringLiteral("ftp://%1/a/img.png") << QString();
    QTest::newRow("file") << QStringLiteral("file:///etc/hostname") << QString();
    QTest::newRow("404") << QStringLiteral("http://%1:8081/missing.png") << QStringLiteral("/missing.png");
}

void TestQuestionWeb::previewRefused()
{
    QFETCH(QString, address);
    QFETCH(QString, served);
    QuestionWeb *web = makeWeb();
    web->loadUrl(m_rig.page());
    QVERIFY(QuestionBankRig::waitReady(web->view()));
    // Only rows with a placeholder go through arg(), which prints a warning for a string without
    // one.
    const QString url = address.contains(QLatin1String("%1")) ? address.arg(m_rig.lesson.address) : address;
    QuestionBankRig::run(web->view(), {{"previewImg", {url}}});
    if (!served.isEmpty())
        QTRY_COMPARE(m_rig.lesson.gateway.requestsTo(served).size(), 1);
    // A good picture after it: when it shows, the first one had its turn.
    QuestionBankRig::run(web->view(), {{"previewImg", {m_rig.lesson.gateway.url(QStringLiteral("/b/img.png"))}}});
    QTRY_VERIFY(web->preview() && web->preview()->isVisible());
    // Neither a refused scheme nor an error answer may leave a file, as a later preview would take
    // it for the picture.
    QVERIFY(!QFileInfo::exists(QuestionWeb::previewPath(QUrl(url))));
}

void TestQuestionWeb::previewWindowGone()
{
    FakeHttpServer::Reply slow = FakeHttpServer::Reply::text(png(Qt::green), "image/png");
    // Gives the test time to destroy the window between the request and the answer.
    slow.delayMs = 300;
    m_rig.lesson.gateway.route("GET", QStringLiteral("/slow/img.png"), slow);
    QuestionWeb *web = makeWeb();
    web->loadUrl(m_rig.page());
    QVERIFY(QuestionBankRig::waitReady(web->view()));
    const QString url = m_rig.lesson.gateway.url(QStringLiteral("/slow/img.png"));
    QuestionBankRig::run(web->view(), {{"previewImg", {url}}});
    QTRY_COMPARE(m_rig.lesson.gateway.requestsTo(QStringLiteral("/slow/img.png")).size(), 1);
    m_web.reset(); // while the picture is on its way
    // The download does not depend on the window: the file is still stored after the window has
    // gone.
    QTRY_VERIFY(QFileInfo::exists(QuestionWeb::previewPath(QUrl(url))));
    // Lets anything still queued for the finished download run while the window no longer exists.
    QCoreApplication::processEvents();
}

void TestQuestionWeb::praise()
{
    QuestionWeb *web = makeWeb();
    // The praise is posted for this activity, so it is set before the page can send one.
    web->setActyGuid(QStringLiteral("act-77"));
    web->loadUrl(m_rig.page());
    QVERIFY(QuestionBankRig::waitReady(web->view()));
    // The wait below takes the first matching message, which must not be one from before this
    // case.
    for (auto &t : m_rig.tablets)
        t.second->clearMessages();
    const QString evaluateTopic = QStringLiteral("/edu/scr/cmd/") + UserSession::instance()->user.uuid;

    struct Case {
        // The page may send the number as a number or as text; both must be posted as 12.
        QVariant qid;
        QString ids;
        QStringList named; // students the tablets' message names
    };
    // "ghost" is not in the lesson. The first praise therefore names p1 and p3 only, and the
    // second names nobody, so it is posted and shown but not announced to the tablets.
    const QList<Case> cases = {{12, QStringLiteral("[\"p1\",\"p3\",\"ghost\"]"), {"p1", "p3"}},
                               {QStringLiteral("12"), QStringLiteral("[\"ghost\"]"), {}}};
    int posted = 0;
    for (const Case &c : cases) {
        QuestionBankRig::run(web->view(), {{"tkzan", {"A&B", c.qid, c.ids}}});
        ++posted;
        QTRY_COMPARE(m_rig.lesson.classroom.requestsTo(QStringLiteral("/classroom/v1/imageques/evaluate")).size(), posted);
        const FakeHttpServer::Request req =
            m_rig.lesson.classroom.requestsTo(QStringLiteral("/classroom/v1/imageques/evaluate")).last();
        QCOMPARE(req.formValue(QStringLiteral("actyguid")), QStringLiteral("act-77"));
        QCOMPARE(req.formValue(QStringLiteral("qid")), QStringLiteral("12"));
        // The & must arrive inside the value; sent unescaped in a form it would end the answer
        // after "A".
        QCOMPARE(req.formValue(QStringLiteral("answer")), QStringLiteral("A&B"));
        QCOMPARE(req.formValue(QStringLiteral("source")), QStringLiteral("2"));
        AwardItem *award = web->findChild<AwardItem *>();
        QVERIFY(award && award->isVisible());
        QVERIFY(web->findChildren<QWidget *>().size() > 0);
        // The award has to be gone before the next round, or that round would find the old one and
        // pass without a new one.
        QTRY_VERIFY(!web->findChild<AwardItem *>());
        if (c.named.isEmpty())
            continue;
        FakeTablet::Message m;
        // Read from p2, who was not praised: the message goes to the whole class and names the
        // students it is about.
        QVERIFY(m_rig.tablets.at("p2")->waitForMessage([&](const FakeTablet::Message &msg) {
            return msg.topic == evaluateTopic && msg.json().value("type").toString() == QLatin1String("evaluate");
        }, 10000, &m));
        QStringList named;
        for (const QJsonValue &v : dataOf(m).value(QStringLiteral("studentid")).toArray())
            named << v.toString();
        QCOMPARE(named, c.named);
        QCOMPARE(dataOf(m).value(QStringLiteral("evaluate")).toInt(), 6);
    }
    // The second praise named nobody in the lesson: no second message.
    int evaluations = 0;
    for (const FakeTablet::Message &msg : m_rig.tablets.at("p2")->messagesOn(evaluateTopic))
        evaluations += msg.json().value("type").toString() == QLatin1String("evaluate") ? 1 : 0;
    QCOMPARE(evaluations, 1);
}

// The page is the same as in the other cases and only its host differs, so what is refused here is
// refused because of the origin.
void TestQuestionWeb::otherAddressRefused()
{
    QuestionWeb *web = makeWeb();
    QStringList passed;
    connect(web, &QuestionWeb::sigSendWebCallBackMsg, this, [&passed](const QString &method, const QVariantList &) {
        passed << method;
        return QVariantList();
    });
    // Something is stored on purpose: an empty result below then shows a refusal and not an empty
    // list.
    web->setNotCommitStudents(QJsonArray{QJsonObject{{"userId", "p1"}}});
    web->loadUrl(m_rig.otherPage());
    QVERIFY(QuestionBankRig::waitReady(web->view()));
    const QString own = WEB_URL + QStringLiteral("/x#/pc/y");
    const Steps steps{{"loadFinished", {}}, {"setBackTitle", {"T"}}, {"getNotCommitStudent", {}},
                      {"openInBrowser", {own}}, {"previewImg", {m_rig.other.url(QStringLiteral("/a/img.png"))}},
                      {"tkzan", {"A", 1, "[\"p1\"]"}}, {"sendQues", {11}}, {"openWebview", {own}}};
    // Eight steps and eight empty results: the page gets an answer to each action and is not left
    // waiting.
    QCOMPARE(QuestionBankRig::run(web->view(), steps), QStringLiteral("done:[[],[],[],[],[],[],[],[]]|"));
    // Even the report that it has loaded is ignored, so this page stays behind the loading page.
    QVERIFY(web->loading());
    QCOMPARE(web->titleLabel->text(), QStringLiteral("我的题库"));
    QVERIFY(!web->goBackBtn->isVisible());
    QVERIFY(m_browser.opened.isEmpty());
    QVERIFY(passed.isEmpty());
    // "openWebview" did not lead the window to another page either.
    QCOMPARE(web->currentUrl(), m_rig.otherPage());
    QVERIFY(!web->findChild<AwardItem *>());
    QCOMPARE(m_rig.lesson.classroom.requestCount(), 0);
    QCOMPARE(m_rig.other.requestsTo(QStringLiteral("/a/img.png")).size(), 0);
}

void TestQuestionWeb::maximiseTwice()
{
    QuestionWeb *web = makeWeb();
    QVERIFY(QTest::qWaitForWindowExposed(web));
    const QRect before = web->geometry();
    QTest::mouseClick(web->maxBtn, Qt::LeftButton);
    // The window system may apply the state later, so both changes of it are waited for.
    QTRY_VERIFY(web->isMaximized());
    // Maximised, the frame picture and its margins go and only 10 pixels at the bottom remain; the
    // second click must bring both back.
    QCOMPARE(web->questionWebBg->layout()->contentsMargins(), QMargins(0, 0, 0, 10));
    QVERIFY(web->questionWebBg->styleSheet().contains(QLatin1String("border-image:none")));
    QTest::mouseClick(web->maxBtn, Qt::LeftButton);
    QTRY_VERIFY(!web->isMaximized());
    QCOMPARE(web->questionWebBg->layout()->contentsMargins(), QMargins(15, 15, 15, 23));
    QVERIFY(web->questionWebBg->styleSheet().contains(QLatin1String("backGround.png")));
    // Only the size is compared with the one before, as the position may differ after restoring.
    QTRY_COMPARE(web->size(), before.size());
    // Movable again: a drag on the title row moves the window.
    const QPoint grab = web->titleLabel->mapTo(web, web->titleLabel->rect().center()) + QPoint(200, 0);
    const QPoint start = web->pos();
    auto send = [web](QEvent::Type type, const QPoint &at, Qt::MouseButtons buttons) {
        // The global point is worked out when the event is sent. At the move the window has not
        // moved yet, so it lies exactly (40, 30) from the press, and that is the distance the
        // window has to follow.
        QMouseEvent e(type, at, web->mapToGlobal(at), Qt::LeftButton, buttons, Qt::NoModifier);
        QCoreApplication::sendEvent(web, &e);
    };
    send(QEvent::MouseButtonPress, grab, Qt::LeftButton);
    send(QEvent::MouseMove, grab + QPoint(40, 30), Qt::LeftButton);
    // A release reports the buttons still held, which are none. By now the window has moved, so
    // its global point is further on, and the release must not move the window again.
    send(QEvent::MouseButtonRelease, grab + QPoint(40, 30), Qt::NoButton);
    QTRY_COMPARE(web->pos(), start + QPoint(40, 30));
}

// The .moc include below also serves BrowserCatcher, whose slot could not be found by name without
// its generated meta-object code.
QTEST_MAIN(TestQuestionWeb)
#include "tst_questionweb.moc"
