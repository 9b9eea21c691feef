// The screen broadcast's control from the toolbar, with a stand-in of the
// streaming library that records its calls and can hold a start: the
// settings handed to it, its failures, the push host, the tablets' requests
// and the stops that race a start or the confirmation. Real broker, classroom
// service and tablets; a network namespace of its own when it may, for the
// local classroom server's discovery.
#include <QApplication>
#include <QRegularExpression>
#include <QSettings>
#include <QTcpServer>
#include <QThread>
#include <QtTest>

#include <memory>
#include <thread>

#include "BroadcastRig.h"
#include "BroadcastTip.h"
#include "CFloatTipsWidget.h"
#include "ClassRecordController.h"
#include "ClassSession.h"
#include "IconToolButton.h"
#include "IpMsgUdpHelper.h"
#include "RecordingLibrary.h"
#include "ScreenBroadCastThread.h"
#include "SkipUnlessCi.h"
#include "TcpRelay.h"
#include "TestSupport.h"
#include "ToolBar.h"
#include "ToolBarHelper.h"
#include "UrlConfig.h"
#include "UserSession.h"

using Calls = std::vector<std::string>;

namespace {

// Opens the program's settings file anew. QSettings writes its pending changes when destroyed, so
// a one-line kvConfig()->remove(...) is stored by the end of that statement.
std::unique_ptr<QSettings> kvConfig()
{
    auto settings = std::make_unique<QSettings>(kvConfigFilePath(), QSettings::IniFormat);
    settings->setIniCodec("UTF-8");
    return settings;
}

// What happens while a start is held inside init. DoubleClick and OtherActivityStop must leave the
// start running; the others must end it.
enum class Race {
    LessonEnd,
    PadEnd,
    ServerLost,
    DoubleClick,
    OtherActivityStop,
    ReleaseDuringStart,
};

} // namespace
// Needed for Race as a test data column, and has to stand at global scope, outside the unnamed
// namespace.
Q_DECLARE_METATYPE(Race)

class TstBroadcastTip : public QObject
{
    Q_OBJECT
public:
    TstBroadcastTip(bool isolated, QString why)
        : isolated(isolated)
        , whyNotIsolated(std::move(why))
    {
    }

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void defaultsWrittenWhenMissing();
    void settingsReachTheLibrary();
    void failedStarts_data();
    void failedStarts();
    void hostTable_data();
    void hostTable();
    void hostFromDiscovery_data();
    void hostFromDiscovery();
    void tabletRequests_data();
    void tabletRequests();
    void stopDuringStart_data();
    void stopDuringStart();
    void confirmation_data();
    void confirmation();
    void activityIdAfterTheStop();
    void secondBroadcastInTheLesson();

private:
    // Mode 0 is offline, 1 local teaching and 2 cloud, as the rows of hostTable_data() name them.
    void begin(int mode = 2);
    // Starts from tool 1 and waits until the broadcast runs.
    void startBroadcast();
    bool on() const { return rig.button()->isToolChecked(); }
    // Stricter than !on(): while the tip is busy with the button unchecked, both are false.
    // Waiting for off() therefore also waits until the tool can be used again.
    bool off() const { return !on() && (!rig.tip() || !rig.tip()->isBusy()); }

    // False when the test has no network namespace of its own; the local server is then not
    // announced and hostFromDiscovery() skips itself.
    const bool isolated;
    const QString whyNotIsolated;
    BroadcastRig rig;
    RecordingLibrary library;
    // The local classroom server's broker port, as the discovery found it.
    TcpRelay localBroker;
    QString localAddress;
};

void TstBroadcastTip::initTestCase()
{
    QString why;
    QVERIFY2(rig.initProcess(&why), qPrintable(why));
    if (!isolated)
        return;
    // The local classroom server lives on an address of its own; its broker
    // port leads to the lesson's broker while the relay listens.
    localAddress = TestSupport::uniqueLoopbackAddress();
    QVERIFY(localBroker.listen(localAddress, 1883, rig.rig.lesson.address, 1883));
    QVERIFY(announceLocalClassroomServer(localAddress));
}

void TstBroadcastTip::init()
{
    // Drops the calls and any chosen failure of the case before.
    library.reset();
    ClassSession::instance()->activities = 0;
}

