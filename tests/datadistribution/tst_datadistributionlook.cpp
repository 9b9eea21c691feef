// What the file distribution shows on a real X server with its Chinese
// texts: the dialog sending, sent and failed, the resource menu and the
// resource page. Grabs go to grabs/.
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QWebEngineView>
#include <QtTest>

#include "CHelper.h"
#include "DataDistributionDlg.h"
#include "DataDistributionPopup.h"
#include "DataDistributionWeb.h"
#include "IconToolButton.h"
#include "FakeHttpServer.h"
#include "FontHelper.h"
#include "TestSupport.h"
#include "UrlConfig.h"
#include "WidgetGrab.h"

// Renders three pieces of the file distribution user interface on screen, saves each as an image
// and checks that text was drawn where it belongs. One HTTP server, started before the tests,
// stands in for both the classroom service that the dialog posts to and the host of the resource
// page. The dialog test runs once per data row, and the reply routed for that row decides which
// state the dialog ends in. The menu and page tests build their own windows and look for ink
// inside given rectangles.
class TstDataDistributionLook : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void dialogStates_data();
    void dialogStates();
    void popup();
    void page();

private:
    FakeHttpServer server;
};

void TstDataDistributionLook::initTestCase()
{
    FontHelper::installApplicationFont();
    QVERIFY(CHelper::installTranslators());
    QVERIFY(server.listen(TestSupport::uniqueLoopbackAddress()));
    CLASSROOM_URL = server.url();
    server.route("GET", QStringLiteral("/res"),
                 FakeHttpServer::Reply::text(
                     "<!doctype html><html><head><meta charset='utf-8'><script>"
                     "kv.invokeMethod('updateFinished', [], function(){});</script></head>"
                     "<body style='font-family:sans-serif'><h2>教学资源</h2><p>第一单元 课件.pptx</p>"
                     "<p>练习册 第3页.pdf</p></body></html>",
                     "text/html; charset=utf-8"));
}

// Each row pairs a server reply with the state it must lead to. A silent row leaves the request
// open, so the dialog has nothing to leave Sending with; code 200 with a url leads to Sent and
// code 500 to Failed.
void TstDataDistributionLook::dialogStates_data()
{
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<bool>("silent");
    QTest::addColumn<int>("state");
    QTest::newRow("sending") << QByteArray() << true << int(DataDistributionDlg::Sending);
    QTest::newRow("sent") << QByteArray("{\"code\":200,\"data\":{\"url\":\"http://cdn/l.json\"}}") << false
                          << int(DataDistributionDlg::Sent);
    QTest::newRow("failed") << QByteArray("{\"code\":500}") << false << int(DataDistributionDlg::Failed);
}

void TstDataDistributionLook::dialogStates()
{
    QFETCH(QByteArray, answer);
    QFETCH(bool, silent);
    QFETCH(int, state);
    FakeHttpServer::Reply reply = FakeHttpServer::Reply::json(answer);
    reply.neverAnswer = silent;
    // Routed before the dialog sends, since slotSendResource below starts the request this reply
    // answers.
    server.route("POST", QStringLiteral("/classroom/v1/activity/createsendfile"), reply);
    DataDistributionDlg dlg;
    dlg.init();
    dlg.slotSendResource({QJsonObject{{"filepath", "http://w/1"}, {"file_name", "xurl 第一单元 课件"}},
                          QJsonObject{{"filepath", "http://w/2"}, {"file_name", "xurl 古诗两首 朗读"}}});
    QVERIFY(QTest::qWaitForWindowExposed(&dlg));
    QTRY_COMPARE(dlg.sendState(), state);
    // Indexed by the state's number, so the order must follow the enum: 0 is sent, 1 failed, 2
    // sending.
    const char *names[] = {"sent", "failed", "sending"};
    const QImage img = WidgetGrab::grabTo(&dlg, QStringLiteral("datadistribution_%1").arg(QLatin1String(names[state])));
    QVERIFY(!img.isNull());
    auto *stack = dlg.findChild<QStackedWidget *>(QStringLiteral("stackedWidget"));
    // The stack's pages are ordered differently from the states: Failed is state 1 but page 2, and
    // Sending is state 2 but page 1.
    QCOMPARE(stack->currentIndex(), state == DataDistributionDlg::Sent ? 0 : state == DataDistributionDlg::Failed ? 2 : 1);
    // The label's position is mapped into the dialog's coordinates because the image is a grab of
    // the whole dialog.
    const QRect title(dlg.findChild<QLabel *>(QStringLiteral("titleLabel"))->mapTo(&dlg, QPoint()),
                      dlg.findChild<QLabel *>(QStringLiteral("titleLabel"))->size());
    QVERIFY(WidgetGrab::inkPixels(img, title, 60) > 20);
    // All three buttons are locked while a send is running and usable again after either outcome,
    // so a failed send can be repeated.
    for (const char *b : {"localBtn", "btnTeach", "resBtn"})
        QCOMPARE(dlg.findChild<QPushButton *>(QLatin1String(b))->isEnabled(), state != DataDistributionDlg::Sending);
    dlg.hide();
}

void TstDataDistributionLook::popup()
{
    DataDistributionPopup popup;
    popup.init();
    popup.show();
    QVERIFY(QTest::qWaitForWindowExposed(&popup));
    const QImage img = WidgetGrab::grabTo(&popup, QStringLiteral("datadistribution_popup"));
    // The casts give the braced list a single element type, which the range-for needs.
    for (QWidget *b : {static_cast<QWidget *>(popup.localBtn), static_cast<QWidget *>(popup.webBtn),
                       static_cast<QWidget *>(popup.webBtn_2)}) {
        const QRect r(b->mapTo(&popup, QPoint()), b->size());
        QVERIFY(WidgetGrab::inkPixels(img, r, 60) > 30);
    }
}

void TstDataDistributionLook::page()
{
    DataDistributionWeb web;
    web.initWebView();
    web.buildConnect();
    web.setTitle(QStringLiteral("教学资源"));
    web.show();
    web.loadUrl(QUrl(server.url(QStringLiteral("/res"))));
    // The served script calls updateFinished while its head is parsed; page 1 of the window is
    // expected after that call.
    QTRY_COMPARE_WITH_TIMEOUT(web.currentPage(), 1, 20000);
    QVERIFY(QTest::qWaitForWindowExposed(&web));
    // The page's text painted: the grab shows ink in the view's upper part.
    const auto inked = [&web] {
        // Grabbed afresh on each poll, because the web view paints some time after the page has
        // loaded and an early grab may still be blank.
        const QImage img = web.grab().toImage();
        // Covers the left half of the view down to 150 pixels, where the heading and the first
        // lines fall.
        const QRect area(web.view()->mapTo(&web, QPoint(0, 0)), QSize(web.view()->width() / 2, 150));
        return WidgetGrab::inkPixels(img, area, 200) > 50;
    };
    QTRY_VERIFY_WITH_TIMEOUT(inked(), 20000);
    WidgetGrab::grabTo(&web, QStringLiteral("datadistribution_page"));
}

QTEST_MAIN(TstDataDistributionLook)
#include "tst_datadistributionlook.moc"
