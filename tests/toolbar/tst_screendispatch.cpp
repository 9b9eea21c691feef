// The students' screens from the toolbar in a lesson against real peers on a
// real X server: tool 8 with four tablets answering with their streams, its
// refusal while a display runs, the teacher's tablet moving the button, and
// the end of the lesson closing what is open.
#include <QApplication>
#include <QProcess>
#include <QTranslator>
#include <QtTest>

#include "BarrageControl.h"
#include "BarrageScreen.h"
#include "CFloatTipsWidget.h"
#include "ClassSession.h"
#include "FrameView.h"
#include "IconToolButton.h"
#include "KvDisplayingWidget.h"
#include "KvVideoComparator.h"
#include "PublicUtils.h"
#include "RtspStreamView.h"
#include "SkipUnlessCi.h"
#include "StudentModel.h"
#include "StreamFeeder.h"
#include "TestSupport.h"
#include "ToolBar.h"
#include "ToolBarHelper.h"
#include "ToolBarRig.h"
#include "ToolId.h"
#include "UserSession.h"
#include "VideoLayout.h"
#include "VideoSession.h"
#include "VideoToolbar.h"
#include "VideoWidget.h"

// Each test opens a lesson through begin(), which shows the toolbar and lets fake tablets join as
// students p1, p2 and so on. It then clicks tools through the toolbar's helper or publishes tablet
// messages, and checks that the button, the process-wide sessions and the tablets' messages agree.
// The sessions outlive a test, so cleanup() takes things down in a fixed order: windows, pending
// records, tablets, lesson, broker connection. Settings, translation and an optional window
// manager are set up once for the whole run.
class TstScreenDispatch : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void cleanup();
    void comparisonOfFourTablets();
    void refusedWhileDisplaying();
    void teachersTabletMovesTheButton();
    void lessonEndClosesTheDisplay();
    void bulletCommentsTool();

private:
    void begin(int tablets);
    IconToolButton* button(int id) const { return qobject_cast<IconToolButton*>(rig.bar()->toolButton(id)); }
    // Read from the session at each call, because every lesson of the rig has a new teacher.
    QString screenTopic() const { return "/edu/scr/screen/" + UserSession::instance()->user.uuid; }

    ToolBarRig rig;
    QTemporaryDir dir;
    QTranslator translator;
    StreamFeeder feeder;
    // Owned here so that the tablets stay connected after begin() returns. Index n holds student
    // p(n+1), which the tests rely on when they pair a tablet with its stream.
    std::vector<std::unique_ptr<FakeTablet>> pads;
    QProcess windowManager;  // the comparison opens maximised
};

void TstScreenDispatch::initTestCase()
{
    // Comes before anything asks for a standard path, so the run writes to Qt's test folders and
    // not to the user's own.
    QStandardPaths::setTestModeEnabled(true);
    CFloatTipsWidget::installAsFloatTips();
    QVERIFY(dir.isValid());
    PublicUtils::setLoginIniPath(dir.filePath(QStringLiteral("login.ini")));
    useAdapterMac(QStringLiteral("02:50:45:4C:00:08"));
    QVERIFY(translator.load(QStringLiteral(":/Translator/src/resources/Pelorin_zh_CN.qm")));
    QCoreApplication::installTranslator(&translator);
    // Windows open and close throughout the run; with Qt's default, closing the last one would ask
    // the application to quit.
    QGuiApplication::setQuitOnLastWindowClosed(false);
    QString why;
    QVERIFY2(rig.start(&why), qPrintable(why));
    // The result is dropped: the call is there so that the instance exists before the first lesson
    // begins.
    VideoSession::instance();
    // Without openbox the tests still run; comparisonOfFourTablets() then leaves out its check of
    // the maximised width.
    if (!QStandardPaths::findExecutable(QStringLiteral("openbox")).isEmpty()) {
        windowManager.start(QStringLiteral("openbox"), {QStringLiteral("--sm-disable")});
        QVERIFY(windowManager.waitForStarted());
    }
}

void TstScreenDispatch::cleanupTestCase()
{
    // When openbox was never started, both calls return at once, as QProcess has no process to
    // stop or wait for.
    windowManager.terminate();
    windowManager.waitForFinished();
}