void TstBroadcastTip::cleanup()
{
    // A case that failed with a start still held would leave the driver blocked in init while the
    // lesson is taken down.
    library.release();
    QString why;
    QVERIFY2(rig.end(&why), qPrintable(why));
    // hostFromDiscovery() closes the relay to silence the server. An empty address tells that it
    // is closed, and it listens again for the cases that follow.
    if (isolated && !localBroker.address().size())
        localBroker.listen(localAddress, 1883, rig.rig.lesson.address, 1883);
}

void TstBroadcastTip::begin(int mode)
{
    QString why;
    // The live server given here is the host that hostFromDiscovery() expects when the local
    // server does not answer.
    QVERIFY2(rig.begin(mode, QStringLiteral("10.2.0.1"), &why), qPrintable(why));
}

void TstBroadcastTip::startBroadcast()
{
    // Earlier announcements stay in the tablet's list, so a second broadcast in the same lesson
    // has to be seen as one more: with 1 there already, the wait below ends at 2.
    const int announced = rig.received(*rig.pad, "start").size();
    rig.clickTool();
    QVERIFY(TestSupport::waitUntil([this] { return on(); }, 10000));
    // The button changes in this process, but the announcement still has to travel through the
    // broker, so both are waited for.
    QVERIFY(TestSupport::waitUntil([&] { return rig.received(*rig.pad, "start").size() > announced; }));
}

// ---- settings -------------------------------------------------------------

void TstBroadcastTip::defaultsWrittenWhenMissing()
{
    kvConfig()->remove(QStringLiteral("Rtsp"));
    {
        // Constructing the tip is enough to write the group; no lesson or start is needed.
        BroadcastTip tip;
        const auto settings = kvConfig();
        settings->beginGroup(QStringLiteral("Rtsp"));
        // The exact count makes a further default show up here as well as a missing one.
        QCOMPARE(settings->childKeys().size(), 5);
        QCOMPARE(settings->value("width").toInt(), 1920);
        QCOMPARE(settings->value("height").toInt(), 1080);
        QCOMPARE(settings->value("frame").toInt(), 25);
        QCOMPARE(settings->value("bitrate_kbps").toInt(), 2000);
        QCOMPARE(settings->value("delayMSec").toInt(), 500);
    }
    // A group that is there is left as it is, even with keys missing.
    const auto settings = kvConfig();
    settings->remove(QStringLiteral("Rtsp"));
    settings->setValue(QStringLiteral("Rtsp/width"), 800);
    // This object stays alive to the end of the case, so its changes are stored here rather than
    // left to its destructor.
    settings->sync();
    BroadcastTip tip;
    const auto after = kvConfig();
    QCOMPARE(after->value("Rtsp/width").toInt(), 800);
    QVERIFY(!after->contains("Rtsp/height"));
}

void TstBroadcastTip::settingsReachTheLibrary()
{
    const auto settings = kvConfig();
    settings->remove(QStringLiteral("Rtsp"));
    // Each value differs from its default (1280 against 1920, 15 against 25), so a tip that
    // ignored the file would fail below. delayMSec is left out, and the existing group keeps the
    // tip from adding it.
    settings->setValue(QStringLiteral("Rtsp/width"), 1280);
    settings->setValue(QStringLiteral("Rtsp/height"), 720);
    settings->setValue(QStringLiteral("Rtsp/frame"), 15);
    settings->setValue(QStringLiteral("Rtsp/bitrate_kbps"), 3000);
    settings->sync();
    begin();
    startBroadcast();
    const MediaConfig c = library.lastConfig();
    // The setting is in kilobits, the library takes bits: 3000 * 1000 = 3000000.
    QCOMPARE(c.bitrate, 3000000);
    QCOMPARE(c.framerate, 15);
    QCOMPARE(c.width, 1280);
    QCOMPARE(c.height, 720);
    // The sub stream's figures are filled in even though enableSubStream is false.
    QCOMPARE(c.subBitrate, 1000000);
    QCOMPARE(c.subFramerate, 10);
    QCOMPARE(c.subWidth, 640);
    QCOMPARE(c.subHeight, 360);
    QCOMPARE(c.codec, std::string("x264"));
    QCOMPARE(c.monitor, 0);
    QVERIFY(c.ffmpegPush);
    QVERIFY(!c.enableMic);
    QVERIFY(!c.enableSoundCard);
    QVERIFY(!c.enableSubStream);
    QCOMPARE(library.calls(), (Calls{"init", "startLive"}));
    // Later cases start from the defaults again.
    kvConfig()->remove(QStringLiteral("Rtsp"));
}

