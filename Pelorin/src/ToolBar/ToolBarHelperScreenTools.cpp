// The screen tools of the toolbar: the random pick, the comparison of the
// students' screens, the bullet comments, the screen recording, the
// annotation and the screen broadcast.
#include "ToolBarHelper.h"

#include <QDebug>

#include "BarrageControl.h"
#include "BroadcastTip.h"
#include "ClassRecordController.h"
#include "ClassSession.h"
#include "DataDistributionDlg.h"
#include "DataDistributionPopup.h"
#include "GroupManager.h"
#include "IconToolButton.h"
#include "InteractiveToolsPopup.h"
#include "IpMsgUdpHelper.h"
#include "KvCommentsWidget.h"
#include "KvFeedBackDlg.h"
#include "KvNetworkManager.h"
#include "KvPhotoTimeWidget.h"
#include "KvStudentListMain.h"
#include "KvVersionUpgradeManager.h"
#include "MoreToolsPopup.h"
#include "MoveToolButton.h"
#include "MqttMsgProtocol.h"
#include "MqttSession.h"
#include "ProtocolKeywords.h"
#include "PublicUtils.h"
#include "QuestionDBDlg.h"
#include "QuestionGrabDlg.h"
#include "QuestionPopup.h"
#include "RandomSession.h"
#include "ScreenRecorderLauncher.h"
#include "ToolBar.h"
#include "ToolBarForm.h"
#include "ToolBarHolder.h"
#include "ToolId.h"
#include "UrlConfig.h"
#include "UserSession.h"
#include "VideoSession.h"

// Toggles the random pick; the button's mark decides between stop and start, and RandomSession
// tells whether a pick really runs.
void ToolBarHelper::randomPick()
{
    IconToolButton *b = button(ToolId::RandomPick);
    if (!b)
        return;
    RandomSession *random = RandomSession::instance();
    if (b->isToolChecked()) {
        // The pick may already be over while the button is still checked; then only the mark is
        // cleared.
        if (random->isRunning())
            random->endRandom();
        b->setToolChecked(false);
        return;
    }
    // Tested only on the way to a start, so a running pick can still be stopped after the last
    // student has left.
    if (UserSession::instance()->onlineStudents().isEmpty()) {
        PublicUtils::showFloatTips(tr("No students have joined the class yet"), 2000, nullptr);
        return;
    }
    // A pick that already runs is not started twice; the button just catches up with it.
    if (!random->isRunning())
        random->startRandom();
    b->setToolChecked(true);
}

// Toggles the comparison of screens. This method reads the button's mark but does not set it after
// a start or a stop, unlike bulletComments.
void ToolBarHelper::screenComparison()
{
    ToolBar *bar = ToolBarHolder::instance()->toolBar();
    if (bar->interactiveToolsPopup)
        bar->interactiveToolsPopup->hide();
    IconToolButton *b = button(ToolId::Comparison);
    if (b && b->isToolChecked()) {
        VideoSession::instance()->endCompare(true);
        return;
    }
    ClassSession *cs = ClassSession::instance();
    // openActivity decides whether the comparison may run beside the other activities. On a
    // refusal the text shown is the session's tipText, so it is read right after the call.
    if (!cs->openActivity(ClassSession::Comparing)) {
        PublicUtils::showFloatTips(cs->tipText, 3000, nullptr);
        return;
    }
    VideoSession::instance()->startCompare(true);
}

// Toggles the bullet comments. Starting passes through openActivity first, stopping does not; the
// mark is set here in both directions.
void ToolBarHelper::bulletComments()
{
    ToolBar *bar = ToolBarHolder::instance()->toolBar();
    if (bar->interactiveToolsPopup)
        bar->interactiveToolsPopup->hide();
    IconToolButton *b = button(ToolId::BulletComments);
    BarrageControl *barrage = BarrageControl::instance();
    if (b && b->isToolChecked()) {
        // Checked while the comments no longer run: nothing changes.
        if (barrage->running) {
            barrage->stop(true);
            b->setToolChecked(false);
        }
        return;
    }
    ClassSession *cs = ClassSession::instance();
    if (!cs->openActivity(ClassSession::Barrage)) {
        PublicUtils::showFloatTips(cs->tipText, 3000, nullptr);
        return;
    }
    // Reached without a button as well: the comments then start and only the mark is left out.
    barrage->start(true);
    if (b)
        b->setToolChecked(true);
}

void ToolBarHelper::btnScreenRecord()
{
    ToolBar *bar = ToolBarHolder::instance()->toolBar();
    if (bar && bar->interactiveToolsPopup)
        bar->interactiveToolsPopup->hide();
    // Checked at each press, so a recorder installed while the toolbar is open is found without a
    // restart.
    if (!ScreenRecorderLauncher::isInstalled()) {
        PublicUtils::showFloatTips(QStringLiteral("请安装岚序微课软件后使用"), 2000, nullptr);
        return;
    }
    const UserSession *user = UserSession::instance();
    ScreenRecorderLauncher::start(user->user.username, user->loginPassword);
}