void TstScreenDispatch::cleanup()
{
    // QtTest calls cleanup() after a failed test too, so this also closes windows that a test left
    // open when it stopped halfway.
    VideoSession::instance()->closeAll();
    // The closing pictures and their records are on their way: they end
    // before the lesson does, and before the process.
    QVERIFY2(TestSupport::waitUntil([] {
        return !VideoSession::instance()->recordsPending() && !BarrageControl::instance()->recordsPending();
    }, 30000), "activity records still on their way after 30 s");
    // An empty vector lets the next begin() start again with p1 at index 0.
    pads.clear();
    QString why;
    QVERIFY2(rig.end(&why), qPrintable(why));
    // QtTest calls the test functions directly, with no outer event loop to carry out pending
    // deleteLater() requests between tests, so they are delivered here.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // The result is not checked: a broker state that does not return to 0 costs 5 s but does not
    // fail the test.
    TestSupport::waitUntil([this] { return rig.lesson.brokerState == 0; }, 5000);
}

// Mode 2 puts the classroom service on the lesson's own server instead of the local one. On
// success the method returns with the toolbar exposed and every tablet counted as online, so a
// test can use both at once.
void TstScreenDispatch::begin(int tablets)
{
    QString why;
    QVERIFY2(rig.begin(2, &why), qPrintable(why));
    QVERIFY(QTest::qWaitForWindowExposed(rig.bar()));
    for (int n = 1; n <= tablets; ++n) {
        auto pad = rig.lesson.tablet(QStringLiteral("p%1").arg(n), QStringLiteral("学生%1").arg(n));
        QVERIFY(pad);
        // Subscribed before the join, so nothing sent because of the join is missed. The wildcard
        // covers the teacher's screen topic as well as the showhow topic below it.
        QVERIFY(pad->subscribe("/edu/scr/screen/#", 2));
        // The class id stands both in the topic and in the body; it is "1", the class that the
        // rig's begin() opens by default.
        QVERIFY(pad->publishEnvelope(QStringLiteral("/edu/scr/status/1/p%1").arg(n), QStringLiteral("status"),
                                     QStringLiteral("join"), {{"classid", "1"}}, 1));
        pads.push_back(std::move(pad));
    }
    QVERIFY(TestSupport::waitUntil([tablets] { return UserSession::instance()->onlineStudents().size() == tablets; },
                                   10000));
}