// ---- failures -------------------------------------------------------------

void TstBroadcastTip::failedStarts_data()
{
    QTest::addColumn<int>("initResult");
    QTest::addColumn<bool>("startResult");
    QTest::addColumn<QStringList>("calls");
    QTest::addColumn<QString>("cause"); // in one log line
    // A failed init is still followed by destroy, but never by startLive or stopLive. A refused
    // push got further, so it is undone with both stopLive and destroy.
    const QStringList released{"init", "destroy"};
    // A positive result is a failure too, not just the negative ones.
    QTest::newRow("init 1") << 1 << true << released << "DesktopShareNet::Init returned 1";
    QTest::newRow("init -1: no monitor") << -1 << true << released << "DesktopShareNet::Init returned -1 (no monitor";
    QTest::newRow("init -2: capture running, sound failed") << -2 << true << released
                                                           << "DesktopShareNet::Init returned -2";
    QTest::newRow("init -3: encoder") << -3 << true << released << "DesktopShareNet::Init returned -3 (the encoder";
    QTest::newRow("push refused") << 0 << false << QStringList{"init", "startLive", "stopLive", "destroy"}
                                  << "DesktopShareNet::StartLive refused the push to rtsp://";
}

void TstBroadcastTip::failedStarts()
{
    QFETCH(int, initResult);
    QFETCH(bool, startResult);
    QFETCH(QStringList, calls);
    QFETCH(QString, cause);
    library.reset(initResult, startResult);
    begin();
    rig.clickTool();
    // destroy is the last call of a failed start, but the tip learns of it later; off() covers
    // that remaining step.
    QVERIFY(TestSupport::waitUntil([&] { return library.count("destroy") == 1 && off(); }));
    QVERIFY(CFloatTipsWidget::shared() && CFloatTipsWidget::shared()->isVisible());
    QCOMPARE(CFloatTipsWidget::shared()->text(), QStringLiteral("开启屏幕广播失败，请重试"));
    QStringList made;
    for (const std::string &c : library.calls())
        made << QString::fromStdString(c);
    QCOMPARE(made, calls);
    // Exactly one line may name the cause, and it has to be logged on the main thread, as logged()
    // sees no other.
    QCOMPARE(BroadcastRig::logged(cause), 1);
    QCOMPARE(ClassSession::instance()->activities & ClassSession::Broadcast, 0);
    QVERIFY(!rig.tip()->isVisible());
    // No activity record was begun, not even one still on its way to the
    // classroom service.
    QVERIFY(ClassRecordController::instance()->isIdle());
    // That nothing was announced can be checked only after the flush; before it, a message might
    // still be on its way.
    QVERIFY(rig.flush());
    QVERIFY(rig.received(*rig.pad, "start").isEmpty());
    QCOMPARE(rig.activityBegins(), 0);
    // The tool works again after a failure.
    library.reset();
    startBroadcast();
}

// ---- the push host --------------------------------------------------------

void TstBroadcastTip::hostTable_data()
{
    // The local server is used when the mode is 0 or 1 and its broker port answers. In mode 2 it
    // is not used even when it answers, and every silent row falls back to the live server.
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("reachable");
    QTest::addColumn<bool>("local");
    QTest::newRow("offline, server answers") << 0 << true << true;
    QTest::newRow("offline, server silent") << 0 << false << false;
    QTest::newRow("local teaching, server answers") << 1 << true << true;
    QTest::newRow("local teaching, server silent") << 1 << false << false;
    QTest::newRow("cloud, server answers") << 2 << true << false;
    QTest::newRow("cloud, server silent") << 2 << false << false;
}

