// The end of a lesson from the toolbar: class out, exit and restart, and the
// release of every tool.
#include "ToolBarHelper.h"

#include <QCoreApplication>
#include <QDebug>
#include <QTimer>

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
#include "UrlConfig.h"
#include "UserSession.h"
#include "VideoSession.h"

// Class out and exit share one path: startLeaving lets the first caller through, then freeClient
// stops what is running, the class is closed, releaseTools deletes the tool windows, and a timer
// ends the event loop. The order matters, because freeClient works through the live broadcast tip
// and must come before the deletion. The flag m_leaving is set before any teardown, so a second
// request during the delay returns at once. No line here sets it back to false.
bool ToolBarHelper::startLeaving(const char *how)
{
    if (m_leaving) {
        qInfo() << how << "while the lesson is already being left: nothing more to do";
        return false;
    }
    m_leaving = true;
    if (ToolBar *bar = ToolBarHolder::instance()->toolBar())
        bar->stopNoOperatorMonitor();
    return true;
}

void ToolBarHelper::classOut(bool abnormal)
{
    if (!startLeaving("class out"))
        return;
    hideMorePopup();
    freeClient();
    ClassSession *cs = ClassSession::instance();
    // An abnormal class out skips closeClass, while exitClient calls it whatever its code.
    if (!abnormal)
        cs->closeClass(true);
    releaseTools();
    // The exit waits 500 ms on the event loop, and the mode is read when the timer fires, not when
    // classOut is called. An abnormal leave in mode 0 sets the tip text and exits with 1001; in
    // mode 1 it exits with 1004 and leaves the tip text alone.
    QTimer::singleShot(500, this, [abnormal] {
        ClassSession *session = ClassSession::instance();
        switch (session->mode) {
        case 0:
            session->tipText = abnormal ? QObject::tr("Abnormal disconnection, withdrawn from class") : QString();
            QCoreApplication::exit(1001);
            break;
        case 1:
        case 2:
            QCoreApplication::exit(1004);
            break;
        default:
            QCoreApplication::exit(1001);
            break;
        }
    });
    if (ToolBar *bar = ToolBarHolder::instance()->toolBar())
        bar->hide();
}

void ToolBarHelper::exitClient(int code)
{
    if (!startLeaving("exit"))
        return;
    hideMorePopup();
    PublicUtils::writeLoginInfo(QString(), QString());
    freeClient();
    ClassSession::instance()->closeClass(true);
    releaseTools();
    ClassRecordController *recorder = ClassRecordController::instance();
    // The code is captured by value because exitClient has returned by the time this runs.
    const auto leave = [code] { QCoreApplication::exit(code); };
    if (recorder->isIdle()) {
        QTimer::singleShot(50, this, leave);
    } else {
        // Open activity records are filed first; the first report ends the wait.
        auto *once = new QMetaObject::Connection;
        *once = connect(recorder, &ClassRecordController::sigFinsihed, this, [this, once, leave] {
            // The handle lives on the heap because the lambda is built before connect returns it.
            // Disconnecting first keeps a later report from using the deleted handle or starting a
            // second timer.
            disconnect(*once);
            delete once;
            QTimer::singleShot(50, this, leave);
        });
    }
    if (ToolBar *bar = ToolBarHolder::instance()->toolBar())
        bar->hide();
}

void ToolBarHelper::freeClient()
{
    RandomSession::instance()->closeRandom();
    VideoSession::instance()->closeAll();
    // Before the roster goes: its end names the teacher.
    if (BarrageControl::instance()->running)
        BarrageControl::instance()->stop(true);
    UserSession::instance()->clear();
    // The check comes first because broadcastTip() makes the tip on first use, so an unguarded
    // call could create one just to stop it.
    if (broadcastActive()) {
        qInfo() << "清理资源关闭屏幕广播";
        broadcastTip()->stopScreenBroadcast(false);
    }
}

void ToolBarHelper::releaseTools()
{
    ToolBar *bar = ToolBarHolder::instance()->toolBar();
    if (!bar)
        return;
    // Deleting a null pointer does nothing, so tools that were never opened need no test. This
    // QPointer also reads null afterwards, so grabbing it again finds no stale dialog.
    delete m_grabQuestion;
    delete bar->interactiveToolsPopup;
    delete bar->dataDistributionPopup;
    delete bar->dataDistributionDlg;
    delete bar->photoTimeWidget;
    delete bar->questionPopup;
    delete bar->questionDBDlg;
    delete bar->moreToolsPopup;
    delete bar->rosterWindow;
    delete bar->feedBackDlg;
    delete bar->broadcastTip;
    delete bar->groupManager;
    delete bar->commentsWidget;
}