void TstScreenDispatch::comparisonOfFourTablets()
{
    // Asked before begin(), so a skipped test has no lesson to end.
    if (!StreamFeeder::haveFfmpeg())
        SKIP_UNLESS_CI("ffmpeg is missing");
    begin(4);
    // One plain colour for each stream, in tablet order, so that a single pixel at a tile's centre
    // tells whose stream it shows.
    const QList<QColor> colours{QColor(230, 20, 20), QColor(20, 200, 40), QColor(20, 40, 230), QColor(230, 210, 20)};
    QStringList urls;
    for (const QColor& c : colours)
        urls << feeder.start(c);
    // Qt compares null and empty strings as equal, so either kind of missing url stops the test
    // here.
    QVERIFY(!urls.contains(QString()));

    rig.bar()->helper()->toolClicked(ToolId::Comparison, QJsonObject());
    QVERIFY(button(ToolId::Comparison)->isToolChecked());
    KvVideoComparator* window = VideoSession::instance()->compareWindow();
    QVERIFY(window && window->isVisible());
    // Maximising is asynchronous, so the width is polled. The check needs a screen wider than 1000
    // pixels.
    if (windowManager.state() == QProcess::Running)
        QVERIFY(TestSupport::waitUntil([&] { return window->width() > 1000; }, 5000));
    QCOMPARE(window->model()->allCount(), 4);
    QVERIFY(ClassSession::instance()->activities & ClassSession::Comparing);
    const QString showhow = "/edu/scr/screen/showhow/" + UserSession::instance()->user.uuid;
    QVERIFY(pads.front()->waitForMessage([](const FakeTablet::Message& m) {
        return m.json().value("action").toString() == "start" && m.json().value("type").toString() == "showhow";
    }, 10000));

    // Each tablet answers with its stream.
    for (int n = 0; n < 4; ++n)
        QVERIFY(pads.at(n)->publishEnvelope(screenTopic(), "showhow", "ack",
                                            {{"studentid", QStringLiteral("p%1").arg(n + 1)}, {"url", urls.at(n)}}));
    QVERIFY(TestSupport::waitUntil([&] { return window->videoLayout()->videos().size() == 4; }, 10000));
    // Three pictures in every tile show that the streams are running and not merely opened. The
    // limit of 60 s covers all four together.
    QVERIFY(TestSupport::waitUntil([&] {
        for (VideoWidget* tile : window->videoLayout()->videos())
            if (tile->stream()->view()->pictureCount() < 3)
                return false;
        return true;
    }, 60000));
    // grab() renders the window's own widgets, so a toolbar or tip lying over it does not get into
    // the tested pixels.
    const QImage shot = window->grab().toImage();
    if (qEnvironmentVariableIsSet("PELORIN_GRAB_DIR"))
        shot.save(qEnvironmentVariable("PELORIN_GRAB_DIR") + "/comparison-four.png");
    const QList<VideoWidget*> tiles = window->videoLayout()->videos();
    // Tile order must match tablet order: for n = 2 the centre has to be the third colour, blue,
    // and the name 学生3.
    for (int n = 0; n < 4; ++n) {
        const QPoint centre = tiles.at(n)->stream()->mapTo(window, tiles.at(n)->stream()->rect().center());
        QVERIFY2(StreamFeeder::near(shot.pixelColor(centre), colours.at(n)), qPrintable(QString::number(n)));
        QCOMPARE(tiles.at(n)->toolbar()->name(), QStringLiteral("学生%1").arg(n + 1));
    }
    QCOMPARE(window->model()->checkedCount(), 4);

    // The checked button ends it: retained end, button and bit cleared.
    rig.bar()->helper()->toolClicked(ToolId::Comparison, QJsonObject());
    QVERIFY(!button(ToolId::Comparison)->isToolChecked());
    QVERIFY(!VideoSession::instance()->compareWindow());
    QCOMPARE(ClassSession::instance()->activities & ClassSession::Comparing, 0);
    // This tablet subscribes after the end was sent, so it can learn of it only from the message
    // the broker retained.
    auto late = rig.lesson.tablet(QStringLiteral("late"));
    QVERIFY(late && late->subscribe(showhow, 2));
    FakeTablet::Message m;
    QVERIFY(late->waitForTopic(showhow, 10000, &m));
    QVERIFY(m.retain);
    QCOMPARE(m.json().value("action").toString(), QStringLiteral("end"));
}

void TstScreenDispatch::refusedWhileDisplaying()
{
    begin(1);
    // Nothing in this test serves that url: the display has to count as running from the message
    // alone, before any picture arrives.
    QVERIFY(pads.front()->publishEnvelope(screenTopic(), "display", "start", {{"url", "rtsp://127.0.0.9:1/live"}}));
    QVERIFY(TestSupport::waitUntil([] { return VideoSession::instance()->isDisplaying(); }, 10000));
    rig.bar()->helper()->toolClicked(ToolId::Comparison, QJsonObject());
    QVERIFY(!button(ToolId::Comparison)->isToolChecked());
    QVERIFY(!VideoSession::instance()->compareWindow());
    QVERIFY(CFloatTipsWidget::shared() && CFloatTipsWidget::shared()->isVisible());
    QCOMPARE(CFloatTipsWidget::shared()->text(), ClassSession::instance()->tipText);
    // The comparison above would also hold for two empty texts; this rules that out.
    QVERIFY(!ClassSession::instance()->tipText.isEmpty());
}

void TstScreenDispatch::teachersTabletMovesTheButton()
{
    begin(1);
    const QString showhow = "/edu/scr/screen/showhow/" + UserSession::instance()->user.uuid;
    // Both messages carry the guid the rig gave this lesson's classroom, for example guid-3 in the
    // third lesson; start adds the student list to it.
    const QJsonObject lesson{{"classroomid", rig.guid()}};
    QJsonObject start = lesson;
    start.insert("studentid", QJsonArray{"p1"});
    QVERIFY(pads.front()->publishEnvelope(showhow, "showhow", "start", start));
    QVERIFY(TestSupport::waitUntil([this] { return button(ToolId::Comparison)->isToolChecked(); }, 10000));
    QVERIFY(pads.front()->publishEnvelope(showhow, "showhow", "end", lesson));
    QVERIFY(TestSupport::waitUntil([this] { return !button(ToolId::Comparison)->isToolChecked(); }, 10000));
    QVERIFY(!VideoSession::instance()->isComparing());
}