// The driver on its own thread, as the tip runs it, probing a broker port
// that listens or not.
void TstBroadcastTip::hostTable()
{
    QFETCH(int, mode);
    QFETCH(bool, reachable);
    QFETCH(bool, local);
    // An address of its own for each row, so that in the silent rows no broker of another row or
    // of the lesson answers.
    const QString server = TestSupport::uniqueLoopbackAddress();
    QTcpServer broker;
    if (reachable)
        QVERIFY(broker.listen(QHostAddress(server), 1883));
    ScreenBroadCastThread::Lesson lesson;
    lesson.mode = mode;
    lesson.liveServerIp = QStringLiteral("10.2.0.7");
    lesson.localServerAddress = server;
    lesson.teacherId = QStringLiteral("teacher-7");

    QThread thread;
    ScreenBroadCastThread driver;
    driver.moveToThread(&thread);
    // Set directly, which is fine only because the driver's thread has not been started yet.
    driver.setLesson(lesson);
    QSignalSpy started(&driver, &ScreenBroadCastThread::sigStartFinished);
    thread.start();
    // Together with the time taken after the start, this brackets the timestamp that the driver
    // puts in the path.
    const qint64 before = QDateTime::currentMSecsSinceEpoch();
    QMetaObject::invokeMethod(&driver, &ScreenBroadCastThread::slotStart, Qt::QueuedConnection);
    QVERIFY(started.wait(10000));
    const qint64 after = QDateTime::currentMSecsSinceEpoch();
    // Blocks until the driver has stopped on its own thread. Quitting the thread first could leave
    // the slot waiting in a queue that nobody serves, and the driver is destroyed at the end of
    // this function.
    QMetaObject::invokeMethod(&driver, &ScreenBroadCastThread::slotStop, Qt::BlockingQueuedConnection);
    thread.quit();
    thread.wait();

    QVERIFY(started.first().at(0).toBool());
    const QUrl url(started.first().at(1).toString());
    QCOMPARE(QString::fromStdString(library.lastUrl()), url.toString());
    QCOMPARE(url.scheme(), QStringLiteral("rtsp"));
    QCOMPARE(url.host(), local ? server : lesson.liveServerIp);
    // QUrl gives -1 for a port that is not written out, so the address must name it explicitly.
    QCOMPARE(url.port(), 554);
    // A path such as /teacher-7_1700000000000.sdp yields 1700000000000, the start time in
    // milliseconds.
    const QRegularExpressionMatch path = QRegularExpression("^/teacher-7_(\\d+)\\.sdp$").match(url.path());
    QVERIFY2(path.hasMatch(), qPrintable(url.path()));
    const qint64 ms = path.captured(1).toLongLong();
    QVERIFY(ms >= before && ms <= after);
    QCOMPARE(driver.pushUrl(), url.toString());
}

void TstBroadcastTip::hostFromDiscovery_data()
{
    QTest::addColumn<bool>("reachable");
    QTest::newRow("server answers") << true;
    QTest::newRow("server gone silent") << false;
}

// Through tool 1 in a lesson of local teaching, with the address the
// discovery found and the live server of the lesson's creation.
void TstBroadcastTip::hostFromDiscovery()
{
    QFETCH(bool, reachable);
    if (!isolated)
        SKIP_UNLESS_CI(QStringLiteral("the discovery needs a network namespace: ") + whyNotIsolated);
    begin(1);
    QCOMPARE(IpMsgUdpHelper::instance()->serverAddress(), localAddress);
    // Closed only after the discovery has found the server: the address is still known, yet its
    // broker port no longer answers, so the push has to go to the live server.
    if (!reachable)
        localBroker.close();
    startBroadcast();
    const QUrl url(QString::fromStdString(library.lastUrl()));
    QCOMPARE(url.host(), reachable ? localAddress : QStringLiteral("10.2.0.1"));
    QVERIFY(url.path().startsWith(QStringLiteral("/") + rig.teacher + QStringLiteral("_")));
    // The tablets must be told the very address that the library pushes to.
    const QJsonObject data = dataOf(rig.received(*rig.pad, "start").first());
    QCOMPARE(data.value("url").toString(), url.toString());
}

// ---- the tablets ----------------------------------------------------------