// Toggles the annotation. The widget is created at the first start and reused, and its
// quitComments signal brings the toolbar back and clears the mark.
void ToolBarHelper::annotate()
{
    ToolBar *bar = ToolBarHolder::instance()->toolBar();
    IconToolButton *b = button(ToolId::Annotation);
    if (!bar || !b)
        return;
    if (b->isToolChecked()) {
        // Closed, not deleted: its strokes and undo history wait for the next
        // start; releaseTools deletes it with the lesson.
        if (bar->commentsWidget)
            bar->commentsWidget->close();
        b->setToolChecked(false);
        return;
    }
    if (!bar->commentsWidget) {
        auto *w = new KvCommentsWidget(nullptr);
        bar->commentsWidget = w;
        // Connected once, with the creation of the widget. Button and toolbar are looked up again
        // when the signal comes, because the toolbar of that moment may be another one or none.
        connect(w, &KvCommentsWidget::quitComments, this, [this] {
            if (IconToolButton *b = button(ToolId::Annotation))
                b->setToolChecked(false);
            if (ToolBar *bar = ToolBarHolder::instance()->toolBar())
                bar->show();
        });
    }
    bar->hide();  // the toolbar comes back when the annotation ends
    bar->commentsWidget->startComments();
    b->setToolChecked(true);
}

// Returns the toolbar's broadcast tip, creating and connecting it on first use; null when no
// toolbar is set. Callers go through here so that the state handler is connected exactly once per
// tip.
BroadcastTip *ToolBarHelper::broadcastTip()
{
    ToolBar *bar = ToolBarHolder::instance()->toolBar();
    if (!bar)
        return nullptr;
    if (!bar->broadcastTip) {
        bar->broadcastTip = new BroadcastTip;
        // The one place where a change of the broadcast reaches the button, the session's
        // activities and the tip's display. Start and stop only make the request and leave these
        // to this signal.
        connect(bar->broadcastTip, &BroadcastTip::sigStateChanged, this, [this](bool on) {
            qInfo() << "屏幕广播状态发生变化" << on;
            if (IconToolButton *b = button(ToolId::ScreenBroadcast))
                b->setToolChecked(on);
            ClassSession *session = ClassSession::instance();
            // Only the Broadcast bit changes. With Comparing and Broadcast both set, turning the
            // broadcast off leaves Comparing set.
            session->activities = on ? session->activities | ClassSession::Broadcast
                                     : session->activities & ~ClassSession::Broadcast;
            if (ToolBar *owner = ToolBarHolder::instance()->toolBar(); owner && owner->broadcastTip)
                owner->broadcastTip->showTip(on);
        });
    }
    return bar->broadcastTip;
}

// True for a running broadcast and also for one the tip reports as active while the button is
// still unchecked.
bool ToolBarHelper::broadcastActive() const
{
    // Checked while running; a broadcast still starting is stopped as well,
    // once its start has come back.
    ToolBar *bar = ToolBarHolder::instance()->toolBar();
    IconToolButton *b = button(ToolId::ScreenBroadcast);
    return (b && b->isToolChecked()) || (bar && bar->broadcastTip && bar->broadcastTip->isActive());
}

// Toggles the broadcast by the button's mark. ask is handed to the stop only and has no effect on
// a start.
void ToolBarHelper::btnScreenBroadcast(const bool &ask)
{
    IconToolButton *b = button(ToolId::ScreenBroadcast);
    // The tip is not created for a toolbar without the broadcast button.
    BroadcastTip *tip = b ? broadcastTip() : nullptr;
    if (!tip)
        return;
    if (b->isToolChecked()) {
        qInfo() << "调用关闭屏幕广播接口";
        // The mark stays until the tip reports its new state, so a stop that does not go through
        // leaves the button checked.
        tip->stopScreenBroadcast(ask);
        return;
    }
    ClassSession *session = ClassSession::instance();
    if (!session->openActivity(ClassSession::Broadcast)) {
        PublicUtils::showFloatTips(session->tipText, 3000, nullptr);
        return;
    }
    tip->startScreenBroadcast();
}

// Handles a start or end request that arrives as a message. Repeated requests are harmless: a
// start is ignored while the button is checked, an end while nothing is active.
void ToolBarHelper::broadcastRequest(const QString &payload)
{
    const MqttMsgProtocol msg = MqttMsgProtocol::fromJson(payload);
    // Messages from a PC source are dropped, as are those for another lesson. A missing
    // classroomid is rejected separately: it would read as an empty string and match an empty
    // courseGuid.
    if (msg.type() != TYPE_PCBROADCAST || msg.source() == SOURCE_PC
        || !msg.dataValue(QStringLiteral("classroomid")).isValid()
        || msg.dataValue(QStringLiteral("classroomid")).toString() != ClassSession::instance()->courseGuid)
        return;
    IconToolButton *b = button(ToolId::ScreenBroadcast);
    if (!b)
        return;
    if (msg.action() == QLatin1String("start")) {
        // The button is unchecked on this path, so the call can only start and its argument is not
        // used.
        if (!b->isToolChecked())
            btnScreenBroadcast(true);
    } else if (msg.action() == QLatin1String("end")) {
        qInfo() << "收到pad关闭请求";
        // Active with an unchecked button means that the toolbar and its tip both exist, so
        // broadcastTip() below cannot return null.
        if (broadcastActive()) {
            qInfo() << "收到pad关闭请求11111";
            // The tip ends a broadcast still starting once its start is back.
            if (b->isToolChecked())
                btnScreenBroadcast(false);
            else
                broadcastTip()->stopScreenBroadcast(false);
        }
    }
}