void TstScreenDispatch::lessonEndClosesTheDisplay()
{
    begin(1);
    QVERIFY(pads.front()->publishEnvelope(screenTopic(), "display", "start", {{"url", "rtsp://127.0.0.9:1/live"}}));
    QVERIFY(TestSupport::waitUntil([] { return VideoSession::instance()->isDisplaying(); }, 10000));
    // Drops what has arrived so far, so that an end message found below came after this point.
    pads.front()->clearMessages();
    rig.bar()->helper()->freeClient();
    // Checked without waiting: freeClient() must have closed the display by the time it returns.
    // Only the message to the tablet travels through the broker and is waited for.
    QVERIFY(!VideoSession::instance()->isDisplaying());
    QVERIFY(!VideoSession::instance()->displayWindow());
    QCOMPARE(ClassSession::instance()->activities & ClassSession::Displaying, 0);
    QVERIFY(pads.front()->waitForMessage([](const FakeTablet::Message& m) {
        return m.json().value("type").toString() == "display" && m.json().value("action").toString() == "end"
            && m.json().value("source").toString() == "pc";
    }, 10000));
}

void TstScreenDispatch::bulletCommentsTool()
{
    begin(1);
    BarrageControl* barrage = BarrageControl::instance();
    // Refused while a comparison runs.
    rig.bar()->helper()->toolClicked(ToolId::Comparison, QJsonObject());
    rig.bar()->helper()->toolClicked(ToolId::BulletComments, QJsonObject());
    QVERIFY(!barrage->running);
    QVERIFY(!button(ToolId::BulletComments)->isToolChecked());
    QCOMPARE(CFloatTipsWidget::shared()->text(), ClassSession::instance()->tipText);
    // The second click ends the comparison, so that the next click on the bullet comments is no
    // longer refused.
    rig.bar()->helper()->toolClicked(ToolId::Comparison, QJsonObject());

    rig.bar()->helper()->toolClicked(ToolId::BulletComments, QJsonObject());
    QVERIFY(barrage->running);
    QVERIFY(button(ToolId::BulletComments)->isToolChecked());
    QVERIFY(BarrageScreen::screen());
    rig.bar()->helper()->toolClicked(ToolId::BulletComments, QJsonObject());
    QVERIFY(!barrage->running);
    QVERIFY(!button(ToolId::BulletComments)->isToolChecked());

    // The teacher's tablet moves the button; the lesson's end stops it.
    const QString topic = "/edu/scr/cmd/barrage/" + UserSession::instance()->user.uuid;
    // begin() subscribed only below /edu/scr/screen/, which does not cover the command topics.
    QVERIFY(pads.front()->subscribe(topic, 2));
    QVERIFY(pads.front()->publishEnvelope(topic, "barrage", "start", {{"classroomid", rig.guid()}}));
    QVERIFY(TestSupport::waitUntil([this] { return button(ToolId::BulletComments)->isToolChecked(); }, 10000));
    QVERIFY(barrage->running);
    // The tablet also receives its own start on this topic; clearing leaves only what the lesson's
    // end sends.
    pads.front()->clearMessages();
    rig.bar()->helper()->freeClient();
    QVERIFY(!barrage->running);
    QVERIFY(!BarrageScreen::screen());
    QVERIFY(pads.front()->waitForMessage([&topic](const FakeTablet::Message& m) {
        return m.topic == topic && m.json().value("action").toString() == "end";
    }, 10000));
    // Stopped by the clean-up with the button still checked: a click changes nothing.
    QVERIFY(button(ToolId::BulletComments)->isToolChecked());
    rig.bar()->helper()->toolClicked(ToolId::BulletComments, QJsonObject());
    QVERIFY(!barrage->running);
    QVERIFY(!BarrageScreen::screen());
    QVERIFY(button(ToolId::BulletComments)->isToolChecked());
}

// The macro creates the QApplication itself, so whatever needs one is set up in initTestCase() and
// not before.
QTEST_MAIN(TstScreenDispatch)
#include "tst_screendispatch.moc"