void TstBroadcastTip::tabletRequests_data()
{
    // A request counts only when it names this lesson and does not come from a pc; the last row
    // asks for the state that already holds.
    QTest::addColumn<bool>("running");
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("lesson"); // empty: this lesson
    QTest::addColumn<QString>("source");
    QTest::addColumn<bool>("runningAfter");
    QTest::newRow("start") << false << "start" << QString() << "pad" << true;
    QTest::newRow("end, no confirmation") << true << "end" << QString() << "pad" << false;
    QTest::newRow("start of another lesson") << false << "start" << "guid-other" << "pad" << false;
    QTest::newRow("end of another lesson") << true << "end" << "guid-other" << "pad" << true;
    QTest::newRow("start from a pc") << false << "start" << QString() << "pc" << false;
    QTest::newRow("end from a pc") << true << "end" << QString() << "pc" << true;
    QTest::newRow("end while off") << false << "end" << QString() << "pad" << false;
}

void TstBroadcastTip::tabletRequests()
{
    QFETCH(bool, running);
    QFETCH(QString, action);
    QFETCH(QString, lesson);
    QFETCH(QString, source);
    QFETCH(bool, runningAfter);
    begin();
    if (running)
        startBroadcast();
    // The start above left its own messages and calls. With both lists emptied, what is found
    // below comes from the request alone.
    rig.pad->clearMessages();
    library.reset();
    // Any confirmation would be refused: a stop that asks stops nothing.
    rig.answerConfirmation(false);
    QVERIFY(rig.padRequest(action, lesson, source));
    // A request the toolbar acts on reaches the library or the tablets; one
    // it ignores is followed by a known request that is acted on.
    if (running != runningAfter) {
        // Asking for off() as well keeps the short time between unchecking the button and the end
        // of the stop from passing as finished.
        QVERIFY(TestSupport::waitUntil([&] { return on() == runningAfter && off() == !runningAfter; }, 10000));
    } else {
        // The marker is sent after the request, so once the program has it, the request has been
        // dealt with and a missing reaction means that it was ignored.
        QVERIFY(rig.flush());
        QVERIFY(!rig.tip() || !rig.tip()->isBusy());
    }
    QCOMPARE(on(), runningAfter);
    QCOMPARE(rig.confirmationsSeen, 0);
    if (running && !runningAfter) {
        // No init or startLive, because the list was emptied after the start.
        QCOMPARE(library.calls(), (Calls{"stopLive", "destroy"}));
        QVERIFY(TestSupport::waitUntil([&] { return rig.received(*rig.pad, "end").size() == 1; }));
    } else if (!running && runningAfter) {
        QCOMPARE(library.calls(), (Calls{"init", "startLive"}));
    } else {
        QCOMPARE(library.calls(), Calls{});
        QVERIFY(rig.received(*rig.pad, "start").isEmpty());
        QVERIFY(rig.received(*rig.pad, "end").isEmpty());
    }
}

// ---- stops racing a start -------------------------------------------------

void TstBroadcastTip::stopDuringStart_data()
{
    QTest::addColumn<Race>("race");
    QTest::addColumn<int>("mode");
    QTest::newRow("lesson end") << Race::LessonEnd << 2;
    QTest::newRow("the tablet's end") << Race::PadEnd << 2;
    QTest::newRow("classroom server lost, local teaching") << Race::ServerLost << 1;
    QTest::newRow("two quick clicks") << Race::DoubleClick << 2;
    QTest::newRow("another tool's activity stop") << Race::OtherActivityStop << 2;
    QTest::newRow("tools released") << Race::ReleaseDuringStart << 2;
}

void TstBroadcastTip::stopDuringStart()
{
    QFETCH(Race, race);
    QFETCH(int, mode);
    begin(mode);
    // Has to come before the click, or the driver could run through init before the hold is set.
    library.hold();
    rig.clickTool();
    // From here the driver is known to be inside init, so whatever follows really meets a start
    // under way.
    QVERIFY(TestSupport::waitUntil([&] { return library.holding(); }));
    QVERIFY(rig.tip()->isBusy());

    switch (race) {
    case Race::LessonEnd:
        rig.helper()->freeClient();
        break;
    case Race::PadEnd:
        QVERIFY(rig.padRequest(QStringLiteral("end")));
        // The request passes through the broker. Without this wait the start could be let go and
        // finish before the end arrives, and nothing would race.
        QVERIFY(TestSupport::waitUntil([] { return BroadcastRig::logged("收到pad关闭请求11111") == 1; }));
        break;
    case Race::ServerLost:
        // The loss is signalled directly; no server is really taken away.
        emit IpMsgUdpHelper::instance()->stateChanged(false);
        break;
    case Race::DoubleClick:
        rig.clickTool();
        break;
    case Race::OtherActivityStop:
        emit ClassRecordController::instance()->sigStopFinished(true, QStringLiteral("other-act"),
                                                                QVariant(QStringLiteral("弹幕")));
        // The stop belongs to another activity's id, so the tip must stay busy. The click after it
        // would begin a second start if it did not.
        QVERIFY(rig.tip()->isBusy());
        rig.clickTool();
        break;
    case Race::ReleaseDuringStart: {
        // The tip's end waits for the driver, which is held: the start is
        // let go from another thread once the tip is waiting.
        QThread *driverThread = rig.tip()->findChild<QThread *>();
        QVERIFY(driverThread);
        std::atomic<bool> finished{false};
        // The connection is direct because the main thread is blocked while the driver ends; a
        // queued call would not have run by the time finished is checked.
        connect(driverThread, &QThread::finished, driverThread, [&finished] { finished = true; }, Qt::DirectConnection);
        std::atomic<bool> waiting{false};
        // The line is logged by the main thread just before it waits, which makes it the signal
        // that the start may be let go.
        BroadcastRig::watchFor(QStringLiteral("screen broadcast released while starting"), &waiting);
        std::thread releaser([&] {
            while (!waiting.load())
                std::this_thread::yield();
            library.release();
        });
        QPointer<QThread> watched(driverThread);
        rig.helper()->releaseTools();
        // waiting and finished are local variables, so the other thread has to be done before this
        // block is left.
        releaser.join();
        // Ends the watch while waiting still exists.
        BroadcastRig::watchFor(QString(), nullptr);
        QVERIFY(!rig.tip());
        QVERIFY(finished.load());
        // The driver's thread must be deleted with the tip, not merely finished.
        QVERIFY(!watched);
        // The held start is not cut short: it still goes on to startLive and is then undone in
        // order.
        QCOMPARE(library.calls(), (Calls{"init", "startLive", "stopLive", "destroy"}));
        return;
    }
    }
    library.release();

    if (race == Race::DoubleClick || race == Race::OtherActivityStop) {
        QVERIFY(TestSupport::waitUntil([&] { return on(); }));
        QVERIFY(!rig.tip()->isBusy());
        // One init shows that the second click started nothing of its own.
        QCOMPARE(library.count("init"), 1);
        QVERIFY(TestSupport::waitUntil([&] { return rig.received(*rig.pad, "start").size() == 1; }));
        return;
    }
    // Ended right after the start: never announced, no activity, the
    // library stopped, the tool off and free for a new start.
    QVERIFY(TestSupport::waitUntil([&] { return library.count("destroy") == 1 && off(); }));
    QCOMPARE(library.calls(), (Calls{"init", "startLive", "stopLive", "destroy"}));
    QCOMPARE(ClassSession::instance()->activities & ClassSession::Broadcast, 0);
    QVERIFY(!rig.tip()->isVisible());
    QVERIFY(rig.flush());
    QVERIFY(rig.received(*rig.pad, "start").isEmpty());
    // Depending on the race, an end may be announced or not, but not twice.
    QVERIFY(rig.received(*rig.pad, "end").size() <= 1);
    QCOMPARE(rig.activityBegins(), 0);
}

// ---- the confirmation -----------------------------------------------------

void TstBroadcastTip::confirmation_data()
{
    // In the last row the tablet's end comes before the answer, so accepting finds nothing left to
    // stop and must not stop a second time.
    QTest::addColumn<bool>("accept");
    QTest::addColumn<bool>("padEndsWhileOpen");
    QTest::newRow("accepted") << true << false;
    QTest::newRow("refused") << false << false;
    QTest::newRow("the tablet ends it while asking") << true << true;
}

void TstBroadcastTip::confirmation()
{
    QFETCH(bool, accept);
    QFETCH(bool, padEndsWhileOpen);
    begin();
    startBroadcast();
    // The record's begin has to reach the service before the click, so that it is not still under
    // way when the stop comes.
    QVERIFY(TestSupport::waitUntil([&] { return rig.activityBegins() == 1; }));
    library.reset();
    rig.pad->clearMessages();
    rig.answerConfirmation(accept, [&] {
        if (!padEndsWhileOpen)
            return;
        QVERIFY(rig.padRequest(QStringLiteral("end")));
        // Waits with the dialog still open until the broadcast is over; only then is the
        // confirmation answered.
        QVERIFY(TestSupport::waitUntil([&] { return off(); }, 10000));
    });
    // Returns only once the dialog is closed, so the count can be checked right away.
    rig.clickTool();
    QCOMPARE(rig.confirmationsSeen, 1);
    if (!accept) {
        QVERIFY(on());
        QCOMPARE(library.calls(), Calls{});
        QVERIFY(rig.flush());
        QVERIFY(rig.received(*rig.pad, "end").isEmpty());
        QCOMPARE(rig.activityEnds(), 0);
        return;
    }
    QVERIFY(TestSupport::waitUntil([&] { return off(); }));
    QCOMPARE(library.calls(), (Calls{"stopLive", "destroy"}));
    QVERIFY(TestSupport::waitUntil([&] { return rig.activityEnds() == 1; }));
    QVERIFY(TestSupport::waitUntil([&] { return rig.received(*rig.pad, "end").size() == 1; }));
    // The wait above ends at the first end message. After the flush a second one would have
    // arrived too, so the count is checked again.
    QVERIFY(rig.flush());
    QCOMPARE(rig.received(*rig.pad, "end").size(), 1);
    QCOMPARE(rig.activityEnds(), 1);
}

// The record's id comes back only after the teacher stopped: the record is
// ended with it at once.
void TstBroadcastTip::activityIdAfterTheStop()
{
    begin();
    FakeHttpServer::Reply late = FakeHttpServer::Reply::json(R"({"code":200,"data":{"acty_guid":"act-late"}})");
    late.delayMs = 1500;
    // Replaces the route only after begin(), which sets up the lesson's routes. The answer takes
    // 1500 ms, which leaves time to stop before the id is known.
    rig.rig.lesson.classroom.route("POST", QStringLiteral("/classroom/v1/activity/newacty"), late);
    startBroadcast();
    // The post may not have reached the service yet; the button and the announcement do not wait
    // for it.
    QVERIFY(rig.activityBegins() <= 1);
    rig.answerConfirmation(true);
    rig.clickTool();
    QVERIFY(TestSupport::waitUntil([&] { return off(); }));
    // This line shows that the stop really came before the id; without it the case could pass
    // along the ordinary path.
    QVERIFY(BroadcastRig::logged("关闭屏幕广播记录失败：开启接口未调用成功") == 1);
    QVERIFY(TestSupport::waitUntil([&] { return rig.activityEnds() == 1; }, 10000));
    const FakeHttpServer::Request finish =
        rig.rig.lesson.classroom.requestsTo(QStringLiteral("/classroom/v1/activity/finish")).first();
    // The end has to carry the id from the late answer.
    QVERIFY2(finish.body.contains("act-late"), finish.body.constData());
}

void TstBroadcastTip::secondBroadcastInTheLesson()
{
    begin();
    // The tablet's list is not cleared between rounds, so the round number is also the number of
    // starts and ends expected so far.
    for (int round = 1; round <= 2; ++round) {
        startBroadcast();
        QCOMPARE(rig.received(*rig.pad, "start").size(), round);
        QVERIFY(rig.tip()->isVisible());
        rig.answerConfirmation(true);
        rig.clickTool();
        QVERIFY(TestSupport::waitUntil([&] { return off(); }));
        QVERIFY(TestSupport::waitUntil([&] { return rig.received(*rig.pad, "end").size() == round; }));
        QVERIFY(!rig.tip()->isVisible());
    }
    // Each round sets the library up and takes it down again; nothing is kept from the first
    // broadcast for the second.
    QCOMPARE(library.count("init"), 2);
    QCOMPARE(library.count("destroy"), 2);
    // Both records were filed and ended.
    QVERIFY(TestSupport::waitUntil([&] { return rig.activityEnds() == 2; }, 10000));
}

PRIVATE_NETWORK_TEST_MAIN(TstBroadcastTip)
#include "tst_broadcasttip.moc"
